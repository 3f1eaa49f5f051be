// ymap-nacm: what the command line hands to the commands, and the exit statuses they end with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ymap_records.h"

namespace ymapcli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1; // the plug-in refused the translation
constexpr int kExitUsage = 2;   // bad command line
constexpr int kExitInput = 3;   // unreadable or malformed input, unknown top element or namespace
constexpr int kExitPlugin = 4;  // plug-in not loadable or incomplete, output not writable

enum class Direction { ToIetf, ToNative };

// Request kinds by name.
constexpr int32_t kKindGetConfig = YMAP_KIND_GET_CONFIG;
constexpr int32_t kKindEdit = YMAP_KIND_EDIT;
constexpr int32_t kKindGet = YMAP_KIND_GET;

struct Options {
    std::string command;         // "to-ietf", "to-native" or "exports"
    std::optional<int32_t> kind; // --kind; unset: chosen from the input
    bool paths = false;          // --paths
    bool trace = false;          // --trace
    uint32_t log_levels = 0;     // --log: bit L for level L (0 ERR, 3 TRC)
    std::string plugin;          // --plugin; empty: next to the executable
    std::string input = "-";     // FILE, "-" for standard input
};

// The plug-in's file: --plugin, or libymap_ietf_nacm.so in the executable's directory.
std::string plugin_path(const Options &options);

// Writes the whole text to standard output; false (with errno set) when it cannot.
bool write_stdout(const std::string &text);

int run_translation(Direction direction, const Options &options);
int run_exports(const Options &options);

} // namespace ymapcli
