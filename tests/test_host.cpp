// The host framework itself: target trees, source trees and XML, the framework's state and lookups,
// the recorder's text forms, faults, the invariants checker and text tracking.
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "support.hpp"
#include "ymap_host/io.hpp"

using namespace ymaptest;
using yhost::Request;
using yhost::SourceTree;

namespace
{

// Tests the host side on its own, calling the framework functions directly and without running a
// translation. Most tests build or parse a source tree, pass its nodes to those functions through
// a request's context, and then compare the target tree, the recorded events or the noted
// violations. The reader tests feed the same XML through different routes (memory, mapped file,
// several parsers) and require the same tree or the same message. The rest cover injected faults,
// snapshots checked against later states, tracked texts, pipes and threads.
constexpr const char *IETF = YMAP_IETF_NACM_NS;
constexpr const char *CFG = YMAP_NATIVE_CFG_NS;
constexpr const char *OPER = YMAP_NATIVE_OPER_NS;
constexpr const char *NC = "urn:ietf:params:xml:ns:netconf:base:1.0";

// Shorthand for an add to the request's own target tree that does not ask for the created node. A
// nonzero list starts a new entry or value; 0 reuses the newest one.
uint32_t add(Request &req, const char *path, const char *value = nullptr, DataNode *op_node = nullptr, int list = 0,
             const char *ns = CFG)
{
    return yfw_map_datatree_add_path_flagged(req.ctx(), req.target(), path, ns, value, op_node, nullptr, list, 0);
}

std::string pointer_text(const void *p)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Source nodes that serve as operation nodes: their own operation, an inherited one, none.
NodeShape operation_nodes()
{
    // Each with_op belongs to the bracket it follows, so 3 (delete) sits on 'deleted' and
    // 'inherits' has nothing of its own. 'replaced' carries 1 (replace).
    return N("ops", {N("deleted", {N("inherits", "x")}).with_op(3), N("replaced").with_op(1), N("plain")});
}

} // namespace

// ---------------------------------------------------------------- target trees
TEST_F(MapTest, TargetTreeFollowsTheAdds)
{
    struct Add {
        const char *path;
        const char *value;
        const char *op_node; // tag of a node of operation_nodes(), or null
        int list;
    };
    struct Case {
        const char *name;
        std::vector<Add> adds;
        // A borrowed pointer: the rows below use literals, and the generated ones point into
        // many_paths, which has to live as long as the cases.
        const char *paths;
    };
    // Each row runs on a fresh request. The expected text has one line per node, parents before
    // children, with the value after ' = ' and the operation in square brackets.
    std::vector<Case> cases = {
        {"containers on demand",
         {{"/nacm/groups/group/name", "admin", nullptr, 0}},
         "/nacm\n/nacm/groups\n/nacm/groups/group\n/nacm/groups/group/name = admin\n"},
        {"the list flag starts an entry; later paths go to the newest",
         {{"/nacm/groups/group", nullptr, nullptr, 1},
          {"/nacm/groups/group/name", "a", nullptr, 0},
          {"/nacm/groups/group", nullptr, nullptr, 1},
          {"/nacm/groups/group/name", "b", nullptr, 0}},
         "/nacm\n/nacm/groups\n/nacm/groups/group\n/nacm/groups/group/name = a\n"
         "/nacm/groups/group\n/nacm/groups/group/name = b\n"},
        {"a leaf added again is updated",
         {{"/nacm/read-default", "permit", nullptr, 0}, {"/nacm/read-default", "deny", nullptr, 0}},
         "/nacm\n/nacm/read-default = deny\n"},
        {"leaf-list values with the list flag",
         {{"/nacm/group/user-name", "alice", nullptr, 1}, {"/nacm/group/user-name", "bob", nullptr, 1}},
         "/nacm\n/nacm/group\n/nacm/group/user-name = alice\n/nacm/group/user-name = bob\n"},
        {"operation of the operation node: own, inherited, explicit replace, none",
         {{"/nacm/a", "1", "deleted", 0},
          {"/nacm/b", "2", "inherits", 0},
          {"/nacm/c", nullptr, "replaced", 0},
          {"/nacm/d", "4", "plain", 0}},
         "/nacm\n/nacm/a = 1 [delete]\n/nacm/b = 2 [delete]\n/nacm/c [replace]\n/nacm/d = 4\n"},
        {"an update without value keeps the value and takes the operation",
         {{"/nacm/a", "1", nullptr, 0}, {"/nacm/a", nullptr, "deleted", 0}},
         "/nacm\n/nacm/a = 1 [delete]\n"},
    };
    // Many entries under one parent, each leaf to the newest: up to 8 children are scanned, from the
    // 9th on they are looked up by index; 7, 8, 9 and 20 entries, then a leaf beside them.
    std::vector<std::string> values;
    // Filled completely before the adds take c_str() pointers from it; growing the vector later
    // could move the strings and leave those pointers dangling.
    for (int i = 0; i < 20; ++i)
        values.push_back(std::to_string(i));
    // A deque does not move its elements when one is added at the end, so the c_str() pointers
    // kept in earlier cases stay valid. A vector would not promise that.
    std::deque<std::string> many_paths;
    const std::vector<std::pair<int, const char *>> sizes = {
        {7, "7 entries"}, {8, "8 entries"}, {9, "9 entries"}, {20, "20 entries"}};
    for (const auto &[entries, name] : sizes) {
        Case many{name, {}, nullptr};
        std::string &paths = many_paths.emplace_back("/nacm\n");
        for (int i = 0; i < entries; ++i) {
            many.adds.push_back({"/nacm/group", nullptr, nullptr, 1});
            many.adds.push_back({"/nacm/group/name", values[i].c_str(), nullptr, 0});
            // The same leaf a second time without the list flag must update the newest entry; a
            // second name line would show in the expected paths.
            many.adds.push_back({"/nacm/group/name", values[i].c_str(), nullptr, 0});
            // The last entry is written as 'last' because an add further down overwrites its name.
            // With 7 entries the names are 0 to 5 and then 'last'.
            paths += "/nacm/group\n/nacm/group/name = " + (i + 1 == entries ? "last" : values[i]) + "\n";
        }
        // Alternate paths, so that each add looks its nodes up under /nacm again.
        many.adds.push_back({"/nacm/read-default", "deny", nullptr, 0});
        // After a detour to another path this must still find the newest group, so only the last
        // entry's name may change.
        many.adds.push_back({"/nacm/group/name", "last", nullptr, 0});
        many.adds.push_back({"/nacm/read-default", "permit", nullptr, 0});
        paths += "/nacm/read-default = permit\n";
        // Taken after the last append, since a string may move its buffer while it grows.
        many.paths = paths.c_str();
        cases.push_back(many);
    }

    SourceTree ops(operation_nodes());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        for (const auto &a : c.adds)
            EXPECT_EQ(add(r, a.path, a.value, a.op_node ? ops.find(a.op_node, IETF) : nullptr, a.list), 0u);
        EXPECT_EQ(r.target_tree().to_paths(), c.paths);
    }
}

TEST_F(MapTest, TargetTreeWritesNetconfXml)
{
    SourceTree ops(operation_nodes());
    // The operation belongs to the last segment of the path: group shows delete, while nacm and
    // groups, created on the way, show none.
    add(req, "/nacm/groups/group", nullptr, ops.find("deleted", IETF), 1);
    // "]]>" may not stand in text: '>' is escaped in leaves written in one piece and in the others.
    add(req, "/nacm/groups/group/group-name", "a&b]]>c");
    // Two things at once: a path that continues in another namespace, so that rule-list has to
    // declare it afresh, and an operation on the leaf name.
    add(req, "/nacm/rule-list/name", "x<y]]>", ops.find("replaced", IETF), 0, IETF);
    // A second top element, in which no operation occurs; its start tag must therefore lack the
    // xmlns:nc that the first one has.
    add(req, "/aaa-nacm/counters", nullptr, nullptr, 0, OPER);
    const std::vector<std::pair<std::string, std::string>> prefixes = {{"if", "urn:example:if"}};
    const std::string expected = std::string("<nacm xmlns=\"") + CFG + "\" xmlns:if=\"urn:example:if\" xmlns:nc=\"" +
                                 NC +
                                 "\">\n"
                                 "  <groups>\n"
                                 "    <group nc:operation=\"delete\">\n"
                                 "      <group-name>a&amp;b]]&gt;c</group-name>\n"
                                 "    </group>\n"
                                 "  </groups>\n"
                                 "  <rule-list xmlns=\"" +
                                 IETF +
                                 "\">\n"
                                 "    <name nc:operation=\"replace\">x&lt;y]]&gt;</name>\n"
                                 "  </rule-list>\n"
                                 "</nacm>\n"
                                 "<aaa-nacm xmlns=\"" +
                                 OPER +
                                 "\" xmlns:if=\"urn:example:if\">\n"
                                 "  <counters/>\n"
                                 "</aaa-nacm>\n";
    EXPECT_EQ(req.target_tree().to_xml(true, prefixes), expected);
    EXPECT_TRUE(well_formed(req.target_tree().to_xml(true, prefixes)));

    std::string compact;
    // The compact form is derived from the indented one, so the two expectations cannot drift
    // apart. Line feeds go, and spaces go only while a line has shown nothing else; the spaces
    // between attributes stay.
    bool line_start = true;
    for (char c : expected) {
        if (c == '\n')
            line_start = true;
        else if (!(line_start && c == ' ')) {
            compact += c;
            line_start = false;
        }
    }
    EXPECT_EQ(req.target_tree().to_xml(false, prefixes), compact);
    EXPECT_EQ(req.target_tree().to_paths(), "/nacm\n/nacm/groups\n/nacm/groups/group [delete]\n"
                                            "/nacm/groups/group/group-name = a&b]]>c\n/nacm/rule-list\n"
                                            "/nacm/rule-list/name = x<y]]> [replace]\n/aaa-nacm\n/aaa-nacm/counters\n");
    req.target_tree().clear();
    EXPECT_TRUE(req.target_tree().empty());
    EXPECT_EQ(req.target_tree().to_xml(), "");
}

// The source tree written back: reserved characters escaped, "]]>" in text included, the operation
// with its prefix declared, an empty value kept apart from none.
TEST_F(MapTest, SourceTreeWritesXml)
{
    // with_ns on the root reaches the children, so only the root declares the default namespace. A
    // quotation mark in text needs no escaping and comes back as it was.
    SourceTree tree(
        N("nacm", {N("comment", "a&b<c]]>d\"e"), N("group", {N("name", "")}).with_op(3), N("x")}).with_ns(IETF));
    const std::string expected = std::string("<nacm xmlns=\"") + IETF +
                                 "\"><comment>a&amp;b&lt;c]]&gt;d\"e</comment>"
                                 "<group xmlns:nc=\"" +
                                 NC +
                                 "\" nc:operation=\"delete\"><name><![CDATA[]]></name></group>"
                                 "<x/></nacm>";
    // An empty value is written as an empty CDATA section and no value as a closed tag, so a
    // reader can tell 'name' from 'x'.
    EXPECT_EQ(yhost::source_to_xml(tree.root()), expected);
    EXPECT_TRUE(well_formed(yhost::source_to_xml(tree.root())));
}

TEST_F(MapTest, BadAddsChangeNothing)
{
    struct Case {
        const char *name;
        void *tree; // null: the request's target
        const char *path;
        uint32_t code;
    };
    DataNode *group = build(N("group", {N("user-name", "bob")}));
    // The two kinds of tree take different paths: the target wants an absolute path without empty
    // segments, while a source node takes one plain child name.
    const std::vector<Case> cases = {
        {"relative path on the target", nullptr, "nacm/groups", yhost::E_BAD_PATH},
        {"empty segment", nullptr, "/nacm//groups", yhost::E_BAD_PATH},
        {"trailing slash", nullptr, "/nacm/", yhost::E_BAD_PATH},
        {"root alone", nullptr, "/", yhost::E_BAD_PATH},
        {"null path", nullptr, nullptr, yhost::E_BAD_PATH},
        {"a path under a source node", group, "a/b", yhost::E_BAD_PATH},
        {"an empty name under a source node", group, "", yhost::E_BAD_PATH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a valid pointer on purpose: finding null afterwards shows that a failed add
        // clears it and does not leave the old value.
        DataNode *created = group;
        void *tree = c.tree ? c.tree : req.target();
        EXPECT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), tree, c.path, CFG, "v", nullptr, &created, 0, 0),
                  c.code);
        EXPECT_EQ(created, nullptr);
    }
    // A null tree has its own code, separate from a bad path.
    EXPECT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), nullptr, "/nacm", CFG, nullptr, nullptr, nullptr, 0, 0),
              yhost::E_BAD_TREE);
    EXPECT_TRUE(req.target_tree().empty());
    // The failed adds under the source node must not have grown it either.
    EXPECT_EQ(group->child_count, 1u);
}

TEST_F(MapTest, AddUnderSourceNodeAppendsTheKey)
{
    DataNode *group = parse(std::string("<group xmlns=\"") + IETF +
                            "\"><user-name xmlns:ex=\"urn:ex\">bob</user-name><sub><leaf>v</leaf></sub></group>");
    ASSERT_NE(group, nullptr);
    // Taken before the add, so the check further down can tell whether the added key counts as a
    // forbidden change.
    auto before = req.snapshot(group);
    DataNode *created = nullptr;
    EXPECT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), group, "name", group->ns, nullptr, nullptr, &created, 0, 0),
              0u);
    ASSERT_EQ(group->child_count, 3u);
    // The new node is the last element of the parent's child array, and the returned pointer
    // refers to that very element.
    EXPECT_EQ(created, &group->children[2]);
    EXPECT_STREQ(created->tag, "name");
    EXPECT_STREQ(created->ns, IETF);
    EXPECT_EQ(created->value, nullptr);
    EXPECT_EQ(created->flags, 0);
    EXPECT_EQ(created->parent, group);
    EXPECT_STREQ(group->children[0].value, "bob");
    // Growing the array can move the siblings. Their own children then need parent pointers to the
    // new place, which is what the check on sub's leaf is for.
    DataNode *sub = &group->children[1];
    EXPECT_EQ(sub->parent, group);
    EXPECT_EQ(sub->children[0].parent, sub);
    // The prefix declarations of a node must still be found after the node has moved within
    // memory.
    EXPECT_EQ(last_tree().prefixes(&group->children[0]),
              (std::vector<std::pair<std::string, std::string>>{{"ex", "urn:ex"}}));
    // A key called name appended to a node is the one growth the checker accepts, so the list of
    // violations is empty.
    EXPECT_TRUE(lines_match(req.check_invariants(before, group), {}));
    expect_calls(req, {"add(name, under=group, ietf, null, op=null, list=0)"});
    EXPECT_TRUE(req.target_tree().empty());

    // A node that no source tree owns grows too (the request keeps the new records).
    DataNode loose{};
    loose.tag = "rule";
    EXPECT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), &loose, "name", IETF, "r1", nullptr, &created, 0, 0), 0u);
    ASSERT_EQ(loose.child_count, 1u);
    EXPECT_EQ(created, loose.children);
    EXPECT_STREQ(created->value, "r1");
    // 0x02 goes with a value and 0x40, on the parent, with children. The earlier key had no value,
    // so its flags were 0.
    EXPECT_EQ(created->flags, 0x02);
    EXPECT_EQ(loose.flags, 0x40);
}

TEST_F(MapTest, SourceTreeKnowsTheLineOfEachElement)
{
    DataNode *root =
        parse(std::string("<?xml version=\"1.0\"?>\n<nacm xmlns=\"") + IETF +
              "\">\n  <groups>\n    <group>\n      <name>a</name>\n      <user-name\n"
              "        >u</user-name>\n    </group>\n  </groups><read-default>deny</read-default>\n</nacm>");
    ASSERT_NE(root, nullptr);
    const SourceTree &tree = last_tree();
    DataNode *group = &root->children[0].children[0];
    EXPECT_EQ(tree.line(root), 2u);
    EXPECT_EQ(tree.line(&root->children[0]), 3u);
    EXPECT_EQ(tree.line(group), 4u);
    EXPECT_EQ(tree.line(&group->children[0]), 5u);
    EXPECT_EQ(tree.line(&group->children[1]), 6u) << "the line where the start tag begins";
    EXPECT_EQ(tree.line(&root->children[1]), 9u);

    // Siblings moved by an added key keep their lines; the added node has none.
    DataNode *created = nullptr;
    // The add may move the two existing children, so their lines are looked up again through the
    // new addresses.
    ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), group, "extra", IETF, nullptr, nullptr, &created, 0, 0), 0u);
    EXPECT_EQ(tree.line(&group->children[0]), 5u);
    EXPECT_EQ(tree.line(&group->children[1]), 6u);
    EXPECT_EQ(tree.line(created), 0u);

    // Hand-made trees and nodes have no lines.
    SourceTree shaped(N("nacm", {N("groups")}));
    // 0 means that no line is known; real lines count from 1.
    EXPECT_EQ(shaped.line(shaped.root()), 0u);
    EXPECT_EQ(shaped.line(&shaped.root()->children[0]), 0u);
    EXPECT_EQ(tree.line(nullptr), 0u);
}

// ---------------------------------------------------------------- source trees
TEST_F(MapTest, NodeShapeBuildsLinkedRecords)
{
    // The namespace given to x holds for x and for y inside it but not for the sibling groups, and
    // operation 4 is set on groups alone.
    DataNode *nacm =
        build(N("nacm", {N("read-default", "permit"), N("x", {N("y")}).with_ns("urn:ex"), N("groups").with_op(4)}));
    EXPECT_STREQ(nacm->ns, IETF);
    EXPECT_EQ(nacm->flags, 0x40);
    ASSERT_EQ(nacm->child_count, 3u);
    DataNode *read_default = &nacm->children[0];
    EXPECT_STREQ(read_default->value, "permit");
    EXPECT_EQ(read_default->flags, 0x02);
    EXPECT_EQ(read_default->parent, nacm);
    DataNode *x = &nacm->children[1];
    EXPECT_STREQ(x->ns, "urn:ex");
    EXPECT_STREQ(x->children[0].ns, "urn:ex");
    EXPECT_EQ(x->children[0].parent, x);
    // No value, no children and no operation of its own leave all flag bits clear.
    EXPECT_EQ(x->children[0].flags, 0);
    EXPECT_EQ(nacm->children[2].op, 4);
    // 0x10 marks an operation that the node carries itself. There is no 0x40, as groups has no
    // children, and the child pointer is null.
    EXPECT_EQ(nacm->children[2].flags, 0x10);
    EXPECT_EQ(nacm->children[2].children, nullptr);
    // A node is found only if both tag and namespace match: y exists, but not in the IETF
    // namespace.
    EXPECT_EQ(last_tree().find("y", "urn:ex"), &x->children[0]);
    EXPECT_EQ(last_tree().find("y", IETF), nullptr);
}

TEST_F(MapTest, XmlReaderFillsTheRecords)
{
    // One document with a case for each rule of the reader: an operation with the nc prefix, an
    // element without content, white space alone, an empty CDATA section, a changed default
    // namespace, an unprefixed operation attribute and an entity.
    const std::string xml = std::string("<nacm xmlns=\"") + IETF + "\"\n      xmlns:nc=\"" + NC +
                            "\"\n      xmlns:if=\"urn:example:if\">\n"
                            "  <enable-nacm>true</enable-nacm>\n"
                            "  <read-default/>\n"
                            "  <groups nc:operation=\"replace\">\n"
                            "    <group nc:operation=\"delete\"><name>admin</name></group>\n"
                            "  </groups>\n"
                            "  <x:extra xmlns:x=\"urn:example\">  </x:extra>\n"
                            "  <comment><![CDATA[]]></comment>\n"
                            "  <plain xmlns=\"urn:example:plain\" operation=\"delete\">a &amp; b</plain>\n"
                            "</nacm>\n";
    DataNode *nacm = parse(xml);
    ASSERT_NE(nacm, nullptr);
    EXPECT_STREQ(nacm->tag, "nacm");
    EXPECT_STREQ(nacm->ns, IETF);
    EXPECT_EQ(nacm->flags, 0x40);
    EXPECT_EQ(nacm->parent, nullptr);
    ASSERT_EQ(nacm->child_count, 6u);
    // Every child must point back to the root, whatever order or growth the array went through
    // while it was being read.
    for (uint32_t i = 0; i < nacm->child_count; ++i)
        EXPECT_EQ(nacm->children[i].parent, nacm);

    DataNode *enable = child(nacm, "enable-nacm");
    EXPECT_STREQ(enable->value, "true");
    EXPECT_EQ(enable->flags, 0x02);
    DataNode *read_default = child(nacm, "read-default");
    // A closed tag leaves the value null and the flags 0. The empty CDATA section further down
    // gives an empty text and flag 0x02 instead.
    EXPECT_EQ(read_default->value, nullptr);
    EXPECT_EQ(read_default->flags, 0);
    DataNode *groups = child(nacm, "groups");
    EXPECT_EQ(groups->op, 1);
    // 0x10 | 0x40: an operation of its own together with children.
    EXPECT_EQ(groups->flags, 0x10 | 0x40);
    DataNode *group = child(groups, "group");
    EXPECT_EQ(group->op, 3);
    EXPECT_EQ(group->parent, groups);
    EXPECT_STREQ(child(group, "name")->value, "admin");
    EXPECT_EQ(child(group, "name")->parent, group);
    DataNode *extra = child(nacm, "extra");
    EXPECT_STREQ(extra->ns, "urn:example");
    EXPECT_EQ(extra->value, nullptr) << "white space alone is layout, not a value";
    DataNode *comment = child(nacm, "comment");
    EXPECT_STREQ(comment->value, "");
    EXPECT_EQ(comment->flags, 0x02);
    DataNode *plain = child(nacm, "plain");
    EXPECT_STREQ(plain->value, "a & b");
    EXPECT_EQ(plain->flags, 0x02)
        << "outside the served modules, an operation attribute in no namespace is no operation";

    using Prefixes = std::vector<std::pair<std::string, std::string>>;
    // Declarations are listed in document order, and the default namespace is not among them.
    EXPECT_EQ(last_tree().prefixes(nacm), (Prefixes{{"nc", NC}, {"if", "urn:example:if"}}));
    EXPECT_EQ(last_tree().prefixes(extra), (Prefixes{{"x", "urn:example"}}));
    // Only declarations made on the element itself are listed; those in force from nacm are not
    // repeated.
    EXPECT_TRUE(last_tree().prefixes(groups).empty());

    // Written back and read again, the tree is the same.
    std::string written = yhost::source_to_xml(nacm);
    // Two writings are compared, not the original text, because layout and prefix placement need
    // not survive the first reading.
    DataNode *again = parse(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(yhost::source_to_xml(again), written);
}

TEST_F(MapTest, XmlReaderTakesEveryOperation)
{
    // 0 to 4 are the operations that have a name; each is written by name, read back as its number
    // and looked up again by op_name and op_from_name.
    for (int32_t op = 0; op <= 4; ++op) {
        SCOPED_TRACE(op);
        std::string xml = std::string("<a xmlns:nc=\"") + NC + "\" nc:operation=\"" + yhost::op_name(op) + "\"/>";
        DataNode *a = parse(xml);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->op, op);
        EXPECT_EQ(a->flags, 0x10);
        EXPECT_EQ(yhost::op_from_name(yhost::op_name(op)), op);
    }
    // Names are matched with their case, so a capital D makes the name unknown; code 5 lies just
    // past the last one that has a name.
    EXPECT_EQ(yhost::op_from_name("Delete"), std::nullopt);
    EXPECT_EQ(yhost::op_name(5), nullptr);
}

TEST_F(MapTest, XmlReaderReportsWhereInputIsWrong)
{
    struct Case {
        const char *name;
        std::string xml;
        // Messages made by the reader itself are compared whole. For the XML parser's own messages
        // only the position, or the first words, are held fixed.
        std::string error; // exact, or a prefix when `prefix_only`
        bool prefix_only;
    };
    const std::vector<Case> cases = {
        {"unknown operation", std::string("<a xmlns:nc=\"") + NC + "\">\n  <b nc:operation=\"frob\">x</b>\n</a>",
         "line 2, column 6: unknown operation 'frob'", false},
        {"unknown operation on a tag over two lines",
         std::string("<a xmlns:nc=\"") + NC + "\">\n<b\n   nc:operation=\"\"/></a>",
         "line 3, column 4: unknown operation ''", false},
        {"mismatched tags", "<a>\n  <b>x</b>\n  <c>\n</a>", "line 4, column 5: Opening and ending tag mismatch", true},
        {"two root elements", "<a/><b/>", "line 1, column 5: ", true},
        {"undefined entity", "<a>&bogus;</a>", "line 1, column 11: ", true},
        {"empty input", "", "line 1, column 1: ", true},
        {"no element", "<?xml version=\"1.0\"?>", "line 1, column ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // An error yields no tree at all, never a partly filled one.
        EXPECT_EQ(SourceTree::from_xml(c.xml, &error), nullptr);
        if (c.prefix_only) {
            EXPECT_TRUE(starts_with(error, c.error)) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST_F(MapTest, XmlReaderReadsFiles)
{
    std::string error;
    auto tree = SourceTree::from_file(std::string(YMAP_SOURCE_DIR) + "/examples/ietf-policy.xml", &error);
    ASSERT_TRUE(tree) << error;
    EXPECT_STREQ(tree->root()->tag, "nacm");
    const auto &prefixes = tree->prefixes(tree->root());
    // The declaration has to survive the read because paths inside the policy use the prefix, and
    // values are plain text to the parser.
    EXPECT_NE(std::find(prefixes.begin(), prefixes.end(),
                        std::make_pair(std::string("if"), std::string("urn:ietf:params:xml:ns:yang:ietf-interfaces"))),
              prefixes.end());
    EXPECT_NE(tree->find("groups", IETF), nullptr);

    EXPECT_EQ(SourceTree::from_file("/nonexistent/policy.xml", &error), nullptr);
    // The message holds the path as it was given and no line, since there is no text to point
    // into.
    EXPECT_EQ(error, "cannot open /nonexistent/policy.xml");
}

// A file goes to the parser piece by piece; an error past the first piece is still placed by line
// and column in the whole text.
TEST_F(MapTest, FileErrorsPastTheFirstPieceKeepTheirPlace)
{
    // mkstemp writes the chosen letters over the X's, so the name has to be a modifiable string
    // and not a literal.
    std::string path = ::testing::TempDir() + "ymap-host-place-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    // Only the unique name is needed; the file is written through a stream and then opened again
    // by its path.
    close(fd);
    std::string padding;
    // Each line is 5 + 40 + 4 + 1 = 50 bytes, counting the line feed, and as comments they may
    // stand before the root element.
    for (int i = 0; i < 2000; ++i) // 2,000 lines of 50 bytes: 100,000 bytes
        padding += "<!-- " + std::string(40, 'p') + " -->\n";
    const std::string top = padding + "<nacm xmlns=\"" + IETF + "\">\n";
    struct Case {
        const char *name;
        std::string text;
        std::string error;
    } cases[] = {
        {"attribute", top + "  <rule-list><name>l</name>\n    <rule operation='delete'><name>r</name></rule>\n",
         "line 2003, column 11: attribute 'operation' (no namespace) on element 'rule' is not understood: an edit "
         "operation is 'operation' in urn:ietf:params:xml:ns:netconf:base:1.0"},
        {"end inside an element", top + "  <groups>\n",
         "line 2003, column 1: the document ends inside element 'groups' (line 2002), before it is closed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(path, std::ios::binary) << c.text;
        std::string error;
        EXPECT_EQ(SourceTree::from_file(path, &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    unlink(path.c_str());
}

// Files are mapped by pages and read in 64 KiB pieces where they cannot be parsed in place: files of
// one byte less, exactly that and one byte more read whole.
TEST_F(MapTest, FilesAroundTheReadPieceSizeAreReadWhole)
{
    std::string path = ::testing::TempDir() + "ymap-host-piece-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    close(fd);
    // Asked for at run time because page sizes differ between systems. A file that fills its last
    // page exactly leaves no zero bytes behind its text in the mapping, unlike one that is a byte
    // shorter.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t size : {page - 1, page, page + 1, size_t(65535), size_t(65536), size_t(65537)}) {
        SCOPED_TRACE(size);
        // The tags and the line feed take 8 bytes, so a file of 65,536 bytes holds 65,528 v's.
        const std::string value(size - std::string("<a></a>\n").size(), 'v');
        std::ofstream(path, std::ios::binary) << "<a>" << value << "</a>\n";
        std::string error;
        auto tree = SourceTree::from_file(path, &error);
        ASSERT_TRUE(tree) << error;
        // Comparing the whole value shows a byte lost or doubled at a boundary, which a length
        // check on the file would miss.
        EXPECT_EQ(tree->root()->value, value);
        EXPECT_TRUE(tree->read_in_place());
    }
    unlink(path.c_str());
}

namespace
{
// Everything a read leaves in the tree, as text: each element's tag, namespace, operation, value,
// line and prefix declarations, depth first.
void describe_tree(const SourceTree &tree, const DataNode *node, int depth, std::string &out)
{
    // A field added to the comparison belongs here: the reader tests compare trees by this text
    // alone, so a difference that is not written out goes unnoticed.
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + (node->tag ? node->tag : "(null)") + " {" +
           (node->ns ? node->ns : "") + "} line " + std::to_string(tree.line(node)) + " flags " +
           std::to_string(node->flags) + " op " + std::to_string(node->op);
    if (node->value != nullptr)
        out += " value [" + std::string(node->value) + "]";
    for (const auto &[prefix, uri] : tree.prefixes(node))
        out += " xmlns:" + prefix + "=" + uri;
    out += "\n";
    // The child fields count only when the flag says so; without it, child_count and children are
    // not looked at.
    if ((node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr)
        for (uint32_t i = 0; i < node->child_count; ++i)
            describe_tree(tree, &node->children[i], depth + 1, out);
}

// The outcome of a read: the error, or the tree described, with the noted instance fault.
std::string outcome(const std::unique_ptr<SourceTree> &tree, const std::string &error)
{
    if (!tree)
        return "error: " + error;
    // A fault does not fail the read: a leaf given twice still gives a tree, and the fault is
    // noted beside it. Both are compared.
    std::string out = "fault: " + tree->instance_fault() + "\n";
    describe_tree(*tree, tree->root(), 0, out);
    return out;
}
} // namespace

// A file is parsed where it lies in memory when it is UTF-8 and reads without error; otherwise it is
// read again in pieces.  Either way the tree and the message are those of the same text read from
// memory in pieces.
TEST_F(MapTest, FilesReadInPlaceGiveWhatTheTextGives)
{
    std::string path = ::testing::TempDir() + "ymap-host-inplace-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    close(fd);
    const std::string ns = std::string("xmlns=\"") + IETF + "\"";
    const std::string rules = "<rule-list><name>l</name><rule><name>r</name><action>permit</action>"
                              "<access-operations>read\n  create</access-operations></rule></rule-list>";
    std::string long_text(700, 'x'); // handed over in several pieces
    // 0xE9 is one letter in ISO-8859-1 but no complete character in UTF-8, so the bytes cannot
    // serve as they lie in the file.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<nacm " + ns +
                         "><groups><group><name>caf\xE9</name></group></groups></nacm>";
    std::string utf16; // "<a>z</a>" in UTF-16 with its byte order mark
    // FF FE announces the low byte first, so each ASCII letter below is followed by a zero byte.
    utf16 += "\xFF\xFE";
    for (char c : std::string("<a>z</a>"))
        utf16 += std::string(1, c) + '\0';
    struct Case {
        const char *name;
        std::string text;
        // Whether the tree must report having been read in place; a row that ends in an error has
        // false, because no tree comes back.
        bool in_place;
    } cases[] = {
        {"declaration, comments and instructions around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<?pi x?>\n<nacm " + ns + ">" + rules +
             "</nacm>\n<!-- after -->\n",
         true},
        {"encoding named in small letters, single quotes", "<?xml version='1.0' encoding='utf8'?><nacm " + ns + "/>",
         true},
        {"declaration without an encoding", "<?xml version=\"1.0\"?><nacm " + ns + "/>", true},
        {"an instruction named like the declaration", "<?xml-model href=\"m\"?><nacm " + ns + "/>", false},
        {"byte order mark", "\xEF\xBB\xBF<nacm " + ns + ">" + rules + "</nacm>", true},
        {"CR LF line ends",
         "<nacm " + ns + ">\r\n  <groups>\r\n    <group><name>a\r\nb</name></group>\r\n  </groups>\r\n</nacm>\r\n",
         true},
        {"references, CDATA, a long text",
         "<a xmlns=\"urn:x:a&amp;b\" xmlns:p=\"urn:p\"><b>&lt;&#x41;&gt;</b><c><![CDATA[]]></c><d><![CDATA[x<y]]>z</d>"
         "<e>" +
             long_text + "</e><f p:q=\"1 &amp; 2\"/></a>",
         true},
        {"ordering attributes",
         "<nacm " + ns +
             " xmlns:yang=\"urn:ietf:params:xml:ns:yang:1\"><rule-list><name>l</name>"
             "<rule yang:insert=\"before\" yang:key=\"[name='b']\"><name>a</name></rule></rule-list></nacm>",
         true},
        {"a leaf given twice",
         "<nacm " + ns + ">\n<enable-nacm>true</enable-nacm>\n<enable-nacm>false</enable-nacm>\n</nacm>", true},
        {"another encoding", latin1, false},
        {"UTF-16", utf16, false},
        {"malformed UTF-8", "<nacm " + ns + "><groups><group><name>\xC3(</name></group></groups></nacm>", false},
        {"document type", "<!DOCTYPE nacm [<!ENTITY e \"x\">]><nacm " + ns + "/>", false},
        {"ends inside an element", "<nacm " + ns + ">\n  <groups>\n", false},
        {"mismatched end tag", "<nacm " + ns + ">\n<groups></group>\n</nacm>", false},
        {"attribute not understood", "<nacm " + ns + "><groups x=\"1\"/></nacm>", false},
        {"only white space", " \n\t\n", false},
        {"content after the root", "<a/><b/>", false},
        {"a carriage return in a CDATA section", "<a><b><![CDATA[x\ry\r\nz]]></b></a>", false},
        {"a NUL after the root", std::string("<a/>\n") + '\0' + "\n", false},
        {"a NUL inside the root", std::string("<a>x") + '\0' + "</a>", false},
        {"a comment longer than the lookahead the push parser allows",
         "<a><!--" + std::string(size_t(6) << 20, 'c') + "--></a>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.text;
        std::string file_error, text_error;
        auto from_file = SourceTree::from_file(path, &file_error);
        // The reference: the same bytes read from memory. Neither result is compared with a fixed
        // text, so the rows need not spell out a tree or a message.
        auto from_text = SourceTree::from_xml(c.text, &text_error);
        EXPECT_EQ(outcome(from_file, file_error), outcome(from_text, text_error));
        // The null check comes first, so a refused file counts as not read in place.
        EXPECT_EQ(from_file && from_file->read_in_place(), c.in_place);
    }
    unlink(path.c_str());
}

// A large file (its tree's memory made ready ahead of the parse by a second thread) reads as the same
// text read from memory in pieces: texts in one piece and in several (references, CDATA, white
// space before children), lines, prefixes, and the fault of a leaf given twice near the end.  Adds
// under its nodes go on growing the tree after the read.
TEST_F(MapTest, LargeFilesReadInPlaceGiveWhatTheTextGives)
{
    std::string path = ::testing::TempDir() + "ymap-host-large-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    close(fd);
    std::string text =
        std::string("<nacm xmlns=\"") + IETF + "\" xmlns:if=\"urn:ietf:params:xml:ns:yang:ietf-interfaces\">\n";
    text += "  <groups>\n";
    // Adds groups until the text passes 12 MiB (12 << 20 bytes); the number of groups follows from
    // that and is not fixed anywhere.
    for (int i = 0; text.size() < (size_t(12) << 20); ++i) {
        const std::string n = std::to_string(i);
        // Group 5 gets the names 'u&5' and 'c5A', both put together from several pieces of text,
        // and a third of 5 % 97 + 1 = 6 v's in one piece.
        text += "    <group>\n      <name>g-" + n + "</name>\n      <user-name>u&amp;" + n +
                "</user-name>\n      <user-name><![CDATA[c" + n + "]]>&#x41;</user-name>\n      <user-name>" +
                std::string(static_cast<size_t>(i % 97) + 1, 'v') + "</user-name>\n    </group>\n";
    }
    // The second action in the same rule is the leaf given twice. It stands at the very end, so
    // its line must be right after some 12 MiB of text.
    text += "  </groups>\n  <rule-list><name>l</name>\n    <rule><name>r</name><path>/if:interfaces</path>"
            "<action>permit</action>\n      <action>deny</action></rule></rule-list>\n</nacm>\n";
    std::ofstream(path, std::ios::binary) << text;
    std::string file_error, text_error;
    auto from_file = SourceTree::from_file(path, &file_error);
    auto from_text = SourceTree::from_xml(text, &text_error);
    // Removed as soon as both reads are done, so a failing check below leaves no large file
    // behind. The tree has to work without the name from here on.
    unlink(path.c_str());
    ASSERT_TRUE(from_file) << file_error;
    EXPECT_TRUE(from_file->read_in_place());
    EXPECT_EQ(outcome(from_file, file_error), outcome(from_text, text_error));

    DataNode *groups = from_file->find("groups", IETF);
    ASSERT_NE(groups, nullptr);
    // First, middle and last entry, so that growth is tried on nodes from different stretches of
    // the read.
    for (uint32_t i : {0u, groups->child_count / 2, groups->child_count - 1}) {
        DataNode *group = &groups->children[i];
        const uint32_t line = from_file->line(group);
        DataNode *created = nullptr;
        ASSERT_EQ(
            yfw_map_datatree_add_path_flagged(req.ctx(), group, "name", group->ns, "added", nullptr, &created, 0, 0),
            0u);
        // One name and three user-names make 4 children, and the added key is the fifth.
        ASSERT_EQ(group->child_count, 5u);
        EXPECT_STREQ(created->value, "added");
        EXPECT_EQ(from_file->line(group), line);
        // Child 3 is the third user-name, whose length follows from the index; it shows that the
        // siblings kept their contents when the array grew.
        EXPECT_STREQ(group->children[3].value, std::string(static_cast<size_t>(i % 97) + 1, 'v').c_str());
    }
    // An add under the large list moves all of its entries to a new array.
    const uint32_t count = groups->child_count;
    DataNode *created = nullptr;
    ASSERT_EQ(
        yfw_map_datatree_add_path_flagged(req.ctx(), groups, "group", groups->ns, nullptr, nullptr, &created, 0, 0),
        0u);
    ASSERT_EQ(groups->child_count, count + 1);
    EXPECT_EQ(created, &groups->children[count]);
    const DataNode &last = groups->children[count - 1];
    // The last old entry now lies at a new address, and its children must point there and not to
    // the place it came from.
    EXPECT_EQ(last.children[0].parent, &last);
    EXPECT_STREQ(last.children[0].value, ("g-" + std::to_string(count - 1)).c_str());
}

namespace
{
// A policy of `lists` rule lists, each entry written by `entry(i)`, between `head` and `tail`.
std::string rule_lists(int lists, const std::function<std::string(int)> &entry, const std::string &head = "",
                       const std::string &tail = "")
{
    // The result is head, then the entries for 0 to lists - 1, then tail. Head has to leave the
    // parent open and tail has to close it, unless a case wants a broken document.
    std::string text = head;
    for (int i = 0; i < lists; ++i)
        text += entry(i);
    return text + tail;
}

// One complete entry spread over ten lines. The number goes into the list's name and the rule's,
// so that runs joined in the wrong order, or an entry lost or doubled, would show.
std::string plain_list(int i)
{
    const std::string n = std::to_string(i);
    return "  <rule-list>\n    <name>l-" + n + "</name>\n    <group>g</group>\n    <rule>\n      <name>r-" + n +
           "</name>\n      <module-name>*</module-name>\n      <access-operations>read update</access-operations>\n"
           "      <action>permit</action>\n    </rule>\n  </rule-list>\n";
}

// `text` with its line feeds written as `end`.
std::string line_ends(const std::string &text, const std::string &end)
{
    std::string out;
    // Turns each line feed into end and copies the rest, so the same document can be tried with CR
    // LF or with CR alone.
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Leaves nacm open for the entries. The attributes go inside its start tag, so they need a leading
// space or line break of their own.
std::string ietf_head(const std::string &attributes = "")
{
    return std::string("<nacm xmlns=\"") + IETF + "\"" + attributes +
           ">\n  <enable-nacm>true</enable-nacm>\n  <groups><group><name>g</name></group></groups>\n";
}
} // namespace

// A large file may be read by several parsers, each taking a run of the entries of one list; the
// tree, its lines, prefixes and fault, and every message are those of one parser.  Where a cut
// falls inside a comment or a CDATA section, or the runs do not fit, the file is read again whole.
TEST_F(MapTest, FilesReadOnSeveralThreadsGiveWhatOneParserGives)
{
    std::string path = ::testing::TempDir() + "ymap-host-split-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    close(fd);
    SourceTree::ReadPlan plan = SourceTree::ReadPlan::policy(4);
    // Without this lower limit the 60-entry documents could count as too small to be worth several
    // parsers.
    plan.min_size = 0;
    const std::string nc = std::string(" xmlns:nc=\"") + NC + "\"";
    const std::string yang = " xmlns:yang=\"urn:ietf:params:xml:ns:yang:1\"";
    // Mixes entries that a search for tags could stumble on: start tags with attributes, and
    // entries written with a prefix. The numbers 11 and 6 are the lengths of '<rule-list>' and
    // '<rule>'.
    auto with_ops = [](int i) {
        std::string entry = plain_list(i);
        if (i % 3 == 0)
            entry.replace(entry.find("<rule-list>"), 11, "<rule-list nc:operation=\"replace\">");
        if (i % 4 == 1)
            entry.replace(entry.find("<rule>"), 6, "<rule yang:insert=\"first\">");
        // Comes last and replaces the whole entry, so it wins where the conditions overlap: entry
        // 12 is a multiple of 3, but 12 % 5 is 2, and it ends up in the prefixed form without a
        // replace.
        if (i % 5 == 2)
            entry = "  <acm:rule-list xmlns:if=\"urn:ietf:params:xml:ns:yang:ietf-interfaces\"><acm:name>p-" +
                    std::to_string(i) +
                    "</acm:name><rule><name>x</name><path>/if:interfaces</path>"
                    "<action>deny</action></rule></acm:rule-list>\n";
        return entry;
    };
    // The native layout, where the entries sit one level deeper, in rulelist-classes, and the tail
    // closes that level before it goes on.
    auto native_class = [](int i) {
        const std::string n = std::to_string(i);
        return "    <rulelist-class>\n      <rulelist-name>l-" + n +
               "</rulelist-name>\n      <rules><rule>"
               "<ordering-index>1</ordering-index><rule-name>r</rule-name><action>permit</action></rule></rules>\n"
               "    </rulelist-class>\n";
    };
    auto at_end = [](const std::string &inside) {
        // The text is captured by value because the returned function is used after at_end has
        // ended, when its parameter is gone.
        return [inside](int i) {
            std::string entry = plain_list(i);
            // The last closing tag is searched for from the end, with its two spaces, so the
            // addition becomes the last thing inside the entry.
            return entry.insert(entry.rfind("  </rule-list>"), "    " + inside + "\n");
        };
    };
    const std::string native_head = std::string("<nacm xmlns=\"") + CFG + "\">\n  <rulelist-classes>\n";
    // Only entry 37 of 60 differs. It lies in the second half, so the first stretch of the list
    // looks ordinary.
    auto late = [](const std::string &what) { return [what](int i) { return i == 37 ? what : plain_list(i); }; };
    struct Case {
        const char *name;
        std::string text;
        // States which route must have been taken. The result has to be the same either way, so
        // this is the only check that would notice if splitting stopped happening.
        int split; // 1: read on several threads, 0: read again whole, -1: either
        unsigned threads = 4;
    } cases[] = {
        {"rule lists", rule_lists(60, plain_list, ietf_head(), "</nacm>\n"), 1},
        {"in NETCONF wrappers, start tags over lines, operations, ordering, prefixed entries",
         rule_lists(60, with_ops,
                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rpc message-id=\"1\" xmlns=\"") + NC +
                        "\">\n<edit-config><target><running/></target>\n<config>\n" +
                        ietf_head(nc + "\n\t" + yang + "\n xmlns:acm=\"" + IETF + "\""),
                    "</nacm>\n</config></edit-config></rpc>\n"),
         1},
        {"native rule-list classes with more after them",
         rule_lists(60, native_class, native_head,
                    "  </rulelist-classes>\n  <enable-nacm>true</enable-nacm>\n</nacm>\n"),
         1},
        {"CR LF line ends", line_ends(rule_lists(60, plain_list, ietf_head(), "</nacm>\n"), "\r\n"), 1},
        {"CR line ends", line_ends(rule_lists(60, plain_list, ietf_head(), "</nacm>\n"), "\r"), 1},
        {"line ends and tabs in an ancestor's attribute value",
         rule_lists(60, plain_list, std::string("<config xmlns=\"") + NC + "\" note=\"a\n\tb\">" + ietf_head(),
                    "</nacm></config>\n"),
         1},
        {"the reader's own instruction names in the document",
         rule_lists(60, at_end("<?ymap-splice-runs?><?ymap-end-of-run x?>"), ietf_head(), "</nacm>\n"), 1},
        // Read on two threads: one cut in the middle and one at the last entry's tag.
        {"an instruction named like the reader's splice mark, an entry in its data, before every entry but the last",
         rule_lists(
             60,
             [](int i) {
                 // Entry 59, the last, goes without the instruction, so the instruction precedes
                 // every entry but that one.
                 return (i < 59 ? "<?ymap-splice-runs <rule-list><name>forged</name></rule-list>?>\n" : "") +
                        plain_list(i);
             },
             ietf_head(), "</nacm>\n"),
         0, 2},
        {"an instruction named like the reader's end mark, an entry in its data, after the last entry",
         rule_lists(60, plain_list, ietf_head(),
                    "<?ymap-end-of-run <rule-list><name>forged</name></rule-list>?>\n</nacm>\n"),
         0, 2},
        {"a comment among the entries longer than half the push parser's lookahead",
         rule_lists(60, late("  <!--" + std::string(size_t(6) << 20, 'c') + "-->\n"), ietf_head(), "</nacm>\n"), 0},
        {"an entry's tag in a comment in every entry",
         rule_lists(60, at_end("<!-- <rule-list> -->"), ietf_head(), "</nacm>\n"), 0},
        {"an entry's tag in a CDATA section in every entry",
         rule_lists(60, at_end("<comment><![CDATA[<rule-list>]]></comment>"), ietf_head(), "</nacm>\n"), 0},
        {"a leaf given twice in a late entry",
         rule_lists(60, late("  <rule-list><name>x</name><name>y</name></rule-list>\n"), ietf_head(), "</nacm>\n"), 0},
        {"a leaf given twice, before and after the entries",
         rule_lists(60, plain_list, ietf_head(), "  <enable-nacm>false</enable-nacm>\n</nacm>\n"), 1},
        {"malformed XML in a late entry",
         rule_lists(60, late("  <rule-list><name>x</nam></rule-list>\n"), ietf_head(), "</nacm>\n"), 0},
        {"an attribute not understood in a late entry",
         rule_lists(60, late("  <rule-list x=\"1\"><name>x</name></rule-list>\n"), ietf_head(), "</nacm>\n"), 0},
        {"the entries' parent closed and another opened",
         rule_lists(
             60,
             [&](int i) {
                 // At entry 30 one parent ends and a second begins, so the entries are no longer
                 // the children of a single list.
                 return i == 30 ? "  </rulelist-classes>\n  <rulelist-classes>\n" + native_class(i) : native_class(i);
             },
             native_head, "  </rulelist-classes>\n</nacm>\n"),
         0},
        {"the document ends inside an entry", rule_lists(60, plain_list, ietf_head()) + "  <rule-list>\n", 0},
        {"a document type", "<!DOCTYPE nacm>\n" + rule_lists(60, plain_list, ietf_head(), "</nacm>\n"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.text;
        // One descriptor serves both reads, so the first must not leave it in a state that keeps
        // the second from seeing the whole file.
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        std::string split_error, whole_error;
        plan.threads = c.threads;
        auto split = SourceTree::from_fd(file, path, &split_error, nullptr, plan);
        // Without a plan this is the reference that the planned read is held to, in tree, lines,
        // prefixes, fault and message.
        auto whole = SourceTree::from_fd(file, path, &whole_error, nullptr);
        close(file);
        EXPECT_EQ(outcome(split, split_error), outcome(whole, whole_error));
        if (c.split >= 0) {
            // More than one parser means the split result was kept. A file that was read again
            // whole reports one, and a read that failed has no tree and counts as not split.
            EXPECT_EQ(split && split->parsers() > 1, c.split == 1);
        }
    }
    unlink(path.c_str());
}

// ---------------------------------------------------------------- operation tests
TEST_F(MapTest, DeleteAndAddFollowTheEffectiveOperation)
{
    // groups carries 3 (delete) with nothing set below it, rule-list 4 (remove) with a key that
    // has its own 3, merged 0 (merge), and plain nothing. That gives one node for each way an
    // operation can be set or inherited.
    DataNode *nacm = build(N("nacm", {N("groups", {N("group", {N("name", "a"), N("user-name", "u")})}).with_op(3),
                                      N("rule-list", {N("name", "r").with_op(3)}).with_op(4),
                                      N("merged", {N("leaf", "v")}).with_op(0), N("plain", "p")}));
    DataNode *groups = child(nacm, "groups");
    DataNode *group = child(groups, "group");
    DataNode *key = child(group, "name");
    // Marked by hand, as the shape gives no key information; the two key rows below depend on it.
    key->is_key = 1;
    DataNode *rule_list = child(nacm, "rule-list");
    DataNode *deleted_key = child(rule_list, "name");
    deleted_key->is_key = 1;
    struct Case {
        const char *name;
        DataNode *node;
        int32_t kind;
        int is_delete;
        int is_add;
    };
    // A key does not take the delete of its ancestors, since it only names the entry; it needs an
    // operation of its own. With no operation anywhere, the kind decides: 1 and 15 are edits and
    // give an add, 0 and 10 are reads and do not.
    const std::vector<Case> cases = {
        {"own delete", groups, 1, 1, 0},
        {"inherited delete", group, 1, 1, 0},
        {"inherited delete on a leaf", child(group, "user-name"), 8, 1, 0},
        {"key without an operation of its own", key, 1, 0, 0},
        {"key with its own delete", deleted_key, 1, 1, 0},
        {"own remove", rule_list, 1, 1, 0},
        {"explicit merge", child(child(nacm, "merged"), "leaf"), 1, 0, 1},
        {"no operation in an edit", child(nacm, "plain"), 15, 0, 1},
        {"no operation in a read", child(nacm, "plain"), 0, 0, 0},
        {"no operation in a read with state", child(nacm, "plain"), 10, 0, 0},
        {"delete in a read", groups, 0, 1, 0},
        {"null node", nullptr, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Matters for the add question only, which takes the context; the delete question sees
        // nothing but the node.
        req.set_kind(c.kind);
        EXPECT_EQ(yfw_map_is_request_delete(c.node), c.is_delete);
        EXPECT_EQ(yfw_map_is_request_add(req.ctx(), c.node), c.is_add);
    }
}

TEST(HostMatch, TextsMatchOnlyWhenEqual)
{
    struct Case {
        const char *a;
        const char *b;
        int match;
    };
    // A null matches nothing, not even another null, while two empty texts are equal.
    const std::vector<Case> cases = {
        {"group", "group", 1}, {"group", "groups", 0}, {"Group", "group", 0}, {"", "", 1},
        {nullptr, "group", 0}, {"group", nullptr, 0},  {nullptr, nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(yfw_map_do_these_match(c.a, c.b), c.match) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

// ---------------------------------------------------------------- the recorder
TEST_F(MapTest, RecorderWritesOneTextPerCall)
{
    // Two children, r1's name and the operations container, so the pushed stack entry has a
    // nodes[1] for the callback further down.
    DataNode *rule = build(N("rule", {N("name", "r1"), N("access-operations", {N("read", "1")})}));
    DataNode *ops = child(rule, "access-operations");
    MapContext *ctx = req.ctx();
    TargetTree *target = req.target();
    // Arranges that the later add of /nacm/y puts both children on the itree stack. This push
    // leaves no event of its own, so the expected list goes straight from that add to stack_peak.
    req.push_on_add("/nacm/y", rule->children, 2, nullptr, true);
    // Drops whatever the preparation recorded, so that the first event is the first add.
    req.clear_events();

    yfw_map_datatree_add_path_flagged(ctx, target, "/nacm/x", CFG, "v", rule, nullptr, 1, 0);
    yfw_map_datatree_add_path_flagged(ctx, target, "/nacm/y", "urn:other", nullptr, nullptr, nullptr, 0, 0);
    ItreeStackEntry *entry = nullptr;
    yfw_map_util_itree_stack_peak(ctx, &entry);
    // Called through the entry as a handler would do it; the text shows the tag of the node passed
    // and the number given with it.
    entry->callback(ctx, &entry->nodes[1], target, 7);
    yfw_map_util_itree_stack_pop(ctx);
    yfw_map_is_request_delete(rule);
    yfw_map_is_request_add(ctx, rule);
    yfw_map_do_these_match("a", nullptr);
    // Entry, then list update, then container: node_info answers only for a container registered
    // inside the current list entry, so another order would give null.
    yfw_map_add_to_node_hierarchy(ctx, rule, 2);
    yfw_map_update_current_list_node(ctx, "/nacm/rule");
    yfw_map_add_to_node_hierarchy(ctx, ops, 1);
    const char *text = nullptr;
    yfw_map_get_node_info(ctx, "/nacm/rule/access-operations", "read", &text);
    yfw_map_get_node_info(ctx, "/nacm/rule/access-operations", "exec", &text);
    yfw_map_remove_from_node_hierarchy(ctx, ops);
    yfw_add_to_output_list_ctx(ctx, rule, target);
    yfw_remove_from_output_list_ctx(ctx, rule, target);
    yfw_map_check_oc_leafref(ctx, "/nacm/rule-list", "config", "name", rule);
    yfw_map_util_itree_stack_push(ctx, rule->children, 2, nullptr);
    yfw_map_util_itree_stack_size(ctx);
    yfw_map_util_itree_stack_peak(ctx, &entry);
    yfw_map_util_itree_stack_pop(ctx);
    char *copy = yfw_strdup("name", "YFW MAP");
    qel_named_free(copy);
    qel_named_free(nullptr);
    yfw_oc_error_path(ctx);
    yfw_debug_should_log(&ctx->_debug_ctx, 3);
    // Kept for the expected text, because the counter runs on through the whole process and its
    // value here depends on what ran before.
    unsigned number = ret_nc_yfw_trace_index_incr();
    static uint32_t filter_word = 0xFFFFFFFFu;
    _qel_dt_log_filter_adv(ctx->trc_log_handle, 0, 0, 0, 0, 0, &filter_word, "TRC: YFW: ctx=%p,Start", (void *)ctx);
    _lstrace(ctx->trace_handle, 0x10101000000ULL, "#1: TRC: f:1 ctx=0x1,Start");
    char buffer[8] = "";
    __strcat_to_buf(sizeof buffer, buffer, "ab");
    DataNode *created = nullptr;
    // Stands near the end because growing rule's child array can move the children and leave ops
    // pointing to the old place. After it only rule itself is used.
    yfw_map_datatree_add_path_flagged(ctx, rule, "name", IETF, nullptr, nullptr, &created, 0, 0);
    yfw_map_remove_from_node_hierarchy(ctx, rule);

    const std::vector<std::string> events = {
        "add(/nacm/x, cfg, \"v\", op=rule, list=1)",
        "add(/nacm/y, urn:other, null, op=null, list=0)",
        "stack_peak = 2",
        "itree_callback(access-operations, 7)",
        "stack_pop",
        "is_delete(rule) = 0",
        "is_add(rule) = 0",
        "match(\"a\", null) = 0",
        "hierarchy_add(rule, 2)",
        "update_list(/nacm/rule) = 0",
        "hierarchy_add(access-operations, 1)",
        "node_info(/nacm/rule/access-operations, read) = \"1\"",
        "node_info(/nacm/rule/access-operations, exec) = null",
        "hierarchy_remove(access-operations)",
        "output_add(rule) = 1",
        "output_remove(rule)",
        "leafref(/nacm/rule-list, config, name, rule) = 0",
        "stack_push(2, null)",
        "stack_size = 1",
        "stack_peak = 2",
        "stack_pop",
        "strdup(\"name\", \"YFW MAP\")",
        "free(\"name\")",
        "free(null)",
        "error_path",
        "should_log(3) = 1",
        "trace_index = " + std::to_string(number),
        "log(TRC: YFW: ctx=" + pointer_text(ctx) + ",Start)",
        "lstrace(#1: TRC: f:1 ctx=0x1,Start)",
        "strcat(" + std::to_string(sizeof buffer) + ", \"ab\")",
        "add(name, under=rule, ietf, null, op=null, list=0)",
        "hierarchy_remove(rule)",
    };
    EXPECT_TRUE(lines_match(req.events(), events));
    std::vector<std::string> calls;
    // The short list is the full one without text matches, log questions, trace numbers, log and
    // trace lines and bounded appends, so a test of mapping calls need not know about them.
    for (const auto &e : events)
        if (!(starts_with(e, "match(") || starts_with(e, "should_log(") || starts_with(e, "trace_index") ||
              starts_with(e, "log(") || starts_with(e, "lstrace(") || starts_with(e, "strcat(")))
            calls.push_back(e);
    expect_calls(req, calls);
    EXPECT_STREQ(buffer, "ab");

    // With recording off nothing is kept (the calls still work).
    req.set_record(false);
    req.clear_events();
    EXPECT_EQ(add(req, "/nacm/z", "1"), 0u);
    EXPECT_EQ(yfw_map_do_these_match("a", "a"), 1);
    EXPECT_TRUE(req.events().empty());
    EXPECT_NE(req.target_tree().to_paths().find("/nacm/z = 1"), std::string::npos);
}

TEST_F(MapTest, CodesPrintInHex)
{
    // Nonzero codes print as eight hexadecimal digits with leading zeros, so 0x12 becomes
    // 0x00000012; zero stays a plain 0, as in the event list of the test before.
    req.faults().update_list_code = 0xAAF2F400u;
    req.faults().leafref_code = 0x12u;
    DataNode *entry = build(N("group"));
    yfw_map_update_current_list_node(req.ctx(), "/nacm/groups/group");
    yfw_map_check_oc_leafref(req.ctx(), "/nacm/groups/group", "config", nullptr, entry);
    expect_calls(req, {"update_list(/nacm/groups/group) = 0xAAF2F400",
                       "leafref(/nacm/groups/group, config, null, group) = 0x00000012"});
}

TEST_F(MapTest, LogLinesKeepWhatTheCallWasHanded)
{
    MapContext *ctx = req.ctx();
    static uint32_t word = 0xFFFFFFFFu;
    // 1 to 4 and 99 are different on purpose, so that a word dropped or zeroed on the way would
    // show below.
    _qel_dt_log_filter_adv(ctx->err_log_handle, 1, 2, 3, 4, 99, &word, "ERR: YFW: ctx=%p,Boom %d", (void *)ctx, 5);
    _qel_dt_log_filter_adv(ctx->trc_log_handle, 0, 0, 0, 0, 0, &word, "TRC: YFW: ctx=%p,Fine", (void *)ctx);
    // Lines up to 511 characters are formatted in place, longer ones on the heap: both kept whole.
    const std::vector<std::string> long_messages = {std::string(511, 'x'), std::string(512, 'y'), std::string(513, 'z'),
                                                    std::string(1000, 'w')};
    for (const std::string &long_message : long_messages)
        _qel_dt_log_filter_adv(ctx->trc_log_handle, 0, 0, 0, 0, 0, &word, "%s", long_message.c_str());
    // Two lines with a message of their own and four long ones; the loop below therefore starts at
    // index 2.
    ASSERT_EQ(req.log_records().size(), 6u);
    const auto &first = req.log_records()[0];
    EXPECT_EQ(first.level, 0);
    EXPECT_EQ(first.a + first.b + first.c + first.d, 10);
    EXPECT_EQ(first.unit_word, 99u);
    EXPECT_EQ(first.filter_word, &word);
    EXPECT_EQ(first.format, "ERR: YFW: ctx=%p,Boom %d");
    EXPECT_EQ(first.line, "ERR: YFW: ctx=" + pointer_text(ctx) + ",Boom 5");
    EXPECT_EQ(req.log_records()[1].level, 3);
    for (size_t i = 0; i < long_messages.size(); ++i)
        EXPECT_EQ(req.log_lines()[2 + i], long_messages[i]);
    EXPECT_EQ(req.filter_words(), std::vector<const uint32_t *>(6, &word));
    // Only the line from the error handle counts, and only its message, without the level and the
    // address.
    expect_errors({"Boom 5"});
}

TEST(HostLevels, ShouldLogAsksTheLevelBit)
{
    struct Case {
        uint32_t mask;
        int level;
        int wanted;
    };
    // Level n asks for bit n: mask 8 is 1 << 3 and answers level 3 alone. Level 40 lies outside
    // the 32 bits, so the answer must be 0 even with every bit set.
    const std::vector<Case> cases = {
        {0, 0, 0}, {0, 3, 0}, {1, 0, 1}, {1, 3, 0}, {8, 3, 1}, {8, 0, 0}, {9, 0, 1}, {9, 3, 1}, {0xFFFFFFFFu, 40, 0},
    };
    Request req;
    for (const auto &c : cases) {
        req.set_log_levels(c.mask);
        EXPECT_EQ(yfw_debug_should_log(&req.ctx()->_debug_ctx, c.level), c.wanted) << c.mask << " " << c.level;
    }
}

TEST(HostText, StrcatNeverWritesPastTheBound)
{
    struct Case {
        size_t size;
        const char *before;
        const char *piece;
        const char *after;
    };
    // The size is that of the whole buffer with its terminator, not the room left. In 8 bytes
    // 'abc' can grow to 7 characters, so 'defgh' loses its h; in 5 bytes 'ab' and 'cd' fit
    // exactly; in 1 byte nothing fits but the terminator.
    const std::vector<Case> cases = {
        {16, "read", " exec", "read exec"},
        {8, "abc", "defgh", "abcdefg"},
        {8, "abcdefg", "h", "abcdefg"},
        {4, "", "", ""},
        {1, "", "x", ""},
        {5, "ab", "cd", "abcd"},
    };
    for (const auto &c : cases) {
        char buffer[32];
        // A known filler in the whole array makes any byte written past the bound visible.
        memset(buffer, '#', sizeof buffer);
        strcpy(buffer, c.before);
        __strcat_to_buf(c.size, buffer, c.piece);
        EXPECT_STREQ(buffer, c.after) << c.size << " " << c.before << " + " << c.piece;
        // Starts at the bound, or behind the text that strcpy placed if that reaches further, and
        // checks up to the end of the array.
        for (size_t i = std::max(c.size, strlen(c.before) + 1); i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " written past the bound " << c.size;
    }
    // No terminator within the bound: there is no end to append to, so nothing may be written, not
    // even a terminator.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    __strcat_to_buf(sizeof unterminated, unterminated, "x");
    EXPECT_EQ(memcmp(unterminated, "abcd", 4), 0);
}

// ---------------------------------------------------------------- framework state
TEST_F(MapTest, NodeInfoAnswersForTheCurrentListEntry)
{
    DataNode *rule = build(N("rule", {N("name", "r1"), N("rule-type", {N("type", "data-node"), N("value")}),
                                      N("access-operations", {N("read", "1")})}));
    DataNode *rule_type = child(rule, "rule-type");
    MapContext *ctx = req.ctx();
    const char *path = "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type";
    // Gives '(null)' for a null text, so both outcomes can be compared as strings, and hands out
    // the return code only when asked.
    auto lookup = [&](const char *container_path, const char *leaf, uint32_t *code = nullptr) -> std::string {
        const char *text = nullptr;
        uint32_t r = yfw_map_get_node_info(ctx, container_path, leaf, &text);
        if (code)
            *code = r;
        return text ? text : "(null)";
    };
    // From here on one condition is added at a time (entry on the hierarchy, list update,
    // container on the hierarchy), and the lookup succeeds only once all three hold.
    EXPECT_EQ(lookup(path, "type"), "(null)") << "no current list entry yet";

    yfw_map_add_to_node_hierarchy(ctx, rule, 2);
    EXPECT_EQ(lookup(path, "type"), "(null)") << "the entry is not the current list node before the update";
    yfw_map_update_current_list_node(ctx, "/nacm/rulelist-classes/rulelist-class/rules/rule");
    EXPECT_EQ(req.current_list_path(), "/nacm/rulelist-classes/rulelist-class/rules/rule");
    EXPECT_EQ(lookup(path, "type"), "(null)") << "no container inside the entry yet";
    yfw_map_add_to_node_hierarchy(ctx, rule_type, 1);

    // Starts at 1 so that the 0 found afterwards must have come from the call.
    uint32_t code = 1;
    EXPECT_EQ(lookup(path, "type", &code), "data-node");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(lookup(path, "value", &code), "(null)") << "a leaf without value";
    EXPECT_EQ(code, 0u);
    // A missing leaf and a leaf without a value both give a null text; only the code tells them
    // apart.
    EXPECT_EQ(lookup(path, "missing", &code), "(null)");
    EXPECT_EQ(code, yhost::E_NOT_FOUND);
    EXPECT_EQ(lookup("/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations", "read"), "(null)")
        << "another container than the innermost one";
    // One buffer naming the container, then a path whose last segment merely ends in its name (the
    // text where the old last segment began still reads "rule-type"), then the container again.
    char buffer[128];
    // Only the last segment names the container, so this short path finds it although the segments
    // before it are made up.
    snprintf(buffer, sizeof buffer, "%s", "/a/rule-type");
    EXPECT_EQ(lookup(buffer, "type"), "data-node");
    // In both texts 'rule-type' begins at offset 3, at the same address. An answer remembered by
    // position would be wrong here, because the last segment is now 'a-rule-type'.
    snprintf(buffer, sizeof buffer, "%s", "/a-rule-type");
    EXPECT_EQ(lookup(buffer, "type"), "(null)") << "the buffer now names another container";
    snprintf(buffer, sizeof buffer, "%s", path);
    EXPECT_EQ(lookup(buffer, "type"), "data-node");

    yfw_map_remove_from_node_hierarchy(ctx, rule_type);
    EXPECT_EQ(lookup(path, "type"), "(null)");
    // Taken off in the reverse order of registration, as the hierarchy expects; another order
    // would be noted as a misuse.
    yfw_map_remove_from_node_hierarchy(ctx, rule);
    EXPECT_EQ(req.hierarchy_depth(), 0u);
    expect_no_errors();
}

// Entries stay registered as often as they were added, however many are on the list at once and in
// whatever order they leave it; a removal beyond that is a misuse.
TEST_F(MapTest, TheOutputListCountsEachEntryHoweverManyAreOnIt)
{
    std::vector<NodeShape> groups;
    for (int i = 0; i < 20; ++i)
        groups.push_back(N("group", {N("name", std::to_string(i))}));
    DataNode *top = build(N("groups", groups));
    MapContext *ctx = req.ctx();
    // The second round begins with a list that has been emptied, so nothing of the first, such as
    // a leftover count, may show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(yfw_add_to_output_list_ctx(ctx, &top->children[i], req.target()), 0u);
        // 0, 3, 6 and so on up to 18 are seven entries, which makes 20 + 7 = 27 registrations.
        for (int i = 0; i < 20; i += 3) // these twice
            yfw_add_to_output_list_ctx(ctx, &top->children[i], req.target());
        EXPECT_EQ(req.output_list_size(), 27u);
        EXPECT_EQ(req.state().output_list_len, 27);
        // 7 and 20 have no common factor, so i * 7 % 20 reaches each index exactly once, in a
        // scattered order: 13, 6, 19, 12 and so on.
        for (int i = 19; i >= 0; --i) // the last added first, then the rest from the first
            EXPECT_EQ(yfw_remove_from_output_list_ctx(ctx, &top->children[i * 7 % 20], req.target()), 0u);
        // Every entry has been removed once, which leaves the second registration of the seven.
        EXPECT_EQ(req.output_list_size(), 7u);
        for (int i = 0; i < 20; ++i) {
            // Those seven can be removed once more; the other 13 are no longer registered and the
            // call is refused.
            uint32_t wanted = i % 3 == 0 ? 0u : yhost::E_BAD_ARG;
            EXPECT_EQ(yfw_remove_from_output_list_ctx(ctx, &top->children[i], req.target()), wanted) << i;
        }
        EXPECT_EQ(req.output_list_size(), 0u);
        EXPECT_EQ(req.state().output_list_len, 0);
    }
    // 13 refused removals in each of the two rounds make 26 notes, all with the same text because
    // the tag is the same.
    expect_violations(std::vector<std::string>(2 * 13, "output_remove(group): not on the output list"));
}

TEST_F(MapTest, HierarchyOutputListAndStackNoteMisuse)
{
    DataNode *groups = build(N("groups", {N("group", {N("name", "a")}), N("group", {N("name", "b")})}));
    DataNode *first = &groups->children[0];
    DataNode *second = &groups->children[1];
    MapContext *ctx = req.ctx();

    yfw_map_add_to_node_hierarchy(ctx, groups, 1);
    yfw_map_add_to_node_hierarchy(ctx, first, 2);
    // The hierarchy reads from the outermost to the innermost, each node with the number it was
    // added with: 1 for a container, 2 for a list entry.
    EXPECT_EQ(req.hierarchy(), (std::vector<std::pair<const DataNode *, int32_t>>{{groups, 1}, {first, 2}}));
    yfw_map_remove_from_node_hierarchy(ctx, groups); // not the innermost: removed, noted
    // second has the same tag as first but was never added: nodes are told apart by address, not
    // by name.
    EXPECT_EQ(yfw_map_remove_from_node_hierarchy(ctx, second), yhost::E_BAD_ARG);
    yfw_map_remove_from_node_hierarchy(ctx, first);
    EXPECT_EQ(req.hierarchy_depth(), 0u);

    yfw_add_to_output_list_ctx(ctx, first, req.target());
    yfw_add_to_output_list_ctx(ctx, second, req.target());
    EXPECT_EQ(req.state().output_list_len, 2);
    EXPECT_EQ(req.output_list_size(), 2u);
    yfw_remove_from_output_list_ctx(ctx, first, req.target());
    yfw_remove_from_output_list_ctx(ctx, first, req.target()); // no longer registered
    yfw_remove_from_output_list_ctx(ctx, second, req.target());
    EXPECT_EQ(req.state().output_list_len, 0);

    ItreeStackEntry dummy{};
    // Points to something at first, so that the null below must have been written by the call on
    // the empty stack.
    ItreeStackEntry *entry = &dummy;
    EXPECT_EQ(yfw_map_util_itree_stack_peak(ctx, &entry), yhost::E_EMPTY_STACK);
    EXPECT_EQ(entry, nullptr);
    // Popping an empty stack is noted as a misuse, while peeking at one just returns the code; the
    // list at the end has no line for the peek.
    EXPECT_EQ(yfw_map_util_itree_stack_pop(ctx), yhost::E_EMPTY_STACK);
    yfw_map_util_itree_stack_push(ctx, first->children, 1, nullptr);
    yfw_map_util_itree_stack_peak(ctx, &entry);
    yfw_map_util_itree_stack_push(ctx, nullptr, 0, nullptr); // a push is a push, even without nodes
    EXPECT_EQ(yfw_map_util_itree_stack_size(ctx), 2);
    // Callers may thus keep using a peeked entry while its nodes' handlers push others. It is good
    // until it is popped.
    EXPECT_EQ(entry->nodes, first->children) << "a peeked entry stays put while others are pushed";
    yfw_map_util_itree_stack_pop(ctx);
    yfw_map_util_itree_stack_pop(ctx);

    // Unlike a direct push, an arranged one without nodes leaves the stack alone.
    req.push_on_add("/nacm/groups/group", nullptr, 0, nullptr); // no nodes: no push
    add(req, "/nacm/groups/group", nullptr, nullptr, 1);
    EXPECT_EQ(req.stack_size(), 0u);
    req.push_on_add("/nacm/groups/group", groups->children, 2, nullptr);
    add(req, "/nacm/groups/group", nullptr, nullptr, 1);
    // Adds below the arranged path push nothing; only the add of exactly that path did, so the
    // size is 1.
    add(req, "/nacm/groups/group/name", "x");
    ASSERT_EQ(req.stack_size(), 1u);
    yfw_map_util_itree_stack_peak(ctx, &entry);
    EXPECT_EQ(entry->count, 2u);
    EXPECT_EQ(entry->callback, nullptr);
    yfw_map_util_itree_stack_pop(ctx);

    // In the order of the misuses: the outer node removed first, the one never added, the second
    // removal of the same entry, and the pop of an empty stack.
    expect_violations({"hierarchy_remove(groups): not the innermost node",
                       "hierarchy_remove(group): not on the node hierarchy",
                       "output_remove(group): not on the output list", "stack_pop of an empty itree stack"});
}

TEST_F(MapTest, FaultsTakeEffect)
{
    MapContext *ctx = req.ctx();
    DataNode *entry = build(N("group", {N("name", "a")}));

    // Adds are counted from 1, so the second one gets the chosen code and the third works again;
    // the fault by path strikes each time that path is added.
    req.faults().fail_add_at = 2;
    req.faults().fail_add_code = YMAP_SUBTREE_DONE;
    req.faults().fail_path = {{"/nacm/fails", 0x1234u}};
    EXPECT_EQ(add(req, "/nacm/a", "1"), 0u);
    EXPECT_EQ(add(req, "/nacm/b", "2"), YMAP_SUBTREE_DONE);
    EXPECT_EQ(add(req, "/nacm/c", "3"), 0u);
    EXPECT_EQ(add(req, "/nacm/fails", "4"), 0x1234u);
    EXPECT_EQ(add(req, "/nacm/fails", "5"), 0x1234u);
    // A failed add leaves nothing behind, neither the leaf nor an empty node; b and fails are both
    // absent.
    EXPECT_EQ(req.target_tree().to_paths(), "/nacm\n/nacm/a = 1\n/nacm/c = 3\n");

    req.faults().leafref_code = 0xAAF2EE00u;
    EXPECT_EQ(yfw_map_check_oc_leafref(ctx, "/nacm/groups/group", "config", "name", entry), 0xAAF2EE00u);

    yfw_map_update_current_list_node(ctx, "/nacm/before");
    req.faults().update_list_code = 0x77u;
    // A failed update keeps the list path that was in force, so later lookups go on with the old
    // one.
    EXPECT_EQ(yfw_map_update_current_list_node(ctx, "/nacm/after"), 0x77u);
    EXPECT_EQ(req.current_list_path(), "/nacm/before");

    // The refusal cannot be seen in the return code, which is 0 all the same; a caller learns of
    // it only from output_list_len.
    req.faults().refuse_output_list = true;
    EXPECT_EQ(yfw_add_to_output_list_ctx(ctx, entry, req.target()), 0u);
    EXPECT_EQ(req.state().output_list_len, 0);
    EXPECT_EQ(req.output_list_size(), 0u);

    size_t texts = yhost::live_texts();
    req.faults().fail_strdup = true;
    EXPECT_EQ(yfw_strdup("name", "YFW MAP"), nullptr);
    // No text was made, so there is nothing to free and the count may not move.
    EXPECT_EQ(yhost::live_texts(), texts);
}

TEST_F(MapTest, InvariantsCheckerNamesWhatChanged)
{
    DataNode *group = build(N("group", {N("name", "a"), N("user-name", {N("x", "1")})}));
    DataNode *users = child(group, "user-name");
    MapContext *ctx = req.ctx();
    struct Case {
        const char *violation;
        // undo must restore the state exactly, since every row is measured against the one
        // snapshot taken before the loop.
        std::function<void()> change, undo;
    };
    // Outside the table because the change of one row saves here what its undo puts back.
    DataNode *saved_children = nullptr;
    const std::vector<Case> cases = {
        {"node hierarchy depth was 0, now 1", [&] { yfw_map_add_to_node_hierarchy(ctx, group, 2); },
         [&] { yfw_map_remove_from_node_hierarchy(ctx, group); }},
        {"itree stack size was 0, now 1", [&] { yfw_map_util_itree_stack_push(ctx, nullptr, 0, nullptr); },
         [&] { yfw_map_util_itree_stack_pop(ctx); }},
        {"output list size was 0, now 1", [&] { yfw_add_to_output_list_ctx(ctx, group, req.target()); },
         [&] { yfw_remove_from_output_list_ctx(ctx, group, req.target()); }},
        {"expand_mode was 0, now 1", [&] { req.state().expand_mode = 1; }, [&] { req.state().expand_mode = 0; }},
        {"aux_mode was 0, now 2", [&] { req.state().aux_mode = 2; }, [&] { req.state().aux_mode = 0; }},
        {"replace_flags was 0, now 64", [&] { req.state().replace_flags = 0x40; },
         [&] { req.state().replace_flags = 0; }},
        {"/group/user-name: children changed",
         [&] {
             saved_children = users->children;
             users->children = nullptr;
             users->child_count = 0;
         },
         [&] {
             users->children = saved_children;
             users->child_count = 1;
         }},
    };
    // Checked at once against an unchanged state, so that the rows begin from a clean result.
    auto before = req.snapshot(group);
    EXPECT_TRUE(lines_match(req.check_invariants(before, group), {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.violation);
        c.change();
        auto found = req.check_invariants(before, group);
        // Exactly one: a change must be named and must not set off a second message.
        ASSERT_EQ(found.size(), 1u);
        // Only the beginning is compared, because the message about children goes on with an
        // address. Values print in decimal, so the flag 0x40 reads as 64.
        EXPECT_TRUE(starts_with(found[0], c.violation)) << found[0];
        c.undo();
        EXPECT_TRUE(lines_match(req.check_invariants(before, group), {}));
    }
    // An added child other than a "name" key is a change too.
    DataNode *created = nullptr;
    // The old child array had one node, hence '(1 at' in the message; the path leads to the node
    // whose children changed.
    yfw_map_datatree_add_path_flagged(ctx, users, "other", IETF, nullptr, nullptr, &created, 0, 0);
    auto found = req.check_invariants(before, group);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(starts_with(found[0], "/group/user-name: children changed (1 at ")) << found[0];
}

// A walk writes op (always with flag 0x10) only to end a replace as a merge, and to leave a removed
// node under a delete; flag 0x40 is never lost, and gained only where no child array becomes valid.
TEST_F(MapTest, InvariantsCheckerAllowsOnlyTheWritesOfAWalk)
{
    // NACM_DELETE builds a nacm with its own delete on top and a replace on rule-list, so that
    // both permitted kinds of write can be tried in one tree.
    enum Tree { NACM_DELETE, INSTANCE, NO_INSTANCE }; // the last two: the same tree, an itree instance or not
    struct Row {
        const char *what;
        Tree tree;
        std::function<void(DataNode *root)> change;
        std::vector<std::string> violations;
        // Runs before the snapshot, so what it does belongs to the starting state and is not
        // itself reported.
        std::function<void(DataNode *root)> prepare = nullptr; // before the snapshot
    };
    // Sets the operation and its flag together, as a walk does. The row that loses the flag alone
    // shows what happens when they part: op still reads 3 but is no longer its own.
    auto write = [](DataNode *node, int32_t op) {
        node->op = op;
        node->flags |= 0x10;
    };
    auto group = [](DataNode *root) { return child(child(root, "groups"), "group"); };
    // Under the delete, a remove may be written on the top container and on an entry but not on a
    // leaf. A replace may end only as a merge, and a delete may not become one. The casts of ~0x10
    // and ~0x40 to uint8_t clear that single bit and keep the others.
    const std::vector<Row> rows = {
        {"top container removed", NACM_DELETE, [&](DataNode *r) { write(r, 4); }, {}},
        {"entry under the delete removed", NACM_DELETE, [&](DataNode *r) { write(group(r), 4); }, {}},
        {"leaf under the delete removed",
         NACM_DELETE,
         [&](DataNode *r) { write(child(r, "read-default"), 4); },
         {"/nacm/read-default: op was 0 (not its own), now 4"}},
        {"replace ended as a merge", NACM_DELETE, [&](DataNode *r) { write(child(r, "rule-list"), 0); }, {}},
        {"replace left as a remove",
         NACM_DELETE,
         [&](DataNode *r) { write(child(r, "rule-list"), 4); },
         {"/nacm/rule-list: op was 1, now 4"}},
        {"delete turned into a merge", NACM_DELETE, [&](DataNode *r) { write(r, 0); }, {"/nacm: op was 3, now 0"}},
        {"own op lost",
         NACM_DELETE,
         [](DataNode *r) { r->flags &= uint8_t(~0x10); },
         {"/nacm: op was 3, now 3 (not its own)"}},
        {"flag 0x40 cleared",
         NACM_DELETE,
         [](DataNode *r) { child(r, "groups")->flags &= uint8_t(~0x40); },
         {"/nacm/groups: flag 0x40 cleared"}},
        {"flag 0x40 on a node without child fields",
         NACM_DELETE,
         [](DataNode *r) { child(r, "read-default")->flags |= 0x40; },
         {}},
        {"flag 0x40 on child fields that were not valid",
         NACM_DELETE,
         [](DataNode *r) { child(r, "read-default")->flags |= 0x40; },
         {"/nacm/read-default: flag 0x40 set on child fields that were not valid"},
         [](DataNode *r) { child(r, "read-default")->child_count = 3; }},
        {"itree instance removed before its children",
         INSTANCE,
         [&](DataNode *r) {
             // The instance is removed first and an entry inside it second; the checker must
             // accept the inner write because the node above it is being removed too.
             write(r, 4);
             write(group(r), 4);
         },
         {}},
        {"same writes on a tree that is no itree instance",
         NO_INSTANCE,
         [&](DataNode *r) {
             // The same two writes without the instance mark are both reported, so the permission
             // comes from the snapshot's argument and not from the shape of the tree.
             write(r, 4);
             write(group(r), 4);
         },
         {"/instance: op was 0 (not its own), now 4", "/instance/groups/group: op was 0 (not its own), now 4"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        DataNode *root = row.tree == NACM_DELETE
                             ? build(N("nacm", {N("groups", {N("group", {N("name", "a")})}), N("read-default", "deny"),
                                                N("rule-list", {N("name", "r")}).with_op(1)})
                                         .with_op(3))
                             : build(N("instance", {N("groups", {N("group", {N("name", "g")})})}));
        // Only one row uses it: a leaf gets child_count 3 without the flag, so setting 0x40 later
        // would make a count valid that has no array behind it.
        if (row.prepare)
            row.prepare(root);
        // Taken after the preparation and before the change; the second argument records whether
        // the tree is an itree instance.
        const yhost::Snapshot before = req.snapshot(root, /*itree_instance*/ row.tree == INSTANCE);
        row.change(root);
        EXPECT_TRUE(lines_match(req.check_invariants(before, root), row.violations));
    }
}

// ---------------------------------------------------------------- texts, threads, trace numbers
TEST_F(MapTest, TextsAreTrackedUntilFreed)
{
    // Compared as a difference, since texts from elsewhere in the process may still be counted.
    size_t at_start = yhost::live_texts();
    char *a = yfw_strdup("admin", "YFW MAP");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "admin");
    EXPECT_EQ(yhost::live_texts(), at_start + 1);
    qel_named_free(a);
    EXPECT_EQ(yhost::live_texts(), at_start);

    // An array on the stack: passing it to the real free would be an error, so the host has to
    // recognise it as foreign and only make a note.
    char foreign[] = "not ours";
    qel_named_free(foreign); // noted, not freed
    EXPECT_STREQ(foreign, "not ours");
    EXPECT_EQ(yfw_strdup(nullptr, "YFW MAP"), nullptr);

    {
        Request other;
        // Handed over to the request, which frees it when the block ends; a second free by the
        // test would be one too many.
        other.state().error_element = yfw_strdup("name", "YFW MAP");
        EXPECT_EQ(yhost::live_texts(), at_start + 1);
    }
    EXPECT_EQ(yhost::live_texts(), at_start) << "a request releases its error_element";
    expect_violations({"free of a text that yfw_strdup did not make"});
}

TEST(HostIo, PipesAreWidenedNeverNarrowed)
{
    // A pipe takes the size asked for when it holds less, keeps its own when it holds more; a file
    // descriptor that is not a pipe is left alone; errno stays as it was in each case.
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    struct Case {
        int start;    // the pipe's size first
        size_t asked; // widen_pipe's size
        int expected;
    };
    // The first case asks for more than the pipe holds and gets it, the second for less and keeps
    // its 64 pages. Sizes count in pages so that they hold for any page size.
    for (const Case &c :
         {Case{16 * page, size_t(64) * page, 64 * page}, Case{64 * page, size_t(16) * page, 64 * page}}) {
        SCOPED_TRACE(std::to_string(c.start) + " asked " + std::to_string(c.asked));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The call returns the size really set. The kernel may round up, and whole powers of two
        // in pages come back unchanged, so the comparison is exact.
        ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, c.start), c.start);
        // An arbitrary marker: widen_pipe has to put it back whatever its own system calls did to
        // errno.
        errno = EINTR;
        yhost::widen_pipe(fds[1], c.asked);
        EXPECT_EQ(errno, EINTR);
        EXPECT_EQ(fcntl(fds[1], F_GETPIPE_SZ), c.expected);
        close(fds[0]);
        close(fds[1]);
    }
    // Not a pipe, so asking for its pipe size fails and would set errno; the marker must survive
    // that as well.
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    errno = ENOSPC;
    yhost::widen_pipe(fileno(file), size_t(1) << 20);
    EXPECT_EQ(errno, ENOSPC);
    fclose(file);
}

TEST(HostThreads, CallsWithoutContextGoToTheThreadsRequest)
{
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    // Made on the main thread, each for use by another, so a worker does not get its request
    // merely by creating it.
    std::vector<std::unique_ptr<Request>> requests;
    for (int t = 0; t < kThreads; ++t)
        requests.push_back(std::make_unique<Request>());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Request &req = *requests[t];
            std::string own = "t" + std::to_string(t);
            // A call with a context ties this request to the calling thread. The calls below have
            // no context and are recorded there, so this one has to come first.
            yfw_oc_error_path(req.ctx());
            for (int i = 0; i < kCalls; ++i) {
                // The thread's own name goes into every text, so an event that lands in another
                // request can be recognised by it.
                yfw_map_do_these_match(own.c_str(), own.c_str());
                qel_named_free(yfw_strdup(own.c_str(), "YFW MAP"));
            }
        });
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        std::string own = "\"t" + std::to_string(t) + "\"";
        const auto &events = requests[t]->events();
        // One event for the error path and three per pass (match, strdup, free): 1 + 3 * 200 =
        // 601.
        EXPECT_EQ(events.size(), 1u + 3u * kCalls);
        for (const auto &e : events) {
            if (e != "error_path") {
                // The quotation marks are part of the search text, so the name has to appear as a
                // complete argument.
                EXPECT_NE(e.find(own), std::string::npos) << e;
            }
        }
    }
}

TEST(HostThreads, TraceNumbersComeFromOneCounter)
{
    Request a, b;
    unsigned first = ret_nc_yfw_trace_index_incr();
    // Makes b the thread's current request between the two numbers; with one counter per request
    // the second number would not be first + 1.
    yfw_oc_error_path(b.ctx());
    EXPECT_EQ(ret_nc_yfw_trace_index_incr(), first + 1);
    // Sized in advance, with thread t writing slots t * 1000 to t * 1000 + 999 and no others, so
    // no lock is needed.
    std::vector<unsigned> numbers(4 * 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                numbers[t * 1000 + i] = ret_nc_yfw_trace_index_incr();
        });
    for (auto &thread : threads)
        thread.join();
    // A set drops duplicates, so equal sizes mean that all 4,000 numbers differ; the order in
    // which threads got them does not matter.
    EXPECT_EQ(std::set<unsigned>(numbers.begin(), numbers.end()).size(), numbers.size());
}
