// Runs the ymap-nacm translator as a user does: arguments and standard input in; exit status,
// standard output and standard error out (captured in files, so that neither can block the other).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace ymaptest
{

struct ToolRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    bool signalled = false;
    std::string out, err;
};

inline std::string slurp(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the translator with `args`, `input` on its standard input, in the directory `cwd` (the
// test's own when empty); standard output goes to `stdout_path` when given (`out` then stays empty).
inline ToolRun run_tool(const std::vector<std::string> &args, const std::string &input, const std::string &cwd = "",
                        const std::string &stdout_path = "")
{
    ToolRun run;
    std::string dir = ::testing::TempDir() + "ymap-tool-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return run;
    }
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> words{YMAP_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, YMAP_TOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << YMAP_TOOL_PATH;
    } else {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        run.signalled = WIFSIGNALED(wstatus);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        run.out = slurp(out);
        run.err = slurp(err);
    }
    for (const std::string &file : {in, out, err})
        unlink(file.c_str());
    rmdir(dir.c_str());
    return run;
}

} // namespace ymaptest
