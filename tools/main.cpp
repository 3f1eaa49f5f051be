// ymap-nacm: the command-line translator around the mapping plug-in.  Parses the command line and
// hands over to the command; bad usage ends here with status 2.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "ymap_host/host.hpp"
#include "ymap_host/io.hpp"
#include "ymap_host/locate.hpp"

#ifndef YMAP_TOOL_VERSION
// Used when the build defines no version. A replacement must be a string literal or something else
// that can be added to a std::string.
#define YMAP_TOOL_VERSION "unknown"
#endif

namespace ymapcli
{

namespace
{

// Limits and names in this text are repeated by hand from the parsers below, such as 1 to 64 for
// --jobs and err, trc or all for --log. Change both together.
constexpr const char *kUsage =
    "Usage: ymap-nacm to-ietf [OPTION]... [FILE|-]\n"
    "       ymap-nacm to-native [OPTION]... [FILE|-]\n"
    "       ymap-nacm explain POLICY --user USER --op OP (--rpc NAME | --path XPATH | --notification NAME)\n"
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
    "  explain     decide, as the device does, whether USER may do OP under POLICY, and print\n"
    "              the decision with the rule, default or extension that made it\n"
    "  exports     list the functions the plug-in exports (T global, W weak)\n"
    "\n"
    "The input is FILE, or standard input when FILE is - or missing.  Its top element stands\n"
    "bare or inside a NETCONF data, config or filter element (which may stand inside rpc,\n"
    "rpc-reply, get, get-config or edit-config); other modules there are passed over.  The\n"
    "output is XML; each namespace prefix a value uses (a rule path such as /if:interfaces)\n"
    "is declared on the element that holds it, and yang:insert, yang:key and yang:value go\n"
    "to the entry the list entry becomes.\n"
    "\n"
    "Every source node that is not carried over, or has no valid form in the other model,\n"
    "is named on standard error: \"warning: PATH (line N) ...\", with what that does to\n"
    "the policy.\n"
    "\n"
    "Options:\n"
    "  --kind KIND    the request kind: get-config (0), get (10, with operational state),\n"
    "                 edit (1), or any number.  Default for to-ietf: get when the input\n"
    "                 holds \"aaa-nacm\", else get-config.  Default for to-native: that of the\n"
    "                 get, get-config or edit-config around the input; else get-config\n"
    "                 inside a filter element, else edit.\n"
    "  --paths        print one \"path = value [operation]\" line per node instead of XML\n"
    "  --jobs N       read and walk a large input on N threads (1 to 64), the output the same\n"
    "                 for every N.  Default: the processors available, at most 8 (16 to parse)\n"
    "  --plugin PATH  the plug-in to load.  Default: libymap_ietf_nacm.so in the installed\n"
    "                 plug-in folder ../lib/MULTIARCH/ymap/plugins beside ymap-nacm's\n"
    "                 folder, else next to ymap-nacm (a build folder)\n"
    "  --strict       refuse a translation that would warn (status 1, no output)\n"
    "  --yang-dir DIR the folder of the YANG modules the input is checked against (default:\n"
    "                 ../share/yang/modules/ymap beside ymap-nacm, else the source tree's)\n"
    "  --trace        write the plug-in's trace lines to standard error\n"
    "  --log LEVEL    write the plug-in's debug-log lines to standard error: err, trc or all\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and the plug-in it loads, and exit\n"
    "\n"
    "Options of explain:\n"
    "  POLICY                 an IETF \"nacm\" element, or native configuration (translated to\n"
    "                         IETF first, as to-ietf does); - for standard input\n"
    "  --user USER            the user name\n"
    "  --op OP                read, create, update, delete (with --path) or exec (with --rpc);\n"
    "                         read with --notification\n"
    "  --rpc [MODULE:]NAME    a protocol operation, e.g. ietf-netconf:kill-session\n"
    "  --path XPATH           a data node in libyang's form, module names as prefixes, e.g.\n"
    "                         /ietf-interfaces:interfaces/interface[name='eth0']; a node the\n"
    "                         policy does not hold is made for the question, as an edit would\n"
    "  --value TEXT           the value of a leaf that --path makes (default: its default)\n"
    "  --notification [MODULE:]NAME  a notification (explained only: this server sends none)\n"
    "  --group GROUP          a group the transport hands in (repeatable; none over SSH)\n"
    "  --yang-path DIR[:DIR]  where the YANG modules are (default: those that exist of\n"
    "                         ../share/yang/modules/ymap beside ymap-nacm's folder, the\n"
    "                         source tree's yang/, /usr/share/yuma/modules/ietf)\n"
    "\n"
    "Exit status:\n"
    "  0  translated (the output is empty when nothing in the input maps), warnings\n"
    "     on standard error; explain: permit\n"
    "  1  the plug-in refused the translation: \"error: CODE (VALUE) at PATH (line N):\n"
    "     WHY\" on standard error, nothing on standard output; or --strict refused\n"
    "     a translation that warns; explain: deny\n"
    "  2  bad usage\n"
    "  3  unreadable or malformed input (with the line and column), no top element of\n"
    "     ours, or what cannot be carried over (an attribute the modules do not define,\n"
    "     a DOCTYPE, an insert without a native entry)\n"
    "  4  the plug-in or the YANG modules cannot be loaded, the plug-in lacks an entry\n"
    "     point or refuses a native policy given to explain, or the output cannot be\n"
    "     written (a closed pipe too; also for --version when the plug-in cannot be\n"
    "     loaded)\n"
    "\n"
    "Examples:\n"
    "  ymap-nacm to-native policy.xml                IETF policy -> native edit\n"
    "  ymap-nacm to-native --kind get filter.xml     IETF read filter -> native read\n"
    "  ymap-nacm to-ietf --kind get counters.xml     native counters -> IETF counters\n"
    "  ymap-nacm explain policy.xml --user wilma --op exec --rpc kill-session\n";

// --help and --version: the text on standard output, status 4 when it cannot be written.
int print_text(const std::string &text)
{
    if (write_stdout(text))
        return kExitOk;
    // errno is read straight after the failed write, before another call can change it.
    fprintf(stderr, "error: cannot write the output: %s\n", strerror(errno));
    return kExitPlugin;
}

// --version: the translator's version, then the plug-in file it loads.
int run_version(const Options &options)
{
    std::string library;
    // The plug-in object is kept until the function returns, because loaded_file() asks the loader
    // about a library that is already loaded. On failure load_plugin() has already printed the
    // reason.
    std::unique_ptr<yhost::Plugin> plugin = load_plugin(options, &library);
    if (!plugin)
        return kExitPlugin;
    return print_text(std::string("ymap-nacm ") + YMAP_TOOL_VERSION + "\nplug-in: " + loaded_file(library) + "\n");
}

// Returns the status as well as printing, so that a caller can report and leave in one return
// statement. Nothing goes to standard output.
int usage_error(const std::string &message)
{
    fprintf(stderr, "ymap-nacm: %s\nTry 'ymap-nacm --help' for more information.\n", message.c_str());
    return kExitUsage;
}

// Accepts the three names or a decimal number that fits in 32 bits, and sets *kind only on
// success. "10" gives 10, while "10x" is refused because strtol stops at the x. A sign or leading
// white space is accepted, as strtol allows both.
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
    // strtol would turn empty text into 0 without an error, and the end test below would pass too.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char *end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    // long can be wider than 32 bits: 3000000000 may convert without an error, and only the range
    // test keeps the cast below from changing it.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *kind = static_cast<int32_t>(value);
    return true;
}

bool parse_jobs(const std::string &text, unsigned *jobs)
{
    // With digits only and two characters at most, std::stoul cannot throw. The length limit also
    // refuses "064", although its value is in range.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 2)
        return false;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    // Two digits still allow 0 and 65 to 99, which are refused here. *jobs is left untouched on
    // each refusal.
    if (value < 1 || value > 64)
        return false;
    *jobs = value;
    return true;
}

// Builds a bit mask, one bit per level: err is bit 0 and trc is bit 3, so "all" gives 1 + 8 = 9.
// The mask is replaced and not added to, so the last --log on the command line counts.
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

// main() uses this twice: to know that the option takes a value, and to pass it to
// set_explain_option(). A name added here needs its own branch there.
bool is_explain_option(const std::string &name)
{
    for (const char *known :
         {"--user", "--op", "--rpc", "--path", "--value", "--notification", "--group", "--yang-path"})
        if (name == known)
            return true;
    return false;
}

// The last branch takes every other name as --yang-path, so call this only with names that
// is_explain_option() accepts. A repeated option overwrites its earlier value, except --group,
// which collects them.
void set_explain_option(const std::string &name, const std::string &value, Options *options)
{
    if (name == "--user")
        options->user = value;
    else if (name == "--op")
        options->op = value;
    else if (name == "--rpc")
        options->rpc = value;
    else if (name == "--path")
        options->path = value;
    else if (name == "--value")
        options->value = value;
    else if (name == "--notification")
        options->notification = value;
    else if (name == "--group")
        options->groups.push_back(value);
    else
        options->yang_path = value;
}

// explain asks one question: a user, an access, and one operation, notification or node.
bool check_explain(const Options &options)
{
    // Each test adds 0 or 1. An option given with empty text, as in "--rpc=", counts as not given.
    const int requests = !options.rpc.empty() + !options.path.empty() + !options.notification.empty();
    // The comma drops the status that usage_error() returns and yields false; main() then supplies
    // the same status itself.
    if (options.user.empty())
        return usage_error("explain needs --user"), false;
    // Catches none as well as two or three. From here on exactly one of the three is set, so only
    // one of the pairing checks below can apply.
    if (requests != 1)
        return usage_error("explain needs one of --rpc, --path and --notification"), false;
    const std::string &op = options.op;
    // An --op that is missing or empty also lands here and gets its own message, since there is no
    // wrong word to quote.
    if (op != "read" && op != "create" && op != "update" && op != "delete" && op != "exec")
        return usage_error(op.empty() ? "explain needs --op"
                                      : "invalid --op '" + op + "': use read, create, update, delete or exec"),
               false;
    // Calling an operation is an exec access, so the other four words make no sense with it. The
    // next check is the reverse: a data node can have any access but exec.
    if (!options.rpc.empty() && op != "exec")
        return usage_error("--rpc goes with --op exec"), false;
    if (!options.path.empty() && op == "exec")
        return usage_error("--path goes with --op read, create, update or delete"), false;
    if (!options.notification.empty() && op != "read")
        return usage_error("--notification goes with --op read"), false;
    // The value belongs to a node made for the question, and only --path names a node.
    if (options.value && options.path.empty())
        return usage_error("--value goes with --path"), false;
    return true;
}

} // namespace

// Returns the loaded plug-in, owned by the caller, or null once the reason is on standard error,
// so callers add no message of their own. *library is set first and holds the path found even when
// loading it then fails.
std::unique_ptr<yhost::Plugin> load_plugin(const Options &options, std::string *library)
{
    *library = yhost::find_plugin(options.plugin);
    if (library->empty()) {
        // The list of places is needed only for the message. Two places a and b give "found
        // neither a nor b".
        std::vector<std::string> tried = yhost::plugin_candidates(options.plugin, yhost::executable_dir());
        std::string places;
        for (const std::string &place : tried)
            places += (places.empty() ? "" : " nor ") + place;
        fprintf(stderr, "error: cannot load the plug-in: found neither %s\n", places.c_str());
        return nullptr;
    }
    auto plugin = std::make_unique<yhost::Plugin>(*library);
    // A load that fails still leaves an object, which holds the error text; the object is released
    // on return.
    if (!plugin->ok()) {
        fprintf(stderr, "error: cannot load the plug-in: %s\n", plugin->error().c_str());
        return nullptr;
    }
    return plugin;
}

// Asks the dynamic loader which file it has loaded under this name. If the library is not loaded,
// or the loader has no name for it, the given path comes back unchanged.
std::string loaded_file(const std::string &library)
{
    std::string file = library;
    // RTLD_NOLOAD returns a handle only for a library already in the process and never loads one,
    // so asking has no side effect beyond one more reference.
    if (void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        struct link_map *map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
            map->l_name[0] != '\0')
            file = map->l_name;
        // Gives back the reference that dlopen() took; the library stays loaded through its other
        // references. The name was copied into the string before this, since the link map belongs
        // to the loader.
        dlclose(handle);
    }
    return file;
}

bool write_stdout(const std::string &text)
{
    // Goes to the file descriptor directly and not through stdio, so a failure shows at once and
    // not at exit. Text printed through stdout would need an fflush first to keep its order.
    return yhost::write_all(STDOUT_FILENO, text.data(), text.size());
}

} // namespace ymapcli

// Works in two steps: the loop reads all arguments in any order, then the checks after it see
// whether the options fit the command. Options can therefore stand before the command that gives
// them a meaning.
int main(int argc, char **argv)
{
    using namespace ymapcli;
    // A closed output pipe is a failed write (EPIPE), reported with status 4, not a signal.
    signal(SIGPIPE, SIG_IGN);
    Options options;
    std::vector<std::string> positional;
    // These record that an option was typed, which the value alone cannot tell: "--kind
    // get-config" may ask for what would be chosen anyway, yet is still wrong with explain.
    bool kind_given = false, options_done = false, version = false, explain_given = false, jobs_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is a file name for standard input, not an option. The empty test must come
        // before arg[0] is compared. After "--", even a name that begins with a dash is
        // positional.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // Acts at once, so arguments after it are not checked, while a bad option before it has
        // already ended the run.
        if (arg == "-h" || arg == "--help")
            return print_text(kUsage);
        if (arg == "--version") {
            // Only noted here, because a --plugin further along still decides which file is
            // reported.
            version = true;
            continue;
        }
        // Options with a value: "--kind get" or "--kind=get".
        std::string name = arg, value;
        bool has_value = false;
        // Splits at the first equals sign only, so "--path=/a[b='c']" gives the name "--path" and
        // the value "/a[b='c']" with its own equals sign kept.
        if (size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }
        bool takes_value = name == "--kind" || name == "--plugin" || name == "--log" || name == "--yang-dir" ||
                           name == "--jobs" || is_explain_option(name);
        if (takes_value && !has_value) {
            // The next argument is taken as the value whatever it looks like: "--kind --paths"
            // fails as an invalid kind. Only the end of the command line counts as a missing
            // value.
            if (i + 1 >= argc)
                return usage_error("option " + name + " needs a value");
            value = argv[++i];
        } else if (!takes_value && has_value) {
            // An unknown option written with a value, such as "--foo=1", also ends here and not at
            // the unknown-option message.
            return usage_error("option " + name + " takes no value");
        }
        if (name == "--kind") {
            int32_t kind;
            if (!parse_kind(value, &kind))
                return usage_error("invalid kind '" + value + "': use get, get-config, edit or a number");
            options.kind = kind;
            kind_given = true;
        } else if (name == "--jobs") {
            if (!parse_jobs(value, &options.jobs))
                return usage_error("invalid job count '" + value + "': use a number from 1 to 64");
            jobs_given = true;
        } else if (name == "--plugin") {
            // The text can be empty, from "--plugin=" or an empty argument, and that is bad usage,
            // not a request for the default search.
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
        } else if (is_explain_option(name)) {
            // Only stored for now, since the command may not have been read yet. Whether the
            // values fit together is checked later by check_explain().
            set_explain_option(name, value, &options);
            explain_given = true;
        } else if (name == "--paths") {
            options.paths = true;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--strict") {
            options.strict = true;
        } else {
            return usage_error("unknown option " + name);
        }
    }

    // Comes before the command checks, so --version needs no command and ignores one that is
    // given.
    if (version)
        return run_version(options);
    if (positional.empty())
        return usage_error("missing command: to-ietf, to-native, explain or exports");
    options.command = positional[0];
    if (options.command == "explain") {
        // Options that do nothing for a command are refused and not ignored, so that a user does
        // not believe they took effect.
        if (kind_given || options.paths)
            return usage_error("--kind and --paths apply to to-ietf and to-native");
        if (jobs_given)
            return usage_error("--jobs applies to to-ietf and to-native");
        // The command itself is the first positional, so 2 means exactly one POLICY. Standard
        // input has to be asked for with "-" here.
        if (positional.size() != 2)
            return usage_error("explain reads one POLICY");
        options.input = positional[1];
        // check_explain() has already printed its message when it fails, so only the status is
        // left to return.
        return check_explain(options) ? run_explain(options) : kExitUsage;
    }
    // The explain command has returned above, so any option of its own seen by now was given to
    // another command.
    if (explain_given)
        return usage_error("--user, --op, --rpc, --path, --value, --notification, --group and --yang-path apply to "
                           "explain");
    if (options.command == "exports") {
        if (positional.size() > 1)
            return usage_error("exports takes no FILE");
        if (kind_given || options.paths)
            return usage_error("--kind and --paths apply to to-ietf and to-native");
        if (jobs_given)
            return usage_error("--jobs applies to to-ietf and to-native");
        return run_exports(options);
    }
    // Has no starting value: each branch below either sets it or leaves the function.
    Direction direction;
    if (options.command == "to-ietf")
        direction = Direction::ToIetf;
    else if (options.command == "to-native")
        direction = Direction::ToNative;
    else
        return usage_error("unknown command '" + options.command + "': use to-ietf, to-native, explain or exports");
    if (positional.size() > 2)
        return usage_error("too many arguments: " + options.command + " reads one FILE");
    // Without a FILE, options.input keeps its default. A "-" is passed on as it is.
    if (positional.size() == 2)
        options.input = positional[1];
    // The command's result becomes the exit status of the process.
    return run_translation(direction, options);
}
