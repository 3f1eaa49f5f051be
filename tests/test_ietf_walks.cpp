// IETF NACM request to native request through the walks: the top and groups container walks, the
// group, rule-list and rule list walks, their parse steps and augment hooks.
//
// Every walk runs through walk(), which checks the walk invariants (node hierarchy, itree stack,
// expand_mode, aux_mode, replace_flags, source children and their flag 0x40, op) on return, for the
// itree instance nodes handed out as well.  The walks reach the node handlers by their weak names; a
// few of those names are interposed below by spies that note the request state at the moment of the
// call and forward to the real handler.
#include "support.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace ymaptest;

namespace
{

// Bound to the prefix x by nacm_doc(), so <x:extra/> is a foreign child. An edit refuses such a
// child with YMAP_E_UNSUPPORTED_AUGMENT and a read passes over it. The namespace does not stop a
// tag the walk knows: <x:groups> with an <x:group> and an <x:name> in it is still walked and
// mapped.
constexpr const char *FOREIGN_NS = "urn:example:extension";

// ---------------------------------------------------------------- handler spies
std::vector<std::string> g_spy;
// The calls of the notification-name leaf handler, which adds nothing to the native tree: noted
// apart, since every expansion of a rule calls it.
std::vector<std::string> g_notification_spy;

// Formats one handler call as text, so that a case can list its expected calls as plain strings,
// for instance "group(group) op=3 aux=2 expand=0 replace=0x0". The handlers without a count
// parameter pass null for `count`, which leaves out the count part altogether rather than printing
// a zero. The text is built before the handler is forwarded to, so it shows the state the walk set
// up and not what the handler made of it.
void note(const char *name, MapContext *ctx, DataNode *node, const uint32_t *count,
          std::vector<std::string> &into = g_spy)
{
    // The request is read without a null check, so a spied name cannot be called with a null
    // context. The death test at the end therefore enters the rule-list handler by its
    // double-underscore name.
    const RequestState *request = ctx->request;
    char line[200];
    // In the expected strings op is 3 for a delete, 4 for a remove and 0 for a node without an
    // operation or in the merge pass of a replace. A null node prints as null with op=-1, which
    // none of those values can be mistaken for. The buffer leaves ample room: the longest expected
    // line is about 70 characters.
    snprintf(line, sizeof line, "%s(%s) op=%d aux=%d expand=%d replace=0x%x", name, node ? node->tag : "null",
             node ? node->op : -1, request->aux_mode, request->expand_mode, request->replace_flags);
    std::string text = line;
    if (count != nullptr)
        text += " count=" + std::to_string(*count);
    // The default target g_spy is compared in full and in order by the cases, so a call noted
    // there must be listed by every case that gives a handler list.
    into.push_back(text);
}

} // namespace

extern "C" {
// This ordinary definition takes precedence over the weak one of the same name at link time, so
// the walks call it without knowing. The signature must stay the same as the real handler's, since
// C linkage gives no mangled name that would catch a mismatch at link time.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                         TargetTree *target)
{
    note("nacm", ctx, node, &count);
    // The double-underscore name is the real handler. Forwarding to the plain name would call this
    // spy again without end. The result is returned untouched, so a result such as
    // YMAP_SUBTREE_DONE still reaches the walk.
    return __ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(ctx, node, count, target);
}
// Reached with two different nodes: the groups element itself in an ordinary walk, noted as
// groups(groups), or the nacm element when the whole container is expanded, noted as groups(nacm)
// with expand=1. The tag in the note tells the two apart.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node, uint32_t count,
                                                                TargetTree *target)
{
    note("groups", ctx, node, &count);
    return __ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(ctx, node, count, target);
}
// Called once per entry in a plain edit or read, twice for an entry that is replaced (op=4 in the
// remove pass, then op=0 in the merge pass), and once with the enclosing container when that is
// expanded.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group(MapContext *ctx, DataNode *node,
                                                                      TargetTree *target)
{
    note("group", ctx, node, nullptr);
    return __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group(ctx, node, target);
}
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist(MapContext *ctx, DataNode *node, TargetTree *target)
{
    note("rule-list", ctx, node, nullptr);
    return __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist(ctx, node, target);
}
// A delete or read of a whole nacm reaches this with the nacm node, and a delete of a rule list by
// key alone with the rule-list node. Only a walk of a real rule element shows up as rule(rule).
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target)
{
    note("rule", ctx, node, nullptr);
    return __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule(ctx, node, target);
}
// The only leaf-list handler noted in g_spy. It makes visible whether a group was expanded:
// user-name(group) with expand=1 is the expansion, user-name(user-name) a value from the request
// or from an instance node.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target)
{
    note("user-name", ctx, node, nullptr);
    return __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username(ctx, node, target);
}
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname(MapContext *ctx,
                                                                                           DataNode *node,
                                                                                           TargetTree *target)
{
    // The separate list is named explicitly here. With the default, the expected handler calls of
    // the cases that expand a rule would each need a further line.
    note("notification-name", ctx, node, nullptr, g_notification_spy);
    return ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf(ctx, node, target);
}
}

namespace
{

// Empty lines are dropped, so a trailing newline or blank lines in a fixture make no difference to
// a comparison, and an empty text gives an empty list. An expected listing of {} thus means that
// nothing was added to the native tree.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string read_fixture(const std::string &name)
{
    // The path is built from the source directory given at compile time, so the tests do not
    // depend on the directory they are started in. A file that cannot be opened gives an empty
    // string here and no error of its own; the failure then shows in the caller's checks.
    std::ifstream in(std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/ietf/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An IETF nacm element around `inner`, with the NETCONF base and an extension namespace declared.
std::string nacm_doc(const std::string &inner, const std::string &attributes = "")
{
    // The default namespace is the IETF one, so unprefixed children belong to it and only x:
    // elements are foreign. A space is put before the attributes only if there are some:
    // nacm_doc("", "nc:operation='delete'") gives an empty nacm element with that attribute after
    // the three namespace declarations.
    return "<nacm xmlns='" YMAP_IETF_NACM_NS "' xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0' "
           "xmlns:x='" +
           std::string(FOREIGN_NS) + "'" + (attributes.empty() ? "" : " " + attributes) + ">" + inner + "</nacm>";
}

// The node at a path of tags below `root`, each step the first child of that tag.
DataNode *at(DataNode *root, std::initializer_list<const char *> tags)
{
    // Only the first child of each tag is followed, so a second group or user-name cannot be
    // reached this way; such checks index the children array instead. An empty path gives `root`
    // back.
    DataNode *node = root;
    for (const char *tag : tags)
        node = child(node, tag);
    return node;
}

struct WalkTest : MapTest {
    void SetUp() override
    {
        // The base fixture sets up first. The spy lists are globals that outlive a test, since the
        // C functions above have no fixture to write to, so the calls of an earlier test in the
        // same process have to be dropped here.
        MapTest::SetUp();
        g_spy.clear();
        g_notification_spy.clear();
    }

    // Walks `root` from the top and checks the invariants on return, for the itree instance nodes
    // that the framework hands out too.
    uint32_t walk(DataNode *root)
    {
        // The snapshot has to be taken before the walk and after any damage a case does to the
        // tree: what is compared later is the state the walk was given, not the state the parser
        // produced.
        const yhost::Snapshot before = req.snapshot(root);
        std::vector<yhost::Snapshot> instances_before;
        // The instance nodes must already be in instance_roots when walk() is called, as their
        // reference state is recorded here. They hang outside `root`, so the snapshot of the tree
        // does not cover them.
        for (DataNode *instance : instance_roots)
            instances_before.push_back(req.snapshot(instance, /*itree_instance*/ true));
        // The one entry the parameterized cases use. Groups, groups' entries, rule lists and rules
        // are reached from the top walk only, so each case also exercises the passing up of
        // results through the levels above the one it aims at.
        const uint32_t result = ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(req.ctx(), root, req.target());
        // A violation is returned as a line of text and none may come back. These are EXPECT
        // checks, so a broken invariant is reported and the walk's result is still returned to the
        // case for its own checks. This is what makes a failing walk prove that it restored the
        // state too.
        EXPECT_TRUE(lines_match(req.check_invariants(before, root), {})) << "walk invariants";
        for (size_t i = 0; i < instance_roots.size(); ++i)
            EXPECT_TRUE(lines_match(req.check_invariants(instances_before[i], instance_roots[i]), {}))
                << "walk invariants, itree instance " << i;
        return result;
    }

    // Filled by ItreeTest::plan(). While it is empty, as in the tests without itree entries,
    // walk() checks the request's own tree alone.
    std::vector<DataNode *> instance_roots; // itree instance nodes of the walk

    // The native tree as paths with value and operation, for instance
    // "/nacm/groups/group/group-name = admin [delete]". Order counts in the comparisons, since the
    // order of the native nodes follows the order in which the handlers ran.
    std::vector<std::string> listing() { return split_lines(req.target_tree().to_paths()); }

    // The recorded calls that start with one of these prefixes.
    std::vector<std::string> calls_of(std::initializer_list<const char *> prefixes) const
    {
        // The calls keep their recorded order, also across prefixes, so a case can check how two
        // kinds of calls interleave. Calls outside the prefixes are left out and do not disturb a
        // case that is not about them.
        std::vector<std::string> out;
        for (const std::string &call : req.calls())
            for (const char *prefix : prefixes)
                if (call.rfind(prefix, 0) == 0) {
                    out.push_back(call);
                    break;
                }
        return out;
    }

    std::string error_element() const
    {
        // The cast only serves to reach the non-const accessor; nothing is changed. Null is turned
        // into the word "(none)" so that the tables can state an unset element, and the
        // std::string result makes EXPECT_EQ compare characters and not pointers.
        const char *text = const_cast<yhost::Request &>(req).state().error_element;
        return text ? text : "(none)";
    }
};

// One walk from the top: request kind, the nacm document, and what must come out.
struct WalkCase {
    const char *name;
    // The tables use 0 and 10 for reads, 10 being the operational one that also maps the counters,
    // and 1, 2, 8 and 15 for edits. Of the edits, 1, 8 and 15 require a valued key in each entry,
    // while 2 accepts a group without one.
    int32_t kind;
    const char *nacm_attributes; // attributes of the nacm element ("" for none)
    const char *inner;           // children of the nacm element
    // The value the top walk returns, 0 for success. A failing case still states its listing,
    // since what was mapped before the failure stays in the native tree: a group refused for its
    // key leaves "/nacm" and "/nacm/groups".
    uint32_t result;
    std::vector<std::string> listing; // the native target tree, one path per line
    // The list is complete as well as ordered: a message more or less fails the case, also where
    // the walk succeeds. An expansion that reaches the list walks logs messages although the
    // result is 0.
    std::vector<std::string> errors;  // ERR messages, in order
    const char *error_element;        // "(none)" when unset
    std::vector<std::string> spy;     // spied handler calls; empty: not looked at
    // Runs after the common checks with the walked source tree, for the marks, operations and
    // children that the walk leaves on the request's nodes and that the native listing cannot
    // show.
    std::function<void(DataNode *root)> after = nullptr;
    int32_t list_op = -1;    // the context's list_op after the walk; -1: not looked at
    // Wider than the 32-bit field it is compared with, so that -1 lies outside the values the
    // field can take and 0 stays available as a real expectation.
    int64_t walk_flags = -1; // the request's walk_flags after the walk; -1: not looked at
};

// Test names of every table: the case's own name.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    // GoogleTest puts this name into the full test name, so it must be unique within one
    // instantiation and consist of letters, digits and underscores. Spaces or hyphens in a case's
    // name are not accepted.
    return info.param.name;
}
// GoogleTest finds this overload through the type's own namespace and uses it to show the
// parameter of a failing test. Without it the struct would be shown as a dump of its bytes.
void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

// WalkTest is already a fixture, so only the parameter interface is mixed in. The same suite is
// instantiated three times below, for containers, groups and rules, with one test body for the
// whole.
struct Walks : WalkTest, ::testing::WithParamInterface<WalkCase> {
};

TEST_P(Walks, TranslateTheRequest)
{
    const WalkCase &c = GetParam();
    // The kind is set before the document is parsed and walked; it decides how missing keys,
    // unknown tags and foreign children are treated.
    req.set_kind(c.kind);
    DataNode *root = parse(nacm_doc(c.inner, c.nacm_attributes));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(walk(root), c.result);
    // The handler faults and spies play no part in this comparison: it looks only at the finished
    // native tree. The result check before it does not end the test, so a wrong return value and a
    // wrong tree are reported together.
    EXPECT_TRUE(lines_match(listing(), c.listing)) << "native tree";
    expect_errors(c.errors);
    EXPECT_EQ(error_element(), c.error_element);
    // An empty handler list means that the case does not care, not that no handler may run. A case
    // that wants to rule a call out has to list the calls that do happen.
    if (!c.spy.empty()) {
        EXPECT_TRUE(lines_match(g_spy, c.spy)) << "handler calls";
    }
    if (c.after)
        c.after(root);
    // list_op is 0 after an entry without an operation, so the test for "looked at" has to accept
    // 0 and reject only the negative default.
    if (c.list_op >= 0) {
        EXPECT_EQ(req.ctx()->list_op, c.list_op);
    }
    if (c.walk_flags >= 0) {
        // The negative default was excluded by the condition above, so the cast only ever sees a
        // value meant for the field, such as 0x10000 after a content match or 0x2 after a lone
        // valueless leaf.
        EXPECT_EQ(req.state().walk_flags, static_cast<uint32_t>(c.walk_flags));
    }
}

// A macro and not a constant, because string literals next to each other are joined by the
// compiler: RULE_PATH "/action = permit" is one literal. Where a path is built at run time, RULE
// and rule_path() below are used.
#define RULE_PATH "/nacm/rulelist-classes/rulelist-class/rules/rule"
// Logged by a list walk that gets a node without children. A read of an empty nacm reaches three
// list walks with the nacm node, for groups, rule lists and rules, hence three messages in that
// case although the read succeeds. An edit of an empty entry logs it twice and fails.
const char *const NO_KEYS = "No keys specified with a list node.";
// In an edit this goes with the result YMAP_E_UNSUPPORTED_TAG. In a read it is logged and the walk
// goes on. When a content match expands nacm, its two list walks each log once per IETF child of
// nacm: one child gives two messages, two children give four.
const char *const UNSUPPORTED = "Unsupported tag is specified in the request.";
const char *const NONE = "(none)";

// A read of an empty nacm: every handler adds its native path for the whole container.
const std::vector<std::string> kWholeConfigRead = {
    "/nacm",
    "/nacm/read-default",
    "/nacm/write-default",
    "/nacm/exec-default",
    "/nacm/enable-external-groups",
    "/nacm/groups",
    "/nacm/groups/group",
    "/nacm/groups/group/group-name",
    "/nacm/groups/group/user-name",
    "/nacm/rulelist-classes",
    "/nacm/rulelist-classes/rulelist-class",
    "/nacm/rulelist-classes/rulelist-class/ordering-index",
    "/nacm/rulelist-classes/rulelist-class/rulelist-name",
    "/nacm/rulelist-classes/rulelist-class/group-names",
    "/nacm/rulelist-classes/rulelist-class/group-names/group-name",
    "/nacm/rulelist-classes/rulelist-class/rules",
    "/nacm/rulelist-classes/rulelist-class/rules/rule",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/ordering-index",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-name",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/module-name",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/action",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/comment",
};

// Takes the first list by value, so a shared expectation such as kWholeConfigRead is copied and
// stays unchanged for the other cases.
std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string> &more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The same for a delete of the whole container: every handler carries the container's remove; the
// rule-type callback adds nothing for a whole rule, the access operations are all reset.
const std::vector<std::string> kWholeConfigRemove = {
    "/nacm [remove]",
    "/nacm/read-default [remove]",
    "/nacm/write-default [remove]",
    "/nacm/exec-default [remove]",
    "/nacm/enable-external-groups [remove]",
    "/nacm/groups [remove]",
    "/nacm/groups/group [remove]",
    "/nacm/groups/group/group-name [remove]",
    "/nacm/groups/group/user-name [remove]",
    "/nacm/rulelist-classes",
    "/nacm/rulelist-classes/rulelist-class [remove]",
    "/nacm/rulelist-classes/rulelist-class/ordering-index [remove]",
    "/nacm/rulelist-classes/rulelist-class/rulelist-name [remove]",
    "/nacm/rulelist-classes/rulelist-class/group-names",
    "/nacm/rulelist-classes/rulelist-class/group-names/group-name [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules",
    "/nacm/rulelist-classes/rulelist-class/rules/rule [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/ordering-index [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-name [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/module-name [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/create = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/read = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/update = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/delete = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/exec = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/all = 0 [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/action [remove]",
    "/nacm/rulelist-classes/rulelist-class/rules/rule/comment [remove]",
};

// ---------------------------------------------------------------- containers
const WalkCase kContainerCases[] = {
    {"ReadOfEmptyNacmExpandsEverything",
     0,
     "",
     "",
     0,
     kWholeConfigRead,
     {NO_KEYS, NO_KEYS, NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=0", "groups(nacm) op=0 aux=0 expand=1 replace=0x0 count=0",
      "group(nacm) op=0 aux=0 expand=1 replace=0x0", "user-name(nacm) op=0 aux=0 expand=1 replace=0x0",
      "rule-list(nacm) op=0 aux=0 expand=1 replace=0x0", "rule(nacm) op=0 aux=0 expand=1 replace=0x0"},
     [](DataNode *root) {
         // The container handler was called with this node and then the list and leaf steps of the
         // expansion were too, yet the final state is the container's own. A step that marked its
         // node without regard to the expansion would change these two values.
         EXPECT_EQ(root->map_state, 3); // the steps called with the container leave no marks on it
         EXPECT_EQ(root->mark, 0x02);
     }},
    {"OperationalReadOfEmptyNacmAddsTheCounters",
     10,
     "",
     "",
     0,
     plus(kWholeConfigRead, {"/aaa-nacm", "/aaa-nacm/counters", "/aaa-nacm/counters/denied-operations",
                             "/aaa-nacm/counters/denied-data-writes"}),
     {NO_KEYS, NO_KEYS, NO_KEYS},
     NONE,
     {}},
    {"ReadOfValuedLeavesOnlyIsAContentMatch",
     0,
     "",
     "<enable-nacm>true</enable-nacm>",
     0,
     {"/nacm", "/nacm/read-default", "/nacm/write-default", "/nacm/exec-default", "/nacm/enable-external-groups",
      "/nacm/groups", "/nacm/groups/group", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class"},
     {UNSUPPORTED, UNSUPPORTED},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(nacm) op=0 aux=0 expand=1 replace=0x0 count=0",
      "group(nacm) op=0 aux=0 expand=1 replace=0x0", "rule-list(nacm) op=0 aux=0 expand=1 replace=0x0"},
     [](DataNode *root) { EXPECT_EQ(at(root, {"enable-nacm"})->map_state, 6); },
     /*list_op*/ -1,
     /*walk_flags*/ 0x10000}, // the end of the expansion clears the content match
    // The list walks reached with nacm by the content match meet its foreign child as another child,
    // but select no key there: they run under expand_mode 1.
    {"ContentMatchWithAForeignChildAddsNoKeyToNacm",
     0,
     "",
     "<enable-nacm>true</enable-nacm><x:extra/>",
     0,
     {"/nacm", "/nacm/read-default", "/nacm/write-default", "/nacm/exec-default", "/nacm/enable-external-groups",
      "/nacm/groups", "/nacm/groups/group", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class"},
     {UNSUPPORTED, UNSUPPORTED},
     NONE,
     {},
     [](DataNode *root) {
         // The request holds enable-nacm and the foreign extra, which makes two. A key selected by
         // one of the list walks would be added to the nacm node as a third child named "name",
         // which the next check rules out by tag.
         EXPECT_EQ(root->child_count, 2u);
         EXPECT_EQ(child(root, "name"), nullptr);
     }},
    // The rule list's entry mask drops the valueless read-default; the rule's valued action then makes
    // the whole read a content match, expanded with the nacm node.
    {"ValuedLeafOfANestedRuleIsAContentMatch",
     0,
     "",
     "<read-default/><rule-list><name>a</name><rule><name>r</name><action>permit</action></rule></rule-list>",
     0,
     {"/nacm", "/nacm/read-default", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = a",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = a", "/nacm/rulelist-classes/rulelist-class/rules",
      RULE_PATH, RULE_PATH "/ordering-index = r", RULE_PATH "/rule-name = r", RULE_PATH "/action = permit",
      "/nacm/rulelist-classes/rulelist-class", "/nacm/write-default", "/nacm/exec-default",
      "/nacm/enable-external-groups", "/nacm/groups", "/nacm/groups/group"},
     {UNSUPPORTED, UNSUPPORTED, UNSUPPORTED, UNSUPPORTED},
     NONE,
     {}},
    {"ReadOfAValuelessLeafMapsOnlyThatLeaf",
     0,
     "",
     "<read-default/>",
     0,
     {"/nacm", "/nacm/read-default"},
     {},
     NONE,
     {},
     [](DataNode *root) { EXPECT_EQ(at(root, {"read-default"})->map_state, 1); },
     /*list_op*/ -1,
     /*walk_flags*/ 0x2},
    {"ReadMixingValuedAndValuelessLeavesIsNotExpanded",
     0,
     "",
     "<read-default>permit</read-default><write-default/>",
     0,
     {"/nacm", "/nacm/read-default = permit", "/nacm/write-default"},
     {},
     NONE,
     {}},
    {"EditOfLeavesMapsThem",
     1,
     "",
     "<read-default>permit</read-default><exec-default>deny</exec-default>",
     0,
     {"/nacm", "/nacm/read-default = permit", "/nacm/exec-default = deny"},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // A leaf mapped from its own element ends with map_state 1. The same top-level leaf in a
         // read with a value ends with 6, as the failure table below checks, so the number tells
         // the two ways apart.
         EXPECT_EQ(at(root, {"read-default"})->map_state, 1);
         EXPECT_EQ(at(root, {"read-default"})->mark, 0x02);
     }},
    {"DeleteOfNacmRemovesTheWholeConfiguration",
     1,
     "nc:operation='delete'",
     "",
     0,
     kWholeConfigRemove,
     {NO_KEYS, NO_KEYS, NO_KEYS},
     NONE,
     {"nacm(nacm) op=3 aux=0 expand=0 replace=0x0 count=0", "groups(nacm) op=4 aux=0 expand=1 replace=0x0 count=0",
      "group(nacm) op=4 aux=1 expand=1 replace=0x0", "user-name(nacm) op=4 aux=1 expand=1 replace=0x0",
      "rule-list(nacm) op=4 aux=1 expand=1 replace=0x0", "rule(nacm) op=4 aux=1 expand=1 replace=0x0"},
     [](DataNode *root) { EXPECT_EQ(root->op, 4); }},
    {"DeleteOfGroupsIsARemoveOfItsGroups",
     1,
     "",
     "<groups nc:operation='delete'/>",
     0,
     {"/nacm", "/nacm/groups [delete]", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]"},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=3 aux=0 expand=0 replace=0x0 count=0",
      "group(groups) op=4 aux=1 expand=1 replace=0x0", "user-name(groups) op=4 aux=1 expand=1 replace=0x0"},
     [](DataNode *root) { EXPECT_EQ(at(root, {"groups"})->op, 3); }},
    {"ReplaceOfNacmRemovesThenMerges",
     1,
     "nc:operation='replace'",
     "<read-default>deny</read-default>",
     0,
     [] {
         // The expected tree is that of a plain delete with a single line changed. Index 1 is the
         // read-default line, so the order of kWholeConfigRemove matters here. The lambda runs
         // during static initialization, which is sound because kWholeConfigRemove is defined
         // earlier in the same source file and is thus initialized first.
         std::vector<std::string> lines = kWholeConfigRemove;
         lines[1] = "/nacm/read-default = deny [merge]"; // the merge pass updates the leaf
         return lines;
     }(),
     {NO_KEYS, NO_KEYS, NO_KEYS},
     NONE,
     {"nacm(nacm) op=4 aux=0 expand=0 replace=0x40 count=0", "groups(nacm) op=4 aux=0 expand=1 replace=0x40 count=0",
      "group(nacm) op=4 aux=1 expand=1 replace=0x40", "user-name(nacm) op=4 aux=1 expand=1 replace=0x40",
      "rule-list(nacm) op=4 aux=1 expand=1 replace=0x40", "rule(nacm) op=4 aux=1 expand=1 replace=0x40",
      "nacm(nacm) op=0 aux=0 expand=0 replace=0x80 count=1"},
     [](DataNode *root) {
         // The request said replace, the remove pass ran with op 4, and op 0 remains after the
         // merge pass. The flags 0x10 and 0x40 are both set at the end, and the one child is back
         // although the remove pass showed the handler count=0.
         EXPECT_EQ(root->op, 0);
         EXPECT_EQ(root->flags & 0x50, 0x50);
         EXPECT_EQ(root->child_count, 1u);
     }},
    {"ReplaceOfEmptyNacmExpandsOnlyInTheRemovePass",
     1,
     "nc:operation='replace'",
     "",
     0,
     kWholeConfigRemove,
     {NO_KEYS, NO_KEYS, NO_KEYS},
     NONE,
     {"nacm(nacm) op=4 aux=0 expand=0 replace=0x40 count=0", "groups(nacm) op=4 aux=0 expand=1 replace=0x40 count=0",
      "group(nacm) op=4 aux=1 expand=1 replace=0x40", "user-name(nacm) op=4 aux=1 expand=1 replace=0x40",
      "rule-list(nacm) op=4 aux=1 expand=1 replace=0x40", "rule(nacm) op=4 aux=1 expand=1 replace=0x40",
      "nacm(nacm) op=0 aux=0 expand=0 replace=0x80 count=0"},
     // the children come back as valid, though there are none
     [](DataNode *root) { EXPECT_EQ(root->flags, 0x50); }},
    {"CounterInAnEditIsUnsupported",
     1,
     "",
     "<denied-operations>3</denied-operations>",
     YMAP_E_UNSUPPORTED_TAG,
     {},
     {UNSUPPORTED},
     "denied-operations",
     {}},
    {"CounterInAConfigurationReadIsSkipped",
     0,
     "",
     "<denied-operations/><read-default/>",
     0,
     {"/nacm", "/nacm/read-default"},
     {UNSUPPORTED},
     NONE,
     {}},
    {"CounterInAnOperationalReadIsMapped",
     10,
     "",
     "<denied-data-writes/>",
     0,
     {"/aaa-nacm", "/aaa-nacm/counters", "/aaa-nacm/counters/denied-data-writes"},
     {},
     NONE,
     {}},
    {"UnknownIetfChildStopsAnEdit",
     1,
     "",
     "<bogus/><read-default>permit</read-default>",
     YMAP_E_UNSUPPORTED_TAG,
     {},
     {UNSUPPORTED},
     "bogus",
     {}},
    {"ForeignChildIsRefusedInAnEdit",
     1,
     "",
     "<x:extra>1</x:extra><read-default>permit</read-default>",
     YMAP_E_UNSUPPORTED_AUGMENT,
     {},
     {},
     "extra",
     {}},
    {"ForeignChildPassesInARead", 0, "", "<x:extra/><read-default/>", 0, {"/nacm", "/nacm/read-default"}, {}, NONE, {}},
    {"GroupsInAForeignNamespaceAreStillWalked",
     1,
     "",
     "<x:groups><x:group><x:name>a</x:name></x:group></x:groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name = a"},
     {},
     NONE,
     {}},
    {"UnknownChildOfGroupsIsUnsupportedInAnEdit",
     1,
     "",
     "<groups><grp/></groups>",
     YMAP_E_UNSUPPORTED_TAG,
     {"/nacm", "/nacm/groups"},
     {UNSUPPORTED},
     "grp",
     {}},
};
// Between them these cases show the three ways a container is handled: mapped child by child,
// expanded as a whole when it is empty or a content match, or walked twice for a replace. In the
// replace, replace_flags is 0x40 for the remove pass and 0x80 for the merge pass, as the handler
// lists show.
INSTANTIATE_TEST_SUITE_P(Containers, Walks, ::testing::ValuesIn(kContainerCases), case_name<WalkCase>);

// ---------------------------------------------------------------- groups
const WalkCase kGroupCases[] = {
    {"EditWithKeyAndUsers",
     1,
     "",
     "<groups><group><name>admin</name><user-name>alice</user-name>"
     "<user-name>bob</user-name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name = admin",
      "/nacm/groups/group/user-name = alice", "/nacm/groups/group/user-name = bob"},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // The map_state differs by what the node is: 4 for the list entry, 1 for its key in the
         // cases below, 2 for a leaf-list entry. The key is also marked as one, by is_key and by
         // flag 0x02 of flags2, so later steps need not look at its tag again.
         DataNode *group = at(root, {"groups", "group"});
         EXPECT_EQ(group->map_state, 4);
         EXPECT_EQ(at(group, {"name"})->is_key, 1);
         EXPECT_EQ(at(group, {"name"})->flags2 & 0x02, 0x02);
         EXPECT_EQ(at(group, {"user-name"})->map_state, 2);
     }},
    {"EditWithoutChildrenNeedsKeys",
     1,
     "",
     "<groups><group/></groups>",
     YMAP_E_INTERNAL,
     {"/nacm", "/nacm/groups"},
     {NO_KEYS, NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1"}},
    {"EditOfAKindWithoutKeyRequirementTakesAKeylessGroup",
     2,
     "",
     "<groups><group><user-name>u</user-name></group>"
     "</groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/user-name = u"},
     {},
     NONE,
     {}},
    {"ReadWithoutChildrenExpandsTheEntry",
     0,
     "",
     "<groups><group/></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name", "/nacm/groups/group/user-name"},
     {NO_KEYS},
     NONE,
     {}},
    {"DuplicateKey",
     1,
     "",
     "<groups><group><name>a</name><name>b</name></group></groups>",
     YMAP_E_KEY,
     {"/nacm", "/nacm/groups"},
     {"List key node error."},
     "name",
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1"}},
    // One valued key is not enough: a second, valueless one is a duplicate too, in every kind.
    {"ValuedAndValuelessKeyInAnEdit",
     1,
     "",
     "<groups><group><name>a</name><name/></group></groups>",
     YMAP_E_KEY,
     {"/nacm", "/nacm/groups"},
     {"List key node error."},
     "name",
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1"}},
    {"ValuedAndValuelessKeyInARead",
     0,
     "",
     "<groups><group><name>a</name><name/></group></groups>",
     YMAP_E_KEY,
     {"/nacm", "/nacm/groups"},
     {"List key node error."},
     "name",
     {}},
    {"KeyWithoutValueInAnEdit",
     8,
     "",
     "<groups><group><name/><user-name>u</user-name></group></groups>",
     YMAP_E_KEY,
     {"/nacm", "/nacm/groups"},
     {"List key node error."},
     "name",
     {}},
    {"MissingKeyInAnEdit",
     15,
     "",
     "<groups><group><user-name>u</user-name></group></groups>",
     YMAP_E_KEY,
     {"/nacm", "/nacm/groups"},
     {"List key node error."},
     "name",
     {}},
    {"KeyWithItsOwnDelete",
     1,
     "",
     "<groups><group><name nc:operation='delete'>a</name></group></groups>",
     YMAP_E_KEY_DELETE,
     {"/nacm", "/nacm/groups", "/nacm/groups/group"},
     {"The key node should not have delete operation."},
     NONE,
     {}},
    {"ReadByKeyAloneExpandsTheEntry",
     0,
     "",
     "<groups><group><name>admin</name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name = admin",
      "/nacm/groups/group/user-name"},
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
      "group(group) op=0 aux=0 expand=0 replace=0x0", "user-name(group) op=0 aux=0 expand=1 replace=0x0"}},
    {"ForeignChildOfAGroupPassesInARead",
     0,
     "",
     "<groups><group><name>a</name><x:extra>1</x:extra></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name = a"},
     {},
     NONE,
     {}},
    // Valued keys and leaf-list entries of a read are no content match: they leave walk_flags alone.
    {"ReadWithKeyAndUsersLeavesTheReadFlagsAlone",
     0,
     "",
     "<groups><group><name>admin</name><user-name>alice</user-name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name = admin",
      "/nacm/groups/group/user-name = alice"},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // The states are the same as after an edit, and walk_flags stays 0. A valued read-default
         // would instead have set 0x10000 and brought on the expansion; a valued key or user-name
         // only narrows down the entry.
         DataNode *group = at(root, {"groups", "group"});
         EXPECT_EQ(at(group, {"name"})->map_state, 1);
         EXPECT_EQ(at(group, {"name"})->mark, 0x02);
         EXPECT_EQ(at(group, {"user-name"})->map_state, 2);
         EXPECT_EQ(at(group, {"user-name"})->mark, 0x02);
     },
     /*list_op*/ -1,
     /*walk_flags*/ 0},
    {"ReadWithAValuelessKeyOnlyMapsTheKey",
     0,
     "",
     "<groups><group><name/></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/group-name"},
     {},
     NONE,
     {}},
    {"ReadWithoutKeySelectsTheKey",
     0,
     "",
     "<groups><group><user-name>alice</user-name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/user-name = alice"},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // The request has no name element, so a node found here was added to the source tree by
         // the walk. It carries both key marks like a parsed key. The native listing does not show
         // it, since it has not been mapped.
         DataNode *key = at(root, {"groups", "group", "name"});
         // Stops this function before the null pointer would be used below. It ends only the
         // lambda, and the remaining checks of the test still run.
         ASSERT_NE(key, nullptr);
         EXPECT_EQ(key->is_key, 1);
         EXPECT_EQ(key->flags2 & 0x02, 0x02);
     }},
    {"DeleteByKeyAlone",
     1,
     "",
     "<groups><group nc:operation='delete'><name>admin</name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [delete]", "/nacm/groups/group/group-name = admin [delete]",
      "/nacm/groups/group/user-name [remove]"},
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
      "group(group) op=3 aux=2 expand=0 replace=0x0", "user-name(group) op=4 aux=1 expand=1 replace=0x0"},
     [](DataNode *root) {
         // The handler saw op 3 and the entry is left with 4: the expansion of an entry named by
         // its key alone turns the delete into a remove for the other children. The listing shows
         // both, [delete] on the group and its name and [remove] on user-name.
         EXPECT_EQ(at(root, {"groups", "group"})->op, 4);
         EXPECT_EQ(at(root, {"groups", "group", "name"})->map_state, 1); // walked with aux_mode back at 0
     },
     3},
    {"DeleteNamedByAValuelessKey",
     2,
     "",
     "<groups><group nc:operation='delete'><name/></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [delete]", "/nacm/groups/group/group-name [delete]"},
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
      "group(group) op=3 aux=2 expand=0 replace=0x0"}},
    {"DeleteOfAGroupWithoutChildren",
     2,
     "",
     "<groups><group nc:operation='delete'/></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [delete]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]"},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
      "group(group) op=3 aux=0 expand=0 replace=0x0", "user-name(group) op=4 aux=1 expand=1 replace=0x0"},
     [](DataNode *root) {
         // Unlike the entry named by its key, an entry without children gets its delete back. The
         // spy shows op=4 during the expansion, so the lowering to a remove lasted only for that
         // time.
         EXPECT_EQ(at(root, {"groups", "group"})->op, 3);
     }},
    {"ReplaceOfAGroupRemovesThenMerges",
     1,
     "",
     "<groups><group nc:operation='replace'><name>admin</name>"
     "<user-name>alice</user-name></group></groups>",
     0,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name = admin [remove]",
      "/nacm/groups/group/user-name [remove]", "/nacm/groups/group", "/nacm/groups/group/group-name = admin [merge]",
      "/nacm/groups/group/user-name = alice [merge]"},
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
      "group(group) op=4 aux=2 expand=0 replace=0x40", "user-name(group) op=4 aux=1 expand=1 replace=0x40",
      "group(group) op=0 aux=0 expand=0 replace=0x0", "user-name(user-name) op=0 aux=0 expand=0 replace=0x0"},
     [](DataNode *root) {
         // Two passes over one entry: op 4 with replace_flags 0x40 and aux_mode 2, where the entry
         // counts as named by its key alone, then op 0 with replace_flags 0 and aux_mode 0. The op
         // stays at 0 afterwards and does not return to the replace of the request.
         EXPECT_EQ(at(root, {"groups", "group"})->op, 0);
     }},
    // The remove pass passes over foreign and unknown children too: the group is still named by its
    // key alone there.  The merge pass then refuses them.
    {"ReplaceOfAGroupSkipsAForeignChildInTheRemovePass",
     1,
     "",
     "<groups><group nc:operation='replace'><name>admin</name><user-name>alice</user-name><x:extra>1</x:extra>"
     "</group></groups>",
     YMAP_E_UNSUPPORTED_AUGMENT,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name = admin [remove]",
      "/nacm/groups/group/user-name [remove]", "/nacm/groups/group", "/nacm/groups/group/group-name = admin [merge]",
      "/nacm/groups/group/user-name = alice [merge]"},
     {},
     "extra",
     {}},
    {"ReplaceOfAGroupSkipsAnUnknownChildInTheRemovePass",
     1,
     "",
     "<groups><group nc:operation='replace'><name>admin</name><bogus/></group></groups>",
     YMAP_E_UNSUPPORTED_TAG,
     {"/nacm", "/nacm/groups", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name = admin [remove]",
      "/nacm/groups/group/user-name [remove]", "/nacm/groups/group", "/nacm/groups/group/group-name = admin [merge]"},
     {UNSUPPORTED},
     "bogus",
     {}},
    {"ReplaceOfGroupsHidesItsGroupsInTheRemovePass",
     1,
     "",
     "<groups nc:operation='replace'><group><name>a</name>"
     "</group></groups>",
     0,
     {"/nacm", "/nacm/groups [remove]", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]", "/nacm/groups/group", "/nacm/groups/group/group-name = a [merge]"},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=4 aux=0 expand=0 replace=0x40 count=0",
      "group(groups) op=4 aux=1 expand=1 replace=0x40", "user-name(groups) op=4 aux=1 expand=1 replace=0x40",
      "groups(groups) op=0 aux=0 expand=0 replace=0x80 count=1", "group(group) op=0 aux=0 expand=0 replace=0x80"},
     [](DataNode *root) {
         // The remove pass worked on a node that seemed empty (count=0), so it removed whole
         // groups without looking at the one named "a". The child count of 1 shows that the hidden
         // children were put back for the merge pass and remain afterwards.
         DataNode *groups = at(root, {"groups"});
         EXPECT_EQ(groups->op, 0);
         EXPECT_EQ(groups->child_count, 1u);
     }},
    // The group's own replace leaves the merge pass of the enclosing groups replace in place for the
    // groups after it.
    {"ReplaceOfAGroupInsideAReplacedGroups",
     1,
     "",
     "<groups nc:operation='replace'><group nc:operation='replace'><name>a</name></group><group><name>b</name>"
     "</group></groups>",
     0,
     {"/nacm", "/nacm/groups [remove]", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]", "/nacm/groups/group [remove]",
      "/nacm/groups/group/group-name = a [remove]", "/nacm/groups/group/user-name [remove]", "/nacm/groups/group",
      "/nacm/groups/group/group-name = a [merge]", "/nacm/groups/group", "/nacm/groups/group/group-name = b [merge]"},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=4 aux=0 expand=0 replace=0x40 count=0",
      "group(groups) op=4 aux=1 expand=1 replace=0x40", "user-name(groups) op=4 aux=1 expand=1 replace=0x40",
      "groups(groups) op=0 aux=0 expand=0 replace=0x80 count=2", "group(group) op=4 aux=2 expand=0 replace=0xc0",
      "user-name(group) op=4 aux=1 expand=1 replace=0xc0", "group(group) op=0 aux=0 expand=0 replace=0x80",
      "group(group) op=0 aux=0 expand=0 replace=0x80"}},
};
// The key rules run through these cases. With kinds 1, 8 and 15 a missing, valueless or second key
// gives YMAP_E_KEY and nothing of the entry is mapped. A read may lack the key, or name it without
// a value, but a second key is refused there too.
INSTANTIATE_TEST_SUITE_P(Groups, Walks, ::testing::ValuesIn(kGroupCases), case_name<WalkCase>);

// ---------------------------------------------------------------- rule lists and rules
const char *const RULE = RULE_PATH;
std::string rule_path(const char *leaf)
{
    // The leaf text may carry a value and an operation, since it is only appended:
    // rule_path("action [remove]") gives the rule's path followed by "/action [remove]".
    return std::string(RULE) + "/" + leaf;
}

// A replace of the rule "r" in the rule list "rl" whose only other child is a rule-type choice leaf:
// the leaf is walked in both passes and is no other child, so the remove pass, where the rule is
// named by its key alone, expands it.  The leaf maps to the native rule type `type` with `value`
// (nothing for an empty `type`).
std::vector<std::string> replaced_rule_with_a_choice(const std::string &type, const std::string &value)
{
    // Produces the lines of the choice leaf for one pass. With type "protocol-operation", value
    // "get" and pass " [remove]" these are the rule-type container without an operation,
    // "rule-type/type = protocol-operation [remove]" and "rule-type/value = get [remove]". An
    // empty type gives no lines, which is what notification-name needs, as its handler adds
    // nothing.
    auto choice = [&](const char *pass) -> std::vector<std::string> {
        if (type.empty())
            return {};
        return {rule_path("rule-type"), rule_path("rule-type/type = ") + type + pass,
                rule_path("rule-type/value = ") + value + pass};
    };
    // The rule list is not replaced itself, so its lines carry no operation. Its name fills two
    // native leaves, ordering-index and rulelist-name, and the rule's name likewise fills
    // ordering-index and rule-name.
    std::vector<std::string> lines = {"/nacm",
                                      "/nacm/rulelist-classes",
                                      "/nacm/rulelist-classes/rulelist-class",
                                      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
                                      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl",
                                      "/nacm/rulelist-classes/rulelist-class/rules",
                                      RULE + std::string(" [remove]"),
                                      rule_path("ordering-index = r [remove]"),
                                      rule_path("rule-name = r [remove]")};
    // The position matters: the choice leaf is mapped from the request's own child before the
    // expansion adds the rest of the rule, so its lines stand between the keys and module-name.
    lines = plus(lines, choice(" [remove]"));
    // The expansion adds ten lines here and has no rule-type among them, since that callback adds
    // nothing when a whole rule is removed. The rule's own lines then come a second time, as the
    // merge pass adds a new entry and does not update the removed one.
    lines = plus(
        lines, {rule_path("module-name [remove]"), rule_path("access-operations"), // the expansion
                rule_path("access-operations/create = 0 [remove]"), rule_path("access-operations/read = 0 [remove]"),
                rule_path("access-operations/update = 0 [remove]"), rule_path("access-operations/delete = 0 [remove]"),
                rule_path("access-operations/exec = 0 [remove]"), rule_path("access-operations/all = 0 [remove]"),
                rule_path("action [remove]"), rule_path("comment [remove]"),
                // merge pass
                RULE, rule_path("ordering-index = r [merge]"), rule_path("rule-name = r [merge]")});
    // The merge pass brings the choice lines once more with [merge]. For rpc-name the total is 9 +
    // 3 + 10 + 3 + 3 = 28 lines, and for notification-name, without the choice lines, 22.
    return plus(lines, choice(" [merge]"));
}

// A rule list nests a second list, so these cases look at what one level does to the other: a
// replaced or deleted rule list reaches the rule walk with the rule-list node, and only the merge
// pass gets to the real rule elements. The group elements of a rule list go into a group-names
// container, and the rules into a rules container.
const WalkCase kRuleCases[] = {
    {"EditOfARuleListWithGroupsAndARule",
     1,
     "",
     "<rule-list><name>rl</name><group>a</group><group>b</group><rule><name>r</name><action>permit</action></rule>"
     "</rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/group-names",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name = a",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name = b", "/nacm/rulelist-classes/rulelist-class/rules",
      RULE, rule_path("ordering-index = r"), rule_path("rule-name = r"), rule_path("action = permit")},
     {},
     NONE,
     {}},
    {"ReplaceOfARuleWalksTheChoiceLeafInBothPasses",
     1,
     "",
     "<rule-list><name>rl</name><rule nc:operation='replace'><name>r</name><path>/if</path><comment>c</comment>"
     "</rule></rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/rules",
      RULE + std::string(" [remove]"), rule_path("ordering-index = r [remove]"), rule_path("rule-name = r [remove]"),
      rule_path("rule-type"), rule_path("rule-type/type = data-node [remove]"),
      rule_path("rule-type/value = /if [remove]"), rule_path("module-name [remove]"), rule_path("access-operations"),
      rule_path("access-operations/create = 0 [remove]"), rule_path("access-operations/read = 0 [remove]"),
      rule_path("access-operations/update = 0 [remove]"), rule_path("access-operations/delete = 0 [remove]"),
      rule_path("access-operations/exec = 0 [remove]"), rule_path("access-operations/all = 0 [remove]"),
      rule_path("action [remove]"), rule_path("comment [remove]"),
      // merge pass
      RULE, rule_path("ordering-index = r [merge]"), rule_path("rule-name = r [merge]"), rule_path("rule-type"),
      rule_path("rule-type/type = data-node [merge]"), rule_path("rule-type/value = /if [merge]"),
      rule_path("comment = c [merge]")},
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "rule-list(rule-list) op=0 aux=0 expand=0 replace=0x0",
      "rule(rule) op=4 aux=2 expand=0 replace=0x40", "rule(rule) op=0 aux=0 expand=0 replace=0x0"}},
    {"ReplaceOfARuleWalksRpcNameInBothPasses",
     1,
     "",
     "<rule-list><name>rl</name><rule nc:operation='replace'><name>r</name><rpc-name>get</rpc-name></rule>"
     "</rule-list>",
     0,
     replaced_rule_with_a_choice("protocol-operation", "get"),
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "rule-list(rule-list) op=0 aux=0 expand=0 replace=0x0",
      "rule(rule) op=4 aux=2 expand=0 replace=0x40", "rule(rule) op=0 aux=0 expand=0 replace=0x0"}},
    {"ReplaceOfARuleWalksNotificationNameInBothPasses",
     1,
     "",
     "<rule-list><name>rl</name><rule nc:operation='replace'><name>r</name><notification-name>n</notification-name>"
     "</rule></rule-list>",
     0,
     replaced_rule_with_a_choice("", ""),
     {},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "rule-list(rule-list) op=0 aux=0 expand=0 replace=0x0",
      "rule(rule) op=4 aux=2 expand=0 replace=0x40", "rule(rule) op=0 aux=0 expand=0 replace=0x0"},
     [](DataNode *) {
         // Read from the global list, since the node itself shows no trace of how often its
         // handler ran. The first and last calls get the leaf in the remove and merge pass; the
         // middle one gets the rule, because the expansion calls the handlers with the node it
         // expands. The replace flag of 0x40 marks the first two as belonging to the remove pass.
         EXPECT_TRUE(lines_match(g_notification_spy,
                                 {"notification-name(notification-name) op=0 aux=0 expand=0 replace=0x40",
                                  "notification-name(rule) op=4 aux=1 expand=1 replace=0x40", // the expansion
                                  "notification-name(notification-name) op=0 aux=0 expand=0 replace=0x0"}));
     }},
    {"ReadOfARuleWithKeyAndChoiceLeafIsNotExpanded",
     0,
     "",
     "<rule-list><name>rl</name><rule><name>r</name><rpc-name/></rule></rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/rules", RULE,
      rule_path("ordering-index = r"), rule_path("rule-name = r"), rule_path("rule-type")},
     {},
     NONE,
     {}},
    {"ReadOfARuleWithOnlyAChoiceLeafSelectsTheKey",
     0,
     "",
     "<rule-list><name>rl</name><rule><rpc-name/></rule>"
     "</rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/rules", RULE,
      rule_path("rule-type")},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // A choice leaf without a key does not expand the rule in a read but has the key
         // selected. With a key beside the choice leaf, as in the case before, the rule is not
         // expanded either and no key needs adding.
         DataNode *key = at(root, {"rule-list", "rule", "name"});
         ASSERT_NE(key, nullptr);
         EXPECT_EQ(key->is_key, 1);
     }},
    {"OperationalReadWithKeysAndGroupsLeavesTheReadFlagsAlone",
     10,
     "",
     "<rule-list><name>rl</name><group>a</group><group>b</group><rule><name>r</name></rule></rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/group-names",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name = a",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name = b", "/nacm/rulelist-classes/rulelist-class/rules",
      // the rule named by its key alone is expanded
      RULE, rule_path("ordering-index = r"), rule_path("rule-name = r"), rule_path("module-name"),
      rule_path("rule-type"), rule_path("access-operations"), rule_path("action"), rule_path("comment")},
     {},
     NONE,
     {},
     [](DataNode *root) {
         // The children of the rule list are, in document order, name, group a, group b and rule.
         // The first is reached by its tag.
         DataNode *list = at(root, {"rule-list"});
         EXPECT_EQ(at(list, {"name"})->map_state, 1);
         EXPECT_EQ(at(list, {"name"})->mark, 0x02);
         // Indexes 1 and 2 are the two group elements. They are addressed directly because at()
         // would find only the first of them. Both must carry the leaf-list state 2, so the second
         // one is not skipped as a repetition.
         for (uint32_t i = 1; i <= 2; ++i) {
             EXPECT_EQ(list->children[i].map_state, 2);
             EXPECT_EQ(list->children[i].mark, 0x02);
         }
         EXPECT_EQ(at(list, {"rule", "name"})->map_state, 1);
         EXPECT_EQ(at(list, {"rule", "name"})->mark, 0x02);
     },
     /*list_op*/ -1,
     /*walk_flags*/ 0},
    {"DeleteOfARuleListByKeyAlone",
     1,
     "",
     "<rule-list nc:operation='delete'><name>rl</name></rule-list>",
     0,
     {"/nacm",
      "/nacm/rulelist-classes",
      "/nacm/rulelist-classes/rulelist-class [delete]",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl [delete]",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl [delete]",
      "/nacm/rulelist-classes/rulelist-class/group-names",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name [remove]",
      "/nacm/rulelist-classes/rulelist-class/rules",
      RULE + std::string(" [remove]"),
      rule_path("ordering-index [remove]"),
      rule_path("rule-name [remove]"),
      rule_path("module-name [remove]"),
      rule_path("access-operations"),
      rule_path("access-operations/create = 0 [remove]"),
      rule_path("access-operations/read = 0 [remove]"),
      rule_path("access-operations/update = 0 [remove]"),
      rule_path("access-operations/delete = 0 [remove]"),
      rule_path("access-operations/exec = 0 [remove]"),
      rule_path("access-operations/all = 0 [remove]"),
      rule_path("action [remove]"),
      rule_path("comment [remove]")},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "rule-list(rule-list) op=3 aux=2 expand=0 replace=0x0",
      "rule(rule-list) op=4 aux=1 expand=1 replace=0x0"},
     [](DataNode *root) { EXPECT_EQ(at(root, {"rule-list"})->op, 4); }},
    {"ReplaceOfARuleListWalksItsRulesInTheMergePassOnly",
     1,
     "",
     "<rule-list nc:operation='replace'><name>rl</name><rule><name>r</name></rule></rule-list>",
     0,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class [remove]",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl [remove]",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl [remove]",
      "/nacm/rulelist-classes/rulelist-class/group-names",
      "/nacm/rulelist-classes/rulelist-class/group-names/group-name [remove]",
      "/nacm/rulelist-classes/rulelist-class/rules", RULE + std::string(" [remove]"),
      rule_path("ordering-index [remove]"), rule_path("rule-name [remove]"), rule_path("module-name [remove]"),
      rule_path("access-operations"), rule_path("access-operations/create = 0 [remove]"),
      rule_path("access-operations/read = 0 [remove]"), rule_path("access-operations/update = 0 [remove]"),
      rule_path("access-operations/delete = 0 [remove]"), rule_path("access-operations/exec = 0 [remove]"),
      rule_path("access-operations/all = 0 [remove]"), rule_path("action [remove]"), rule_path("comment [remove]"),
      // merge pass: the rule is walked only now
      "/nacm/rulelist-classes/rulelist-class", "/nacm/rulelist-classes/rulelist-class/ordering-index = rl [merge]",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl [merge]", "/nacm/rulelist-classes/rulelist-class/rules",
      RULE, rule_path("ordering-index = r [merge]"), rule_path("rule-name = r [merge]")},
     {NO_KEYS},
     NONE,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "rule-list(rule-list) op=4 aux=2 expand=0 replace=0x40",
      "rule(rule-list) op=4 aux=1 expand=1 replace=0x40", "rule-list(rule-list) op=0 aux=0 expand=0 replace=0x0",
      "rule(rule) op=0 aux=0 expand=0 replace=0x0"}},
    {"UnknownChildOfARuleStopsEveryWalkAbove",
     1,
     "",
     "<rule-list><name>rl</name><rule><name>r</name><bogus/><action>deny</action></rule><group>g</group></rule-list>",
     YMAP_E_UNSUPPORTED_TAG,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/rules", RULE,
      rule_path("ordering-index = r"), rule_path("rule-name = r")},
     {UNSUPPORTED},
     "bogus",
     {}},
    {"ForeignChildOfARuleIsRefusedInAnEdit",
     1,
     "",
     "<rule-list><name>rl</name><rule><name>r</name><x:tag>t</x:tag></rule></rule-list>",
     YMAP_E_UNSUPPORTED_AUGMENT,
     {"/nacm", "/nacm/rulelist-classes", "/nacm/rulelist-classes/rulelist-class",
      "/nacm/rulelist-classes/rulelist-class/ordering-index = rl",
      "/nacm/rulelist-classes/rulelist-class/rulelist-name = rl", "/nacm/rulelist-classes/rulelist-class/rules", RULE,
      rule_path("ordering-index = r"), rule_path("rule-name = r")},
     {},
     "tag",
     {}},
};
// The expected handler lists here do not contain notification-name, although the expansions of a
// rule call it too. Only one case looks at those calls, through its own check.
INSTANTIATE_TEST_SUITE_P(Rules, Walks, ::testing::ValuesIn(kRuleCases), case_name<WalkCase>);

// ---------------------------------------------------------------- whole requests
TEST_F(WalkTest, FullEditBecomesTheNativeEdit)
{
    req.set_kind(1);
    // The two fixtures form a pair: the request and the native edit it has to become. A change to
    // the mapping that is meant to be visible has to be made in the second file as well.
    DataNode *root = parse(read_fixture("full-edit.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(walk(root), 0u);
    // Compares the serialized XML here and not the path listing, so the form of the native request
    // is checked too. Line by line, a failure points to the differing line.
    EXPECT_TRUE(
        lines_match(split_lines(req.target_tree().to_xml()), split_lines(read_fixture("full-edit.native.xml"))));
    expect_no_errors();
}

TEST_F(WalkTest, FullReadFilterBecomesTheNativeFilter)
{
    // Kind 0 lets the filter name entries and leaves without values. The same comparison as for
    // the edit follows, with the other pair of fixtures.
    req.set_kind(0);
    DataNode *root = parse(read_fixture("full-filter.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(walk(root), 0u);
    EXPECT_TRUE(
        lines_match(split_lines(req.target_tree().to_xml()), split_lines(read_fixture("full-filter.native.xml"))));
    expect_errors({NO_KEYS}); // the rule walk reached with the keys-only rule list
}

// ---------------------------------------------------------------- leafref and key scan calls
TEST_F(WalkTest, KeyRequiringEditChecksEachKeyThroughTheLeafref)
{
    // Kind 1 is one of the kinds that require keys. The document has one entry at each of the
    // three list levels, so one run covers the group, rule-list and rule checks.
    req.set_kind(1);
    DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"
                                    "<rule-list><name>rl</name><rule><name>r</name></rule></rule-list>"));
    EXPECT_EQ(walk(root), 0u);
    // The order shows how the walk keeps the hierarchy: an element is added on entry and removed
    // on exit, so rule lies inside rule-list and both lie inside nacm. For each entry the current
    // list node is updated before its key is checked through the leafref, and both happen while
    // the entry is in the hierarchy. The paths in these calls are those of the IETF model, not of
    // the native one.
    EXPECT_TRUE(
        lines_match(calls_of({"hierarchy", "leafref", "update_list"}),
                    {"hierarchy_add(nacm, 1)", "hierarchy_add(groups, 1)", "hierarchy_add(group, 2)",
                     "update_list(/nacm/groups/group) = 0", "leafref(/nacm/groups/group, config, name, group) = 0",
                     "hierarchy_remove(group)", "hierarchy_remove(groups)", "hierarchy_add(rule-list, 2)",
                     "update_list(/nacm/rule-list) = 0", "leafref(/nacm/rule-list, config, name, rule-list) = 0",
                     "hierarchy_add(rule, 2)", "update_list(/nacm/rule-list/rule) = 0",
                     "leafref(/nacm/rule-list/rule, config, name, rule) = 0", "hierarchy_remove(rule)",
                     "hierarchy_remove(rule-list)", "hierarchy_remove(nacm)"}));
    // None of the entries has an operation of its own, so the last one leaves 0 behind.
    EXPECT_EQ(req.ctx()->list_op, 0);
    expect_no_errors();
}

// Kinds 8 and 15 check keys through the leafref as kind 1 does; the other kinds, reads among them,
// do not.
TEST_F(WalkTest, OnlyKeyRequiringKindsCheckKeysThroughTheLeafref)
{
    // One line for each entry in walking order. The list is shared by the rows that expect checks;
    // the other rows expect an empty list.
    const std::vector<std::string> checks = {"leafref(/nacm/groups/group, config, name, group) = 0",
                                             "leafref(/nacm/rule-list, config, name, rule-list) = 0",
                                             "leafref(/nacm/rule-list/rule, config, name, rule) = 0"};
    const std::pair<int32_t, bool> kinds[] = {{0, false}, {10, false}, {2, false}, {8, true}, {15, true}};
    for (const auto &[kind, checked] : kinds) {
        SCOPED_TRACE(kind);
        // The same request object serves all five kinds, so the kind has to be set again in each
        // round.
        req.set_kind(kind);
        // Without clearing, the calls of the earlier rounds would still be in the record. A read
        // after a checked kind would then seem to have made leafref calls.
        req.clear_events();
        DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"
                                        "<rule-list><name>rl</name><rule><name>r</name></rule></rule-list>"));
        EXPECT_EQ(walk(root), 0u);
        // The empty vector needs its type written out, because both branches of the conditional
        // must agree. For the unchecked kinds the result of the walk is still required to be 0 in
        // the line above.
        EXPECT_TRUE(lines_match(calls_of({"leafref"}), checked ? checks : std::vector<std::string>{}));
    }
    expect_no_errors();
}

// list_op is the entry's own operation after its handler: an op without flag 0x10 is not the entry's.
TEST_F(WalkTest, ListOpIsTheEntrysOwnOperation)
{
    req.set_kind(1);
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own create" : "op 2 without flag 0x10");
        DataNode *root = parse(nacm_doc("<groups><group nc:operation='create'><name>g</name></group></groups>"));
        DataNode *group = at(root, {"groups", "group"});
        // Clears only bit 0x10 and leaves the op value at 2, which XML alone cannot express. The
        // cast keeps the mask in the width of the flags field: 0xEF.
        if (!own)
            group->flags &= uint8_t(~0x10);
        // A start value that neither round expects. Should the walk leave list_op alone, 99 would
        // remain and both rounds would fail, whereas starting from 0 would hide that in the second
        // round.
        req.ctx()->list_op = 99;
        EXPECT_EQ(walk(root), 0u);
        // With the flag, the create arrives as 2. Without it the op field still holds 2 but the
        // walk reports 0, so the flag decides and not the value.
        EXPECT_EQ(req.ctx()->list_op, own ? 2 : 0);
    }
    expect_no_errors();
}

// ---------------------------------------------------------------- failures
// A failure anywhere is passed up unchanged, and every walk still puts back what it changed.
struct FailCase {
    const char *name;
    int32_t kind;
    std::string xml;
    // Set on the host before the walk. Faults are addressed by native path, by the code that a
    // framework call is to return, or by a switch such as fail_strdup. May be null for cases that
    // only damage the source tree.
    std::function<void(yhost::Faults &)> fault;
    // Runs on the parsed tree, for states such as a node without a tag. May be null, as may
    // `after`; the test body checks each of them before calling.
    std::function<void(DataNode *root)> damage; // source-tree faults the XML cannot express
    // Where a fault supplies a code, the same number stands here, which is how "passed up
    // unchanged" is tested. The exception is a failed update of the current list node in an edit
    // that requires keys, where YMAP_E_KEY comes out instead.
    uint32_t result;
    std::vector<std::string> errors;
    std::function<void(DataNode *root, const RequestState &state)> after = nullptr;
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

// The restoring of state is not checked in this suite's own body. It comes from walk(), which
// compares the request and the tree with the snapshot after the failure.
struct Failures : WalkTest, ::testing::WithParamInterface<FailCase> {
};

TEST_P(Failures, ArePassedUpWithTheStateRestored)
{
    const FailCase &c = GetParam();
    req.set_kind(c.kind);
    if (c.fault)
        c.fault(req.faults());
    DataNode *root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    // The damage is done after parsing and before walk() takes its snapshot, so the invariant
    // check accepts the damaged tree as the starting point and only objects to what the walk
    // changes.
    if (c.damage)
        c.damage(root);
    EXPECT_EQ(walk(root), c.result);
    expect_errors(c.errors);
    if (c.after)
        c.after(root, req.state());
}

// A replace around a rule with a leaf, so that a failure can happen while replace_flags, aux_mode
// and the operation are all changed by the levels above. The cases then show that each level
// undoes its part on the way out.
const std::string kReplacedRuleList = nacm_doc("<rule-list nc:operation='replace'><name>rl</name><rule><name>r</name>"
                                               "<action>deny</action></rule></rule-list>");
// Holds a group with a key and a user-name, followed by a top-level leaf. It serves the handler
// failures as well as the broken child arrays, which are made from it by removing the array of
// nacm, groups or group.
const std::string kGroup = nacm_doc("<groups><group><name>g</name><user-name>u</user-name></group></groups>"
                                    "<read-default>deny</read-default>");

void no_children_array(DataNode *node)
{
    // Only the pointer is cleared, so the node still claims children. That is what separates it
    // from an element without children: this one gives "Failed to get subtrees!" and
    // YMAP_E_INTERNAL in reads and edits, while an empty entry in a read is expanded.
    node->children = nullptr;
} // flag 0x40 and the count stay

// Each failing handler case uses a code of its own, so a result that came from another level or
// was replaced on the way would not match. The cases go down the tree from a top leaf to a rule's
// leaf, then through the framework calls, and end with broken source nodes.
const FailCase kFailCases[] = {
    {"TopLeafHandler",
     1,
     nacm_doc("<read-default>deny</read-default><write-default>x</write-default>"),
     [](yhost::Faults &f) {
         // The path is that of the native node whose add is to fail, not the path of the IETF
         // element. The handler then returns the code to the leaf's parse step, which passes it to
         // the top walk.
         f.fail_path = {{"/nacm/read-default", 0x1234}};
     },
     nullptr,
     0x1234,
     {}},
    // The parse step marks its leaf whatever the handler returned.
    {"TopLeafHandlerInARead",
     0,
     nacm_doc("<read-default>deny</read-default>"),
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm/read-default", 0x1234}};
     },
     nullptr,
     0x1234,
     {UNSUPPORTED, UNSUPPORTED}, // the content-match expansion still runs; its list walks get nacm's children
     [](DataNode *root, const RequestState &state) {
         // Both marks are there although the add failed. The value 6 and the walk flag 0x10000
         // show that the leaf was taken for a content match. The flag is still set here as it is
         // after a successful content match.
         EXPECT_EQ(at(root, {"read-default"})->map_state, 6);
         EXPECT_EQ(at(root, {"read-default"})->mark, 0x02);
         EXPECT_EQ(state.walk_flags & 0x10000, 0x10000u);
     }},
    {"GroupListHandler",
     1,
     kGroup,
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm/groups/group", 0x2345}};
     },
     nullptr,
     0x2345,
     {}},
    {"GroupKeyHandler",
     1,
     kGroup,
     [](yhost::Faults &f) {
         // One level deeper than the case before: the list handler has already succeeded and the
         // group entry exists in the native tree when the key's add fails. The group, groups and
         // nacm levels all have to hand the code on.
         f.fail_path = {{"/nacm/groups/group/group-name", 0x2468}};
     },
     nullptr,
     0x2468,
     {}},
    {"RuleLeafInAReplacedRuleList",
     1,
     kReplacedRuleList,
     [](yhost::Faults &f) {
         // Here the walk fails inside a replace. The NO_KEYS message comes from the remove pass,
         // whose expansion calls the rule walk with the rule-list node, which holds no rule keys
         // of its own to look for.
         f.fail_path = {{RULE + std::string("/action"), 0x3456}};
     },
     nullptr,
     0x3456,
     {NO_KEYS}},
    {"LeafrefCheck",
     1,
     kReplacedRuleList,
     [](yhost::Faults &f) { f.leafref_code = 0x4567; },
     nullptr,
     0x4567,
     {"leafref value check fail"}},
    {"CurrentListNodeInARead",
     0,
     kReplacedRuleList,
     [](yhost::Faults &f) { f.update_list_code = 0x5678; },
     nullptr,
     0x5678,
     {}},
    // Where keys are required, an entry whose keys could not be judged fails the key check instead.
    {"CurrentListNodeInAKeyRequiringEdit",
     1,
     kReplacedRuleList,
     [](yhost::Faults &f) { f.update_list_code = 0x5678; },
     nullptr,
     YMAP_E_KEY,
     {"List key node error."}},
    {"KeySelectionAdd",
     0,
     nacm_doc("<groups><group><user-name>alice</user-name></group></groups>"),
     [](yhost::Faults &f) {
         // A path without a leading slash: the add that fails is the one that selects the key in
         // the source entry, not an add to the native tree.
         f.fail_path = {{"name", 0x789A}};
     },
     nullptr,
     0x789A,
     {},
     [](DataNode *root, const RequestState &) {
         // The failed add must leave no half-made key behind. Compare the successful case in the
         // groups table, where the same lookup finds the new node.
         EXPECT_EQ(at(root, {"groups", "group", "name"}), nullptr);
     }},
    {"GroupsHandlerInARead",
     0,
     kGroup,
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm/groups", 0x6789}};
     },
     nullptr,
     0x6789,
     {}},
    {"ErrorElementCopyFails",
     1,
     nacm_doc("<bogus/>"),
     [](yhost::Faults &f) { f.fail_strdup = true; },
     nullptr,
     YMAP_E_UNSUPPORTED_TAG,
     {UNSUPPORTED}},
    {"TopChildWithoutTag",
     1,
     nacm_doc("<read-default>a</read-default><write-default>b</write-default>"),
     nullptr,
     [](DataNode *root) { root->children[0].tag = nullptr; },
     YMAP_E_INTERNAL,
     {"Tag name is not available!"}},
    {"GroupChildWithoutTag",
     1,
     kGroup,
     nullptr,
     [](DataNode *root) {
         // The node keeps its value and its place among the children, and only the tag is missing.
         // The walk cannot choose a parse step without it, so it stops with an internal error and
         // does not skip the child.
         at(root, {"groups", "group", "user-name"})->tag = nullptr;
     },
     YMAP_E_INTERNAL,
     {"Tag name is not available!"}},
    {"TopWithoutChildArray", 1, kGroup, nullptr, no_children_array, YMAP_E_INTERNAL, {"Failed to get subtrees!"}},
    {"GroupsWithoutChildArray",
     0,
     kGroup,
     nullptr,
     [](DataNode *root) { no_children_array(at(root, {"groups"})); },
     YMAP_E_INTERNAL,
     {"Failed to get subtrees!"}},
    {"GroupWithoutChildArray",
     1,
     kGroup,
     nullptr,
     [](DataNode *root) {
         // The group itself is damaged here, so the groups walk above it runs normally until it
         // reaches this entry. The case shows that an internal error two levels down comes out of
         // the top walk as it is.
         no_children_array(at(root, {"groups", "group"}));
     },
     YMAP_E_INTERNAL,
     {"Failed to get subtrees!"}},
};
// The instantiation prefix may be the same in several suites, because the suite name is part of
// the full test name as well.
INSTANTIATE_TEST_SUITE_P(Walks, Failures, ::testing::ValuesIn(kFailCases), case_name<FailCase>);

// ---------------------------------------------------------------- error reports
// A walk that refuses the request's content reports the error path to the framework, after naming
// the element (a yfw_strdup copy in error_element) where it has one; a broken source tree, a
// missing key in an entry without children, and an unknown child of a read are only logged.
struct ReportCase {
    const char *name;
    int32_t kind;
    std::string xml;
    std::function<void(DataNode *root)> damage;
    uint32_t result;
    // An empty list is compared too and means that nothing may be reported. In this it differs
    // from the handler list of WalkCase, where empty means not looked at.
    std::vector<std::string> reports; // the framework calls that copy, free or report, in order
    std::vector<std::string> errors;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

// Separate from the failures suite because it looks at the framework calls made on refusal, while
// the failures suite looks at the code passed up.
struct Reports : WalkTest, ::testing::WithParamInterface<ReportCase> {
};

TEST_P(Reports, NameTheRefusedContent)
{
    const ReportCase &c = GetParam();
    req.set_kind(c.kind);
    DataNode *root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    if (c.damage)
        c.damage(root);
    EXPECT_EQ(walk(root), c.result);
    // The three prefixes show the order of a report: the copy of the element name comes first and
    // the error path after it. No "free" is expected in these cases, as there is no earlier
    // element name to release.
    EXPECT_TRUE(lines_match(calls_of({"strdup", "free", "error_path"}), c.reports));
    expect_errors(c.errors);
}

// The cases pair up refusals with and without a report. An unknown child gives a copy and a report
// in an edit and nothing in a read. A key with its own delete is reported without naming an
// element. A damaged tree or an empty entry gives an internal error with messages only.
const ReportCase kReportCases[] = {
    {"UnknownChildOfNacmInAnEdit",
     1,
     nacm_doc("<bogus/>"),
     nullptr,
     YMAP_E_UNSUPPORTED_TAG,
     {"strdup(\"bogus\", \"YFW MAP\")", "error_path"},
     {UNSUPPORTED}},
    {"UnknownChildOfNacmInARead", 0, nacm_doc("<bogus/><read-default/>"), nullptr, 0, {}, {UNSUPPORTED}},
    {"UnknownChildOfAGroupInAnEdit",
     1,
     nacm_doc("<groups><group><name>a</name><bogus/></group></groups>"),
     nullptr,
     YMAP_E_UNSUPPORTED_TAG,
     {"strdup(\"bogus\", \"YFW MAP\")", "error_path"},
     {UNSUPPORTED}},
    {"DuplicateKey",
     1,
     nacm_doc("<groups><group><name>a</name><name>b</name></group></groups>"),
     nullptr,
     YMAP_E_KEY,
     {"strdup(\"name\", \"YFW MAP\")", "error_path"},
     {"List key node error."}},
    {"KeyWithItsOwnDelete",
     1,
     nacm_doc("<groups><group><name nc:operation='delete'>a</name></group></groups>"),
     nullptr,
     YMAP_E_KEY_DELETE,
     {"error_path"},
     {"The key node should not have delete operation."}},
    {"EntryWithoutChildrenInAnEdit",
     1,
     nacm_doc("<groups><group/></groups>"),
     nullptr,
     YMAP_E_INTERNAL,
     {},
     {NO_KEYS, NO_KEYS}},
    {"GroupChildWithoutTag",
     1,
     kGroup,
     [](DataNode *root) {
         at(root, {"groups", "group", "user-name"})->tag = nullptr;
     },
     YMAP_E_INTERNAL,
     {},
     {"Tag name is not available!"}},
    {"TopWithoutChildArray", 1, kGroup, no_children_array, YMAP_E_INTERNAL, {}, {"Failed to get subtrees!"}},
    {"GroupWithoutChildArray",
     1,
     kGroup,
     [](DataNode *root) {
         // The message is the same as for the top container without its array, and neither leads
         // to a report to the framework, since the request's content is not at fault.
         no_children_array(at(root, {"groups", "group"}));
     },
     YMAP_E_INTERNAL,
     {},
     {"Failed to get subtrees!"}},
};
INSTANTIATE_TEST_SUITE_P(Walks, Reports, ::testing::ValuesIn(kReportCases), case_name<ReportCase>);

// ---------------------------------------------------------------- container handler results in a replace
// YMAP_SUBTREE_DONE from a container handler ends that container's walk with success; an ordinary
// failure in the remove pass skips the merge pass.  Either way the replaced node gets its children
// back with op 0, and replace_flags are left clear (checked by walk()).
struct DoneCase {
    const char *name;
    std::string xml;
    // Must be set in each case, as the test body calls it without a check. An empty std::function
    // would throw when called.
    std::function<void(yhost::Faults &)> fault;
    uint32_t result;
    std::vector<std::string> spy;
    std::vector<std::string> listing;
    // An empty path stands for the nacm element itself. The pointers are to string literals in the
    // table, so they stay valid for the whole run.
    std::vector<const char *> container; // path of the replaced container below nacm
    std::vector<std::string> errors;
};

void PrintTo(const DoneCase &c, std::ostream *os)
{
    *os << c.name;
}

struct SubtreeDone : WalkTest, ::testing::WithParamInterface<DoneCase> {
};

TEST_P(SubtreeDone, EndsTheContainerWalkWithTheNodeRestored)
{
    const DoneCase &c = GetParam();
    // A replace is an edit, so the kind is fixed for this suite and not part of the case.
    req.set_kind(1);
    c.fault(req.faults());
    DataNode *root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(walk(root), c.result);
    EXPECT_TRUE(lines_match(g_spy, c.spy)) << "handler calls";
    EXPECT_TRUE(lines_match(listing(), c.listing)) << "native tree";
    // Follows the path from the table, step by step as at() does, which takes a braced list and
    // therefore cannot be given a vector.
    DataNode *replaced = root;
    for (const char *tag : c.container)
        replaced = child(replaced, tag);
    ASSERT_NE(replaced, nullptr);
    // Checked after success and after failure alike. The flag and the array pointer are checked
    // together because the remove pass hides the children: a node with the flag but no array would
    // make a later walk fail with "Failed to get subtrees!".
    EXPECT_EQ(replaced->op, 0);
    EXPECT_EQ(replaced->flags & 0x40, 0x40);
    EXPECT_NE(replaced->children, nullptr);
    expect_errors(c.errors);
}

// The cases stop the replace at different points: in the first handler call at the top, in the
// first call for groups, after the remove pass, and in the second handler call. The handler lists
// show how far each of them got.
const DoneCase kDoneCases[] = {
    {"InTheRemovePassOfTheTop",
     nacm_doc("<read-default>deny</read-default>", "nc:operation='replace'"),
     [](yhost::Faults &f) {
         // The handler runs once, with op 4 and count 0, and its result ends the walk. There is no
         // expansion and no merge pass, so the native tree stays empty and read-default is never
         // mapped, yet the result is 0.
         f.fail_path = {{"/nacm", YMAP_SUBTREE_DONE}};
     },
     0,
     {"nacm(nacm) op=4 aux=0 expand=0 replace=0x40 count=0"},
     {},
     {},
     {}},
    {"InTheRemovePassOfGroups",
     nacm_doc("<groups nc:operation='replace'><group><name>a</name></group></groups><read-default>x</read-default>"),
     [](yhost::Faults &f) {
         // Ends the groups walk but not the top walk: the read-default after it is still mapped.
         // That is the difference from an ordinary code, which stops the top walk as well.
         f.fail_path = {{"/nacm/groups", YMAP_SUBTREE_DONE}};
     },
     0,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=2", "groups(groups) op=4 aux=0 expand=0 replace=0x40 count=0"},
     {"/nacm", "/nacm/read-default = x"},
     {"groups"},
     {}},
    // The remove pass still expands the node; the merge pass calls neither the handler nor the walks,
    // and the failure stops the top walk too.
    {"OrdinaryFailureInTheRemovePassOfGroups",
     nacm_doc("<groups nc:operation='replace'><group><name>a</name></group></groups><read-default>x</read-default>"),
     [](yhost::Faults &f) {
         // The expansion still adds the group and its leaves with [remove]. The groups line has no
         // operation, because its own add failed and the node came in only as the parent of those
         // below it. The read-default after groups is missing from the listing.
         f.fail_path = {{"/nacm/groups", 0x1234}};
     },
     0x1234,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=2", "groups(groups) op=4 aux=0 expand=0 replace=0x40 count=0",
      "group(groups) op=4 aux=1 expand=1 replace=0x40", "user-name(groups) op=4 aux=1 expand=1 replace=0x40"},
     {"/nacm", "/nacm/groups", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]"},
     {"groups"},
     {NO_KEYS}},
    {"InTheMergePassOfGroups",
     nacm_doc("<groups nc:operation='replace'><group><name>a</name></group></groups>"),
     [](yhost::Faults &f) { // adds: groups, group, group-name, user-name in the remove pass; groups again
         // The remove and the merge pass add the same native path, so a fault by path would
         // already strike in the first of them. Counting the adds lets the remove pass succeed and
         // hits only the second groups handler call, the one noted with replace=0x80.
         f.fail_add_at = 5;
         f.fail_add_code = YMAP_SUBTREE_DONE;
     },
     0,
     {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1", "groups(groups) op=4 aux=0 expand=0 replace=0x40 count=0",
      "group(groups) op=4 aux=1 expand=1 replace=0x40", "user-name(groups) op=4 aux=1 expand=1 replace=0x40",
      "groups(groups) op=0 aux=0 expand=0 replace=0x80 count=1"},
     {"/nacm", "/nacm/groups [remove]", "/nacm/groups/group [remove]", "/nacm/groups/group/group-name [remove]",
      "/nacm/groups/group/user-name [remove]"},
     {"groups"},
     {NO_KEYS}},
};
INSTANTIATE_TEST_SUITE_P(Containers, SubtreeDone, ::testing::ValuesIn(kDoneCases), case_name<DoneCase>);

// ---------------------------------------------------------------- itree instances
// The list handler's add pushes instance nodes, which the walk visits in place of the entry's children.
struct ItreeTest : WalkTest {
    DataNode *instances = nullptr; // the array of instance nodes

    // The instances are the children of `shape`'s root; with_callback: the host's recording callback,
    // unless `callback` is given.
    void plan(const NodeShape &shape, uint32_t count, bool with_callback, ItreeCallback callback = nullptr)
    {
        // The shape's root only serves as a holder; the instances are its children, which lie one
        // after the other in an array. `count` must therefore not be larger than the number of
        // children in the shape.
        instances = build(shape)->children;
        // The push happens when the handler adds this native path, so the entry appears on the
        // stack during the handler call. The walk finds it by comparing the stack size before and
        // after the call.
        req.push_on_add("/nacm/groups/group", instances, count, callback, with_callback);
        // A test may plan more than once, as the loops below do, and walk() must then not check
        // nodes of an earlier round. Each instance is registered by itself because the framework
        // hands out the array and not a common parent.
        instance_roots.clear();
        for (uint32_t i = 0; i < count; ++i)
            instance_roots.push_back(&instances[i]);
    }
};

TEST_F(ItreeTest, InstancesAreWalkedWithTheirCallback)
{
    // The second round proves that the callback is optional: the instances are walked in the same
    // way, only without the callback lines.
    for (bool with_callback : {true, false}) {
        SCOPED_TRACE(with_callback ? "with callback" : "without callback");
        req.set_kind(0);
        // The record and the native tree are emptied between the rounds, so that both can be
        // compared with nearly the same expected list.
        req.clear_events();
        req.target_tree().clear();
        plan(N("groups", {N("group", {N("name", "g1"), N("user-name", "u1")}), N("group", {N("name", "g2")})}), 2,
             with_callback);
        DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"));
        EXPECT_EQ(walk(root), 0u);
        // The stack size goes from 0 to 1 around the list handler's add, which tells the walk that
        // there are instances, and the peek returns two of them. The request's own key "g" never
        // appears in an add: g1, u1 and g2 take its place. The first instance runs under the
        // hierarchy entry of the request's group, while the second gets an add and a remove of its
        // own. One pop at the end releases the whole entry.
        std::vector<std::string> expected = {"hierarchy_add(group, 2)",
                                             "update_list(/nacm/groups/group) = 0",
                                             "stack_size = 0",
                                             "add(/nacm/groups/group, cfg, null, op=null, list=1)",
                                             "stack_size = 1",
                                             "stack_peak = 2",
                                             "itree_callback(group, 0)",
                                             "add(/nacm/groups/group/group-name, cfg, \"g1\", op=null, list=0)",
                                             "add(/nacm/groups/group/user-name, cfg, \"u1\", op=null, list=1)",
                                             "hierarchy_add(group, 2)",
                                             "update_list(/nacm/groups/group) = 0",
                                             "itree_callback(group, 0)",
                                             "add(/nacm/groups/group/group-name, cfg, \"g2\", op=null, list=0)",
                                             "hierarchy_remove(group)",
                                             "stack_pop",
                                             "hierarchy_remove(group)"};
        // Removes both occurrences and leaves the order of the rest as it was, so the expectation
        // without a callback cannot drift from the one with it.
        if (!with_callback)
            expected.erase(std::remove(expected.begin(), expected.end(), "itree_callback(group, 0)"), expected.end());
        // The comma in "hierarchy_add(group," and the closing bracket in "hierarchy_remove(group)"
        // keep the calls for groups out, which would also fit the shorter prefix.
        std::vector<std::string> seen = calls_of({"hierarchy_add(group,", "hierarchy_remove(group)", "update_list",
                                                  "stack", "itree", "add(/nacm/groups/group"});
        EXPECT_TRUE(lines_match(seen, expected));
    }
    expect_no_errors();
}

TEST_F(ItreeTest, DeleteByKeyExpandsTheInstance)
{
    req.set_kind(1);
    // The instance has its key and nothing else, so it counts as named by its key alone, like the
    // request's entry.
    plan(N("groups", {N("group", {N("name", "g1")})}), 1, true);
    DataNode *root = parse(nacm_doc("<groups><group nc:operation='delete'><name>g1</name></group></groups>"));
    EXPECT_EQ(walk(root), 0u);
    // The remove was put on the instance, and its child count is back at 1 after the expansion
    // worked on it. The operation remains, as it does for a request's entry deleted by its key.
    EXPECT_EQ(instances[0].op, 4);
    EXPECT_EQ(instances[0].child_count, 1u);
    // The list handler is called once, with the delete and aux_mode 2 of the request's entry. The
    // expansion then runs with op 4, aux_mode 1 and expand_mode 1.
    EXPECT_TRUE(lines_match(g_spy, {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1",
                                    "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
                                    "group(group) op=3 aux=2 expand=0 replace=0x0",
                                    "user-name(group) op=4 aux=1 expand=1 replace=0x0"}));
    // The callback gets the instance, whose children are pushed around its expansion.
    EXPECT_TRUE(lines_match(calls_of({"itree", "stack_push", "stack_pop"}),
                            {"itree_callback(group, 0)", "stack_push(1, null)", "stack_pop", "stack_pop"}));
    expect_no_errors();
}

// A delete expansion reaching the group list with the groups node runs the list handler with
// aux_mode 1; instances walked under it leave aux_mode as the walk found it.
TEST_F(ItreeTest, InstancesOfADeleteExpansion)
{
    req.set_kind(1);
    plan(N("groups", {N("group", {N("user-name", "u")})}), 1, false);
    DataNode *root = parse(nacm_doc("<groups nc:operation='delete'/>"));
    EXPECT_EQ(walk(root), 0u);
    // The last call gets the instance's own user-name element, so op is 0, while aux_mode and
    // expand_mode are still 1 from the surrounding expansion. walk() checks that both are back at
    // their old values at the end.
    EXPECT_TRUE(lines_match(g_spy, {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1",
                                    "groups(groups) op=3 aux=0 expand=0 replace=0x0 count=0",
                                    "group(groups) op=4 aux=1 expand=1 replace=0x0",
                                    "user-name(user-name) op=0 aux=1 expand=1 replace=0x0"}));
    // Logged once, by the group walk that was given the groups node without children. The instance
    // does have a child and adds no message.
    expect_errors({NO_KEYS});
}

TEST_F(ItreeTest, InstanceKeyMustHaveAValueInAKeyRequiringEdit)
{
    req.set_kind(1);
    // The instance's name has no value, while the request's key has one. The entry therefore
    // passes its own key check and the walk fails only when it comes to the instance.
    plan(N("groups", {N("group", {N("name")})}), 1, false);
    DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"));
    EXPECT_EQ(walk(root), YMAP_E_KEY);
    EXPECT_EQ(error_element(), "name");
    // An instance's key is refused like the request's content: the element is named by a copy and
    // then the path is reported. Only the message differs from "List key node error.", which is
    // used for the entry's own keys.
    EXPECT_TRUE(lines_match(calls_of({"strdup", "error_path"}), {"strdup(\"name\", \"YFW MAP\")", "error_path"}));
    expect_errors({"Empty list key specified."});
}

// Each expansion gets its own node.  The instance here has no children, and its entry is named by
// its key: the keys-only expansion gets the instance, the no-children expansion the request's entry.
TEST_F(ItreeTest, EachExpansionGetsItsOwnNode)
{
    req.set_kind(0);
    plan(N("groups", {N("instance")}), 1, false); // a tag of its own, to tell the nodes apart
    DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"));
    EXPECT_EQ(walk(root), 0u);
    // Both expansions reach user-name with expand=1, and only the tag shows which node they were
    // given. If one node were used for both, the last two lines would carry the same tag.
    EXPECT_TRUE(lines_match(g_spy, {"nacm(nacm) op=0 aux=0 expand=0 replace=0x0 count=1",
                                    "groups(groups) op=0 aux=0 expand=0 replace=0x0 count=1",
                                    "group(group) op=0 aux=0 expand=0 replace=0x0",
                                    "user-name(instance) op=0 aux=0 expand=1 replace=0x0",
                                    "user-name(group) op=0 aux=0 expand=1 replace=0x0"}));
    expect_no_errors();
}

// In a delete the callback gets the instance already removed, and what it returns is ignored.  The
// keys-only expansion removes the instance, not the entry.
int32_t g_op_seen_by_callback = -1;

uint32_t note_op_and_fail(MapContext *, DataNode *node, TargetTree *, int32_t)
{
    // Records the operation only if flag 0x10 says it is the node's own, and otherwise the value
    // that also stands for "not called". The test can thus tell a real remove from an op field
    // that happens to hold 4.
    g_op_seen_by_callback = (node->flags & 0x10) ? node->op : -1;
    // A failure code, on purpose: the walk is still expected to return 0, which shows that the
    // result of the callback does not count.
    return 0x1234;
}

TEST_F(ItreeTest, CallbackOfADeleteSeesTheRemoveAndItsResultIsIgnored)
{
    req.set_kind(1);
    // The variable is global because the callback is a plain function pointer and has no place for
    // test state. It is reset so that a value from an earlier run cannot satisfy the check.
    g_op_seen_by_callback = -1;
    plan(N("groups", {N("group", {N("name", "g1")})}), 1, false, note_op_and_fail);
    DataNode *root = parse(nacm_doc("<groups><group nc:operation='delete'><name>g1</name></group></groups>"));
    EXPECT_EQ(walk(root), 0u);
    // The value 4 was set before the callback ran, not after it. A callback that looks at the
    // instance can therefore rely on seeing the remove.
    EXPECT_EQ(g_op_seen_by_callback, 4);
    EXPECT_EQ(instances[0].op, 4);
    // The request's entry keeps its delete of 3. Without instances the same request leaves 4 on
    // the entry, so the lowering to a remove goes to the node that is expanded.
    EXPECT_EQ(at(root, {"groups", "group"})->op, 3);
    expect_no_errors();
}

// An instance whose children the framework failed to build fails the walk like a broken entry.
TEST_F(ItreeTest, InstanceWithoutChildArrayFailsTheWalk)
{
    // The damaged instance is the first in one round and the second in the other, as the two are
    // reached on different ways: the first straight after the peek, the second after a complete
    // walk of its neighbour.
    for (uint32_t broken : {0u, 1u}) {
        SCOPED_TRACE(broken);
        req.set_kind(0);
        req.clear_events();
        plan(N("groups", {N("group", {N("name", "g1")}), N("group", {N("name", "g2")})}), 2, true);
        // Must come after plan(), which builds new nodes in each round. walk() then takes its
        // snapshot of the already damaged instance.
        no_children_array(&instances[broken]);
        DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"));
        EXPECT_EQ(walk(root), YMAP_E_INTERNAL);
        // Each round logs the message once. The messages are kept when the call record is cleared,
        // so the second round finds that of the first as well.
        expect_errors(broken == 0 ? std::vector<std::string>{"Failed to get subtrees!"}
                                  : std::vector<std::string>{"Failed to get subtrees!", "Failed to get subtrees!"});
        // The number of callbacks equals the index of the broken instance: none if the first is
        // broken, one if the second is, because the intact first instance was handed over before.
        EXPECT_EQ(calls_of({"itree"}).size(), broken); // the broken instance is not handed to the callback
    }
}

// The walk keeps the itree entry it peeked, though the framework's stack may move or reuse its
// entries meanwhile: here each instance's callback replaces the top entry by another one, and each
// instance, named by its key alone, is expanded with its children pushed on the stack.
DataNode *g_other_instances = nullptr;

// Leaves the stack as high as before but with different content on top. A walk that peeked again
// for its second instance would get the node named "other" and not g2.
uint32_t replace_top_entry(MapContext *ctx, DataNode *, TargetTree *, int32_t)
{
    (void)yfw_map_util_itree_stack_pop(ctx);
    (void)yfw_map_util_itree_stack_push(ctx, g_other_instances, 1, nullptr);
    // Success, so that the walk goes on to the expansion and to the second instance, which is
    // where a wrong entry would show.
    return 0;
}

TEST_F(ItreeTest, InstancesAreThoseOfThePeekedEntry)
{
    req.set_kind(0);
    // Built before the walk, since the callback pushes it during the walk. Its key value "other"
    // must not appear in any recorded add.
    g_other_instances = build(N("groups", {N("group", {N("name", "other")})}))->children;
    instances = build(N("groups", {N("group", {N("name", "g1")}), N("group", {N("name", "g2")})}))->children;
    // Set up directly and not through plan(), because the callback has to be this test's own and
    // the instances are kept apart from those it pushes.
    req.push_on_add("/nacm/groups/group", instances, 2, replace_top_entry);
    DataNode *root = parse(nacm_doc("<groups><group><name>g</name></group></groups>"));
    EXPECT_EQ(walk(root), 0u);
    // The height stays balanced throughout: the handler's push gives 1, the callback's pop and
    // push give 1 again, the expansion goes to 2 and back to 1. This repeats for the second
    // instance, and the last pop brings it to 0. The adds name g1 and g2, the instances of the
    // entry that was peeked and has since been popped.
    EXPECT_TRUE(lines_match(calls_of({"stack", "add(/nacm/groups/group"}),
                            {"stack_size = 0", "add(/nacm/groups/group, cfg, null, op=null, list=1)", "stack_size = 1",
                             "stack_peak = 2", "stack_pop", "stack_push(1, null)",
                             "add(/nacm/groups/group/group-name, cfg, \"g1\", op=null, list=0)", "stack_push(1, null)",
                             "add(/nacm/groups/group/user-name, cfg, null, op=null, list=1)", "stack_pop", "stack_pop",
                             "stack_push(1, null)", "add(/nacm/groups/group/group-name, cfg, \"g2\", op=null, list=0)",
                             "stack_push(1, null)", "add(/nacm/groups/group/user-name, cfg, null, op=null, list=1)",
                             "stack_pop", "stack_pop"}));
    // The second instance still has its children after the first one was walked and expanded and
    // the entry had left the stack.
    EXPECT_EQ(instances[1].flags & 0x40, 0x40);
    expect_no_errors();
}

// A replace calls the list handler in both passes; each call's itree entry is walked in its pass and
// popped at the end.
TEST_F(ItreeTest, ReplaceWalksTheEntryOfEachHandlerCall)
{
    req.set_kind(1);
    // The instance has a key and a user-name. In the remove pass only its key is mapped and the
    // rest is left to the expansion; in the merge pass both are mapped with their values.
    plan(N("groups", {N("group", {N("name", "g1"), N("user-name", "u1")})}), 1, false);
    DataNode *root = parse(nacm_doc("<groups><group nc:operation='replace'><name>g</name><user-name>u</user-name>"
                                    "</group></groups>"));
    EXPECT_EQ(walk(root), 0u);
    // The entry of the remove pass is not popped between the passes. The merge pass therefore
    // starts at size 1 and ends at 2, and the two pops come together at the very end. Each pass
    // peeks its own entry, with one instance each.
    EXPECT_TRUE(lines_match(
        calls_of({"stack", "add(/nacm/groups/group"}),
        {// remove pass: the instance's key, then the instance expanded
         "stack_size = 0", "add(/nacm/groups/group, cfg, null, op=group, list=1)", "stack_size = 1", "stack_peak = 1",
         "add(/nacm/groups/group/group-name, cfg, \"g1\", op=name, list=0)", "stack_push(2, null)",
         "add(/nacm/groups/group/user-name, cfg, null, op=group, list=1)", "stack_pop",
         // merge pass: a second entry, walked in full
         "stack_size = 1", "add(/nacm/groups/group, cfg, null, op=null, list=1)", "stack_size = 2", "stack_peak = 1",
         "add(/nacm/groups/group/group-name, cfg, \"g1\", op=name, list=0)",
         "add(/nacm/groups/group/user-name, cfg, \"u1\", op=user-name, list=1)", "stack_pop", "stack_pop"}));
    expect_no_errors();
}

// ---------------------------------------------------------------- delete tests
// The framework is asked about a delete once for each decision that depends on it, also where the
// answer is the same, and not at all where the request kind already decides.
struct DeleteTestCase {
    const char *name;
    int32_t kind;
    const char *inner;
    // Questions and adds share one list, so a case shows which add a question belongs to. A
    // question asked once more than needed changes the list and fails the case, even though the
    // native tree would be the same.
    std::vector<std::string> calls; // the delete and add tests and the adds, in order
    std::vector<std::string> errors;
};

void PrintTo(const DeleteTestCase &c, std::ostream *os)
{
    *os << c.name;
}

struct DeleteTests : WalkTest, ::testing::WithParamInterface<DeleteTestCase> {
};

TEST_P(DeleteTests, AreAskedOncePerDecision)
{
    const DeleteTestCase &c = GetParam();
    req.set_kind(c.kind);
    DataNode *root = parse(nacm_doc(c.inner));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(walk(root), 0u);
    // The bracket in "add(" keeps to the adds of native nodes. The prefix "is_add" is listed by
    // itself because the match is made at the start of the text.
    EXPECT_TRUE(lines_match(calls_of({"is_delete", "is_add", "add("}), c.calls));
    expect_errors(c.errors);
}

// In a delete each leaf add of the expansion is preceded by a question, and the add carries the
// operation of the node it asked about. In the read the leaf adds have no question before them and
// op=null, since a read cannot turn into a delete there. The delete by key shows a further
// question for the name element, which may have an operation of its own.
const DeleteTestCase kDeleteTestCases[] = {
    {"DeleteOfGroupsWithoutChildren",
     1,
     "<groups nc:operation='delete'/>",
     {"is_delete(nacm) = 0",                                                      // top container handler
      "is_delete(groups) = 1", "add(/nacm/groups, cfg, null, op=groups, list=0)", // groups handler
      "is_delete(groups) = 1", "is_delete(groups) = 1",                           // expansion, lowering to a remove
      "is_delete(groups) = 1", "is_delete(groups) = 1", // group walk: named by key? aux_mode 1?
      "is_delete(groups) = 1", "add(/nacm/groups/group, cfg, null, op=groups, list=1)", // list handler
      "is_delete(groups) = 1", "is_delete(groups) = 1", // no-children expansion, its delete
      "is_delete(groups) = 1", "add(/nacm/groups/group/group-name, cfg, null, op=groups, list=0)",
      "is_delete(groups) = 1", "add(/nacm/groups/group/user-name, cfg, null, op=groups, list=1)", "is_add(groups) = 0",
      "is_add(groups) = 0"},
     {NO_KEYS}},
    {"DeleteOfAGroupByKeyAlone",
     1,
     "<groups><group nc:operation='delete'><name>admin</name></group></groups>",
     {"is_delete(nacm) = 0", "add(/nacm/groups, cfg, null, op=null, list=0)",
      "is_delete(group) = 1", // named by key: aux_mode 2
      "is_delete(group) = 1", "add(/nacm/groups/group, cfg, null, op=group, list=1)",
      "is_delete(name) = 0", // the key's own delete
      "is_delete(name) = 0", "add(/nacm/groups/group/group-name, cfg, \"admin\", op=name, list=0)",
      "is_delete(group) = 1", "is_delete(group) = 1", // keys-only expansion, its remove
      "is_delete(group) = 1", "add(/nacm/groups/group/user-name, cfg, null, op=group, list=1)", "is_add(group) = 0"},
     {}},
    {"ReadOfEmptyGroups",
     0,
     "<groups/>",
     {"is_delete(nacm) = 0",
      "is_delete(groups) = 0",                          // expansion: no lowering
      "is_delete(groups) = 0", "is_delete(groups) = 0", // group walk: named by key? aux_mode 1?
      "is_delete(groups) = 0", "add(/nacm/groups/group, cfg, null, op=null, list=1)",
      "is_delete(groups) = 0", // no-children expansion: no lowering
      "add(/nacm/groups/group/group-name, cfg, null, op=null, list=0)",
      "add(/nacm/groups/group/user-name, cfg, null, op=null, list=1)", "is_add(groups) = 0", "is_add(groups) = 0"},
     {NO_KEYS}},
};
INSTANTIATE_TEST_SUITE_P(Walks, DeleteTests, ::testing::ValuesIn(kDeleteTestCases), case_name<DeleteTestCase>);

// ---------------------------------------------------------------- trace ends
// The function's own trace lines, as "<level> <message>".
std::vector<std::string> own_trace_lines(const yhost::Request &req, const char *function)
{
    // The lines of the other walks and handlers are left out, so a case states only how one
    // function starts and ends, whatever runs in between.
    std::vector<std::string> lines;
    for (const std::string &line : req.trace_lines()) {
        // Takes the line apart by position. After the first ": " come three letters of level and
        // another ": ", so the function name starts five characters after the level and ends at
        // the next colon.
        const size_t level = line.find(": ") + 2, name = level + 5, colon = line.find(':', name);
        // Compares the whole name, not just its start. The walk for a rule list is therefore not
        // mixed up with that for a rule, whose name begins in the same way. The message is what
        // follows the first comma after " ctx=", which gives results such as "TRC Start".
        if (line.compare(name, colon - name, function) == 0)
            lines.push_back(line.substr(level, 3) + " " + line.substr(line.find(',', line.find(" ctx=")) + 1));
    }
    return lines;
}

struct TraceEndCase {
    const char *name;
    int32_t kind;
    std::string xml;
    std::function<void(yhost::Faults &)> fault;
    const char *function;
    // The complete list of lines of the one function, in order. A missing "TRC End" is thus an
    // expectation of its own and not an omission.
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::function<void(DataNode *root)> damage = nullptr; // source-tree faults the XML cannot express
};

void PrintTo(const TraceEndCase &c, std::ostream *os)
{
    *os << c.name;
}

struct TraceEnds : WalkTest, ::testing::WithParamInterface<TraceEndCase> {
};

TEST_P(TraceEnds, FollowTheExit)
{
    const TraceEndCase &c = GetParam();
    req.set_kind(c.kind);
    // Tracing is switched on before the walk, as the lines are the only thing under test here. The
    // other suites that compare results leave it off.
    req.set_trace(true);
    // Called without a check, so a case that needs no fault gives a lambda with an empty body and
    // not null. The damage below may be null.
    c.fault(req.faults());
    DataNode *root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    if (c.damage)
        c.damage(root);
    // The result is not looked at: the codes of these failures are covered by the suites above.
    // walk() is still used for its check of the restored state.
    walk(root);
    EXPECT_TRUE(lines_match(own_trace_lines(req, c.function), c.lines));
    expect_errors(c.errors);
}

// Two groups of exits. A container whose handler reports YMAP_SUBTREE_DONE leaves its walk after
// "Start" only. Failures that end a walk early do write "End", after their error message. The pair
// on groups shows that the missing end is confined to the walk whose handler gave that result.
const TraceEndCase kTraceEndCases[] = {
    // a container dealt with as a whole returns without "End"; the walk above it ends as usual
    {"SubtreeDoneAtTheTop",
     1,
     nacm_doc("", "nc:operation='delete'"),
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm", YMAP_SUBTREE_DONE}};
     },
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
     {"TRC Start"},
     {}},
    {"SubtreeDoneOfGroups",
     1,
     nacm_doc("<groups nc:operation='delete'/>"),
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm/groups", YMAP_SUBTREE_DONE}};
     },
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups",
     {"TRC Start"},
     {}},
    {"TopAboveSubtreeDoneOfGroups",
     1,
     nacm_doc("<groups nc:operation='delete'/>"),
     [](yhost::Faults &f) {
         f.fail_path = {{"/nacm/groups", YMAP_SUBTREE_DONE}};
     },
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
     {"TRC Start", "TRC End"},
     {}},
    // a failed leafref check returns at once, with "End"
    {"LeafrefCheck",
     1,
     nacm_doc("<rule-list><name>rl</name></rule-list>"),
     [](yhost::Faults &f) { f.leafref_code = 0x4567; },
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist",
     {"TRC Start", "ERR leafref value check fail", "TRC End"},
     {"leafref value check fail"}},
    // so do a broken child array and, in an edit, an entry without children
    {"ChildArrayOfTheTop",
     1,
     kGroup,
     [](yhost::Faults &) {},
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
     {"TRC Start", "ERR Failed to get subtrees!", "TRC End"},
     {"Failed to get subtrees!"},
     no_children_array},
    {"ChildArrayOfGroups",
     0,
     kGroup,
     [](yhost::Faults &) {},
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups",
     {"TRC Start", "ERR Failed to get subtrees!", "TRC End"},
     {"Failed to get subtrees!"},
     [](DataNode *root) { no_children_array(at(root, {"groups"})); }},
    {"ChildArrayOfAGroup",
     1,
     kGroup,
     [](yhost::Faults &) {},
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group",
     {"TRC Start", "ERR Failed to get subtrees!", "TRC End"},
     {"Failed to get subtrees!"},
     [](DataNode *root) {
         // The damage is at the group, and the function under test is the group's walk. The groups
         // walk above it ends normally and is not listed.
         no_children_array(at(root, {"groups", "group"}));
     }},
    {"EntryWithoutChildrenInAnEdit",
     1,
     nacm_doc("<groups><group/></groups>"),
     [](yhost::Faults &) {},
     "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group",
     {"TRC Start", std::string("ERR ") + NO_KEYS, std::string("ERR ") + NO_KEYS, "TRC End"},
     {NO_KEYS, NO_KEYS}},
};
INSTANTIATE_TEST_SUITE_P(Walks, TraceEnds, ::testing::ValuesIn(kTraceEndCases), case_name<TraceEndCase>);

// Null arguments are refused before any work, with the error path reported and no "End".
TEST_F(WalkTest, EntryRefusesNullArguments)
{
    req.set_kind(1);
    req.set_trace(true);
    DataNode *root = parse(nacm_doc("<read-default>deny</read-default>"));
    // Taken by hand, because walk() cannot be used: it needs a root to take its snapshot of, and
    // here null is passed.
    const yhost::Snapshot before = req.snapshot(root);
    // Node and target are each null once and once both. The last row still expects one message, so
    // the two are refused together and not one after the other.
    const std::pair<DataNode *, TargetTree *> rows[] = {{nullptr, req.target()}, {root, nullptr}, {nullptr, nullptr}};
    for (const auto &[node, target] : rows) {
        SCOPED_TRACE(std::string(node ? "node" : "null") + ", " + (target ? "target" : "null"));
        req.clear_events();
        const char *const entry = "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm";
        // The trace lines are not emptied by clear_events(), so the number of earlier ones is
        // noted and cut off after the call. Otherwise the second row would also find the lines of
        // the first.
        const size_t earlier = own_trace_lines(req, entry).size();
        EXPECT_EQ(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(req.ctx(), node, target), YMAP_E_INVALID_ARG);
        // The report of the error path is the only framework call allowed, which shows that the
        // hierarchy was not touched before the refusal.
        expect_calls(req, {"error_path"});
        std::vector<std::string> lines = own_trace_lines(req, entry);
        lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(earlier));
        EXPECT_TRUE(lines_match(lines, {"TRC Start", "ERR Invalid arguments passed!"}));
    }
    // Covers the rows together: the valid root was passed once with a null target, and must have
    // no marks and no native output from it.
    EXPECT_TRUE(lines_match(req.check_invariants(before, root), {}));
    EXPECT_EQ(root->map_state, 0);
    EXPECT_TRUE(req.target_tree().empty());
    // One message for each row. They add up although the record of calls was cleared in between.
    expect_errors({"Invalid arguments passed!", "Invalid arguments passed!", "Invalid arguments passed!"});
}

// ---------------------------------------------------------------- null context
// A null context ends the process through the standard assertion, reported with the unit and the
// function that the call reaches, not with a shared body.
struct NullContextRow {
    const char *unit;
    const char *function;
    std::function<void()> call;
};

TEST(IetfFrameDeathTest, NullContextIsReportedByTheFunctionItReaches)
{
    // In this style GoogleTest starts the test program anew for the death statement and does not
    // only fork, which is the more robust choice if other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The common part of both source names; the unit, "auto" or "parser", and ".cpp" are appended
    // for each row.
    const char *const unit = "/mapping/ietf-nacm/src/ymap_ietf_nacm_ietf_netconf_acm_";
    // The rows cover a leaf handler, a list handler, an augment hook and the top walk. Two of them
    // call the plain name and expect the double-underscore name in the message, because that is
    // the function in which the assertion stands.
    const std::vector<NullContextRow> rows = {
        {"auto", "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault",
         [] { ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault(nullptr, nullptr, nullptr); }},
        {"auto", "__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist", // its weak name is spied here
         [] { __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist(nullptr, nullptr, nullptr); }},
        {"parser", "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments",
         [] { ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments(nullptr, nullptr, nullptr); }},
        {"parser", "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
         [] { ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(nullptr, nullptr, nullptr); }},
    };
    for (const NullContextRow &row : rows) {
        SCOPED_TRACE(row.function);
        // The pattern follows the form of the standard assertion message: file, line, function
        // signature, condition. The line is matched as any number, so moving code within the unit
        // does not break the test. Brackets, the star and the dot are escaped because the text is
        // a regular expression.
        EXPECT_DEATH(row.call(), std::string(unit) + row.unit + R"(\.cpp:[0-9]+: uint32_t )" + row.function +
                                     R"(\(.*\): Assertion `\(\(void \*\)0\) != ctx' failed)");
    }
}

// ---------------------------------------------------------------- augment hooks, by their exported names
TEST_F(WalkTest, AugmentHooksRefuseOnlyContentTheRequestWouldAdd)
{
    using Hook = uint32_t (*)(MapContext *, DataNode *, TargetTree *);
    // Each hook is called by its exported name and paired with the name its trace lines carry,
    // which is the double-underscore one. There is one row for each level of the tree that can
    // hold foreign children.
    const std::pair<Hook, const char *> hooks[] = {
        {ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments,
         "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments"},
        {ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments,
         "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments"},
        {ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments,
         "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments"},
        {ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments,
         "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments"},
        {ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments,
         "__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments"},
    };
    // The two nodes differ only in the operation: without one the content counts as added, with op
    // 3 it is a delete. Both are shared by all five hooks, as a hook only looks at them.
    DataNode *added = build(N("extra", "1").with_ns(FOREIGN_NS));
    DataNode *deleted = build(N("extra", "1").with_ns(FOREIGN_NS).with_op(3));
    req.set_trace(true);
    std::vector<std::string> invalid;
    for (const auto &[hook, global_name] : hooks) {
        SCOPED_TRACE(global_name);
        // Each round ends with kind 0, so the edit has to be set again.
        req.set_kind(1);
        // The string left by the previous round belongs to the request and is released before the
        // pointer is overwritten. The first round may find it unset.
        if (req.state().error_element != nullptr)
            qel_named_free(req.state().error_element);
        // Made with the framework's own function, because the hook under test releases it as part
        // of naming the new element. It gives the expected free("earlier") something to act on.
        req.state().error_element = yfw_strdup("earlier", "YFW MAP");
        // Comes after the two lines above, so that their free and strdup are not in the record
        // that is compared at the end of the round.
        req.clear_events();
        EXPECT_EQ(hook(req.ctx(), added, req.target()), YMAP_E_UNSUPPORTED_AUGMENT);
        EXPECT_EQ(error_element(), "extra");
        EXPECT_EQ(hook(req.ctx(), deleted, req.target()), 0u);
        EXPECT_EQ(hook(req.ctx(), added, nullptr), YMAP_E_INVALID_ARG);
        EXPECT_EQ(hook(req.ctx(), nullptr, req.target()), YMAP_E_INVALID_ARG);
        // A context without a request: still refused and reported, with no element to name.
        RequestState *const request = req.ctx()->request;
        req.ctx()->request = nullptr;
        EXPECT_EQ(hook(req.ctx(), added, req.target()), YMAP_E_UNSUPPORTED_AUGMENT);
        req.ctx()->request = request;
        req.set_kind(0);
        EXPECT_EQ(hook(req.ctx(), added, req.target()), 0u);
        // Still the name from the first call of the round. Neither the accepted calls nor the
        // refused null arguments have cleared or replaced it.
        EXPECT_EQ(error_element(), "extra");
        // The calls of the round in order: the refusal asks, frees the old name, copies the new
        // one and reports. The delete only asks. The two null arguments are reported without
        // asking. The call without a request asks and reports but copies nothing. The read only
        // asks.
        expect_calls(req, {"is_add(extra) = 1", "free(\"earlier\")", "strdup(\"extra\", \"YFW MAP\")", "error_path",
                           "is_add(extra) = 0", "error_path", "error_path", "is_add(extra) = 1", "error_path",
                           "is_add(extra) = 0"});
        EXPECT_NE(req.trace_lines().back().find(std::string(": TRC: ") + global_name + ":"), std::string::npos);
        // Two entries for the two calls with a null argument. Over five hooks this makes ten
        // messages, compared after the loop.
        invalid.push_back("Invalid arguments passed!");
        invalid.push_back("Invalid arguments passed!");
    }
    expect_errors(invalid);
}

// ---------------------------------------------------------------- trace names and filter words
// Each trace line names the walker, step or handler it comes from, and every trace point of every
// such function has a filter word of its own.
TEST_F(WalkTest, TracePointsCarryTheirFunctionAndOwnFilterWord)
{
    req.set_kind(1);
    req.set_trace(true);
    DataNode *root = parse(nacm_doc("<read-default>permit</read-default><write-default>deny</write-default>"));
    EXPECT_EQ(walk(root), 0u);
    const auto &traces = req.trace_lines();
    const auto words = req.filter_words();
    // Stops the test if the counts differ, since the loop uses one index for both lists: word i
    // belongs to trace line i.
    ASSERT_EQ(traces.size(), words.size());
    std::vector<std::string> functions;
    std::map<std::string, const uint32_t *> word_of_site;
    std::map<const uint32_t *, std::string> site_of_word;
    for (size_t i = 0; i < traces.size(); ++i) {
        // The offset 7 is the length of ": TRC: ", so `from` is the start of the function name.
        // The walk is expected to succeed, and each line is therefore a plain trace line.
        const size_t from = traces[i].find(": TRC: ") + 7, colon = traces[i].find(':', from);
        const std::string function = traces[i].substr(from, colon - from);
        // The site is the function name with what follows its colon, up to the next space. It
        // identifies one trace point, as a function may have several.
        const std::string site = traces[i].substr(from, traces[i].find(' ', colon) - from);
        if (std::find(functions.begin(), functions.end(), function) == functions.end())
            functions.push_back(function);
        // emplace() does nothing if the key is already there and returns the existing entry. The
        // comparison thus checks each later pass over a site against the word it had the first
        // time.
        EXPECT_EQ(word_of_site.emplace(site, words[i]).first->second, words[i]) << site;
        // The same test the other way round: a word must not turn up at a second site. Together
        // the two checks make the relation one to one, so a filter word switches exactly one trace
        // point.
        EXPECT_EQ(site_of_word.emplace(words[i], site).first->second, site) << site;
    }
    // The names in order of their first line: the top walk, its container handler, the handler's
    // callback, then a parse step and a handler for each of the two leaves. Sharing code between
    // the leaves must not show here, as each line has to name the function of its own leaf.
    EXPECT_TRUE(lines_match(functions, {"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
                                        "__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm", "nacm_top_cb",
                                        "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault",
                                        "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault",
                                        "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault",
                                        "__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault"}));
    expect_no_errors();
}

} // namespace
