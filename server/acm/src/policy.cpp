// Reading an ietf-netconf-acm policy out of a libyang data tree, and the per-user snapshot of it.
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace ymacm
{

namespace
{

constexpr const char *kAcmModule = "ietf-netconf-acm";
constexpr const char *kAcmNamespace = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm";

// Whether the node is one of ietf-netconf-acm by this name, typed or not: a value the context cannot
// type (a rule path into a module it does not hold) stays an opaque node with its name and text.
bool named(const lyd_node *node, const char *name)
{
    if (strcmp(LYD_NAME(node), name) != 0)
        return false;
    if (!node->schema && lyd_child(node) != nullptr)
        return false; // an untyped inner node (an entry without its keys) is no part of the policy
    if (node->schema)
        return strcmp(module_of(node->schema), kAcmModule) == 0;
    const auto *opaque = reinterpret_cast<const lyd_node_opaq *>(node);
    const char *module = opaque->name.module_ns; // the module's name in JSON, its namespace in XML
    return module &&
           (opaque->format == LY_VALUE_XML ? strcmp(module, kAcmNamespace) == 0 : strcmp(module, kAcmModule) == 0);
}

// The value as libyang types it, or an opaque node's text as written, without surrounding space.
std::string value_of(const lyd_node *node)
{
    const char *value = lyd_get_value(node);
    std::string text = value ? value : "";
    if (node->schema)
        return text;
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

const lyd_node *find_nacm(const lyd_node *data)
{
    for (const lyd_node *top = data ? lyd_first_sibling(data) : nullptr; top; top = top->next)
        if (top->schema && named(top, "nacm"))
            return top;
    return nullptr;
}

// access-operations: "*" or a list of bits separated by white space; false for any other word.
bool parse_access(std::string_view text, uint8_t *access)
{
    static const std::pair<std::string_view, uint8_t> kBits[] = {
        {"create", kCreate}, {"read", kRead}, {"update", kUpdate}, {"delete", kDelete}, {"exec", kExec}};
    constexpr std::string_view kSpace = " \t\r\n";
    *access = 0;
    bool all = false;
    for (size_t start = text.find_first_not_of(kSpace); start != std::string_view::npos;) {
        const size_t end = std::min(text.find_first_of(kSpace, start), text.size());
        const std::string_view word = text.substr(start, end - start);
        start = text.find_first_not_of(kSpace, end);
        bool known = word == "*";
        all |= known;
        for (const auto &[name, bit] : kBits)
            if (word == name)
                *access |= bit, known = true;
        if (!known)
            return false;
    }
    if (all)
        *access = kAllAccess;
    return true; // no bit at all is valid too: the rule matches nothing
}

// A path is kept as its text, typed or not (a value the context could not type, such as a path
// without prefixes or into a module it does not hold): the policy resolves the text against the
// loaded modules, and a path that selects nothing there never matches.
void read_path(const lyd_node *leaf, Rule *rule)
{
    rule->type = RuleType::kPath;
    rule->target = value_of(leaf);
}

Rule read_rule(const lyd_node *entry)
{
    Rule rule;
    for (const lyd_node *leaf = lyd_child(entry); leaf; leaf = leaf->next) {
        if (named(leaf, "name"))
            rule.name = value_of(leaf);
        else if (named(leaf, "module-name"))
            rule.module = value_of(leaf);
        else if (named(leaf, "rpc-name"))
            rule.type = RuleType::kRpc, rule.target = value_of(leaf);
        else if (named(leaf, "notification-name"))
            rule.type = RuleType::kNotification, rule.target = value_of(leaf);
        else if (named(leaf, "path"))
            read_path(leaf, &rule);
        else if (named(leaf, "access-operations") && !parse_access(value_of(leaf), &rule.access))
            rule.access = 0, rule.unusable = "access-operations '" + value_of(leaf) + "' cannot be read";
        else if (named(leaf, "action"))
            rule.permit = value_of(leaf) == "permit";
    }
    return rule;
}

} // namespace

const char *access_name(Access access)
{
    switch (access) {
    case kCreate:
        return "create";
    case kRead:
        return "read";
    case kUpdate:
        return "update";
    case kDelete:
        return "delete";
    case kExec:
        return "exec";
    default:
        return "*";
    }
}

int access_bit(Access access)
{
    int bit = 0;
    while (bit < 4 && (access & (1u << bit)) == 0)
        ++bit;
    return bit;
}

std::unique_ptr<Policy> Policy::load(const ly_ctx *ctx, const lyd_node *data)
{
    auto policy = std::unique_ptr<Policy>(new Policy());
    const lyd_node *nacm = find_nacm(data);
    for (const lyd_node *child = nacm ? lyd_child(nacm) : nullptr; child; child = child->next) {
        if (named(child, "enable-nacm"))
            policy->enabled_ = value_of(child) != "false"; // only "false" turns access control off
        else if (named(child, "read-default"))
            policy->read_permit_ = value_of(child) == "permit";
        else if (named(child, "write-default"))
            policy->write_permit_ = value_of(child) == "permit";
        else if (named(child, "exec-default"))
            policy->exec_permit_ = value_of(child) == "permit";
        else if (named(child, "enable-external-groups"))
            policy->external_groups_ = value_of(child) == "true";
        else if (named(child, "groups"))
            policy->load_groups(child);
        else if (named(child, "rule-list"))
            policy->load_list(ctx, child);
    }
    return policy;
}

void Policy::load_groups(const lyd_node *groups)
{
    for (const lyd_node *entry = lyd_child(groups); entry; entry = entry->next) {
        if (!named(entry, "group"))
            continue;
        Group group;
        for (const lyd_node *leaf = lyd_child(entry); leaf; leaf = leaf->next) {
            if (named(leaf, "name"))
                group.name = value_of(leaf);
            else if (named(leaf, "user-name"))
                group.users.push_back(value_of(leaf));
        }
        groups_.push_back(std::move(group));
    }
}

void Policy::load_list(const ly_ctx *ctx, const lyd_node *entry)
{
    RuleList list;
    list.first = static_cast<uint32_t>(rules_.size());
    const uint32_t index = static_cast<uint32_t>(lists_.size());
    for (const lyd_node *child = lyd_child(entry); child; child = child->next) {
        if (named(child, "name")) {
            list.name = value_of(child);
        } else if (named(child, "group")) {
            list.groups.push_back(value_of(child));
        } else if (named(child, "rule")) {
            Rule rule = read_rule(child);
            rule.list = index;
            rule.order = static_cast<uint32_t>(rules_.size());
            rules_.push_back(std::move(rule));
        }
    }
    list.count = static_cast<uint32_t>(rules_.size()) - list.first;
    lists_.push_back(std::move(list));
    path_targets_.resize(rules_.size());
    for (uint32_t i = lists_.back().first; i < rules_.size(); ++i) {
        const Rule &rule = rules_[i];
        if (!rule.unusable.empty())
            warnings_.push_back("rule '" + rule.name + "' of rule list '" + lists_.back().name + "': " + rule.unusable +
                                "; the rule never matches");
        else if (rule.type == RuleType::kPath)
            index_path(ctx, rule);
    }
}

// Files a path rule under every schema node its path can select, so that a decision only evaluates
// the paths that could reach the node at hand.
void Policy::index_path(const ly_ctx *ctx, const Rule &rule)
{
    if (rule.target == "/")
        return;
    ly_set *set = nullptr;
    LY_ERR found;
    {
        QuietLog quiet;
        found = ctx ? lys_find_xpath(ctx, nullptr, rule.target.c_str(), 0, &set) : LY_EINVAL;
    }
    if (found != LY_SUCCESS || set == nullptr || set->count == 0)
        warnings_.push_back("rule '" + rule.name + "' of rule list '" + lists_[rule.list].name + "': path '" +
                            rule.target + "' selects no node of the loaded modules; the rule never matches");
    for (uint32_t i = 0; set && i < set->count; ++i)
        path_targets_[rule.order].push_back(set->snodes[i]);
    ly_set_free(set, nullptr);
}

std::vector<std::string> Policy::groups_of(std::string_view user) const
{
    std::vector<std::string> names;
    for (const Group &group : groups_)
        for (const std::string &member : group.users)
            if (member == user) {
                names.push_back(group.name);
                break;
            }
    return names;
}

Snapshot Policy::snapshot(std::string_view user, const std::vector<std::string> &external_groups) const
{
    Snapshot snap(*this);
    snap.groups_ = groups_of(user);
    if (external_groups_)
        for (const std::string &name : external_groups)
            if (std::find(snap.groups_.begin(), snap.groups_.end(), name) == snap.groups_.end())
                snap.groups_.push_back(name);
    snap.select_lists();
    return snap;
}

// A rule list applies when it names one of the user's groups, or "*" and the user has any group.
void Snapshot::select_lists()
{
    const Policy &policy = *policy_;
    const std::unordered_set<std::string_view> mine(groups_.begin(), groups_.end());
    applies_.assign(policy.lists_.size(), false);
    for (size_t i = 0; i < policy.lists_.size() && !mine.empty(); ++i)
        for (const std::string &name : policy.lists_[i].groups)
            if (name == "*" || mine.count(name) != 0) {
                applies_[i] = true;
                break;
            }
    GroupIndex groups;
    for (const Rule &rule : policy.rules_)
        if (applies_[rule.list])
            file_rule(rule, &groups);
}

void Snapshot::file_rule(const Rule &rule, GroupIndex *groups)
{
    if (!rule.unusable.empty())
        return; // matches nothing
    if (rule.type == RuleType::kPath) {
        const bool everything = rule.target == "/";
        const std::vector<const lysc_node *> none;
        const auto &targets = rule.order < policy_->path_targets_.size() ? policy_->path_targets_[rule.order] : none;
        for (const lysc_node *schema : targets) {
            std::vector<PathGroup> &filed = path_groups_[schema];
            auto [at, added] = (*groups)[schema].emplace(rule.target, filed.size());
            if (added)
                filed.push_back(PathGroup{rule.target, {}});
            for (int bit = 0; bit < 5; ++bit)
                if (rule.access & (1u << bit))
                    filed[at->second].rules[bit].push_back(rule.order);
        }
        for (int bit = 0; everything && bit < 5; ++bit)
            if (rule.access & (1u << bit))
                root_rules_[bit].push_back(rule.order);
        return;
    }
    if (rule.type == RuleType::kAny)
        for (int bit = 0; bit < 5; ++bit)
            if (rule.access & (1u << bit))
                any_rules_[bit].push_back(rule.order);
    if ((rule.type == RuleType::kAny || rule.type == RuleType::kRpc) && (rule.access & kExec))
        operation_rules_.push_back(rule.order);
    if ((rule.type == RuleType::kAny || rule.type == RuleType::kNotification) && (rule.access & kRead))
        notification_rules_.push_back(rule.order);
}

} // namespace ymacm
