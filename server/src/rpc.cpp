// The protocol operations: every RPC comes through dispatch(), with the session's user, and is
// answered here.
#include <libnetconf2/messages_server.h>
#include <libnetconf2/session_server.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "access.hpp"
#include "bad_rpc.hpp"
#include "device.hpp"
#include "log.hpp"
#include "native_edit.hpp"
#include "reply.hpp"
#include "rule_path.hpp"
#include "subtree.hpp"

namespace ymapd
{

namespace
{

constexpr const char *kIetfNamespace = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm";

// ---------------------------------------------------------------- replies
struct TagInfo {
    const char *name;
    NC_ERR tag;
};
constexpr TagInfo kTags[] = {
    {"in-use", NC_ERR_IN_USE},
    {"invalid-value", NC_ERR_INVALID_VALUE},
    {"too-big", NC_ERR_TOO_BIG},
    {"missing-element", NC_ERR_MISSING_ELEM},
    {"bad-element", NC_ERR_BAD_ELEM},
    {"unknown-element", NC_ERR_UNKNOWN_ELEM},
    {"unknown-namespace", NC_ERR_UNKNOWN_NS},
    {"bad-attribute", NC_ERR_BAD_ATTR},
    {"missing-attribute", NC_ERR_MISSING_ATTR},
    {"access-denied", NC_ERR_ACCESS_DENIED},
    {"lock-denied", NC_ERR_LOCK_DENIED},
    {"resource-denied", NC_ERR_RES_DENIED},
    {"data-exists", NC_ERR_DATA_EXISTS},
    {"data-missing", NC_ERR_DATA_MISSING},
    {"operation-not-supported", NC_ERR_OP_NOT_SUPPORTED},
    {"malformed-message", NC_ERR_MALFORMED_MSG},
};

} // namespace

lyd_node *make_error(const ly_ctx *ctx, const Refusal &refusal)
{
    NC_ERR tag = NC_ERR_OP_FAILED;
    for (const TagInfo &t : kTags)
        if (refusal.tag == t.name)
            tag = t.tag;
    NC_ERR_TYPE type = refusal.rpc_layer ? NC_ERR_TYPE_RPC : refusal.protocol ? NC_ERR_TYPE_PROT : NC_ERR_TYPE_APP;
    const char *element = refusal.bad_element.empty() ? "config" : refusal.bad_element.c_str();
    lyd_node *error;
    switch (tag) {
    case NC_ERR_MISSING_ELEM:
    case NC_ERR_BAD_ELEM:
    case NC_ERR_UNKNOWN_ELEM:
        error = nc_err(ctx, tag, type, element);
        break;
    case NC_ERR_UNKNOWN_NS:
        error = nc_err(ctx, tag, type, element, refusal.bad_namespace.c_str());
        break;
    case NC_ERR_BAD_ATTR:
    case NC_ERR_MISSING_ATTR:
        error = nc_err(ctx, tag, type, refusal.bad_attribute.c_str(), element);
        break;
    case NC_ERR_LOCK_DENIED:
        error = nc_err(ctx, tag, refusal.session_id);
        break;
    case NC_ERR_MALFORMED_MSG:
        error = nc_err(ctx, tag);
        break;
    default:
        error = nc_err(ctx, tag, type);
        break;
    }
    if (error == nullptr)
        return nullptr;
    if (!refusal.path.empty())
        nc_err_set_path(error, refusal.path.c_str());
    if (!refusal.message.empty())
        nc_err_set_msg(error, refusal.message.c_str(), "en");
    if (!refusal.app_tag.empty())
        nc_err_set_app_tag(error, refusal.app_tag.c_str());
    return error;
}

namespace
{

nc_server_reply *reply_error(const Device &device, const Refusal &refusal)
{
    return nc_server_reply_err(make_error(device.ietf_ctx, refusal));
}

// ---------------------------------------------------------------- parameters
const lyd_node *param(const lyd_node *rpc, const char *path)
{
    lyd_node *found = nullptr;
    if (lyd_find_path(rpc, path, 0, &found) != LY_SUCCESS)
        return nullptr;
    return found;
}

std::string param_value(const lyd_node *rpc, const char *path, const char *fallback)
{
    const lyd_node *node = param(rpc, path);
    return node != nullptr ? lyd_get_value(node) : fallback;
}

// The content of an anyxml parameter as XML text.  A content libyang parsed into a tree is printed
// with its empty containers, which in a filter are selection nodes.
std::string any_text(const lyd_node *any)
{
    char *text = nullptr;
    const lyd_node_any *node = reinterpret_cast<const lyd_node_any *>(any);
    LY_ERR result;
    if (node->value_type == LYD_ANYDATA_DATATREE)
        result = node->value.tree == nullptr ? LY_SUCCESS
                                             : lyd_print_mem(&text, node->value.tree, LYD_XML,
                                                             LYD_PRINT_WITHSIBLINGS | LYD_PRINT_KEEPEMPTYCONT);
    else
        result = lyd_any_value_str(any, &text);
    if (result != LY_SUCCESS || text == nullptr)
        return "";
    std::string out(text);
    free(text);
    return out;
}

// Text for one log line: its line breaks as spaces.
std::string one_line(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

bool filter_is_xpath(const lyd_node *filter)
{
    for (const lyd_meta *m = filter->meta; m != nullptr; m = m->next)
        if (strcmp(m->name, "type") == 0 && strcmp(lyd_get_meta_value(m), "xpath") == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- get and get-config
// The client's filter applied once more to the IETF data of a read.
bool filter_reply(const std::string &filter, std::string *ietf, Refusal *refusal)
{
    std::string kept, error;
    if (!subtree_filter(*ietf, filter, &kept, &error)) {
        *refusal = {"operation-failed", "", "cannot filter the reply: " + error};
        return false;
    }
    ietf->swap(kept);
    return true;
}

// A read that access control prunes: the whole configuration less what the caller may not read,
// before the client's filter sees it (so that a content match cannot tell what is hidden).  The
// filter still goes through the plug-in, which refuses what it cannot read.  A value that cannot be
// resolved here (a rule path into a module this device does not load) stays opaque.
bool read_pruned(const Device &device, const Guard &guard, bool with_state, const std::string *filter,
                 std::string *ietf, Refusal *refusal)
{
    if (filter != nullptr) {
        NativeRequest selection;
        if (!device.bridge.to_native(*filter, with_state ? kKindGet : kKindGetConfig, &selection, refusal))
            return false;
    }
    if (!pruned_read(device, guard, with_state, filter == nullptr, ietf, refusal))
        return false;
    if (device.options.log)
        log_line("IETF data the caller may read, before the client's filter:\n" + *ietf);
    return filter == nullptr || filter_reply(*filter, ietf, refusal);
}

// The IETF data for a read: the client's filter made native by the plug-in, applied to the stored
// native data, the selection made IETF by the plug-in, and the client's filter applied once more, so
// that what the native selection holds beyond the request never reaches the client.  A reply that
// access control prunes is made of the whole configuration instead of the native selection (which
// may leave out list keys the pruning needs to tell entries apart): read_pruned().
bool read_ietf(const Device &device, const Guard &guard, bool with_state, const std::string *filter, std::string *ietf,
               Refusal *refusal)
{
    if (guard.prunes_replies())
        return read_pruned(device, guard, with_state, filter, ietf, refusal);
    int32_t kind = with_state ? kKindGet : kKindGetConfig;
    Prefixes prefixes;
    std::string native = device.datastore.config_xml(&prefixes);
    if (with_state)
        native += device.datastore.counters_xml();
    if (filter != nullptr) {
        NativeRequest selection;
        if (!device.bridge.to_native(*filter, kind, &selection, refusal))
            return false;
        std::string kept, error;
        // Widened: an IETF content match on one leaf of an entry is, natively, a match inside a
        // container of the entry (rule-type, access-operations, group-names).
        if (!subtree_filter(native, selection.target().to_xml(false), &kept, &error, device.native_ctx)) {
            *refusal = {"operation-failed", "", "cannot select the native data: " + error};
            return false;
        }
        native.swap(kept);
    }
    if (!device.bridge.to_ietf(native, kind, prefixes, ietf, refusal, filter == nullptr))
        return false;
    if (device.options.log)
        log_line("native data selected:\n" + native + "\nIETF data before the client's filter:\n" + *ietf);
    return filter == nullptr || filter_reply(*filter, ietf, refusal);
}

nc_server_reply *answer_read(Device &device, const Guard &guard, lyd_node *rpc, bool with_state)
{
    const lyd_node *filter = param(rpc, "filter");
    std::string filter_text;
    if (filter != nullptr) {
        if (filter_is_xpath(filter))
            return reply_error(device, {"operation-not-supported", "", "only subtree filters are supported"});
        filter_text = any_text(filter);
    }
    std::string ietf;
    Refusal refusal;
    if (!read_ietf(device, guard, with_state, filter != nullptr ? &filter_text : nullptr, &ietf, &refusal))
        return reply_error(device, refusal);
    lyd_node *output = nullptr;
    if (lyd_dup_single(rpc, nullptr, 0, &output) != LY_SUCCESS)
        return reply_error(device, {"operation-failed", "", "cannot build the reply"});
    LY_ERR made = lyd_new_any(output, nullptr, "data", ietf.c_str(), 0, LYD_ANYDATA_XML, 1, nullptr);
    if (made != LY_SUCCESS) {
        lyd_free_all(output);
        return reply_error(device, {"operation-failed", "", "cannot build the reply"});
    }
    return nc_server_reply_data(output, NC_WD_EXPLICIT, NC_PARAMTYPE_FREE);
}

// ---------------------------------------------------------------- edit-config
struct EditParams {
    std::string default_operation = "merge";
    int default_op = kOpMerge;
    bool store = true;
};

bool edit_params(const lyd_node *rpc, EditParams *params, Refusal *refusal)
{
    std::string op = param_value(rpc, "default-operation", "merge");
    params->default_op = op == "replace" ? kOpReplace : op == "none" ? kOpNone : kOpMerge;
    params->default_operation = op;
    params->store = param_value(rpc, "test-option", "test-then-set") != "test-only";
    if (param_value(rpc, "error-option", "stop-on-error") == "continue-on-error") {
        *refusal = {"operation-not-supported", "",
                    "continue-on-error is not supported: an edit is applied whole or not at all"};
        refusal->protocol = true;
        return false;
    }
    return true;
}

bool check_lock(const Device &device, const Caller &caller, Refusal *refusal)
{
    uint32_t owner = device.datastore.lock_owner();
    if (owner == 0 || owner == caller.session)
        return true;
    *refusal = {"in-use", "", "running is locked by session " + std::to_string(owner)};
    refusal->protocol = true;
    return false;
}

// A rule's path libyang leaves untyped: its node-instance-identifier type takes only paths whose
// every prefix names a module of this device, while the policy holds what the native model stores,
// paths into modules the device does not load (`/if:interfaces`) and paths without prefixes
// (`/nacm/groups`), and a get-config shows them so.  A path leaf under its rule, without attributes,
// whose text has the form of a path is what the device shows and accepts back; any other untyped
// node is not.
bool untyped_rule_path(const lyd_node *node)
{
    const auto *opaque = reinterpret_cast<const lyd_node_opaq *>(node);
    const lyd_node *rule = lyd_parent(node);
    return opaque->format == LY_VALUE_XML && strcmp(opaque->name.name, "path") == 0 &&
           opaque->name.module_ns != nullptr && strcmp(opaque->name.module_ns, kIetfNamespace) == 0 &&
           opaque->attr == nullptr && lyd_child(node) == nullptr && rule != nullptr && rule->schema != nullptr &&
           strcmp(rule->schema->name, "rule") == 0 && opaque->value != nullptr && rule_path_form(opaque->value);
}

bool only_rule_paths_untyped(const lyd_node *siblings)
{
    for (const lyd_node *node = siblings; node != nullptr; node = node->next)
        if (node->schema == nullptr ? !untyped_rule_path(node) : !only_rule_paths_untyped(lyd_child(node)))
            return false;
    return true;
}

// The IETF edit parsed against ietf-netconf-acm for access control, with its operation attributes as
// ietf-netconf metadata; false, with libyang's reason in `why`, when it does not parse.
bool parse_ietf_edit(const Device &device, const std::string &xml, lyd_node **tree, std::string *why)
{
    const uint32_t options = LYD_PARSE_ONLY | LYD_PARSE_NO_STATE;
    *tree = nullptr;
    if (lyd_parse_data_mem(device.ietf_ctx, xml.c_str(), LYD_XML, options, 0, tree) == LY_SUCCESS)
        return true;
    *why = libyang_error(device.ietf_ctx);
    lyd_free_all(*tree);
    *tree = nullptr;
    if (lyd_parse_data_mem(device.ietf_ctx, xml.c_str(), LYD_XML, options | LYD_PARSE_OPAQ, 0, tree) == LY_SUCCESS &&
        only_rule_paths_untyped(*tree))
        return true;
    lyd_free_all(*tree);
    *tree = nullptr;
    return false;
}

// Access control of an edit, before it is translated.  An edit that is not valid IETF data cannot be
// checked node by node: it is refused, with the translation's own error when it has one.
bool authorize_ietf_edit(Device &device, const Guard &guard, const std::string &xml, lyd_node *edit, bool parsed,
                         const std::string &why, const EditParams &params, Refusal *refusal)
{
    if (!parsed && !guard.recovery()) {
        NativeRequest native;
        if (device.bridge.to_native(xml, kKindEdit, &native, refusal))
            *refusal = {"invalid-value", "", "the edit is not valid ietf-netconf-acm data: " + why};
        return false;
    }
    if (parsed && edit == nullptr)
        return true; // an empty config changes nothing: nothing to check
    if (guard.authorize_edit(edit, params.default_operation, refusal))
        return true;
    device.datastore.count_denied_data_write();
    return false;
}

// Translates and applies an IETF config onto the running configuration (or a copy, `store` false).
// When another session changed the policy between the check and the commit, the edit is checked
// again against the policy it is applied under.
bool apply_ietf_config(Device &device, const Caller &caller, const Guard &guard, const std::string &xml,
                       const EditParams &params, Refusal *refusal)
{
    lyd_node *tree = nullptr;
    std::string reason;
    bool parsed = parse_ietf_edit(device, xml, &tree, &reason);
    std::unique_ptr<lyd_node, void (*)(lyd_node *)> edit(tree, lyd_free_all);
    if (!authorize_ietf_edit(device, guard, xml, edit.get(), parsed, reason, params, refusal))
        return false;
    NativeRequest native;
    if (!device.bridge.to_native(xml, kKindEdit, &native, refusal))
        return false;
    const ly_ctx *ctx = device.native_ctx;
    return device.datastore.commit(
        [&](lyd_node **tree, EditLog *log, Refusal *why) {
            if (!device.access.current(device, guard) &&
                !authorize_ietf_edit(device, device.access.guard(device, caller), xml, edit.get(), parsed, reason,
                                     params, why))
                return false;
            return apply_native_edit(ctx, native.target(), params.default_op, tree, log, why);
        },
        declared_prefixes(*native.source), params.store, refusal, caller.session);
}

nc_server_reply *answer_edit(Device &device, const Caller &caller, const Guard &guard, lyd_node *rpc)
{
    Refusal refusal;
    EditParams params;
    if (!edit_params(rpc, &params, &refusal) || !check_lock(device, caller, &refusal))
        return reply_error(device, refusal);
    const lyd_node *config = param(rpc, "config");
    if (config == nullptr)
        return reply_error(device, {"missing-element", "", "edit-config needs a config", "config"});
    if (guard.recovery())
        log_line("session " + std::to_string(caller.session) + " (" + caller.user +
                 "): recovery session, edit-config without access control: " + one_line(any_text(config)));
    if (!apply_ietf_config(device, caller, guard, any_text(config), params, &refusal)) {
        if (device.options.log || guard.recovery())
            log_line("session " + std::to_string(caller.session) + ": edit refused: " + refusal.tag + ": " +
                     refusal.message);
        return reply_error(device, refusal);
    }
    if ((device.options.log || guard.recovery()) && params.store)
        log_line("session " + std::to_string(caller.session) + ": edit stored in " + device.datastore.path());
    return nc_server_reply_ok();
}

// validate: running is always valid; an inline config is translated and applied to an empty
// configuration, and the result validated, nothing stored.
nc_server_reply *answer_validate(Device &device, lyd_node *rpc)
{
    const lyd_node *config = param(rpc, "source/config");
    if (config == nullptr)
        return nc_server_reply_ok();
    Refusal refusal;
    NativeRequest native;
    std::string xml = any_text(config);
    if (!device.bridge.to_native(xml, kKindEdit, &native, &refusal))
        return reply_error(device, refusal);
    const ly_ctx *ctx = device.native_ctx;
    bool ok = device.datastore.validate_alone(
        [&](lyd_node **tree, EditLog *log, Refusal *why) {
            return apply_native_edit(ctx, native.target(), kOpMerge, tree, log, why);
        },
        &refusal);
    return ok ? nc_server_reply_ok() : reply_error(device, refusal);
}

// ---------------------------------------------------------------- locks and sessions
nc_server_reply *answer_lock(Device &device, const Caller &caller)
{
    uint32_t holder = 0;
    if (device.datastore.lock(caller.session, &holder))
        return nc_server_reply_ok();
    Refusal refusal{"lock-denied", "", "running is already locked by session " + std::to_string(holder)};
    refusal.session_id = holder;
    refusal.protocol = true;
    return reply_error(device, refusal);
}

nc_server_reply *answer_unlock(Device &device, const Caller &caller)
{
    if (device.datastore.unlock(caller.session))
        return nc_server_reply_ok();
    Refusal refusal{"operation-failed", "", "running is not locked by this session"};
    refusal.protocol = true;
    return reply_error(device, refusal);
}

nc_server_reply *answer_kill(Device &device, const Caller &caller, lyd_node *rpc)
{
    std::string text = param_value(rpc, "session-id", "0");
    uint32_t id = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
    Refusal refusal{"invalid-value", "", "", "session-id"};
    refusal.protocol = true;
    if (id == caller.session) {
        refusal.message = "a session cannot kill itself: use close-session";
        return reply_error(device, refusal);
    }
    if (!device.sessions.kill(id, caller.session)) {
        refusal.message = "no session " + text;
        return reply_error(device, refusal);
    }
    device.datastore.release(id);
    log_line("session " + std::to_string(id) + " killed by session " + std::to_string(caller.session));
    return nc_server_reply_ok();
}

// The operations the device answers itself; close-session is answered by the NETCONF library.
struct Operation {
    const char *name;
    nc_server_reply *(*answer)(Device &, const Caller &, const Guard &, lyd_node *);
};

const Operation kOperations[] = {
    {"get", [](Device &d, const Caller &, const Guard &g, lyd_node *rpc) { return answer_read(d, g, rpc, true); }},
    {"get-config",
     [](Device &d, const Caller &, const Guard &g, lyd_node *rpc) { return answer_read(d, g, rpc, false); }},
    {"edit-config", answer_edit},
    {"validate", [](Device &d, const Caller &, const Guard &, lyd_node *rpc) { return answer_validate(d, rpc); }},
    {"lock", [](Device &d, const Caller &c, const Guard &, lyd_node *) { return answer_lock(d, c); }},
    {"unlock", [](Device &d, const Caller &c, const Guard &, lyd_node *) { return answer_unlock(d, c); }},
    {"kill-session", [](Device &d, const Caller &c, const Guard &, lyd_node *rpc) { return answer_kill(d, c, rpc); }},
};

const Operation *find_operation(std::string_view name)
{
    for (const Operation &operation : kOperations)
        if (name == operation.name)
            return &operation;
    return nullptr;
}

} // namespace

bool serves_operation(const std::string &name)
{
    return name == "close-session" || find_operation(name) != nullptr;
}

nc_server_reply *dispatch(Device &device, lyd_node *rpc, nc_session *session)
{
    Caller caller{nc_session_get_id(session), nc_session_get_username(session) ? nc_session_get_username(session) : ""};
    const char *name = rpc->schema != nullptr ? rpc->schema->name : "";
    if (device.options.log)
        log_line("session " + std::to_string(caller.session) + " (" + caller.user + "): " + name);
    Refusal refusal;
    if (missing_or_repeated(rpc, &refusal))
        return reply_error(device, refusal);
    Guard guard = device.access.guard(device, caller);
    if (!guard.authorize_operation(rpc, &refusal)) {
        device.datastore.count_denied_operation();
        return reply_error(device, refusal);
    }
    if (const Operation *operation = find_operation(name))
        return operation->answer(device, caller, guard, rpc);
    Refusal unsupported{"operation-not-supported", "", std::string("this device does not support ") + name};
    unsupported.protocol = true;
    return reply_error(device, unsupported);
}

} // namespace ymapd
