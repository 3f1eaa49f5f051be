// explain: the access-control engine from the command line.  Reads a policy (IETF, or native and
// translated first), loads the YANG modules it and the request speak about, and prints the decision
// for one user and one request with what made it.  Exit status 0 permit, 1 deny.
#include <dirent.h>
#include <libyang/libyang.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "ymap_acm/acm.hpp"
#include "ymap_host/locate.hpp"

#ifndef YMAP_SOURCE_YANG_DIR
#define YMAP_SOURCE_YANG_DIR ""
#endif

namespace ymapcli
{

namespace
{

constexpr const char *kDebianYangDir = "/usr/share/yuma/modules/ietf"; // libyuma-base's standard modules

struct Context {
    ly_ctx *ctx = nullptr;
    lyd_node *tree = nullptr;
    ~Context()
    {
        lyd_free_all(tree);
        ly_ctx_destroy(ctx);
    }
};

std::string last_error(const ly_ctx *ctx)
{
    const ly_err_item *item = ly_err_last(ctx);
    if (item == nullptr || item->msg == nullptr)
        return "unknown libyang error";
    return std::string(item->msg) + (item->path ? std::string(" (") + item->path + ")" : "");
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Module name -> namespace of every module file in the search directories.
std::map<std::string, std::string> modules_by_namespace(const std::vector<std::string> &dirs)
{
    static const std::regex kNamespace("\\bnamespace\\s+\"([^\"]+)\"");
    std::map<std::string, std::string> found;
    for (const std::string &dir : dirs) {
        DIR *listing = opendir(dir.c_str());
        for (dirent *entry; listing && (entry = readdir(listing)) != nullptr;) {
            std::string file = entry->d_name;
            if (file.size() < 6 || file.compare(file.size() - 5, 5, ".yang") != 0)
                continue;
            std::ifstream in(dir + "/" + file);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            std::string content = text.str();
            if (std::regex_search(content, match, kNamespace))
                found.emplace(match[1].str(), file.substr(0, file.find_first_of("@.")));
        }
        if (listing)
            closedir(listing);
    }
    return found;
}

bool load_module(ly_ctx *ctx, const std::string &name)
{
    const char *all_features[] = {"*", nullptr};
    return ly_ctx_get_module_implemented(ctx, name.c_str()) != nullptr ||
           ly_ctx_load_module(ctx, name.c_str(), nullptr, all_features) != nullptr;
}

// The modules the policy's namespaces belong to, so that its rule paths resolve, and those its rules
// name, so that their operations and notifications are known.
void load_policy_modules(ly_ctx *ctx, const std::vector<std::string> &dirs, const std::string &xml)
{
    static const std::regex kModuleName("<module-name>([A-Za-z_][A-Za-z0-9_.-]*)</module-name>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kModuleName); it != std::sregex_iterator(); ++it)
        load_module(ctx, (*it)[1].str()); // a module not found leaves its rules to match nothing loaded
    static const std::regex kDeclaration("xmlns(:[^=\\s]+)?=\"([^\"]*)\"");
    std::set<std::string> uris;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kDeclaration); it != std::sregex_iterator(); ++it)
        uris.insert((*it)[2].str());
    std::map<std::string, std::string> modules;
    for (const std::string &uri : uris) {
        if (ly_ctx_get_module_implemented_ns(ctx, uri.c_str()) != nullptr)
            continue;
        if (modules.empty())
            modules = modules_by_namespace(dirs);
        auto found = modules.find(uri);
        if (found != modules.end())
            load_module(ctx, found->second); // a failure shows when the policy is parsed
    }
}

// The module names used as prefixes in a data path: "/ietf-interfaces:interfaces/..." names one.
std::set<std::string> path_modules(const std::string &path)
{
    static const std::regex kPrefix("(^|[/\\[])([A-Za-z_][A-Za-z0-9_.-]*):");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(path.begin(), path.end(), kPrefix); it != std::sregex_iterator(); ++it)
        names.insert((*it)[2].str());
    return names;
}

// A rule's path that libyang cannot type (it names a module not found on the YANG path) is kept as
// an opaque node: the engine warns that the rule never matches.
bool is_opaque_path(const lyd_node *node)
{
    const lyd_node *rule = lyd_parent(node);
    return node->schema == nullptr && strcmp(LYD_NAME(node), "path") == 0 && lyd_child(node) == nullptr && rule &&
           rule->schema && strcmp(rule->schema->name, "rule") == 0 &&
           strcmp(rule->schema->module->name, "ietf-netconf-acm") == 0;
}

// The opaque nodes of a tree; false when one of them is not a rule's path.
bool only_opaque_paths(lyd_node *tree, std::vector<lyd_node *> *opaque)
{
    for (lyd_node *top = tree; top; top = top->next) {
        lyd_node *node;
        LYD_TREE_DFS_BEGIN(top, node)
        {
            if (node->schema == nullptr) {
                if (!is_opaque_path(node))
                    return false;
                opaque->push_back(node);
            }
            LYD_TREE_DFS_END(top, node);
        }
    }
    return true;
}

// Valid configuration of the modules once the opaque paths are left out (on a copy).
bool valid_without_opaque(const ly_ctx *ctx, const lyd_node *tree)
{
    lyd_node *copy = nullptr;
    std::vector<lyd_node *> opaque;
    if (lyd_dup_siblings(tree, nullptr, LYD_DUP_RECURSIVE, &copy) != LY_SUCCESS)
        return false;
    only_opaque_paths(copy, &opaque);
    for (lyd_node *node : opaque)
        lyd_free_tree(node);
    const bool valid =
        lyd_validate_all(&copy, ctx, LYD_VALIDATE_PRESENT | LYD_VALIDATE_NO_STATE, nullptr) == LY_SUCCESS;
    lyd_free_all(copy);
    return valid;
}

// The policy as valid configuration; failing that, with the rule paths libyang cannot type kept
// opaque, provided that nothing else is wrong.  On failure *error is libyang's reason.
bool parse_policy(ly_ctx *ctx, const std::string &xml, lyd_node **tree, std::string *error)
{
    const uint32_t validate = LYD_VALIDATE_PRESENT | LYD_VALIDATE_NO_STATE;
    if (lyd_parse_data_mem(ctx, xml.c_str(), LYD_XML, LYD_PARSE_STRICT, validate, tree) == LY_SUCCESS)
        return true;
    *error = last_error(ctx);
    lyd_node *kept = nullptr;
    std::vector<lyd_node *> opaque;
    const bool paths_only =
        lyd_parse_data_mem(ctx, xml.c_str(), LYD_XML, LYD_PARSE_OPAQ | LYD_PARSE_ONLY, 0, &kept) == LY_SUCCESS &&
        only_opaque_paths(kept, &opaque) && !opaque.empty();
    if (paths_only && valid_without_opaque(ctx, kept)) {
        *tree = kept;
        return true;
    }
    if (paths_only) // the paths aside, the policy is not valid: the validation says why
        *error = last_error(ctx);
    lyd_free_all(kept);
    return false;
}

int input_error(const std::string &message)
{
    fprintf(stderr, "error: %s\n", message.c_str());
    return kExitInput;
}

bool is_dir(const std::string &path)
{
    struct stat info {
    };
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Without --yang-path: the installed module folder beside the program's folder, the source tree's
// yang/ (a build), and Debian's copies of the standard modules, those of them that exist.
std::vector<std::string> default_yang_path()
{
    const std::string bin = yhost::executable_dir();
    const std::string candidates[] = {bin.empty() ? "" : bin + "/" + yhost::yang_dir_from_bin(), YMAP_SOURCE_YANG_DIR,
                                      kDebianYangDir};
    std::vector<std::string> dirs;
    for (const std::string &dir : candidates)
        if (is_dir(dir))
            dirs.push_back(dir);
    return dirs;
}

int build_context(const Options &options, const std::string &xml, const std::string &where, Context *c)
{
    const std::vector<std::string> dirs =
        options.yang_path.empty() ? default_yang_path() : split(options.yang_path, ':');
    std::string search;
    for (const std::string &dir : dirs)
        search += (search.empty() ? "" : ":") + dir;
    if (ly_ctx_new(search.c_str(), 0, &c->ctx) != LY_SUCCESS)
        return input_error("cannot make a YANG context for " + search);
    for (const char *module : {"ietf-netconf-acm", "ietf-netconf"})
        if (!load_module(c->ctx, module))
            return input_error(std::string("cannot load module ") + module + " from " + search + ": " +
                               last_error(c->ctx));
    load_policy_modules(c->ctx, dirs, xml);
    std::set<std::string> wanted = path_modules(options.path);
    for (const std::string *name : {&options.rpc, &options.notification})
        if (name->find(':') != std::string::npos)
            wanted.insert(name->substr(0, name->find(':')));
    for (const std::string &module : wanted)
        if (!load_module(c->ctx, module))
            return input_error("unknown module '" + module + "': not found in " + search);
    std::string why;
    if (!xml.empty() && !parse_policy(c->ctx, xml, &c->tree, &why))
        return input_error(where + ": not a valid ietf-netconf-acm policy: " + why);
    return kExitOk;
}

// ---------------------------------------------------------------- the request
// An operation or notification by [MODULE:]NAME; without a module, the first loaded module that
// defines it.
const lysc_node *find_named(const ly_ctx *ctx, const std::string &text, bool rpc)
{
    const size_t colon = text.find(':');
    const std::string module = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string name = colon == std::string::npos ? text : text.substr(colon + 1);
    uint32_t index = 0;
    for (const lys_module *mod; (mod = ly_ctx_get_module_iter(ctx, &index)) != nullptr;) {
        if (!mod->implemented || mod->compiled == nullptr || (!module.empty() && module != mod->name))
            continue;
        const lysc_node *first = rpc ? (mod->compiled->rpcs ? &mod->compiled->rpcs->node : nullptr)
                                     : (mod->compiled->notifs ? &mod->compiled->notifs->node : nullptr);
        for (const lysc_node *node = first; node; node = node->next)
            if (name == node->name)
                return node;
    }
    return nullptr;
}

// A leaf of the policy that libyang keeps untyped (a rule's path it cannot resolve): found under its
// parent by name, when no other value is asked about.  The device decides it as that leaf.
const lyd_node *find_untyped_leaf(const Options &options, const Context &c)
{
    const size_t slash = ymacm::last_step_slash(options.path);
    lyd_node *parent = nullptr;
    if (c.tree == nullptr || slash == std::string::npos || slash == 0 ||
        lyd_find_path(c.tree, options.path.substr(0, slash).c_str(), 0, &parent) != LY_SUCCESS)
        return nullptr;
    std::string name = options.path.substr(slash + 1);
    name = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
    for (const lyd_node *child = lyd_child(parent); child; child = child->next) {
        const char *value = lyd_get_value(child);
        if (child->schema == nullptr && lyd_child(child) == nullptr && name == LYD_NAME(child) &&
            (!options.value || (value && *options.value == value)))
            return child;
    }
    return nullptr;
}

// A path names the module of its first node ("/ietf-netconf-acm:nacm"): libyang's own answer to a
// path without one says nothing a user can act on.
int check_first_step(const Options &options, const Context &c)
{
    const std::string &path = options.path;
    if (path.empty() || path[0] != '/')
        return input_error("path '" + path + "' is not absolute: begin it with /MODULE:NAME, such as " +
                           "/ietf-netconf-acm:nacm");
    const std::string first = path.substr(1, path.find_first_of("/[", 1) - 1);
    if (first.find(':') != std::string::npos)
        return kExitOk;
    std::string example = "/ietf-netconf-acm:nacm";
    uint32_t index = 0;
    for (const lys_module *mod; (mod = ly_ctx_get_module_iter(c.ctx, &index)) != nullptr;)
        if (mod->implemented && lys_find_child(nullptr, mod, first.c_str(), 0, 0, 0) != nullptr) {
            example = "/" + std::string(mod->name) + ":" + path.substr(1);
            break;
        }
    return input_error("path '" + path + "' does not name the module of its first node: write /MODULE:NAME, such as " +
                       example);
}

// The data node the path names: found in the policy's tree, or created in it (a leaf with --value,
// or its default) so that rule paths are evaluated against it as against data being created.
int find_or_create(const Options &options, Context *c, const lyd_node **node)
{
    if (int status = check_first_step(options, *c); status != kExitOk)
        return status;
    lyd_node *found = nullptr;
    if (c->tree && lyd_find_path(c->tree, options.path.c_str(), 0, &found) == LY_SUCCESS) {
        *node = found;
        return kExitOk;
    }
    if ((*node = find_untyped_leaf(options, *c)) != nullptr)
        return kExitOk;
    const lysc_node *schema = lys_find_path(c->ctx, nullptr, options.path.c_str(), 0);
    if (schema == nullptr)
        return input_error("path '" + options.path +
                           "' names no data node of the loaded modules: " + last_error(c->ctx));
    std::string value;
    if (options.value)
        value = *options.value;
    else if (schema->nodetype == LYS_LEAF && reinterpret_cast<const lysc_node_leaf *>(schema)->dflt)
        value = lyd_value_get_canonical(c->ctx, reinterpret_cast<const lysc_node_leaf *>(schema)->dflt);
    lyd_node *top = nullptr, *created = nullptr;
    const char *text = (options.value || !value.empty()) ? value.c_str() : nullptr;
    if (lyd_new_path2(c->tree, c->ctx, options.path.c_str(), text, 0, LYD_ANYDATA_STRING, LYD_NEW_PATH_UPDATE, &top,
                      &created) != LY_SUCCESS ||
        created == nullptr)
        return input_error("cannot make the node '" + options.path + "': " + last_error(c->ctx) +
                           " (a node the policy does not hold is made: name each list entry by its keys, and give a "
                           "leaf without a default its value with --value)");
    if (c->tree == nullptr)
        c->tree = top;
    *node = created;
    return kExitOk;
}

std::string access_text(uint8_t access)
{
    if (access == ymacm::kAllAccess)
        return "*";
    std::string text;
    for (ymacm::Access bit : {ymacm::kCreate, ymacm::kRead, ymacm::kUpdate, ymacm::kDelete, ymacm::kExec})
        if (access & bit)
            text += std::string(text.empty() ? "" : " ") + ymacm::access_name(bit);
    return text;
}

std::string rule_text(const ymacm::Rule &rule)
{
    std::string text = "  rule:";
    switch (rule.type) {
    case ymacm::RuleType::kRpc:
        text += " rpc-name " + rule.target + ",";
        break;
    case ymacm::RuleType::kNotification:
        text += " notification-name " + rule.target + ",";
        break;
    case ymacm::RuleType::kPath:
        text += " path " + rule.target + ",";
        break;
    case ymacm::RuleType::kAny:
        break;
    }
    return text + " module-name " + rule.module + ", access-operations " + access_text(rule.access) + ", action " +
           (rule.permit ? "permit" : "deny") + "\n";
}

std::string groups_text(const Options &options, const ymacm::Snapshot &snapshot)
{
    std::string text = "  user '" + options.user + "'";
    if (snapshot.groups().empty())
        return text + " is in no group: no rule list applies\n";
    text += " is in groups:";
    for (const std::string &group : snapshot.groups())
        text += " " + group;
    return text + "\n";
}

bool parse_access(const std::string &text, ymacm::Access *access)
{
    for (ymacm::Access bit : {ymacm::kCreate, ymacm::kRead, ymacm::kUpdate, ymacm::kDelete, ymacm::kExec})
        if (text == ymacm::access_name(bit)) {
            *access = bit;
            return true;
        }
    return false;
}

int decide(const Options &options, Context *c, const ymacm::Snapshot &snapshot, ymacm::Decision *decision)
{
    ymacm::Access access = ymacm::kRead;
    parse_access(options.op, &access);
    if (!options.path.empty()) {
        const lyd_node *node = nullptr;
        if (int status = find_or_create(options, c, &node); status != kExitOk)
            return status;
        *decision = snapshot.authorize_node(node, access);
        return kExitOk;
    }
    const bool rpc = !options.rpc.empty();
    const std::string &name = rpc ? options.rpc : options.notification;
    const lysc_node *schema = find_named(c->ctx, name, rpc);
    if (schema == nullptr)
        return input_error(std::string("unknown ") + (rpc ? "protocol operation" : "notification") + " '" + name +
                           "': no loaded module defines it (name it MODULE:NAME)");
    *decision = rpc ? snapshot.authorize_operation(schema) : snapshot.authorize_notification(schema);
    return kExitOk;
}

} // namespace

int run_explain(const Options &options)
{
    std::string xml, where;
    if (int status = policy_as_ietf(options, &xml, &where); status != kExitOk)
        return status == kExitRefused ? kExitPlugin : status;
    ly_log_options(LY_LOSTORE_LAST); // libyang's messages are reported with the failure they explain
    Context c;
    if (int status = build_context(options, xml, where, &c); status != kExitOk)
        return status;
    std::unique_ptr<ymacm::Policy> policy = ymacm::Policy::load(c.ctx, c.tree);
    for (const std::string &warning : policy->warnings())
        fprintf(stderr, "warning: %s\n", warning.c_str());
    const ymacm::Snapshot snapshot = policy->snapshot(options.user, options.groups);
    ymacm::Decision decision;
    if (int status = decide(options, &c, snapshot, &decision); status != kExitOk)
        return status;
    std::string text = decision.describe() + "\n";
    if (decision.rule)
        text += rule_text(*decision.rule);
    text += groups_text(options, snapshot);
    if (!options.notification.empty())
        text += "  note: this server sends no notifications; notification rules are explained, never applied\n";
    if (!write_stdout(text)) {
        fprintf(stderr, "error: cannot write the output: %s\n", strerror(errno));
        return kExitPlugin;
    }
    return decision.permit ? kExitOk : kExitRefused;
}

} // namespace ymapcli
