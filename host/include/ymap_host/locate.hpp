// Where the programs find the plug-in and the YANG modules: in an installed tree, relative to the
// running executable (so that the tree runs wherever it is put), else next to the executable, as the
// programs and the plug-in stand side by side in a build folder.
//
// Installed layout, relative to the folder of the programs (PREFIX/bin):
//   ../lib/<multiarch>/ymap/plugins/libymap_ietf_nacm.so   the plug-in, in a folder of its own
//   ../share/yang/modules/ymap/                            the YANG modules
#pragma once

#include <string>
#include <vector>

namespace yhost
{

// The plug-in's file name.
constexpr const char *kPluginFileName = "libymap_ietf_nacm.so";

// The installed plug-in folder and YANG module folder, relative to the programs' folder.
const char *plugin_dir_from_bin();
const char *yang_dir_from_bin();

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string executable_dir();

// The places the plug-in is looked for, in order: `explicit_path` alone when it is not empty; else
// the installed plug-in folder relative to `exe_dir`, then `exe_dir` itself.
std::vector<std::string> plugin_candidates(const std::string &explicit_path, const std::string &exe_dir);

// The plug-in to load: `explicit_path` as it stands when not empty; else the first candidate that
// exists, as a canonical path; empty when there is none (plugin_candidates says where it looked).
std::string find_plugin(const std::string &explicit_path, const std::string &exe_dir);
std::string find_plugin(const std::string &explicit_path);

} // namespace yhost
