// ymap-nacmd's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ymapd
{

// Exit statuses of the device.
constexpr int kExitOk = 0;        // stopped by SIGTERM or SIGINT
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitDatastore = 3; // the stored configuration cannot be read or is invalid
constexpr int kExitStart = 4;     // plug-in, modules, keys or listening address unusable

struct Options {
    std::string address; // --listen ADDR:PORT
    unsigned port = 0;
    std::string datastore;                                  // --datastore DIR
    std::string host_key;                                   // --host-key FILE
    std::vector<std::pair<std::string, std::string>> users; // --user NAME=PUBKEY_FILE
    std::string plugin;                                     // --plugin PATH (empty: the default lookup)
    std::string yang_dir;                                   // --yang DIR (empty: the default lookup)
    std::string recovery_user;                              // --recovery-user NAME (empty: none)
    bool log = false;                                       // --log: every request and translation
};

// Parses argv; on bad usage prints the reason and returns kExitUsage; on --help/--version prints and
// returns kExitOk; else returns -1 with `options` filled.
int parse_options(int argc, char **argv, Options *options);

// The plug-in's file when --plugin is not given: libymap_ietf_nacm.so in the installed plug-in folder
// relative to the executable, else next to the executable (yhost::find_plugin).
std::string default_plugin_path();

// The folder of the YANG modules when --yang is not given: ../share/yang/modules/ymap beside the
// executable's folder when it holds them (an installed tree), else the source tree's yang/.
std::string default_yang_dir();

} // namespace ymapd
