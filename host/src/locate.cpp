// Plug-in and module lookup relative to the running executable.
#include "ymap_host/locate.hpp"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef YMAP_PLUGIN_DIR_FROM_BIN
#define YMAP_PLUGIN_DIR_FROM_BIN "../lib/ymap/plugins"
#endif
#ifndef YMAP_YANG_DIR_FROM_BIN
#define YMAP_YANG_DIR_FROM_BIN "../share/yang/modules/ymap"
#endif

namespace yhost
{

const char *plugin_dir_from_bin()
{
    return YMAP_PLUGIN_DIR_FROM_BIN;
}
const char *yang_dir_from_bin()
{
    return YMAP_YANG_DIR_FROM_BIN;
}

std::string executable_dir()
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "";
    // readlink adds no terminator, so its length bounds the text.
    std::string exe(self, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    // /usr/bin/tool gives /usr/bin; /tool keeps its slash, as an empty result would mean the
    // directory is unknown.
    return slash == std::string::npos ? "" : slash == 0 ? "/" : exe.substr(0, slash);
}

std::vector<std::string> plugin_candidates(const std::string &explicit_path, const std::string &exe_dir)
{
    if (!explicit_path.empty())
        return {explicit_path};
    // An unknown directory becomes the working directory, which also makes back() valid below.
    std::string dir = exe_dir.empty() ? "." : exe_dir;
    if (dir.back() != '/')
        dir += '/';
    // With /opt/bin the default gives /opt/bin/../lib/ymap/plugins/ first, then /opt/bin/ itself.
    return {dir + plugin_dir_from_bin() + "/" + kPluginFileName, dir + kPluginFileName};
}

// An explicit path comes back unchecked; otherwise the first candidate that exists and resolves
// wins, as an absolute path without links or '..', and empty means none did.
std::string find_plugin(const std::string &explicit_path, const std::string &exe_dir)
{
    if (!explicit_path.empty())
        return explicit_path;
    for (const std::string &candidate : plugin_candidates(explicit_path, exe_dir)) {
        char resolved[PATH_MAX];
        if (access(candidate.c_str(), F_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
            return resolved;
    }
    return "";
}

std::string find_plugin(const std::string &explicit_path)
{
    return find_plugin(explicit_path, executable_dir());
}

} // namespace yhost
