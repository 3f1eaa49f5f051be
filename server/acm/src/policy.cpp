// Reading an ietf-netconf-acm policy out of a libyang data tree, and the per-user snapshot of it.
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace ymacm
{

namespace
{

constexpr const char *kAcmModule = "ietf-netconf-acm";

// By name, typed or not: a value this context cannot type (a rule path into a module it does not
// hold) stays an opaque leaf of the same name.  An untyped inner node (an entry without its keys) is
// no part of the policy.
bool named(const lyd_node *node, const char *name)
{
    return (node->schema || lyd_child(node) == nullptr) && strcmp(LYD_NAME(node), name) == 0;
}

std::string value_of(const lyd_node *node)
{
    const char *value = lyd_get_value(node);
    return value ? value : "";
}

const lyd_node *find_nacm(const lyd_node *data)
{
    for (const lyd_node *top = data ? lyd_first_sibling(data) : nullptr; top; top = top->next)
        if (top->schema && named(top, "nacm") && strcmp(module_of(top->schema), kAcmModule) == 0)
            return top;
    return nullptr;
}

// access-operations: "*" or a space-separated list of bits.
uint8_t parse_access(std::string_view text)
{
    static const std::pair<std::string_view, uint8_t> kBits[] = {
        {"create", kCreate}, {"read", kRead}, {"update", kUpdate}, {"delete", kDelete}, {"exec", kExec}};
    uint8_t access = 0;
    while (!text.empty()) {
        size_t space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (word == "*")
            return kAllAccess;
        for (const auto &[name, bit] : kBits)
            if (word == name)
                access |= bit;
    }
    return access;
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
            rule.type = RuleType::kPath, rule.target = value_of(leaf);
        else if (named(leaf, "access-operations"))
            rule.access = parse_access(value_of(leaf));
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
            policy->enabled_ = value_of(child) == "true";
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
    for (uint32_t i = lists_.back().first; i < rules_.size(); ++i)
        if (rules_[i].type == RuleType::kPath)
            index_path(ctx, rules_[i]);
}

// Files a path rule under every schema node its path can select, so that a decision only evaluates
// the paths that could reach the node at hand.
void Policy::index_path(const ly_ctx *ctx, const Rule &rule)
{
    path_targets_.resize(rules_.size());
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
