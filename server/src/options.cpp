/*
 * Turns the command line into the Options that the device starts from. parse_options() stores each
 * value as it meets it and checks required options, and those that depend on one another, after
 * the loop, so their order does not matter. It returns an exit status when the program should end
 * and a negative number when it should go on. The plug-in and YANG locations are searched for only
 * if the command line left them empty.
 */
#include "options.hpp"

#include "ymap_host/locate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef YMAP_SERVER_VERSION
#define YMAP_SERVER_VERSION "unknown"
#endif
#ifndef YMAP_SOURCE_YANG_DIR
// Relative to the working directory, unless the build defines another folder.
#define YMAP_SOURCE_YANG_DIR "yang"
#endif

namespace ymapd
{

namespace
{

constexpr const char *kUsage =
    "Usage: ymap-nacmd --listen ADDR:PORT --datastore DIR --host-key FILE\n"
    "                  --user NAME=PUBKEY_FILE [--user ...] [--recovery-user NAME]\n"
    "                  [--plugin PATH] [--yang DIR] [--log]\n"
    "A NETCONF device (NETCONF 1.0 and 1.1 over SSH) whose clients manage access control in\n"
    "ietf-netconf-acm terms while the configuration is stored in the native model\n"
    "(DIR/running.xml), every request translated by the mapping plug-in.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT       address and port to listen on (IPv6 as [ADDR]:PORT)\n"
    "  --datastore DIR          folder of running.xml (native configuration); created files\n"
    "                           are written atomically there\n"
    "  --host-key FILE          the SSH host key, an OpenSSH private key file\n"
    "  --user NAME=PUBKEY_FILE  let NAME log in with the key of this OpenSSH public key file\n"
    "                           (public-key authentication only; repeatable)\n"
    "  --recovery-user NAME     the sessions of NAME (one of the --user names) bypass access\n"
    "                           control, to recover from a policy that locks everyone out;\n"
    "                           each of their edits is logged (default: no such user)\n"
    "  --plugin PATH            the plug-in (default: libymap_ietf_nacm.so next to ymap-nacmd)\n"
    "  --yang DIR               the folder of the YANG modules (default: the bundled yang/)\n"
    "  --log                    log every request, the native request the plug-in made of it\n"
    "                           and the plug-in's error lines to standard error\n"
    "  -h, --help               print this help and exit\n"
    "  --version                print the version and exit\n"
    "\n"
    "Access control: the ietf-netconf-acm policy stored in running.xml is enforced on every\n"
    "request; a change to it applies from the next request of every session.\n"
    "\n"
    "Runs in the foreground and logs to standard error; SIGTERM or SIGINT stop it cleanly.\n"
    "Exit status: 0 stopped by a signal; 2 bad usage; 3 running.xml unreadable or invalid;\n"
    "4 plug-in, modules, keys or the listening address unusable.\n";

// Returns the exit status, so a caller can report and return in one statement.
int usage_error(const std::string &message)
{
    fprintf(stderr, "ymap-nacmd: %s\nTry 'ymap-nacmd --help' for more information.\n", message.c_str());
    return kExitUsage;
}

// Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:830" gives the
// host "[::1]", stored without brackets as "::1", and port 830. Options are written only after
// every check has passed.
bool parse_listen(const std::string &text, Options *options)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // The length test refuses "[]", which holds no address.
        if (host.back() != ']' || host.size() < 3)
            return false;
        host = host.substr(1, host.size() - 2);
    }
    std::string port = text.substr(colon + 1);
    // strtoul() would accept signs and leading spaces, so anything but digits is refused first.
    // Five digits at most keep the number far from overflow; 99999 gets through here and fails the
    // range check below.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
        return false;
    unsigned long value = strtoul(port.c_str(), nullptr, 10);
    if (value == 0 || value > 65535)
        return false;
    options->address = host;
    options->port = static_cast<unsigned>(value);
    return true;
}

bool has_user(const Options &options, const std::string &name)
{
    for (const auto &user : options.users)
        if (user.first == name)
            return true;
    return false;
}

} // namespace

std::string default_plugin_path()
{
    // The installed plug-in folder relative to the executable, else next to it (a build folder).
    std::string found = yhost::find_plugin("");
    if (!found.empty())
        return found;
    // Nothing was found, yet the last candidate is returned, so that there is still a path to try.
    std::vector<std::string> places = yhost::plugin_candidates("", yhost::executable_dir());
    return places.empty() ? std::string(yhost::kPluginFileName) : places.back();
}

std::string default_yang_dir()
{
    const std::string installed = yhost::executable_dir() + "/" + yhost::yang_dir_from_bin();
    struct stat info {
    };
    // One module file stands for the whole folder: without it the folder is passed over for the
    // one set at build time.
    if (stat((installed + "/ietf-netconf-acm@2018-02-14.yang").c_str(), &info) == 0)
        return installed;
    return YMAP_SOURCE_YANG_DIR;
}

// When an option is repeated the last value counts, except for --user, which adds a login each
// time.
int parse_options(int argc, char **argv, Options *options)
{
    bool listen = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Acts at once, so help is printed even when required options are missing; a mistake
        // earlier on the line is reported first.
        if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            printf("ymap-nacmd %s\n", YMAP_SERVER_VERSION);
            return kExitOk;
        }
        if (arg == "--log") {
            options->log = true;
            continue;
        }
        bool takes_value = arg == "--listen" || arg == "--datastore" || arg == "--host-key" || arg == "--user" ||
                           arg == "--plugin" || arg == "--yang" || arg == "--recovery-user";
        // Tested before the value is looked for, so an unknown option in last place is reported as
        // unknown and not as lacking a value.
        if (!takes_value)
            return usage_error("unknown option '" + arg + "'");
        if (i + 1 >= argc)
            return usage_error("option '" + arg + "' needs a value");
        // The next argument is taken as it stands, even if it looks like an option: "--plugin
        // --log" sets the plug-in path to "--log".
        std::string value = argv[++i];
        if (arg == "--listen") {
            if (!parse_listen(value, options))
                return usage_error("--listen takes ADDR:PORT with a port from 1 to 65535, not '" + value + "'");
            listen = true;
        } else if (arg == "--datastore") {
            options->datastore = value;
        } else if (arg == "--host-key") {
            options->host_key = value;
        } else if (arg == "--plugin") {
            options->plugin = value;
        } else if (arg == "--yang") {
            options->yang_dir = value;
        } else if (arg == "--recovery-user") {
            options->recovery_user = value;
        } else {
            // The first equals sign divides the two, so the file name may contain more of them:
            // "op=/k/a=b.pub" gives the name "op" and the file "/k/a=b.pub".
            size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
                return usage_error("--user takes NAME=PUBKEY_FILE, not '" + value + "'");
            options->users.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        }
    }
    if (!listen)
        return usage_error("--listen ADDR:PORT is required");
    if (options->datastore.empty())
        return usage_error("--datastore DIR is required");
    if (options->host_key.empty())
        return usage_error("--host-key FILE is required");
    if (options->users.empty())
        return usage_error("at least one --user NAME=PUBKEY_FILE is required");
    // Has to wait for the end of the loop, because --recovery-user may come before the --user it
    // refers to.
    if (!options->recovery_user.empty() && !has_user(*options, options->recovery_user))
        return usage_error("--recovery-user " + options->recovery_user + " has no key: give it with --user");
    // An empty value given on the command line also ends up with the default.
    if (options->plugin.empty())
        options->plugin = default_plugin_path();
    if (options->yang_dir.empty())
        options->yang_dir = default_yang_dir();
    // Not an exit status: main() returns any status from 0 up and starts the device on a negative
    // one.
    return -1;
}

} // namespace ymapd
