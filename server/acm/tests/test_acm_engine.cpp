// The access-control engine against RFC 8341: the example policy of its Appendix A for users of the
// admin, limited and guest groups, then the cases where a mistake would let someone in.
#include <gtest/gtest.h>
#include <libyang/libyang.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ymap_acm/acm.hpp"

namespace
{

using ymacm::Access;

// Holds what record_log() received, in one function-local static that lives as long as the
// process. It therefore carries over from one test to the next, which is why SetUp() empties it
// first. A test that provokes messages on purpose has to inspect and clear them before it ends,
// because TearDown() compares the list with an empty one.
std::vector<std::string> &log_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Drops the level, so a warning fails a test just as an error does. The text is copied into a
// string, since the pointers belong to libyang.
void record_log(LY_LOG_LEVEL, const char *message, const char *path)
{
    log_lines().push_back(std::string(message) + (path ? std::string(" at ") + path : ""));
}

// Reads the file through its stream buffer in one go. A file that cannot be opened gives an empty
// string and no failure here, so a wrong path first shows in whatever the caller does with the
// text.
std::string slurp(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string fixture(const char *name)
{
    return slurp(std::string(YMAP_ACM_FIXTURES) + "/" + name);
}

// One libyang context with the modules the example policy speaks about, a datastore, and the policy
// read from it.  Every libyang message is recorded: a test fails on any it did not expect.
class Engine : public ::testing::Test
{
  protected:
    // The order matters: the log is emptied and the callback installed before the context exists,
    // the modules come next, and the policy is read last because its XML can be typed only against
    // loaded modules. Messages logged after the second clear count against the test.
    void SetUp() override
    {
        log_lines().clear();
        // The second argument asks libyang to pass the data or schema path with each message,
        // which is what record_log() appends after " at ".
        ly_set_log_clb(record_log, 1);
        const std::string dirs = std::string(YMAP_SOURCE_DIR) + "/yang:/usr/share/yuma/modules/ietf";
        // A failed ASSERT leaves SetUp() early and the test body does not run, but TearDown()
        // still does. The null initial values of the members are what make its two free calls
        // harmless then.
        ASSERT_EQ(ly_ctx_new(dirs.c_str(), 0, &ctx_), LY_SUCCESS);
        // "*" turns on every feature of a module. The tests need nodes that depend on a feature,
        // such as link-up-down-trap-enable in ietf-interfaces and the authentication user list in
        // ietf-system. The null ends the array for libyang.
        const char *all_features[] = {"*", nullptr};
        // Besides the modules whose nodes and operations are asked about, iana-if-type is needed
        // for identities such as ianaift:other: without it the interface types in the test data
        // could not be resolved.
        for (const char *module : {"ietf-netconf-acm", "ietf-netconf", "ietf-netconf-monitoring",
                                   "ietf-netconf-notifications", "ietf-interfaces", "ietf-system", "iana-if-type"})
            ASSERT_NE(ly_ctx_load_module(ctx_, module, nullptr, all_features), nullptr) << module;
        log_lines().clear(); // libyang's warnings about the standard modules themselves
        use_policy(fixture("example-policy.xml"));
    }

    // The data goes before the context, since its nodes point to schema nodes the context owns.
    // The log is compared last, so that anything libyang says while freeing is caught too.
    void TearDown() override
    {
        lyd_free_all(data_);
        ly_ctx_destroy(ctx_);
        EXPECT_EQ(log_lines(), std::vector<std::string>{});
    }

    // Data as a datastore or a reply holds it (state included, so not validated as configuration).
    lyd_node *parse(const std::string &xml)
    {
        // The caller owns the returned tree and frees it with lyd_free_all(); use_policy() hands
        // it to data_, which the fixture frees. The check is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value, so the caller goes on even after a failed
        // parse.
        lyd_node *tree = nullptr;
        // The strict flag turns data unknown to the context into an error instead of dropping it
        // in silence, so a misspelt element in a test cannot pass as a shorter document. Tests
        // that need untyped data do not come through here: they call libyang with LYD_PARSE_OPAQ.
        EXPECT_EQ(lyd_parse_data_mem(ctx_, xml.c_str(), LYD_XML, LYD_PARSE_STRICT | LYD_PARSE_ONLY, 0, &tree),
                  LY_SUCCESS)
            << ::testing::PrintToString(log_lines()) << "\n"
            << xml;
        return tree;
    }

    // The datastore: the example data with the policy in it.
    void use_policy(const std::string &policy_xml)
    {
        // Every pointer obtained from node() before this call dangles after it, so look nodes up
        // again once the policy has changed. The old policy_ is still there for a moment, which
        // does no harm: Policy::load() copies values into strings and keeps schema pointers, not
        // data nodes.
        lyd_free_all(data_);
        // The two texts are joined as sibling top-level elements, so the policy is part of the
        // data it governs. That is what lets the tests ask about nodes under
        // /ietf-netconf-acm:nacm in the same tree.
        data_ = parse(fixture("example-data.xml") + policy_xml);
        policy_ = ymacm::Policy::load(ctx_, data_);
    }

    const lyd_node *node(const std::string &path) const
    {
        // A path that cannot be found fails the test without stopping it, so callers that would
        // follow the pointer check it for null first.
        lyd_node *found = nullptr;
        EXPECT_EQ(lyd_find_path(data_, path.c_str(), 0, &found), LY_SUCCESS) << path;
        return found;
    }

    // A request: "rpc MODULE:NAME", "notification MODULE:NAME", or a data path with an access.
    ymacm::Decision decide(const std::string &user, const std::string &request, Access access,
                           const std::vector<std::string> &external = {}) const
    {
        // A new snapshot is made for each request, so no row depends on path results or groups
        // left by an earlier one. The snapshot refers back to policy_, so it must not be kept
        // beyond the next use_policy().
        ymacm::Snapshot snapshot = policy_->snapshot(user, external);
        for (const char *kind : {"rpc ", "notification "}) {
            // rfind() with position 0 can match only at the start, which makes it a prefix test. A
            // data path begins with a slash, matches neither word and falls through to the lookup
            // below the loop.
            if (request.rfind(kind, 0) != 0)
                continue;
            // For "rpc ietf-netconf:kill-session" the four characters of "rpc " are cut, the colon
            // is then at index 12, and the call gets module "ietf-netconf" and name
            // "kill-session". The access argument has no part in this branch.
            std::string name = request.substr(strlen(kind));
            size_t colon = name.find(':');
            return kind[0] == 'r'
                       ? snapshot.authorize_operation(ctx_, name.substr(0, colon), name.substr(colon + 1))
                       : snapshot.authorize_notification(ctx_, name.substr(0, colon), name.substr(colon + 1));
        }
        // The node has to exist in the datastore even when the access is kCreate: the access says
        // what is being asked, and nothing is created. If the lookup gave null, node() has already
        // failed the test and a default Decision is returned just to go on.
        const lyd_node *target = node(request);
        return target ? snapshot.authorize_node(target, access) : ymacm::Decision{};
    }

    // Every data path left in the datastore, one per line.
    std::string paths() const
    {
        std::string text;
        // Follows the next pointers from data_, so data_ has to be the first top-level node or
        // earlier ones would be missed. prune_unreadable() keeps that true by moving the pointer
        // on when it frees the first node.
        for (const lyd_node *top = data_; top; top = top->next) {
            const lyd_node *at;
            LYD_TREE_DFS_BEGIN(top, at)
            {
                // With a null buffer lyd_path() allocates the string, so it has to be freed on
                // each turn. Entries are shown by their keys, as in interface[name='eth0'], and
                // entries of a state leaf-list by position, as in capability[1].
                char *path = lyd_path(at, LYD_PATH_STD, nullptr, 0);
                text += std::string(path) + "\n";
                free(path);
                LYD_TREE_DFS_END(top, at);
            }
        }
        return text;
    }

    ly_ctx *ctx_ = nullptr;
    lyd_node *data_ = nullptr;
    // Has to be loaded with the context that types data_, because path rules are filed under that
    // context's schema node pointers. PathRulesAgainstTheSchema shows what happens when the two
    // differ.
    std::unique_ptr<ymacm::Policy> policy_;
};

// One row of a decision table. decide() consumes user, request, access and external; run()
// consumes name, permit and why. Rows whose decision is computed beside them leave request empty.
struct Case {
    const char *name;
    const char *user;
    const char *request;
    Access access;
    bool permit;
    const char *why; // Decision::describe()
    // The default lets rows without transport groups leave this column out.
    std::vector<std::string> external = {};
};

// Compares the full explanation as well as the outcome. Many rows expect a denial, and a denial
// for the wrong reason, such as a default in place of a rule, would pass if permit alone were
// checked. EXPECT keeps one bad row from hiding those after it.
void run(const Case &c, const ymacm::Decision &got)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got.permit, c.permit);
    EXPECT_EQ(got.describe(), c.why);
}

// These are macros so that the preprocessor leaves adjacent string literals: IF "[name='eth0']"
// becomes "/ietf-interfaces:interfaces/interface[name='eth0']". A constant of type const char *
// could not be joined this way in the tables.
#define IF "/ietf-interfaces:interfaces/interface"
#define SYS "/ietf-system:system"
#define NACM "/ietf-netconf-acm:nacm"

TEST_F(Engine, ExamplePolicy)
{
    using namespace ymacm;
    // Each expected text names the rule or default that decides, so the table also pins down
    // precedence. For wilma, kill-session is refused by a rule of guest-limited-acl, while get
    // reaches permit-exec of limited-acl. Renaming a rule or list in the example policy, or
    // changing one of its defaults, means changing these texts too.
    const std::vector<Case> cases = {
        // ---- admin: permit-all matches every operation, notification and node
        {"admin kills a session", "andy", "rpc ietf-netconf:kill-session", kExec, true,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},
        {"admin writes the policy", "admin", NACM "/write-default", kUpdate, true,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},
        {"admin deletes an interface", "andy", IF "[name='eth0']", kDelete, true,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},
        {"admin restarts the system", "andy", "rpc ietf-system:system-restart", kExec, true,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},

        // ---- limited: protocol operations (A.3)
        {"limited may not kill a session", "wilma", "rpc ietf-netconf:kill-session", kExec, false,
         "deny by rule 'deny-kill-session' of rule list 'guest-limited-acl'"},
        {"limited may not delete a configuration", "bam-bam", "rpc ietf-netconf:delete-config", kExec, false,
         "deny by rule 'deny-delete-config' of rule list 'guest-limited-acl'"},
        {"limited may edit", "wilma", "rpc ietf-netconf:edit-config", kExec, true,
         "permit by rule 'permit-edit-config' of rule list 'limited-acl'"},
        {"limited may invoke the other operations", "wilma", "rpc ietf-netconf:get", kExec, true,
         "permit by rule 'permit-exec' of rule list 'limited-acl'"},
        {"close-session needs no rule", "wilma", "rpc ietf-netconf:close-session", kExec, true,
         "permit: close-session is always permitted"},
        {"a rule wins over a default-deny-all operation", "wilma", "rpc ietf-system:system-restart", kExec, true,
         "permit by rule 'permit-exec' of rule list 'limited-acl'"},
        // ---- limited: modules (A.2) and data nodes (A.4)
        {"limited reads monitoring", "wilma", "/ietf-netconf-monitoring:netconf-state", kRead, true,
         "permit by rule 'permit-ncm' of rule list 'limited-acl'"},
        {"limited reads the dummy interface", "wilma", IF "[name='dummy']", kRead, true,
         "permit by rule 'permit-dummy-interface' of rule list 'guest-limited-acl'"},
        {"a path rule covers the nodes below", "wilma", IF "[name='dummy']/description", kUpdate, true,
         "permit by rule 'permit-dummy-interface' of rule list 'guest-limited-acl'"},
        {"the dummy rule has no delete", "wilma", IF "[name='dummy']", kDelete, false,
         "deny: no rule matched, and write-default is deny"},
        {"the dummy rule is not about eth0, permit-exec not about data", "wilma", IF "[name='eth0']/enabled", kUpdate,
         false, "deny: no rule matched, and write-default is deny"},
        {"eth0 is read by read-default", "wilma", IF "[name='eth0']", kRead, true,
         "permit: no rule matched, and read-default is permit"},
        {"limited creates system configuration", "wilma", SYS "/hostname", kCreate, true,
         "permit by rule 'permit-system-config' of rule list 'limited-acl'"},
        {"a rule wins over default-deny-write", "wilma", SYS "/authentication/user[name='oper']", kDelete, true,
         "permit by rule 'permit-system-config' of rule list 'limited-acl'"},
        {"the policy is default-deny-all", "wilma", NACM, kRead, false,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
        {"and so is all of it", "wilma", NACM "/groups/group[name='admin']/user-name[.='andy']", kRead, false,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
        // ---- limited: notifications (A.5)
        {"limited gets no config changes", "wilma", "notification ietf-netconf-notifications:netconf-config-change",
         kRead, false, "deny by rule 'deny-config-change' of rule list 'guest-limited-acl'"},
        {"other notifications by read-default", "wilma",
         "notification ietf-netconf-notifications:netconf-session-start", kRead, true,
         "permit: no rule matched, and read-default is permit"},

        // ---- guest
        {"guest sees no monitoring", "guest", "/ietf-netconf-monitoring:netconf-state/capabilities", kRead, false,
         "deny by rule 'deny-ncm' of rule list 'guest-acl'"},
        {"guest reads nothing of the policy, by rule", "guest@example.com", NACM "/read-default", kRead, false,
         "deny by rule 'deny-nacm' of rule list 'guest-acl'"},
        {"guest may not kill a session", "guest", "rpc ietf-netconf:kill-session", kExec, false,
         "deny by rule 'deny-kill-session' of rule list 'guest-limited-acl'"},
        {"guest may not edit by write-default", "guest", SYS "/hostname", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        {"guest may not write authentication", "guest", SYS "/authentication/user[name='oper']", kCreate, false,
         "deny: no rule matched, and /ietf-system:system/authentication is marked default-deny-write"},
        {"default-deny-write leaves reads alone", "guest", SYS "/authentication", kRead, true,
         "permit: no rule matched, and read-default is permit"},
        {"guest updates the dummy interface", "guest", IF "[name='dummy']/enabled", kUpdate, true,
         "permit by rule 'permit-dummy-interface' of rule list 'guest-limited-acl'"},
        {"guest edits by exec-default", "guest", "rpc ietf-netconf:edit-config", kExec, true,
         "permit: no rule matched, and exec-default is permit"},
        {"default-deny-all operation", "guest", "rpc ietf-system:system-restart", kExec, false,
         "deny: no rule matched, and /ietf-system:system-restart is marked default-deny-all"},
    };
    // Each row goes through decide() with a snapshot of its own, so rows may be added or moved
    // freely.
    for (const Case &c : cases)
        run(c, decide(c.user, c.request, c.access, c.external));
}

// Without a permitting rule, kill-session and delete-config are denied even where the loaded module
// does not mark them; a policy without rule lists shows it.
TEST_F(Engine, DefaultsWithoutRules)
{
    using namespace ymacm;
    // All three defaults are the opposite of what ExamplePolicy expects (read permit, write deny,
    // exec permit), so a default wired to the wrong kind of access shows up in one of the two
    // tests. There are no groups and no rule lists, which means no rule can decide anything here.
    use_policy("<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'><read-default>deny</read-default>"
               "<write-default>permit</write-default><exec-default>deny</exec-default></nacm>");
    // The last row sets write-default permit against the marking on the policy container, and the
    // marking wins. The kill-session and delete-config rows expect their own wording rather than
    // "exec-default is deny", so they show which check answered although both would deny.
    const std::vector<Case> cases = {
        {"read-default deny", "anyone", IF "[name='eth0']", kRead, false,
         "deny: no rule matched, and read-default is deny"},
        {"write-default permit", "anyone", IF "[name='eth0']/enabled", kDelete, true,
         "permit: no rule matched, and write-default is permit"},
        {"exec-default deny", "anyone", "rpc ietf-netconf:get-config", kExec, false,
         "deny: no rule matched, and exec-default is deny"},
        {"an operation its module does not define", "anyone", "rpc ietf-interfaces:reset", kExec, false,
         "deny: no rule matched, and exec-default is deny"},
        {"kill-session", "anyone", "rpc ietf-netconf:kill-session", kExec, false,
         "deny: no rule matched, and kill-session and delete-config are denied unless a rule permits them"},
        {"delete-config", "anyone", "rpc ietf-netconf:delete-config", kExec, false,
         "deny: no rule matched, and kill-session and delete-config are denied unless a rule permits them"},
        {"nacm stays default-deny-all under write-default permit", "anyone", NACM "/write-default", kUpdate, false,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
    };
    for (const Case &c : cases)
        run(c, decide(c.user, c.request, c.access, c.external));

    // read-default is deny here so that a permit cannot come from the defaults and must come from
    // the switch. Policy::load() clears enabled_ for the exact text "false" and for nothing else;
    // OpaquePolicyNodes tries another word.
    use_policy("<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'><enable-nacm>false</enable-nacm>"
               "<read-default>deny</read-default></nacm>");
    // Deleting the policy container is about the strongest request there is: the marking on that
    // container refused even an update below it under the previous policy.
    run({"enable-nacm false permits everything", "anyone", NACM, kDelete, true,
         "permit: access control is off (enable-nacm is false)"},
        decide("anyone", NACM, kDelete));
    run({"even kill-session", "anyone", "rpc ietf-netconf:kill-session", kExec, true,
         "permit: access control is off (enable-nacm is false)"},
        decide("anyone", "rpc ietf-netconf:kill-session", kExec));
}

// The mistakes that would let someone in: group names compared loosely, "*" taken as a pattern,
// rule lists applied to users in no group, rule lists that name no defined group.
TEST_F(Engine, SecurityCases)
{
    using namespace ymacm;
    // Each list is bait that a looser comparison would take. "audit" begins with the letter of
    // "a*", so a pattern match would let ann write the system data; "Admin" would get admin's rule
    // if case were ignored; and bob would join ops if the user name "*" stood for everyone. Since
    // the baited rules permit, a mistake turns an expected denial into a permit.
    use_policy(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
                         xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces"
                         xmlns:sys="urn:ietf:params:xml:ns:yang:ietf-system">
      <groups>
        <group><name>admin</name><user-name>andy</user-name></group>
        <group><name>Admin</name><user-name>eve</user-name></group>
        <group><name>audit</name><user-name>ann</user-name></group>
        <group><name>ops</name><user-name>*</user-name></group>
      </groups>
      <rule-list><name>admin-acl</name><group>admin</group>
        <rule><name>permit-all</name><action>permit</action></rule></rule-list>
      <rule-list><name>prefix-acl</name><group>a*</group>
        <rule><name>permit-system</name><path>/sys:system</path><action>permit</action></rule></rule-list>
      <rule-list><name>ghost-acl</name><group>ghost</group>
        <rule><name>permit-ghost</name><action>permit</action></rule></rule-list>
      <rule-list><name>ops-acl</name><group>ops</group>
        <rule><name>permit-ops</name><action>permit</action></rule></rule-list>
      <rule-list><name>create-acl</name><group>audit</group>
        <rule><name>permit-new0</name><path>/if:interfaces/if:interface[if:name='new0']</path>
          <access-operations>create</access-operations><action>permit</action></rule></rule-list>
      <rule-list><name>everyone-acl</name><group>*</group>
        <rule><name>deny-interfaces-read</name><path>/if:interfaces</path>
          <access-operations>read</access-operations><action>deny</action></rule></rule-list>
    </nacm>)");
    // select_lists() applies a list when the user's group set holds the exact name, or when the
    // list says "*" and the set is not empty. ann is in audit, so everyone-acl applies to her;
    // mallory's set is empty, so the loop over lists does not run and read-default decides. xavier
    // is in no configured group either, but the external name "ghost" is added to his set and
    // brings in ghost-acl.
    const std::vector<Case> cases = {
        {"a group name is compared with its case", "eve", NACM "/groups", kUpdate, false,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
        {"the group it names", "andy", NACM "/groups", kUpdate, true,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},
        {"'*' inside a group name is no pattern", "ann", SYS "/hostname", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        {"'*' as a user name is no pattern", "bob", SYS "/hostname", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        {"a rule list of an undefined group applies to nobody", "ghost", SYS "/hostname", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        {"unless the transport hands the group in",
         "xavier",
         SYS "/hostname",
         kUpdate,
         true,
         "permit by rule 'permit-ghost' of rule list 'ghost-acl'",
         {"ghost"}},
        {"the group '*' matches every group", "ann", IF "[name='eth0']/name", kRead, false,
         "deny by rule 'deny-interfaces-read' of rule list 'everyone-acl'"},
        {"but not a user in no group", "mallory", IF "[name='eth0']/name", kRead, true,
         "permit: no rule matched, and read-default is permit"},
        {"a user in no group gets the defaults", "mallory", "rpc ietf-netconf:kill-session", kExec, false,
         "deny: no rule matched, and kill-session and delete-config are denied unless a rule permits them"},
    };
    for (const Case &c : cases)
        run(c, decide(c.user, c.request, c.access, c.external));

    // A path rule about a node that does not exist yet matches it in the edit that creates it.
    auto create = [&](const std::string &name) {
        // The entry is parsed as a tree of its own and is not in data_, so the walk finds no
        // counterpart for it and treats it as a create. The caller gets the result by value, which
        // is why the edit can be freed inside the helper.
        lyd_node *edit = parse("<interfaces xmlns='urn:ietf:params:xml:ns:yang:ietf-interfaces' "
                               "xmlns:ianaift='urn:ietf:params:xml:ns:yang:iana-if-type'><interface><name>" +
                               name + "</name><type>ianaift:other</type></interface></interfaces>");
        // The interfaces container already stands in data_, so the walk only goes through it and
        // the entry is the first node checked. Its path rule is evaluated against the edit tree:
        // the predicate name='new0' selects the entry there, though the datastore has no such
        // interface.
        EditDecision got = policy_->snapshot("ann").authorize_edit(edit, data_);
        lyd_free_all(edit);
        return got;
    };
    // The entry and its two leaves are each checked for create. All three need the path rule,
    // since write-default is deny, so this also shows that the rule covers what lies below the
    // entry.
    EditDecision created = create("new0");
    EXPECT_TRUE(created.decision.permit) << created.path << ": " << created.decision.describe();
    // The same edit with another key: the predicate selects nothing in this tree, no other rule of
    // ann's grants create, and write-default refuses it.
    EditDecision refused = create("new1");
    EXPECT_FALSE(refused.decision.permit);
    EXPECT_EQ(refused.path, IF "[name='new1']");
    EXPECT_EQ(refused.access, kCreate);

    // With enable-external-groups false, the transport's groups count for nothing.
    use_policy(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
      <enable-external-groups>false</enable-external-groups>
      <rule-list><name>ghost-acl</name><group>ghost</group>
        <rule><name>permit-ghost</name><action>permit</action></rule></rule-list></nacm>)");
    // The ghost-acl list is the one that let xavier in above and he hands in the same group, so
    // the switch alone makes the difference. Policy::snapshot() skips the external names and
    // leaves him with no group.
    run({"external groups off", "xavier", SYS "/hostname", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        decide("xavier", SYS "/hostname", kUpdate, {"ghost"}));
}

// A rule path is filed under the schema nodes it selects when the policy is read; one that selects
// nothing in the context the decisions are made in is reported and never matches.
TEST_F(Engine, PathRulesAgainstTheSchema)
{
    using namespace ymacm;
    // A context that knows the policy's own module but neither ietf-interfaces nor ietf-system. It
    // stands for a server that reads a policy about modules it has not loaded.
    ly_ctx *bare = nullptr;
    ASSERT_EQ(ly_ctx_new((std::string(YMAP_SOURCE_DIR) + "/yang").c_str(), 0, &bare), LY_SUCCESS);
    ASSERT_NE(ly_ctx_load_module(bare, "ietf-netconf-acm", nullptr, nullptr), nullptr);
    // The rule texts come from data_, which ctx_ typed, but index_path() resolves them in the
    // context given here. That separates reading a path from finding what it selects.
    std::unique_ptr<Policy> elsewhere = Policy::load(bare, data_);
    // The warnings follow the order of the document, since load_list() indexes the rules of each
    // list as soon as it has read that list.
    EXPECT_EQ(elsewhere->warnings(),
              (std::vector<std::string>{"rule 'permit-dummy-interface' of rule list 'guest-limited-acl': path "
                                        "'/ietf-interfaces:interfaces/interface[name='dummy']' selects no node of "
                                        "the loaded modules; the rule never matches",
                                        "rule 'permit-system-config' of rule list 'limited-acl': path "
                                        "'/ietf-system:system' selects no node of the loaded modules; the rule "
                                        "never matches"}));
    // The same nodes that these rules permit when their modules are loaded (see ExamplePolicy).
    run({"the dummy rule never matches", "wilma", "", kUpdate, false,
         "deny: no rule matched, and write-default is deny"},
        elsewhere->snapshot("wilma").authorize_node(node(IF "[name='dummy']/description"), kUpdate));
    // The request column is empty because the decision is made right here, by a policy other than
    // policy_; run() does not look at it.
    run({"nor the system rule", "wilma", "", kCreate, false, "deny: no rule matched, and write-default is deny"},
        elsewhere->snapshot("wilma").authorize_node(node(SYS "/hostname"), kCreate));
    // index_path() left pointers to this context's schema nodes in the policy called elsewhere, so
    // that policy must not be asked for a decision past this line.
    ly_ctx_destroy(bare);
    // The same rules read with ctx_, where their modules are loaded, give no warning. The two
    // warnings above therefore come from the context and not from the rules.
    EXPECT_EQ(policy_->warnings(), std::vector<std::string>{});

    // A path of "/" takes its own route: index_path() returns at once, so it is neither filed
    // under a schema node nor reported, and file_rule() puts it in root_rules_ for just the
    // accesses the rule names.
    use_policy(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
      <groups><group><name>g</name><user-name>u</user-name></group></groups>
      <rule-list><name>l</name><group>g</group>
        <rule><name>all</name><path>/</path><access-operations>update</access-operations><action>permit</action></rule>
      </rule-list></nacm>)");
    run({"'/' matches every node", "u", IF "[name='eth0']/enabled", kUpdate, true,
         "permit by rule 'all' of rule list 'l'"},
        decide("u", IF "[name='eth0']/enabled", kUpdate));
    // The rule was filed for update and for no other access, so a delete of the same leaf finds no
    // rule and falls to write-default.
    run({"but only for its access", "u", IF "[name='eth0']/enabled", kDelete, false,
         "deny: no rule matched, and write-default is deny"},
        decide("u", IF "[name='eth0']/enabled", kDelete));
}

// A policy read in a context that holds only ietf-netconf and ietf-netconf-acm, parsed keeping what
// it cannot type (as the device parses the IETF form of its configuration): a path into another
// module, access-operations that are no access and an enable-nacm that is no boolean stay opaque
// nodes.  Their rules match nothing (an opaque rule read as one without a type would match every
// operation and node), and only "false" turns access control off.
TEST_F(Engine, OpaquePolicyNodes)
{
    using namespace ymacm;
    ly_ctx *bare = nullptr;
    ASSERT_EQ(ly_ctx_new((std::string(YMAP_SOURCE_DIR) + "/yang").c_str(), 0, &bare), LY_SUCCESS);
    for (const char *module : {"ietf-netconf-acm", "ietf-netconf"})
        ASSERT_NE(ly_ctx_load_module(bare, module, nullptr, nullptr), nullptr) << module;
    // Parses with LYD_PARSE_OPAQ in place of the strict flag, so a value the context cannot type
    // is kept as an opaque node instead of failing the parse. The tree belongs to the caller, who
    // has to free it before passing the same pointer again.
    auto load = [&](const std::string &xml, lyd_node **tree) {
        EXPECT_EQ(lyd_parse_data_mem(bare, xml.c_str(), LYD_XML, LYD_PARSE_OPAQ | LYD_PARSE_ONLY, 0, tree), LY_SUCCESS)
            << ::testing::PrintToString(log_lines());
        for (const std::string &line : log_lines()) // libyang says why it kept each path opaque
            EXPECT_NE(line.find("No module connected with the prefix"), std::string::npos) << line;
        // Without this the expected messages would still be there when TearDown() demands an empty
        // log.
        log_lines().clear();
        return Policy::load(bare, *tree);
    };
    lyd_node *tree = nullptr;
    // The path is spread over several lines to show that value_of() trims an opaque value: the
    // warning below has '/if:interfaces' without the white space. "off" differs from "false", so
    // access control stays on. For 'exec bogus', parse_access() has already set the exec bit when
    // it meets the unknown word, and read_rule() resets access to 0 and marks the rule unusable.
    std::unique_ptr<Policy> policy = load(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
                         xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces">
      <enable-nacm>off</enable-nacm>
      <write-default>deny</write-default>
      <groups><group><name>g</name><user-name>u</user-name></group></groups>
      <rule-list><name>l</name><group>g</group>
        <rule><name>permit-interfaces</name><path>
          /if:interfaces
        </path><action>permit</action></rule>
        <rule><name>permit-bogus</name><access-operations>exec bogus</access-operations><action>permit</action></rule>
        <rule><name>deny-get</name><rpc-name>get</rpc-name><action>deny</action></rule>
      </rule-list></nacm>)",
                                          &tree);
    // Each kind of bad rule is reported with its own cause. The prefix appears as written, if:,
    // because an opaque value was never translated to a module name.
    EXPECT_EQ(policy->warnings(),
              (std::vector<std::string>{"rule 'permit-interfaces' of rule list 'l': path '/if:interfaces' selects no "
                                        "node of the loaded modules; the rule never matches",
                                        "rule 'permit-bogus' of rule list 'l': access-operations 'exec bogus' cannot "
                                        "be read; the rule never matches"}));
    // Rules that cannot match keep their place in the list. Their order number is also the index
    // into path_targets_, so dropping one would shift the targets of the rules after it.
    ASSERT_EQ(policy->rules().size(), 3u);
    // The type has to be kPath even though nothing was found for the path. Left as a rule without
    // a target it would be filed as kAny, and this one permits.
    EXPECT_EQ(policy->rules()[0].type, RuleType::kPath);
    Snapshot snap = policy->snapshot("u");
    lyd_node *write_default = nullptr;
    ASSERT_EQ(lyd_find_path(tree, "/ietf-netconf-acm:nacm/write-default", 0, &write_default), LY_SUCCESS);
    // The decisions are made while this table is built, with tree and snap still in place. The
    // first two rows would turn into permits if either broken permit rule matched; the third shows
    // that a bad rule does not stop the good one after it.
    const std::vector<std::pair<Case, Decision>> cases = {
        {{"kill-session stays denied", "u", "", kExec, false,
          "deny: no rule matched, and kill-session and delete-config are denied unless a rule permits them"},
         snap.authorize_operation(bare, "ietf-netconf", "kill-session")},
        {{"the policy stays default-deny-all", "u", "", kUpdate, false,
          "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
         snap.authorize_node(write_default, kUpdate)},
        {{"the rules after them still apply", "u", "", kExec, false, "deny by rule 'deny-get' of rule list 'l'"},
         snap.authorize_operation(bare, "ietf-netconf", "get")},
    };
    for (const auto &[c, got] : cases)
        run(c, got);
    lyd_free_all(tree);

    // RFC 8341's own Appendix A in the same context: its acme paths are opaque, /n:nacm is not.
    policy = load(slurp(std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/rfc8341/appendix-a.xml"), &tree);
    // One warning for each path into the acme module. A fourth would mean that /n:nacm no longer
    // resolves either, and the guest row below depends on that path.
    EXPECT_EQ(policy->warnings().size(), 3u) << ::testing::PrintToString(policy->warnings());
    lyd_node *groups = nullptr;
    // The groups container is typed in this context, so the two rows below test the rules on an
    // ordinary node while other values of the same tree are opaque.
    ASSERT_EQ(lyd_find_path(tree, "/ietf-netconf-acm:nacm/groups", 0, &groups), LY_SUCCESS);
    run({"guest: deny-nacm", "guest", "", kRead, false, "deny by rule 'deny-nacm' of rule list 'guest-acl'"},
        policy->snapshot("guest").authorize_node(groups, kRead));
    run({"limited: the acme rules pass over the policy", "wilma", "", kUpdate, false,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
        policy->snapshot("wilma").authorize_node(groups, kUpdate));
    lyd_free_all(tree);
    ly_ctx_destroy(bare);
}

// Actions are decided on their instance: path rules with exec select them (an rpc-name rule is about
// rpcs), and the data nodes they are invoked on must be readable.
TEST_F(Engine, Actions)
{
    using namespace ymacm;
    policy_.reset(); // a new module recompiles the context: no data of it may be left
    lyd_free_all(data_);
    data_ = nullptr;
    // The module is made for this test: a keyed list gives the actions separate instances, b1 and
    // b2, and one of its two actions is marked default-deny-all, so rules and markings can be set
    // against each other on the same entry.
    ASSERT_EQ(lys_parse_mem(ctx_, R"(module example-lab {
      yang-version 1.1; namespace "urn:example:lab"; prefix lab;
      import ietf-netconf-acm { prefix nacm; }
      container lab { list box { key name; leaf name { type string; }
        action reset; action wipe { nacm:default-deny-all; } } } })",
                            LYS_IN_YANG, nullptr),
              LY_SUCCESS);
    // The users differ in how they reach an action: olga through a path with a key predicate plus
    // an rpc-name rule, lee through a container above, hal through a rule without a target. In
    // hidden-acl the read denial stands before permit-all; in the other order permit-all would
    // match reads of b2 as well.
    use_policy(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm" xmlns:lab="urn:example:lab">
      <exec-default>deny</exec-default>
      <groups><group><name>ops</name><user-name>olga</user-name></group>
        <group><name>lab</name><user-name>lee</user-name></group>
        <group><name>hidden</name><user-name>hal</user-name></group></groups>
      <rule-list><name>ops-acl</name><group>ops</group>
        <rule><name>permit-b1-reset</name><path>/lab:lab/lab:box[lab:name='b1']/lab:reset</path>
          <access-operations>exec</access-operations><action>permit</action></rule>
        <rule><name>permit-reset-by-name</name><rpc-name>reset</rpc-name><action>permit</action></rule></rule-list>
      <rule-list><name>lab-acl</name><group>lab</group>
        <rule><name>permit-lab</name><path>/lab:lab</path><access-operations>exec</access-operations>
          <action>permit</action></rule></rule-list>
      <rule-list><name>hidden-acl</name><group>hidden</group>
        <rule><name>hide-b2</name><path>/lab:lab/lab:box[lab:name='b2']</path>
          <access-operations>read</access-operations><action>deny</action></rule>
        <rule><name>permit-all</name><action>permit</action></rule></rule-list></nacm>)");
    // Builds the invocation as a tree of its own, since no box exists in data_. The key predicate
    // in the path makes lyd_new_path() create the entry with its name leaf, which the path rules
    // need to tell b1 from b2.
    auto action = [&](const std::string &user, const std::string &box, const char *name) {
        lyd_node *request = nullptr, *node = nullptr;
        const std::string path = "/example-lab:lab/box[name='" + box + "']/" + name;
        EXPECT_EQ(lyd_new_path(nullptr, ctx_, path.c_str(), nullptr, 0, &request), LY_SUCCESS) << path;
        // lyd_new_path() hands back the topmost node it created, here the lab container, so the
        // action node has to be looked up inside it before it can be decided.
        EXPECT_EQ(lyd_find_path(request, path.c_str(), 0, &node), LY_SUCCESS) << path;
        // The decision has to be made before the request is freed, because path rules and the
        // readability of the parents are evaluated on that tree.
        Decision got = policy_->snapshot(user).authorize_action(node);
        lyd_free_all(request);
        return got;
    };
    // olga's reset on b2 misses the predicate of her path rule, and her rpc-name rule is filed in
    // operation_rules_ alone, so exec-default refuses. lee may run wipe because a matching rule
    // comes before the default-deny-all marking. hal holds permit-all for exec but may not read
    // b2, and the explanation names the read rule, not an exec rule.
    const std::vector<std::pair<Case, Decision>> cases = {
        {{"a path rule on the action", "olga", "", kExec, true,
          "permit by rule 'permit-b1-reset' of rule list 'ops-acl'"},
         action("olga", "b1", "reset")},
        {{"an rpc-name rule does not match an action", "olga", "", kExec, false,
          "deny: no rule matched, and exec-default is deny"},
         action("olga", "b2", "reset")},
        {{"default-deny-all on the action", "olga", "", kExec, false,
          "deny: no rule matched, and /example-lab:lab/box/wipe is marked default-deny-all"},
         action("olga", "b1", "wipe")},
        {{"a path rule on an ancestor covers it", "lee", "", kExec, true,
          "permit by rule 'permit-lab' of rule list 'lab-acl'"},
         action("lee", "b1", "wipe")},
        {{"its instance must be readable", "hal", "", kExec, false, "deny by rule 'hide-b2' of rule list 'hidden-acl'"},
         action("hal", "b2", "reset")},
        {{"another instance is", "hal", "", kExec, true, "permit by rule 'permit-all' of rule list 'hidden-acl'"},
         action("hal", "b1", "reset")},
        {{"no action at all", "hal", "", kExec, false, "deny: there is nothing to check (no edit or action was given)"},
         policy_->snapshot("hal").authorize_action(nullptr)},
    };
    for (const auto &[c, got] : cases)
        run(c, got);
}

// A reply loses, silently, every subtree the user may not read: here all of the policy for the
// limited group (default-deny-all) and the monitoring state as well for guests (deny-ncm).
TEST_F(Engine, PruneReply)
{
    // What both wilma and guest keep. The lines stand in the depth-first order paths() produces,
    // so the comparison also notices nodes that moved.
    const std::string kept =
        "/ietf-interfaces:interfaces\n" IF "[name='eth0']\n" IF "[name='eth0']/name\n" IF "[name='eth0']/type\n" IF
        "[name='eth0']/enabled\n" IF "[name='dummy']\n" IF "[name='dummy']/name\n" IF "[name='dummy']/description\n" IF
        "[name='dummy']/type\n" IF "[name='dummy']/enabled\n";
    const std::string system = SYS "\n" SYS "/hostname\n" SYS "/authentication\n" SYS
                                   "/authentication/user[name='oper']\n" SYS "/authentication/user[name='oper']/name\n";
    const std::string monitoring = "/ietf-netconf-monitoring:netconf-state\n"
                                   "/ietf-netconf-monitoring:netconf-state/capabilities\n"
                                   "/ietf-netconf-monitoring:netconf-state/capabilities/"
                                   "capability[1]\n";
    const std::string everything = paths();
    // Makes sure the policy is in the data to begin with. If it were absent, the later comparisons
    // would hold without anything having been pruned.
    ASSERT_NE(everything.find(NACM "/rule-list[name='admin-acl']/rule[name='permit-all']/action\n"), std::string::npos);

    // The admin comes first because her prune must change nothing, which leaves the datastore
    // whole for the next user.
    EXPECT_EQ(policy_->snapshot("andy").prune_unreadable(&data_), 0u);
    EXPECT_EQ(paths(), everything);
    // The count is of subtrees, not nodes: collect_unreadable() records the topmost unreadable
    // node and does not go below it, so the whole policy counts as 1.
    EXPECT_EQ(policy_->snapshot("wilma").prune_unreadable(&data_), 1u);
    EXPECT_EQ(paths(), kept + monitoring + system);
    // The prune above worked on data_ itself and took the policy out of it, so the datastore has
    // to be rebuilt. Without this guest's count would be 1, not 2.
    use_policy(fixture("example-policy.xml"));
    EXPECT_EQ(policy_->snapshot("guest").prune_unreadable(&data_), 2u);
    EXPECT_EQ(paths(), kept + system);
}

// A list entry whose key may not be read goes whole; so may the first top node.
TEST_F(Engine, PruneKeysAndFirstNode)
{
    // The first rule hides a key leaf and says nothing of the entry that holds it; the second
    // hides a whole module, whose container is the first top-level node of the example data.
    use_policy(R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
                         xmlns:sys="urn:ietf:params:xml:ns:yang:ietf-system">
      <groups><group><name>g</name><user-name>u</user-name></group></groups>
      <rule-list><name>l</name><group>g</group>
        <rule><name>hide-user-names</name><path>/sys:system/sys:authentication/sys:user/sys:name</path>
          <access-operations>read</access-operations><action>deny</action></rule>
        <rule><name>hide-interfaces</name><module-name>ietf-interfaces</module-name>
          <access-operations>read</access-operations><action>deny</action></rule>
      </rule-list></nacm>)");
    // A tree apart from data_ and without a policy in it, as a reply would be: the rules come from
    // policy_, the nodes from here.
    lyd_node *reply = parse(fixture("example-data.xml"));
    // The rest of the test depends on this order. If another node came first, freeing interfaces
    // would not require the caller's pointer to move.
    ASSERT_STREQ(reply->schema->name, "interfaces");
    // One subtree is the interfaces container. The other is the user entry: the rule leaves the
    // entry itself alone, but readable() also asks for its keys, finds name denied and drops the
    // entry as a whole.
    EXPECT_EQ(policy_->snapshot("u").prune_unreadable(&reply), 2u);
    ASSERT_NE(reply, nullptr);
    // The pointer was moved to the next sibling before the first node was freed, so the caller
    // still holds a valid tree.
    EXPECT_STREQ(reply->schema->name, "netconf-state");
    // paths() walks data_, so the pruned reply is swapped in to be listed. The old datastore is
    // then in reply and is freed at the end of the test; TearDown() frees the pruned tree.
    std::swap(reply, data_);
    EXPECT_EQ(paths(), "/ietf-netconf-monitoring:netconf-state\n"
                       "/ietf-netconf-monitoring:netconf-state/capabilities\n"
                       "/ietf-netconf-monitoring:netconf-state/capabilities/capability[1]\n" SYS "\n" SYS
                       "/hostname\n" SYS "/authentication\n");
    lyd_free_all(reply);
}

// Edits are checked node by node for what they do to the datastore.
TEST_F(Engine, AuthorizeEdit)
{
    // The columns access and why are read for denied rows alone, because an EditWalk that permits
    // everything sets neither. What permitted rows hold there is a filler.
    struct EditCase {
        const char *name;
        const char *user;
        std::string edit;
        const char *default_operation;
        bool permit;
        const char *path; // of the first denied node
        Access access;
        const char *why;
    };
    const std::string nc = " xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'";
    // An opening tag only; each row adds the content and the closing tag. The nc prefix has to be
    // declared for the operation attributes, and ianaift for the interface types.
    const std::string ifs = "<interfaces xmlns='urn:ietf:params:xml:ns:yang:ietf-interfaces'" + nc +
                            " xmlns:ianaift='urn:ietf:params:xml:ns:yang:iana-if-type'>";
    const std::string nacm = "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'" + nc + ">";
    // An unchanged value or a default operation of none passes without a rule, since one() checks
    // an existing leaf only when its value changes. The replace row lists name, description and
    // type; replaced() finds that running also has enabled, and that leaf is checked for delete.
    // The delete row is refused at the entry itself, before its children are looked at. The remove
    // row finds no counterpart and so checks nothing.
    const std::vector<EditCase> cases = {
        {"limited may not change the policy", "wilma", nacm + "<write-default>permit</write-default></nacm>", "merge",
         false, NACM "/write-default", ymacm::kUpdate,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
        {"admin may", "andy", nacm + "<write-default>permit</write-default></nacm>", "merge", true, "", ymacm::kCreate,
         "permit by rule 'permit-all' of rule list 'admin-acl'"},
        {"an unchanged value writes nothing", "guest", nacm + "<write-default>deny</write-default></nacm>", "merge",
         true, "", ymacm::kCreate, ""},
        {"update below a path rule", "wilma",
         ifs + "<interface><name>dummy</name><description>lab</description></interface></interfaces>", "merge", true,
         "", ymacm::kCreate, ""},
        {"a new leaf under a path rule without create", "wilma",
         ifs + "<interface><name>dummy</name><link-up-down-trap-enable>enabled</link-up-down-trap-enable>"
               "</interface></interfaces>",
         "merge", false, IF "[name='dummy']/link-up-down-trap-enable", ymacm::kCreate,
         "deny: no rule matched, and write-default is deny"},
        {"a new interface is a create", "wilma",
         ifs + "<interface><name>new1</name><type>ianaift:other</type></interface></interfaces>", "merge", false,
         IF "[name='new1']", ymacm::kCreate, "deny: no rule matched, and write-default is deny"},
        {"delete checks what stands below", "wilma",
         ifs + "<interface nc:operation='delete'><name>dummy</name></interface></interfaces>", "merge", false,
         IF "[name='dummy']", ymacm::kDelete, "deny: no rule matched, and write-default is deny"},
        {"replace deletes what it leaves out", "wilma",
         ifs + "<interface nc:operation='replace'><name>dummy</name><description>test interface</description>"
               "<type>ianaift:other</type></interface></interfaces>",
         "merge", false, IF "[name='dummy']/enabled", ymacm::kDelete,
         "deny: no rule matched, and write-default is deny"},
        {"remove of a missing node deletes nothing", "guest",
         ifs + "<interface nc:operation='remove'><name>absent</name></interface></interfaces>", "merge", true, "",
         ymacm::kCreate, ""},
        {"default operation none writes nothing by itself", "guest",
         ifs + "<interface><name>eth0</name><enabled>false</enabled></interface></interfaces>", "none", true, "",
         ymacm::kCreate, ""},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        lyd_node *edit = parse(c.edit);
        // The datastore is only read, so the rows can share data_ without a reload: an authorized
        // edit is not applied.
        ymacm::EditDecision got = policy_->snapshot(c.user).authorize_edit(edit, data_, c.default_operation);
        EXPECT_EQ(got.decision.permit, c.permit);
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.error_path, c.path); // each of these is her edit's or a node she may read
        // Access and explanation describe the node that stopped the walk, so there is nothing to
        // compare when no node did.
        if (!c.permit) {
            EXPECT_EQ(got.access, c.access);
            EXPECT_EQ(got.decision.describe(), c.why);
        }
        lyd_free_all(edit);
    }

    // No edit at all is nothing that can be checked: denied, for an admin too.
    ymacm::EditDecision none = policy_->snapshot("andy").authorize_edit(nullptr, data_);
    EXPECT_FALSE(none.decision.permit);
    EXPECT_EQ(none.decision.describe(), "deny: there is nothing to check (no edit or action was given)");
    // authorize_edit() returns before the walk begins, so no node was checked and none can be
    // named.
    EXPECT_EQ(none.path, "");
}

// The error-path of a refused edit names no node the user may not read: a running node that her
// delete or replace would remove is named when she may read it, else the nearest node above it that
// she may read, but never above the node of her edit that removes it.
TEST_F(Engine, ErrorPathNamesNothingUnreadable)
{
    // The key predicate limits a rule to the admin entry, so the other groups stay readable. The
    // acm prefix is used because the policy below declares it, in addition to the default
    // namespace.
    const std::string admin = "/acm:nacm/acm:groups/acm:group[acm:name='admin']";
    auto rule = [](std::string name, std::string path, std::string access, std::string action) {
        return "<rule><name>" + name + "</name><path>" + path + "</path><access-operations>" + access +
               "</access-operations><action>" + action + "</action></rule>";
    };
    // Each user has a different gap. carol may not touch the admin entry at all, because her
    // denial stands before the wider permit. dora reads everything and lacks just the delete of
    // admin's user names. vic can see the admin entry but not the user names in it.
    use_policy("<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'"
               " xmlns:acm='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'><groups>"
               "<group><name>admin</name><user-name>andy</user-name></group>"
               "<group><name>oper</name><user-name>carol</user-name></group>"
               "<group><name>keeper</name><user-name>dora</user-name></group>"
               "<group><name>veiled</name><user-name>vic</user-name></group></groups>"
               "<rule-list><name>oper-acl</name><group>oper</group>" +
               rule("hide-admin", admin, "*", "deny") + rule("groups", "/acm:nacm/acm:groups", "*", "permit") +
               "</rule-list><rule-list><name>keeper-acl</name><group>keeper</group>" +
               rule("keep-admin-users", admin + "/acm:user-name", "delete", "deny") +
               rule("all", "/acm:nacm", "*", "permit") +
               "</rule-list><rule-list><name>veiled-acl</name><group>veiled</group>" +
               rule("hide-admin-users", admin + "/acm:user-name", "*", "deny") +
               rule("all", "/acm:nacm", "*", "permit") + "</rule-list></nacm>");
    const std::string nacm = "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'"
                             " xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'>";
    // Leaves out more groups than admin, but admin is the first one in the datastore and the walk
    // stops at the first denial, so it is the entry the result names.
    const std::string only_oper = "<group><name>oper</name><user-name>carol</user-name></group>";
    struct EditCase {
        const char *name, *user;
        std::string edit;
        const char *path, *error_path, *why;
    };
    // The edit node asked for is groups, at depth 2. carol can see at most two nodes on the way
    // down, which is not more than 2, so groups is named. For dora all four nodes down to
    // user-name are readable, so the denied leaf itself is named. vic can read three of four, and
    // the third is the admin entry. path keeps the denied node in every case.
    const std::vector<EditCase> cases = {
        {"a replace that drops a hidden entry names the replaced node", "carol",
         nacm + "<groups nc:operation='replace'>" + only_oper + "</groups></nacm>", NACM "/groups/group[name='admin']",
         NACM "/groups", "deny by rule 'hide-admin' of rule list 'oper-acl'"},
        {"so does a delete of what holds it", "carol", nacm + "<groups nc:operation='delete'/></nacm>",
         NACM "/groups/group[name='admin']", NACM "/groups", "deny by rule 'hide-admin' of rule list 'oper-acl'"},
        {"a node she may read is named itself", "dora", nacm + "<groups nc:operation='delete'/></nacm>",
         NACM "/groups/group[name='admin']/user-name[.='andy']", NACM "/groups/group[name='admin']/user-name[.='andy']",
         "deny by rule 'keep-admin-users' of rule list 'keeper-acl'"},
        {"else the nearest node above it that she may read", "vic",
         nacm + "<groups nc:operation='replace'>" + only_oper + "</groups></nacm>",
         NACM "/groups/group[name='admin']/user-name[.='andy']", NACM "/groups/group[name='admin']",
         "deny by rule 'hide-admin-users' of rule list 'veiled-acl'"},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        lyd_node *edit = parse(c.edit);
        ymacm::EditDecision got = policy_->snapshot(c.user).authorize_edit(edit, data_);
        EXPECT_FALSE(got.decision.permit);
        // All the denials come from running nodes the edit would remove, so the access is delete
        // even where the edit says replace.
        EXPECT_EQ(got.access, ymacm::kDelete);
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.error_path, c.error_path);
        EXPECT_EQ(got.decision.describe(), c.why);
        lyd_free_all(edit);
    }
}

// Data that a context cannot type stays opaque: a rule path into a module it does not hold is still
// a path rule (which never matches there), the path leaf holding it is still that leaf, and a list
// entry without its keys is denied, since no rule can be told to match it.
TEST_F(Engine, UntypedNodes)
{
    using namespace ymacm;
    ly_ctx *bare = nullptr;
    ASSERT_EQ(ly_ctx_new((std::string(YMAP_SOURCE_DIR) + "/yang").c_str(), 0, &bare), LY_SUCCESS);
    ASSERT_NE(ly_ctx_load_module(bare, "ietf-netconf-acm", nullptr, nullptr), nullptr);
    // The second rule-list has no name, and without its key the entry cannot be typed, so it stays
    // an opaque node with children. The path in the first list stays opaque too, but as a leaf;
    // the two are treated differently from here on.
    const char *xml = R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
                              xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces">
      <groups><group><name>g</name><user-name>u</user-name></group></groups>
      <rule-list><name>l</name><group>g</group>
        <rule><name>deny-interfaces</name><path>/if:interfaces</path><action>deny</action></rule>
        <rule><name>permit-all</name><access-operations>*</access-operations><action>permit</action></rule>
      </rule-list>
      <rule-list><rule><name>keyless</name></rule></rule-list></nacm>)";
    lyd_node *tree = nullptr;
    ASSERT_EQ(lyd_parse_data_mem(bare, xml, LYD_XML, LYD_PARSE_ONLY | LYD_PARSE_OPAQ, 0, &tree), LY_SUCCESS);
    ASSERT_EQ(log_lines().size(), 1u); // libyang's note on the path it leaves untyped
    EXPECT_NE(log_lines()[0].find("No module connected with the prefix \"if\""), std::string::npos);
    log_lines().clear();
    std::unique_ptr<Policy> policy = Policy::load(bare, tree);
    // The rule inside the keyless list is not counted: named() turns down an untyped node that has
    // children, so load() passes over that list.
    ASSERT_EQ(policy->rules().size(), 2u);
    EXPECT_EQ(policy->rules()[0].type, RuleType::kPath);
    Snapshot snapshot = policy->snapshot("u");
    lyd_node *path = nullptr, *keyless = nullptr;
    // The null schema has to be tested first, as the branch after it reads the schema's name.
    for (lyd_node *list = lyd_child(tree); list; list = list->next)
        if (list->schema == nullptr)
            keyless = list;
        else if (strcmp(list->schema->name, "rule-list") == 0)
            lyd_find_path(list, "rule[name='deny-interfaces']/path", 0, &path);
    ASSERT_NE(path, nullptr);
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(path->schema, nullptr);
    // The deny rule has a path that selects nothing, so it does not get in the way and the next
    // rule decides. The opaque leaf is decided like a typed one.
    EXPECT_EQ(snapshot.authorize_node(path, kRead).describe(), "permit by rule 'permit-all' of rule list 'l'");
    // permit-all names neither a module nor a target and grants every access, and still it does
    // not reach this node.
    EXPECT_FALSE(snapshot.authorize_node(keyless, kRead).permit);
    // The keyless list is the one subtree removed. The opaque path leaf is readable to this user
    // and stays in the reply.
    EXPECT_EQ(snapshot.prune_unreadable(&tree), 1u);
    lyd_free_all(tree);
    ly_ctx_destroy(bare);
}

// A rule's path that the context cannot type (written without prefixes, as the device shows stored
// paths) leaves its leaf opaque in the policy's own tree.  It is still the rule's path leaf: rules
// aimed at it decide it in reads, prunes and edits, as they decide a typed leaf.
TEST_F(Engine, OpaqueLeavesAreTheLeavesTheyStandFor)
{
    using namespace ymacm;
    // The datastore is built by hand here, because use_policy() goes through parse(), whose strict
    // flag does not keep untyped values. The policy goes first and the pointer is reset, so an
    // ASSERT that leaves the test early finds nothing stale in TearDown().
    policy_.reset();
    lyd_free_all(data_);
    data_ = nullptr;
    auto rule = [](std::string name, std::string path, std::string access, std::string action) {
        return "<rule><name>" + name + "</name><path>" + path + "</path><access-operations>" + access +
               "</access-operations><action>" + action + "</action></rule>";
    };
    // Names the list after its group and, unless told otherwise, adds a general read permit as the
    // last rule. Standing last, it answers only where the special rules of the list did not. The
    // lists without it are those whose row has to end in the default.
    auto list = [&](std::string group, std::string rules, bool read_nacm = true) {
        return "<rule-list><name>" + group + "-acl</name><group>" + group + "</group>" + rules +
               (read_nacm ? rule("read-nacm", "/nacm", "read", "permit") : "") + "</rule-list>";
    };
    std::string groups = "<groups>";
    // Each name gives a group, a user and a rule list: "hide" makes hide-user, who is governed by
    // hide-acl. The groups do not overlap, so one list alone decides for each user.
    for (const char *group : {"hide", "keyed", "other", "star", "pred", "upd", "keep", "byval", "pbyval"})
        groups += std::string("<group><name>") + group + "</name><user-name>" + group + "-user</user-name></group>";
    const std::string xml =
        "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'>" + groups + "</groups>" +
        list("hide", rule("hide-paths", "/nacm/rule-list/rule/path", "read", "deny")) +
        list("keyed", rule("hide-hide-acl-paths", "/ietf-netconf-acm:nacm/rule-list[name='hide-acl']/rule/path", "read",
                           "deny")) +
        list("other", rule("hide-comments", "/nacm/rule-list/rule/comment", "read", "deny")) +
        list("star", rule("hide-rule-leaves", "/nacm/rule-list/rule/*", "read", "deny")) +
        list("pred", rule("show-one", "/nacm/rule-list/rule/path[.='/nacm']", "read", "permit") +
                         rule("hide-one", "/nacm/rule-list/rule/path[.='/nacm']", "read", "deny")) +
        list("upd", rule("update-paths", "/nacm/rule-list/rule/path", "update", "permit"), false) +
        list("keep", rule("keep-paths", "/nacm/rule-list/rule/path", "delete", "deny") +
                         rule("all-nacm", "/nacm", "*", "permit")) +
        list("byval", rule("hide-nacm-rules", "/nacm/rule-list/rule[path='/nacm']", "read", "deny")) +
        list("pbyval", rule("show-nacm-rules", "/nacm/rule-list/rule[path = \"/nacm\"]", "read", "permit"), false) +
        "</nacm>";
    ASSERT_EQ(lyd_parse_data_mem(ctx_, xml.c_str(), LYD_XML, LYD_PARSE_OPAQ | LYD_PARSE_ONLY, 0, &data_), LY_SUCCESS)
        << ::testing::PrintToString(log_lines());
    for (const std::string &line : log_lines()) // libyang says why it keeps each path opaque
        EXPECT_NE(line.find("Prefix missing for"), std::string::npos) << line;
    log_lines().clear();
    policy_ = Policy::load(ctx_, data_);
    // The parser could not type these paths, yet index_path() finds schema nodes for every one of
    // the texts, so none is reported.
    EXPECT_EQ(policy_->warnings(), std::vector<std::string>{});
    // Finds the entry by its keys and then looks for the leaf by name among the children. LYD_NAME
    // works for typed and opaque nodes alike, whereas a search by schema would pass over an opaque
    // leaf.
    auto path_of_rule = [&](const std::string &list_name, const std::string &rule_name) -> const lyd_node * {
        const lyd_node *entry = node(NACM "/rule-list[name='" + list_name + "']/rule[name='" + rule_name + "']");
        for (const lyd_node *leaf = entry ? lyd_child(entry) : nullptr; leaf; leaf = leaf->next)
            if (strcmp(LYD_NAME(leaf), "path") == 0)
                return leaf;
        return nullptr;
    };
    const lyd_node *hidden = path_of_rule("hide-acl", "hide-paths");
    const lyd_node *elsewhere = path_of_rule("keyed-acl", "hide-hide-acl-paths");
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    // Without this the rows could pass by the ordinary route for typed leaves and prove nothing
    // about opaque ones.
    ASSERT_EQ(hidden->schema, nullptr);
    ASSERT_EQ(elsewhere->schema, nullptr);

    const lyd_node *reads_nacm = node(NACM "/rule-list[name='hide-acl']/rule[name='read-nacm']");
    const lyd_node *hides_paths = node(NACM "/rule-list[name='hide-acl']/rule[name='hide-paths']");
    ASSERT_NE(reads_nacm, nullptr);
    ASSERT_NE(hides_paths, nullptr);

    // The leaf pointers lead into data_, so data_ has to stay unchanged while the table is in use.
    struct Row {
        Case c;
        const lyd_node *leaf;
    };
    // The untyped leaf called hidden holds "/nacm/rule-list/rule/path", which is not the '/nacm'
    // in pred-acl's predicate. Still hide-one denies it and show-one, which stands before it, does
    // not permit it: with an untyped value in question a denial holds and a permit does not. The
    // byval rows show that a predicate on a child's text does tell entries apart, as it denies
    // read-nacm, whose path is /nacm, and leaves hide-paths readable.
    const std::vector<Row> reads = {
        {{"a rule on the path leaf hides it", "hide-user", "", kRead, false,
          "deny by rule 'hide-paths' of rule list 'hide-acl'"},
         hidden},
        {{"a predicate above the leaf selects it", "keyed-user", "", kRead, false,
          "deny by rule 'hide-hide-acl-paths' of rule list 'keyed-acl'"},
         hidden},
        {{"and only below the entries it selects", "keyed-user", "", kRead, true,
          "permit by rule 'read-nacm' of rule list 'keyed-acl'"},
         elsewhere},
        {{"a rule on another leaf does not", "other-user", "", kRead, true,
          "permit by rule 'read-nacm' of rule list 'other-acl'"},
         hidden},
        {{"a wildcard last step names it", "star-user", "", kRead, false,
          "deny by rule 'hide-rule-leaves' of rule list 'star-acl'"},
         hidden},
        {{"a predicate on the leaf itself: denials only", "pred-user", "", kRead, false,
          "deny by rule 'hide-one' of rule list 'pred-acl'"},
         hidden},
        {{"the leaf's own extensions and defaults", "upd-user", "", kRead, false,
          "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
         hidden},
        {{"a predicate on an untyped value it has", "byval-user", "", kRead, false,
          "deny by rule 'hide-nacm-rules' of rule list 'byval-acl'"},
         reads_nacm},
        {{"and what is below the entry", "byval-user", "", kRead, false,
          "deny by rule 'hide-nacm-rules' of rule list 'byval-acl'"},
         path_of_rule("hide-acl", "read-nacm")},
        {{"a predicate on an untyped value it has not", "byval-user", "", kRead, true,
          "permit by rule 'read-nacm' of rule list 'byval-acl'"},
         hides_paths},
        {{"a permit on an untyped value: never", "pbyval-user", "", kRead, false,
          "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all"},
         reads_nacm},
    };
    for (const Row &row : reads)
        run(row.c, policy_->snapshot(row.c.user).authorize_node(row.leaf, row.c.access));

    // A read of the policy loses every path leaf, and nothing else.
    lyd_node *reply = nullptr;
    // A copy is pruned because the edits further down are checked against the whole of data_.
    ASSERT_EQ(lyd_dup_siblings(data_, nullptr, LYD_DUP_RECURSIVE, &reply), LY_SUCCESS);
    EXPECT_EQ(policy_->snapshot("hide-user").prune_unreadable(&reply), 18u); // the rules with a path
    char *text = nullptr;
    // The shrink flag leaves out white space between elements, which the search for two
    // neighbouring elements below relies on. The printed text is allocated by libyang and freed
    // after it has been copied.
    ASSERT_EQ(lyd_print_mem(&text, reply, LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_SHRINK), LY_SUCCESS);
    const std::string printed = text;
    free(text);
    lyd_free_all(reply);
    EXPECT_EQ(printed.find("<path>"), std::string::npos) << printed;
    // The path stood between these two elements in the source, so finding them side by side shows
    // that it went and its neighbours stayed.
    EXPECT_NE(printed.find("<name>hide-paths</name><access-operations>read</access-operations>"), std::string::npos)
        << printed;

    struct EditRow {
        const char *name, *user, *edit;
        bool permit;
        const char *path, *why;
    };
    // A template with two places to fill: the attributes of the rule entry, and what follows its
    // key. The list and rule names address the entry that holds the opaque path.
    const std::string entry = "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'"
                              " xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'>"
                              "<rule-list><name>hide-acl</name><rule%s><name>hide-paths</name>%s</rule></rule-list>"
                              "</nacm>";
    // Fills the places in order: once the first marker is replaced, the same search finds the
    // second. The attribute text must therefore not contain the marker itself.
    auto edit_of = [&](const char *attribute, const char *content) {
        std::string text = entry;
        text.replace(text.find("%s"), 2, attribute);
        text.replace(text.find("%s"), 2, content);
        return text;
    };
    // The running path leaf is opaque, so counterpart() finds it by its schema and changes_value()
    // compares trimmed text. That is why the value with spaces around it counts as the same and
    // needs no rule, while a typed /acm:nacm counts as an update. For delete and replace the
    // all-nacm rule permits removing the entry or its other leaves, and keep-paths stops the walk
    // at the path leaf.
    const std::vector<std::pair<EditRow, std::string>> edits = {
        {{"a new value is an update", "upd-user", "", true, "", ""}, edit_of("", "<path>/nacm/groups</path>")},
        {{"the same value writes nothing", "guest", "", true, "", ""},
         edit_of("", "<path> /nacm/rule-list/rule/path </path>")},
        {{"a typed value over an opaque one is an update too", "upd-user", "", true, "", ""},
         edit_of("", "<path xmlns:acm='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'>/acm:nacm</path>")},
        {{"a deleted rule deletes its path", "keep-user", "", false,
          NACM "/rule-list[name='hide-acl']/rule[name='hide-paths']/path",
          "deny by rule 'keep-paths' of rule list 'keep-acl'"},
         edit_of(" nc:operation='delete'", "")},
        {{"so does a replace that leaves it out", "keep-user", "", false,
          NACM "/rule-list[name='hide-acl']/rule[name='hide-paths']/path",
          "deny by rule 'keep-paths' of rule list 'keep-acl'"},
         edit_of(" nc:operation='replace'", "<action>deny</action>")},
    };
    for (const auto &[row, xml_edit] : edits) {
        SCOPED_TRACE(row.name);
        lyd_node *edit = nullptr;
        ASSERT_EQ(lyd_parse_data_mem(ctx_, xml_edit.c_str(), LYD_XML, LYD_PARSE_OPAQ | LYD_PARSE_ONLY, 0, &edit),
                  LY_SUCCESS)
            << ::testing::PrintToString(log_lines());
        // The paths in these edits may stay opaque too, and libyang's notes on that must not reach
        // TearDown().
        log_lines().clear();
        EditDecision got = policy_->snapshot(row.user).authorize_edit(edit, data_);
        EXPECT_EQ(got.decision.permit, row.permit) << got.decision.describe() << " at " << got.path;
        EXPECT_EQ(got.path, row.path);
        EXPECT_EQ(got.error_path, row.path);
        if (!row.permit) {
            // The refused rows are the ones that remove the running leaf, so delete is the access
            // to expect; the update rows are all permitted.
            EXPECT_EQ(got.access, kDelete);
            EXPECT_EQ(got.decision.describe(), row.why);
        }
        lyd_free_all(edit);
    }
}

} // namespace
