// Native configuration and native counters to IETF: the node handlers, hooks and default handlers of
// the two native models and their walks, driven through the host framework and checked by the IETF
// data produced, the platform calls recorded and the framework state left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

// ---------------------------------------------------------------- handler spies
// The walks reach handlers and hooks by their weak names.  A few of those names are taken over here by
// strong definitions that note the call and hand it on to the function the library binds the name to.
namespace
{

// Notes of the spies, in the order of the calls. The spies are linked in for the whole program, so
// walks of other tests add to this list as well; a test that reads it clears it just before its
// own walk.
std::vector<std::string> g_spied;

// Writes one call as name(tag), followed by the child count where the handler receives one: the
// groups container with one child gives "groups(groups) count=1". A missing node or tag reads
// "null", because the argument checks call spied handlers with a null node.
void spied(const char *name, const DataNode *node, const uint32_t *count = nullptr)
{
    std::string text = std::string(name) + "(" + (node != nullptr && node->tag != nullptr ? node->tag : "null") + ")";
    if (count != nullptr)
        text += " count=" + std::to_string(*count);
    g_spied.push_back(text);
}

} // namespace

extern "C" {
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                                 TargetTree *target)
{
    // The nacm container has no "__" function of its own. The call goes on to the model's default
    // container handler, which is what the library binds this weak name to.
    spied("nacm", node, &count);
    return ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container(ctx, node, count, target);
}
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node, uint32_t count,
                                                                        TargetTree *target)
{
    spied("groups", node, &count);
    // The "__" name reaches the library's own handler. Calling the weak name here would come
    // straight back to this function and never end.
    return __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups(ctx, node, count, target);
}
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target)
{
    // Leaf, list and hook functions get no child count, so none is noted for them.
    spied("user-name", node);
    return __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username(ctx, node, target);
}
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target)
{
    spied("rule", node);
    return __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule(ctx, node, target);
}
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments(MapContext *ctx, DataNode *node,
                                                                                      TargetTree *target)
{
    // A hook is handed the foreign child and not the rule it stands in, so the note carries the
    // child's tag, as in "rule hook(extra)".
    spied("rule hook", node);
    return __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments(ctx, node, target);
}
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations(MapContext *ctx,
                                                                                               DataNode *node,
                                                                                               TargetTree *target)
{
    // The one spy in the counters model. denied-data-writes has none, so a walk over both counters
    // leaves a single note here.
    spied("denied-operations", node);
    return __ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations(ctx, node, target);
}
}

namespace
{

using yhost::N;
using yhost::NodeShape;
using ymaptest::lines_match;

using Walker = uint32_t (*)(MapContext *, DataNode *, TargetTree *);
using Handler = std::function<uint32_t(MapContext *, DataNode *, TargetTree *)>;
using ContainerHandler = uint32_t (*)(MapContext *, DataNode *, uint32_t, TargetTree *);

// Request kinds given to Fresh. The configuration walk must give the same data for READ,
// READ_STATE and EDIT; the counters walk translates its data in READ_STATE and skips it in the
// other two.
constexpr int32_t READ = 0;
constexpr int32_t READ_STATE = 10;
constexpr int32_t EDIT = 2;
// An operation put on a node through with_op(), not a kind of request.
constexpr int32_t DELETE = 3;

// A framework code outside the library's own, which must come back unchanged.
constexpr uint32_t FRAMEWORK_FAILURE = 0x0000BEEFu;

// The entries of the two walks. The export test compares these addresses with the entries that it
// finds through the loaded plug-in, so both ways of reaching the library have to lead to the same
// functions.
const Walker walk_config = ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm;
const Walker walk_counters = ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm;

// Name prefixes of the two models, from which expected trace lines and symbol names are put
// together. A node's own handler is traced with "__" before the prefix, a step of the walk without
// it.
const std::string CFG = "ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_";
const std::string OPER = "ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_";

// A container handler called with a fixed child count, as a walk would.
Handler with_count(ContainerHandler handler, uint32_t count)
{
    // Both values are captured by copy, so the result can sit in a table long after this call. The
    // count is not compared with the node, which lets a row pass 0 for a node that has two
    // children.
    return [handler, count](MapContext *ctx, DataNode *node, TargetTree *target) {
        return handler(ctx, node, count, target);
    };
}

std::vector<std::string> split_lines(const std::string &text)
{
    // getline drops the line breaks and makes no extra entry after the last one: "/nacm\n" gives
    // one line and an empty text gives none. Cases without IETF data rely on this when they expect
    // {}.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The message texts of the request's log lines, in order ("Start", "End", ...).
std::vector<std::string> messages(const yhost::Request &req)
{
    // Cuts at the first comma, so later commas remain part of the message. A line without a comma
    // is kept whole, since npos + 1 is 0.
    std::vector<std::string> texts;
    for (const std::string &line : req.log_lines())
        texts.push_back(line.substr(line.find(',') + 1));
    return texts;
}

// "<function> <message>" of a trace line ("#7: TRC: fn:12 ctx=0x..,Start").
std::string traced_line(const std::string &line)
{
    // Skips the first two ": " separators. In the sample line the first is at index 2 and the
    // second at 7, so from becomes 9, the start of "fn"; the function name then runs up to the
    // next colon at 11.
    const size_t from = line.find(": ", line.find(": ") + 1) + 2;
    const std::string function = line.substr(from, line.find(':', from) - from);
    // The function's line number and the context address fall away here, because they change with
    // the source and from run to run. What is left of the sample is "fn Start", which a test can
    // compare as fixed text.
    return function + " " + line.substr(line.find(',') + 1);
}

std::vector<std::string> traced(const yhost::Request &req)
{
    std::vector<std::string> out;
    for (const std::string &line : req.trace_lines())
        out.push_back(traced_line(line));
    return out;
}

// The trace lines of the functions whose name ends in `suffix`.
std::vector<std::string> traced_by(const yhost::Request &req, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const std::string &line : traced(req)) {
        // The first blank ends the function name, which has none itself. The size comparison comes
        // before the subtraction, so end - suffix.size() cannot wrap around for a name shorter
        // than the suffix.
        const size_t end = line.find(' ');
        if (end >= suffix.size() && line.compare(end - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(line);
    }
    return out;
}

// The functions that traced `message`, in order.
std::vector<std::string> tracing(const yhost::Request &req, const std::string &message)
{
    std::vector<std::string> out;
    for (const std::string &line : traced(req)) {
        const size_t end = line.find(' ');
        // The rest of the line after the name must equal the message in full; a longer message
        // that merely begins the same way is not counted.
        if (line.compare(end + 1, std::string::npos, message) == 0)
            out.push_back(line.substr(0, end));
    }
    return out;
}

// The walk as the framework and the trace saw it, in order: the platform calls and each trace line
// as "<function> <message>" (the log service's own events left out).
std::vector<std::string> walk_view(const yhost::Request &req)
{
    // An event is dropped if it begins with one of these. rfind with position 0 looks at the start
    // alone, so an event that holds such a word further in stays in the view.
    static const std::vector<std::string> log_service = {"should_log(", "log(", "trace_index", "strcat(", "match("};
    std::vector<std::string> view;
    for (const std::string &event : req.events()) {
        // "lstrace(" has eight characters. substr(8, size - 9) takes them and the closing
        // parenthesis off, which leaves a plain trace line that traced_line() can shorten. The
        // other events kept are platform calls, and they go in unchanged.
        if (event.rfind("lstrace(", 0) == 0)
            view.push_back(traced_line(event.substr(8, event.size() - 9)));
        else if (std::none_of(log_service.begin(), log_service.end(),
                              [&](const std::string &prefix) { return event.rfind(prefix, 0) == 0; }))
            view.push_back(event);
    }
    return view;
}

// `run` stands, without a gap, somewhere in `view`.
::testing::AssertionResult contains_run(const std::vector<std::string> &view, const std::vector<std::string> &run)
{
    // Looks for the run as one block of neighbouring lines, so an extra call or message in the
    // middle makes it fail. An empty run is found in any view; the caller skips the check when it
    // has no run to look for.
    if (std::search(view.begin(), view.end(), run.begin(), run.end()) != view.end())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // Prints both the wanted run and the full walk, since the point where they part can be
    // anywhere in the view.
    failure << "this run is not in the walk:\n";
    for (const std::string &line : run)
        failure << "  " << line << "\n";
    failure << "the walk:\n";
    for (const std::string &line : view)
        failure << "  " << line << "\n";
    return failure;
}

// The platform calls that touch the output list.
std::vector<std::string> output_calls(const yhost::Request &req)
{
    std::vector<std::string> out;
    // Takes output_add and output_remove. The calls that write IETF data begin with "add(" and
    // those for the node hierarchy with "hierarchy_", so neither gets in.
    for (const std::string &call : req.calls())
        if (call.rfind("output_", 0) == 0)
            out.push_back(call);
    return out;
}

// A fresh request for one table row, every log line captured; the row fails, as a MapTest does, on
// an error line that it does not expect, on a framework misuse or on a text left unreleased.
struct Fresh {
    yhost::Request req;
    std::unique_ptr<yhost::SourceTree> tree;
    // The destructor compares the error lines with this list, so a test that provokes an error has
    // to fill it in before its Fresh goes out of scope. Left empty, it stands for a run without
    // error lines.
    std::vector<std::string> expected_errors;
    // Members are initialised in the order of their declaration. The request above exists by the
    // time this count is taken, so texts that its constructor made belong to the starting count
    // and are not taken for a leak.
    const size_t texts_at_start = yhost::live_texts();

    explicit Fresh(int32_t kind) : req(kind) { req.set_log_levels(ymaptest::kAllLevels); }
    ~Fresh()
    {
        // Checking here gives each row the same checks without a call of its own. The table loops
        // set their SCOPED_TRACE before they make the Fresh, so the trace still holds when this
        // runs and a failure names its row.
        EXPECT_TRUE(lines_match(req.errors(), expected_errors)) << "error lines";
        EXPECT_TRUE(lines_match(req.violations(), {})) << "framework misuse";
        // Lets go of the error element before the count is compared, so that texts it still holds
        // are not reported as left over.
        req.release_error_element();
        EXPECT_EQ(yhost::live_texts(), texts_at_start) << "texts made by yfw_strdup were not released";
    }
    DataNode *build(const NodeShape &shape)
    {
        // This object owns the tree. The returned node is valid until the next build() or parse()
        // replaces the tree or the Fresh is destroyed.
        tree = std::make_unique<yhost::SourceTree>(shape);
        return tree->root();
    }
    DataNode *parse(const char *xml)
    {
        std::string error;
        // A text that cannot be parsed gives an empty pointer. The failure is recorded with the
        // parser's message and null goes back; tests that change nodes before the walk therefore
        // assert on the root first.
        tree = yhost::SourceTree::from_xml(xml, &error);
        EXPECT_TRUE(tree) << error;
        return tree ? tree->root() : nullptr;
    }
    void suppress_leaves(int32_t mode, uint32_t conditions)
    {
        // The two values work as a pair, and the leaf handlers look at both. Setting them after
        // construction is early enough, because a handler reads them when it is called.
        req.params().mode = mode;
        req.params().conditions = conditions;
    }
};

// ---------------------------------------------------------------- fixtures

// Global defaults, "enable-nacm" (not mapped), two groups (three users, none), two rule-list classes
// with ordering indexes, group names and rules of both rule types and several operation sets.
const char *const kNativeConfig = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
  <enable-nacm>true</enable-nacm>
  <read-default>permit</read-default>
  <write-default>deny</write-default>
  <exec-default>permit</exec-default>
  <enable-external-groups>false</enable-external-groups>
  <groups>
    <group>
      <group-name>admin</group-name>
      <user-name>alice</user-name>
      <user-name>bob</user-name>
      <user-name>carol</user-name>
    </group>
    <group>
      <group-name>guests</group-name>
    </group>
  </groups>
  <rulelist-classes>
    <rulelist-class>
      <ordering-index>1</ordering-index>
      <rulelist-name>admin-rules</rulelist-name>
      <group-names>
        <group-name>admin</group-name>
      </group-names>
      <rules>
        <rule>
          <ordering-index>1</ordering-index>
          <rule-name>permit-all</rule-name>
          <module-name>*</module-name>
          <rule-type><type>data-node</type><value>/</value></rule-type>
          <access-operations>
            <create>1</create><read>1</read><update>1</update><delete>1</delete><exec>1</exec><all>1</all>
          </access-operations>
          <action>permit</action>
          <comment>Administrators may do anything.</comment>
        </rule>
        <rule>
          <ordering-index>2</ordering-index>
          <rule-name>edit-config</rule-name>
          <rule-type><type>protocol-operation</type><value>edit-config</value></rule-type>
          <access-operations><exec>1</exec><create>0</create><read>1</read></access-operations>
          <action>permit</action>
        </rule>
      </rules>
    </rulelist-class>
    <rulelist-class>
      <ordering-index>2</ordering-index>
      <rulelist-name>guest-rules</rulelist-name>
      <group-names>
        <group-name>guests</group-name>
        <group-name>admin</group-name>
      </group-names>
      <rules>
        <rule>
          <ordering-index>1</ordering-index>
          <rule-name>protect-nacm</rule-name>
          <module-name>ietf-netconf-acm</module-name>
          <rule-type><type>data-node</type><value>/nacm</value></rule-type>
          <access-operations><update>1</update><create>1</create><delete>1</delete></access-operations>
          <action>deny</action>
          <comment>Only administrators change access control.</comment>
        </rule>
        <rule>
          <ordering-index>2</ordering-index>
          <rule-name>no-kill-session</rule-name>
          <rule-type><type>protocol-operation</type><value>kill-session</value></rule-type>
          <access-operations><all>1</all><read>true</read></access-operations>
          <action>deny</action>
        </rule>
        <rule>
          <ordering-index>3</ordering-index>
          <rule-name>applies-to-nothing</rule-name>
          <access-operations>
            <create>0</create><read>0</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all>
          </access-operations>
          <action>deny</action>
        </rule>
      </rules>
    </rulelist-class>
  </rulelist-classes>
</nacm>)";

// The expected result for kNativeConfig, compared as text, so order, indentation and the last line
// break count. The levels rulelist-classes, rules and group-names are gone, as are enable-nacm and
// the ordering indexes. Operation names come in their fixed order: exec 1, create 0, read 1
// becomes "read exec". The last rule has six flags at 0 and keeps an empty access-operations
// element.
const char *const kIetfConfig = R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
  <read-default>permit</read-default>
  <write-default>deny</write-default>
  <exec-default>permit</exec-default>
  <enable-external-groups>false</enable-external-groups>
  <groups>
    <group>
      <name>admin</name>
      <user-name>alice</user-name>
      <user-name>bob</user-name>
      <user-name>carol</user-name>
    </group>
    <group>
      <name>guests</name>
    </group>
  </groups>
  <rule-list>
    <name>admin-rules</name>
    <group>admin</group>
    <rule>
      <name>permit-all</name>
      <module-name>*</module-name>
      <path>/</path>
      <access-operations>create read update delete exec *</access-operations>
      <action>permit</action>
      <comment>Administrators may do anything.</comment>
    </rule>
    <rule>
      <name>edit-config</name>
      <rpc-name>edit-config</rpc-name>
      <access-operations>read exec</access-operations>
      <action>permit</action>
    </rule>
  </rule-list>
  <rule-list>
    <name>guest-rules</name>
    <group>guests</group>
    <group>admin</group>
    <rule>
      <name>protect-nacm</name>
      <module-name>ietf-netconf-acm</module-name>
      <path>/nacm</path>
      <access-operations>create update delete</access-operations>
      <action>deny</action>
      <comment>Only administrators change access control.</comment>
    </rule>
    <rule>
      <name>no-kill-session</name>
      <rpc-name>kill-session</rpc-name>
      <access-operations>*</access-operations>
      <action>deny</action>
    </rule>
    <rule>
      <name>applies-to-nothing</name>
      <access-operations></access-operations>
      <action>deny</action>
    </rule>
  </rule-list>
</nacm>
)";

// The failure cases count the adds of this walk: 1 is the entry of group a, 2 its name, 3 u1, 4
// u2, 5 and 6 group b, 7 and 8 group c, and 9 read-default. The groups container adds nothing
// itself, as it has children. Changing this text moves those numbers.
const char *const kThreeGroups = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
  <groups>
    <group><group-name>a</group-name><user-name>u1</user-name><user-name>u2</user-name></group>
    <group><group-name>b</group-name></group>
    <group><group-name>c</group-name></group>
  </groups>
  <read-default>deny</read-default>
</nacm>)";

// The adds of this walk are 1 the rule list, 2 its name, 3 to 6 rule r1 with name, path and
// action, 7 to 9 rule r2, 10 to 13 rule r3 and 14 write-default. The cases that fail add 7 depend
// on this order. Rule r2 has no rule-type, and write-default stands last to show whether the walk
// got past the rules.
const char *const kThreeRules = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
  <rulelist-classes>
    <rulelist-class>
      <rulelist-name>rl</rulelist-name>
      <rules>
        <rule><rule-name>r1</rule-name><rule-type><type>data-node</type><value>/a</value></rule-type><action>permit</action></rule>
        <rule><rule-name>r2</rule-name><action>deny</action></rule>
        <rule><rule-name>r3</rule-name><rule-type><type>protocol-operation</type><value>get</value></rule-type><action>permit</action></rule>
      </rules>
    </rulelist-class>
  </rulelist-classes>
  <write-default>deny</write-default>
</nacm>)";

// Both counters that have an IETF leaf. The different values, 17 and 3, show up a handler that
// writes its value to the other one's path.
const char *const kCounters = R"(<aaa-nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper">
  <counters><denied-operations>17</denied-operations><denied-data-writes>3</denied-data-writes></counters>
</aaa-nacm>)";

// The n-th rule of kThreeRules.
DataNode *rule_of(DataNode *nacm, uint32_t n)
{
    // n counts from 0 and is not checked against the number of rules. The array is read directly,
    // so the index must be that of an existing rule.
    DataNode *rules =
        ymaptest::child(ymaptest::child(ymaptest::child(nacm, "rulelist-classes"), "rulelist-class"), "rules");
    return &rules->children[n];
}

DataNode *group_of(DataNode *nacm, uint32_t n)
{
    // n counts from 0, so group_of(nacm, 1) in kThreeGroups is group b. Only group elements stand
    // below "groups" in the texts used with it, so the child index is the group's number.
    return &ymaptest::child(nacm, "groups")->children[n];
}

// ---------------------------------------------------------------- end to end

// The shared fixture: its request (a read) fails the test on an unexpected error line, a framework
// misuse or a leaked text.
struct NativeConfiguration : ymaptest::MapTest {
};

TEST_F(NativeConfiguration, BecomesTheCompleteIetfTreeInAnyRequest)
{
    // The one expected text serves for the three kinds, so a handler that behaved differently in
    // an edit would fail here. A new Fresh for each kind keeps the output of one run out of the
    // next.
    for (int32_t kind : {READ, READ_STATE, EDIT}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        Fresh run(kind);
        DataNode *nacm = run.parse(kNativeConfig);
        // Taken just before the walk, so that check_invariants() can compare the framework state
        // the walk leaves behind with the one it found.
        const yhost::Snapshot before = run.req.snapshot(nacm);
        EXPECT_EQ(walk_config(run.req.ctx(), nacm, run.req.target()), 0u);
        EXPECT_EQ(run.req.target_tree().to_xml(), kIetfConfig);
        EXPECT_TRUE(lines_match(run.req.check_invariants(before, nacm), {}));
        EXPECT_EQ(run.req.error_path_count(), 0u);
    }
}

// The framework's state moves with the descent: containers (1) and entries (2) join the hierarchy
// before their handler runs; an entry becomes the current list node, then goes on the output list
// after its handler and leaves it after its hierarchy removal; the rule-type and access-operations
// callbacks read their leaves while their container is innermost; unknown native children and
// foreign ones leave no trace in the calls, except a foreign child with a known tag, walked as native.
TEST_F(NativeConfiguration, CallsTheFrameworkInWalkOrder)
{
    // Puts the special children next to ordinary ones: enable-nacm and ordering-index are native
    // but not mapped, "extra" and "other" are foreign and go to hooks, and the foreign
    // exec-default has a tag that the level knows, so it is added like a native one.
    DataNode *nacm = parse(R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
      <enable-nacm>true</enable-nacm>
      <groups><group><group-name>admin</group-name><user-name>alice</user-name></group></groups>
      <rulelist-classes><rulelist-class>
        <rulelist-name>rl</rulelist-name><ordering-index>1</ordering-index>
        <rules><rule>
          <rule-name>r</rule-name>
          <rule-type><type>data-node</type><value>/x</value></rule-type>
          <access-operations><read>1</read><extra xmlns="urn:example:other">1</extra></access-operations>
        </rule></rules>
      </rulelist-class></rulelist-classes>
      <other xmlns="urn:example:other">1</other>
      <exec-default xmlns="urn:example:other">deny</exec-default>
    </nacm>)");
    EXPECT_EQ(walk_config(req.ctx(), nacm, req.target()), 0u);
    const std::string rule = "/nacm/rulelist-classes/rulelist-class/rules/rule";
    // The six access-operations lookups appear although one native flag is present, because the
    // callback asks for each name in turn; the foreign "extra" beside it leaves no call. The
    // containers rulelist-classes and rules show up in hierarchy calls alone, since they have no
    // IETF element of their own. The adds carry op=null, as no entry is deleted.
    ymaptest::expect_calls(req, {
                                    "hierarchy_add(nacm, 1)",
                                    "hierarchy_add(groups, 1)",
                                    "hierarchy_add(group, 2)",
                                    "update_list(/nacm/groups/group) = 0",
                                    "is_delete(group) = 0",
                                    "add(/nacm/groups/group, ietf, null, op=null, list=1)",
                                    "output_add(group) = 1",
                                    R"(add(/nacm/groups/group/name, ietf, "admin", op=null, list=0))",
                                    R"(add(/nacm/groups/group/user-name, ietf, "alice", op=null, list=1))",
                                    "hierarchy_remove(group)",
                                    "output_remove(group)",
                                    "hierarchy_remove(groups)",
                                    "hierarchy_add(rulelist-classes, 1)",
                                    "hierarchy_add(rulelist-class, 2)",
                                    "update_list(/nacm/rulelist-classes/rulelist-class) = 0",
                                    "is_delete(rulelist-class) = 0",
                                    "add(/nacm/rule-list, ietf, null, op=null, list=1)",
                                    "output_add(rulelist-class) = 1",
                                    R"(add(/nacm/rule-list/name, ietf, "rl", op=null, list=0))",
                                    "hierarchy_add(rules, 1)",
                                    "hierarchy_add(rule, 2)",
                                    "update_list(" + rule + ") = 0",
                                    "is_delete(rule) = 0",
                                    "add(/nacm/rule-list/rule, ietf, null, op=null, list=1)",
                                    "output_add(rule) = 1",
                                    R"(add(/nacm/rule-list/rule/name, ietf, "r", op=null, list=0))",
                                    "hierarchy_add(rule-type, 1)",
                                    "node_info(" + rule + "/rule-type, type) = \"data-node\"",
                                    "node_info(" + rule + "/rule-type, value) = \"/x\"",
                                    R"(add(/nacm/rule-list/rule/path, ietf, "/x", op=null, list=0))",
                                    "hierarchy_remove(rule-type)",
                                    "hierarchy_add(access-operations, 1)",
                                    "node_info(" + rule + "/access-operations, create) = null",
                                    "node_info(" + rule + "/access-operations, read) = \"1\"",
                                    "node_info(" + rule + "/access-operations, update) = null",
                                    "node_info(" + rule + "/access-operations, delete) = null",
                                    "node_info(" + rule + "/access-operations, exec) = null",
                                    "node_info(" + rule + "/access-operations, all) = null",
                                    R"(add(/nacm/rule-list/rule/access-operations, ietf, "read", op=null, list=0))",
                                    "hierarchy_remove(access-operations)",
                                    "hierarchy_remove(rule)",
                                    "output_remove(rule)",
                                    "hierarchy_remove(rules)",
                                    "hierarchy_remove(rulelist-class)",
                                    "output_remove(rulelist-class)",
                                    "hierarchy_remove(rulelist-classes)",
                                    R"(add(/nacm/exec-default, ietf, "deny", op=null, list=0))",
                                    "hierarchy_remove(nacm)",
                                });
}

// Every trace line carries the name of the function it stands in: a step its own name, a handler its
// global name, a default handler its plain name and only "End"; each trace point has its own filter
// word, in every step that shares the body.
TEST_F(NativeConfiguration, TracesCarryEachFunctionsOwnName)
{
    // The comparison below is made on trace lines, so tracing has to be on before the walk starts.
    req.set_trace(true);
    DataNode *nacm = parse(R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
      <groups><group><group-name>a</group-name></group></groups>
      <enable-nacm>true</enable-nacm>
      <other xmlns="urn:example:other"/>
    </nacm>)");
    EXPECT_EQ(walk_config(req.ctx(), nacm, req.target()), 0u);
    // A step's Start and End enclose its handler's lines and then those of its children. The nacm
    // container has no handler of its own, so a single "End" from duck_map_container follows the
    // entry's Start. enable-nacm comes after groups in the text and is reported by the entry
    // itself, while the foreign child goes to the hook and causes no such message.
    EXPECT_TRUE(lines_match(traced(req), {
                                             CFG + "lvla_nacm Start",
                                             CFG + "duck_map_container End",
                                             CFG + "lvla_nacm_groups Start",
                                             "__" + CFG + "cont_lvla_nacm_groups Start",
                                             "__" + CFG + "cont_lvla_nacm_groups No mapping done for this node",
                                             "__" + CFG + "cont_lvla_nacm_groups End",
                                             CFG + "lvla_nacm_groups_group Start",
                                             "__" + CFG + "list_lvla_nacm_groups_group Start",
                                             "__" + CFG + "list_lvla_nacm_groups_group End",
                                             CFG + "lvla_nacm_group_groupname Start",
                                             "__" + CFG + "leaf_lvla_nacm_group_groupname Start",
                                             "__" + CFG + "leaf_lvla_nacm_group_groupname End",
                                             CFG + "lvla_nacm_group_groupname End",
                                             CFG + "lvla_nacm_groups_group End",
                                             CFG + "lvla_nacm_groups End",
                                             CFG + "lvla_nacm Unsupported tag. Ignoring.",
                                             "__" + CFG + "lvla_nacm_parse_augments Start",
                                             "__" + CFG + "lvla_nacm_parse_augments End",
                                             CFG + "lvla_nacm End",
                                         }));

    // The walk of the full fixture: a site ("function:line" of its trace line) keeps one filter word,
    // and no two sites share one.
    Fresh full(READ);
    // The small text above reaches few steps. The full configuration passes through entries,
    // leaves and callbacks many times over, which is what shows whether a site keeps its word on a
    // second visit.
    full.req.set_trace(true);
    DataNode *config = full.parse(kNativeConfig);
    EXPECT_EQ(walk_config(full.req.ctx(), config, full.req.target()), 0u);
    const auto &lines = full.req.trace_lines();
    const auto words = full.req.filter_words();
    // Lines and filter words are paired by index in the loop below, so a difference in length has
    // to stop the test here.
    ASSERT_EQ(lines.size(), words.size());
    // One map for each direction: the first finds a site whose word changes, the second a word
    // that two sites share. The words are compared by address, not by the value they hold.
    std::map<std::string, const uint32_t *> word_of_site;
    std::map<const uint32_t *, std::string> site_of_word;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Skips the two leading parts as traced_line() does, but stops at the blank before "ctx=",
        // so the line number stays: "#7: TRC: fn:12 ctx=0x..,Start" gives the site "fn:12". One
        // function can have several trace points, and the number tells them apart.
        const size_t from = lines[i].find(": ", lines[i].find(": ") + 1) + 2;
        const std::string site = lines[i].substr(from, lines[i].find(' ', from) - from);
        // emplace leaves an existing entry alone and returns it. The first visit of a site
        // compares its word with itself; a later visit compares it with the word noted at the
        // first.
        EXPECT_EQ(word_of_site.emplace(site, words[i]).first->second, words[i]) << site;
        EXPECT_EQ(site_of_word.emplace(words[i], site).first->second, site) << site;
    }
    // Without a lower bound the loop would also pass on a walk that traced next to nothing.
    EXPECT_GT(word_of_site.size(), 40u);
}

// ---------------------------------------------------------------- handlers

struct LeafRow {
    // Rows give the weak name, so those for user-name, rule and denied-operations run through the
    // spies above. The spies return the library's result, and the row sees no difference.
    Walker handler;
    const char *tag;
    const char *ietf_path;
    // The last argument of the recorded add: 1 for a list entry or one value of a leaf-list, 0 for
    // a single leaf.
    int list_flag;
    // True for a leaf that may be left out. The keys and the two counters have false; the rows for
    // list entries carry the field too, but their test does not read it.
    bool suppressible;
};

// Every leaf handler adds its IETF path with the native text, unchanged, without an operation node;
// the non-key leaves are left out exactly when the request's mode is 2 with a condition flag set.
TEST(NativeHandlers, LeavesAddTheirIetfPathUnlessSuppressed)
{
    // Two native leaves are called "group-name" and need separate handlers. One is the key of a
    // group, is added with list flag 0 and cannot be suppressed; the other names a group of a rule
    // list, has list flag 1 and can be.
    const std::vector<LeafRow> leaves = {
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault, "read-default", "/nacm/read-default", 0,
         true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault, "write-default", "/nacm/write-default",
         0, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault, "exec-default", "/nacm/exec-default", 0,
         true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups, "enable-external-groups",
         "/nacm/enable-external-groups", 0, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname, "group-name",
         "/nacm/groups/group/name", 0, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username, "user-name",
         "/nacm/groups/group/user-name", 1, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname, "rulelist-name",
         "/nacm/rule-list/name", 0, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname, "group-name",
         "/nacm/rule-list/group", 1, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename, "rule-name",
         "/nacm/rule-list/rule/name", 0, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename, "module-name",
         "/nacm/rule-list/rule/module-name", 0, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action, "action", "/nacm/rule-list/rule/action",
         0, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment, "comment",
         "/nacm/rule-list/rule/comment", 0, true},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations, "denied-operations",
         "/nacm/denied-operations", 0, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites, "denied-data-writes",
         "/nacm/denied-data-writes", 0, false},
    };
    struct Params {
        int32_t mode;
        uint32_t conditions;
        bool suppresses;
    };
    // Mode 2 without a condition and mode 1 with the 29 lowest condition bits set both keep the
    // leaf, so neither half of the rule is enough by itself. Bit 0 alone and bit 28 alone each
    // drop it in mode 2, so a test of the low bits only would fail.
    const std::vector<Params> params = {
        {0, 0, false}, {2, 0, false}, {1, 0x1FFFFFFF, false}, {2, 1, true}, {2, 1u << 28, true},
    };
    for (const LeafRow &leaf : leaves)
        for (const Params &p : params) {
            SCOPED_TRACE(std::string(leaf.ietf_path) + " mode " + std::to_string(p.mode) + " conditions " +
                         std::to_string(p.conditions));
            // Each of the 14 leaves is tried with each of the 5 settings in a request of its own.
            // The recorded calls then belong to one handler call, and a leftover from an earlier
            // pair cannot hide a missing add.
            Fresh run(EDIT);
            run.suppress_leaves(p.mode, p.conditions);
            // The blanks at both ends and the comma show that the handler hands the text on as it
            // stands, without trimming it or checking it against the values the leaf would
            // normally have.
            DataNode *node = run.build(N(leaf.tag, " Some text, kept as is "));
            EXPECT_EQ(leaf.handler(run.req.ctx(), node, run.req.target()), 0u);
            std::vector<std::string> calls;
            // A leaf outside the suppressed case must give exactly one add. For user-name in mode
            // 0 that is add(/nacm/groups/group/user-name, ietf, " Some text, kept as is ",
            // op=null, list=1).
            if (!(leaf.suppressible && p.suppresses))
                calls.push_back("add(" + std::string(leaf.ietf_path) +
                                R"(, ietf, " Some text, kept as is ", op=null, list=)" +
                                std::to_string(leaf.list_flag) + ")");
            ymaptest::expect_calls(run.req, calls);
            // A suppressed leaf still logs Start and End and returns 0, so a walk carries on as if
            // the leaf had been written.
            EXPECT_TRUE(lines_match(messages(run.req), {"Start", "End"}));
        }
}

// List entries always add their IETF list path with the list flag, the entry as operation node only
// when the request deletes it; suppression never applies to them.
TEST(NativeHandlers, ListEntriesCarryTheirDelete)
{
    // The handlers take the same arguments as leaf handlers, so LeafRow serves again. The native
    // rulelist-class entry maps to /nacm/rule-list, one level higher than its native place.
    const std::vector<LeafRow> lists = {
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group, "group", "/nacm/groups/group", 1, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass, "rulelist-class",
         "/nacm/rule-list", 1, false},
        {ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule, "rule", "/nacm/rule-list/rule", 1, false},
    };
    for (const LeafRow &list : lists)
        for (bool deleted : {false, true}) {
            SCOPED_TRACE(std::string(list.ietf_path) + (deleted ? " deleted" : " merged"));
            Fresh run(EDIT);
            // This setting drops the non-key leaves in the test above. The add of a list entry has
            // to appear in spite of it.
            run.suppress_leaves(2, 1);
            NodeShape shape = N(list.tag, {N("name", "x")});
            // with_op() marks the entry itself. The child stays unmarked, so the answer of
            // is_delete can come from nothing but the entry.
            if (deleted)
                shape.with_op(DELETE);
            DataNode *node = run.build(shape);
            EXPECT_EQ(list.handler(run.req.ctx(), node, run.req.target()), 0u);
            const std::string tag = list.tag;
            // For a deleted group the calls are is_delete(group) = 1 and an add with op=group; for
            // a merged one they are is_delete(group) = 0 and an add with op=null. The question has
            // to come before the add, because its answer decides that argument.
            ymaptest::expect_calls(run.req, {
                                                "is_delete(" + tag + ") = " + (deleted ? "1" : "0"),
                                                "add(" + std::string(list.ietf_path) +
                                                    ", ietf, null, op=" + (deleted ? tag : "null") + ", list=1)",
                                            });
        }
}

struct ContainerRow {
    const char *what;
    Handler handler;
    // The platform calls the handler must make, in order. An empty list means that it adds nothing
    // and looks nothing up; its log lines are checked apart from this.
    std::vector<std::string> calls;
    // A handler that passes its work to a callback logs two Starts and two Ends, with the
    // callback's pair inside its own. The default handler logs a single "End".
    std::vector<std::string> messages;
};

// Container handlers: groups adds its own path only without children; rule-type and access-operations
// hand the count, unchanged, to their callbacks; the unmapped containers are the default handler.
TEST(NativeHandlers, ContainersAddOnlyWhatTheyStandFor)
{
    // The node used below has two children, and the counts differ from that on purpose: 0 must be
    // taken as childless, and 3 changes nothing for the default handlers. The "outside a rule" row
    // calls its handler with no rule in the hierarchy, so both lookups give null and nothing is
    // added, without an error.
    const std::vector<ContainerRow> rows = {
        {"groups without children",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups, 0),
         {"add(/nacm/groups, ietf, null, op=null, list=0)"},
         {"Start", "No subtrees", "End"}},
        {"groups with children",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups, 2),
         {},
         {"Start", "No mapping done for this node", "End"}},
        {"rule-type without children",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype, 0),
         {},
         {"Start", "Start", "No subtrees", "End", "End"}},
        {"access-operations without children",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations, 0),
         {},
         {"Start", "Start", "No subtrees", "End", "End"}},
        {"rule-type outside a rule",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype, 2),
         {"node_info(/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type, type) = null",
          "node_info(/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type, value) = null"},
         {"Start", "Start", "Map rule-type", "End", "End"}},
        {"nacm", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm, 3), {}, {"End"}},
        {"rulelist-classes",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclasses, 3),
         {},
         {"End"}},
        {"group-names",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_groupnames, 3),
         {},
         {"End"}},
        {"rules",
         with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_rules, 3),
         {},
         {"End"}},
        {"aaa-nacm", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm, 1), {}, {"End"}},
        {"counters", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm_counters, 2), {}, {"End"}},
    };
    for (const ContainerRow &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh run(EDIT);
        // One neutral node serves every row. The handlers are called directly and not chosen by
        // tag, so what they add depends on the handler and the count.
        DataNode *node = run.build(N("container", {N("a", "1"), N("b", "2")}));
        EXPECT_EQ(row.handler(run.req.ctx(), node, run.req.target()), 0u);
        ymaptest::expect_calls(run.req, row.calls);
        EXPECT_TRUE(lines_match(messages(run.req), row.messages));
    }
}

// A framework code from the add comes back unchanged from every kind of handler.
TEST(NativeHandlers, PassFrameworkFailuresUp)
{
    // One handler for each way of making an add. The groups handler is given the count 0, because
    // with children it adds nothing and there would be no failure to pass on.
    const std::vector<std::pair<const char *, Handler>> handlers = {
        {"leaf", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault},
        {"key", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename},
        {"list", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group},
        {"groups", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups, 0)},
        {"counter", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations},
    };
    for (const auto &[what, handler] : handlers) {
        SCOPED_TRACE(what);
        Fresh run(READ_STATE);
        // Adds are counted from 1, so the handler's first add fails. The code is not one of the
        // library's own, which makes a replaced or translated result visible.
        run.req.faults().fail_add_at = 1;
        run.req.faults().fail_add_code = FRAMEWORK_FAILURE;
        DataNode *node = run.build(N("node", "v"));
        EXPECT_EQ(handler(run.req.ctx(), node, run.req.target()), FRAMEWORK_FAILURE);
        EXPECT_TRUE(run.req.target_tree().empty());
    }
}

// Every function with a node and a target refuses a null one before doing anything: handlers, hooks
// and both entries.  The default handlers check neither and only write "End".
TEST(NativeHandlers, ArgumentChecks)
{
    // Not const, because the loop over the hooks appends to it. Handlers, hooks and entries then
    // share one check of their null arguments.
    std::vector<std::pair<std::string, Handler>> checked = {
        {"config entry", walk_config},
        {"counters entry", walk_counters},
        {"leaf", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username},
        {"list", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule},
        {"groups", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups, 0)},
        {"rule-type", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype, 1)},
        {"counter", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites},
    };
    // One hook for each level of the two walks, by weak name. They are kept apart from the list
    // above because they are also called once with a foreign child, which has no meaning for the
    // handlers.
    const std::vector<std::pair<std::string, Walker>> hooks = {
        {"nacm", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments},
        {"groups", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments},
        {"group", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments},
        {"rulelist-classes", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments},
        {"rulelist-class",
         ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments},
        {"group-names", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments},
        {"rules", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments},
        {"rule", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments},
        {"rule-type", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments},
        {"access-operations", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments},
        {"aaa-nacm", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments},
        {"counters", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments},
    };
    for (const auto &[what, hook] : hooks) {
        checked.emplace_back("hook " + what, hook);
        // A foreign child is accepted and dropped, in edits as in reads.
        SCOPED_TRACE("hook " + what);
        Fresh run(EDIT);
        // The foreign node is the root of its own tree here, as a hook receives the child itself.
        // The level it came from is not needed for accepting it.
        DataNode *node = run.build(N("foreign", "x").with_ns("urn:example:other"));
        EXPECT_EQ(hook(run.req.ctx(), node, run.req.target()), 0u);
        ymaptest::expect_calls(run.req, {});
        EXPECT_TRUE(lines_match(messages(run.req), {"Start", "End"}));
    }
    // One argument is null at a time while the other is valid, so a function that checked just one
    // of the two would fail in half of its runs.
    for (const auto &[what, function] : checked)
        for (bool null_target : {false, true}) {
            SCOPED_TRACE(what + (null_target ? ", null target" : ", null node"));
            Fresh run(READ_STATE);
            DataNode *node = run.build(N("node", "v"));
            // Announces the error line, which the destructor of run would otherwise report as
            // unexpected.
            run.expected_errors = {"Invalid arguments passed!"};
            EXPECT_EQ(function(run.req.ctx(), null_target ? node : nullptr, null_target ? nullptr : run.req.target()),
                      YMAP_E_INVALID_ARG);
            // A refused call asks for the error path and makes no other platform call. Its log
            // ends with the error text: the check comes right after "Start" and returns without an
            // "End".
            ymaptest::expect_calls(run.req, {"error_path"});
            EXPECT_TRUE(lines_match(messages(run.req), {"Start", "Invalid arguments passed!"}));
        }

    // The default handlers of both models, by their global names. Two sets exist because each
    // model binds its unmapped nodes to its own.
    const std::vector<std::pair<const char *, Handler>> defaults = {
        {"cfg leaf", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf},
        {"cfg list", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_list},
        {"cfg container", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container, 0)},
        {"oper leaf", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_leaf},
        {"oper list", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_list},
        {"oper container", with_count(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_container, 0)},
    };
    for (const auto &[what, handler] : defaults) {
        SCOPED_TRACE(what);
        Fresh run(EDIT);
        // Node and target are null, yet the context is a real one, since a null context ends the
        // process in these handlers as well.
        EXPECT_EQ(handler(run.req.ctx(), nullptr, nullptr), 0u);
        ymaptest::expect_calls(run.req, {});
        EXPECT_TRUE(lines_match(messages(run.req), {"End"}));
    }
}

// "<kind> <name>" of every ymap_qi_ symbol that the plug-in defines, as `nm -D --defined-only` lists
// it (T a global function, W a weak one).
std::vector<std::string> native_exports()
{
    std::vector<std::string> out;
    for (const std::string &line : ymaptest::plugin_symbols("--defined-only")) {
        // The name begins after the first blank, behind the kind letter. Both prefixes are
        // accepted below, because the "__" names are exported next to the weak ones.
        const std::string name = line.substr(line.find(' ') + 1);
        if (name.rfind("ymap_qi_", 0) == 0 || name.rfind("__ymap_qi_", 0) == 0)
            out.push_back(line);
    }
    return out; // sorted, as the set is
}

// Rows are tested with row.bound == OWN, which compares addresses and not text. A row therefore
// has to use the constant; the same characters written out need not have the same address.
constexpr const char *OWN = "__";  // a handler or hook of its own: the global "__" name and the weak name
constexpr const char *GLOBAL = ""; // a global function under the plain name

struct ExportRow {
    // Refers to CFG or OPER, which exist for the whole run, so a row stays valid as long as the
    // table does.
    const std::string &model;
    const char *node;
    const char *bound; // OWN, GLOBAL, or the default handler that the node's weak name is bound to
};

// Exactly these ymap_qi_ names are exported, with these kinds: a node with a handler or hook of its
// own has its global "__" name (T) and the weak name that callers use (W), bound to it; a node
// without a mapping has only its weak name, bound to the model's default handler; the default
// handlers and the two entries are global.  No other step of the walks is exported.
TEST(NativeHandlers, ExportExactlyTheirNamesAndKinds)
{
    // A row stands for one or two lines of nm: GLOBAL gives a T line, OWN a T line for the "__"
    // name plus a W line, and a default handler's name a W line alone. A node that gains a mapping
    // changes from its default handler to OWN, and a new export needs a row, because the lists are
    // compared as a whole.
    const std::vector<ExportRow> rows = {
        // native configuration: entry, node handlers, augment hooks
        {CFG, "lvla_nacm", GLOBAL},
        {CFG, "cont_lvla_nacm_groups", OWN},
        {CFG, "list_lvla_nacm_groups_group", OWN},
        {CFG, "leaf_lvla_nacm_group_groupname", OWN},
        {CFG, "leaf_lvla_nacm_group_username", OWN},
        {CFG, "list_lvla_nacm_rulelistclasses_rulelistclass", OWN},
        {CFG, "leaf_lvla_nacm_rulelistclass_rulelistname", OWN},
        {CFG, "leaf_lvla_nacm_groupnames_groupname", OWN},
        {CFG, "list_lvla_nacm_rules_rule", OWN},
        {CFG, "leaf_lvla_nacm_rule_rulename", OWN},
        {CFG, "leaf_lvla_nacm_rule_modulename", OWN},
        {CFG, "leaf_lvla_nacm_rule_action", OWN},
        {CFG, "leaf_lvla_nacm_rule_comment", OWN},
        {CFG, "cont_lvla_nacm_rule_ruletype", OWN},
        {CFG, "cont_lvla_nacm_rule_accessoperations", OWN},
        {CFG, "leaf_lvla_nacm_writedefault", OWN},
        {CFG, "leaf_lvla_nacm_execdefault", OWN},
        {CFG, "leaf_lvla_nacm_enableexternalgroups", OWN},
        {CFG, "leaf_lvla_nacm_readdefault", OWN},
        {CFG, "lvla_nacm_parse_augments", OWN},
        {CFG, "lvla_nacm_groups_parse_augments", OWN},
        {CFG, "lvla_nacm_groups_group_parse_augments", OWN},
        {CFG, "lvla_nacm_rulelistclasses_parse_augments", OWN},
        {CFG, "lvla_nacm_rulelistclasses_rulelistclass_parse_augments", OWN},
        {CFG, "lvla_nacm_rulelistclass_groupnames_parse_augments", OWN},
        {CFG, "lvla_nacm_rulelistclass_rules_parse_augments", OWN},
        {CFG, "lvla_nacm_rules_rule_parse_augments", OWN},
        {CFG, "lvla_nacm_rule_ruletype_parse_augments", OWN},
        {CFG, "lvla_nacm_rule_accessoperations_parse_augments", OWN},
        // native configuration: default handlers and the unmapped nodes bound to them
        {CFG, "duck_map_container", GLOBAL},
        {CFG, "duck_map_leaf", GLOBAL},
        {CFG, "duck_map_list", GLOBAL},
        {CFG, "cont_lvla_nacm", "duck_map_container"},
        {CFG, "cont_lvla_nacm_rulelistclasses", "duck_map_container"},
        {CFG, "cont_lvla_nacm_rulelistclass_groupnames", "duck_map_container"},
        {CFG, "cont_lvla_nacm_rulelistclass_rules", "duck_map_container"},
        {CFG, "leaf_lvla_nacm_enablenacm", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_rulelistclass_orderingindex", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_rule_orderingindex", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_ruletype_type", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_ruletype_value", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_create", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_read", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_update", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_delete", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_exec", "duck_map_leaf"},
        {CFG, "leaf_lvla_nacm_accessoperations_all", "duck_map_leaf"},
        // native counters
        {OPER, "lvla_aaanacm", GLOBAL},
        {OPER, "leaf_lvla_aaanacm_counters_deniedoperations", OWN},
        {OPER, "leaf_lvla_aaanacm_counters_denieddatawrites", OWN},
        {OPER, "lvla_aaanacm_parse_augments", OWN},
        {OPER, "lvla_aaanacm_counters_parse_augments", OWN},
        {OPER, "duck_map_container", GLOBAL},
        {OPER, "duck_map_leaf", GLOBAL},
        {OPER, "duck_map_list", GLOBAL},
        {OPER, "cont_lvla_aaanacm", "duck_map_container"},
        {OPER, "cont_lvla_aaanacm_counters", "duck_map_container"},
    };
    // Opens the plug-in by its path. The symbol lookups in the loop need it loaded, so the test
    // stops with the loader's message if that fails.
    yhost::Plugin plugin(YMAP_PLUGIN_PATH);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    std::vector<std::string> expected;
    for (const ExportRow &row : rows) {
        const std::string name = row.model + row.node;
        // For the groups container this is "__" followed by the weak name; for rulelist-classes it
        // is CFG + "duck_map_container". The value worked out for a GLOBAL row is not used, since
        // the loop moves on before it is read.
        const std::string bound = row.bound == OWN ? "__" + name : row.model + row.bound;
        if (row.bound == GLOBAL) {
            expected.push_back("T " + name);
            continue;
        }
        // A default handler gets its T line from its own GLOBAL row. Adding it here for each node
        // bound to it would repeat a line that nm gives once.
        if (row.bound == OWN)
            expected.push_back("T " + bound);
        expected.push_back("W " + name);
        // Two missing symbols would both be null and pass the comparison that follows, so the
        // bound function has to be found first.
        EXPECT_NE(plugin.symbol(bound.c_str()), nullptr) << bound;
        EXPECT_EQ(plugin.symbol(name.c_str()), plugin.symbol(bound.c_str())) << name << " is not bound to " << bound;
    }
    // The lines from nm come sorted by the whole line, kind letter first, while the rows are
    // grouped by model and purpose.
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(lines_match(native_exports(), expected)) << "nm -D --defined-only, ymap_qi_ names";
    // The plug-in's entries must be the very functions that the other tests call, so what those
    // tests show holds for the loaded plug-in as well.
    EXPECT_EQ(plugin.native_config_to_ietf(), walk_config);
    EXPECT_EQ(plugin.native_counters_to_ietf(), walk_counters);
}

// A strong definition linked in later takes the place of a handler or hook: the steps reach the spies
// above (the nacm container's unmapped name, the groups container, a leaf, a list entry and a hook of
// the configuration model, and a counter) with their own node and the container's child count, and
// the library's functions that the spies hand on to still do their work.
TEST(NativeWalks, ReachHandlersAndHooksByTheirWeakNames)
{
    // This walk contains the configuration model's spied places: the nacm and groups containers,
    // two user names, a rule, and a foreign child inside that rule for the hook.
    Fresh config(READ);
    DataNode *nacm = config.parse(R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
      <groups><group><group-name>a</group-name><user-name>u1</user-name><user-name>u2</user-name></group></groups>
      <rulelist-classes><rulelist-class><rulelist-name>rl</rulelist-name>
        <rules><rule><rule-name>r</rule-name><extra xmlns="urn:example:other">1</extra></rule></rules>
      </rulelist-class></rulelist-classes>
    </nacm>)");
    // Calls noted by earlier tests are still in the list and have to go before this walk starts.
    g_spied.clear();
    EXPECT_EQ(walk_config(config.req.ctx(), nacm, config.req.target()), 0u);
    // nacm has the two children groups and rulelist-classes, hence count=2, and groups has one
    // group. user-name is noted once for each of its two values. The hook comes after the rule,
    // because an entry's handler runs before its children are visited.
    EXPECT_TRUE(lines_match(g_spied, {"nacm(nacm) count=2", "groups(groups) count=1", "user-name(user-name)",
                                      "user-name(user-name)", "rule(rule)", "rule hook(extra)"}));
    EXPECT_TRUE(
        lines_match(split_lines(config.req.target_tree().to_paths()),
                    {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/name = a",
                     "/nacm/groups/group/user-name = u1", "/nacm/groups/group/user-name = u2", "/nacm/rule-list",
                     "/nacm/rule-list/name = rl", "/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r"}));

    Fresh counters(READ_STATE);
    DataNode *aaa_nacm = counters.parse(kCounters);
    g_spied.clear();
    EXPECT_EQ(walk_counters(counters.req.ctx(), aaa_nacm, counters.req.target()), 0u);
    // The walk passes two counters but one of them has a spy, so one note is expected. Both values
    // must still arrive in the output below.
    EXPECT_TRUE(lines_match(g_spied, {"denied-operations(denied-operations)"}));
    EXPECT_TRUE(lines_match(split_lines(counters.req.target_tree().to_paths()),
                            {"/nacm", "/nacm/denied-operations = 17", "/nacm/denied-data-writes = 3"}));
}

// ---------------------------------------------------------------- null context

struct NullContextRow {
    const char *unit;     // the source unit that defines the function
    std::string function; // the function the report names
    // Leaf, container and hook functions have different parameter lists; wrapping each call in a
    // function without arguments lets one loop run them.
    std::function<void()> call;
};

// A null context ends the process through the standard assertion, reported with the unit and the
// name of the function that the call reaches (a weak name: the function it is bound to), not with a
// shared body.
TEST(NativeFrameDeathTest, NullContextIsReportedByTheFunctionItReaches)
{
    // Names of the source units without folder and ending. The pattern below puts "/src/" before
    // them and ".cpp" after them.
    const char *const cfg_auto = "ymap_ietf_nacm_tarsel_zeph_qm_aaa_nacm_cfg_auto";
    const char *const cfg_parser = "ymap_ietf_nacm_tarsel_zeph_qm_aaa_nacm_cfg_parser";
    const char *const oper_auto = "ymap_ietf_nacm_tarsel_zeph_qm_aaa_nacm_oper_auto";
    const char *const oper_parser = "ymap_ietf_nacm_tarsel_zeph_qm_aaa_nacm_oper_parser";
    // Node and target are null as well, so the context has to be checked before them: otherwise
    // the call would return an invalid-argument code and the process would live on. The
    // rulelist-classes row calls a weak name that is bound to a default handler, and so expects
    // duck_map_container in the report.
    const std::vector<NullContextRow> rows = {
        {cfg_auto, "__" + CFG + "leaf_lvla_nacm_readdefault",
         [] { ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault(nullptr, nullptr, nullptr); }},
        {cfg_auto, "__" + CFG + "list_lvla_nacm_groups_group",
         [] { ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group(nullptr, nullptr, nullptr); }},
        {cfg_auto, "__" + CFG + "cont_lvla_nacm_groups",
         [] { ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups(nullptr, nullptr, 0, nullptr); }},
        {cfg_auto, "__" + CFG + "cont_lvla_nacm_rule_accessoperations",
         [] {
             ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations(nullptr, nullptr, 1,
                                                                                           nullptr);
         }},
        {cfg_auto, CFG + "duck_map_container",
         [] { ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclasses(nullptr, nullptr, 0, nullptr); }},
        {cfg_parser, "__" + CFG + "lvla_nacm_rules_rule_parse_augments",
         [] {
             ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments(nullptr, nullptr, nullptr);
         }},
        {cfg_parser, CFG + "lvla_nacm", [] { walk_config(nullptr, nullptr, nullptr); }},
        {oper_auto, "__" + OPER + "leaf_lvla_aaanacm_counters_denieddatawrites",
         [] {
             ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites(nullptr, nullptr,
                                                                                                   nullptr);
         }},
        {oper_auto, OPER + "duck_map_list",
         [] { ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_list(nullptr, nullptr, nullptr); }},
        {oper_parser, OPER + "lvla_aaanacm", [] { walk_counters(nullptr, nullptr, nullptr); }},
    };
    for (const NullContextRow &row : rows) {
        SCOPED_TRACE(row.function);
        // EXPECT_DEATH runs the call in a child process, so the loop can go on to the next row.
        // The text is a regular expression matched against the error output: the parentheses and
        // stars of the assertion are escaped, and the unit and function names are letters and
        // underscores that need no escape.
        EXPECT_DEATH(row.call(), std::string("/src/") + row.unit + R"(\.cpp:[0-9]+: uint32_t )" + row.function +
                                     R"(\(.*\): Assertion `\(\(void \*\)0\) != ctx' failed)");
    }
}

// ---------------------------------------------------------------- counters

struct CounterCase {
    const char *what;
    int32_t kind;
    const char *xml;
    std::vector<std::string> calls;
    // True if exactly one "Unsupported tag. Ignoring." is expected in the log, false if none is.
    bool skipped_as_unsupported;
};

// The counters are translated only in reads with state; in every other request the walk enters
// nothing below "aaa-nacm".
TEST(NativeCounters, AppearOnlyInReadsWithState)
{
    // Both counters in the opposite order. The walk follows the order of the children, so the adds
    // have to come out turned round as well.
    const char *const reversed = R"(<aaa-nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper">
      <counters><denied-data-writes>0</denied-data-writes><denied-operations>5</denied-operations></counters></aaa-nacm>)";
    // denied-notifications is native but has no step, and it causes the one "Unsupported tag.
    // Ignoring." line. The foreign child goes to the hook, which accepts it without that message.
    // The platform calls must equal those for the plain counters.
    const char *const extras = R"(<aaa-nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper">
      <counters><denied-operations>17</denied-operations><denied-notifications>2</denied-notifications>
        <foreign xmlns="urn:example:other">1</foreign><denied-data-writes>3</denied-data-writes></counters></aaa-nacm>)";
    // Neither container adds an IETF element, so both appear as hierarchy calls around the two
    // adds. The counters leave in the reverse order of their entry, "counters" before "aaa-nacm".
    const std::vector<std::string> both = {
        "hierarchy_add(aaa-nacm, 1)",
        "hierarchy_add(counters, 1)",
        R"(add(/nacm/denied-operations, ietf, "17", op=null, list=0))",
        R"(add(/nacm/denied-data-writes, ietf, "3", op=null, list=0))",
        "hierarchy_remove(counters)",
        "hierarchy_remove(aaa-nacm)",
    };
    // The root still joins and leaves the hierarchy. It is its child "counters" that the walk
    // skips, which is also why these cases expect one "Unsupported tag. Ignoring." and not one for
    // each counter.
    const std::vector<std::string> none = {"hierarchy_add(aaa-nacm, 1)", "hierarchy_remove(aaa-nacm)"};
    const std::vector<CounterCase> cases = {
        {"read with state", READ_STATE, kCounters, both, false},
        {"in their own order",
         READ_STATE,
         reversed,
         {"hierarchy_add(aaa-nacm, 1)", "hierarchy_add(counters, 1)",
          R"(add(/nacm/denied-data-writes, ietf, "0", op=null, list=0))",
          R"(add(/nacm/denied-operations, ietf, "5", op=null, list=0))", "hierarchy_remove(counters)",
          "hierarchy_remove(aaa-nacm)"},
         false},
        {"unknown and foreign children skipped", READ_STATE, extras, both, true},
        {"configuration read", READ, kCounters, none, true},
        {"edit", EDIT, kCounters, none, true},
    };
    for (const CounterCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        DataNode *root = run.parse(c.xml);
        // The invariants are checked in the skipped requests as well, since the walk enters the
        // root there and has to take it out again.
        const yhost::Snapshot before = run.req.snapshot(root);
        EXPECT_EQ(walk_counters(run.req.ctx(), root, run.req.target()), 0u);
        ymaptest::expect_calls(run.req, c.calls);
        const auto texts = messages(run.req);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unsupported tag. Ignoring."),
                  c.skipped_as_unsupported ? 1 : 0);
        EXPECT_TRUE(lines_match(run.req.check_invariants(before, root), {}));
    }

    // The same counters once more, compared as XML. The calls above show the paths that were asked
    // for; this shows the finished tree, in which the native "counters" level has no element.
    Fresh run(READ_STATE);
    EXPECT_EQ(walk_counters(run.req.ctx(), run.parse(kCounters), run.req.target()), 0u);
    EXPECT_EQ(run.req.target_tree().to_xml(), R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
  <denied-operations>17</denied-operations>
  <denied-data-writes>3</denied-data-writes>
</nacm>
)");
}

// ---------------------------------------------------------------- children a level does not know

const char *const FOREIGN_NS = "urn:example:other";

// A native subtree down `tags` (each the only child of the one before) whose innermost node holds one
// child from a foreign namespace.
NodeShape foreign_child_below(const std::vector<const char *> &tags, const char *ns)
{
    // Built from the inside out. For the tags nacm and groups, "extra" is first wrapped in groups
    // and that in nacm, which is why the tags are read backwards.
    NodeShape shape = N("extra", "1").with_ns(FOREIGN_NS);
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag)
        shape = N(*tag, {shape});
    // Sets the namespace on the outermost node, the last one wrapped. "extra" has its own, and the
    // nodes between are given none here.
    return shape.with_ns(ns);
}

// Says where a foreign child is put and which hook has to receive it.
struct HookRow {
    Walker walk;
    int32_t kind;
    // The tags from the root down to the level under test; the foreign child goes below the last
    // of them.
    std::vector<const char *> tags;
    // The hook's weak name. In the trace it stands with "__" in front, as the function behind the
    // weak name writes the lines.
    std::string hook;
};

// A foreign child goes to the augment hook of its own level, and to no other; the hook accepts it.
TEST(NativeWalks, ForeignChildrenReachTheirLevelsHook)
{
    const char *const cfg = YMAP_NATIVE_CFG_NS;
    const char *const oper = YMAP_NATIVE_OPER_NS;
    // Ten levels of the configuration and two of the counters, each with its own hook. The row for
    // "counters" needs a read with state, because in another request the walk would not enter that
    // container and the child would not be reached.
    const std::vector<HookRow> rows = {
        {walk_config, READ, {"nacm"}, CFG + "lvla_nacm_parse_augments"},
        {walk_config, READ, {"nacm", "groups"}, CFG + "lvla_nacm_groups_parse_augments"},
        {walk_config, READ, {"nacm", "groups", "group"}, CFG + "lvla_nacm_groups_group_parse_augments"},
        {walk_config, READ, {"nacm", "rulelist-classes"}, CFG + "lvla_nacm_rulelistclasses_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class"},
         CFG + "lvla_nacm_rulelistclasses_rulelistclass_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class", "group-names"},
         CFG + "lvla_nacm_rulelistclass_groupnames_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class", "rules"},
         CFG + "lvla_nacm_rulelistclass_rules_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class", "rules", "rule"},
         CFG + "lvla_nacm_rules_rule_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class", "rules", "rule", "rule-type"},
         CFG + "lvla_nacm_rule_ruletype_parse_augments"},
        {walk_config,
         READ,
         {"nacm", "rulelist-classes", "rulelist-class", "rules", "rule", "access-operations"},
         CFG + "lvla_nacm_rule_accessoperations_parse_augments"},
        {walk_counters, READ_STATE, {"aaa-nacm"}, OPER + "lvla_aaanacm_parse_augments"},
        {walk_counters, READ_STATE, {"aaa-nacm", "counters"}, OPER + "lvla_aaanacm_counters_parse_augments"},
    };
    for (const HookRow &row : rows) {
        SCOPED_TRACE(row.hook);
        Fresh run(row.kind);
        run.req.set_trace(true);
        // The root's namespace has to fit the walk under test, so it is chosen by comparing the
        // row's function with walk_config.
        DataNode *root = run.build(foreign_child_below(row.tags, row.walk == walk_config ? cfg : oper));
        EXPECT_EQ(row.walk(run.req.ctx(), root, run.req.target()), 0u);
        // The suffix takes in the hooks of all levels. A child handed to a second hook, or to the
        // wrong one, would therefore add or change lines and fail the comparison.
        EXPECT_TRUE(
            lines_match(traced_by(run.req, "_parse_augments"), {"__" + row.hook + " Start", "__" + row.hook + " End"}));
        // A foreign child that no tag matches must go to a hook and not end in the message meant
        // for unknown native children.
        EXPECT_TRUE(lines_match(tracing(run.req, "Unsupported tag. Ignoring."), {}));
    }
}

struct UnknownRow {
    const char *what;
    Walker walk;
    int32_t kind;
    const char *xml;
    std::vector<std::string> skipped_by; // the step of each "Unsupported tag. Ignoring.", in order
    std::vector<std::string> paths;      // the IETF data: the known children around them are walked
};

// A native child that its level does not know is skipped by that level's own step, and its siblings
// are still walked: "enable-nacm", "ordering-index" in rule-list classes and rules, the leaves of
// "rule-type" and "access-operations" (read by the callbacks instead), and any other child of
// "counters"; outside reads with state not even "counters" is known.
TEST(NativeWalks, UnknownNativeChildrenAreSkippedByTheirOwnStep)
{
    // In the configuration row the seven skips are, in order, enable-nacm, the ordering-index of
    // the class, that of the rule, then type and value, then read and exec. The last four are
    // skipped by the steps although the callbacks have already read them, so path and
    // access-operations are still in the data.
    const std::vector<UnknownRow> rows = {
        {"configuration",
         walk_config,
         READ,
         R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
              <enable-nacm>true</enable-nacm>
              <rulelist-classes><rulelist-class>
                <ordering-index>1</ordering-index><rulelist-name>rl</rulelist-name>
                <rules><rule>
                  <ordering-index>1</ordering-index><rule-name>r</rule-name>
                  <rule-type><type>data-node</type><value>/x</value></rule-type>
                  <access-operations><read>1</read><exec>1</exec></access-operations>
                  <action>permit</action>
                </rule></rules>
              </rulelist-class></rulelist-classes>
              <read-default>deny</read-default>
            </nacm>)",
         {CFG + "lvla_nacm", CFG + "lvla_nacm_rulelistclasses_rulelistclass", CFG + "lvla_nacm_rules_rule",
          CFG + "lvla_nacm_rule_ruletype", CFG + "lvla_nacm_rule_ruletype", CFG + "lvla_nacm_rule_accessoperations",
          CFG + "lvla_nacm_rule_accessoperations"},
         {"/nacm", "/nacm/rule-list", "/nacm/rule-list/name = rl", "/nacm/rule-list/rule",
          "/nacm/rule-list/rule/name = r", "/nacm/rule-list/rule/path = /x",
          "/nacm/rule-list/rule/access-operations = read exec", "/nacm/rule-list/rule/action = permit",
          "/nacm/read-default = deny"}},
        {"counters, read with state",
         walk_counters,
         READ_STATE,
         R"(<aaa-nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper"><counters>
              <denied-operations>4</denied-operations><denied-notifications>2</denied-notifications>
              <denied-data-writes>1</denied-data-writes></counters></aaa-nacm>)",
         {OPER + "lvla_aaanacm_counters"},
         {"/nacm", "/nacm/denied-operations = 4", "/nacm/denied-data-writes = 1"}},
        {"counters, configuration read", walk_counters, READ, kCounters, {OPER + "lvla_aaanacm"}, {}},
    };
    for (const UnknownRow &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh run(row.kind);
        // Both checks below depend on the trace: which step skipped a child can be seen from the
        // function name in its line, and the message alone does not tell.
        run.req.set_trace(true);
        DataNode *root = run.parse(row.xml);
        EXPECT_EQ(row.walk(run.req.ctx(), root, run.req.target()), 0u);
        EXPECT_TRUE(lines_match(tracing(run.req, "Unsupported tag. Ignoring."), row.skipped_by));
        // The rule's action comes after the skipped leaves, and read-default after the whole rule
        // list. Their presence shows that skipping a child ends neither its level nor those above.
        EXPECT_TRUE(lines_match(split_lines(run.req.target_tree().to_paths()), row.paths)) << "IETF data";
    }
}

// ---------------------------------------------------------------- the children-present bit

void clear_children_bit(DataNode *node)
{
    // Inverting 0x40 and cutting it to eight bits gives 0xBF, so the other seven bits keep their
    // values. The child array and the count are not touched here, which leaves the contradiction
    // between bit and fields that the test needs.
    node->flags &= static_cast<uint8_t>(~0x40u);
}

struct ChildlessRow {
    const char *what;
    Walker walk;
    int32_t kind;
    const char *xml;
    std::function<void(DataNode *root)> prepare; // clears the bit of one node
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::vector<std::string> spied; // the spied handler calls, in order
};

// A node's children and child count are read only when its children-present bit (0x40) is set: with
// the bit clear the node is walked as childless whatever its child fields hold (its children left in
// place, or a count without an array, which then is no "Failed to get subtrees!"): its handler or
// callback gets the count 0, a list entry has no keys, none of its children is visited, and its
// siblings are walked as usual.
TEST(NativeWalks, ReadChildrenOnlyUnderTheChildrenPresentBit)
{
    // One group is enough to show an entry that has its children in place and is still walked as
    // if it had none.
    const char *const one_group = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
      <groups><group><group-name>a</group-name><user-name>u1</user-name></group></groups></nacm>)";
    // Neither the class nor the rule has a name here. No error is expected for that, since both
    // have children; the message about missing keys is expected for an entry that is walked
    // without any.
    const char *const one_rule = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
      <rulelist-classes><rulelist-class><rules><rule>
        <rule-type><type>data-node</type><value>/x</value></rule-type><action>permit</action>
      </rule></rules></rulelist-class></rulelist-classes></nacm>)";
    const std::string rule = "/nacm/rulelist-classes/rulelist-class/rules/rule";
    // Given the count 0, the groups handler adds /nacm/groups itself, which it does not do for a
    // container with children. Two rows share this list, because children left in place and an
    // array that is gone must look the same to the walk.
    const std::vector<std::string> groups_as_empty = {
        "hierarchy_add(nacm, 1)",
        "hierarchy_add(groups, 1)",
        "add(/nacm/groups, ietf, null, op=null, list=0)",
        "hierarchy_remove(groups)",
        R"(add(/nacm/read-default, ietf, "deny", op=null, list=0))",
        "hierarchy_remove(nacm)",
    };
    // The group row is the one that expects an error line. The entry without keys is added and put
    // on the output list all the same, and the walk still returns 0. In the rule-type row the
    // callback makes no lookup, and the action after it is written as usual.
    const std::vector<ChildlessRow> rows = {
        {"nacm, its children in place",
         walk_config,
         READ,
         kThreeGroups,
         clear_children_bit,
         {"hierarchy_add(nacm, 1)", "hierarchy_remove(nacm)"},
         {},
         {"nacm(nacm) count=0"}},
        {"groups, its children in place",
         walk_config,
         READ,
         kThreeGroups,
         [](DataNode *nacm) { clear_children_bit(ymaptest::child(nacm, "groups")); },
         groups_as_empty,
         {},
         {"nacm(nacm) count=2", "groups(groups) count=0"}},
        {"groups, a count without an array",
         walk_config,
         READ,
         kThreeGroups,
         [](DataNode *nacm) {
             DataNode *groups = ymaptest::child(nacm, "groups");
             // The count of 3 stays while the array goes away. With the bit still set, a missing
             // array ends the walk with YMAP_E_INTERNAL, as the unwinding cases show for a rule,
             // the nacm container and the counters.
             clear_children_bit(groups);
             groups->children = nullptr;
         },
         groups_as_empty,
         {},
         {"nacm(nacm) count=2", "groups(groups) count=0"}},
        {"a group, its children in place",
         walk_config,
         READ,
         one_group,
         [](DataNode *nacm) { clear_children_bit(group_of(nacm, 0)); },
         {"hierarchy_add(nacm, 1)", "hierarchy_add(groups, 1)", "hierarchy_add(group, 2)",
          "update_list(/nacm/groups/group) = 0", "is_delete(group) = 0",
          "add(/nacm/groups/group, ietf, null, op=null, list=1)", "output_add(group) = 1", "hierarchy_remove(group)",
          "output_remove(group)", "hierarchy_remove(groups)", "hierarchy_remove(nacm)"},
         {"No keys specified with a list node."},
         {"nacm(nacm) count=1", "groups(groups) count=1"}},
        {"rule-type, its children in place",
         walk_config,
         READ,
         one_rule,
         [](DataNode *nacm) { clear_children_bit(ymaptest::child(rule_of(nacm, 0), "rule-type")); },
         {"hierarchy_add(nacm, 1)",
          "hierarchy_add(rulelist-classes, 1)",
          "hierarchy_add(rulelist-class, 2)",
          "update_list(/nacm/rulelist-classes/rulelist-class) = 0",
          "is_delete(rulelist-class) = 0",
          "add(/nacm/rule-list, ietf, null, op=null, list=1)",
          "output_add(rulelist-class) = 1",
          "hierarchy_add(rules, 1)",
          "hierarchy_add(rule, 2)",
          "update_list(" + rule + ") = 0",
          "is_delete(rule) = 0",
          "add(/nacm/rule-list/rule, ietf, null, op=null, list=1)",
          "output_add(rule) = 1",
          "hierarchy_add(rule-type, 1)",
          "hierarchy_remove(rule-type)",
          R"(add(/nacm/rule-list/rule/action, ietf, "permit", op=null, list=0))",
          "hierarchy_remove(rule)",
          "output_remove(rule)",
          "hierarchy_remove(rules)",
          "hierarchy_remove(rulelist-class)",
          "output_remove(rulelist-class)",
          "hierarchy_remove(rulelist-classes)",
          "hierarchy_remove(nacm)"},
         {},
         {"nacm(nacm) count=1", "rule(rule)"}},
        {"counters, a count without an array",
         walk_counters,
         READ_STATE,
         kCounters,
         [](DataNode *aaa_nacm) {
             DataNode *counters = ymaptest::child(aaa_nacm, "counters");
             // "counters" is bound to the default handler, which adds nothing for an empty
             // container. What remains is the entry into and exit from the hierarchy, and the
             // output stays empty.
             clear_children_bit(counters);
             counters->children = nullptr;
         },
         {"hierarchy_add(aaa-nacm, 1)", "hierarchy_add(counters, 1)", "hierarchy_remove(counters)",
          "hierarchy_remove(aaa-nacm)"},
         {},
         {}},
    };
    for (const ChildlessRow &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh run(row.kind);
        run.expected_errors = row.errors;
        DataNode *root = run.parse(row.xml);
        ASSERT_NE(root, nullptr);
        // Changes the tree before the snapshot is taken, so that the altered flags and pointers
        // are part of the starting state and not laid to the walk.
        row.prepare(root);
        const yhost::Snapshot before = run.req.snapshot(root);
        // The rows compare the notes of their own walk, so those of the row before have to go.
        g_spied.clear();
        EXPECT_EQ(row.walk(run.req.ctx(), root, run.req.target()), 0u);
        ymaptest::expect_calls(run.req, row.calls);
        EXPECT_TRUE(lines_match(g_spied, row.spied)) << "spied handler calls";
        EXPECT_TRUE(lines_match(run.req.check_invariants(before, root), {})) << "framework state";
    }
}

// ---------------------------------------------------------------- failures and unwinding

struct UnwindCase {
    const char *what;
    Walker walk;
    int32_t kind;
    const char *xml;
    // Sets up the failure, either in the request's fault settings or in the tree itself. A row
    // that needs no preparation gives nullptr, and the loop tests for that before the call.
    std::function<void(yhost::Request &, DataNode *root)> prepare;
    // What the walk has to return. It is 0 as well where a list entry met YMAP_SUBTREE_DONE and
    // kept it from going further up.
    uint32_t result;
    std::vector<std::string> paths; // the IETF data the walk left behind
    std::vector<std::string> errors;
    // std::nullopt leaves the output list out of the comparison, whereas an empty vector demands
    // that the walk make no output-list call at all.
    std::optional<std::vector<std::string>> output_list; // the output-list calls, where they matter
    // Has a default, so rows that need no such run can simply leave it out.
    std::vector<std::string> window = {};                // a run of walk_view() that must occur, if any
};

// After any return the node hierarchy and the output list are as before the call; the first failure
// ends the walk with the data added so far, and YMAP_SUBTREE_DONE ends only the list entry it meets
// (from the entry's handler, a child's handler or a leaf inside it), while from a container's handler
// or a top-level leaf it reaches the framework.  A step that fails after its "Start" still writes
// its "End", and a failure that comes before the hierarchy add leaves the hierarchy untouched.
TEST(NativeWalks, UnwindOnEveryExit)
{
    // Makes the preparation for a failing add: at counts the adds of the walk from 1. The inner
    // function runs later, from the loop, and so it takes copies of both numbers.
    auto fail_add = [](uint32_t at, uint32_t code) {
        return [at, code](yhost::Request &req, DataNode *) {
            req.faults().fail_add_at = at;
            req.faults().fail_add_code = code;
        };
    };
    // All that group a of kThreeGroups gives. It comes from four adds, the entry, its name and two
    // users; /nacm and /nacm/groups are parents that appear with the first of them.
    const std::vector<std::string> group_a = {"/nacm",
                                              "/nacm/groups",
                                              "/nacm/groups/group",
                                              "/nacm/groups/group/name = a",
                                              "/nacm/groups/group/user-name = u1",
                                              "/nacm/groups/group/user-name = u2"};
    // What adds 1 and 2 of kThreeRules give, before a rule is reached. The parts below continue
    // it, so a case can name the rules that must be there and leave out the others.
    const std::vector<std::string> rule_list = {"/nacm", "/nacm/rule-list", "/nacm/rule-list/name = rl"};
    // Adds 3 to 6 of the walk. Rule r2 therefore starts with add 7, the number that the cases
    // about the second rule's list handler use.
    const std::vector<std::string> rule_1 = {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r1",
                                             "/nacm/rule-list/rule/path = /a", "/nacm/rule-list/rule/action = permit"};
    const std::vector<std::string> rule_2 = {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r2",
                                             "/nacm/rule-list/rule/action = deny"};
    const std::vector<std::string> rule_3 = {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r3",
                                             "/nacm/rule-list/rule/rpc-name = get",
                                             "/nacm/rule-list/rule/action = permit"};
    // Puts the parts together in the given order, which is the order in which the walk writes
    // them.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Two rules are registered in both cases that use this, but not the same two. If r2's handler
    // is done, r2 is never put on the list and r1 and r3 are; if the handler fails, r2 is still
    // registered and removed, and r3 is not reached.
    const std::vector<std::string> registered_rules = {
        "output_add(rulelist-class) = 1", "output_add(rule) = 1", "output_remove(rule)",
        "output_add(rule) = 1",           "output_remove(rule)",  "output_remove(rulelist-class)"};

    // The add numbers follow from the fixtures. Add 4 of kThreeGroups is the user u2, so u1 is the
    // last leaf in the data; add 7 of kThreeRules is the entry of rule r2. A step that finds a
    // child without a tag or an array missing returns YMAP_E_INTERNAL, and what was added before
    // stays.
    const std::vector<UnwindCase> cases = {
        {"a group without a tag",
         walk_config,
         READ,
         kThreeGroups,
         [](yhost::Request &, DataNode *nacm) { group_of(nacm, 1)->tag = nullptr; },
         YMAP_E_INTERNAL,
         group_a,
         {"Tag name is not available!"},
         std::nullopt,
         {CFG + "lvla_nacm_groups_group End", CFG + "lvla_nacm_groups Tag name is not available!",
          "hierarchy_remove(groups)", CFG + "lvla_nacm_groups End", "hierarchy_remove(nacm)", CFG + "lvla_nacm End"}},
        {"a rule child without a tag",
         walk_config,
         READ,
         kThreeRules,
         [](yhost::Request &, DataNode *nacm) { rule_of(nacm, 1)->children[1].tag = nullptr; },
         YMAP_E_INTERNAL,
         join({rule_list, rule_1, {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r2"}}),
         {"Tag name is not available!"},
         std::nullopt},
        {"a rule whose children are missing",
         walk_config,
         READ,
         kThreeRules,
         [](yhost::Request &, DataNode *nacm) { rule_of(nacm, 1)->children = nullptr; },
         YMAP_E_INTERNAL,
         join({rule_list, rule_1}),
         {"Failed to get subtrees!"},
         std::vector<std::string>{"output_add(rulelist-class) = 1", "output_add(rule) = 1", "output_remove(rule)",
                                  "output_remove(rulelist-class)"},
         {CFG + "lvla_nacm_rules_rule Start", CFG + "lvla_nacm_rules_rule Failed to get subtrees!",
          CFG + "lvla_nacm_rules_rule End", "hierarchy_remove(rules)", CFG + "lvla_nacm_rulelistclass_rules End"}},
        {"the nacm container's children are missing",
         walk_config,
         READ,
         kThreeRules,
         [](yhost::Request &, DataNode *nacm) { nacm->children = nullptr; },
         YMAP_E_INTERNAL,
         {},
         {"Failed to get subtrees!"},
         std::vector<std::string>{},
         {CFG + "lvla_nacm Start", CFG + "lvla_nacm Failed to get subtrees!", CFG + "lvla_nacm End"}},
        {"a leaf handler fails",
         walk_config,
         READ,
         kThreeGroups,
         fail_add(4, FRAMEWORK_FAILURE),
         FRAMEWORK_FAILURE,
         {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/name = a",
          "/nacm/groups/group/user-name = u1"},
         {},
         std::nullopt},
        {"the second rule's list handler is done",
         walk_config,
         READ,
         kThreeRules,
         fail_add(7, YMAP_SUBTREE_DONE),
         0,
         join({rule_list, rule_1, rule_3, {"/nacm/write-default = deny"}}),
         {},
         registered_rules,
         {"__" + CFG + "list_lvla_nacm_rules_rule End", "hierarchy_remove(rule)", CFG + "lvla_nacm_rules_rule End",
          CFG + "lvla_nacm_rules_rule Start", "hierarchy_add(rule, 2)"}},
        {"the second rule's list handler fails",
         walk_config,
         READ,
         kThreeRules,
         fail_add(7, FRAMEWORK_FAILURE),
         FRAMEWORK_FAILURE,
         join({rule_list, rule_1}),
         {},
         registered_rules,
         {"__" + CFG + "list_lvla_nacm_rules_rule End", "output_add(rule) = 1", "hierarchy_remove(rule)",
          "output_remove(rule)", CFG + "lvla_nacm_rules_rule End", "hierarchy_remove(rules)",
          CFG + "lvla_nacm_rulelistclass_rules End"}},
        {"the access-operations handler is done",
         walk_config,
         READ,
         R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"><rulelist-classes><rulelist-class>
              <rulelist-name>rl</rulelist-name><rules>
                <rule><rule-name>r1</rule-name><access-operations><read>1</read></access-operations><action>permit</action></rule>
                <rule><rule-name>r2</rule-name><action>deny</action></rule>
            </rules></rulelist-class></rulelist-classes></nacm>)",
         [](yhost::Request &req, DataNode *) {
             // Ties the code to an IETF path and not to a position among the adds. The first rule
             // ends at this container, so its action is missing from the data, while the second
             // rule is walked in full and the result is 0.
             req.faults().fail_path = {{"/nacm/rule-list/rule/access-operations", YMAP_SUBTREE_DONE}};
         },
         0,
         join({rule_list, {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r1"}, rule_2}),
         {},
         std::nullopt,
         {"__" + CFG + "cont_lvla_nacm_rule_accessoperations End", "hierarchy_remove(access-operations)",
          CFG + "lvla_nacm_rule_accessoperations End", "hierarchy_remove(rule)", "output_remove(rule)",
          CFG + "lvla_nacm_rules_rule End", CFG + "lvla_nacm_rules_rule Start"}},
        {"a leaf handler inside a group is done",
         walk_config,
         READ,
         kThreeGroups,
         [](yhost::Request &req, DataNode *) {
             // The code meets the first user-name, so u2 is not tried and group a keeps just its
             // name. Groups b and c have no users and come out whole, and read-default after them
             // shows that the walk went on.
             req.faults().fail_path = {{"/nacm/groups/group/user-name", YMAP_SUBTREE_DONE}};
         },
         0,
         {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group/name = a", "/nacm/groups/group",
          "/nacm/groups/group/name = b", "/nacm/groups/group", "/nacm/groups/group/name = c",
          "/nacm/read-default = deny"},
         {},
         std::nullopt,
         {CFG + "lvla_nacm_group_username End", "hierarchy_remove(group)", "output_remove(group)",
          CFG + "lvla_nacm_groups_group End", CFG + "lvla_nacm_groups_group Start"}},
        {"a top-level leaf handler is done",
         walk_config,
         READ,
         R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
              <write-default>deny</write-default><read-default>permit</read-default><exec-default>permit</exec-default></nacm>)",
         [](yhost::Request &req, DataNode *) {
             // No list entry encloses this leaf, so nothing takes the code and the walk returns
             // it. write-default came earlier and stays in the data; exec-default comes later and
             // is not reached.
             req.faults().fail_path = {{"/nacm/read-default", YMAP_SUBTREE_DONE}};
         },
         YMAP_SUBTREE_DONE,
         {"/nacm", "/nacm/write-default = deny"},
         {},
         std::nullopt,
         {CFG + "lvla_nacm_readdefault End", "hierarchy_remove(nacm)", CFG + "lvla_nacm End"}},
        {"the first rule's rule-type handler is done",
         walk_config,
         READ,
         kThreeRules,
         [](yhost::Request &req, DataNode *) {
             // The code starts in the rule-type callback and ends at the rule entry around it, so
             // r1 has neither path nor action. Rule r3 writes rpc-name, a different path, and is
             // not affected.
             req.faults().fail_path = {{"/nacm/rule-list/rule/path", YMAP_SUBTREE_DONE}};
         },
         0,
         join({rule_list,
               {"/nacm/rule-list/rule", "/nacm/rule-list/rule/name = r1"},
               rule_2,
               rule_3,
               {"/nacm/write-default = deny"}}),
         {},
         std::nullopt},
        {"the groups handler is done",
         walk_config,
         READ,
         R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"><groups/><read-default>deny</read-default></nacm>)",
         [](yhost::Request &req, DataNode *) {
             // An empty groups element makes the handler add its own path, and that is the add
             // that meets the code. A container does not absorb it, so read-default is not reached
             // and there is no IETF data.
             req.faults().fail_path = {{"/nacm/groups", YMAP_SUBTREE_DONE}};
         },
         YMAP_SUBTREE_DONE,
         {},
         {},
         std::nullopt},
        {"the current list node cannot be set",
         walk_config,
         READ,
         kThreeGroups,
         [](yhost::Request &req, DataNode *) { req.faults().update_list_code = FRAMEWORK_FAILURE; },
         FRAMEWORK_FAILURE,
         {},
         {},
         std::vector<std::string>{"output_add(group) = 1", "output_remove(group)"}},
        {"the current list node is done",
         walk_config,
         READ,
         kThreeGroups,
         [](yhost::Request &req, DataNode *) { req.faults().update_list_code = YMAP_SUBTREE_DONE; },
         0,
         {"/nacm", "/nacm/read-default = deny"},
         {},
         std::vector<std::string>{"output_add(group) = 1", "output_remove(group)", "output_add(group) = 1",
                                  "output_remove(group)", "output_add(group) = 1", "output_remove(group)"}},
        {"the output list registers nothing",
         walk_config,
         READ,
         kThreeGroups,
         [](yhost::Request &req, DataNode *) { req.faults().refuse_output_list = true; },
         0,
         join({group_a,
               {"/nacm/groups/group", "/nacm/groups/group/name = b", "/nacm/groups/group",
                "/nacm/groups/group/name = c", "/nacm/read-default = deny"}}),
         {},
         std::vector<std::string>{"output_add(group) = 0", "output_add(group) = 0", "output_add(group) = 0"}},
        {"a group without children",
         walk_config,
         READ,
         R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"><groups><group/><group><group-name>b</group-name></group></groups></nacm>)",
         nullptr,
         0,
         {"/nacm", "/nacm/groups", "/nacm/groups/group", "/nacm/groups/group", "/nacm/groups/group/name = b"},
         {"No keys specified with a list node."},
         std::vector<std::string>{"output_add(group) = 1", "output_remove(group)", "output_add(group) = 1",
                                  "output_remove(group)"},
         {CFG + "lvla_nacm_groups_group Start", CFG + "lvla_nacm_groups_group No keys specified with a list node.",
          "hierarchy_add(group, 2)", "update_list(/nacm/groups/group) = 0"}},
        {"a counters container whose children are missing",
         walk_counters,
         READ_STATE,
         kCounters,
         [](yhost::Request &, DataNode *root) { ymaptest::child(root, "counters")->children = nullptr; },
         YMAP_E_INTERNAL,
         {},
         {"Failed to get subtrees!"},
         std::nullopt},
        {"a counter handler fails",
         walk_counters,
         READ_STATE,
         kCounters,
         fail_add(1, FRAMEWORK_FAILURE),
         FRAMEWORK_FAILURE,
         {},
         {},
         std::nullopt},
    };
    // The case table is walked with a new request for each row, so the fault settings of one row
    // cannot reach the next.
    for (const UnwindCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh run(c.kind);
        // The windows contain trace lines as well as platform calls, so tracing is needed for
        // walk_view() to show the order of both.
        run.req.set_trace(true);
        run.expected_errors = c.errors;
        DataNode *root = run.parse(c.xml);
        ASSERT_NE(root, nullptr);
        if (c.prepare)
            c.prepare(run.req, root);
        // Taken after the preparation, so a tag or array that the row removed counts as the
        // starting state. The walk has to leave the framework as it is described here, whatever it
        // returns.
        const yhost::Snapshot before = run.req.snapshot(root);
        EXPECT_EQ(c.walk(run.req.ctx(), root, run.req.target()), c.result);
        // Also checked after a failure: the walk does not take back what it has added, so the data
        // up to the failing add must still be there.
        EXPECT_TRUE(lines_match(split_lines(run.req.target_tree().to_paths()), c.paths)) << "IETF data";
        EXPECT_TRUE(lines_match(run.req.check_invariants(before, root), {})) << "framework state";
        // Nothing is entered or registered before the walk in this test, so both must be back at
        // zero. This would also show a node left behind on the way out of a failing entry.
        EXPECT_EQ(run.req.hierarchy_depth(), 0u);
        EXPECT_EQ(run.req.output_list_size(), 0u);
        // Compares the calls and not just the final size, since an entry that was registered and
        // removed again leaves the same empty list as one that was not registered.
        if (c.output_list) {
            EXPECT_TRUE(lines_match(output_calls(run.req), *c.output_list)) << "output list";
        }
        // An empty run is contained in any walk, so checking it would say nothing.
        if (!c.window.empty()) {
            EXPECT_TRUE(contains_run(walk_view(run.req), c.window));
        }
    }
}

} // namespace
