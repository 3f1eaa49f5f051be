// The ymap-nacm command line, driven as a user drives it: arguments and standard input in, exit
// status, standard output and standard error out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "tool_run.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

using namespace ymaptest;

namespace
{

// These are macros and not string constants so that they join with the literals around them at
// compile time, as in "<nacm xmlns='" IETF_NS "'>". Each one therefore has to expand to a plain
// string literal. Inputs and expected outputs are built from the same macros, so both follow when
// a namespace changes.
#define IETF_NS YMAP_IETF_NACM_NS
#define CFG_NS YMAP_NATIVE_CFG_NS
#define OPER_NS YMAP_NATIVE_OPER_NS
// This one namespace serves two purposes in the inputs: it is the namespace of the wrappers (rpc,
// config, filter, data) and the one the operation attribute must be bound to, by whatever prefix.
// That is why some inputs declare it twice, once as the default and once as nc.
#define BASE_NS "urn:ietf:params:xml:ns:netconf:base:1.0"
// This namespace and the next one are only bound to prefixes inside path values or put on foreign
// elements. They show whether a prefix declaration travels with the value that uses it.
#define IF_NS "urn:ietf:params:xml:ns:yang:ietf-interfaces"
#define SYS_NS "urn:ietf:params:xml:ns:yang:ietf-system"

// One run of the command line.  `out` is the whole standard output, or a piece of it when
// `out_piece` is set; `err` a piece of standard error, which must otherwise stay empty.  Every failure
// writes nothing to standard output.
struct Case {
    // The name goes to SCOPED_TRACE, and in the sliced test it becomes the name of the run. It
    // takes no part in any comparison, so it may be reworded freely.
    const char *name;
    // The words after the program name, command first in nearly every row. A few rows have none or
    // begin with an option, so code that adds options to a row must look at the first word before
    // it inserts anything.
    std::vector<std::string> args;
    // This is handed to the tool as standard input. Rows that name a file leave it empty, and so
    // do rows expected to fail on their arguments before any input matters.
    std::string input;
    // The rows use five exit statuses: 0 for a finished translation or a permit, 1 for a refusal
    // by the plug-in or a deny, 2 for bad usage, 3 for input that cannot be read or understood,
    // and 4 for a plug-in that cannot be loaded or lacks an entry point. The output tests further
    // down also expect 4 when writing fails.
    int status;
    std::string out;
    // Even when set, this is searched for as a substring, so a row can stop before text that
    // depends on the system or on an XML parser's wording. A row that expects silence leaves it
    // empty, and the loop then demands an empty stream.
    std::string err = "";
    // Rows are filled by position, so a row that sets this flag must also spell out `err`, usually
    // as "". The flag makes `out` a substring, which suits long results where only one detail
    // matters. It should be paired with a non-empty `out`, since an empty piece is found in any
    // output.
    bool out_piece = false;
};

// The path is fixed when the tests are built. The tests use it as the source of the private copy,
// as an explicit --plugin argument, and as the path --version must print for the plug-in it finds
// by itself, so it has to be spelled exactly as the tool reports it.
const std::string kPlugin = YMAP_PLUGIN_PATH;
// It loads without trouble but has none of the looked-up functions, so the rows that use it get
// past loading and fail at the lookup. That separates the message "has no entry point" from
// "cannot load the plug-in"; both end with status 4.
const std::string kHostLibrary = YMAP_HOST_LIBRARY_PATH; // a shared object without the entry points
const std::string kPolicy = std::string(YMAP_SOURCE_DIR) + "/examples/ietf-policy.xml";
// The explain rows put the same question to this file and to the IETF example above. Both must
// answer with rule 'deny-interface-config' of rule list 'oper-acl', so the two example files have
// to be kept in step when either is edited.
const std::string kNativePolicy = std::string(YMAP_SOURCE_DIR) + "/examples/native-config.xml";
// The example policy of RFC 8341 Appendix A, as the engine's tests have it.
const std::string kExamplePolicy = std::string(YMAP_SOURCE_DIR) + "/server/acm/tests/fixtures/example-policy.xml";

// Small inputs.
const std::string kHiddenPaths =
    "<nacm xmlns='" IETF_NS "'><groups><group><name>g</name><user-name>u</user-name></group></groups>"
    "<rule-list><name>l</name><group>g</group>"
    "<rule><name>hide-paths</name><path>/nacm/rule-list/rule/path</path><access-operations>read</access-operations>"
    "<action>deny</action></rule>"
    "<rule><name>update-paths</name><path>/nacm/rule-list/rule/path</path>"
    "<access-operations>update</access-operations><action>permit</action></rule>"
    "<rule><name>read-nacm</name><path>/nacm</path><access-operations>read</access-operations>"
    "<action>permit</action></rule></rule-list></nacm>";
// The smallest useful edit: one leaf and one list entry with its key. It is written compactly with
// single quotes, unlike the tool's output, so a result equal to the expected text cannot come from
// copying the input through.
const std::string kIetfGroup = "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default>"
                               "<groups><group><name>g</name><user-name>u</user-name></group></groups></nacm>";
// This is the exact output for kIetfGroup, with double quotes, two spaces per level, a final
// newline, and the key `name` turned into `group-name`. It is also the input of the to-ietf rows.
// A change to the tool's layout therefore shows up in many rows at once, and this text is the
// place to adapt.
const std::string kNativeGroup = "<nacm xmlns=\"" CFG_NS "\">\n"
                                 "  <read-default>deny</read-default>\n"
                                 "  <groups>\n"
                                 "    <group>\n"
                                 "      <group-name>g</group-name>\n"
                                 "      <user-name>u</user-name>\n"
                                 "    </group>\n"
                                 "  </groups>\n"
                                 "</nacm>\n";
// This is what to-ietf must make of kNativeGroup. It has the same content as kIetfGroup but the
// tool's own layout, so the three strings together cover one policy in both directions.
const std::string kIetfGroupOut = "<nacm xmlns=\"" IETF_NS "\">\n"
                                  "  <read-default>deny</read-default>\n"
                                  "  <groups>\n"
                                  "    <group>\n"
                                  "      <name>g</name>\n"
                                  "      <user-name>u</user-name>\n"
                                  "    </group>\n"
                                  "  </groups>\n"
                                  "</nacm>\n";
// It selects one node from each native tree: groups are configuration, denied-operations is a
// counter. Read as get-config it yields only the groups and a warning; read as get it yields two
// trees. Given bare, without a filter wrapper, it needs an explicit --kind, because a bare nacm
// element is taken as an edit and an edit refuses counters.
const std::string kCounterFilter = "<nacm xmlns='" IETF_NS "'><groups/><denied-operations/></nacm>";
// It is a complete document, but it has no XML declaration and carries its own namespace, so it
// can also be placed inside a data element beside a configuration tree.
const std::string kCounters = "<aaa-nacm xmlns='" OPER_NS "'><counters><denied-operations>17</denied-operations>"
                              "</counters></aaa-nacm>";
// This is the --paths listing for the empty groups element of kCounterFilter. Selecting a
// container in a read lists the nodes below it as well, down to group-name and user-name. The get
// row appends its three counter paths to this string, so the configuration tree has to come first
// in the listing.
const std::string kGroupsRead = "/nacm\n/nacm/groups\n/nacm/groups/group\n/nacm/groups/group/group-name\n"
                                "/nacm/groups/group/user-name\n";

// Wraps the content as a NETCONF subtree filter. The wrapper alone changes how the tool treats the
// input: without --kind, a filter is translated as a get-config read, while the same nacm element
// standing bare is an edit.
std::string in_filter(const std::string &content)
{
    // The content goes in as it stands, with no escaping, and the wrapper sets a default
    // namespace. Content therefore has to declare its own namespace on its top element, or it
    // would fall into the NETCONF base namespace.
    return "<filter xmlns='" BASE_NS "' type='subtree'>" + content + "</filter>";
}

// A copy of the plug-in in a directory of its own, away from the translator; removed on destruction.
struct PluginCopy {
    // mkdtemp needs the six trailing X characters and overwrites them in place with the unique
    // part, so this string is the template before the constructor runs and the real directory name
    // after it.
    std::string dir = ::testing::TempDir() + "ymap-plugin-XXXXXX";
    // This is set only once the directory exists. The table copies the string into its arguments,
    // but the file behind it lasts only as long as this object. Pass the object by reference,
    // because a copy would remove the directory in its own destructor while the first one is still
    // in use.
    std::string path;
    PluginCopy()
    {
        // GoogleTest's ASSERT macros contain a return with a value, which a constructor does not
        // allow. The failure is therefore recorded with ADD_FAILURE and the constructor returns by
        // hand, leaving `path` empty.
        if (mkdtemp(dir.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        path = dir + "/copy-of-the-plugin.so";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // library is complete on disk before any run tries to load it. Binary mode on both sides
        // of the copy keeps the bytes as they are.
        std::ofstream(path, std::ios::binary) << slurp(kPlugin);
    }
    ~PluginCopy()
    {
        // The order matters here: rmdir removes only an empty directory, so the one file in it has
        // to go first. Results are ignored, which also covers the case where the constructor gave
        // up early.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

// Builds the table that two tests share. CommandLine checks every field, while
// SlicedWalksMatchTheWholeWalk takes only name, arguments and input and compares the tool with
// itself. A new row is thus covered by both, and must give the same result on each run. The caller
// has to keep `plugin_copy` alive until the last row has run, because the rows hold its path and
// not the file.
std::vector<Case> command_line_cases(const PluginCopy &plugin_copy)
{
    // Each row is filled in the order name, arguments, input, status, output, error piece, piece
    // flag. Many rows check a value change that is easy to miss. In the insert row the key
    // predicate [name='permit-exec'] must become [qm-nacm-cfg:rule-name='permit-exec'], since the
    // native key has another name and namespace. In the row with tabs and line breaks, "read exec"
    // becomes six separate flags, with read and exec set to 1 and the ones not named set to 0.
    return {
        // ---- to-native: edits, the wrappers and the operations
        {"bare IETF nacm is an edit", {"to-native"}, kIetfGroup, 0, kNativeGroup},
        {"- reads standard input", {"to-native", "-"}, kIetfGroup, 0, kNativeGroup},
        {"operations carried, nc declared",
         {"to-native"},
         "<config xmlns='" BASE_NS "' xmlns:nc='" BASE_NS "'><nacm xmlns='" IETF_NS "'><groups><group><name>g</name>"
         "<user-name nc:operation='delete'>u</user-name></group></groups></nacm></config>",
         0,
         "<nacm xmlns=\"" CFG_NS "\" xmlns:nc=\"" BASE_NS "\">\n"
         "  <groups>\n"
         "    <group>\n"
         "      <group-name>g</group-name>\n"
         "      <user-name nc:operation=\"delete\">u</user-name>\n"
         "    </group>\n"
         "  </groups>\n"
         "</nacm>\n"},
        {"--paths listing with operations",
         {"to-native", "--paths"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "'><groups><group><name>g</name>"
         "<user-name nc:operation='remove'>u</user-name></group></groups></nacm>",
         0,
         "/nacm\n/nacm/groups\n/nacm/groups/group\n/nacm/groups/group/group-name = g\n"
         "/nacm/groups/group/user-name = u [remove]\n"},
        {"rule path prefixes declared on the element that uses them",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:if='" IF_NS "' xmlns:unused='urn:unused'><rule-list><name>l</name><rule>"
         "<name>r</name><path xmlns:sys='" SYS_NS "'>/sys:system/if:x[if:name='a:b']</path></rule></rule-list></nacm>",
         0,
         "<nacm xmlns=\"" CFG_NS "\">\n  <rulelist-classes>\n",
         "",
         true},
        {"rule path prefixes: only the ones the value uses, on its element",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:if='" IF_NS "' xmlns:unused='urn:unused'><rule-list><name>l</name><rule>"
         "<name>r</name><path xmlns:sys='" SYS_NS "'>/sys:system/if:x[if:name='a:b']</path></rule></rule-list></nacm>",
         0,
         "<value xmlns:sys=\"" SYS_NS "\" xmlns:if=\"" IF_NS "\">/sys:system/if:x[if:name='a:b']</value>\n",
         "",
         true},
        {"access operations over several lines and with a tab",
         {"to-native", "--paths"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name><access-operations>\n  read\n\texec\n"
         "</access-operations></rule></rule-list></nacm>",
         0,
         "/access-operations/read = 1\n/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/update = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/delete = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/exec = 1\n",
         "",
         true},
        // RFC 7950 9.7: bits written without text are the empty set, in an edit a value like any other.
        {"an empty access-operations in an edit: the empty set, six flags not set",
         {"to-native", "--paths"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name><access-operations/>"
         "<action>permit</action></rule></rule-list></nacm>",
         0,
         "/access-operations/create = 0\n/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/read = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/update = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/delete = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/exec = 0\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/all = 0\n",
         "",
         true},
        {"an empty access-operations in a read: a selection node",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><rule-list><rule><access-operations></access-operations></rule>"
                   "</rule-list></nacm>"),
         0,
         "/nacm\n/nacm/rulelist-classes\n/nacm/rulelist-classes/rulelist-class\n"
         "/nacm/rulelist-classes/rulelist-class/rules\n/nacm/rulelist-classes/rulelist-class/rules/rule\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations\n"},
        // RFC 7950 7.8.6: a new deny rule placed before the rule it must take precedence over.
        {"insert before another rule goes to the native rule",
         {"to-native"},
         "<config xmlns='" BASE_NS "'><nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "' "
         "xmlns:yang='urn:ietf:params:xml:ns:yang:1'><rule-list><name>oper</name>"
         "<rule nc:operation='create' yang:insert='before' yang:key=\"[name='permit-exec']\">"
         "<name>deny-kill</name><rpc-name>kill-session</rpc-name><access-operations>exec</access-operations>"
         "<action>deny</action></rule></rule-list></nacm></config>",
         0,
         "      <rules>\n"
         "        <rule xmlns:yang=\"urn:ietf:params:xml:ns:yang:1\" xmlns:qm-nacm-cfg=\"" CFG_NS "\" "
         "yang:insert=\"before\" yang:key=\"[qm-nacm-cfg:rule-name='permit-exec']\">\n"
         "          <ordering-index nc:operation=\"create\">deny-kill</ordering-index>\n"
         "          <rule-name nc:operation=\"create\">deny-kill</rule-name>\n",
         "",
         true},
        {"insert after, listed",
         {"to-native", "--paths"},
         "<nacm xmlns='" IETF_NS "' xmlns:y='urn:ietf:params:xml:ns:yang:1' xmlns:a='" IETF_NS "'>"
         "<rule-list y:insert='after' y:key=\"[a:name='admin-acl']\"><name>oper-acl</name></rule-list></nacm>",
         0,
         "/nacm\n/nacm/rulelist-classes\n/nacm/rulelist-classes/rulelist-class yang:insert=after "
         "yang:key=[qm-nacm-cfg:rulelist-name='admin-acl']\n"
         "/nacm/rulelist-classes/rulelist-class/ordering-index = oper-acl\n"
         "/nacm/rulelist-classes/rulelist-class/rulelist-name = oper-acl\n"},
        {"--yang-dir: the modules of the source tree",
         {"to-native", "--yang-dir", std::string(YMAP_SOURCE_DIR) + "/yang"},
         kIetfGroup,
         0,
         kNativeGroup},
        {"an example file",
         {"to-native", kPolicy},
         "",
         0,
         "<value xmlns:if=\"" IF_NS "\">/if:interfaces</value>",
         "",
         true},
        // RFC 6241 7.2: default-operation replace replaces the content, as replace on its top element does.
        {"rpc edit-config: default-operation replace is the top element's operation",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target>"
         "<default-operation>replace</default-operation><config><nacm xmlns='" IETF_NS "'>"
         "<write-default>permit</write-default></nacm></config></edit-config></rpc>",
         0,
         "/nacm [remove]\n/nacm/read-default [remove]\n/nacm/write-default = permit [merge]\n",
         "",
         true},
        {"rpc edit-config: default-operation merge changes nothing",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target>"
         "<default-operation>merge</default-operation><config><nacm xmlns='" IETF_NS "'>"
         "<write-default>permit</write-default></nacm></config></edit-config></rpc>",
         0,
         "/nacm\n/nacm/write-default = permit\n"},
        {"rpc edit-config: an operation of its own wins over default-operation replace",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target>"
         "<default-operation>replace</default-operation><config><nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "' "
         "nc:operation='merge'><write-default>permit</write-default></nacm></config></edit-config></rpc>",
         0,
         "/nacm\n/nacm/write-default = permit [merge]\n"},
        {"rpc edit-config: target passed over",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target><config>"
         "<nacm xmlns='" IETF_NS "'><write-default>permit</write-default></nacm></config></edit-config></rpc>",
         0,
         "/nacm\n/nacm/write-default = permit\n"},

        // ---- to-native: request kinds, by default, by name and by number
        {"a filter reads as get-config: no counters",
         {"to-native", "--paths"},
         in_filter(kCounterFilter),
         0,
         kGroupsRead,
         "warning: /nacm/denied-operations (line 1) not carried over: counters are read only in a get (--kind get)\n"},
        {"--kind=0",
         {"to-native", "--kind=0", "--paths"},
         kCounterFilter,
         0,
         kGroupsRead,
         "warning: /nacm/denied-operations (line 1) not carried over: counters are read only in a get"},
        {"--kind get reads the counters too",
         {"to-native", "--kind", "get", "--paths"},
         in_filter(kCounterFilter),
         0,
         kGroupsRead + "/aaa-nacm\n/aaa-nacm/counters\n/aaa-nacm/counters/denied-operations\n"},
        {"two native trees inside one filter element",
         {"to-native", "--kind", "10"},
         in_filter(kCounterFilter),
         0,
         "<filter xmlns=\"" BASE_NS "\" type=\"subtree\">\n<nacm xmlns=\"" CFG_NS "\">\n",
         "",
         true},
        {"rpc get around the filter reads as get",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "'><get>" + in_filter("<nacm xmlns='" IETF_NS "'><denied-operations/></nacm>") +
             "</get></rpc>",
         0,
         "/aaa-nacm\n/aaa-nacm/counters\n/aaa-nacm/counters/denied-operations\n"},
        {"rpc get-config around the filter reads as get-config: no counters",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "'><get-config><source><running/></source>" + in_filter(kCounterFilter) +
             "</get-config></rpc>",
         0,
         kGroupsRead,
         "warning: /nacm/denied-operations (line 1) not carried over: counters are read only in a get (--kind get)\n"},
        {"--kind 15 is an edit", {"to-native", "--kind", "15"}, kIetfGroup, 0, kNativeGroup},
        {"--kind 3 needs no list key, unlike 1, 8 and 15",
         {"to-native", "--kind", "3", "--paths"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         0,
         "/nacm\n/nacm/rulelist-classes\n/nacm/rulelist-classes/rulelist-class\n"
         "/nacm/rulelist-classes/rulelist-class/group-names\n"
         "/nacm/rulelist-classes/rulelist-class/group-names/group-name = g\n"},

        {"a content match on rpc-name reads the native type and value",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><rule-list><rule><rpc-name>kill-session</rpc-name></rule></rule-list>"
                   "</nacm>"),
         0,
         "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/type = protocol-operation\n"
         "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/value = kill-session\n",
         "",
         true},

        // ---- to-ietf
        {"native configuration", {"to-ietf"}, kNativeGroup, 0, kIetfGroupOut},
        {"six 0 flags: the empty access-operations, which applies to nothing",
         {"to-ietf", "--paths"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class><ordering-index>l</ordering-index>"
         "<rulelist-name>l</rulelist-name><rules><rule><ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<access-operations><create>0</create><read>0</read><update>0</update><delete>0</delete><exec>0</exec>"
         "<all>0</all></access-operations><action>permit</action></rule></rules></rulelist-class></rulelist-classes>"
         "</nacm>",
         0,
         "/nacm/rule-list/rule/access-operations = \n",
         "",
         true},
        {"native rule path keeps its prefix",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "' xmlns:if='" IF_NS "'><rulelist-classes><rulelist-class>"
         "<ordering-index>l</ordering-index><rulelist-name>l</rulelist-name><rules><rule>"
         "<ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<rule-type><type>data-node</type><value>/if:interfaces</value></rule-type><action>deny</action>"
         "</rule></rules></rulelist-class></rulelist-classes></nacm>",
         0,
         "<nacm xmlns=\"" IETF_NS "\">\n"
         "  <rule-list>\n"
         "    <name>l</name>\n"
         "    <rule>\n"
         "      <name>r</name>\n"
         "      <path xmlns:if=\"" IF_NS "\">/if:interfaces</path>\n"
         "      <action>deny</action>\n"
         "    </rule>\n"
         "  </rule-list>\n"
         "</nacm>\n",
         "has no access-operations, and the IETF rule without access-operations applies to every operation"},
        {"counters read as get by default",
         {"to-ietf", "--paths"},
         kCounters,
         0,
         "/nacm\n/nacm/denied-operations = 17\n"},
        {"counters under get-config: nothing",
         {"to-ietf", "--kind", "get-config"},
         kCounters,
         0,
         "",
         "warning: /aaa-nacm/counters/denied-operations (line 1) not carried over: counters are translated only in "
         "a get (--kind get)\n"},
        {"both trees of an rpc-reply in one IETF tree",
         {"to-ietf", "--paths"},
         "<rpc-reply xmlns='" BASE_NS "'><data><nacm xmlns='" CFG_NS "'><read-default>permit</read-default></nacm>" +
             kCounters + "</data></rpc-reply>",
         0,
         "/nacm\n/nacm/read-default = permit\n/nacm/denied-operations = 17\n"},

        // ---- refused by the plug-in: code name, value, element; nothing on standard output
        {"bad access operation",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default><rule-list><name>l</name><rule><name>r</name>"
         "<access-operations>read frob</access-operations></rule></rule-list></nacm>",
         1,
         "",
         "error: YMAP_E_BAD_VALUE (0xAAF2FC00) at /nacm/rule-list[name='l']/rule[name='r']/access-operations (line 1): "
         "'frob' is not an access operation (create, read, update, delete, exec or *)\n"},
        {"a bad token, named with its rule and line",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'>\n  <rule-list>\n    <name>oper</name>\n    <rule>\n      <name>r1</name>\n"
         "      <access-operations>read writ</access-operations>\n    </rule>\n  </rule-list>\n</nacm>\n",
         1,
         "",
         "error: YMAP_E_BAD_VALUE (0xAAF2FC00) at /nacm/rule-list[name='oper']/rule[name='r1']/access-operations "
         "(line 6): 'writ' is not an access operation (create, read, update, delete, exec or *)\n"},
        // A read refuses for the same reason, not for what the expansion of the top container logs later.
        {"a bad token in a read, named with its rule and line",
         {"to-native", "--kind", "get-config"},
         "<nacm xmlns='" IETF_NS "'>\n  <rule-list>\n    <name>oper</name>\n    <rule>\n      <name>r1</name>\n"
         "      <access-operations>read writ</access-operations>\n    </rule>\n  </rule-list>\n</nacm>\n",
         1,
         "",
         "error: YMAP_E_BAD_VALUE (0xAAF2FC00) at /nacm/rule-list[name='oper']/rule[name='r1']/access-operations "
         "(line 6): 'writ' is not an access operation (create, read, update, delete, exec or *)\n"},
        {"six tokens in a read filter",
         {"to-native"},
         in_filter("<nacm xmlns='" IETF_NS "'><rule-list><rule><access-operations>read read read read read read"
                   "</access-operations></rule></rule-list></nacm>"),
         1,
         "",
         "error: YMAP_E_INVALID_ARG (0xAAF2A000) at /nacm/rule-list/rule/access-operations (line 1): 'read read read "
         "read read read' names more than five operations\n"},
        {"unsupported tag in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><bogus/></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at /nacm/bogus (line 1)"},
        {"rule list without its key, kind 8",
         {"to-native", "--kind", "8"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         1,
         "",
         "error: YMAP_E_KEY (0xAAF2EE00) at /nacm/rule-list (line 1): List key node error. (no 'name' in it)\n"},
        {"rule list without its key, kind 15",
         {"to-native", "--kind", "15"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         1,
         "",
         "error: YMAP_E_KEY (0xAAF2EE00) at /nacm/rule-list (line 1): List key node error. (no 'name' in it)\n"},
        // Counters are state: every edit kind refuses them, the configuration beside them included.
        {"denied-notifications in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><denied-notifications>0</denied-notifications></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at /nacm/denied-notifications (line 1)"},
        {"denied-operations beside configuration, kind 15",
         {"to-native", "--kind", "15"},
         "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default><denied-operations>1</denied-operations></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at /nacm/denied-operations (line 1)"},
        {"denied-data-writes in an rpc edit-config",
         {"to-native"},
         "<rpc xmlns='" BASE_NS "'><edit-config><target><running/></target><config><nacm xmlns='" IETF_NS "'>"
         "<denied-data-writes>2</denied-data-writes></nacm></config></edit-config></rpc>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at /nacm/denied-data-writes (line 1)"},
        {"foreign content in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><x xmlns='urn:other'/></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_AUGMENT (0xAAF2F600) at /nacm/x (line 1)"},

        // ---- explain: the decision and what made it; exit 0 permit, 1 deny
        {"explain: a rule denies an operation",
         {"explain", kExamplePolicy, "--user", "wilma", "--op", "exec", "--rpc", "ietf-netconf:kill-session"},
         "",
         1,
         "deny by rule 'deny-kill-session' of rule list 'guest-limited-acl'\n"
         "  rule: rpc-name kill-session, module-name ietf-netconf, access-operations exec, action deny\n"
         "  user 'wilma' is in groups: limited\n"},
        {"explain: an operation named without its module",
         {"explain", kExamplePolicy, "--user", "andy", "--op", "exec", "--rpc", "kill-session"},
         "",
         0,
         "permit by rule 'permit-all' of rule list 'admin-acl'\n"
         "  rule: module-name *, access-operations *, action permit\n"
         "  user 'andy' is in groups: admin\n"},
        {"explain: the extension on the policy itself",
         {"explain", kExamplePolicy, "--user", "wilma", "--op", "read", "--path",
          "/ietf-netconf-acm:nacm/rule-list[name='admin-acl']"},
         "",
         1,
         "deny: no rule matched, and /ietf-netconf-acm:nacm is marked default-deny-all\n"
         "  user 'wilma' is in groups: limited\n"},
        {"explain: a path rule on a node made for the question",
         {"explain", kExamplePolicy, "--user=guest", "--op=update", "--path",
          "/ietf-interfaces:interfaces/interface[name='dummy']/enabled", "--value", "false"},
         "",
         0,
         "permit by rule 'permit-dummy-interface' of rule list 'guest-limited-acl'\n"
         "  rule: path /ietf-interfaces:interfaces/interface[name='dummy'], module-name *, access-operations read "
         "update, action permit\n"
         "  user 'guest' is in groups: guest\n"},
        {"explain: a user in no group, from standard input",
         {"explain", "-", "--user", "mallory", "--op", "create", "--path", "/ietf-system:system/hostname", "--value",
          "h"},
         slurp(kExamplePolicy),
         1,
         "deny: no rule matched, and write-default is deny\n"
         "  user 'mallory' is in no group: no rule list applies\n"},
        {"explain: a group handed in by the transport",
         {"explain", kExamplePolicy, "--user", "x", "--group", "admin", "--op", "delete", "--path",
          "/ietf-system:system"},
         "",
         0,
         "permit by rule 'permit-all' of rule list 'admin-acl'\n"
         "  rule: module-name *, access-operations *, action permit\n"
         "  user 'x' is in groups: admin\n"},
        {"explain: a notification rule, explained only",
         {"explain", kExamplePolicy, "--user", "guest", "--op", "read", "--notification", "netconf-config-change"},
         "",
         1,
         "deny by rule 'deny-config-change' of rule list 'guest-limited-acl'\n"
         "  rule: notification-name netconf-config-change, module-name ietf-netconf-notifications, "
         "access-operations read, action deny\n"
         "  user 'guest' is in groups: guest\n"
         "  note: this server sends no notifications; notification rules are explained, never applied\n"},
        {"explain: a native policy, translated first",
         {"explain", kNativePolicy, "--user", "carol", "--op", "update", "--path",
          "/ietf-interfaces:interfaces/interface[name='eth0']/enabled", "--value", "false"},
         "",
         1,
         "deny by rule 'deny-interface-config' of rule list 'oper-acl'\n",
         "",
         true},
        {"explain: the IETF example policy gives the same answer",
         {"explain", kPolicy, "--user", "carol", "--op", "update", "--path",
          "/ietf-interfaces:interfaces/interface[name='eth0']/enabled", "--value", "false"},
         "",
         1,
         "deny by rule 'deny-interface-config' of rule list 'oper-acl'\n",
         "",
         true},
        // A rule's path written without prefixes stays untyped in the policy; it is still that leaf,
        // as on the device: a rule aimed at it decides it, whether asked as it stands or with a value.
        {"explain: a rule on an untyped path leaf",
         {"explain", "-", "--user", "u", "--op", "read", "--path",
          "/ietf-netconf-acm:nacm/rule-list[name='l']/rule[name='read-nacm']/path"},
         kHiddenPaths,
         1,
         "deny by rule 'hide-paths' of rule list 'l'\n"
         "  rule: path /nacm/rule-list/rule/path, module-name *, access-operations read, action deny\n"
         "  user 'u' is in groups: g\n"},
        {"explain: the same leaf given another value",
         {"explain", "-", "--user", "u", "--op", "update", "--path",
          "/ietf-netconf-acm:nacm/rule-list[name='l']/rule[name='read-nacm']/path", "--value", "/nacm/groups"},
         kHiddenPaths,
         0,
         "permit by rule 'update-paths' of rule list 'l'\n",
         "",
         true},
        {"explain: a path without the module of its first node",
         {"explain", kPolicy, "--user", "u", "--op", "read", "--path", "/nacm/rule-list"},
         "",
         3,
         "",
         "error: path '/nacm/rule-list' does not name the module of its first node: write /MODULE:NAME, such as "
         "/ietf-netconf-acm:nacm/rule-list\n"},
        {"explain: a relative path",
         {"explain", kPolicy, "--user", "u", "--op", "read", "--path", "nacm"},
         "",
         3,
         "",
         "error: path 'nacm' is not absolute: begin it with /MODULE:NAME, such as /ietf-netconf-acm:nacm\n"},
        {"explain: enable-nacm false",
         {"explain", "-", "--user", "u", "--op", "exec", "--rpc", "ietf-netconf:delete-config"},
         "<nacm xmlns='" IETF_NS "'><enable-nacm>false</enable-nacm></nacm>",
         0,
         "permit: access control is off (enable-nacm is false)\n"
         "  user 'u' is in no group: no rule list applies\n"},
        {"explain: an invalid policy",
         {"explain", "-", "--user", "u", "--op", "exec", "--rpc", "get"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name></rule></rule-list></nacm>",
         3,
         "",
         "error: <stdin>: not a valid ietf-netconf-acm policy: Mandatory node \"action\" instance does not exist."},
        {"explain: a translation refused by the plug-in",
         {"explain", "-", "--user", "u", "--op", "exec", "--rpc", "get", "--plugin", kHostLibrary},
         kNativeGroup,
         4,
         "",
         "has no entry point ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm"},
        {"explain: an unknown operation",
         {"explain", kExamplePolicy, "--user", "u", "--op", "exec", "--rpc", "frobnicate"},
         "",
         3,
         "",
         "error: unknown protocol operation 'frobnicate'"},
        {"explain: an unknown module",
         {"explain", kExamplePolicy, "--user", "u", "--op", "read", "--path", "/no-such-module:x"},
         "",
         3,
         "",
         "error: unknown module 'no-such-module'"},
        {"explain: a list entry without its keys",
         {"explain", kExamplePolicy, "--user", "u", "--op", "read", "--path",
          "/ietf-interfaces:interfaces/interface/enabled"},
         "",
         3,
         "",
         "error: cannot make the node '/ietf-interfaces:interfaces/interface/enabled': Predicate missing"},
        {"explain: unknown top element",
         {"explain", "-", "--user", "u", "--op", "exec", "--rpc", "get"},
         "<foo/>",
         3,
         "",
         "unknown top element 'foo' without a namespace"},
        {"explain: missing --user",
         {"explain", kPolicy, "--op", "exec", "--rpc", "get"},
         "",
         2,
         "",
         "explain needs --user"},
        {"explain: two requests",
         {"explain", kPolicy, "--user", "u", "--op", "exec", "--rpc", "get", "--path", "/a:b"},
         "",
         2,
         "",
         "explain needs one of --rpc, --path and --notification"},
        {"explain: --rpc with a data access",
         {"explain", kPolicy, "--user", "u", "--op", "read", "--rpc", "get"},
         "",
         2,
         "",
         "--rpc goes with --op exec"},
        {"explain: --path with exec",
         {"explain", kPolicy, "--user", "u", "--op", "exec", "--path", "/a:b"},
         "",
         2,
         "",
         "--path goes with --op read, create, update or delete"},
        {"explain: unknown access",
         {"explain", kPolicy, "--user", "u", "--op", "write", "--path", "/a:b"},
         "",
         2,
         "",
         "invalid --op 'write'"},
        {"explain: no policy",
         {"explain", "--user", "u", "--op", "exec", "--rpc", "get"},
         "",
         2,
         "",
         "explain reads one POLICY"},
        {"explain options elsewhere", {"to-native", "--user", "u"}, "", 2, "", "apply to explain"},

        // ---- unreadable, malformed or unknown input
        {"malformed XML",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><groups></nacm>",
         3,
         "",
         "error: <stdin>: line 1, column "},
        {"empty input", {"to-ietf"}, "", 3, "", "error: <stdin>: line 1, column 1: "},
        {"missing file",
         {"to-native", "/nonexistent/policy.xml"},
         "",
         3,
         "",
         "error: cannot open /nonexistent/policy.xml: "},
        {"unknown operation",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "' nc:operation='frob'/>",
         3,
         "",
         "unknown operation 'frob'"},
        // RFC 7950 7.6, 7.9: data has one instance of a leaf and one case of a choice; a filter may select more.
        {"an edit with a rule's action twice",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name>\n<action>deny</action>"
         "<action>permit</action></rule></rule-list></nacm>",
         3,
         "",
         "error: <stdin>: line 2: 'action' in 'rule' is given a second time (line 2): a leaf has one instance\n"},
        {"an edit with rpc-name and path in one rule",
         {"to-native", "--strict"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name>\n<rpc-name>kill-session</rpc-name>"
         "\n<path>/</path></rule></rule-list></nacm>",
         3,
         "",
         "error: <stdin>: line 3: 'path' in 'rule' stands beside 'rpc-name' (line 2): they are of two cases of the "
         "choice 'rule-type' ('protocol-operation' and 'data-node'), and only one case may be given\n"},
        {"native data with a flag twice",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class><rulelist-name>l</rulelist-name><rules><rule>"
         "<rule-name>r</rule-name><access-operations><all>0</all><all>1</all></access-operations></rule></rules>"
         "</rulelist-class></rulelist-classes></nacm>",
         3,
         "",
         "error: <stdin>: line 1: 'all' in 'access-operations' is given a second time (line 1): a leaf has one "
         "instance\n"},
        {"a read filter selects both cases",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><rule-list><rule><rpc-name/><path/></rule></rule-list></nacm>"),
         0,
         "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type\n",
         "",
         true},
        {"unknown top element", {"to-native"}, "<foo/>", 3, "", "unknown top element 'foo' without a namespace"},
        {"IETF data given to to-ietf", {"to-ietf"}, kIetfGroup, 3, "", "(this is IETF data: use to-native)"},
        {"native data given to to-native", {"to-native"}, kCounters, 3, "", "(this is native data: use to-ietf)"},
        {"foreign element in data",
         {"to-ietf"},
         "<data xmlns='" BASE_NS "'><x xmlns='urn:other'/></data>",
         3,
         "",
         "unknown top element 'x' in namespace urn:other"},
        {"unknown NETCONF element",
         {"to-native"},
         "<hello xmlns='" BASE_NS "'/>",
         3,
         "",
         "unknown top element 'hello'"},
        {"empty wrapper", {"to-native"}, "<config xmlns='" BASE_NS "'/>", 3, "", "nothing to translate"},
        {"prefix bound to two namespaces on different elements: each declared where used",
         {"to-native", "--paths"},
         "<nacm xmlns='" IETF_NS "' xmlns:a='urn:one'><rule-list><name>l</name><rule><name>r</name>"
         "<path>/a:x</path></rule><rule><name>s</name><path xmlns:a='urn:two'>/a:y</path></rule></rule-list></nacm>",
         0,
         "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/value = /a:y\n",
         "",
         true},
        {"the same path under two bindings of its prefix: each bound where it stands",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule xmlns:q='" IF_NS "'><name>r</name>"
         "<path>/q:interfaces</path></rule><rule xmlns:q='" SYS_NS "'><name>s</name><path>/q:interfaces</path>"
         "</rule></rule-list></nacm>",
         0,
         "<value xmlns:q=\"" SYS_NS "\">/q:interfaces</value>",
         "",
         true},
        {"the same native path under two bindings of its prefix: each bound where it stands",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class>"
         "<ordering-index>l</ordering-index><rulelist-name>l</rulelist-name><rules><rule xmlns:q='" IF_NS "'>"
         "<ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<rule-type><type>data-node</type><value>/q:interfaces</value></rule-type><action>deny</action>"
         "</rule><rule xmlns:q='" SYS_NS "'><ordering-index>s</ordering-index><rule-name>s</rule-name>"
         "<rule-type><type>data-node</type><value>/q:interfaces</value></rule-type><action>deny</action>"
         "</rule></rules></rulelist-class></rulelist-classes></nacm>",
         0,
         "<path xmlns:q=\"" SYS_NS "\">/q:interfaces</path>",
         "has no access-operations, and the IETF rule without access-operations applies to every operation",
         true},
        {"prefix nc of a value kept for the operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:b='" BASE_NS "' xmlns:nc='urn:x'>\n<rule-list><name>l</name>\n"
         "<rule b:operation='merge'><name>r</name>\n<path>/nc:x</path></rule></rule-list></nacm>",
         3,
         "",
         "error: <stdin>: line 4: prefix 'nc' is bound to urn:x, but the output needs it for " BASE_NS},

        // ---- bad usage
        {"no command", {}, "", 2, "", "missing command: to-ietf, to-native, explain or exports"},
        {"unknown command", {"to-yang"}, "", 2, "", "unknown command 'to-yang'"},
        {"unknown kind", {"to-native", "--kind", "merge"}, "", 2, "", "invalid kind 'merge'"},
        {"kind out of range", {"to-native", "--kind", "4294967296"}, "", 2, "", "invalid kind"},
        {"--kind without a value", {"to-native", "--kind"}, "", 2, "", "option --kind needs a value"},
        {"unknown log level", {"to-native", "--log", "debug"}, "", 2, "", "invalid log level 'debug'"},
        {"no threads", {"to-native", "--jobs", "0"}, "", 2, "", "invalid job count '0': use a number from 1 to 64"},
        {"too many threads", {"to-ietf", "--jobs=65"}, "", 2, "", "invalid job count '65'"},
        {"a job count that is no number", {"to-native", "--jobs", "-1"}, "", 2, "", "invalid job count '-1'"},
        {"--jobs is for translations",
         {"exports", "--jobs", "2"},
         "",
         2,
         "",
         "--jobs applies to to-ietf and to-native"},
        {"one thread", {"to-native", "--jobs", "1"}, kIetfGroup, 0, kNativeGroup},
        {"unknown option", {"to-native", "--fast"}, "", 2, "", "unknown option --fast"},
        {"value for a flag", {"to-native", "--paths=yes"}, "", 2, "", "option --paths takes no value"},
        {"two files", {"to-native", "a.xml", "b.xml"}, "", 2, "", "too many arguments"},
        // After "--" every word is a FILE, even one that looks like an option.
        {"-- ends the options",
         {"to-native", "--", "--paths"},
         kIetfGroup,
         3,
         "",
         "error: cannot open --paths: No such file or directory\n"},
        {"-- then -", {"to-native", "--", "-"}, kIetfGroup, 0, kNativeGroup},
        {"exports takes no file", {"exports", "a.xml"}, "", 2, "", "exports takes no FILE"},

        // ---- the plug-in
        {"plug-in not found",
         {"to-native", "--plugin", "/nonexistent/lib.so"},
         kIetfGroup,
         4,
         "",
         "error: cannot load the plug-in: "},
        {"to-native, --plugin: a copy elsewhere",
         {"to-native", "--plugin", plugin_copy.path},
         kIetfGroup,
         0,
         kNativeGroup},
        {"to-ietf, --plugin=: a copy elsewhere",
         {"to-ietf", "--plugin=" + plugin_copy.path, "--paths"},
         kCounters,
         0,
         "/nacm\n/nacm/denied-operations = 17\n"},
        {"plug-in without the IETF entry point",
         {"to-native", "--plugin", kHostLibrary},
         kIetfGroup,
         4,
         "",
         "error: the plug-in " + kHostLibrary + " has no entry point ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm\n"},
        {"plug-in without the counters' entry point",
         {"to-ietf", "--plugin", kHostLibrary},
         kCounters,
         4,
         "",
         "error: the plug-in " + kHostLibrary +
             " has no entry point ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm\n"},
        {"exports, plug-in next to the tool",
         {"exports"},
         "",
         0,
         "\nW ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm\n",
         "",
         true},
        {"exports, --plugin", {"exports", "--plugin", kPlugin}, "", 0, "\nT qm_ops\n", "", true},

        // ---- trace and debug log on standard error, output unchanged
        {"--trace",
         {"to-native", "--trace"},
         kIetfGroup,
         0,
         kNativeGroup,
         ": TRC: ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm:"},
        {"--log trc", {"to-native", "--log", "trc"}, kIetfGroup, 0, kNativeGroup, "TRC: YFW: ctx="},
        {"--log err on a refusal",
         {"to-native", "--log=err"},
         "<nacm xmlns='" IETF_NS "'><bogus/></nacm>",
         1,
         "",
         "ERR: YFW: ctx="},

        // ---- help and version
        {"--help", {"--help"}, "", 0, "Usage: ymap-nacm to-ietf [OPTION]... [FILE|-]\n", "", true},
        {"--help after a command", {"to-native", "-h"}, "", 0, "Exit status:", "", true},
        {"--version: the plug-in next to the tool",
         {"--version"},
         "",
         0,
         "ymap-nacm " YMAP_PROJECT_VERSION "\nplug-in: " + kPlugin + "\n"},
        {"--version names the plug-in given",
         {"--plugin", plugin_copy.path, "--version"},
         "",
         0,
         "\nplug-in: " + plugin_copy.path + "\n",
         "",
         true},
        {"--version, plug-in not found",
         {"--version", "--plugin=/nonexistent/lib.so"},
         "",
         4,
         "",
         "error: cannot load the plug-in: /nonexistent/lib.so: "},
    };
}

// Runs each row as a process of its own and checks status, standard output and standard error. The
// checks are EXPECT and not ASSERT, so one failing row does not hide the results of the rows after
// it.
TEST(Tool, CommandLine)
{
    // One copy serves the whole table. It is declared outside the loop because its destructor
    // deletes the library that several rows name in --plugin.
    const PluginCopy plugin_copy;
    for (const Case &c : command_line_cases(plugin_copy)) {
        // The trace adds the row's name to every failure reported inside this iteration. Without
        // it a failure would only point at the shared EXPECT lines below.
        SCOPED_TRACE(c.name);
        ToolRun got = run_tool(c.args, c.input);
        // Standard error is printed on a mismatch because that is where the tool gives its reason,
        // which usually explains an unexpected status.
        EXPECT_EQ(got.status, c.status) << "stderr: " << got.err;
        // The piece is a plain substring, so rows that mean a whole line put the line breaks into
        // it. The expected "\nT qm_ops\n" matches that complete line and not a longer name
        // starting with qm_ops. It also means the line cannot be the very first one of the output.
        if (c.out_piece)
            EXPECT_NE(got.out.find(c.out), std::string::npos) << "stdout:\n" << got.out;
        else
            EXPECT_EQ(got.out, c.out);
        // The empty case needs a branch of its own. Searching for an empty string succeeds at
        // position 0 of any text, so without this test an unexpected warning would go unnoticed.
        if (c.err.empty())
            EXPECT_EQ(got.err, "");
        else
            EXPECT_NE(got.err.find(c.err), std::string::npos) << "stderr:\n" << got.err;
    }
}

// A large input is walked in slices on several threads; YMAP_NACM_SLICE_ENTRIES forces slices of that
// many entries on any input.  Cut into slices of one and of two entries, every translation says and
// writes exactly what one walk does: each command-line case, the bundled examples and fixtures, and
// generated policies, plain, with operations on their entries and with a refusal far into them.
std::string generated(const char *model, int rules)
{
    // The generator is expected in the same directory as the tool. The tool's path is cut at its
    // last slash and the generator's name is added, so "/b/ymap-nacm" leads to "/b/ymap-nacm-gen".
    // The tool's path must therefore contain a slash.
    const std::string tool = YMAP_TOOL_PATH;
    const std::string gen = tool.substr(0, tool.rfind('/')) + "/ymap-nacm-gen";
    std::string text;
    // The command line becomes, for instance, "<dir>/ymap-nacm-gen ietf --rules 150". popen runs
    // it through a shell and succeeds even if the shell then cannot find the program. In that case
    // the pipe simply ends at once and the text stays empty, which is why the caller checks what
    // it got.
    FILE *pipe = popen((gen + " " + model + " --rules " + std::to_string(rules)).c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    // fread returns 0 at the end of the pipe, which ends the loop; a short last piece is still
    // appended. The length has to be passed to append because the buffer is not terminated by a
    // null character.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // This also waits for the generator to end, so no child process is left over when the function
    // returns.
    pclose(pipe);
    return text;
}

// Log lines name the request's context by its address, which differs from run to run.
std::string without_addresses(const std::string &text)
{
    // Only the hexadecimal digits after "ctx=" are replaced, for example "ctx=0x5f3a10" by
    // "ctx=ADDRESS". Everything else on a log line still has to be equal between two runs,
    // including the order of the lines.
    return std::regex_replace(text, std::regex("ctx=0x[0-9a-f]+"), "ctx=ADDRESS");
}

// The arguments come in by value, so the list being looped over in the caller keeps its options
// and can be joined with the next file. The file goes last, after any option that takes a value,
// such as --kind 15.
std::vector<std::string> joined(std::vector<std::string> args, const std::string &file)
{
    args.push_back(file);
    return args;
}

// `text` with every `count`-th occurrence of `what` (from the first) replaced.
std::string every(std::string text, const std::string &what, const std::string &with, int count)
{
    // Occurrences are counted from 0 and one is replaced whenever the count divides evenly. With
    // `count` 5 these are the 1st, 6th and 11th; with `count` 1 it is every one. `count` must not
    // be 0, since it is used as a divisor.
    int seen = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        if (seen++ % count == 0) {
            text.replace(at, what.size(), with);
            // Moves to the last character of the replacement, so that the next search at `at + 1`
            // begins right behind it. The step is essential where the replacement contains the
            // searched text, as when xmlns:nc is added after the same "<nacm xmlns=...". Without
            // it the search would find its own result again and never end.
            at += with.size() - 1;
        }
    // The changed text is the function's own copy, so calls can be nested and the original
    // document stays available for other variants.
    return text;
}

// Collects all runs first and then executes each of them three times: once unsliced as the
// reference, and twice with forced slices. Nothing is written down as the expected result, so any
// input may be added, including one that is refused, as long as the tool answers it the same way
// each time.
TEST(Tool, SlicedWalksMatchTheWholeWalk)
{
    // It has no expected status or output on purpose. The unsliced run of the same arguments and
    // input supplies them.
    struct Run {
        std::string name;
        std::vector<std::string> args;
        std::string input;
    };
    std::vector<Run> runs;
    // It has to live in the test's own scope: the rows taken from the table are only executed in
    // the loop at the end, long after the table itself is gone.
    const PluginCopy plugin_copy;
    for (const Case &c : command_line_cases(plugin_copy))
        runs.push_back({c.name, c.args, c.input});
    // Both directory names end in a slash, so file names are appended to them directly.
    const std::string examples = std::string(YMAP_SOURCE_DIR) + "/examples/",
                      fixtures = std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/";
    // Seven files with four sets of options give 28 runs. The combinations need not make sense.
    // Forcing kind 15 on a read filter, for example, may well end in a refusal, and then the
    // sliced walks must refuse with the same status and the same words.
    for (const std::string &file :
         {examples + "ietf-policy.xml", examples + "ietf-delete-edit.xml", examples + "ietf-read-filter.xml",
          fixtures + "ietf/full-edit.xml", fixtures + "ietf/full-filter.xml", fixtures + "ietf/rfc8341-a4.xml",
          fixtures + "rfc8341/appendix-a.xml"})
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"to-native"}, {"to-native", "--paths"}, {"to-native", "--strict"}, {"to-native", "--kind", "15"}})
            runs.push_back({file, joined(args, file), ""});
    // The native side has four files with three sets of options, which gives 12 runs. Under
    // --strict a loss turns into a refusal, so that set also compares how warnings from separate
    // slices lead to the final status.
    for (const std::string &file : {examples + "native-config.xml", examples + "native-counters.xml",
                                    fixtures + "ietf/full-edit.native.xml", fixtures + "ietf/full-filter.native.xml"})
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"to-ietf"}, {"to-ietf", "--kind", "get"}, {"to-ietf", "--strict"}})
            runs.push_back({file, joined(args, file), ""});
    // The generated policies are bigger than the hand-written ones, so slices of one or two
    // entries cut them into many parts that have to be put together again in order.
    const std::string ietf = generated("ietf", 150), native = generated("native", 150);
    // These two checks catch a generator that did not run and left the text empty. They have to
    // stop the test: further down, positions found in these texts are passed to substr and
    // replace, which throw when the search found nothing.
    ASSERT_NE(ietf.find("<rule-list>"), std::string::npos);
    ASSERT_NE(native.find("<rulelist-class>"), std::string::npos);
    // Puts the nc declaration on the top element, because the operation attributes added next use
    // that prefix and an unbound prefix would make the whole document unreadable. The search text
    // includes the double quotes, so it relies on the generator writing the attribute that way.
    const std::string with_nc =
        every(ietf, "<nacm xmlns=\"" IETF_NS "\"", "<nacm xmlns=\"" IETF_NS "\" xmlns:nc=\"" BASE_NS "\"", 1);
    // The calls work from the inside out. First every fifth rule list from the first gets replace,
    // then every seventh rule gets delete, then every third of the rules still without an
    // attribute gets create. A changed tag no longer matches "<rule>", so no rule gets two
    // operations. Rules 1, 8 and 15 are deleted, and of the rest rules 2, 5 and 9 are the first to
    // be created.
    const std::string with_ops = every(every(every(with_nc, "<rule-list>", "<rule-list nc:operation=\"replace\">", 5),
                                             "<rule>", "<rule nc:operation=\"delete\">", 7),
                                       "<rule>", "<rule nc:operation=\"create\">", 3);
    const std::string last = "<access-operations>";
    std::string refused = with_ops;
    // Puts the unknown token "writ" in front of the operations of the last rule that has any. With
    // slices, many entries before it have already been translated when the refusal appears, and
    // the result must still be a refusal with no partial output.
    refused.replace(refused.rfind(last), last.size(), last + "writ ");
    runs.push_back({"generated policy", {"to-native"}, ietf});
    runs.push_back({"generated policy, --paths", {"to-native", "--paths"}, ietf});
    runs.push_back({"generated edit with operations", {"to-native"}, with_ops});
    runs.push_back({"generated edit refused in its last rule", {"to-native"}, refused});
    // Here the attribute stands in front of the xmlns:nc declaration it depends on. XML allows
    // that, since namespace declarations apply to the whole start tag. A replace on the top
    // element reaches every entry below it, so each slice has to take over an operation set
    // outside the slice.
    runs.push_back({"generated edit replaced whole",
                    {"to-native"},
                    every(with_nc, "<nacm xmlns=", "<nacm nc:operation=\"replace\" xmlns=", 1)});
    runs.push_back({"generated native configuration", {"to-ietf"}, native});
    // The same input as the run before, now with losses counting as a refusal. The decision
    // depends on the warnings of all slices together, not on those of a single slice.
    runs.push_back({"generated native configuration, --strict", {"to-ietf", "--strict"}, native});
    // Hundreds of warnings: more pieces of lines than threads, written in order.
    const std::string warned = generated("native", 1500);
    runs.push_back({"generated native configuration with hundreds of warnings", {"to-ietf"}, warned});
    // Taking the text from "<nacm" onward drops anything in front of the root element. An XML
    // declaration, for instance, may not stand in the middle of a document. The counters follow as
    // a second native tree, so the sliced configuration and an unsliced tree have to end up in one
    // IETF tree.
    runs.push_back({"generated native configuration with counters",
                    {"to-ietf"},
                    "<data xmlns=\"" BASE_NS "\">" + native.substr(native.find("<nacm")) + kCounters + "</data>"});
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        // Each iteration leaves the variable set to "2", so it must be cleared before the
        // reference run. Otherwise the reference would be sliced too, and the comparison would
        // only show that two sliced walks agree.
        unsetenv("YMAP_NACM_SLICE_ENTRIES");
        const ToolRun whole = run_tool(run.args, run.input);
        // Slices of one entry on three threads, of two on one.
        for (const auto &[entries, jobs] : {std::pair<const char *, const char *>{"1", "3"}, {"2", "1"}}) {
            SCOPED_TRACE(std::string("slices of ") + entries + " on " + jobs + " threads");
            // The variable is set in this process and reaches the tool through the environment it
            // inherits. The last argument, 1, allows the value left by the previous setting to be
            // overwritten.
            setenv("YMAP_NACM_SLICE_ENTRIES", entries, 1);
            // The options are added to a copy, so the second setting begins again from the
            // original arguments and not from a list that already holds --jobs.
            std::vector<std::string> args = run.args;
            // Only translations accept --jobs; exports answers it with a usage error, and such a
            // row would then differ from its reference. The option goes directly after the command
            // because a word behind "--" would be read as a file. Rows with a bad job count of
            // their own are still refused. The emptiness test comes first, as the row without a
            // command has no first word.
            if (!args.empty() && (args[0] == "to-native" || args[0] == "to-ietf"))
                args.insert(args.begin() + 1, {"--jobs", jobs});
            const ToolRun sliced = run_tool(args, run.input);
            EXPECT_EQ(sliced.status, whole.status);
            EXPECT_EQ(sliced.out, whole.out);
            // Warnings and log lines must come out in the same order as in one walk, whichever
            // thread produced them. Only the context address is blanked out before the comparison.
            EXPECT_EQ(without_addresses(sliced.err), without_addresses(whole.err));
        }
    }
    // Clears the variable for the tests that run later in the same process, which would otherwise
    // have their input sliced without asking for it.
    unsetenv("YMAP_NACM_SLICE_ENTRIES");
}

// RFC 8341's own Appendix A names modules that are nowhere on the YANG path (acme): explain keeps
// their rule paths, warns once for each that its rule never matches, and decides by the other rules.
TEST(Tool, ExplainKeepsRulePathsOfModulesNotFound)
{
    // Unlike the policy used in the command-line table, this one also has a rule list that permits
    // exec to the group limited, and the rule paths point into modules the tool cannot find.
    const std::string policy = std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/rfc8341/appendix-a.xml";
    // The warnings depend on the policy and not on the question, so all the cases expect the same
    // text. They come one for each unresolved path, in the order of the rule lists named in them.
    const std::string warnings =
        "warning: rule 'permit-acme-config' of rule list 'limited-acl': path "
        "'/acme:acme-netconf/acme:config-parameters' selects no node of the loaded modules; the rule never matches\n"
        "warning: rule 'permit-dummy-interface' of rule list 'guest-limited-acl': path "
        "'/acme:interfaces/acme:interface[acme:name='dummy']' selects no node of the loaded modules; the rule never "
        "matches\n"
        "warning: rule 'permit-interface' of rule list 'admin-acl': path '/acme:interfaces/acme:interface' selects no "
        "node of the loaded modules; the rule never matches\n";
    // The rows leave `err` at its default, and the loop below compares standard error with the
    // shared warnings instead. Setting `err` or `out_piece` in a row here would have no effect.
    const std::vector<Case> cases = {
        // limited-acl stands before guest-limited-acl: its permit-exec wins over deny-kill-session
        {"limited: permit-exec",
         {"explain", policy, "--user", "wilma", "--op", "exec", "--rpc", "ietf-netconf:kill-session"},
         "",
         0,
         "permit by rule 'permit-exec' of rule list 'limited-acl'\n"
         "  rule: module-name *, access-operations exec, action permit\n"
         "  user 'wilma' is in groups: limited\n"},
        {"guest: deny-kill-session",
         {"explain", policy, "--user", "guest", "--op", "exec", "--rpc", "ietf-netconf:kill-session"},
         "",
         1,
         "deny by rule 'deny-kill-session' of rule list 'guest-limited-acl'\n"
         "  rule: rpc-name kill-session, module-name ietf-netconf, access-operations exec, action deny\n"
         "  user 'guest' is in groups: guest\n"},
        {"guest: deny-nacm",
         {"explain", policy, "--user", "guest", "--op", "read", "--path", "/ietf-netconf-acm:nacm/groups"},
         "",
         1,
         "deny by rule 'deny-nacm' of rule list 'guest-acl'\n"
         "  rule: path /ietf-netconf-acm:nacm, module-name *, access-operations *, action deny\n"
         "  user 'guest' is in groups: guest\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun got = run_tool(c.args, c.input);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        // The comparison is exact, so a warning printed twice, or printed only for rules that take
        // part in the decision, would fail. The warnings also leave the status alone: it remains 0
        // for permit and 1 for deny.
        EXPECT_EQ(got.err, warnings);
    }

    // The path kept aside, the rest must still be valid configuration.
    ToolRun invalid = run_tool({"explain", "-", "--user", "u", "--op", "exec", "--rpc", "get"},
                               "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name>"
                               "<path xmlns:x='urn:example:x'>/x:y</path></rule></rule-list></nacm>");
    // This rule has two problems: a path in an unknown module and no mandatory action. Setting the
    // path aside must not excuse the rest, so the policy is still rejected as unusable input with
    // status 3 and no decision is printed.
    EXPECT_EQ(invalid.status, 3);
    EXPECT_EQ(invalid.out, "");
    // Searching backwards from position 0 and expecting 0 is a starts-with test. The error must be
    // the first thing on standard error, while any detail the validator adds after this sentence
    // is left open.
    EXPECT_EQ(invalid.err.rfind("error: <stdin>: not a valid ietf-netconf-acm policy: Mandatory node \"action\" "
                                "instance does not exist.",
                                0),
              0u)
        << invalid.err;
    // The unresolved path would normally cause a warning. When the policy is rejected the warning
    // must not appear, because no decision is made that it could explain.
    EXPECT_EQ(invalid.err.find("warning"), std::string::npos) << invalid.err;
}

// A refusal is one line: the code's name and value, the element named after "at", and the reason the
// plug-in logged after ": ".  The element may come with more around it (its path, its line).
TEST(Tool, RefusalsCarryTheElementAndTheReason)
{
    // It holds the parts of the refusal line separately, so the test can fix the code, the element
    // and the reason while leaving room for the surrounding path and position.
    struct Refusal {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        std::string code; // "NAME (0xVALUE)"
        // Either a bare element name or the end of its path will do, because the pattern allows
        // more text in front of it.
        std::string element;
        std::string reason;
    };
    const std::vector<Refusal> cases = {
        {"unsupported tag",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><bogus/></nacm>",
         "YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00)",
         "bogus",
         "Unsupported tag is specified in the request."},
        {"counter in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default><denied-operations>1</denied-operations></nacm>",
         "YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00)",
         "denied-operations",
         "Unsupported tag is specified in the request."},
        {"rule list without its key",
         {"to-native", "--kind", "8"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         "YMAP_E_KEY (0xAAF2EE00)",
         "/nacm/rule-list",
         "List key node error. (no 'name' in it)"},
    };
    // Puts a backslash before each character that has a meaning in a regular expression; in the
    // replacement, $& stands for the matched character. "(0xAAF2EC00)" becomes "\(0xAAF2EC00\)".
    // Unescaped, the parentheses would form a group and the pattern would look for the text
    // without them.
    const auto literal = [](const std::string &text) {
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun got = run_tool(c.args, c.input);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        const std::regex line("error: " + literal(c.code) + " at ([^\n]*[^a-z-])?" + literal(c.element) +
                              "([^a-z-][^\n]*)?: " + literal(c.reason) + "\n");
        // regex_match has to cover the whole of standard error. As the groups exclude line breaks,
        // a second line before or after the refusal makes the test fail.
        EXPECT_TRUE(std::regex_match(got.err, line)) << "stderr:\n" << got.err;
    }
}

// --log writes the plug-in's debug-log lines of the level asked for, and only those; a refusal logs
// lines of both levels.
TEST(Tool, LogLevelsWriteTheirOwnLines)
{
    // The two flags say which kinds of line must appear for the level. A false flag is checked
    // just as strictly: no line of that kind may be there.
    struct Level {
        const char *level;
        bool err, trc;
    };
    for (const Level &c : std::vector<Level>{{"err", true, false}, {"trc", false, true}, {"all", true, true}}) {
        SCOPED_TRACE(c.level);
        // An unsupported element is used because a refusal produces log lines of both kinds. An
        // input that translates cleanly might leave nothing to filter under "err".
        ToolRun got = run_tool({"to-native", "--log", c.level}, "<nacm xmlns='" IETF_NS "'><bogus/></nacm>");
        EXPECT_EQ(got.status, 1);
        size_t err_lines = 0, trc_lines = 0;
        std::istringstream lines(got.err);
        for (std::string line; std::getline(lines, line);) {
            // Each comparison yields 0 or 1, which is added to its counter. The tool's own refusal
            // begins with lower-case "error:" and is counted in neither, so it cannot stand in for
            // a missing log line.
            err_lines += line.rfind("ERR: YFW: ctx=", 0) == 0;
            trc_lines += line.rfind("TRC: YFW: ctx=", 0) == 0;
        }
        // Only the presence of lines is compared, not how many there are, so the plug-in may log
        // more or less without breaking the test.
        EXPECT_EQ(err_lines != 0, c.err) << got.err;
        EXPECT_EQ(trc_lines != 0, c.trc) << got.err;
    }
}

// Output that cannot be written (a full device) is a failure with status 4, whatever writes it.
TEST(Tool, OutputThatCannotBeWrittenFails)
{
    // The four commands end in different kinds of output: a translated document, a listing of
    // paths, two native trees in one filter, and the list of exports. Each of them has to notice
    // the failed write.
    const std::vector<std::vector<std::string>> commands = {
        {"to-native"}, {"to-native", "--paths"}, {"to-native", "--kind", "get"}, {"exports"}};
    const std::string both_trees = in_filter(kCounterFilter); // read with get: two native trees in a filter
    for (const auto &args : commands) {
        SCOPED_TRACE(args.back());
        // /dev/full can be opened like any file but fails every write with "no space left", so the
        // error appears when output is written or flushed and not earlier. The case ending in
        // "get" is the one that receives the input with both trees; exports takes no input and
        // does not depend on it.
        ToolRun got = run_tool(args, args.back() == "get" ? both_trees : kIetfGroup, "", "/dev/full");
        EXPECT_EQ(got.status, 4);
        // Success must not be reported for output that never arrived, and the reason has to be the
        // system's own. The text is compared whole, so the failure may be reported only once.
        EXPECT_EQ(got.err, "error: cannot write the output: No space left on device\n");
    }
}

// The exports command lists exactly the plug-in's exports of tests/fixtures/exports.txt, sorted by name.
TEST(Tool, ExportsAreTheListedOnesSortedByName)
{
    // Each line of the fixture is a type letter, a space and the symbol's name, in the manner of
    // nm. The name therefore starts at index 2.
    std::ifstream listing(YMAP_SOURCE_DIR "/tests/fixtures/exports.txt");
    ASSERT_TRUE(listing);
    std::vector<std::string> expected;
    // Lines marked U are skipped. In nm's notation they are symbols the library needs from
    // elsewhere and not ones it exports, so the command must not list them.
    for (std::string line; std::getline(listing, line);)
        if (line.rfind("U ", 0) != 0)
            expected.push_back(line);
    // Checks the fixture before it is used to judge the tool, so a badly placed entry is reported
    // as such and not as a sorting error of the command. The type letter is cut off before
    // comparing: "W a" belongs before "T b". A blank line in the fixture would make substr throw.
    ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
        return a.substr(2) < b.substr(2);
    })) << "the fixture is not sorted by name";
    ToolRun got = run_tool({"exports"}, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    std::vector<std::string> lines;
    std::istringstream out(got.out);
    // Splits the output the same way as the fixture was read, so both sides are lists of lines
    // without their line breaks and a missing last line break makes no difference.
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    EXPECT_TRUE(ymaptest::lines_match(lines, expected));
}

// Input is read in 64 KiB pieces: documents of one byte less, exactly that and one byte more read whole.
TEST(Tool, InputAroundTheReadPieceSize)
{
    // mkstemp replaces the trailing X characters in this string, so afterwards `path` holds the
    // name of the real file.
    std::string path = ::testing::TempDir() + "ymap-tool-piece-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot make a temporary file";
    // Only the name is needed from here on. The file is written through a stream for each size, so
    // the descriptor is closed at once.
    close(fd);
    // The three sizes lie around 65536, which is 64 KiB. They cover a read that falls just short
    // of a full piece, one that fills it exactly and must still notice the end, and one that
    // leaves a single byte for the next piece.
    for (size_t size : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE(size);
        // The 11 bytes are four for "<!--", four for "-->" with its line break, and three for the
        // line breaks added after the policy. What remains after the policy's own length is filled
        // with the letter p, which keeps "--" out of the comment, where XML forbids it. The policy
        // thus sits at the very end, next to the boundary.
        const std::string padding = "<!--" + std::string(size - kIetfGroup.size() - 11, 'p') + "-->\n";
        const std::string input = padding + kIetfGroup + "\n\n\n";
        // Guards the arithmetic above. If the padding were changed without the 11, the test would
        // still pass while no longer touching the boundary.
        ASSERT_EQ(input.size(), size);
        // Opening the file again truncates it, so nothing of the previous size is left, and the
        // temporary stream closes it before the tool reads it.
        std::ofstream(path, std::ios::binary) << input;
        // The same bytes are read once from standard input and once from the file, since reads
        // from the two may return pieces of different lengths.
        for (const std::string &file : {std::string("-"), path}) {
            ToolRun got = run_tool({"to-native", file}, input);
            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.out, kNativeGroup);
            EXPECT_EQ(got.err, "");
        }
    }
    unlink(path.c_str());
}

// ---------------------------------------------------------------- losses
struct LossCase {
    // The rows differ from the Case rows in two ways: the status is always 0 without --strict and
    // 1 with it, and the warnings are compared whole.
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out; // a piece of standard output
    // This is all of standard error in the plain run, with a line break after every warning. Under
    // --strict the same text must come first, and its length is used to locate the final error, so
    // it has to be exact to the byte.
    std::string warnings;
};

// Each case is run twice in each of three modes. The plain run must translate, succeed and print
// exactly the listed warnings. The same command with --strict must print those warnings again,
// then one error, and give no output. The two runs share their expectations, so --strict may
// change only the outcome and never which losses are found.
TEST(Tool, LossesAreWarnedAndRefusedUnderStrict)
{
    const std::string reply = "<rpc-reply xmlns='" BASE_NS "' message-id='1'>\n  <data>\n"
                              "    <system xmlns='" SYS_NS "'><hostname>h</hostname></system>\n"
                              "    <nacm xmlns='" CFG_NS "'><read-default>deny</read-default></nacm>\n"
                              "    <interfaces xmlns='" IF_NS "'/>\n  </data>\n</rpc-reply>\n";
    // Both warnings about other modules end with this sentence. It is built from the namespace
    // macros, so it follows them when they change.
    const std::string to_ietf_reads = "to-ietf reads 'nacm' in " CFG_NS " or 'aaa-nacm' in " OPER_NS;
    // RFC 8341 reads a rule without access-operations as '*'; the native rule written whole without
    // flags applies to no operation.
    const std::string no_access_operations =
        "warning: /nacm/rule-list[name='l']/rule[name='r'] (line 2) has no access-operations, which RFC 8341 reads as "
        "'*' (every operation), but the native rule gets no flag set and applies to no operation\n";
    const std::vector<LossCase> cases = {
        {"a permit rule for one notification",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'>\n  <rule-list>\n    <name>limited-acl</name>\n    <rule>\n"
         "      <name>permit-ncm-notif</name>\n      <module-name>*</module-name>\n"
         "      <notification-name>netconf-session-start</notification-name>\n"
         "      <access-operations>read</access-operations>\n      <action>permit</action>\n"
         "    </rule>\n  </rule-list>\n</nacm>\n",
         "<rule-name>permit-ncm-notif</rule-name>",
         "warning: /nacm/rule-list[name='limited-acl']/rule[name='permit-ncm-notif']/notification-name (line 7) not "
         "carried over: the native rule has no rule type and applies to every operation of module '*'\n"},
        {"a notification rule without module-name",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><rule-list><name>l</name><rule><name>r</name>"
         "<notification-name>n</notification-name><action>deny</action></rule></rule-list></nacm>",
         "<rule-name>r</rule-name>",
         "warning: /nacm/rule-list[name='l']/rule[name='r']/notification-name (line 1) not carried over: the native "
         "rule has no rule type and applies to every operation of module '*'\n"},
        {"a rule created without access-operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "'><rule-list><name>l</name>\n<rule nc:operation='create'>"
         "<name>r</name><action>permit</action></rule></rule-list></nacm>",
         "<rule-name nc:operation=\"create\">r</rule-name>",
         "warning: /nacm/rule-list[name='l']/rule[name='r'] (line 2) has no access-operations, which RFC 8341 reads as "
         "'*' (every operation), but the native rule gets no flag set and applies to no operation\n"},
        // A replace writes the whole entry as a create does (the walk carries it as a remove, then a merge).
        {"a rule list replaced with a rule without access-operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "'><rule-list nc:operation='replace'><name>l</name>\n"
         "<rule><name>r</name><action>permit</action></rule></rule-list></nacm>",
         "<rule-name nc:operation=\"merge\">r</rule-name>",
         no_access_operations},
        {"a rule replaced without access-operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "'><rule-list><name>l</name>\n<rule nc:operation='replace'>"
         "<name>r</name><action>permit</action></rule></rule-list></nacm>",
         "<rule-name nc:operation=\"merge\">r</rule-name>",
         no_access_operations},
        {"the whole nacm replaced, with a rule without access-operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "' nc:operation='replace'><rule-list><name>l</name>\n<rule>"
         "<name>r</name><action>permit</action></rule></rule-list></nacm>",
         "<rule-name nc:operation=\"merge\">r</rule-name>",
         no_access_operations},
        {"default-operation replace, with a rule without access-operations",
         {"to-native"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target>"
         "<default-operation>replace</default-operation><config><nacm xmlns='" IETF_NS "'><rule-list><name>l</name>\n"
         "<rule><name>r</name><action>permit</action></rule></rule-list></nacm></config></edit-config></rpc>",
         "<rule-name nc:operation=\"merge\">r</rule-name>",
         no_access_operations},
        {"enable-nacm",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><enable-nacm>false</enable-nacm><read-default>deny</read-default></nacm>",
         "<read-default>deny</read-default>",
         "warning: /nacm/enable-nacm (line 1) not carried over: the native configuration keeps its own enable-nacm, "
         "so the device enforces access control or not as it did before\n"},
        {"enable-nacm in a read",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><enable-nacm/><groups/></nacm>"),
         "/nacm/groups\n",
         "warning: /nacm/enable-nacm (line 1) not carried over: the native read does not select enable-nacm\n"},
        {"default-operation none",
         {"to-native", "--paths"},
         "<rpc xmlns='" BASE_NS "' message-id='1'><edit-config><target><running/></target>\n"
         "<default-operation>none</default-operation><config><nacm xmlns='" IETF_NS "'>"
         "<write-default>permit</write-default></nacm></config></edit-config></rpc>",
         "/nacm\n/nacm/write-default = permit\n",
         "warning: default-operation 'none' (line 2) not carried over: nodes without an operation are merged, "
         "creating what does not exist\n"},
        {"a read of a notification name",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><rule-list><rule><notification-name>n</notification-name></rule>"
                   "</rule-list></nacm>"),
         "/nacm/rulelist-classes/rulelist-class/rules/rule\n",
         "warning: /nacm/rule-list/rule/notification-name (line 1) not carried over: the native read cannot match a "
         "notification name and selects rules of every rule type\n"},
        {"foreign content in a read",
         {"to-native", "--paths"},
         in_filter("<nacm xmlns='" IETF_NS "'><groups/><x xmlns='urn:other'/></nacm>"),
         "/nacm/groups\n",
         "warning: /nacm/x (line 1) not carried over\n"},
        {"a get-config reply with other modules",
         {"to-ietf"},
         reply,
         "<read-default>deny</read-default>",
         "warning: /system (line 3) passed over: " + to_ietf_reads +
             "\nwarning: /interfaces (line 5) passed over: " + to_ietf_reads + "\n"},
        {"native foreign content and enable-nacm",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "'>\n<enable-nacm>true</enable-nacm>\n<x xmlns='urn:other'/>\n"
         "<read-default>deny</read-default></nacm>",
         "<read-default>deny</read-default>",
         "warning: /nacm/enable-nacm (line 2) not carried over: the IETF configuration gets no enable-nacm, which the "
         "standard reads as true\nwarning: /nacm/x (line 3) not carried over\n"},
        {"a native rule type without its value",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class><ordering-index>l</ordering-index>"
         "<rulelist-name>l</rulelist-name><rules><rule><ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<rule-type><type>protocol-operation</type></rule-type><action>deny</action></rule></rules>"
         "</rulelist-class></rulelist-classes></nacm>",
         "<action>deny</action>",
         "warning: /nacm/rulelist-classes/rulelist-class[rulelist-name='l']/rules/rule[rule-name='r']/rule-type "
         "(line 1) not carried over: the IETF rule gets no rule type and applies to every operation of its module\n"
         "warning: /nacm/rulelist-classes/rulelist-class[rulelist-name='l']/rules/rule[rule-name='r'] (line 1) has no "
         "access-operations, and the IETF rule without access-operations applies to every operation ('*')\n"},
        {"native empty flags: the IETF rule gets no access-operations, which means every operation",
         {"to-ietf", "--paths"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class><ordering-index>l</ordering-index>"
         "<rulelist-name>l</rulelist-name><rules><rule><ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<access-operations><read/></access-operations><action>permit</action></rule></rules>"
         "</rulelist-class></rulelist-classes></nacm>",
         "/nacm/rule-list/rule/action = permit\n",
         "warning: /nacm/rulelist-classes/rulelist-class[rulelist-name='l']/rules/rule[rule-name='r']/"
         "access-operations/read (line 1) not carried over: a flag is 1 or 0, and an empty flag counts as not set\n"
         "warning: /nacm/rulelist-classes/rulelist-class[rulelist-name='l']/rules/rule[rule-name='r']/"
         "access-operations (line 1) not carried over: no flag is set, and the IETF rule without access-operations "
         "applies to every operation ('*')\n"},
        {"a native ordering index other than the name",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "'><rulelist-classes><rulelist-class><ordering-index>7</ordering-index>"
         "<rulelist-name>l</rulelist-name></rulelist-class></rulelist-classes></nacm>",
         "<name>l</name>",
         "warning: /nacm/rulelist-classes/rulelist-class[rulelist-name='l']/ordering-index (line 1) not carried "
         "over: the IETF entry is placed by its position in the document\n"},
    };
    // One walk on one thread, the default, and slices of one entry on three threads.
    struct Mode {
        const char *name;
        std::vector<std::string> options;
        // A null pointer means that the variable must be absent, which differs from setting it to
        // some value.
        const char *slice_entries;
    };
    // The losses are the same whatever the thread count, so the modes share one table. The middle
    // mode passes no option at all and covers the tool's own choice. The last one forces one entry
    // per slice, because these inputs are so short that threads alone might not divide them.
    const Mode modes[] = {{"--jobs 1", {"--jobs", "1"}, nullptr},
                          {"default threads", {}, nullptr},
                          {"slices of one entry", {"--jobs", "3"}, "1"}};
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        // Both branches are needed. The variable may be left from an earlier mode or come from the
        // environment the tests were started in, and the first two modes are meant to run without
        // it.
        if (mode.slice_entries != nullptr)
            setenv("YMAP_NACM_SLICE_ENTRIES", mode.slice_entries, 1);
        else
            unsetenv("YMAP_NACM_SLICE_ENTRIES");
        for (const LossCase &c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> args = c.args;
            // The mode's options go right behind the command word, so every row must begin with
            // one. With "--jobs 1" the arguments to-native --paths become to-native --jobs 1
            // --paths.
            args.insert(args.begin() + 1, mode.options.begin(), mode.options.end());
            ToolRun got = run_tool(args, c.input);
            EXPECT_EQ(got.status, 0) << "stderr: " << got.err;
            EXPECT_NE(got.out.find(c.out), std::string::npos) << "stdout:\n" << got.out;
            // Equality also fixes the number and the order of the warnings. A loss reported once
            // per slice, or in the order in which threads finish, would fail here.
            EXPECT_EQ(got.err, c.warnings);

            // The option can go at the end because no row in this table uses "--", after which it
            // would be taken for a file name.
            args.push_back("--strict");
            ToolRun refused = run_tool(args, c.input);
            EXPECT_EQ(refused.status, 1);
            // The translation itself is possible here, as the run above has shown. The refusal
            // must therefore be decided before the first byte of output is written.
            EXPECT_EQ(refused.out, "");
            // This one is an ASSERT because the next check starts its search at the end of the
            // warnings. That position means nothing when the warnings are not there.
            ASSERT_EQ(refused.err.compare(0, c.warnings.size(), c.warnings), 0) << refused.err;
            // The search starts where the warnings end and has to succeed at that very position,
            // so nothing may stand between the last warning and the error. The text after the
            // opening parenthesis is left open.
            EXPECT_EQ(
                refused.err.find("error: refused under --strict: the translation does not keep the whole policy (",
                                 c.warnings.size()),
                c.warnings.size())
                << refused.err;
        }
    }
    unsetenv("YMAP_NACM_SLICE_ENTRIES");
}

// The counterpart of the test above: --strict must not refuse a policy that is carried over in
// full. Empty standard error matters as much as status 0, since any warning would count as a loss.
TEST(Tool, StrictAcceptsWhatKeepsItsMeaning)
{
    ToolRun got = run_tool({"to-native", "--strict", kPolicy}, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    // Shows that a translation was really written. Silence and status 0 alone would also fit a run
    // that did nothing.
    EXPECT_NE(got.out.find("<rule-name>"), std::string::npos);
    // A replace whose rule names its access-operations loses nothing.
    ToolRun replaced = run_tool({"to-native", "--strict"},
                                "<nacm xmlns='" IETF_NS "' xmlns:nc='" BASE_NS "'><rule-list nc:operation='replace'>"
                                "<name>l</name><rule><name>r</name><access-operations>read</access-operations>"
                                "<action>permit</action></rule></rule-list></nacm>");
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.err, "");
    // A replace is written as a remove followed by a merge, so the flag in the new content carries
    // merge. The rule differs from the refused ones in the loss table only by naming its
    // access-operations, which is what makes the flag appear and the warning go away.
    EXPECT_NE(replaced.out.find("<read nc:operation=\"merge\">1</read>"), std::string::npos) << replaced.out;
}

// The translator with its standard output on a pipe whose reading end is already closed.
ToolRun run_into_closed_pipe(const std::vector<std::string> &args)
{
    // Returned as it was constructed when the pipe or the process cannot be made. ADD_FAILURE has
    // then already marked the test as failed, and it is used because ASSERT needs a function that
    // returns void.
    ToolRun run;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    // The reading end is closed before the tool is started. The child cannot inherit it, so no
    // reader is left anywhere, and the very first write fails regardless of timing. Closing it
    // later would let a fast child write into the pipe's buffer and succeed.
    close(pipe_ends[0]);
    // Standard error goes to a file and not to a second pipe, so nothing has to be read while the
    // tool runs and the call can simply wait for its end.
    const std::string err = ::testing::TempDir() + "ymap-closed-pipe.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions are carried out in the child before the program starts. Descriptor 1 becomes
    // the writing end of the broken pipe, and descriptor 2 the file, which is truncated in case an
    // earlier run left one behind.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{YMAP_TOOL_PATH};
    // All words have to be in place before pointers to them are collected. A later insertion could
    // move the strings in memory and leave `argv` pointing at the old places.
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    // The argument list ends with a null pointer, as the exec family requires. The pointers refer
    // into `words`, which therefore stays alive until after the start.
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn returns the error number itself, and `pid` is set only when that number is 0.
    // The result is kept for a moment so that the clean-up below happens on both paths.
    const int spawned = posix_spawn(&pid, YMAP_TOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the writing end is closed before the result is examined, so it does not
    // leak when the start has failed. The child has its own copy.
    close(pipe_ends[1]);
    // The function must leave here when nothing was started, as `pid` then holds no process to
    // wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << YMAP_TOOL_PATH;
        return run;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A write to a pipe without readers raises SIGPIPE, which by default ends the process without
    // a message. Keeping this apart from the status lets the test tell a reported error from such
    // a death.
    run.signalled = WIFSIGNALED(wstatus);
    // A normal end gives the exit status itself. A death by signal is mapped to 128 plus its
    // number, as shells do: SIGPIPE, number 13, would appear as 141 and could not be mistaken for
    // the expected 4.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The file is read only after waitpid has returned, when the tool can no longer be writing to
    // it.
    run.err = slurp(err);
    unlink(err.c_str());
    return run;
}

TEST(Tool, AClosedOutputPipeEndsWithStatus4)
{
    // The list covers a translated document, a path listing, the help text and the version. The
    // last two do not pass through the translation at all, yet must treat a failed write in the
    // same way.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"to-native", kPolicy},
                                                 {"to-native", "--paths", kPolicy},
                                                 {"--help"},
                                                 {"--version"}}) {
        SCOPED_TRACE(args.back());
        ToolRun got = run_into_closed_pipe(args);
        // The tool has to survive the failed write and end by itself. The message checked below
        // can only be printed if the signal did not end the process first.
        EXPECT_FALSE(got.signalled);
        EXPECT_EQ(got.status, 4);
        EXPECT_EQ(got.err, "error: cannot write the output: Broken pipe\n");
    }
}

// RFC 8341 Appendix A.4 as printed binds the prefix "acme" to two namespaces on different path
// elements.  Each declaration goes to the native value made of that path and comes back on the path;
// the only change on the way back is the canonical order of the access-operations bits (RFC 7950
// 9.7.2: by position, create read update delete).
TEST(Tool, Rfc8341DataNodeRulesComeBackTheSame)
{
    // The test goes from IETF to native and back, and then compares with the fixture. The only
    // accepted difference is written out near the end.
    const std::string fixture = std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/ietf/rfc8341-a4.xml";
    ToolRun native = run_tool({"to-native", fixture}, "");
    // The native text is the input of the second half, so there is no point in going on without
    // it.
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(native.err, "");
    // The white space inside each value is part of the expectation: the path is carried over as
    // written, line breaks included. Two different namespaces appear under the one prefix acme,
    // each on the value that uses it. The last text has its line break straight after "interface",
    // so it cannot be satisfied by the value that goes on with a predicate.
    for (const char *value :
         {"<value xmlns:n=\"" IETF_NS "\">\n        /n:nacm\n      </value>",
          "<value xmlns:acme=\"http://example.com/ns/netconf\">\n        /acme:acme-netconf/acme:config-parameters\n",
          "<value xmlns:acme=\"http://example.com/ns/itf\">\n        "
          "/acme:interfaces/acme:interface[acme:name='dummy']\n",
          "<value xmlns:acme=\"http://example.com/ns/itf\">\n        /acme:interfaces/acme:interface\n"})
        EXPECT_NE(native.out.find(value), std::string::npos) << value << "\n" << native.out;

    // The native output is passed on unchanged, so the second run also shows that the tool can
    // read what it writes, with prefixes declared on single values.
    ToolRun back = run_tool({"to-ietf"}, native.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    std::string error;
    // The fixture and the returned document are both parsed and then written by source_to_xml.
    // This way the fixture's own formatting does not have to equal the layout the tool prints.
    auto original = yhost::SourceTree::from_file(fixture, &error);
    ASSERT_TRUE(original) << error;
    auto returned = yhost::SourceTree::from_xml(back.out, &error);
    ASSERT_TRUE(returned) << error;
    std::string expected = yhost::source_to_xml(original->root());
    // This is the order in which the fixture names its operations. The native form holds one flag
    // for each operation and no order, so the way back can only produce the canonical one.
    const std::string as_written = "<access-operations>read create update delete</access-operations>";
    size_t at = expected.find(as_written);
    // If the fixture no longer has this text, the test stops here with a clear cause. The replace
    // below would otherwise be called with a position that does not exist.
    ASSERT_NE(at, std::string::npos);
    // Only the first occurrence is changed. A second rule written in that order in the fixture
    // would need the same treatment, or the final comparison would fail on it.
    expected.replace(at, as_written.size(), "<access-operations>create read update delete</access-operations>");
    // Whole documents are compared, so a prefix bound to the wrong namespace, a rule out of place
    // or a lost element would show up here, even where the checks on single values did not look.
    EXPECT_EQ(yhost::source_to_xml(returned->root()), expected);
}

} // namespace
