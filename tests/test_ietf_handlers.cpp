// IETF-to-native node handlers, default handlers and the callbacks behind them (top container delete,
// rule type, access operations), driven through the host framework and checked by the calls it records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace
{

using yhost::N;
using yhost::NodeShape;

using Handler = uint32_t (*)(MapContext *, DataNode *, TargetTree *);
using ContainerHandler = uint32_t (*)(MapContext *, DataNode *, uint32_t, TargetTree *);

// Request kinds, given to the Request constructor. They share no meaning with the operation
// numbers below: READ and MERGE are both 0, so mixing the two up still compiles and may even pass.
// READ_OPER rows sit next to READ rows to show that both kinds take the read path.
constexpr int32_t READ = 0;
constexpr int32_t READ_OPER = 10;
constexpr int32_t EDIT = 2;
// Operations set on a source node. A node carrying DELETE or REMOVE makes the recorded delete test
// answer 1, and one carrying MERGE makes it answer 0. A node with no operation of its own answers
// 0 too, unless an enclosing element passes a delete down to it.
constexpr int32_t MERGE = 0;
constexpr int32_t DELETE = 3;
constexpr int32_t REMOVE = 4;

// A framework code outside the library's own, which must come back unchanged.
constexpr uint32_t FRAMEWORK_FAILURE = 0x0000BEEFu;

// Takes the shape by value, so the caller's own shape stays as it was. An empty op leaves the node
// with no operation of its own, which the inherited delete case needs: there the delete has to
// come from the parent alone.
NodeShape with_op(NodeShape node, std::optional<int32_t> op)
{
    // Tests whether an operation is present, not its value. MERGE is 0 and must still be set, so a
    // test on *op would lose it.
    if (op)
        node.with_op(*op);
    return node;
}

// A fresh request of one kind for one table row, every log line captured; the row fails on an error
// line or a framework misuse.  The fixture checks that no text outlives the test.
struct Fresh {
    // Open to the tests, which set failure switches, trace output and the error element on it
    // before they call a handler.
    yhost::Request req;
    // The log levels are set before the handler runs, because the destructor can judge just the
    // lines that were captured.
    explicit Fresh(int32_t kind) : req(kind) { req.set_log_levels(ymaptest::kAllLevels); }
    // Runs when the row's scope closes, after the row's own checks. Rows declare SCOPED_TRACE
    // before their Fresh, so the Fresh is destroyed first and a failure here still carries the
    // row's name. The checks are EXPECT ones because gtest's fatal assertions cannot be used in a
    // destructor.
    ~Fresh()
    {
        EXPECT_TRUE(ymaptest::lines_match(req.errors(), {})) << "error lines";
        EXPECT_TRUE(ymaptest::lines_match(req.violations(), {})) << "framework misuse";
    }
};

// Lets rows pass their Fresh directly. The qualified name in the body reaches the shared helper; a
// plain expect_calls there would find this function instead.
void expect_calls(const Fresh &run, const std::vector<std::string> &expected)
{
    ymaptest::expect_calls(run.req, expected);
}

// Adds nothing to the base fixture. It gives the tests below one suite name and the checks MapTest
// makes around each of them.
class IetfHandlers : public ymaptest::MapTest
{
};

// ---------------------------------------------------------------- value rules and native paths

struct RuleCase {
    // Name of the row, shown through SCOPED_TRACE when one of its checks fails.
    const char *what;
    Handler handler;
    // Becomes the root of the source tree, so the handler sees a node without a parent element and
    // the operation can come from this node alone.
    NodeShape node;
    int32_t kind;
    // Expected calls in the order they are made. An add shows the native path, the tree it goes to
    // (cfg or oper), the value, the tag of the operation node or null, and the list mark, which is
    // 1 for list entries and leaf-list values. An empty vector stands for a handler that does
    // nothing, as the counters do in an edit.
    std::vector<std::string> calls;
};

// One table for the handlers that map a node by a fixed rule. Each rule is tried over reads and
// edits on a sample handler, and further handlers then get a row or two to pin down their native
// path and the rule they use.
TEST_F(IetfHandlers, ValueRulesAndNativePaths)
{
    // Example: in "plain delete" the node read-default holds "deny" and operation 3 in an edit.
    // The handler asks the delete test, gets 1, and adds the leaf with null instead of "deny" and
    // with the node as op. "key delete" runs the same way but keeps "admin", since a native delete
    // still has to say which entry is meant.
    const std::vector<RuleCase> cases = {
        // plain-leaf rule: the value in reads and merges, the node as operation node in edits
        {"plain read",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny"),
         READ,
         {R"(add(/nacm/read-default, cfg, "deny", op=null, list=0))"}},
        {"plain read oper",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny"),
         READ_OPER,
         {R"(add(/nacm/read-default, cfg, "deny", op=null, list=0))"}},
        {"plain read of a filter leaf",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default"),
         READ,
         {"add(/nacm/read-default, cfg, null, op=null, list=0)"}},
        {"plain read asks no delete test",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny").with_op(DELETE),
         READ,
         {R"(add(/nacm/read-default, cfg, "deny", op=null, list=0))"}},
        {"plain merge",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny").with_op(MERGE),
         EDIT,
         {"is_delete(read-default) = 0", R"(add(/nacm/read-default, cfg, "deny", op=read-default, list=0))"}},
        {"plain delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny").with_op(DELETE),
         EDIT,
         {"is_delete(read-default) = 1", "add(/nacm/read-default, cfg, null, op=read-default, list=0)"}},
        {"plain remove",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny").with_op(REMOVE),
         EDIT,
         {"is_delete(read-default) = 1", "add(/nacm/read-default, cfg, null, op=read-default, list=0)"}},
        {"write-default",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault,
         N("write-default", "permit"),
         EDIT,
         {"is_delete(write-default) = 0", R"(add(/nacm/write-default, cfg, "permit", op=write-default, list=0))"}},
        {"exec-default",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault,
         N("exec-default", "deny"),
         EDIT,
         {"is_delete(exec-default) = 0", R"(add(/nacm/exec-default, cfg, "deny", op=exec-default, list=0))"}},
        {"enable-external-groups",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups,
         N("enable-external-groups", "false").with_op(DELETE),
         EDIT,
         {"is_delete(enable-external-groups) = 1",
          "add(/nacm/enable-external-groups, cfg, null, op=enable-external-groups, list=0)"}},
        {"module-name",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename,
         N("module-name", "*"),
         EDIT,
         {"is_delete(module-name) = 0",
          R"(add(/nacm/rulelist-classes/rulelist-class/rules/rule/module-name, cfg, "*", op=module-name, list=0))"}},
        {"action",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action,
         N("action", "permit"),
         READ,
         {R"(add(/nacm/rulelist-classes/rulelist-class/rules/rule/action, cfg, "permit", op=null, list=0))"}},
        {"comment",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment,
         N("comment", "x").with_op(REMOVE),
         EDIT,
         {"is_delete(comment) = 1",
          "add(/nacm/rulelist-classes/rulelist-class/rules/rule/comment, cfg, null, op=comment, list=0)"}},

        // key rule: the value in every kind, deletes included
        {"key read",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin"),
         READ,
         {R"(add(/nacm/groups/group/group-name, cfg, "admin", op=null, list=0))"}},
        {"key read oper",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin"),
         READ_OPER,
         {R"(add(/nacm/groups/group/group-name, cfg, "admin", op=null, list=0))"}},
        {"key merge",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin"),
         EDIT,
         {"is_delete(name) = 0", R"(add(/nacm/groups/group/group-name, cfg, "admin", op=name, list=0))"}},
        {"key delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin").with_op(DELETE),
         EDIT,
         {"is_delete(name) = 1", R"(add(/nacm/groups/group/group-name, cfg, "admin", op=name, list=0))"}},
        {"key remove",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin").with_op(REMOVE),
         EDIT,
         {"is_delete(name) = 1", R"(add(/nacm/groups/group/group-name, cfg, "admin", op=name, list=0))"}},
        {"leaf-list read",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username,
         N("user-name", "alice"),
         READ,
         {R"(add(/nacm/groups/group/user-name, cfg, "alice", op=null, list=1))"}},
        {"leaf-list delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username,
         N("user-name", "alice").with_op(DELETE),
         EDIT,
         {"is_delete(user-name) = 1", R"(add(/nacm/groups/group/user-name, cfg, "alice", op=user-name, list=1))"}},
        {"rule-list group",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group,
         N("group", "admin"),
         EDIT,
         {"is_delete(group) = 0",
          R"(add(/nacm/rulelist-classes/rulelist-class/group-names/group-name, cfg, "admin", op=group, list=1))"}},

        // name keys of rule lists and rules: ordering index, then name, with the same value and node
        {"rule-list name read",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name,
         N("name", "rl"),
         READ,
         {R"(add(/nacm/rulelist-classes/rulelist-class/ordering-index, cfg, "rl", op=null, list=0))",
          R"(add(/nacm/rulelist-classes/rulelist-class/rulelist-name, cfg, "rl", op=null, list=0))"}},
        {"rule-list name delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name,
         N("name", "rl").with_op(DELETE),
         EDIT,
         {"is_delete(name) = 1",
          R"(add(/nacm/rulelist-classes/rulelist-class/ordering-index, cfg, "rl", op=name, list=0))",
          R"(add(/nacm/rulelist-classes/rulelist-class/rulelist-name, cfg, "rl", op=name, list=0))"}},
        {"rule name merge",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name,
         N("name", "r1"),
         EDIT,
         {"is_delete(name) = 0",
          R"(add(/nacm/rulelist-classes/rulelist-class/rules/rule/ordering-index, cfg, "r1", op=name, list=0))",
          R"(add(/nacm/rulelist-classes/rulelist-class/rules/rule/rule-name, cfg, "r1", op=name, list=0))"}},

        // counter rule: reads only, never a delete test
        {"counter read",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations,
         N("denied-operations", "7"),
         READ,
         {R"(add(/aaa-nacm/counters/denied-operations, oper, "7", op=null, list=0))"}},
        {"counter read oper",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites,
         N("denied-data-writes"),
         READ_OPER,
         {"add(/aaa-nacm/counters/denied-data-writes, oper, null, op=null, list=0)"}},
        {"counter merge",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations,
         N("denied-operations", "7"),
         EDIT,
         {}},
        {"counter delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites,
         N("denied-data-writes", "7").with_op(DELETE),
         EDIT,
         {}},
        {"counter remove",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations,
         N("denied-operations", "7").with_op(REMOVE),
         EDIT,
         {}},

        // list rule: no value; the delete test alone decides the operation node, in reads too
        {"list read",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}),
         READ,
         {"is_delete(rule-list) = 0", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=null, list=1)"}},
        {"list read oper",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}),
         READ_OPER,
         {"is_delete(rule-list) = 0", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=null, list=1)"}},
        {"list read of a deleted node",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}).with_op(DELETE),
         READ,
         {"is_delete(rule-list) = 1", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=rule-list, list=1)"}},
        {"list merge",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}).with_op(MERGE),
         EDIT,
         {"is_delete(rule-list) = 0", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=null, list=1)"}},
        {"list delete",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}).with_op(DELETE),
         EDIT,
         {"is_delete(rule-list) = 1", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=rule-list, list=1)"}},
        {"list remove",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
         N("rule-list", {N("name", "rl")}).with_op(REMOVE),
         EDIT,
         {"is_delete(rule-list) = 1", "add(/nacm/rulelist-classes/rulelist-class, cfg, null, op=rule-list, list=1)"}},
        {"group list",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group,
         N("group", {N("name", "admin")}).with_op(DELETE),
         EDIT,
         {"is_delete(group) = 1", "add(/nacm/groups/group, cfg, null, op=group, list=1)"}},
        {"rule list",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule,
         N("rule", {N("name", "r1")}),
         EDIT,
         {"is_delete(rule) = 0", "add(/nacm/rulelist-classes/rulelist-class/rules/rule, cfg, null, op=null, list=1)"}},
    };
    // Rows are independent: each gets a new request and a new source tree, so calls recorded for
    // one cannot satisfy or spoil the next.
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        yhost::SourceTree tree(c.node);
        // Success is expected even where nothing is added. An edit on a counter is passed over
        // quietly and not reported as an error.
        EXPECT_EQ(c.handler(run.req.ctx(), tree.root(), run.req.target()), 0u);
        expect_calls(run, c.calls);
        // Counts reports of an error path. These rows end normally, so a handler that reported one
        // and still returned 0 would be caught here.
        EXPECT_EQ(run.req.error_path_count(), 0u);
    }
}

// ---------------------------------------------------------------- containers

struct ContainerCase {
    const char *what;
    // Child count handed to the handler as an argument. It is independent of the tree, which holds
    // one group in every row, so the "empty" rows prove that the handler goes by this number and
    // does not look at the children.
    uint32_t count;
    int32_t kind;
    std::optional<int32_t> op;
    std::vector<std::string> calls;
    // Text expected in the middle one of the three log lines. It follows the child count alone:
    // the empty delete adds the container and still logs "No subtrees".
    const char *message;
};

// The container is added plainly when it has children, even in a delete, and the delete test is
// not asked then. Without children a read adds nothing, and an edit asks the delete test and adds
// the container with its operation node if the answer is 1.
TEST_F(IetfHandlers, GroupsContainerAddsItselfWithChildrenOrWhenDeleted)
{
    // The two adds differ in the operation node alone. With children op stays null; for an empty
    // deleted container op is the groups node, which is what carries the delete to the native
    // side.
    const char *const groups = "add(/nacm/groups, cfg, null, op=null, list=0)";
    const char *const groups_deleted = "add(/nacm/groups, cfg, null, op=groups, list=0)";
    const std::vector<ContainerCase> cases = {
        {"children, read", 2, READ, std::nullopt, {groups}, "Mapping done for this node"},
        {"children, merge", 1, EDIT, MERGE, {groups}, "Mapping done for this node"},
        {"children, delete", 1, EDIT, DELETE, {groups}, "Mapping done for this node"},
        {"empty, read", 0, READ, std::nullopt, {}, "No subtrees"},
        {"empty, read of a deleted node", 0, READ_OPER, DELETE, {}, "No subtrees"},
        {"empty, merge", 0, EDIT, MERGE, {"is_delete(groups) = 0"}, "No subtrees"},
        {"empty, delete", 0, EDIT, DELETE, {"is_delete(groups) = 1", groups_deleted}, "No subtrees"},
        {"empty, remove", 0, EDIT, REMOVE, {"is_delete(groups) = 1", groups_deleted}, "No subtrees"},
    };
    for (const ContainerCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        // The same tree shape serves the rows with count 0 as well; just the operation and the
        // count argument change.
        yhost::SourceTree tree(with_op(N("groups", {N("group", {N("name", "admin")})}), c.op));
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(run.req.ctx(), tree.root(), c.count,
                                                                         run.req.target()),
                  0u);
        expect_calls(run, c.calls);
        const std::vector<std::string> &lines = run.req.log_lines();
        // Fatal on purpose, since the next line reads lines[1] and must not do so on a shorter
        // list. A failure here ends the whole test, so later rows are not run.
        ASSERT_EQ(lines.size(), 3u);
        // The comma in front ties the match to the start of the message field in the log line.
        // What follows the message is left open.
        EXPECT_NE(lines[1].find(std::string(",") + c.message), std::string::npos) << lines[1];
    }
}

// A row for the handler of the outermost container, which besides its calls may rewrite the source
// node itself. The table therefore also states the operation the node should hold afterwards.
struct TopCase {
    const char *what;
    int32_t kind;
    std::optional<int32_t> op;
    std::vector<std::string> calls;
    // Operation held by the nacm node after the call. A delete, 3, must have become a remove, 4;
    // without a delete the value stays, which is 0 for a merge and for a node with no operation.
    int32_t op_after;
    std::optional<int32_t> enclosing_op = std::nullopt; // operation of an element around nacm
};

// When the delete test answers 1, the handler adds the native container with the nacm node as its
// operation node and turns that node's operation into a remove. In NETCONF a delete of data that
// does not exist is an error and a remove is not, so the change affects the outcome of the
// request.
TEST_F(IetfHandlers, TopContainerDeleteRemovesNativeNacm)
{
    const char *const removed = "add(/nacm, cfg, null, op=nacm, list=0)";
    // The delete test is asked in reads as well: "read of a deleted node" gives the same add and
    // the same rewritten operation as an edit. With the answer 0 the handler adds nothing and
    // leaves the node alone.
    const std::vector<TopCase> cases = {
        {"delete", EDIT, DELETE, {"is_delete(nacm) = 1", removed}, REMOVE},
        {"remove", EDIT, REMOVE, {"is_delete(nacm) = 1", removed}, REMOVE},
        {"merge", EDIT, MERGE, {"is_delete(nacm) = 0"}, MERGE},
        {"read", READ, std::nullopt, {"is_delete(nacm) = 0"}, 0},
        {"read of a deleted node", READ, DELETE, {"is_delete(nacm) = 1", removed}, REMOVE},
        // The remove must be nacm's own operation: an inherited one would still make a delete.
        {"delete inherited from an enclosing element",
         EDIT,
         std::nullopt,
         {"is_delete(nacm) = 1", removed},
         REMOVE,
         DELETE},
    };
    for (const TopCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        const NodeShape nacm_shape = with_op(N("nacm", {N("read-default", "deny")}), c.op);
        // With an enclosing operation, nacm becomes the single child of a config element that
        // carries the delete. The nacm shape itself then has no operation, so the answer 1 can
        // come from the parent alone.
        yhost::SourceTree tree(c.enclosing_op ? N("config", {nacm_shape}).with_op(*c.enclosing_op) : nacm_shape);
        // Points into the tree, so the checks after the call see what the handler wrote to the
        // real node. The tree has to stay in scope until the last of them.
        DataNode *nacm = c.enclosing_op ? &tree.root()->children[0] : tree.root();
        // Kept from before the call because the handler changes the flags in place.
        const uint8_t flags_before = nacm->flags;
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(run.req.ctx(), nacm, 1, run.req.target()), 0u);
        expect_calls(run, c.calls);
        EXPECT_EQ(nacm->op, c.op_after);
        // Derived from op_after, so the expected flags and the expected target tree cannot drift
        // apart from the expected operation within a row.
        const bool removes = c.op_after == REMOVE;
        // The rewrite must set bit 0x10 and keep the other bits as they were. Comparing with the
        // saved value, not a fixed number, also catches a handler that clears a bit the framework
        // had set.
        EXPECT_EQ(nacm->flags, removes ? flags_before | 0x10 : flags_before);
        // Looks at the target tree as built and not at the recorded calls. It shows that the
        // native container ends up with remove even when the source said delete. Rows without a
        // delete must leave the target empty.
        EXPECT_EQ(run.req.target_tree().to_paths(), removes ? "/nacm [remove]\n" : "");
    }
}

// ---------------------------------------------------------------- rule type

struct RuleTypeCase {
    const char *what;
    // Either of the two leaf handlers for the rule type. Which native type comes out depends on
    // the tag of the node, so a handler given a node with another tag takes the fallback paths.
    Handler handler;
    const char *tag; // null: the framework gave no tag
    // No value and an empty string are separate inputs. In a read both select the container, but
    // the recorded add shows null for the first and "" for the second.
    std::optional<std::string> value;
    int32_t kind;
    std::optional<int32_t> op;
    // Expected return code. It is 0 except where a merge meets a node whose tag is not exactly
    // rpc-name or path.
    uint32_t result;
    std::vector<std::string> calls;
};

// One source leaf becomes two native leaves: type, chosen by the tag, and value, holding the
// leaf's text. In an edit the delete test comes first. If the tag then fits neither case, a delete
// ends with 0 and no add, while a merge ends with YMAP_E_INVALID_ARG and an error path report.
TEST_F(IetfHandlers, RuleTypeCasesBecomeTheNativeTypeAndValuePair)
{
    const Handler rpc = ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname;
    const Handler path = ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path;
    const std::string container = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type";
    // Left open after the tree name so that a row can finish it with value, operation node and
    // list mark. For "merge path" that gives the type add with "data-node", op=path and list=0.
    // The prefix for the value leaf below works the same way.
    const std::string type = "add(" + container + "/type, cfg, ";
    const std::string value = "add(" + container + "/value, cfg, ";
    // Tags are compared whole and with case: "RPC-name" and "paths" both miss. Text is passed on
    // unchanged, so " get " keeps its blanks, although blanks alone count as no value in a read.
    // "remove rpc-name without value" still writes both leaves, with null as the value.
    const std::vector<RuleTypeCase> cases = {
        // a read with a value is a content match: the native type and value leaves, no operation node
        {"read rpc-name",
         rpc,
         "rpc-name",
         "kill-session",
         READ,
         std::nullopt,
         0,
         {type + R"("protocol-operation", op=null, list=0))", value + R"("kill-session", op=null, list=0))"}},
        {"read path",
         path,
         "path",
         "/if:interfaces",
         READ_OPER,
         std::nullopt,
         0,
         {type + R"("data-node", op=null, list=0))", value + R"("/if:interfaces", op=null, list=0))"}},
        {"read rpc-name with blanks around",
         rpc,
         "rpc-name",
         " get ",
         READ,
         std::nullopt,
         0,
         {type + R"("protocol-operation", op=null, list=0))", value + R"(" get ", op=null, list=0))"}},
        // a bare selection node, a value of spaces only, or the rule entry select the container
        {"read path filter leaf",
         path,
         "path",
         std::nullopt,
         READ_OPER,
         std::nullopt,
         0,
         {"add(" + container + ", cfg, null, op=null, list=0)"}},
        {"read rpc-name of spaces only",
         rpc,
         "rpc-name",
         "   ",
         READ,
         std::nullopt,
         0,
         {"add(" + container + R"(, cfg, "   ", op=null, list=0))"}},
        {"read rpc-name, empty",
         rpc,
         "rpc-name",
         "",
         READ,
         std::nullopt,
         0,
         {"add(" + container + R"(, cfg, "", op=null, list=0))"}},
        {"read expansion of a rule",
         path,
         "rule",
         std::nullopt,
         READ,
         std::nullopt,
         0,
         {"add(" + container + ", cfg, null, op=null, list=0)"}},
        {"read expansion of a rule with a value",
         rpc,
         "rule",
         "get",
         READ,
         std::nullopt,
         0,
         {"add(" + container + R"(, cfg, "get", op=null, list=0))"}},
        {"read, tag in other case",
         rpc,
         "RPC-name",
         "get",
         READ,
         std::nullopt,
         0,
         {"add(" + container + R"(, cfg, "get", op=null, list=0))"}},
        {"merge rpc-name",
         rpc,
         "rpc-name",
         "edit-config",
         EDIT,
         MERGE,
         0,
         {"is_delete(rpc-name) = 0", type + R"("protocol-operation", op=rpc-name, list=0))",
          value + R"("edit-config", op=rpc-name, list=0))"}},
        {"merge path",
         path,
         "path",
         "/nacm",
         EDIT,
         std::nullopt,
         0,
         {"is_delete(path) = 0", type + R"("data-node", op=path, list=0))", value + R"("/nacm", op=path, list=0))"}},
        {"delete path",
         path,
         "path",
         "/nacm",
         EDIT,
         DELETE,
         0,
         {"is_delete(path) = 1", type + R"("data-node", op=path, list=0))", value + R"("/nacm", op=path, list=0))"}},
        {"remove rpc-name without value",
         rpc,
         "rpc-name",
         std::nullopt,
         EDIT,
         REMOVE,
         0,
         {"is_delete(rpc-name) = 1", type + R"("protocol-operation", op=rpc-name, list=0))",
          value + "null, op=rpc-name, list=0)"}},
        {"delete expansion of a rule", rpc, "rule", std::nullopt, EDIT, DELETE, 0, {"is_delete(rule) = 1"}},
        {"merge of a rule",
         rpc,
         "rule",
         std::nullopt,
         EDIT,
         MERGE,
         YMAP_E_INVALID_ARG,
         {"is_delete(rule) = 0", "error_path"}},
        {"merge, tag in other case",
         rpc,
         "RPC-name",
         "x",
         EDIT,
         MERGE,
         YMAP_E_INVALID_ARG,
         {"is_delete(RPC-name) = 0", "error_path"}},
        {"merge, tag with a trailing character",
         path,
         "paths",
         "x",
         EDIT,
         MERGE,
         YMAP_E_INVALID_ARG,
         {"is_delete(paths) = 0", "error_path"}},
        {"merge, no tag", rpc, nullptr, "x", EDIT, MERGE, YMAP_E_INVALID_ARG, {"is_delete(null) = 0", "error_path"}},
        {"delete, no tag", path, nullptr, "x", EDIT, DELETE, 0, {"is_delete(null) = 1"}},
    };
    for (const RuleTypeCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        // A shape needs some tag to be built, so rows without one use a filler word here and lose
        // it again below, on the copied node.
        NodeShape shape(c.tag != nullptr ? c.tag : "untagged");
        // Assigned as an optional, so a row without a value stays without one and does not turn
        // into an empty string.
        shape.value = c.value;
        yhost::SourceTree tree(with_op(shape, c.op));
        // A copy of the root node. Its tag can be set to null for the rows that need it while the
        // node inside the tree keeps its own. The handler is given the copy, so the tree has to
        // stay alive for whatever the copy still points to.
        DataNode node = *tree.root();
        // The recorded delete test then prints its node as null, which is the text the rows
        // without a tag expect.
        if (c.tag == nullptr)
            node.tag = nullptr;
        EXPECT_EQ(c.handler(run.req.ctx(), &node, run.req.target()), c.result);
        expect_calls(run, c.calls);
    }
}

// ---------------------------------------------------------------- access operations

std::vector<std::string> flag_writes(const char *bit, const char *op, std::vector<std::string> names)
{
    // Builds one expected add for each name, in the order given and with repeats kept. A value
    // such as "read read" is written flag by flag as it is parsed, so its row needs two equal
    // adds. op is inserted as text and has to be the tag as it is recorded.
    std::vector<std::string> calls;
    for (const std::string &name : names)
        calls.push_back("add(/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/" + name + ", cfg, \"" +
                        bit + "\", op=" + op + ", list=0)");
    return calls;
}

// Expected calls of an edit: the delete test answering 0, then all six flags written as "0", then
// whatever the value adds. Clearing first means that flags set by an earlier value do not remain
// when the new value names fewer of them.
std::vector<std::string> cleared(std::vector<std::string> then = {})
{
    std::vector<std::string> calls = {"is_delete(access-operations) = 0"};
    // The names are in native order, the same order that matched() uses. Failure rows further down
    // count on it: the second add is the cleared read flag and the sixth is the cleared all flag.
    for (std::string &write :
         flag_writes("0", "access-operations", {"create", "read", "update", "delete", "exec", "all"}))
        calls.push_back(write);
    // The extra calls go after the clears, because the handler writes the named flags, or reports
    // a refusal, once the six zeros have been written.
    calls.insert(calls.end(), then.begin(), then.end());
    return calls;
}

// The "1" writes that follow the clears in an edit. Names are the native ones in the order of the
// source value, so a row for "*" has to pass "all".
std::vector<std::string> set(std::vector<std::string> names)
{
    return flag_writes("1", "access-operations", std::move(names));
}

// The end of a refused value: the name of the leaf is copied as the error element, then the error
// path is reported. For "read all" the row is cleared(refused(set({"read"}))), so six zeros and
// the "1" for read are on record before the word all is refused.
std::vector<std::string> refused(std::vector<std::string> before = {})
{
    before.push_back(R"(strdup("access-operations", "YFW MAP"))");
    before.push_back("error_path");
    return before;
}

struct OpsCase {
    const char *what;
    // Absent and empty are different here. In an edit an empty value just clears the flags and
    // succeeds, while a missing one is refused with YMAP_E_BAD_VALUE after the clears.
    std::optional<std::string> value;
    int32_t kind;
    std::optional<int32_t> op;
    uint32_t result;
    std::vector<std::string> calls;
    // Last and with a default, so that rows can leave it out. The row for a rule entry sets it to
    // "rule", which makes a read select the container although the node has a value.
    const char *tag = "access-operations";
};

// The six flags of a content match, in native order: "1" for the named ones, no operation node.
std::vector<std::string> matched(const std::set<std::string> &named)
{
    // Takes a set, since in a content match neither order nor repetition counts: " update  update
    // " gives a single "1". Six adds come out whatever is named, because a match also has to say
    // which flags are off. "*" turns on the all flag and leaves the other five at "0".
    std::vector<std::string> calls;
    for (const char *name : {"create", "read", "update", "delete", "exec", "all"})
        calls.push_back("add(/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/" + std::string(name) +
                        ", cfg, \"" + (named.count(name) ? "1" : "0") + "\", op=null, list=0)");
    return calls;
}

// Reads and edits share the token rules but not the order of work. A read checks the whole value
// before its first add, so a refused one leaves no add behind. An edit clears six flags first and
// writes as it parses, so a refused one has already made some.
TEST_F(IetfHandlers, AccessOperationsBecomeTheSixNativeFlags)
{
    const std::string container = "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations";
    // A delete makes the same six "0" writes as an edit and stops there. The list is therefore
    // taken from cleared() and just the answer of the delete test in front is replaced.
    std::vector<std::string> deleted = cleared();
    deleted[0] = "is_delete(access-operations) = 1";
    // Five tokens are the limit, enough for the five single names; a sixth is refused by count,
    // whatever the words are. The length rows are built around the names: 4 + 119 + 4 is 127
    // characters, 4 + 120 + 4 is 128. Just the space character separates tokens, so a tab becomes
    // part of a word and the word is refused.
    const std::vector<OpsCase> cases = {
        // a read with a value is a content match of all six flags, checked whole before any add
        {"read", "read exec", READ, std::nullopt, 0, matched({"read", "exec"})},
        {"read oper, all", "*", READ_OPER, std::nullopt, 0, matched({"all"})},
        {"read, a name twice and runs of spaces", " update  update ", READ, std::nullopt, 0, matched({"update"})},
        {"read, five operations", "create read update delete exec", READ, std::nullopt, 0,
         matched({"create", "read", "update", "delete", "exec"})},
        {"read, six tokens",
         "create read update delete exec *",
         READ,
         std::nullopt,
         YMAP_E_INVALID_ARG,
         {"error_path"}},
        {"read, a bad token after a good one", "read writ", READ, std::nullopt, YMAP_E_BAD_VALUE, refused()},
        {"read, a tab is no separator", "read\texec", READ_OPER, std::nullopt, YMAP_E_BAD_VALUE, refused()},
        // a bare selection node, a value of spaces only, or the rule entry select the container
        {"read of a filter leaf",
         std::nullopt,
         READ_OPER,
         std::nullopt,
         0,
         {"add(" + container + ", cfg, null, op=null, list=0)"}},
        {"read of spaces only", "  ", READ, std::nullopt, 0, {"add(" + container + R"(, cfg, "  ", op=null, list=0))"}},
        {"read expansion of a rule",
         "read",
         READ,
         std::nullopt,
         0,
         {"add(" + container + R"(, cfg, "read", op=null, list=0))"},
         "rule"},
        {"delete clears without looking at the value", "bogus", EDIT, DELETE, 0, deleted},
        {"two operations", "read exec", EDIT, std::nullopt, 0, cleared(set({"read", "exec"}))},
        {"all of them", "*", EDIT, MERGE, 0, cleared(set({"all"}))},
        {"empty", "", EDIT, std::nullopt, 0, cleared()},
        {"spaces only", "   ", EDIT, std::nullopt, 0, cleared()},
        {"runs of spaces", "  update   delete ", EDIT, std::nullopt, 0, cleared(set({"update", "delete"}))},
        {"five operations", "create read update delete exec", EDIT, std::nullopt, 0,
         cleared(set({"create", "read", "update", "delete", "exec"}))},
        {"a name twice", "read read", EDIT, std::nullopt, 0, cleared(set({"read", "read"}))},
        // The working copy is local up to 127 characters and taken on the heap from 128 on.
        {"127 characters", "read" + std::string(119, ' ') + "exec", EDIT, std::nullopt, 0,
         cleared(set({"read", "exec"}))},
        {"128 characters", "read" + std::string(120, ' ') + "exec", EDIT, std::nullopt, 0,
         cleared(set({"read", "exec"}))},
        {"129 characters", "read" + std::string(121, ' ') + "exec", EDIT, std::nullopt, 0,
         cleared(set({"read", "exec"}))},
        {"a value longer than the local working copy", "read" + std::string(300, ' ') + "exec", EDIT, std::nullopt, 0,
         cleared(set({"read", "exec"}))},
        {"six operations", "create read update delete exec *", EDIT, std::nullopt, YMAP_E_INVALID_ARG,
         cleared({"error_path"})},
        {"six tokens are refused before any is looked at", "x y z u v w", EDIT, std::nullopt, YMAP_E_INVALID_ARG,
         cleared({"error_path"})},
        {"the word all", "read all", EDIT, std::nullopt, YMAP_E_BAD_VALUE, cleared(refused(set({"read"})))},
        {"capital letter", "Read", EDIT, std::nullopt, YMAP_E_BAD_VALUE, cleared(refused())},
        {"a tab is no separator", "read\texec", EDIT, std::nullopt, YMAP_E_BAD_VALUE, cleared(refused())},
        {"no value", std::nullopt, EDIT, std::nullopt, YMAP_E_BAD_VALUE, cleared(refused())},
    };
    for (const OpsCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        NodeShape shape(c.tag);
        // Set apart from the constructor because a row may have no value, which differs from an
        // empty one.
        shape.value = c.value;
        yhost::SourceTree tree(with_op(shape, c.op));
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations(run.req.ctx(), tree.root(),
                                                                                        run.req.target()),
                  c.result);
        expect_calls(run, c.calls);
        // Too many tokens return YMAP_E_INVALID_ARG and name no element, although they do report
        // an error path. A word that is not known, or a missing value in an edit, is what names
        // the leaf.
        const bool refused_value = c.result == YMAP_E_BAD_VALUE;
        const char *element = run.req.state().error_element;
        // The element is null when nothing was refused, and building a std::string from null is
        // undefined, so null is turned into an empty string for the comparison.
        EXPECT_EQ(element != nullptr ? std::string(element) : "", refused_value ? "access-operations" : "");
    }
}

// When a value is refused while the request already holds an error element, the old text has to be
// freed before the pointer is replaced, or it would leak.
TEST_F(IetfHandlers, RefusedAccessOperationsReplaceTheEarlierErrorElement)
{
    // Covers both ways into the refusal: a word that is not known, and no value. The cast gives
    // null the same type as the literal; a bare nullptr would stop the list type from being
    // deduced.
    for (const char *value : {"read all", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(value != nullptr ? value : "no value");
        Fresh run(EDIT);
        // Copied through the framework because the handler releases this text with the framework's
        // free. A string literal here could not be freed.
        run.req.state().error_element = yfw_strdup("earlier", "YFW MAP");
        // Drops the copy made by the test itself from the record, so that the calls looked at
        // below are the handler's own.
        run.req.clear_events();
        NodeShape shape("access-operations");
        // A std::string must not be built from a null pointer, so the shape is left without a
        // value in that round.
        if (value != nullptr)
            shape.value = value;
        yhost::SourceTree tree(shape);
        EXPECT_EQ(ietf_ops(run.req.ctx(), tree.root(), run.req.target()), YMAP_E_BAD_VALUE);
        std::vector<std::string> calls = run.req.calls();
        // Guards the step back from end() below, which would be out of range on a shorter list.
        ASSERT_GE(calls.size(), 3u);
        // Just the last three calls are compared, since the two values differ in what comes
        // before: "read all" makes one more write than the missing value. The order matters: free
        // the old text, copy the new name, report the path.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{R"(free("earlier"))", R"(strdup("access-operations", "YFW MAP"))",
                                            "error_path"}));
        EXPECT_STREQ(run.req.state().error_element, "access-operations");
    }
}

// Running out of memory while naming the element must not change the answer. The value is still
// refused and the path still reported; just the name is missing.
TEST_F(IetfHandlers, RefusedAccessOperationsSurviveAFailedCopyOfTheElementName)
{
    for (const char *value : {"read all", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(value != nullptr ? value : "no value");
        Fresh run(EDIT);
        run.req.state().error_element = yfw_strdup("earlier", "YFW MAP");
        // Switched on after "earlier" has been copied. Set one line sooner, it would make that
        // copy fail and leave no old element to replace.
        run.req.faults().fail_strdup = true;
        NodeShape shape("access-operations");
        if (value != nullptr)
            shape.value = value;
        yhost::SourceTree tree(shape);
        EXPECT_EQ(ietf_ops(run.req.ctx(), tree.root(), run.req.target()), YMAP_E_BAD_VALUE);
        // The old text has been freed by now, so the pointer has to be null. Keeping the old
        // address would leave the request pointing at released memory.
        EXPECT_EQ(run.req.state().error_element, nullptr);
        EXPECT_EQ(run.req.error_path_count(), 1u);
    }
}

// The counterpart to a refused word: too many tokens report the error path but do not touch the
// error element. There is no free and no copy on record, and the text that was there before stays.
TEST_F(IetfHandlers, TooManyAccessOperationsLeaveTheEarlierErrorElement)
{
    Fresh run(EDIT);
    run.req.state().error_element = yfw_strdup("earlier", "YFW MAP");
    run.req.clear_events();
    yhost::SourceTree tree(N("access-operations", "create read update delete exec *"));
    EXPECT_EQ(ietf_ops(run.req.ctx(), tree.root(), run.req.target()), YMAP_E_INVALID_ARG);
    expect_calls(run, cleared({"error_path"}));
    EXPECT_STREQ(run.req.state().error_element, "earlier");
}

// ---------------------------------------------------------------- trace lines of normal exits

struct TraceCase {
    const char *what;
    // A std::function and not a plain Handler, because some rows call the container handler, which
    // takes a child count, through a lambda that fixes the count.
    std::function<uint32_t(MapContext *, DataNode *, TargetTree *)> call;
    NodeShape node;
    int32_t kind;
    uint32_t fail_add_at;           // 0: no failing write
    std::vector<std::string> lines; // "<function> <level> <message>", in order
};

// Checks that the End line comes out on refused and failed paths too, so a return that skips it
// would show. Where a handler passes the work to a callback, both write their own pair of lines.
// ietf_ops adds a line naming the kind of request.
TEST_F(IetfHandlers, NormalExitsTraceEndAndAccessOperationsTraceTheirRequest)
{
    const std::string ops = "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations";
    const std::string rpc = "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname";
    const std::string top = "__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm";
    const std::string leaf = "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault";
    const std::string list = "__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group";
    // Expected lines of a handler with a callback inside it. Start lines come from the outside in
    // and End lines from the inside out, with the callback's own lines between them.
    const auto around = [](const std::string &handler, const std::string &callback, std::vector<std::string> inner) {
        std::vector<std::string> lines = {handler + " TRC Start", callback + " TRC Start"};
        lines.insert(lines.end(), inner.begin(), inner.end());
        lines.push_back(callback + " TRC End");
        lines.push_back(handler + " TRC End");
        return lines;
    };
    const Handler ops_handler = ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations;
    // Gives the container handler the three argument form of the table. The count is 0, and the
    // delete still reaches the callback.
    const auto top_handler = [](MapContext *ctx, DataNode *node, TargetTree *target) {
        return ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(ctx, node, 0, target);
    };
    // Rows for a good edit, six tokens and a bad token expect the same lines. Refusal leaves no
    // line of its own here; it shows in the return code and the recorded calls, which other tests
    // check.
    const std::vector<TraceCase> cases = {
        {"access operations read", ops_handler, N("access-operations", "read"), READ, 0,
         around(ops, "ietf_ops", {"ietf_ops TRC Map get/get-config access-ops ietf:leaf to qm:container"})},
        {"access operations delete", ops_handler, N("access-operations", "read").with_op(DELETE), EDIT, 0,
         around(ops, "ietf_ops", {"ietf_ops TRC Map delete-config access-ops ietf:leaf to qm:container"})},
        {"access operations edit", ops_handler, N("access-operations", "read"), EDIT, 0,
         around(ops, "ietf_ops", {"ietf_ops TRC Map edit-config access-ops ietf:leaf to qm:container"})},
        {"access operations, six tokens", ops_handler, N("access-operations", "a b c d e f"), EDIT, 0,
         around(ops, "ietf_ops", {"ietf_ops TRC Map edit-config access-ops ietf:leaf to qm:container"})},
        {"access operations, a bad token", ops_handler, N("access-operations", "read all"), EDIT, 0,
         around(ops, "ietf_ops", {"ietf_ops TRC Map edit-config access-ops ietf:leaf to qm:container"})},
        {"rule type merge", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname, N("rpc-name", "get"), EDIT,
         0, around(rpc, "ietf_rule_type", {})},
        {"rule type refused", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname, N("rule"), EDIT, 0,
         around(rpc, "ietf_rule_type", {})},
        {"top container delete", top_handler, N("nacm").with_op(DELETE), EDIT, 0, around(top, "nacm_top_cb", {})},
        {"top container merge", top_handler, N("nacm"), EDIT, 0, around(top, "nacm_top_cb", {})},
        {"leaf",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny"),
         EDIT,
         0,
         {leaf + " TRC Start", leaf + " TRC End"}},
        {"leaf whose write fails",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny"),
         EDIT,
         1,
         {leaf + " TRC Start", leaf + " TRC End"}},
        {"list entry",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group,
         N("group", {N("name", "a")}),
         READ,
         0,
         {list + " TRC Start", list + " TRC End"}},
    };
    for (const TraceCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        run.req.set_trace(true);
        run.req.faults().fail_add_at = c.fail_add_at;
        run.req.faults().fail_add_code = FRAMEWORK_FAILURE;
        yhost::SourceTree tree(c.node);
        // The result is left unchecked because some rows are meant to fail. This test is about the
        // lines alone.
        c.call(run.req.ctx(), tree.root(), run.req.target());
        std::vector<std::string> lines;
        for (const std::string &line : run.req.trace_lines()) {
            // Cuts a line of the form "...: TRC: ietf_ops:... ctx=...,Start". The first ": " ends
            // the prefix, so level points at "TRC". Adding 5 steps over those three letters and
            // the next ": " to the function name, which runs up to the following colon.
            const size_t level = line.find(": ") + 2, name = level + 5, colon = line.find(':', name);
            // Puts the pieces together as "ietf_ops TRC Start". The message begins after the first
            // comma that follows " ctx=", so commas earlier in the line do not disturb it.
            lines.push_back(line.substr(name, colon - name) + " " + line.substr(level, 3) + " " +
                            line.substr(line.find(',', line.find(" ctx=")) + 1));
        }
        EXPECT_TRUE(ymaptest::lines_match(lines, c.lines));
    }
}

// ---------------------------------------------------------------- failed framework writes

struct FailureCase {
    // A row that makes chosen adds fail. It can name them by position, by path or by both, which
    // is how two different failures are produced in one run.
    const char *what;
    std::function<uint32_t(MapContext *, DataNode *, TargetTree *)> call;
    NodeShape node;
    // Position of the failing add, counted from 1 over the adds of the request. In an edit of
    // access operations positions 1 to 6 are the clears and 7 is the first named flag.
    uint32_t fail_add_at;
    // Native paths whose add fails, with the code it returns. Such a failure is separate from the
    // one by position.
    std::vector<std::pair<std::string, uint32_t>> fail_path;
    // With two failed writes this is the code of the earlier one. A refused value goes before both
    // and gives YMAP_E_BAD_VALUE.
    uint32_t result;
    size_t adds; // every write is still made
};

// A failed write does not stop the handler: it remembers the first failure, makes the remaining
// writes and returns that code unchanged. Stopping early would show as a lower number of adds, and
// overwriting the code as a wrong result in the rows with two failures.
TEST_F(IetfHandlers, TheFirstFailedWriteIsTheResult)
{
    const std::string flags = "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/";
    // Builds the leaf with or without a value. The parameter may be null, which the check inside
    // keeps away from std::string.
    const auto ops = [](const char *value) {
        NodeShape shape("access-operations");
        if (value != nullptr)
            shape.value = value;
        return shape;
    };
    // "read exec" makes 6 clears and 2 sets, so 8 adds. With create failing as add 1 with 0xCAFE
    // and add 8 failing with FRAMEWORK_FAILURE, the result is 0xCAFE and the count is still 8.
    // "read all" makes 6 + 1 adds, because the bad word is met after read has been written.
    const std::vector<FailureCase> cases = {
        {"plain leaf",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,
         N("read-default", "deny"),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"list entry",
         ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group,
         N("group", {N("name", "a")}),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"top container",
         [](MapContext *ctx, DataNode *node, TargetTree *target) {
             return ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(ctx, node, 0, target);
         },
         N("nacm").with_op(DELETE),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"groups container",
         [](MapContext *ctx, DataNode *node, TargetTree *target) {
             // A count of 1 takes the path of a container with children, which adds itself without
             // asking the delete test.
             return ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(ctx, node, 1, target);
         },
         N("groups", {N("group")}),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"key",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,
         N("name", "admin").with_op(DELETE),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"leaf-list entry",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group,
         N("group", "admin"),
         1,
         {},
         FRAMEWORK_FAILURE,
         1},
        {"rule-list ordering index",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name,
         N("name", "rl"),
         1,
         {},
         FRAMEWORK_FAILURE,
         2},
        {"rule-list name",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name,
         N("name", "rl"),
         2,
         {},
         FRAMEWORK_FAILURE,
         2},
        {"rule ordering index",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name,
         N("name", "r1").with_op(DELETE),
         1,
         {},
         FRAMEWORK_FAILURE,
         2},
        {"rule type", ietf_rule_type, N("rpc-name", "get"), 1, {}, FRAMEWORK_FAILURE, 2},
        {"rule type value", ietf_rule_type, N("path", "/").with_op(DELETE), 2, {}, FRAMEWORK_FAILURE, 2},
        {"a cleared flag in a delete", ietf_ops, ops("read").with_op(DELETE), 3, {}, FRAMEWORK_FAILURE, 6},
        {"a cleared flag in an edit", ietf_ops, ops("read exec"), 2, {}, FRAMEWORK_FAILURE, 8},
        {"the last cleared flag of an empty value", ietf_ops, ops(""), 6, {}, FRAMEWORK_FAILURE, 6},
        {"the first set flag", ietf_ops, ops("read exec"), 7, {}, FRAMEWORK_FAILURE, 8},
        {"the last set flag", ietf_ops, ops("read exec"), 8, {}, FRAMEWORK_FAILURE, 8},
        // Two failures with different codes: the earlier one is the result.
        {"a cleared flag before a failed set flag",
         ietf_ops,
         ops("read exec"),
         8,
         {{flags + "create", 0x0000CAFEu}},
         0x0000CAFEu,
         8},
        {"rule type before a failed value",
         ietf_rule_type,
         N("path", "/"),
         2,
         {{"/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/type", 0x0000CAFEu}},
         0x0000CAFEu,
         2},
        {"a bad token after a failed write", ietf_ops, ops("read all"), 7, {}, YMAP_E_BAD_VALUE, 7},
        {"no value after a failed write", ietf_ops, ops(nullptr), 1, {}, YMAP_E_BAD_VALUE, 6},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(EDIT);
        // Gives the request an element to lose, so the check at the end can tell a passed-on
        // failure, which must leave it, from a refusal, which replaces it.
        run.req.state().error_element = yfw_strdup("earlier", "YFW MAP");
        run.req.faults().fail_add_at = c.fail_add_at;
        run.req.faults().fail_add_code = FRAMEWORK_FAILURE;
        // Set in addition to the failing position. For rows with an empty list just the position
        // applies.
        run.req.faults().fail_path = c.fail_path;
        yhost::SourceTree tree(c.node);
        EXPECT_EQ(c.call(run.req.ctx(), tree.root(), run.req.target()), c.result);
        size_t adds = 0;
        // Counts the calls whose text begins with "add(". The delete test, string copies and error
        // path reports are on record too and must not be counted.
        for (const std::string &call : run.req.calls())
            adds += call.rfind("add(", 0) == 0;
        EXPECT_EQ(adds, c.adds);
        // A failed write is passed on as it came: no report of the handler's own, the earlier element
        // kept.  Only a refused value names the element and reports it.
        const bool refused_value = c.result == YMAP_E_BAD_VALUE;
        EXPECT_EQ(run.req.error_path_count(), refused_value ? 1u : 0u);
        EXPECT_STREQ(run.req.state().error_element, refused_value ? "access-operations" : "earlier");
    }
}

// The same promise for reads: a failed add in a content match does not keep the others from being
// made, and its code comes back. A match cut short would name fewer conditions than were asked for
// and so could select more.
TEST_F(IetfHandlers, ContentMatchesMakeEveryAddAndKeepTheFirstFailure)
{
    struct Case {
        const char *what;
        Handler handler;
        NodeShape node;
        uint32_t fail_add_at;
        size_t adds;
    };
    // A rule type match makes 2 adds and an access operations match 6. For "*" the sixth add is
    // the all flag, the one that carries "1", so that row fails on the flag that matters and on
    // the last write at once.
    const std::vector<Case> cases = {
        {"rule type", ietf_rule_type, N("rpc-name", "get"), 1, 2},
        {"rule value", ietf_rule_type, N("path", "/nacm"), 2, 2},
        {"a flag", ietf_ops, N("access-operations", "read"), 2, 6},
        {"the last flag", ietf_ops, N("access-operations", "*"), 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(READ);
        run.req.faults().fail_add_at = c.fail_add_at;
        run.req.faults().fail_add_code = FRAMEWORK_FAILURE;
        yhost::SourceTree tree(c.node);
        EXPECT_EQ(c.handler(run.req.ctx(), tree.root(), run.req.target()), FRAMEWORK_FAILURE);
        size_t adds = 0;
        for (const std::string &call : run.req.calls())
            adds += call.rfind("add(", 0) == 0;
        EXPECT_EQ(adds, c.adds);
        // The failure came from the framework, so the handler returns it without a report of its
        // own.
        EXPECT_EQ(run.req.error_path_count(), 0u);
    }
}

// The node's operation becomes a remove whether or not the native add succeeds. The callback is
// called directly, with a child count of 0, and returns the code of the failed add.
TEST_F(IetfHandlers, FailedTopContainerWriteStillLeavesTheRemove)
{
    Fresh run(EDIT);
    run.req.faults().fail_add_at = 1;
    run.req.faults().fail_add_code = FRAMEWORK_FAILURE;
    yhost::SourceTree tree(N("nacm").with_op(DELETE));
    EXPECT_EQ(nacm_top_cb(run.req.ctx(), tree.root(), 0, run.req.target()), FRAMEWORK_FAILURE);
    EXPECT_EQ(tree.root()->op, REMOVE);
    EXPECT_EQ(run.req.error_path_count(), 0u);
}

// ---------------------------------------------------------------- frame of every handler

struct FrameCase {
    // Several rows may share a name: leaves without a mapping log under the name of the default
    // leaf handler.
    const char *trace_name; // the name the trace lines carry
    std::function<uint32_t(MapContext *, DataNode *, TargetTree *)> call;
};

// Table for the test of missing arguments; a new handler is checked there once it has a row here.
// The default list handler has no row, because it accepts null arguments and returns 0, as
// DefaultHandlersAddNothing shows.
std::vector<FrameCase> every_handler()
{
    // Turns a container handler into the common three argument form with a child count of 1. The
    // inner lambda holds the function pointer by value, so it stays valid after this function has
    // returned.
    const auto container = [](ContainerHandler handler) {
        return [handler](MapContext *ctx, DataNode *node, TargetTree *target) { return handler(ctx, node, 1, target); };
    };
    const auto top = [](MapContext *ctx, DataNode *node, TargetTree *target) {
        return nacm_top_cb(ctx, node, 1, target);
    };
    // clang-format off
    return {
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm", container(ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm)},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups", container(ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups)},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group", ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist", ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule", ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action},
        {"__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf", ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniednotifications},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf", ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container", container(ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container)},
        {"nacm_top_cb", top},
        {"ietf_rule_type", ietf_rule_type},
        {"ietf_ops", ietf_ops},
    };
    // clang-format on
}

bool is_trace_of(const std::string &line, const std::string &level, const std::string &function,
                 const std::string &message)
{
    // The function name is closed in by ": " and ":", so the whole name has to match. Without the
    // closing colon a name that is the beginning of a longer one would match as well.
    const std::string head = ": " + level + ": " + function + ":";
    const size_t at = line.find(head);
    // Asks for a leading '#', the head, a space somewhere after it, and a comma plus the message
    // at the very end. The size test has to come before the compare: it keeps the subtraction from
    // wrapping below zero when the line is shorter than the message.
    return line[0] == '#' && at != std::string::npos && line.find(' ', at + head.size()) != std::string::npos &&
           line.size() > message.size() &&
           line.compare(line.size() - message.size() - 1, std::string::npos, "," + message) == 0;
}

// Checks the shared frame of the handlers in the table: a null node or a null target ends with
// YMAP_E_INVALID_ARG, one error path report, and a Start and an error line under the right name.
// It also collects the filter words of the trace points to see that none is used twice.
TEST_F(IetfHandlers, EveryHandlerRefusesMissingArgumentsUnderItsOwnNameAndFilterWords)
{
    // Holds addresses and not values, so two trace points count as sharing a word when they use
    // the same variable, whatever number is stored in it.
    std::set<const uint32_t *> words;
    std::set<std::string> functions;
    size_t sites = 0;
    for (const FrameCase &c : every_handler()) {
        SCOPED_TRACE(c.trace_name);
        // Leaves out one argument at a time, so a handler that checks just the node or just the
        // target fails in one of the two rounds.
        for (bool null_node : {true, false}) {
            // A plain Request and not a Fresh, since Fresh fails a row on an error line and this
            // test expects one.
            yhost::Request req(EDIT);
            req.set_log_levels(9);
            req.set_trace(true);
            yhost::SourceTree tree(N("read-default", "deny"));
            EXPECT_EQ(c.call(req.ctx(), null_node ? nullptr : tree.root(), null_node ? req.target() : nullptr),
                      YMAP_E_INVALID_ARG);
            EXPECT_EQ(req.calls(), std::vector<std::string>{"error_path"});
            EXPECT_EQ(req.errors(), std::vector<std::string>{"Invalid arguments passed!"});
            const std::vector<std::string> &lines = req.trace_lines();
            // Start and the error line, with no End: this exit differs from the normal ones, which
            // close with End.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_TRUE(is_trace_of(lines[0], "TRC", c.trace_name, "Start")) << lines[0];
            EXPECT_TRUE(is_trace_of(lines[1], "ERR", c.trace_name, "Invalid arguments passed!")) << lines[1];
            // Lets a name contribute its filter words once. The second round for the same handler
            // passes the same trace points again and would otherwise count them twice, making the
            // totals differ without any shared word.
            if (!functions.insert(c.trace_name).second)
                continue; // the unmapped leaves are the default leaf handler and share its sites
            for (const uint32_t *word : req.filter_words())
                words.insert(word);
            sites += req.filter_words().size();
        }
    }
    // The set drops repeats and the sum does not, so the two agree just when all the counted
    // addresses differ.
    EXPECT_EQ(words.size(), sites) << "two trace points share a filter word";
}

// A node without a native counterpart is accepted and dropped: result 0, no add and no delete
// test, even though the node carries a delete.
TEST_F(IetfHandlers, DefaultHandlersAddNothing)
{
    struct Case {
        const char *name;
        std::function<uint32_t(MapContext *, DataNode *, TargetTree *)> call;
        // Messages in order. The default list handler writes End without a Start, so it expects
        // one line where the others expect two.
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_list", ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_list, {"End"}},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf",
         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm,
         {"Start", "End"}},
        {"ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container",
         [](MapContext *ctx, DataNode *node, TargetTree *target) {
             // A count of 3 shows that children do not make the default container add anything,
             // unlike the groups container.
             return ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container(ctx, node, 3, target);
         },
         {"Start", "End"}},
    };
    for (const Case &c : cases) {
        // Run as a read and as an edit, so neither kind can reach a write unnoticed.
        for (int32_t kind : {READ, EDIT}) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            Fresh run(kind);
            run.req.set_trace(true);
            yhost::SourceTree tree(N("enable-nacm", "true").with_op(DELETE));
            EXPECT_EQ(c.call(run.req.ctx(), tree.root(), run.req.target()), 0u);
            expect_calls(run, {});
            const std::vector<std::string> &lines = run.req.trace_lines();
            // Fatal because the loop below uses the same index for both lists.
            ASSERT_EQ(lines.size(), c.messages.size());
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_TRUE(is_trace_of(lines[i], "TRC", c.name, c.messages[i])) << lines[i];
        }
    }
    // The default list handler does not look at its node or target: null for both still gives 0.
    // The Fresh also checks, on leaving the scope, that no error line was written.
    Fresh run(EDIT);
    EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_list(run.req.ctx(), nullptr, nullptr), 0u);
    expect_calls(run, {});
}

} // namespace
