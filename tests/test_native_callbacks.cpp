// Native rule-type and access-operations containers to IETF leaves, driven as the native walk
// drives them: the rule is the current list entry and the container the innermost hierarchy node.
#include <sstream>

#include "support.hpp"

using namespace ymaptest;

namespace
{

// Path of the native rule list, made the current list node by enter(). The two container paths
// below extend it and are the ones the callbacks must hand to their leaf lookups.
constexpr const char *RULE_LIST_PATH = "/nacm/rulelist-classes/rulelist-class/rules/rule";
constexpr const char *RULE_TYPE_PATH = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type";
constexpr const char *ACCESS_OPERATIONS_PATH = "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations";

using Leaves = std::vector<std::pair<const char *, const char *>>; // tag, value (null: no value)

NodeShape container(const char *tag, const Leaves &leaves)
{
    // A null value makes a leaf without text, which differs from a leaf that is not there at all;
    // the callbacks have to treat the two alike. The order of the leaves is kept, so a case can
    // put "value" before "type".
    std::vector<NodeShape> kids;
    for (const auto &[leaf, value] : leaves)
        kids.push_back(value ? N(leaf, value) : N(leaf));
    return N(tag, kids).with_ns(YMAP_NATIVE_CFG_NS);
}

struct NativeCallbackTest : MapTest {
    // A native rule holding the container; the rule entered at level 2, the container at level 1.
    DataNode *enter(const NodeShape &shape)
    {
        // The container has to stay the second child, after rule-name, because the next line picks
        // it by index 1.
        DataNode *rule = build(N("rule", {N("rule-name", "r1"), shape}).with_ns(YMAP_NATIVE_CFG_NS));
        DataNode *inner = &rule->children[1];
        yfw_map_add_to_node_hierarchy(req.ctx(), rule, 2);
        yfw_map_update_current_list_node(req.ctx(), RULE_LIST_PATH);
        yfw_map_add_to_node_hierarchy(req.ctx(), inner, 1);
        // Drops the events of this setup, so that expect_calls() sees what the callback does and
        // nothing from the preparation.
        req.clear_events();
        return inner;
    }

    // The messages logged since log record `from` (text after the prefix).
    std::vector<std::string> messages(size_t from = 0) const
    {
        std::vector<std::string> out;
        // Cuts at the first comma of the record; commas in the message itself stay in.
        for (size_t i = from; i < req.log_records().size(); ++i)
            out.push_back(req.log_records()[i].line.substr(req.log_records()[i].line.find(',') + 1));
        return out;
    }

    void leave(DataNode *inner)
    {
        // Takes the container out first and its rule second, the reverse of enter(). Clearing the
        // output keeps one case's leaf out of the next case's checks.
        yfw_map_remove_from_node_hierarchy(req.ctx(), inner);
        yfw_map_remove_from_node_hierarchy(req.ctx(), inner->parent);
        req.target_tree().clear();
    }
};

std::string lookup(const char *path, const char *leaf, const char *value)
{
    // Gives the recorded form of one leaf lookup, for example node_info(PATH, type) = "data-node".
    // An absent leaf and a leaf without text both read null.
    return std::string("node_info(") + path + ", " + leaf +
           ") = " + (value ? "\"" + std::string(value) + "\"" : "null");
}

std::string add_leaf(const char *path, const std::string &value)
{
    // Both callbacks write a plain leaf, so the operation node is null and the list flag 0 in each
    // expected add.
    return std::string("add(") + path + ", ietf, \"" + value + "\", op=null, list=0)";
}

} // namespace

TEST_F(NativeCallbackTest, RuleTypeBecomesPathOrRpcName)
{
    struct Case {
        const char *name;
        Leaves leaves;
        const char *ietf_path; // null: nothing written
    };
    // The type has to match exactly: "data-node " with a blank and "Data-node" write nothing. Such
    // a case still returns 0 and logs no error, like a rule with a missing type or value.
    const std::vector<Case> cases = {
        {"data node", {{"type", "data-node"}, {"value", "/nacm"}}, "/nacm/rule-list/rule/path"},
        {"protocol operation",
         {{"type", "protocol-operation"}, {"value", "edit-config"}},
         "/nacm/rule-list/rule/rpc-name"},
        {"value before type", {{"value", "get"}, {"type", "protocol-operation"}}, "/nacm/rule-list/rule/rpc-name"},
        {"notification", {{"type", "notification"}, {"value", "x"}}, nullptr},
        {"type with a trailing blank", {{"type", "data-node "}, {"value", "/nacm"}}, nullptr},
        {"type in another case", {{"type", "Data-node"}, {"value", "/nacm"}}, nullptr},
        {"no type", {{"value", "/nacm"}}, nullptr},
        {"no value", {{"type", "data-node"}}, nullptr},
        {"value leaf without text", {{"type", "data-node"}, {"value", nullptr}}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataNode *node = enter(container("rule-type", c.leaves));
        // Log records pile up over the cases; the position taken here lets messages(from) return
        // this case's lines alone.
        size_t from = req.log_records().size();
        EXPECT_EQ(qm_rule_type(req.ctx(), node, node->child_count, req.target()), 0u);
        const char *type = nullptr, *value = nullptr;
        // The conditional picks which of the two pointers is assigned. A leaf that the case does
        // not list stays null, the same as one listed without text.
        for (const auto &[leaf, text] : c.leaves)
            (std::string(leaf) == "type" ? type : value) = text;
        // Both lookups are expected in this fixed order, type and then value, whatever the order
        // of the leaves and even if the type is missing.
        std::vector<std::string> calls = {lookup(RULE_TYPE_PATH, "type", type), lookup(RULE_TYPE_PATH, "value", value)};
        if (c.ietf_path)
            calls.push_back(add_leaf(c.ietf_path, value));
        expect_calls(req, calls);
        EXPECT_TRUE(lines_match(messages(from), {"Start", "Map rule-type", "End"}));
        if (c.ietf_path) {
            EXPECT_NE(req.target_tree().to_paths().find(std::string(c.ietf_path) + " = " + value), std::string::npos);
        } else {
            EXPECT_TRUE(req.target_tree().empty());
        }
        leave(node);
    }
    expect_no_errors();
}

TEST_F(NativeCallbackTest, AccessOperationsBecomeOneValue)
{
    struct Case {
        const char *name;
        Leaves leaves;
        const char *value; // null: nothing written; "": the empty value
    };
    // A flag counts as set for the exact text "1" and nothing else, so "true", "1 " and "01" give
    // the empty value. The longest value, "create read update delete exec *", has 32 characters
    // and fits the 64-byte buffer with its terminator.
    const std::vector<Case> cases = {
        {"read and exec", {{"read", "1"}, {"exec", "1"}, {"create", "0"}}, "read exec"},
        {"all alone", {{"all", "1"}}, "*"},
        {"create and all", {{"all", "1"}, {"create", "1"}}, "create *"},
        {"every flag (the longest value)",
         {{"create", "1"}, {"read", "1"}, {"update", "1"}, {"delete", "1"}, {"exec", "1"}, {"all", "1"}},
         "create read update delete exec *"},
        {"names in their own order whatever the leaves' order",
         {{"exec", "1"}, {"delete", "1"}, {"create", "1"}},
         "create delete exec"},
        {"only update present", {{"update", "1"}}, "update"},
        // Flags present but none set: the empty set, which applies to no operation (an absent IETF
        // leaf would mean "*").
        {"no flag set", {{"create", "0"}, {"read", "0"}, {"all", "0"}}, ""},
        {"six flags 0",
         {{"create", "0"}, {"read", "0"}, {"update", "0"}, {"delete", "0"}, {"exec", "0"}, {"all", "0"}},
         ""},
        {"only all present, 0", {{"all", "0"}}, ""},
        {"true and other texts are not set", {{"read", "true"}, {"exec", "1 "}, {"all", "01"}}, ""},
        {"flag without text", {{"read", nullptr}}, nullptr},
        {"no flag leaf at all", {{"comment", "x"}}, nullptr},
    };
    // The callback's order of lookups, which is also the order of the names in the value; "all"
    // comes last and appears there as "*".
    const char *order[] = {"create", "read", "update", "delete", "exec", "all"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataNode *node = enter(container("access-operations", c.leaves));
        size_t from = req.log_records().size();
        EXPECT_EQ(qm_ops(req.ctx(), node, node->child_count, req.target()), 0u);
        std::vector<std::string> calls;
        for (const char *flag : order) {
            const char *text = nullptr;
            for (const auto &[leaf, value] : c.leaves)
                if (std::string(leaf) == flag)
                    text = value;
            // Six lookups are expected in every case, also for flags that are absent; a leaf with
            // another name, such as "comment", is not looked up.
            calls.push_back(lookup(ACCESS_OPERATIONS_PATH, flag, text));
        }
        if (c.value)
            calls.push_back(add_leaf("/nacm/rule-list/rule/access-operations", c.value));
        expect_calls(req, calls);
        // The value is built by bounded appends to one 64-byte buffer: each name, a blank between.
        std::vector<std::string> appends, expected_appends;
        for (const std::string &e : req.events())
            if (e.rfind("strcat(", 0) == 0)
                appends.push_back(e);
        // Splits the expected value back into names. "read exec" gives the appends "read", " " and
        // "exec"; a null value and the empty value both give no append.
        std::istringstream names(c.value ? c.value : "");
        for (std::string name; names >> name;) {
            if (!expected_appends.empty())
                expected_appends.push_back("strcat(64, \" \")");
            expected_appends.push_back("strcat(64, \"" + name + "\")");
        }
        EXPECT_EQ(appends, expected_appends);
        EXPECT_TRUE(lines_match(messages(from), {"Start", "Map access-operations qm:container to ietf:leaf", "End"}));
        // The empty value still creates the leaf, so the output is empty just where the expected
        // value is null.
        EXPECT_EQ(req.target_tree().empty(), c.value == nullptr);
        leave(node);
    }
    expect_no_errors();
}

TEST_F(NativeCallbackTest, NoChildrenMeansNoLookup)
{
    DataNode *rule_type = enter(container("rule-type", {{"type", "data-node"}, {"value", "/nacm"}}));
    EXPECT_EQ(qm_rule_type(req.ctx(), rule_type, 0, req.target()), 0u);
    // The count of 0 decides, although the node has two children. Since no leaf is looked up, the
    // rule-type container can serve for this callback too.
    EXPECT_EQ(qm_ops(req.ctx(), rule_type, 0, req.target()), 0u);
    expect_calls(req, {});
    EXPECT_TRUE(lines_match(messages(), {"Start", "No subtrees", "End", "Start", "No subtrees", "End"}));
    EXPECT_TRUE(req.target_tree().empty());
    expect_no_errors();
}

TEST_F(NativeCallbackTest, WrittenTheSameInEveryRequest)
{
    // A delete of the whole rule: the IETF leaf still carries no operation node.
    req.set_kind(1);
    DataNode *ops = enter(container("access-operations", {{"read", "1"}}));
    // Marks the rule itself, not the container. The add below must still carry op=null, so the
    // callback may not take the operation over from the rule.
    ops->parent->op = 3;
    ops->parent->flags |= 0x10;
    EXPECT_EQ(qm_ops(req.ctx(), ops, 1, req.target()), 0u);
    EXPECT_EQ(req.calls().back(), add_leaf("/nacm/rule-list/rule/access-operations", "read"));
    EXPECT_EQ(req.target_tree().to_paths(),
              "/nacm\n/nacm/rule-list\n/nacm/rule-list/rule\n/nacm/rule-list/rule/access-operations = read\n");
}

TEST_F(NativeCallbackTest, FailingAddIsPassedThrough)
{
    // Each path has its own code: one that a walk treats as the end of an entry, and one from
    // outside the library. A callback has to return both as they are and turn neither into 0.
    req.faults().fail_path = {{"/nacm/rule-list/rule/access-operations", YMAP_SUBTREE_DONE},
                              {"/nacm/rule-list/rule/path", 0x00C0FFEEu}};
    DataNode *ops = enter(container("access-operations", {{"all", "1"}}));
    EXPECT_EQ(qm_ops(req.ctx(), ops, 1, req.target()), YMAP_SUBTREE_DONE);
    EXPECT_EQ(messages().back(), "End");
    // The first rule must be out of the hierarchy before enter() puts the next one in.
    leave(ops);

    DataNode *rule_type = enter(container("rule-type", {{"type", "data-node"}, {"value", "/nacm"}}));
    EXPECT_EQ(qm_rule_type(req.ctx(), rule_type, 2, req.target()), 0x00C0FFEEu);
    EXPECT_EQ(messages().back(), "End");
    EXPECT_TRUE(req.target_tree().empty());
    EXPECT_EQ(req.error_path_count(), 0u) << "a failing add is the framework's report, not ours";
    expect_no_errors();
}
