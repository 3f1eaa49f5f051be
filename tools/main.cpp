// ymap-nacm: the command-line translator around the mapping plug-in.  Parses the command line and
// hands over to the command; bad usage ends here with status 2.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"

#ifndef YMAP_TOOL_VERSION
#define YMAP_TOOL_VERSION "unknown"
#endif

namespace ymapcli {

namespace {

constexpr const char *kUsage =
    "Usage: ymap-nacm to-ietf [OPTION]... [FILE|-]\n"
    "       ymap-nacm to-native [OPTION]... [FILE|-]\n"
    "       ymap-nacm exports [--plugin PATH]\n"
    "Translate NETCONF access-control data between the standard ietf-netconf-acm model and the\n"
    "device's native models, through the mapping plug-in libymap_ietf_nacm.so.\n"
    "\n"
    "Commands:\n"
    "  to-ietf     native data to IETF NACM data: a \"nacm\" element of\n"
    "              Tarsel-ZEPH-QM-aaa-nacm-cfg and/or an \"aaa-nacm\" element of\n"
    "              Tarsel-ZEPH-QM-aaa-nacm-oper\n"
    "  to-native   an IETF \"nacm\" request (configuration, read filter, or edit with\n"
    "              nc:operation attributes) to the native request, with its operations\n"
    "  exports     list the functions the plug-in exports (T global, W weak)\n"
    "\n"
    "The input is FILE, or standard input when FILE is - or missing.  Its top element stands\n"
    "bare or inside a NETCONF data, config or filter element (which may stand inside rpc,\n"
    "rpc-reply, get, get-config or edit-config).  The output is XML; each namespace prefix a\n"
    "value uses (a rule path such as /if:interfaces) is declared on the element that holds it,\n"
    "and yang:insert, yang:key and yang:value go to the entry the list entry becomes.\n"
    "\n"
    "Options:\n"
    "  --kind KIND    the request kind: get-config (0), get (10, with operational state),\n"
    "                 edit (1), or any number.  Default for to-ietf: get when the input\n"
    "                 holds \"aaa-nacm\", else get-config.  Default for to-native: that of the\n"
    "                 get, get-config or edit-config around the input; else get-config\n"
    "                 inside a filter element, else edit.\n"
    "  --paths        print one \"path = value [operation]\" line per node instead of XML\n"
    "  --plugin PATH  the plug-in to load (default: libymap_ietf_nacm.so next to ymap-nacm)\n"
    "  --yang-dir DIR the folder of the YANG modules the input is checked against (default:\n"
    "                 ../share/yang/modules/ymap beside ymap-nacm, else the source tree's)\n"
    "  --trace        write the plug-in's trace lines to standard error\n"
    "  --log LEVEL    write the plug-in's debug-log lines to standard error: err, trc or all\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  translated (the output is empty when nothing in the input maps)\n"
    "  1  the plug-in refused the translation: \"error: CODE (VALUE) at ELEMENT\" on\n"
    "     standard error, nothing on standard output\n"
    "  2  bad usage\n"
    "  3  unreadable or malformed input (with the line and column), an unknown top\n"
    "     element or namespace, or what cannot be carried over (an attribute the\n"
    "     modules do not define, a DOCTYPE, an insert without a native entry)\n"
    "  4  the plug-in or the YANG modules cannot be loaded, the plug-in lacks an entry\n"
    "     point, or the output cannot be written\n"
    "\n"
    "Examples:\n"
    "  ymap-nacm to-native policy.xml                IETF policy -> native edit\n"
    "  ymap-nacm to-native --kind get filter.xml     IETF read filter -> native read\n"
    "  ymap-nacm to-ietf --kind get counters.xml     native counters -> IETF counters\n";

int usage_error(const std::string &message)
{
    fprintf(stderr, "ymap-nacm: %s\nTry 'ymap-nacm --help' for more information.\n", message.c_str());
    return kExitUsage;
}

bool parse_kind(const std::string &text, int32_t *kind)
{
    if (text == "get-config") {
        *kind = kKindGetConfig;
        return true;
    }
    if (text == "get") {
        *kind = kKindGet;
        return true;
    }
    if (text == "edit") {
        *kind = kKindEdit;
        return true;
    }
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *kind = static_cast<int32_t>(value);
    return true;
}

bool parse_log(const std::string &text, uint32_t *levels)
{
    if (text == "err")
        *levels = 1u << 0;
    else if (text == "trc")
        *levels = 1u << 3;
    else if (text == "all")
        *levels = (1u << 0) | (1u << 3);
    else
        return false;
    return true;
}

} // namespace

std::string plugin_path(const Options &options)
{
    if (!options.plugin.empty())
        return options.plugin;
    std::vector<char> self(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", self.data(), PATH_MAX);
    std::string dir = ".";
    if (length > 0) {
        std::string exe(self.data(), static_cast<size_t>(length));
        size_t slash = exe.rfind('/');
        if (slash != std::string::npos)
            dir = exe.substr(0, slash);
    }
    return dir + "/libymap_ietf_nacm.so";
}

bool write_stdout(const std::string &text)
{
    const char *at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(STDOUT_FILENO, at, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace ymapcli

int main(int argc, char **argv)
{
    using namespace ymapcli;
    Options options;
    std::vector<std::string> positional;
    bool kind_given = false, options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            printf("ymap-nacm %s\n", YMAP_TOOL_VERSION);
            return kExitOk;
        }
        // Options with a value: "--kind get" or "--kind=get".
        std::string name = arg, value;
        bool has_value = false;
        if (size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }
        bool takes_value = name == "--kind" || name == "--plugin" || name == "--log" || name == "--yang-dir";
        if (takes_value && !has_value) {
            if (i + 1 >= argc)
                return usage_error("option " + name + " needs a value");
            value = argv[++i];
        } else if (!takes_value && has_value) {
            return usage_error("option " + name + " takes no value");
        }
        if (name == "--kind") {
            int32_t kind;
            if (!parse_kind(value, &kind))
                return usage_error("invalid kind '" + value + "': use get, get-config, edit or a number");
            options.kind = kind;
            kind_given = true;
        } else if (name == "--plugin") {
            if (value.empty())
                return usage_error("option --plugin needs a path");
            options.plugin = value;
        } else if (name == "--yang-dir") {
            if (value.empty())
                return usage_error("option --yang-dir needs a folder");
            options.yang_dir = value;
        } else if (name == "--log") {
            if (!parse_log(value, &options.log_levels))
                return usage_error("invalid log level '" + value + "': use err, trc or all");
        } else if (name == "--paths") {
            options.paths = true;
        } else if (name == "--trace") {
            options.trace = true;
        } else {
            return usage_error("unknown option " + name);
        }
    }

    if (positional.empty())
        return usage_error("missing command: to-ietf, to-native or exports");
    options.command = positional[0];
    if (options.command == "exports") {
        if (positional.size() > 1)
            return usage_error("exports takes no FILE");
        if (kind_given || options.paths)
            return usage_error("--kind and --paths apply to to-ietf and to-native");
        return run_exports(options);
    }
    Direction direction;
    if (options.command == "to-ietf")
        direction = Direction::ToIetf;
    else if (options.command == "to-native")
        direction = Direction::ToNative;
    else
        return usage_error("unknown command '" + options.command + "': use to-ietf, to-native or exports");
    if (positional.size() > 2)
        return usage_error("too many arguments: " + options.command + " reads one FILE");
    if (positional.size() == 2)
        options.input = positional[1];
    return run_translation(direction, options);
}
