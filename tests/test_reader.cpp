// The XML reader against the served YANG modules: which attributes a data node may carry, the
// lexical form of leaf values, refused document type declarations, the first real error of a
// broken document, element lines, and the ordering attributes carried to the native entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

using namespace ymaptest;
using yhost::Schema;
using yhost::SourceTree;

namespace
{

// These names must stay string-literal macros, because the tests paste them between other
// literals, as in "<nacm xmlns='" IETF "'>", and rely on the compiler joining the pieces. A
// pointer constant would not compile there.
#define IETF YMAP_IETF_NACM_NS
#define CFG YMAP_NATIVE_CFG_NS
#define NC "urn:ietf:params:xml:ns:netconf:base:1.0"
#define YANG "urn:ietf:params:xml:ns:yang:1"

// Returns the first direct child with this tag, or null if there is none or the node itself is
// null. Only the tag is compared, not the namespace, so documents that mix modules need distinct
// tags on the way to the node under test.
DataNode *child(DataNode *node, const char *tag)
{
    for (uint32_t i = 0; node != nullptr && i < node->child_count; ++i)
        if (std::strcmp(node->children[i].tag, tag) == 0)
            return &node->children[i];
    return nullptr;
}

// Walks down one tag per level. A missing step yields null, and child() passes null on for the
// remaining tags, so a caller checks the result once at the end. With no tags it returns the node
// it was given.
DataNode *descend(DataNode *node, const std::vector<const char *> &tags)
{
    for (const char *tag : tags)
        node = child(node, tag);
    return node;
}

// Looks up nodes by namespace and path and compares what the schema holds on each: kind, list
// keys, ordering, type and treatment of white space. The reader tests further down show these same
// properties at work on documents.
TEST(Schema, KnowsTheServedModulesFromTheirYang)
{
    std::string error;
    const Schema *schema = Schema::served(&error);
    // An assertion rather than an expectation, since the rest of the test dereferences the schema.
    // The message carries the loader's own reason.
    ASSERT_NE(schema, nullptr) << error;
    struct Row {
        const char *ns;
        const char *path;
        Schema::Kind kind;
        // Key leaves of a list, by name and without a prefix. It stays empty for containers,
        // leaves and leaf-lists.
        std::vector<std::string> keys;
        bool user_ordered;
        // Base type of a leaf or leaf-list; the empty string for containers and lists, which have
        // no type.
        const char *type;
        // What happens to white space in the value: AsWritten keeps it, Trimmed drops it at both
        // ends, and Collapsed also reduces inner runs to one space. Strings stay as written, while
        // access-operations collapses because it is a set of names.
        Schema::Text text;
    };
    // RFC 8341 section 3.5 and our native module, as written there.
    const std::vector<Row> rows = {
        {IETF, "/nacm", Schema::Kind::Container, {}, false, "", Schema::Text::AsWritten},
        {IETF, "/nacm/groups/group", Schema::Kind::List, {"name"}, false, "", Schema::Text::AsWritten},
        {IETF, "/nacm/groups/group/user-name", Schema::Kind::LeafList, {}, false, "string", Schema::Text::AsWritten},
        {IETF, "/nacm/rule-list", Schema::Kind::List, {"name"}, true, "", Schema::Text::AsWritten},
        {IETF, "/nacm/rule-list/rule", Schema::Kind::List, {"name"}, true, "", Schema::Text::AsWritten},
        {IETF, "/nacm/rule-list/rule/path", Schema::Kind::Leaf, {}, false, "string", Schema::Text::AsWritten},
        {IETF,
         "/nacm/rule-list/rule/access-operations",
         Schema::Kind::Leaf,
         {},
         false,
         "union",
         Schema::Text::Collapsed},
        {IETF, "/nacm/rule-list/rule/action", Schema::Kind::Leaf, {}, false, "enumeration", Schema::Text::Trimmed},
        {IETF, "/nacm/enable-nacm", Schema::Kind::Leaf, {}, false, "boolean", Schema::Text::Trimmed},
        {IETF, "/nacm/rule-list/group", Schema::Kind::LeafList, {}, false, "union", Schema::Text::AsWritten},
        {CFG,
         "/nacm/rulelist-classes/rulelist-class",
         Schema::Kind::List,
         {"rulelist-name"},
         true,
         "",
         Schema::Text::AsWritten},
        {CFG,
         "/nacm/rulelist-classes/rulelist-class/rules/rule",
         Schema::Kind::List,
         {"rule-name"},
         true,
         "",
         Schema::Text::AsWritten},
        {CFG,
         "/nacm/rulelist-classes/rulelist-class/rules/rule/action",
         Schema::Kind::Leaf,
         {},
         false,
         "union",
         Schema::Text::Trimmed},
        {CFG,
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/all",
         Schema::Kind::Leaf,
         {},
         false,
         "integer",
         Schema::Text::Trimmed},
        {CFG, "/nacm/groups/group", Schema::Kind::List, {"group-name"}, false, "", Schema::Text::AsWritten},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const Schema::Node *node = schema->find(row.ns, row.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind, row.kind);
        EXPECT_EQ(node->keys, row.keys);
        EXPECT_EQ(node->user_ordered, row.user_ordered);
        EXPECT_EQ(node->type, row.type);
        EXPECT_EQ(node->text, row.text);
        // The node's own path must give back the text it was found by, so that a path printed in a
        // message can be used for a lookup again.
        EXPECT_EQ(node->path(), row.path);
    }
    EXPECT_EQ(schema->find(IETF, "/nacm/rule-list/rule/rule-type"), nullptr) << "a choice is no data node";
    // RFC 8341 3.5: rule-type is a choice of protocol-operation, notification and data-node.
    const Schema::Node *rpc = schema->find(IETF, "/nacm/rule-list/rule/rpc-name");
    // Both leaves are found directly under rule although they sit in different cases: neither the
    // choice nor the case adds a step to a data path.
    const Schema::Node *path = schema->find(IETF, "/nacm/rule-list/rule/path");
    ASSERT_TRUE(rpc != nullptr && path != nullptr);
    // Zero means that the node is in no choice, as the check on action below shows. Two nodes with
    // the same nonzero number are in the same choice, and their case names tell whether they may
    // stand together. Here the numbers agree but the cases differ, so rpc-name and path exclude
    // each other.
    EXPECT_NE(rpc->choice, 0u);
    EXPECT_EQ(rpc->choice, path->choice);
    EXPECT_EQ(rpc->choice_name, "rule-type");
    EXPECT_EQ(rpc->case_name, "protocol-operation");
    EXPECT_EQ(path->case_name, "data-node");
    EXPECT_EQ(schema->find(IETF, "/nacm/rule-list/rule/action")->choice, 0u);
    // An unknown name in a served namespace and a namespace that is not served are separate
    // answers: find() gives null for the first, serves() gives false for the second. The reader
    // treats them differently too, being strict about attributes only in served modules.
    EXPECT_EQ(schema->find(IETF, "/nacm/bogus"), nullptr);
    EXPECT_FALSE(schema->serves("urn:ietf:params:xml:ns:yang:ietf-system"));

    // A failed load returns null and explains itself in the error string. Comparing rfind(text, 0)
    // with 0 tests that the message starts with the text; whatever follows the first module's name
    // is left open.
    EXPECT_EQ(Schema::load("/nonexistent", &error), nullptr);
    EXPECT_EQ(error.rfind("the folder /nonexistent does not hold the modules ietf-netconf-acm@2018-02-14.yang", 0), 0u)
        << error;
}

// The edit operation is an attribute in the NETCONF base namespace and nowhere else; a data node of
// the served modules takes no other attribute but the ordering ones.
TEST(XmlReader, DataNodesTakeOnlyTheAttributesTheyDefine)
{
    // One attribute string and its outcome. When error is set the document must be refused and op
    // is not looked at; otherwise op says which operation the node carries, with nullopt for none.
    struct Row {
        const char *name;
        std::string attributes;    // on the rule list, line 2, column 14
        std::optional<int32_t> op; // read: the operation, if any
        std::string error;         // refused: the whole message
    };
    // The five operations are numbered 0 to 4 in the order merge, replace, create, delete, remove.
    // Columns in the messages count from 1 and point at the offending attribute:
    // nc:operation='merge' is 20 characters long, so from column 14 it reaches column 33, and
    // colour after the space is at 35.
    const std::vector<Row> rows = {
        {"merge", "nc:operation='merge'", 0, ""},
        {"replace", "nc:operation='replace'", 1, ""},
        {"create", "nc:operation='create'", 2, ""},
        {"delete", "nc:operation='delete'", 3, ""},
        {"remove", "nc:operation='remove'", 4, ""},
        {"none", "", std::nullopt, ""},
        {"operation without a namespace", "operation='delete'", std::nullopt,
         "line 2, column 14: attribute 'operation' (no namespace) on element 'rule-list' is not understood: an edit "
         "operation is 'operation' in " NC},
        {"operation in a foreign namespace", "x:operation='delete'", std::nullopt,
         "line 2, column 14: attribute 'x:operation' (namespace urn:example:x) on element 'rule-list' is not "
         "understood: an edit operation is 'operation' in " NC},
        {"operation in the YANG namespace", "yang:operation='delete'", std::nullopt,
         "line 2, column 14: attribute 'yang:operation' (namespace " YANG ") on element 'rule-list' is not "
         "understood: an edit operation is 'operation' in " NC},
        {"unknown attribute", "nc:operation='merge' colour='red'", std::nullopt,
         "line 2, column 35: attribute 'colour' (no namespace) on element 'rule-list' is not understood"},
        {"unknown attribute in the NETCONF namespace", "nc:type='subtree'", std::nullopt,
         "line 2, column 14: attribute 'nc:type' (namespace " NC ") on element 'rule-list' is not understood"},
        {"unknown operation", "nc:operation='erase'", std::nullopt, "line 2, column 14: unknown operation 'erase'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string xml = "<nacm xmlns='" IETF "' xmlns:nc='" NC "' xmlns:x='urn:example:x' xmlns:yang='" YANG "'>\n"
                          "  <rule-list " +
                          row.attributes + "><name>l</name></rule-list>\n</nacm>";
        std::string error;
        // from_xml returns the owned tree, or null with the reason in error. The raw DataNode
        // pointers taken from the tree are used only while this object is alive.
        auto tree = SourceTree::from_xml(xml, &error);
        if (!row.error.empty()) {
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(error, row.error);
            continue;
        }
        ASSERT_NE(tree, nullptr) << error;
        DataNode *list = child(tree->root(), "rule-list");
        // Flag 0x10 says that an operation was given. It is needed because merge is operation 0,
        // so the op field alone could not tell an explicit merge from no operation. For that
        // reason op is compared only when the row expects one.
        EXPECT_EQ((list->flags & 0x10) != 0, row.op.has_value());
        if (row.op) {
            EXPECT_EQ(list->op, *row.op);
        }
    }
}

// The strictness about attributes ends at the served modules: message-id on the reply, a foreign
// operation and an unknown attribute are all read without an error. A get or edit envelope, or
// data of another module, must not make the document unreadable.
TEST(XmlReader, ElementsOutsideTheServedModulesAreReadAsTheyAre)
{
    const std::string xml = "<rpc-reply xmlns='" NC "' message-id='7' xmlns:x='urn:example:x'>\n"
                            "  <data>\n"
                            "    <system xmlns='urn:ietf:params:xml:ns:yang:ietf-system' x:operation='delete' "
                            "colour='red'><hostname>  h  </hostname><contact>  </contact></system>\n"
                            "  </data>\n"
                            "</rpc-reply>";
    std::string error;
    auto tree = SourceTree::from_xml(xml, &error);
    ASSERT_NE(tree, nullptr) << error;
    DataNode *system = descend(tree->root(), {"data", "system"});
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->flags & 0x10, 0) << "no operation outside the NETCONF namespace";
    EXPECT_STREQ(child(system, "hostname")->value, "  h  ");
    // Zero flags also mean that bit 0x02, the mark of a value, is clear. A blank leaf of a served
    // module behaves otherwise: the group name of one blank in
    // LeafValuesReachThePlugInInTheirLexicalForm keeps its value.
    EXPECT_EQ(child(system, "contact")->flags, 0) << "blank text of an element we know nothing of is layout";
}

// A namespace name is the declaration's value with its references resolved (XML 1.0 3.3.3): "&amp;"
// and "&#38;" are "&", in the element's namespace and in a kept declaration alike.
TEST(XmlReader, NamespaceNamesHaveTheirReferencesResolved)
{
    // The second name mixes a decimal and a hexadecimal reference: "&#38;" is "&" and "&#x41;" is
    // "A", so it must come out as "urn:x:&pA". The prefixed leaf shows the result on an element,
    // the prefix list shows it on the declaration.
    const std::string xml = "<data xmlns='urn:x:&amp;d' xmlns:p='urn:x:&#38;p&#x41;'><p:leaf/></data>";
    std::string error;
    auto tree = SourceTree::from_xml(xml, &error);
    ASSERT_NE(tree, nullptr) << error;
    EXPECT_STREQ(tree->root()->ns, "urn:x:&d");
    EXPECT_STREQ(tree->root()->children[0].ns, "urn:x:&pA");
    // The root declares two namespaces but only one is listed: prefixes() leaves out the default
    // declaration, which is already visible in the element's ns.
    ASSERT_EQ(tree->prefixes(tree->root()).size(), 1u);
    EXPECT_EQ(tree->prefixes(tree->root())[0], (std::pair<std::string, std::string>("p", "urn:x:&pA")));
}

// RFC 7950 9.1 and 9.7: a leaf's value is its lexical form; bits are names separated by white space.
TEST(XmlReader, LeafValuesReachThePlugInInTheirLexicalForm)
{
    // One leaf or container inside the top element and the value the plug-in would see. A null
    // value and an empty one are different outcomes, so an empty value is written "" and a missing
    // one null.
    struct Row {
        const char *name;
        const char *ns;
        std::string content; // inside the top nacm element
        std::vector<const char *> path;
        const char *value; // null: no value
    };
    // The treatment follows the leaf's type in the schema. For access-operations, "\n   read\n
    // create\n " first loses its outer white space and then has the inner break reduced to one
    // space, giving "read create". The same blanks around a path or comment are part of the string
    // and stay.
    const std::vector<Row> rows = {
        {"bits over several lines",
         IETF,
         "<rule-list><rule><access-operations>\n   read\n   create\n </access-operations></rule></rule-list>",
         {"rule-list", "rule", "access-operations"},
         "read create"},
        {"bits with tabs",
         IETF,
         "<rule-list><rule><access-operations>\tcreate\t\tupdate</access-operations></rule></rule-list>",
         {"rule-list", "rule", "access-operations"},
         "create update"},
        {"bits already single-spaced",
         IETF,
         "<rule-list><rule><access-operations>read exec</access-operations></rule></rule-list>",
         {"rule-list", "rule", "access-operations"},
         "read exec"},
        {"the all-operations string",
         IETF,
         "<rule-list><rule><access-operations>\n  *\n</access-operations></rule></rule-list>",
         {"rule-list", "rule", "access-operations"},
         "*"},
        {"blank bits: the empty set, still a leaf",
         IETF,
         "<rule-list><rule><access-operations> \n </access-operations></rule></rule-list>",
         {"rule-list", "rule", "access-operations"},
         ""},
        {"enumeration trimmed",
         IETF,
         "<rule-list><rule><action>\n  deny\n</action></rule></rule-list>",
         {"rule-list", "rule", "action"},
         "deny"},
        {"boolean trimmed", IETF, "<enable-nacm> true\t</enable-nacm>", {"enable-nacm"}, "true"},
        {"string as written",
         IETF,
         "<rule-list><rule><comment>  two  spaces\n</comment></rule></rule-list>",
         {"rule-list", "rule", "comment"},
         "  two  spaces\n"},
        {"path as written",
         IETF,
         "<rule-list><rule><path>\n  /n:nacm\n</path></rule></rule-list>",
         {"rule-list", "rule", "path"},
         "\n  /n:nacm\n"},
        {"blank string: a leaf with its blanks",
         IETF,
         "<groups><group><name> </name></group></groups>",
         {"groups", "group", "name"},
         " "},
        {"leaf-list of strings as written",
         IETF,
         "<rule-list><group> admin </group></rule-list>",
         {"rule-list", "group"},
         " admin "},
        {"empty leaf: no value (a selection or a delete of every instance)",
         IETF,
         "<rule-list><rule><comment/></rule></rule-list>",
         {"rule-list", "rule", "comment"},
         nullptr},
        {"native flag trimmed",
         CFG,
         "<rulelist-classes><rulelist-class><rules><rule><access-operations><all> 1 </all></access-operations>"
         "</rule></rules></rulelist-class></rulelist-classes>",
         {"rulelist-classes", "rulelist-class", "rules", "rule", "access-operations", "all"},
         "1"},
        {"native action: enumeration or the empty text, trimmed",
         CFG,
         "<rulelist-classes><rulelist-class><rules><rule><action>\n</action></rule></rules></rulelist-class>"
         "</rulelist-classes>",
         {"rulelist-classes", "rulelist-class", "rules", "rule", "action"},
         ""},
        {"blank container: no value", IETF, "<groups>\n  </groups>", {"groups"}, nullptr},
        {"unknown element of the module: blank is layout", IETF, "<bogus>  </bogus>", {"bogus"}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        auto tree =
            SourceTree::from_xml(std::string("<nacm xmlns='") + row.ns + "'>" + row.content + "</nacm>", &error);
        ASSERT_NE(tree, nullptr) << error;
        DataNode *node = descend(tree->root(), row.path);
        ASSERT_NE(node, nullptr);
        // No value means a null pointer and a clear 0x02 bit, and both are checked because code
        // may test either one. With a value, even an empty one, the flags must be exactly 0x02,
        // which also proves that no operation bit was set.
        if (row.value == nullptr) {
            EXPECT_EQ(node->value, nullptr);
            EXPECT_EQ(node->flags & 0x02, 0);
        } else {
            EXPECT_STREQ(node->value, row.value);
            EXPECT_EQ(node->flags, 0x02);
        }
    }
}

// RFC 7950 7.6 and 7.9: data holds one instance of a leaf under its parent, and data of one case of
// a choice; leaf-list and list entries repeat.  The reader notes the first that breaks it.
TEST(XmlReader, NotesALeafGivenTwiceAndTwoCasesOfAChoice)
{
    // Gives the children of one rule and the first fault expected among them; an empty fault means
    // that none is noted.
    struct Row {
        const char *name;
        const char *ns;
        std::string rule; // the children of a rule, from line 2 on
        std::string fault;
    };
    const std::vector<Row> rows = {
        {"one of each", IETF, "<name>r</name><rpc-name>get</rpc-name><action>deny</action>", ""},
        {"action twice", IETF, "<action>deny</action>\n<action>permit</action>",
         "line 3: 'action' in 'rule' is given a second time (line 2): a leaf has one instance"},
        {"access-operations twice", IETF,
         "<access-operations>read</access-operations>\n\n<access-operations>exec</access-operations>",
         "line 4: 'access-operations' in 'rule' is given a second time (line 2): a leaf has one instance"},
        {"rpc-name and path", IETF, "<rpc-name>kill-session</rpc-name>\n<path>/</path>",
         "line 3: 'path' in 'rule' stands beside 'rpc-name' (line 2): they are of two cases of the choice "
         "'rule-type' ('protocol-operation' and 'data-node'), and only one case may be given"},
        {"notification-name and rpc-name", IETF,
         "<notification-name>n</notification-name><name>r</name>\n<rpc-name>get</rpc-name>",
         "line 3: 'rpc-name' in 'rule' stands beside 'notification-name' (line 2): they are of two cases of the choice "
         "'rule-type' ('notification' and 'protocol-operation'), and only one case may be given"},
        {"a native flag twice", CFG, "<access-operations><read>0</read>\n<read>1</read></access-operations>",
         "line 3: 'read' in 'access-operations' is given a second time (line 2): a leaf has one instance"},
        {"other modules are not checked", IETF, "<x xmlns='urn:example:x'><a/><a/></x>", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The wrapper must follow the module, since the IETF and the native rules lie under
        // different parents. Contents are compared rather than pointers because equal literals
        // need not share an address.
        const bool ietf = std::strcmp(row.ns, IETF) == 0;
        std::string xml =
            std::string("<nacm xmlns='") + row.ns + "'>" +
            (ietf ? "<rule-list><name>l</name><rule>\n" : "<rulelist-classes><rulelist-class><rules><rule>\n") +
            row.rule + (ietf ? "</rule></rule-list>" : "</rule></rules></rulelist-class></rulelist-classes>") +
            "</nacm>";
        std::string error;
        auto tree = SourceTree::from_xml(xml, &error);
        // A fault of this kind does not stop the reading: the tree is returned, and the fault
        // waits in instance_fault() for a caller to ask. Code that needs valid data must therefore
        // check both the tree and the fault.
        ASSERT_NE(tree, nullptr) << error;
        EXPECT_EQ(tree->instance_fault(), row.fault);
    }
    // Entries of lists and leaf-lists repeat.
    std::string error;
    // Two user names in one group and two groups in one container: the same tag twice under one
    // parent, but in a leaf-list and a list, so no fault may be noted.
    auto tree = SourceTree::from_xml("<nacm xmlns='" IETF "'><groups><group><name>g</name><user-name>u</user-name>"
                                     "<user-name>v</user-name></group><group><name>h</name></group></groups></nacm>",
                                     &error);
    ASSERT_NE(tree, nullptr) << error;
    EXPECT_EQ(tree->instance_fault(), "");
}

// NETCONF content has no document type declaration (RFC 6241 3): refused where it stands, before
// any entity of it is read.
TEST(XmlReader, RefusesDocumentTypeDeclarations)
{
    // The part of the message that the rows share; only the position before it differs.
    const std::string refused = "a document type declaration (<!DOCTYPE nacm>) is not accepted: NETCONF content has "
                                "none, and its entities would change the text";
    // Uses the entity that the documents below declare. If the reader went on past the
    // declaration, the entity's text could end up in the user name.
    const std::string body = "<nacm xmlns='" IETF "'><groups><group><name>g</name><user-name>bob@&corp;</user-name>"
                             "</group></groups></nacm>";
    struct Row {
        const char *name;
        std::string xml;
        std::string error;
    };
    // The position is where the declaration has been read up to: the opening bracket of its
    // subset, or the closing ">" if it has none. "<!DOCTYPE nacm [" is 16 characters, so column
    // 16; with SYSTEM 'nacm.dtd' the ">" is the 33rd. The nested entities would grow tenfold and
    // then eightfold twice, to 640 characters, but the error stands before their declarations.
    const std::vector<Row> rows = {
        {"internal entity", "<?xml version='1.0'?>\n<!DOCTYPE nacm [\n<!ENTITY corp 'example.com'>\n]>\n" + body,
         "line 2, column 16: " + refused},
        {"external entity", "<!DOCTYPE nacm [<!ENTITY corp SYSTEM '/etc/hostname'>]>" + body,
         "line 1, column 16: " + refused},
        {"entity bomb",
         "<?xml version='1.0'?>\n\n<!DOCTYPE nacm [\n <!ENTITY a 'aaaaaaaaaa'>\n <!ENTITY b "
         "'&a;&a;&a;&a;&a;&a;&a;&a;'>\n"
         " <!ENTITY corp '&b;&b;&b;&b;&b;&b;&b;&b;'>\n]>\n" +
             body,
         "line 3, column 16: " + refused},
        {"declaration without a subset", "<!DOCTYPE nacm SYSTEM 'nacm.dtd'>\n<nacm xmlns='" IETF "'/>",
         "line 1, column 33: " + refused},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_EQ(SourceTree::from_xml(row.xml, &error), nullptr);
        EXPECT_EQ(error, row.error);
    }
}

// A document that breaks off must be reported by the element left open, with the line where that
// element began, and not by some later consequence. The innermost open element counts: with nacm,
// groups and group open, the message names group.
TEST(XmlReader, ReportsTheFirstRealError)
{
    struct Row {
        const char *name;
        std::string xml;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"ends inside an element", "<nacm xmlns='" IETF "'>\n  <groups>\n    <group>\n      <name>g</name>\n",
         "line 5, column 1: the document ends inside element 'group' (line 3), before it is closed"},
        {"ends inside a start tag", "<nacm xmlns='" IETF "'>\n  <groups>\n    <gro",
         "line 3, column 9: the document ends inside element 'gro' (line 3), before it is closed"},
        {"ends after a comment", "<nacm xmlns='" IETF "'>\n<groups/>\n<!-- more to come",
         "line 3, column 18: the document ends inside element 'nacm' (line 1), before it is closed"},
        {"mismatched end tag", "<nacm xmlns='" IETF "'>\n  <groups>\n  </group>\n</nacm>",
         "line 3, column 11: Opening and ending tag mismatch: groups line 2 and group"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_EQ(SourceTree::from_xml(row.xml, &error), nullptr);
        // Only the beginning of the message is compared, so the text after it may vary.
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    }
}

// Lines belong to the tree, not to the DataNode, so they are asked for by node pointer. The test
// covers nodes read from text, a node added afterwards, and a tree that was built without any
// text.
TEST_F(MapTest, EveryElementKnowsItsLine)
{
    DataNode *nacm = parse("<nacm xmlns='" IETF "'>\n"           // 1
                           "  <groups>\n"                        // 2
                           "    <group><name>g</name></group>\n" // 3
                           "    <group\n"                        // 4
                           "        xmlns:x='urn:example:x'>\n"  // 5
                           "      <name\n/>\n"                   // 6, 7
                           "    </group>\n"                      // 8
                           "  </groups>\n"                       // 9
                           "</nacm>\n");
    ASSERT_NE(nacm, nullptr);
    const SourceTree &tree = last_tree();
    DataNode *groups = child(nacm, "groups");
    EXPECT_EQ(tree.line(nacm), 1u);
    EXPECT_EQ(tree.line(groups), 2u);
    EXPECT_EQ(tree.line(&groups->children[0]), 3u);
    EXPECT_EQ(tree.line(child(&groups->children[0], "name")), 3u);
    EXPECT_EQ(tree.line(&groups->children[1]), 4u) << "a start tag over two lines starts on the first";
    EXPECT_EQ(tree.line(child(&groups->children[1], "name")), 6u);
    EXPECT_EQ(tree.line(nullptr), 0u);

    // A key element added under an entry moves the entry's children: they keep their lines.
    DataNode *created = nullptr;
    // The group itself stays where it is and only its children move, so this pointer remains good
    // after the call. The name child is looked up again below, since a pointer to it from before
    // the addition could be stale.
    DataNode *group = &groups->children[1];
    ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), group, "user-name", nullptr, "u", nullptr, &created, 0, 0),
              0u);
    EXPECT_EQ(tree.line(child(group, "name")), 6u);
    // The added node comes from the plug-in and not from the document, so it has no line; it must
    // not inherit the line of a child that stood in its place before.
    EXPECT_EQ(tree.line(created), 0u);

    // A tree put together in code has no source text, so its nodes report 0. last_tree() is asked
    // anew here, as the tree under test is now the built one.
    DataNode *built = build(N("nacm", {N("groups")}));
    EXPECT_EQ(last_tree().line(built), 0u);
    EXPECT_EQ(last_tree().line(&built->children[0]), 0u);
}

// RFC 7950 7.8.6 and 7.7.9: the attributes an entry of a list or leaf-list ordered by user takes.
TEST(XmlReader, OrderingAttributesOnlyWhereTheyMeanSomething)
{
    // Attributes for one rule, which is an entry of a list ordered by user, and the message if
    // they are refused.
    struct Row {
        const char *name;
        std::string rule_attributes; // on the rule, line 3, column 10
        std::string error;           // empty: read
    };
    // The key predicate may leave out the prefix or use one bound to the module, may have blanks
    // inside the brackets and may use either quote. "it&apos;s" needs the double quotes, since its
    // reference becomes an apostrophe. The x prefix is bound to another namespace, so the same
    // leaf name after it does not match the key.
    const std::vector<Row> rows = {
        {"first", "yang:insert='first'", ""},
        {"last", "yang:insert='last'", ""},
        {"before, key without a prefix", "yang:insert='before' yang:key=\"[name='r0']\"", ""},
        {"after, key with the module's prefix", "yang:insert='after' yang:key=\"[ n:name = 'r0' ]\"", ""},
        {"after, key in double quotes", "yang:insert='after' yang:key='[name=\"it&apos;s\"]'", ""},
        {"unknown place", "yang:insert='middle'",
         "line 3, column 11: yang:insert on 'rule' is 'middle': it is first, last, before or after"},
        {"before without a key", "yang:insert='before'",
         "line 3, column 11: yang:insert=\"before\" on 'rule' needs yang:key"},
        {"first with a key", "yang:insert='first' yang:key=\"[name='r0']\"",
         "line 3, column 11: yang:insert=\"first\" on 'rule' takes no yang:key"},
        {"a value on a list entry", "yang:insert='after' yang:value='r0'",
         "line 3, column 11: yang:value on 'rule': it belongs to an entry of a leaf-list"},
        {"a key predicate on another leaf", "yang:insert='before' yang:key=\"[comment='r0']\"",
         "line 3, column 11: yang:key=\"[comment='r0']\" on 'rule' is not a predicate on its key: [nacm:name='...']"},
        {"a key predicate with a prefix of another module", "yang:insert='before' yang:key=\"[x:name='r0']\"",
         "line 3, column 11: yang:key=\"[x:name='r0']\" on 'rule' is not a predicate on its key: [nacm:name='...']"},
        {"a malformed predicate", "yang:insert='before' yang:key=\"name='r0'\"",
         "line 3, column 11: yang:key=\"name='r0'\" on 'rule' is not a predicate on its key: [nacm:name='...']"},
        {"two predicates", "yang:insert='before' yang:key=\"[name='a'][name='b']\"",
         "line 3, column 11: yang:key=\"[name='a'][name='b']\" on 'rule' is not a predicate on its key: "
         "[nacm:name='...']"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Ten characters stand before the attributes on the third line, so the messages give
        // column 11. They give it even when the second attribute is the wrong one, because the
        // position is that of the first ordering attribute.
        std::string xml = "<nacm xmlns='" IETF "' xmlns:n='" IETF "' xmlns:x='urn:example:x'\n"
                          "      xmlns:yang='" YANG "'><rule-list><name>l</name>\n"
                          "    <rule " +
                          row.rule_attributes + "><name>r</name></rule></rule-list></nacm>";
        std::string error;
        auto tree = SourceTree::from_xml(xml, &error);
        if (row.error.empty())
            EXPECT_NE(tree, nullptr) << error;
        else
            EXPECT_EQ(error, row.error);
    }
    // Attributes on a node that has no place in an order. The name is the element that carries the
    // attribute, as the message quotes it.
    struct Elsewhere {
        const char *name;
        std::string xml;
    };
    // Groups and their users are not ordered by user; a leaf has no place among entries.
    const std::vector<Elsewhere> elsewhere = {
        {"group", "<groups><group yang:insert='first'><name>g</name></group></groups>"},
        {"user-name", "<groups><group><name>g</name><user-name yang:insert='first'>u</user-name></group></groups>"},
        {"name", "<rule-list><name yang:insert='first'>l</name></rule-list>"},
        {"nacm", ""},
    };
    for (const Elsewhere &e : elsewhere) {
        SCOPED_TRACE(e.name);
        // The top element cannot be put inside itself, so the row without content puts the
        // attribute on the nacm start tag instead.
        std::string top = e.xml.empty() ? " yang:insert='first'" : "";
        std::string error;
        EXPECT_EQ(SourceTree::from_xml("<nacm xmlns='" IETF "' xmlns:yang='" YANG "'" + top + ">" + e.xml + "</nacm>",
                                       &error),
                  nullptr);
        // The message is searched for and not compared whole, since the position in front of it
        // differs from row to row.
        EXPECT_NE(error.find(std::string("yang:insert on '") + e.name +
                             "': only an entry of a list or leaf-list ordered by user has a place to insert at"),
                  std::string::npos)
            << error;
    }
}

// An edit whose entries carry ordering attributes, walked by the plug-in: the attributes go to the
// native entry each IETF entry becomes, the key predicate written for the native key.
struct Carried : MapTest {
    // Filled by carry_annotations() when it refuses. It stays empty if the document could not even
    // be read.
    std::string carry_error;
    // Runs the whole path of a request: read the content, let the plug-in translate it into the
    // target tree, then copy the ordering attributes over. The kind must be set before the walk; 1
    // is an edit and 0 a read. Returns false if reading or carrying fails, while a failing walk is
    // noted as a test failure of its own.
    bool walk_and_carry(const std::string &nacm_content, int32_t kind = 1)
    {
        req.set_kind(kind);
        DataNode *nacm =
            parse("<nacm xmlns='" IETF "' xmlns:nc='" NC "' xmlns:yang='" YANG "'>" + nacm_content + "</nacm>");
        if (nacm == nullptr)
            return false;
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(req.ctx(), nacm, req.target()), 0u);
        // The carrying comes last because it needs both sides: the attributes kept with the source
        // tree and the native entries that the walk has made from its nodes. The tree passed must
        // be the one that was walked.
        return req.carry_annotations(last_tree(), &carry_error);
    }
    // The target entries of `name` under `parent`, in order.
    std::vector<const yhost::TargetNode *> entries(const yhost::TargetNode &parent, const char *name)
    {
        // Looks at direct children only. The pointers returned point into the target tree, so they
        // are of use only until that tree is changed or cleared.
        const yhost::Target &tree = req.target_tree();
        std::vector<const yhost::TargetNode *> out;
        for (const yhost::TargetNode &c : tree.children(parent))
            if (std::strcmp(tree.name(c), name) == 0)
                out.push_back(&c);
        return out;
    }
};

// Two lists and one rule: the attribute of the rule must not show up on its list, and that of the
// second list must not show up on the first. The checks look at the annotations and then at both
// written forms of the tree.
TEST_F(Carried, InsertGoesToTheNativeEntryWithTheNativeKey)
{
    ASSERT_TRUE(walk_and_carry("<rule-list><name>oper</name>"
                               "<rule nc:operation='create' yang:insert='before' yang:key=\"[name='permit-exec']\">"
                               "<name>deny-kill</name><rpc-name>kill-session</rpc-name><action>deny</action></rule>"
                               "</rule-list>"
                               "<rule-list yang:insert='first'><name>first</name></rule-list>"))
        << carry_error;
    const yhost::Target &target = req.target_tree();
    // The root stands above the top element, so two steps lead from it to the first child of nacm.
    // The name check below guards this shortcut: it fails if the translation puts another
    // container first.
    const yhost::TargetNode &classes = *target.children(*target.children(target.root()).begin()).begin();
    ASSERT_STREQ(target.name(classes), "rulelist-classes");
    auto lists = entries(classes, "rulelist-class");
    ASSERT_EQ(lists.size(), 2u);
    // The first list had no ordering attribute of its own, so it has no annotation at all,
    // although a rule inside it has one.
    EXPECT_EQ(target.annotation(*lists[0]), nullptr);
    const yhost::TargetNode *rule = entries(*entries(*lists[0], "rules")[0], "rule")[0];
    const yhost::Target::Annotation *a = target.annotation(*rule);
    ASSERT_TRUE(a != nullptr && a->order != nullptr && a->prefixes != nullptr);
    EXPECT_EQ(a->order->insert, "before");
    // The leaf name changes from name to rule-name and gains the native prefix, while the quoted
    // value stays the same. The native server would not recognise a predicate on the IETF key.
    EXPECT_EQ(a->order->key, "[qm-nacm-cfg:rule-name='permit-exec']");
    EXPECT_FALSE(a->order->has_value);
    // Declarations that the entry needs to be readable by itself: yang for the attributes, and the
    // native prefix because the key text uses it. An entry inserted first has no key, so the XML
    // below declares only yang on it.
    EXPECT_EQ(*a->prefixes, (yhost::Target::Declarations{{"yang", YANG}, {"qm-nacm-cfg", CFG}}));
    const yhost::Target::Annotation *first = target.annotation(*lists[1]);
    ASSERT_TRUE(first != nullptr && first->order != nullptr);
    EXPECT_EQ(first->order->insert, "first");
    EXPECT_EQ(first->order->key, "");

    // Written without indentation, so that the searches can span neighbouring tags. The ordering
    // attributes stand on the rule entry, while its create operation is written on the
    // ordering-index leaf inside it.
    std::string xml = target.to_xml(false);
    EXPECT_NE(xml.find("<rule xmlns:yang=\"" YANG "\" xmlns:qm-nacm-cfg=\"" CFG
                       "\" yang:insert=\"before\" yang:key=\"[qm-nacm-cfg:rule-name='permit-exec']\">"
                       "<ordering-index nc:operation=\"create\">deny-kill</ordering-index>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<rulelist-class xmlns:yang=\"" YANG "\" yang:insert=\"first\"><ordering-index>first<"),
              std::string::npos)
        << xml;
    // In the path form the attribute values are written without quotes around them, so the
    // searched text differs from the XML.
    std::string paths = target.to_paths();
    EXPECT_NE(paths.find("/nacm/rulelist-classes/rulelist-class/rules/rule yang:insert=before "
                         "yang:key=[qm-nacm-cfg:rule-name='permit-exec']\n"),
              std::string::npos)
        << paths;
}

// A replace is translated in two passes, which leave two native entries for one IETF entry: first
// one to be removed, then one to be merged. The place belongs to the entry that will exist
// afterwards, so the attribute must be on the second alone.
TEST_F(Carried, AReplacedEntryCarriesItOnTheEntryThatStays)
{
    ASSERT_TRUE(walk_and_carry("<rule-list nc:operation='replace' yang:insert='last'><name>l</name>"
                               "<group>g</group></rule-list>"))
        << carry_error;
    expect_errors({"No keys specified with a list node."}); // the rule walk, in the remove pass's expansion
    const yhost::Target &target = req.target_tree();
    auto lists = entries(*target.children(*target.children(target.root()).begin()).begin(), "rulelist-class");
    ASSERT_EQ(lists.size(), 2u) << "the remove pass and the merge pass";
    // 4 is the remove operation, numbered as in the reader's table of operations.
    EXPECT_EQ(target.op(*lists[0]), 4);
    EXPECT_EQ(target.annotation(*lists[0]), nullptr);
    ASSERT_TRUE(target.annotation(*lists[1]) != nullptr && target.annotation(*lists[1])->order != nullptr);
    EXPECT_EQ(target.annotation(*lists[1])->order->insert, "last");
}

// A policy whose native tree is large enough to be written on several threads: one rule-list far
// larger than the batches the writer cuts, many small ones, groups; rules with operations,
// ordering attributes, values that need prefixes declared and text to escape.
std::string large_policy()
{
    // The result is the same on each call, with no random parts, so a difference between two
    // writings comes from the writer. In all it has 300 groups and 60 rule lists with 2680 rules:
    // 59 lists of 20 and one of 1500.
    std::string xml = "<groups>";
    for (int g = 0; g < 300; ++g)
        xml += "<group><name>g-" + std::to_string(g) + "</name><user-name>u-" + std::to_string(g) +
               "</user-name><user-name>v &amp; w</user-name></group>";
    xml += "</groups>";
    for (int l = 0; l < 60; ++l) {
        // The one long list comes early, among short ones, so that work cut by whole lists would
        // be very uneven.
        const int rules = l == 7 ? 1500 : 20;
        xml += "<rule-list" + std::string(l % 9 == 0 ? " yang:insert='last'" : "") + "><name>list-" +
               std::to_string(l) + "</name><group>g-" + std::to_string(l) + "</group>";
        for (int r = 0; r < rules; ++r) {
            // List and rule number together make the name unique in the whole policy, so a piece
            // written twice, left out or out of place changes the text.
            const std::string name = "r-" + std::to_string(l) + "-" + std::to_string(r);
            xml += "<rule" + std::string(r % 7 == 0 ? " nc:operation='merge'" : "") +
                   (r % 11 == 0 ? " yang:insert='first'" : "") + "><name>" + name + "</name>";
            // Alternates between two cases of rule-type, so that a rule never has both. The path
            // declares its prefix on its own element, and the value is meaningless without that
            // declaration, so the writer has to bring it along wherever the rule ends up.
            if (r % 2 == 0)
                xml += "<path xmlns:acme='urn:acme:sys'>/acme:sys/acme:x-" + std::to_string(r) + "</path>";
            else
                xml += "<rpc-name>kill-session</rpc-name>";
            // The references are resolved on reading, so the comment in the tree holds bare "&",
            // "<" and ">" characters that must be escaped again on writing.
            xml += "<access-operations>read update</access-operations><action>" +
                   std::string(r % 3 == 0 ? "deny" : "permit") + "</action><comment>a &amp; b &lt; c &gt; \"d\" " +
                   name + "</comment></rule>";
        }
        xml += "</rule-list>";
    }
    return xml;
}

// The text written by one thread is the reference, and the others must match it byte for byte,
// indented or not. How the work is divided must leave no trace, neither in the order nor in the
// breaks or declarations where pieces meet.
TEST_F(Carried, ALargeTreeIsWrittenTheSameOnAnyNumberOfThreads)
{
    ASSERT_TRUE(walk_and_carry(large_policy())) << carry_error;
    const yhost::Target &target = req.target_tree();
    auto write = [&](unsigned threads, bool indent, const yhost::Target::Declarations &extra) {
        std::string out;
        size_t largest = 0;
        EXPECT_TRUE(target.write_xml(
            [&](const char *data, size_t size) {
                // The string and the size are plain variables without a lock, so the writer must
                // hand out its pieces one at a time and in document order, however many threads
                // prepare them.
                out.append(data, size);
                largest = std::max(largest, size);
                return true;
            },
            indent, extra, threads));
        // No piece may exceed 1 MiB (1 << 20 is 1,048,576 bytes), which bounds what a sink has to
        // take in one call.
        EXPECT_LE(largest, size_t(1) << 20);
        return out;
    };
    // An extra declaration for the top element. The quotes in its name must be written as
    // "&quot;", or they would end the attribute early.
    const yhost::Target::Declarations extra{{"ex", "urn:example:\"x\""}};
    for (bool indent : {true, false}) {
        SCOPED_TRACE(indent ? "indented" : "on one line");
        const std::string one = write(1, indent, extra);
        // A node with content has a start and an end tag, so it adds two "<" characters. Text
        // cannot add to the count, because its own "<" is escaped.
        EXPECT_GT(std::count(one.begin(), one.end(), '<'), 2 * 30000) << "some 30,000 nodes";
        EXPECT_NE(one.find("<nacm xmlns=\"" CFG "\" xmlns:ex=\"urn:example:&quot;x&quot;\" xmlns:nc=\"" NC "\">"),
                  std::string::npos);
        for (unsigned threads : {2u, 3u, 8u, 100u}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(same_text(one, write(threads, indent, extra)));
        }
    }
}

// The sink refuses its first or its second piece, with one thread and with four. The writer must
// return false, hand out nothing more and leave the sink's errno for the caller to report.
TEST_F(Carried, AFailingSinkStopsTheWritingOnAnyNumberOfThreads)
{
    ASSERT_TRUE(walk_and_carry(large_policy())) << carry_error;
    for (unsigned threads : {1u, 4u})
        for (size_t fail_at : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing piece " + std::to_string(fail_at));
            size_t calls = 0;
            // Cleared first, so that the value checked afterwards comes from this run and not from
            // an earlier one.
            errno = 0;
            EXPECT_FALSE(req.target_tree().write_xml(
                [&](const char *, size_t) {
                    // With fail_at 2, the first call makes the count 1 and is accepted; the second
                    // makes it 2 and fails. The count goes on rising if further calls come, which
                    // the last check would show.
                    if (++calls < fail_at)
                        return true;
                    errno = ENOSPC;
                    return false;
                },
                true, {}, threads));
            // errno is separate for each thread. With several threads this holds only if the sink
            // runs on the calling thread or its errno is handed back there.
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_EQ(calls, fail_at) << "nothing more is handed out after a failed piece";
        }
}

TEST_F(Carried, WhatCannotBeCarriedIsRefused)
{
    EXPECT_FALSE(walk_and_carry("\n<rule-list yang:insert='first'><name>l</name></rule-list>", 0));
    expect_errors({"No keys specified with a list node."}); // the rule walk, in the keys-only expansion
    EXPECT_EQ(carry_error, "line 2: yang:insert on 'rule-list' cannot be carried: a read has no order to change (it "
                           "belongs to an edit)");
}

// Calls the steps by hand in place of a real walk, to reach two refusals: an entry from which
// nothing was made, and an entry from which the wrong kind of list entry was made.
TEST_F(MapTest, InsertOnAnEntryThatBecameNoOrderedEntryIsRefused)
{
    DataNode *nacm =
        parse("<nacm xmlns='" IETF "' xmlns:yang='" YANG "'>\n<rule-list yang:insert='first'>"
              "<name>l</name></rule-list>\n<rule-list yang:insert='last'><name>m</name></rule-list></nacm>");
    ASSERT_NE(nacm, nullptr);
    req.set_kind(1);
    std::string error;
    // A walk that makes nothing of the entries.
    EXPECT_FALSE(req.carry_annotations(last_tree(), &error));
    EXPECT_EQ(error, "line 2: yang:insert on 'rule-list' cannot be carried: the translation made no list entry of it");
    // One that makes an entry of a list not ordered by user at the same depth.
    DataNode *list = &nacm->children[0];
    // While the source node is on the hierarchy, target nodes that are added count as made from
    // it. So the order matters: put the list on, add the group entry, take the list off. The
    // result is a group entry traced back to the rule list.
    ASSERT_EQ(yfw_map_add_to_node_hierarchy(req.ctx(), list, 2), 0u);
    ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), req.target(), "/nacm/groups/group", CFG, nullptr, nullptr,
                                                nullptr, 1, 0),
              0u);
    ASSERT_EQ(yfw_map_remove_from_node_hierarchy(req.ctx(), list), 0u);
    // The same source tree is refused again, but for another reason: the entry now has a
    // counterpart, in a list where a place would have no meaning.
    EXPECT_FALSE(req.carry_annotations(last_tree(), &error));
    EXPECT_EQ(error,
              "line 2: yang:insert on 'rule-list' cannot be carried: the list /nacm/groups/group it became is not "
              "ordered by user");
}

} // namespace
