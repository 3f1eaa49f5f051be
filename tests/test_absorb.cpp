// Target trees put together: a tree built by the adds of a later part of a walk, taken into the tree
// of the part before it, is the tree that one request making all the adds in order builds, and
// later adds find their nodes in it as they would there.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support.hpp"

using yhost::Request;

namespace
{

// CFG is the namespace an Add takes unless it names another one. OPER goes with the /aaa-nacm
// paths, so that a single tree can hold top nodes of different namespaces.
constexpr const char *CFG = YMAP_NATIVE_CFG_NS;
constexpr const char *OPER = YMAP_NATIVE_OPER_NS;

// One call of yfw_map_datatree_add_path_flagged as run() makes it. The cases fill the members by
// position, so their order matters: {RLC, nullptr, -1, 1} is a path without a value or an
// operation node, with the list flag set. Only the addresses of the texts are kept, so each text
// must outlive the Add.
struct Add {
    const char *path;
    const char *value = nullptr;
    int op = -1; // the operation node's own operation; -1: no operation node
    // With 1 the add opens a new list entry at its path; with 0 it goes into the newest entry
    // there.
    int list = 0;
    const char *ns = CFG;
};

// Operation nodes for the adds, one per operation.
DataNode *op_node(int op)
{
    // Static, so that the returned address stays valid after the call. There are five slots and
    // the index is not checked, so op must be 0 to 4; -1 has to be sorted out by the caller.
    static DataNode nodes[5];
    DataNode &node = nodes[op];
    node.tag = "op";
    node.op = op;
    node.flags = YMAP_FLAG_EXPLICIT_OP;
    return &node;
}

// ASSERT_EQ returns from this function only: after a failed add the remaining adds are skipped and
// the failure is recorded, but the calling test goes on.
void run(Request &request, const std::vector<Add> &adds)
{
    // The test is for op >= 0 because 0 is an operation too: {"/nacm/read-default", "deny", 0}
    // passes a node whose op is 0, while the default -1 passes no node at all.
    for (const Add &a : adds)
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(request.ctx(), request.target(), a.path, a.ns, a.value,
                                                    a.op >= 0 ? op_node(a.op) : nullptr, nullptr, a.list, 0),
                  0u)
            << a.path;
}

// Both renderings are joined, so one comparison of two trees covers their list of paths as well as
// their XML.
std::string shown(const yhost::Target &tree)
{
    return tree.to_paths() + tree.to_xml();
}

// The first adds, the later ones (walked apart and taken in), and adds made after both.
struct Case {
    // Shown by SCOPED_TRACE with every failure inside the case, since all cases run in one loop of
    // the same test.
    const char *name;
    // Either of the first two lists may be empty, which gives the cases of an empty tree before or
    // after the absorb.
    std::vector<Add> first, later, after;
};

// Leaves numbered from 0, each with the value "v": many_leaves("/nacm", 12) gives /nacm/leaf-0 to
// /nacm/leaf-11. The case that adds /nacm/leaf-12 afterwards counts on that number being free.
std::vector<Add> many_leaves(const char *parent_path, int count)
{
    // A deque does not move its elements on push_back, so the c_str() pointers handed out earlier
    // stay valid. A vector would move the strings when it grows, and short ones hold their
    // characters inside the string object. Being static, it also outlives the returned adds; each
    // call appends to it.
    static std::deque<std::string> paths; // the adds keep the addresses of their paths
    std::vector<Add> adds;
    for (int i = 0; i < count; ++i) {
        paths.push_back(std::string(parent_path) + "/leaf-" + std::to_string(i));
        adds.push_back({paths.back().c_str(), "v"});
    }
    return adds;
}

// Takes its first list by value and appends to that copy, so the adds of b run after those of a.
std::vector<Add> joined(std::vector<Add> a, const std::vector<Add> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These paths nest, each list's path being the start of the paths below it. A case opens an entry
// with RLC or RULE and the list flag, then fills it through RLC_NAME or RULE_NAME without the
// flag.
const char *const RLC = "/nacm/rulelist-classes/rulelist-class";
const char *const RLC_NAME = "/nacm/rulelist-classes/rulelist-class/rulelist-name";
const char *const RULE = "/nacm/rulelist-classes/rulelist-class/rules/rule";
const char *const RULE_NAME = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-name";

std::vector<Case> cases()
{
    // No add opens a rulelist-class for these rules. Walked apart, they get containers of their
    // own, yet after the absorb they must lie in the class that the first part opened last, as
    // they do when one request makes all the adds.
    std::vector<Add> entries_after;
    for (int i = 0; i < 12; ++i) { // more children than a parent scans: they are indexed
        entries_after.push_back({RULE, nullptr, -1, 1});
        entries_after.push_back({RULE_NAME, i % 2 ? "odd" : "even"});
    }
    // In the second case the later part starts with a rule name but no rule, so "renamed" must
    // replace "a1" in the rule that the first part opened, and "a2" belongs to a new rule after
    // it. In the third, read-default goes from "deny" with operation 0 to "permit" with 3, while
    // write-default keeps "permit", because the later add has no value, and takes operation 4.
    return {
        {"entries follow the entries before, under the same containers",
         {{RLC, nullptr, -1, 1}, {RLC_NAME, "a"}, {RULE, nullptr, -1, 1}, {RULE_NAME, "a1"}},
         {{RLC, nullptr, -1, 1}, {RLC_NAME, "b"}, {RULE, nullptr, -1, 1}, {RULE_NAME, "b1"}},
         {{RLC_NAME, "b-again"}, {RULE, nullptr, -1, 1}}},
        {"a later add without the list flag goes into the newest entry before it",
         {{RLC, nullptr, -1, 1}, {RULE, nullptr, -1, 1}, {RULE_NAME, "a1"}},
         {{RULE_NAME, "renamed"},
          {"/nacm/rulelist-classes/rulelist-class/rules/rule/action", "deny"},
          {RULE, nullptr, -1, 1},
          {RULE_NAME, "a2"}},
         {{"/nacm/rulelist-classes/rulelist-class/rules/rule/comment", "last"}}},
        {"the later value and operation win; no value keeps the value",
         {{"/nacm/read-default", "deny", 0}, {"/nacm/write-default", "permit"}, {"/nacm/exec-default", "deny"}},
         {{"/nacm/read-default", "permit", 3}, {"/nacm/write-default", nullptr, 4}, {"/nacm/groups", nullptr, 1}},
         {{"/nacm/exec-default", "permit"}}},
        {"an indexed parent before and after",
         joined(many_leaves("/nacm", 12), {{RLC, nullptr, -1, 1}}),
         joined({{"/nacm/leaf-3", "changed"}}, entries_after),
         {{"/nacm/leaf-5", "then"}, {"/nacm/leaf-12", "new"}, {RULE_NAME, "newest"}}},
        {"new tops, new namespaces and operations below them",
         {{"/nacm/groups/group", nullptr, -1, 1}, {"/nacm/groups/group/group-name", "g"}},
         {{"/aaa-nacm/counters/denied-operations", "7", -1, 0, OPER},
          {"/nacm/groups/group/user-name", "u", 2, 1},
          {"/other/x", "y", 3, 0, "urn:example:other"}},
         {{"/aaa-nacm/counters/denied-data-writes", "8", -1, 0, OPER}, {"/other/z", "w"}}},
        {"an empty tree before", {}, {{RLC, nullptr, -1, 1}, {RLC_NAME, "b"}}, {{RLC_NAME, "c"}}},
        {"an empty tree after", {{RLC, nullptr, -1, 1}, {RLC_NAME, "a"}}, {}, {{RLC, nullptr, -1, 1}}},
    };
}

TEST(TargetAbsorb, BuildsTheTreeOfAllAddsInOrder)
{
    // The loop keeps the vector returned by cases() alive until it ends, so the references to its
    // elements stay valid.
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Request whole(YMAP_KIND_EDIT), first(YMAP_KIND_EDIT);
        // Held by pointer so that it can be destroyed while the tree that absorbed its nodes is
        // still in use.
        auto later = std::make_unique<Request>(YMAP_KIND_EDIT);
        run(whole, c.first);
        run(whole, c.later);
        run(first, c.first);
        run(*later, c.later);
        ASSERT_TRUE(first.target_tree().absorb(later->target_tree()));
        later.reset(); // nothing of the absorbed tree is left behind in its request
        EXPECT_EQ(shown(first.target_tree()), shown(whole.target_tree()));
        // Later adds depend on what the tree remembers as its newest entries. In the first case
        // "b-again" must replace "b" in the second class; if the absorb left the newest entry
        // where it was, it would land in the class named "a".
        run(whole, c.after);
        run(first, c.after);
        EXPECT_EQ(shown(first.target_tree()), shown(whole.target_tree()));
    }
}

TEST(TargetAbsorb, SeveralTreesInTurnAndTheEmptiedOneIsReusable)
{
    Request whole(YMAP_KIND_EDIT), into(YMAP_KIND_EDIT), part(YMAP_KIND_EDIT);
    for (int round = 0; round < 3; ++round) {
        // Rounds 0 and 2 both name their entry "other", so the comparison also covers entries that
        // look alike and must not be merged or dropped in a way that one request would not do.
        std::vector<Add> adds{{RLC, nullptr, -1, 1}, {RLC_NAME, round == 1 ? "one" : "other"}, {RULE, nullptr, -1, 1}};
        run(whole, adds);
        run(part, adds);
        // The same part is filled again in the next round. Anything left in it would be carried
        // over a second time, and the result would hold more than the reference.
        ASSERT_TRUE(into.target_tree().absorb(part.target_tree()));
        EXPECT_TRUE(part.target_tree().empty());
    }
    EXPECT_EQ(shown(into.target_tree()), shown(whole.target_tree()));
}

// Several requests at once, their nodes renumbered on threads: the tree of all their adds in order.
TEST(TargetAbsorb, SeveralRequestsAtOnce)
{
    Request whole(YMAP_KIND_EDIT), into(YMAP_KIND_EDIT);
    std::vector<std::unique_ptr<Request>> parts;
    std::vector<Request *> slices;
    for (const Case &c : cases()) {
        // Seven cases give 14 slices, two of them without any adds. The slices are in the order in
        // which the reference makes the same adds, which is what the absorb has to keep.
        for (const std::vector<Add> *adds : {&c.first, &c.later}) {
            run(whole, *adds);
            parts.push_back(std::make_unique<Request>(YMAP_KIND_EDIT));
            run(*parts.back(), *adds);
            slices.push_back(parts.back().get());
        }
    }
    ASSERT_TRUE(into.absorb(slices, 3));
    EXPECT_EQ(shown(into.target_tree()), shown(whole.target_tree()));
    for (Request *slice : slices)
        EXPECT_TRUE(slice->target_tree().empty());
    // Both paths exist already by now: the name must go to the newest rule, and leaf-7, which came
    // with the case of many leaves, must be found again among the joined children.
    run(whole, {{RULE_NAME, "after"}, {"/nacm/leaf-7", "again"}});
    run(into, {{RULE_NAME, "after"}, {"/nacm/leaf-7", "again"}});
    EXPECT_EQ(shown(into.target_tree()), shown(whole.target_tree()));
}

// The declarations a value needs travel with its node, and a node both trees hold gets both's.
TEST(TargetAbsorb, CarriesTheDeclarationsOfValues)
{
    std::string error;
    auto source = yhost::SourceTree::from_xml(
        "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm' xmlns:if='urn:example:if'"
        " xmlns:sys='urn:example:sys'><rule-list><name>a</name><rule><name>r</name><path>/if:a</path></rule>"
        "<rule><name>s</name><path>/sys:b</path></rule></rule-list></nacm>",
        &error);
    ASSERT_TRUE(source) << error;
    DataNode *rules = &source->root()->children[0];
    // The first child of the rule-list is its name, so the rules start at index 1; inside a rule,
    // index 1 is the path after the name. The check on the tag below guards these positions.
    DataNode *path_if = &rules->children[1].children[1], *path_sys = &rules->children[2].children[1];
    ASSERT_STREQ(path_if->tag, "path");
    // The leaf is passed along with its value because the text /if:a alone does not tell which
    // namespace the prefix stands for. Without a leaf the add has no value either.
    auto add = [](Request &r, const char *path, DataNode *leaf, int list = 0) {
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), path, CFG, leaf ? leaf->value : nullptr, leaf,
                                                    nullptr, list, 0),
                  0u);
    };
    const char *value = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/value";
    Request whole(YMAP_KIND_EDIT), first(YMAP_KIND_EDIT), later(YMAP_KIND_EDIT);
    // The reference takes part in both loops, while first and later get one half each. Both halves
    // add /nacm/shared, so that node exists in both trees when they are joined.
    for (Request *r : {&whole, &first}) {
        add(*r, RULE, nullptr, 1);
        add(*r, value, path_if);
        add(*r, "/nacm/shared", path_if);
    }
    for (Request *r : {&whole, &later}) {
        add(*r, RULE, nullptr, 1);
        add(*r, value, path_sys);
        add(*r, "/nacm/shared", path_sys);
    }
    ASSERT_TRUE(first.absorb(later));
    EXPECT_EQ(first.target_tree().to_xml(), whole.target_tree().to_xml());
    // Comparing the two trees would not notice if both lost a declaration, so the expected tag is
    // also spelled out.
    EXPECT_NE(whole.target_tree().to_xml().find("<shared xmlns:if=\"urn:example:if\" xmlns:sys=\"urn:example:sys\">"),
              std::string::npos)
        << whole.target_tree().to_xml();
}

// Many parts put together on threads at once, each with values that declare prefixes, into a tree
// that has some of its own: every node keeps its own declarations, and a node all of them hold gets
// them all.
TEST(TargetAbsorb, CarriesTheDeclarationsOfManyPartsAtOnce)
{
    std::string error;
    auto source = yhost::SourceTree::from_xml(
        "<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm' xmlns:if='urn:example:if'"
        " xmlns:sys='urn:example:sys' xmlns:x='urn:example:x'><rule-list><name>a</name>"
        "<rule><name>r</name><path>/if:a</path></rule><rule><name>s</name><path>/sys:b</path></rule>"
        "<rule><name>t</name><path>/x:c</path></rule></rule-list></nacm>",
        &error);
    ASSERT_TRUE(source) << error;
    const DataNode *rules = &source->root()->children[0];
    DataNode *paths[] = {&rules->children[1].children[1], &rules->children[2].children[1],
                         &rules->children[3].children[1]};
    const char *value = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/value";
    auto add_part = [&](Request &r, size_t part) {
        for (size_t i = 0; i < 40; ++i) { // more than a part's table starts with
            // Neighbouring rules need different prefixes, and each part starts at another one:
            // part 1 uses paths 1, 2, 0 and so on. A declaration attached to the wrong node after
            // the joining therefore shows in the XML.
            DataNode *leaf = paths[(part + i) % 3];
            ASSERT_EQ(
                yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), RULE, CFG, nullptr, nullptr, nullptr, 1, 0), 0u);
            ASSERT_EQ(
                yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), value, CFG, leaf->value, leaf, nullptr, 0, 0),
                0u);
        }
        // Parts 0, 1 and 2 bring the three different values to the shared node, and parts 3 to 9
        // bring them again. The tag expected at the end holds each declaration once.
        DataNode *shared = paths[part % 3];
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/nacm/shared", CFG, shared->value, shared,
                                                    nullptr, 0, 0),
                  0u);
    };
    constexpr size_t kParts = 9;
    Request whole(YMAP_KIND_EDIT), into(YMAP_KIND_EDIT);
    add_part(whole, 0);
    add_part(into, 0);
    std::vector<std::unique_ptr<Request>> parts;
    std::vector<Request *> slices;
    // Starts at 1 because part 0 was added to the receiving request directly, so that its tree is
    // not empty when the others arrive.
    for (size_t i = 1; i <= kParts; ++i) {
        add_part(whole, i);
        add_part(*parts.emplace_back(std::make_unique<Request>(YMAP_KIND_EDIT)), i);
        slices.push_back(parts.back().get());
    }
    ASSERT_TRUE(into.absorb(slices, 4));
    EXPECT_EQ(into.target_tree().to_xml(), whole.target_tree().to_xml());
    EXPECT_NE(into.target_tree().to_xml().find(
                  "<shared xmlns:if=\"urn:example:if\" xmlns:sys=\"urn:example:sys\" xmlns:x=\"urn:example:x\">"),
              std::string::npos)
        << into.target_tree().to_xml();
}

// Parts that keep their values where they lie in one source share the windows over its texts: a
// thousand parts each keeping a value from a 4 MiB block would need more windows than a tree has.
TEST(TargetAbsorb, PartsKeepingValuesOfOneSourceShareItsWindows)
{
    const std::string big(4u << 20, 'a');
    std::string error;
    // Declared before the requests and so destroyed after them: their trees keep pointing into its
    // texts.
    auto source =
        yhost::SourceTree::from_xml("<nacm xmlns='urn:ietf:params:xml:ns:yang:ietf-netconf-acm'><rule-list><name>" +
                                        big + "</name></rule-list></nacm>",
                                    &error);
    ASSERT_TRUE(source) << error;
    const char *name = source->root()->children[0].children[0].value;
    ASSERT_EQ(std::string(name), big);
    constexpr size_t kParts = 1000;
    Request into(YMAP_KIND_EDIT);
    into.set_record(false);
    into.borrow_values(*source);
    std::vector<std::unique_ptr<Request>> parts;
    std::vector<Request *> slices;
    for (size_t i = 0; i < kParts; ++i) {
        Request &part = *parts.emplace_back(std::make_unique<Request>(YMAP_KIND_EDIT));
        part.set_record(false);
        // Every part borrows from the same source as the receiving request. Copied instead, a
        // thousand values of 4 MiB would take about 4 GB.
        part.borrow_values(*source);
        ASSERT_EQ(
            yfw_map_datatree_add_path_flagged(part.ctx(), part.target(), RLC, CFG, nullptr, nullptr, nullptr, 1, 0),
            0u);
        ASSERT_EQ(
            yfw_map_datatree_add_path_flagged(part.ctx(), part.target(), RLC_NAME, CFG, name, nullptr, nullptr, 0, 0),
            0u);
        slices.push_back(&part);
    }
    ASSERT_TRUE(into.absorb(slices, 4));
    const yhost::Target &tree = into.target_tree();
    // The adds make a single chain down to the list, so the first child on each level is the only
    // one.
    const yhost::TargetNode &nacm = *tree.children(tree.root()).begin();
    const yhost::TargetNode &classes = *tree.children(nacm).begin();
    size_t entries = 0;
    for (const yhost::TargetNode &entry : tree.children(classes)) {
        ++entries;
        const yhost::TargetNode &entry_name = *tree.children(entry).begin();
        EXPECT_EQ(tree.value(entry_name), name); // still where it lies in the source
    }
    // The loop above would also pass without a single entry; the count rules that out.
    EXPECT_EQ(entries, kParts);
}

} // namespace
