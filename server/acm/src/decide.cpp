// Decisions: protocol operations, notifications and data nodes, rules first, then the extensions of
// the schema and the policy's defaults.
#include <cstring>

#include "internal.hpp"

namespace ymacm
{

namespace
{

constexpr const char *kAcmModule = "ietf-netconf-acm";
constexpr const char *kNetconfModule = "ietf-netconf";

enum class Mark { kNone, kDenyWrite, kDenyAll };

// The strongest default-deny extension on the schema node or an ancestor.  `marked` is the
// topmost node carrying it: where it was written (libyang copies it onto every descendant).
Mark marking(const lysc_node *schema, const lysc_node **marked)
{
    const lysc_node *deny_all = nullptr, *deny_write = nullptr;
    for (const lysc_node *at = schema; at; at = at->parent) {
        LY_ARRAY_COUNT_TYPE i;
        LY_ARRAY_FOR(at->exts, i)
        {
            const lysc_ext *def = at->exts[i].def;
            if (strcmp(def->module->name, kAcmModule) != 0)
                continue;
            if (strcmp(def->name, "default-deny-all") == 0)
                deny_all = at;
            else if (strcmp(def->name, "default-deny-write") == 0)
                deny_write = at;
        }
    }
    *marked = deny_all ? deny_all : deny_write;
    return deny_all ? Mark::kDenyAll : deny_write ? Mark::kDenyWrite : Mark::kNone;
}

std::string schema_path(const lysc_node *node)
{
    char *path = lysc_path(node, LYSC_PATH_DATA, nullptr, 0);
    std::string text = path ? path : "?";
    free(path);
    return text;
}

const char *verdict(bool permit)
{
    return permit ? "permit" : "deny";
}

const lysc_node *find_operation(const ly_ctx *ctx, std::string_view module, std::string_view name, bool rpc)
{
    const lys_module *mod = ctx ? ly_ctx_get_module_implemented(ctx, std::string(module).c_str()) : nullptr;
    if (mod == nullptr || mod->compiled == nullptr)
        return nullptr;
    const lysc_node *first = nullptr;
    if (rpc && mod->compiled->rpcs)
        first = &mod->compiled->rpcs->node;
    else if (!rpc && mod->compiled->notifs)
        first = &mod->compiled->notifs->node;
    for (const lysc_node *node = first; node; node = node->next)
        if (name == node->name)
            return node;
    return nullptr;
}

// How the last step of a rule path stands to a leaf of the given name.
enum class LastStep {
    kNames, // "[prefix:]name" or "[prefix:]*": the path selects the leaf when the rest selects its holder
    kOther, // a plain step naming another node
    kUnread // a step with a predicate or an axis, or a path of one step: what it selects is not known
};

// Splits `path` at its last step: `*holder` is the path before it.
LastStep last_step(std::string_view path, std::string_view name, std::string_view *holder)
{
    const size_t slash = last_step_slash(path);
    if (slash == std::string_view::npos || slash == 0 || path[slash - 1] == '/')
        return LastStep::kUnread;
    *holder = path.substr(0, slash);
    std::string_view step = path.substr(slash + 1);
    constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-";
    if (const size_t colon = step.find(':'); colon != std::string_view::npos) {
        if (colon == 0 || step.substr(0, colon).find_first_not_of(kNameChars) != std::string_view::npos)
            return LastStep::kUnread;
        step = step.substr(colon + 1);
    }
    if (step == "*")
        return LastStep::kNames;
    if (step.empty() || step.find_first_not_of(kNameChars) != std::string_view::npos)
        return LastStep::kUnread;
    return step == name ? LastStep::kNames : LastStep::kOther;
}

const lys_module *module_of_opaque(const lyd_node *node)
{
    const auto *opaque = reinterpret_cast<const lyd_node_opaq *>(node);
    const char *module = opaque->name.module_ns; // the module's name in JSON, its namespace in XML
    if (module == nullptr)
        return nullptr;
    return opaque->format == LY_VALUE_XML ? ly_ctx_get_module_implemented_ns(opaque->ctx, module)
                                          : ly_ctx_get_module_implemented(opaque->ctx, module);
}

// How a path's predicates stand to leaves the tree holds untyped, which its XPath cannot see.
enum class UntypedTest {
    kNone,   // no predicate names an untyped leaf of the nodes tested
    kFails,  // a predicate compares an untyped leaf with a text it does not have: the path selects nothing here
    kUnknown // a predicate names an untyped leaf and cannot be decided
};

// Quotes and brackets met while a path's text is read one character at a time.
struct PathScan {
    int depth = 0; // brackets open
    char quote = 0;
    // Reads `c`: true when it stands outside quotes (brackets counted in `depth` with it).
    bool outside(char c)
    {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            return false;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            return false;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        return true;
    }
    bool balanced() const { return depth == 0 && quote == 0; }
};

// Where the predicate opened at `open` closes, or npos.
size_t predicate_end(std::string_view step, size_t open)
{
    PathScan scan;
    for (size_t i = open; i < step.size(); ++i)
        if (scan.outside(step[i]) && step[i] == ']' && scan.depth == 0)
            return i;
    return std::string_view::npos;
}

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The name of the child a predicate's text (between its brackets) tests, without its prefix; empty
// for `.` and positions.
std::string_view predicate_name(std::string_view predicate, size_t *end)
{
    predicate = trimmed(predicate);
    *end = predicate.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-:");
    std::string_view name = predicate.substr(0, *end);
    if (const size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(colon + 1);
    return name == "." || (!name.empty() && name.front() >= '0' && name.front() <= '9') ? std::string_view() : name;
}

// Whether a predicate of `path` tests a child named `name`.
bool predicates_test(std::string_view path, std::string_view name)
{
    for (size_t open = path.find('['); open != std::string_view::npos;) {
        const size_t close = predicate_end(path, open);
        if (close == std::string_view::npos)
            return true;
        size_t end = 0;
        if (predicate_name(path.substr(open + 1, close - open - 1), &end) == name)
            return true;
        open = path.find('[', open + 1);
    }
    return false;
}

// One predicate's text (between its brackets) on `holder`, the node its step stands for; `exact` when
// that node is known, else only whether it names an untyped leaf of `holder` is told.
UntypedTest test_predicate(std::string_view predicate, const lyd_node *holder, bool exact)
{
    predicate = trimmed(predicate);
    size_t end = 0;
    const std::string_view name = predicate_name(predicate, &end);
    if (name.empty())
        return UntypedTest::kNone;
    std::string_view rest = end == std::string_view::npos ? std::string_view() : trimmed(predicate.substr(end));
    bool literal = false;
    if (!rest.empty() && rest.front() == '=') {
        rest = trimmed(rest.substr(1));
        literal = rest.size() >= 2 && (rest.front() == '\'' || rest.front() == '"') && rest.back() == rest.front() &&
                  rest.find(rest.front(), 1) == rest.size() - 1;
        rest = literal ? rest.substr(1, rest.size() - 2) : rest;
    }
    bool named = false;
    for (const lyd_node *child = lyd_child(holder); child; child = child->next) {
        if (name != LYD_NAME(child))
            continue;
        named = true;
        const char *value = lyd_get_value(child);
        if (literal && lyd_child(child) == nullptr && value != nullptr && rest == value)
            return UntypedTest::kUnknown; // this one holds; the path's other tests are not known
    }
    if (exact && literal)
        return UntypedTest::kFails; // no child of that name has that text
    return named ? UntypedTest::kUnknown : UntypedTest::kNone;
}

// Tests the predicates of `path` that name untyped leaves, step by step, on `at` and its ancestors.
// A path of as many steps as `at` is deep tests each step on the ancestor at its depth; any other
// path is only looked at for the names its predicates test.
UntypedTest test_untyped_predicates(std::string_view path, const lyd_node *at)
{
    size_t depth = 0;
    for (const lyd_node *node = at; node; node = lyd_parent(node))
        ++depth;
    size_t steps = 0;
    for (std::string_view rest = path; !rest.empty(); ++steps) {
        const size_t slash = last_step_slash(rest);
        if (slash == std::string_view::npos)
            return UntypedTest::kNone;
        rest = rest.substr(0, slash);
    }
    const bool exact = steps == depth;
    UntypedTest result = UntypedTest::kNone;
    const lyd_node *holder = at;
    for (std::string_view rest = path; !rest.empty(); rest = rest.substr(0, last_step_slash(rest))) {
        const std::string_view step = rest.substr(last_step_slash(rest) + 1); // from the last step up
        for (size_t open = step.find('['); open != std::string_view::npos;) {
            const size_t close = predicate_end(step, open);
            if (close == std::string_view::npos)
                return UntypedTest::kUnknown;
            const std::string_view predicate = step.substr(open + 1, close - open - 1);
            for (const lyd_node *node = exact ? holder : at; node; node = exact ? nullptr : lyd_parent(node)) {
                const UntypedTest test = test_predicate(predicate, node, exact);
                if (test == UntypedTest::kFails)
                    return test;
                if (test == UntypedTest::kUnknown)
                    result = test;
            }
            open = step.find('[', close);
        }
        holder = holder ? lyd_parent(holder) : nullptr;
    }
    return result;
}

} // namespace

size_t last_step_slash(std::string_view path)
{
    size_t slash = std::string_view::npos;
    PathScan scan;
    for (size_t i = 0; i < path.size(); ++i)
        if (scan.outside(path[i]) && path[i] == '/' && scan.depth == 0)
            slash = i;
    return scan.balanced() ? slash : std::string_view::npos;
}

const lysc_node *opaque_leaf_schema(const lyd_node *node)
{
    const lyd_node *holder = lyd_parent(node);
    if (node->schema != nullptr || lyd_child(node) != nullptr || holder == nullptr || holder->schema == nullptr)
        return nullptr;
    const lys_module *module = module_of_opaque(node);
    if (module == nullptr)
        return nullptr;
    return lys_find_child(holder->schema, module, LYD_NAME(node), 0, LYS_LEAF | LYS_LEAFLIST, 0);
}

// Whether a predicate of `path` tests a name that some untyped node of the tree has: the XPath
// cannot compare those (and libyang does not survive trying).
bool Snapshot::PathMatcher::tests_untyped(std::string_view path) const
{
    if (path.find('[') == std::string_view::npos || tree_ == nullptr)
        return false;
    const lyd_node *top = tree_;
    while (lyd_parent(top))
        top = lyd_parent(top);
    for (const lyd_node *root = lyd_first_sibling(top); root; root = root->next) {
        const lyd_node *elem;
        LYD_TREE_DFS_BEGIN(root, elem)
        {
            if (elem->schema == nullptr && predicates_test(path, LYD_NAME(elem)))
                return true;
            LYD_TREE_DFS_END(root, elem);
        }
    }
    return false;
}

bool Snapshot::PathMatcher::unevaluated(std::string_view path) const
{
    return unevaluated_.count(path) != 0;
}

bool Snapshot::PathMatcher::selects(std::string_view path, const lyd_node *node)
{
    auto found = selected_.find(path);
    if (found == selected_.end()) {
        std::unordered_set<const lyd_node *> nodes;
        ly_set *set = nullptr;
        if (tests_untyped(path))
            unevaluated_.insert(path);
        else {
            QuietLog quiet;
            if (tree_ && lyd_find_xpath(tree_, std::string(path).c_str(), &set) == LY_SUCCESS)
                for (uint32_t i = 0; i < set->count; ++i)
                    nodes.insert(set->dnodes[i]);
        }
        ly_set_free(set, nullptr);
        found = selected_.emplace(path, std::move(nodes)).first;
    }
    return found->second.count(node) != 0;
}

std::string Decision::describe() const
{
    const char *what = verdict(permit);
    switch (basis) {
    case Basis::kDisabled:
        return "permit: access control is off (enable-nacm is false)";
    case Basis::kRule:
        return std::string(what) + " by rule '" + (rule ? rule->name : "") + "' of rule list '" +
               std::string(rule_list) + "'";
    case Basis::kCloseSession:
        return "permit: close-session is always permitted";
    case Basis::kDenyAllOperation:
        return "deny: no rule matched, and kill-session and delete-config are denied unless a rule permits them";
    case Basis::kDefaultDenyAll:
        return "deny: no rule matched, and " + schema_path(marked) + " is marked default-deny-all";
    case Basis::kDefaultDenyWrite:
        return "deny: no rule matched, and " + schema_path(marked) + " is marked default-deny-write";
    case Basis::kReadDefault:
        return std::string(what) + ": no rule matched, and read-default is " + what;
    case Basis::kWriteDefault:
        return std::string(what) + ": no rule matched, and write-default is " + what;
    case Basis::kExecDefault:
        return std::string(what) + ": no rule matched, and exec-default is " + what;
    case Basis::kUntyped:
        return "deny: the node does not fit the schema (a list entry without its keys), so no rule can match it";
    case Basis::kNoRequest:
        return "deny: there is nothing to check (no edit or action was given)";
    }
    return what;
}

Decision Snapshot::by_rule(const Rule &rule) const
{
    Decision decision;
    decision.permit = rule.permit;
    decision.basis = Basis::kRule;
    decision.rule = &rule;
    decision.rule_list = policy_->lists_[rule.list].name;
    return decision;
}

// The first applicable rule for an operation or notification: type any, or the name ("*" for all).
const Rule *Snapshot::first_named_rule(const std::vector<uint32_t> &candidates, std::string_view module,
                                       std::string_view name) const
{
    for (uint32_t index : candidates) {
        const Rule &rule = policy_->rules_[index];
        if (module_matches(rule, module) && (rule.type == RuleType::kAny || rule.target == "*" || rule.target == name))
            return &rule;
    }
    return nullptr;
}

Decision Snapshot::authorize_operation(const lysc_node *operation) const
{
    return decide_operation(module_of(operation), operation->name, operation);
}

Decision Snapshot::authorize_operation(const ly_ctx *ctx, std::string_view module, std::string_view name) const
{
    return decide_operation(module, name, find_operation(ctx, module, name, true));
}

Decision Snapshot::decide_operation(std::string_view module, std::string_view name, const lysc_node *schema) const
{
    Decision decision;
    decision.permit = true;
    if (!policy_->enabled_) {
        decision.basis = Basis::kDisabled;
        return decision;
    }
    const bool netconf = module == kNetconfModule || module.empty();
    if (netconf && name == "close-session") {
        decision.basis = Basis::kCloseSession;
        return decision;
    }
    if (const Rule *rule = first_named_rule(operation_rules_, module, name))
        return by_rule(*rule);
    decision.permit = false;
    if (schema && marking(schema, &decision.marked) == Mark::kDenyAll) {
        decision.basis = Basis::kDefaultDenyAll;
        return decision;
    }
    decision.marked = nullptr;
    if (netconf && (name == "kill-session" || name == "delete-config")) {
        decision.basis = Basis::kDenyAllOperation;
        return decision;
    }
    decision.permit = policy_->exec_permit_;
    decision.basis = Basis::kExecDefault;
    return decision;
}

Decision Snapshot::authorize_notification(const lysc_node *notification) const
{
    return decide_notification(module_of(notification), notification->name, notification);
}

Decision Snapshot::authorize_notification(const ly_ctx *ctx, std::string_view module, std::string_view name) const
{
    return decide_notification(module, name, find_operation(ctx, module, name, false));
}

Decision Snapshot::decide_notification(std::string_view module, std::string_view name, const lysc_node *schema) const
{
    Decision decision;
    decision.permit = true;
    if (!policy_->enabled_) {
        decision.basis = Basis::kDisabled;
        return decision;
    }
    if (const Rule *rule = first_named_rule(notification_rules_, module, name))
        return by_rule(*rule);
    return data_default(schema, kRead);
}

Decision Snapshot::authorize_node(const lyd_node *node, Access access) const
{
    PathMatcher paths(node);
    return decide_data(node, access, paths);
}

// The first of `rules` (in order) before `best` whose module matches (and that denies, when asked);
// else `best`.
uint32_t Snapshot::first_module_rule(const std::vector<uint32_t> &rules, std::string_view module, uint32_t best,
                                     bool denials_only) const
{
    for (uint32_t index : rules) {
        if (index >= best)
            break;
        const Rule &rule = policy_->rules_[index];
        if (module_matches(rule, module) && !(denials_only && rule.permit))
            return index;
    }
    return best;
}

// The first applicable path rule, before `best`, whose path selects `at` (the node decided or one of
// its ancestors) and whose module matches.  A path is evaluated only when one of its rules could win.
// A path whose predicates test a name that untyped nodes have is not given to the XPath: it is
// taken to select `at` for the rules that deny unless a compared text shows that it does not.
uint32_t Snapshot::first_path_rule(const lyd_node *at, std::string_view module, int bit, uint32_t best,
                                   PathMatcher &paths) const
{
    auto filed = path_groups_.find(at->schema);
    if (filed == path_groups_.end())
        return best;
    for (const PathGroup &group : filed->second) {
        const std::vector<uint32_t> &rules = group.rules[bit];
        if (rules.empty() || rules.front() >= best)
            continue;
        if (paths.selects(group.path, at))
            best = first_module_rule(rules, module, best);
        else if (paths.unevaluated(group.path) && test_untyped_predicates(group.path, at) != UntypedTest::kFails)
            best = first_module_rule(rules, module, best, true);
    }
    return best;
}

// The same for an opaque leaf, which no path selects in the tree: a path selects it when the path
// before its last step selects the leaf's holder and the last step names the leaf.  A last step that
// cannot be read so is taken to select the leaf for the rules that deny.
uint32_t Snapshot::first_leaf_path_rule(const lyd_node *leaf, const lysc_node *schema, int bit, uint32_t best,
                                        PathMatcher &paths) const
{
    auto filed = path_groups_.find(schema);
    if (filed == path_groups_.end())
        return best;
    const std::string_view module = module_of(schema);
    for (const PathGroup &group : filed->second) {
        const std::vector<uint32_t> &rules = group.rules[bit];
        if (rules.empty() || rules.front() >= best)
            continue;
        std::string_view holder;
        switch (last_step(group.path, LYD_NAME(leaf), &holder)) {
        case LastStep::kNames:
            if (paths.selects(holder, lyd_parent(leaf)))
                best = first_module_rule(rules, module, best);
            else if (paths.unevaluated(holder) &&
                     test_untyped_predicates(holder, lyd_parent(leaf)) != UntypedTest::kFails)
                best = first_module_rule(rules, module, best, true);
            break;
        case LastStep::kUnread:
            best = first_module_rule(rules, module, best, true);
            break;
        case LastStep::kOther:
            break;
        }
    }
    return best;
}

// The first rule that matches `node` (of schema `schema`, its own or, for an opaque leaf, the one it
// stands for) for the access bit: of type any (indexed per access), or a path rule selecting the
// node or one of its ancestors.  Only rules before the best found so far are tried.  UINT32_MAX when
// none matches.
uint32_t Snapshot::first_data_rule(const lyd_node *node, const lysc_node *schema, int bit, PathMatcher &paths) const
{
    const std::string_view module = module_of(schema);
    uint32_t best = first_module_rule(any_rules_[bit], module, UINT32_MAX);
    best = first_module_rule(root_rules_[bit], module, best);
    for (const lyd_node *at = node; at; at = lyd_parent(at))
        if (at->schema)
            best = first_path_rule(at, module, bit, best, paths);
        else if (at == node)
            best = first_leaf_path_rule(at, schema, bit, best, paths);
    return best;
}

Decision Snapshot::decide_data(const lyd_node *node, Access access, PathMatcher &paths) const
{
    if (!policy_->enabled_) {
        Decision decision;
        decision.permit = true;
        decision.basis = Basis::kDisabled;
        return decision;
    }
    const lysc_node *schema = node->schema ? node->schema : opaque_leaf_schema(node);
    if (schema == nullptr) {
        // Another leaf this context could not type (one of a name its holder does not define) is
        // decided as what holds it.
        const lyd_node *holder = lyd_parent(node);
        while (holder && holder->schema == nullptr)
            holder = lyd_parent(holder);
        if (holder == nullptr)
            return data_default(nullptr, access);
        if (lyd_child(node) == nullptr)
            return decide_data(holder, access, paths);
        Decision decision;
        decision.basis = Basis::kUntyped;
        return decision;
    }
    const uint32_t best = first_data_rule(node, schema, access_bit(access), paths);
    if (best != UINT32_MAX)
        return by_rule(policy_->rules_[best]);
    return data_default(schema, access);
}

Decision Snapshot::authorize_action(const lyd_node *action) const
{
    Decision decision;
    if (action == nullptr || action->schema == nullptr) {
        decision.basis = Basis::kNoRequest;
        return decision;
    }
    PathMatcher paths(action);
    for (const lyd_node *at = lyd_parent(action); at; at = lyd_parent(at))
        if (Decision read = decide_data(at, kRead, paths); !read.permit)
            return read;
    if (!policy_->enabled_) {
        decision.permit = true;
        decision.basis = Basis::kDisabled;
        return decision;
    }
    const uint32_t best = first_data_rule(action, action->schema, access_bit(kExec), paths);
    if (best != UINT32_MAX)
        return by_rule(policy_->rules_[best]);
    if (marking(action->schema, &decision.marked) == Mark::kDenyAll) {
        decision.basis = Basis::kDefaultDenyAll;
        return decision;
    }
    decision.marked = nullptr;
    decision.permit = policy_->exec_permit_;
    decision.basis = Basis::kExecDefault;
    return decision;
}

Decision Snapshot::data_default(const lysc_node *schema, Access access) const
{
    Decision decision;
    const Mark mark = schema ? marking(schema, &decision.marked) : Mark::kNone;
    if (mark == Mark::kDenyAll || (mark == Mark::kDenyWrite && access != kRead)) {
        decision.basis = mark == Mark::kDenyAll ? Basis::kDefaultDenyAll : Basis::kDefaultDenyWrite;
        return decision;
    }
    decision.marked = nullptr;
    if (access == kRead) {
        decision.permit = policy_->read_permit_;
        decision.basis = Basis::kReadDefault;
    } else {
        decision.permit = policy_->write_permit_;
        decision.basis = Basis::kWriteDefault;
    }
    return decision;
}

} // namespace ymacm
