// The translator's load alone: the served modules, then the source tree read from a file against
// them (parse, tree building, schema checks), and, with --edit, the checks an edit gets after it.
// Nothing is walked or written: set beside ymap-sax-floor on the same file, it shows what building
// the source tree costs beyond the parse.  With --jobs N a large file is read on N threads, as the
// translator reads it.  The tree is left to the process's end, as the translator leaves it.
//
//   ymap-load-tree [--edit] [--jobs N] FILE     exit status 0 read, 1 refused (message on stderr), 2 usage
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ymap_host/host.hpp"
#include "ymap_host/schema.hpp"

int main(int argc, char **argv)
{
    bool edit = false;
    unsigned long jobs = 1;
    int at = 1;
    for (; at + 1 < argc; ++at) {
        if (std::strcmp(argv[at], "--edit") == 0)
            edit = true;
        else if (std::strcmp(argv[at], "--jobs") == 0 && at + 2 < argc)
            jobs = std::strtoul(argv[++at], nullptr, 10);
        else
            break;
    }
    if (at + 1 != argc || jobs < 1 || jobs > 64) {
        fprintf(stderr, "usage: ymap-load-tree [--edit] [--jobs N] FILE\n");
        return 2;
    }
    std::string error;
    const yhost::Schema *schema = yhost::Schema::served(&error);
    if (schema == nullptr) {
        fprintf(stderr, "ymap-load-tree: cannot load the YANG modules: %s\n", error.c_str());
        return 2;
    }
    const int fd = open(argv[at], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "ymap-load-tree: cannot open %s\n", argv[at]);
        return 2;
    }
    auto tree = yhost::SourceTree::from_fd(fd, argv[at], &error, schema,
                                           yhost::SourceTree::ReadPlan::policy(static_cast<unsigned>(jobs)));
    close(fd);
    if (!tree || (edit && !tree->as_edit(&error))) {
        fprintf(stderr, "ymap-load-tree: %s\n", error.c_str());
        return 1;
    }
    const bool fault = !tree->instance_fault().empty();
    tree.release(); // NOLINT(bugprone-unused-return-value): freed with the process, as in the translator
    return fault ? 1 : 0;
}
