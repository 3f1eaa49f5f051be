// ymap-nacm: what the command line hands to the commands, and the exit statuses they end with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yhost
{
class Plugin;
}

#include "ymap_records.h"

namespace ymapcli
{

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1; // the plug-in refused the translation
constexpr int kExitUsage = 2;   // bad command line
constexpr int kExitInput = 3;   // unreadable or malformed input, unknown top element or namespace
constexpr int kExitPlugin = 4;  // plug-in or YANG modules not loadable, plug-in incomplete, output not writable

enum class Direction { ToIetf, ToNative };

// Request kinds by name.
constexpr int32_t kKindGetConfig = YMAP_KIND_GET_CONFIG;
constexpr int32_t kKindEdit = YMAP_KIND_EDIT;
constexpr int32_t kKindGet = YMAP_KIND_GET;

struct Options {
    std::string command;         // "to-ietf", "to-native", "explain" or "exports"
    std::optional<int32_t> kind; // --kind; unset: chosen from the input
    bool paths = false;          // --paths
    bool trace = false;          // --trace
    bool strict = false;         // --strict: a warning refuses the translation
    uint32_t log_levels = 0;     // --log: bit L for level L (0 ERR, 3 TRC)
    std::string plugin;          // --plugin; empty: the installed plug-in folder, else next to the executable
    std::string yang_dir;        // --yang-dir; empty: the default folders (yhost::Schema::served)
    std::string input = "-";     // FILE, "-" for standard input
    unsigned jobs =
        0; // --jobs: threads of the read, walk and output; 0: the processors available, at most 8 (16 to read)

    // explain
    std::string user;                 // --user
    std::string op;                   // --op: read, create, update, delete or exec
    std::string rpc;                  // --rpc [MODULE:]NAME
    std::string notification;         // --notification [MODULE:]NAME
    std::string path;                 // --path XPATH
    std::optional<std::string> value; // --value: for a leaf the path creates
    std::vector<std::string> groups;  // --group, repeated: groups the transport hands in
    std::string yang_path;            // --yang-path DIR[:DIR]...; empty: the default search path
};

// Loads the plug-in: --plugin, else the installed plug-in folder relative to the executable, else
// next to it (yhost::find_plugin).  Sets `library` to the path it loads; on failure prints the reason
// ("error: cannot load the plug-in: ...") and returns null.
std::unique_ptr<yhost::Plugin> load_plugin(const Options &options, std::string *library);

// The file the loader opened for a loaded plug-in (a name without a slash is searched for).
std::string loaded_file(const std::string &library);

// Writes the whole text to standard output; false (with errno set) when it cannot.
bool write_stdout(const std::string &text);

int run_translation(Direction direction, const Options &options);
int run_exports(const Options &options);
int run_explain(const Options &options);

// The policy of options.input in its IETF form, as XML: an IETF "nacm" element as it stands, or
// native data translated through the plug-in as to-ietf does.  `where` names the input for
// messages.  Returns an exit status; on failure the message is on standard error.
int policy_as_ietf(const Options &options, std::string *xml, std::string *where);

} // namespace ymapcli
