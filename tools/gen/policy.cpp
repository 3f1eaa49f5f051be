// The policy generator: groups of users, rule lists that name groups, and rules that match a module,
// a protocol operation or a data path.  Every value is one the standard model accepts, and every path
// resolves with the prefixes in PATH_PREFIXES and the modules they name loaded.
#include "policy.hpp"

#include <algorithm>
#include <iterator>

namespace gen
{

const Prefix PATH_PREFIXES[3] = {
    {"if", "urn:ietf:params:xml:ns:yang:ietf-interfaces"},
    {"sys", "urn:ietf:params:xml:ns:yang:ietf-system"},
    {"acm", "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"},
};

namespace
{

template <size_t N> const char *pick(Random &random, const char *const (&choices)[N])
{
    return choices[random.below(N)];
}

constexpr const char *ACTIONS[] = {"permit", "deny"};
constexpr const char *BOOLEANS[] = {"true", "false"};
constexpr const char *ROLES[] = {"admin", "oper", "audit", "guest", "noc", "dev", "backup", "lab"};
constexpr const char *PEOPLE[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
constexpr const char *MODULES[] = {"*", "ietf-interfaces", "ietf-system", "ietf-netconf", "ietf-netconf-acm"};
constexpr const char *RPCS[] = {
    "*",    "get",    "get-config",    "edit-config",  "copy-config",    "delete-config",
    "lock", "unlock", "close-session", "kill-session", "system-restart", "set-current-datetime"};
constexpr const char *PATHS[] = {
    "/",
    "/if:interfaces",
    "/if:interfaces/if:interface",
    "/if:interfaces/if:interface[if:name='eth0']",
    "/if:interfaces/if:interface/if:enabled",
    "/if:interfaces-state",
    "/sys:system",
    "/sys:system/sys:hostname",
    "/sys:system/sys:authentication/sys:user",
    "/acm:nacm",
    "/acm:nacm/acm:rule-list",
};
// Comments carry the characters that XML must escape, and text beyond ASCII.
constexpr const char *COMMENTS[] = {
    "Allow read access",
    "Deny writes to interface configuration",
    "Operators & auditors",
    "Paths under <system> only",
    "Quoted \"name\" and 'value'",
    "Zugriff f\xC3\xBCr Operatoren",
    "Temporary rule, remove after the maintenance window",
};
constexpr const char *OPERATIONS[] = {"create", "read", "update", "delete", "exec"};

// Operations in canonical order, or "*"; never empty.
std::string access_operations(Random &random)
{
    if (random.chance(1, 4))
        return "*";
    uint32_t mask = 0;
    while (mask == 0)
        mask = random.below(32);
    std::string text;
    for (uint32_t bit = 0; bit < 5; ++bit) {
        if ((mask & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += OPERATIONS[bit];
    }
    return text;
}

void fill_rule(Random &random, Rule &rule, uint64_t index)
{
    rule.name = "rule-" + std::to_string(index);
    rule.module_name = random.chance(2, 3) ? pick(random, MODULES) : "";
    uint32_t type = random.below(5);
    rule.type = type == 0 ? RuleType::none : type <= 2 ? RuleType::rpc_name : RuleType::path;
    rule.type_value = rule.type == RuleType::rpc_name ? pick(random, RPCS)
                      : rule.type == RuleType::path   ? pick(random, PATHS)
                                                      : "";
    rule.access_operations = random.chance(4, 5) ? access_operations(random) : "";
    rule.action = pick(random, ACTIONS);
    rule.comment = random.chance(1, 2) ? pick(random, COMMENTS) : "";
}

} // namespace

void generate(uint64_t seed, uint64_t rules, Sink &sink)
{
    Random random(seed);

    Defaults defaults;
    auto maybe = [&](const char *const(&choices)[2]) { return random.chance(3, 4) ? pick(random, choices) : ""; };
    defaults.read_default = maybe(ACTIONS);
    defaults.write_default = maybe(ACTIONS);
    defaults.exec_default = maybe(ACTIONS);
    defaults.enable_external_groups = maybe(BOOLEANS);

    // About one group for every twenty rules; a small policy may have none.
    const uint64_t groups = rules == 0 ? random.below(3) : 1 + random.below(static_cast<uint32_t>(1 + rules / 20));

    // A policy is never empty: an empty one would give an empty edit, with nothing to compare.
    if (rules == 0 && groups == 0 && defaults.read_default.empty() && defaults.write_default.empty() &&
        defaults.exec_default.empty() && defaults.enable_external_groups.empty())
        defaults.read_default = "deny";
    sink.begin(defaults);
    std::vector<std::string> group_names;
    group_names.reserve(groups);
    Group group;
    for (uint64_t g = 0; g < groups; ++g) {
        group.name = std::string(pick(random, ROLES)) + "-" + std::to_string(g);
        group.users.clear();
        const uint32_t users = random.below(5);
        for (uint32_t u = 0; u < users; ++u)
            group.users.push_back(std::string(PEOPLE[(g + u) % std::size(PEOPLE)]) + "." + std::to_string(g));
        group_names.push_back(group.name);
        sink.group(group);
    }

    // Rule lists of 1 to 32 rules until every rule is placed; now and then one without rules.
    RuleList list;
    uint64_t placed = 0;
    for (uint64_t l = 0; placed < rules || (rules == 0 && l == 0 && random.chance(1, 2)); ++l) {
        list.name = "list-" + std::to_string(l);
        list.groups.clear();
        const uint32_t named = random.below(4);
        for (uint32_t k = 0; k < named; ++k) {
            std::string name = group_names.empty() || random.chance(1, 8)
                                   ? std::string("*")
                                   : group_names[random.below(static_cast<uint32_t>(group_names.size()))];
            if (std::find(list.groups.begin(), list.groups.end(), name) == list.groups.end())
                list.groups.push_back(std::move(name));
        }
        uint64_t size = random.chance(1, 16) ? 0 : 1 + random.below(32);
        size = std::min(size, rules - placed);
        list.rules.resize(size);
        for (uint64_t r = 0; r < size; ++r)
            fill_rule(random, list.rules[r], r);
        placed += size;
        sink.rule_list(list);
    }
    sink.end();
}

} // namespace gen
