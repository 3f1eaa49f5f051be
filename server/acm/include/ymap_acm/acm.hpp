// The access-control engine: decides, for one user, whether a protocol operation, a notification or
// an access to a data node is permitted by an `ietf-netconf-acm` policy (RFC 8341, section 3.4).
//
// Use:
//   1. Policy::load() reads the policy once from a libyang data tree (whenever the policy changes).
//   2. Per request, Policy::snapshot() keeps the rule lists that apply to the user and indexes their
//      rules by what they can match.  A Snapshot borrows its Policy, which must outlive it.
//   3. The Snapshot decides:
//        authorize_operation()   a protocol operation (RFC 8341 3.4.4), before it runs;
//        authorize_notification() a notification (parsed and explained; this server sends none);
//        authorize_node()        one data node of a data tree for read, create, update or delete;
//        prune_unreadable()      removes from a reply every node the user may not read (3.4.5,
//                                silently: nothing in the reply says that something was removed);
//        authorize_edit()        an edit tree against the current datastore, node by node; the
//                                first denied node comes back with its path.
//   Each Decision carries what made it: the rule list and rule, or the default or extension that
//   applied, and describe() puts that into words for logs and for `ymap-nacm explain`.
//
// Path rules are instance identifiers with wildcards ("/ietf-interfaces:interfaces/interface" names
// every interface).  libyang evaluates them against the data tree the decision is about; a rule
// matches the node it selects and every node below it.  The special path "/" matches every node.
//
// Threads: a Policy is read only after load() and may be shared; a Snapshot belongs to one request.
// The engine never writes to libyang's log: messages about unusable rules are kept in
// Policy::warnings().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct lyd_node;
struct lysc_node;
struct ly_ctx;

namespace ymacm
{

// Access operations, as the bits of a rule's access-operations.
enum Access : uint8_t {
    kCreate = 1u << 0,
    kRead = 1u << 1,
    kUpdate = 1u << 2,
    kDelete = 1u << 3,
    kExec = 1u << 4,
    kAllAccess = 0x1f,
};
const char *access_name(Access access); // "create", "read", ...

enum class RuleType : uint8_t { kAny, kRpc, kNotification, kPath };

struct Rule {
    std::string name;
    std::string module = "*";
    RuleType type = RuleType::kAny;
    std::string target; // rpc-name, notification-name or path ("*" for every name)
    uint8_t access = kAllAccess;
    bool permit = false;
    uint32_t list = 0;  // index of its rule list in Policy::lists()
    uint32_t order = 0; // position among all rules of the policy, rule lists in order
    // Why the rule matches nothing, when a leaf of it cannot be read or evaluated (a path into a
    // module the policy's context does not hold, access-operations that are no access); else empty.
    std::string unusable;
};

struct RuleList {
    std::string name;
    std::vector<std::string> groups;
    uint32_t first = 0, count = 0; // its rules: Policy::rules()[first .. first + count)
};

// What made a decision.
enum class Basis : uint8_t {
    kDisabled,         // enable-nacm is false
    kRule,             // a rule matched
    kCloseSession,     // close-session is always permitted
    kDenyAllOperation, // kill-session or delete-config without a permitting rule
    kDefaultDenyAll,   // the node or operation is marked default-deny-all
    kDefaultDenyWrite, // the node is marked default-deny-write (writes only)
    kReadDefault,
    kWriteDefault,
    kExecDefault,
    kUntyped,   // an inner node the schema could not type (a list entry without its keys): denied
    kNoRequest, // no edit or action was given: nothing can be checked, so nothing is permitted
};

struct Decision {
    bool permit = false;
    Basis basis = Basis::kReadDefault;
    const Rule *rule = nullptr;        // for kRule
    std::string_view rule_list;        // for kRule
    const lysc_node *marked = nullptr; // the schema node carrying the extension, for kDefaultDeny*
    std::string describe() const;      // one line, e.g. "deny by rule 'x' of rule list 'y'"
};

// The first node of an edit the user may not change, with what was asked of it.
struct EditDecision {
    Decision decision;       // permit when every node of the edit is permitted
    Access access = kCreate; // of the denied node
    std::string path;        // of the denied node (libyang's data path), empty when permitted
    // What the client may be told (the error-path): the denied node when it is her edit's or she may
    // read it; else the nearest node above it that she may read, but no higher than the node of her
    // edit that removes it; empty when there is none (a replace of the whole configuration).
    std::string error_path;
};

class Snapshot;

class Policy
{
  public:
    // Reads the `nacm` container found among `data` and its siblings (a null tree, or one without
    // `nacm`, gives the model's defaults: enabled, read permit, write deny, exec permit, no rules).
    // Leaves are read by name, typed or opaque (as a tree parsed with LYD_PARSE_OPAQ holds a value
    // its context cannot type).  A rule whose path does not resolve against the context's schema, or
    // is opaque, or whose access-operations cannot be read, never matches and is listed in
    // warnings().  `ctx` is the context of the data the rules are about (usually that of `data`).
    static std::unique_ptr<Policy> load(const ly_ctx *ctx, const lyd_node *data);

    Snapshot snapshot(std::string_view user, const std::vector<std::string> &external_groups = {}) const;

    bool enabled() const { return enabled_; }
    bool read_default_permit() const { return read_permit_; }
    bool write_default_permit() const { return write_permit_; }
    bool exec_default_permit() const { return exec_permit_; }
    bool external_groups_enabled() const { return external_groups_; }
    const std::vector<RuleList> &lists() const { return lists_; }
    const std::vector<Rule> &rules() const { return rules_; }
    const std::vector<std::string> &warnings() const { return warnings_; }
    // The groups that name the user (case-sensitive, as RFC 8341 compares names), in policy order.
    std::vector<std::string> groups_of(std::string_view user) const;

  private:
    friend class Snapshot;
    struct Group {
        std::string name;
        std::vector<std::string> users;
    };
    void load_groups(const lyd_node *groups);
    void load_list(const ly_ctx *ctx, const lyd_node *entry);
    void index_path(const ly_ctx *ctx, const Rule &rule);

    bool enabled_ = true, read_permit_ = true, write_permit_ = false, exec_permit_ = true, external_groups_ = true;
    std::vector<Group> groups_;
    std::vector<RuleList> lists_;
    std::vector<Rule> rules_;
    std::vector<std::string> warnings_;
    // Per rule (by order), the schema nodes its path can select; empty for other rules and for "/".
    std::vector<std::vector<const lysc_node *>> path_targets_;
};

class Snapshot
{
  public:
    // A protocol operation: the schema node of an rpc or action, or its module and name (looked up
    // in `ctx`; an unknown operation is decided on its name alone).
    Decision authorize_operation(const lysc_node *operation) const;
    Decision authorize_operation(const ly_ctx *ctx, std::string_view module, std::string_view name) const;
    // An action (YANG 1.1) on its instance: `action` is the action node in the tree of its request,
    // below the data nodes it is invoked on.  Every ancestor must be readable (else that denial is
    // the decision); then the first rule of no type, or path rule selecting the action node or an
    // ancestor, with exec decides (rpc-name rules are about rpcs); then default-deny-all on the
    // action, then exec-default.  A null or untyped node is denied (kNoRequest).
    // authorize_operation() on an action's schema node decides by its name alone, as for an rpc.
    Decision authorize_action(const lyd_node *action) const;
    Decision authorize_notification(const lysc_node *notification) const;
    Decision authorize_notification(const ly_ctx *ctx, std::string_view module, std::string_view name) const;

    // One node of a data tree; path rules are evaluated against the tree `node` belongs to.  A node
    // without a schema (opaque) under a typed node that defines a leaf of its name is that leaf (a
    // value this context cannot type): a path rule selects it when the path without its last step
    // selects the holder and the last step names the leaf (a last step that cannot be read so, such
    // as one with a predicate, is taken to select it for deny rules only).  Another opaque leaf is
    // decided as its nearest typed ancestor, one at the top by the defaults, and an opaque node that
    // holds nodes is denied (a list entry without its keys cannot be told apart, nor matched).
    Decision authorize_node(const lyd_node *node, Access access) const;

    // Frees every subtree of `*tree` (and its siblings) that the user may not read; `*tree` is updated
    // when the first top node goes.  A list entry whose key is unreadable goes whole.  Returns the
    // number of subtrees removed.
    size_t prune_unreadable(lyd_node **tree) const;

    // An edit (the content of edit-config's config, parsed with ietf-netconf implemented in the
    // context so that its operation attributes are "ietf-netconf:operation" metadata) against
    // `running` (may be null).  `default_operation` is "merge", "replace" or "none".  Each node is
    // checked for what the edit does to it: create (absent from running), update (a leaf whose value
    // changes), delete (delete or remove, and the running nodes a replace drops, with everything
    // below them).  Stops at the first denied node: its path (libyang's standard data path) for the
    // log, and the error-path of the access-denied error, which names no node the user may not read.
    // A null `edit` is denied (basis kNoRequest, empty path): an empty config changes nothing and
    // needs no check.
    EditDecision authorize_edit(const lyd_node *edit, const lyd_node *running,
                                std::string_view default_operation = "merge") const;

    const std::vector<std::string> &groups() const { return groups_; }
    const Policy &policy() const { return *policy_; }

  private:
    friend class Policy;
    friend struct EditWalk;
    class PathMatcher;
    explicit Snapshot(const Policy &policy) : policy_(&policy) {}
    // The applicable path rules with one path text under one schema node, per access bit, in order.
    struct PathGroup {
        std::string_view path;
        std::vector<uint32_t> rules[5];
    };
    using GroupIndex = std::unordered_map<const lysc_node *, std::unordered_map<std::string_view, size_t>>;

    void select_lists();
    void file_rule(const Rule &rule, GroupIndex *groups);
    uint32_t first_module_rule(const std::vector<uint32_t> &rules, std::string_view module, uint32_t best,
                               bool denials_only = false) const;
    uint32_t first_path_rule(const lyd_node *at, std::string_view module, int bit, uint32_t best,
                             PathMatcher &paths) const;
    uint32_t first_leaf_path_rule(const lyd_node *leaf, const lysc_node *schema, int bit, uint32_t best,
                                  PathMatcher &paths) const;

    Decision decide_operation(std::string_view module, std::string_view name, const lysc_node *schema) const;
    Decision decide_notification(std::string_view module, std::string_view name, const lysc_node *schema) const;
    Decision decide_data(const lyd_node *node, Access access, PathMatcher &paths) const;
    uint32_t first_data_rule(const lyd_node *node, const lysc_node *schema, int bit, PathMatcher &paths) const;
    const Rule *first_named_rule(const std::vector<uint32_t> &candidates, std::string_view module,
                                 std::string_view name) const;
    Decision by_rule(const Rule &rule) const;
    Decision data_default(const lysc_node *schema, Access access) const;
    bool readable(const lyd_node *node, PathMatcher &paths) const;
    void collect_unreadable(const lyd_node *first, PathMatcher &paths, std::vector<lyd_node *> *out) const;

    const Policy *policy_;
    std::vector<std::string> groups_;
    std::vector<bool> applies_;                // per rule list
    std::vector<uint32_t> operation_rules_;    // applicable rules of type any or rpc, with exec
    std::vector<uint32_t> notification_rules_; // applicable rules of type any or notification, with read
    std::vector<uint32_t> any_rules_[5];       // applicable rules of type any, per access bit
    std::vector<uint32_t> root_rules_[5];      // applicable rules with the path "/", per access bit
    std::unordered_map<const lysc_node *, std::vector<PathGroup>> path_groups_;
};

// Where the last step of a path begins: the index of its last '/' outside predicates and quotes, or
// npos when it has none or its quotes and brackets do not close.
size_t last_step_slash(std::string_view path);

} // namespace ymacm
