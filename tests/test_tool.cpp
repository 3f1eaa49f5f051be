// The ymap-nacm command line, driven as a user drives it: arguments and standard input in, exit
// status, standard output and standard error out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

using namespace ymaptest;

namespace {

#define IETF_NS YMAP_IETF_NACM_NS
#define CFG_NS YMAP_NATIVE_CFG_NS
#define OPER_NS YMAP_NATIVE_OPER_NS
#define BASE_NS "urn:ietf:params:xml:ns:netconf:base:1.0"
#define IF_NS "urn:ietf:params:xml:ns:yang:ietf-interfaces"
#define SYS_NS "urn:ietf:params:xml:ns:yang:ietf-system"

// One run of the command line.  `out` is the whole standard output, or a piece of it when
// `out_piece` is set; `err` a piece of standard error, which must otherwise stay empty.  Every failure
// writes nothing to standard output.
struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err = "";
    bool out_piece = false;
};

const std::string kPlugin = YMAP_PLUGIN_PATH;
const std::string kHostLibrary = YMAP_HOST_LIBRARY_PATH; // a shared object without the entry points
const std::string kPolicy = std::string(YMAP_SOURCE_DIR) + "/examples/ietf-policy.xml";

// Small inputs.
const std::string kIetfGroup = "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default>"
                               "<groups><group><name>g</name><user-name>u</user-name></group></groups></nacm>";
const std::string kNativeGroup = "<nacm xmlns=\"" CFG_NS "\">\n"
                                 "  <read-default>deny</read-default>\n"
                                 "  <groups>\n"
                                 "    <group>\n"
                                 "      <group-name>g</group-name>\n"
                                 "      <user-name>u</user-name>\n"
                                 "    </group>\n"
                                 "  </groups>\n"
                                 "</nacm>\n";
const std::string kIetfGroupOut = "<nacm xmlns=\"" IETF_NS "\">\n"
                                  "  <read-default>deny</read-default>\n"
                                  "  <groups>\n"
                                  "    <group>\n"
                                  "      <name>g</name>\n"
                                  "      <user-name>u</user-name>\n"
                                  "    </group>\n"
                                  "  </groups>\n"
                                  "</nacm>\n";
const std::string kCounterFilter = "<nacm xmlns='" IETF_NS "'><groups/><denied-operations/></nacm>";
const std::string kCounters = "<aaa-nacm xmlns='" OPER_NS "'><counters><denied-operations>17</denied-operations>"
                              "</counters></aaa-nacm>";
const std::string kGroupsRead = "/nacm\n/nacm/groups\n/nacm/groups/group\n/nacm/groups/group/group-name\n"
                                "/nacm/groups/group/user-name\n";

std::string in_filter(const std::string &content)
{
    return "<filter xmlns='" BASE_NS "' type='subtree'>" + content + "</filter>";
}

// A copy of the plug-in in a directory of its own, away from the translator; removed on destruction.
struct PluginCopy {
    std::string dir = ::testing::TempDir() + "ymap-plugin-XXXXXX";
    std::string path;
    PluginCopy()
    {
        if (mkdtemp(dir.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        path = dir + "/copy-of-the-plugin.so";
        std::ofstream(path, std::ios::binary) << slurp(kPlugin);
    }
    ~PluginCopy()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

TEST(Tool, CommandLine)
{
    const PluginCopy plugin_copy;
    const std::vector<Case> cases = {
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
        {"insert after, listed", {"to-native", "--paths"},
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
        {"an example file", {"to-native", kPolicy}, "", 0, "<value xmlns:if=\"" IF_NS "\">/if:interfaces</value>", "", true},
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
         kGroupsRead},
        {"--kind=0", {"to-native", "--kind=0", "--paths"}, kCounterFilter, 0, kGroupsRead},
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
        {"--kind 15 is an edit", {"to-native", "--kind", "15"}, kIetfGroup, 0, kNativeGroup},
        {"--kind 3 needs no list key, unlike 1, 8 and 15",
         {"to-native", "--kind", "3", "--paths"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         0,
         "/nacm\n/nacm/rulelist-classes\n/nacm/rulelist-classes/rulelist-class\n"
         "/nacm/rulelist-classes/rulelist-class/group-names\n"
         "/nacm/rulelist-classes/rulelist-class/group-names/group-name = g\n"},

        // ---- to-ietf
        {"native configuration", {"to-ietf"}, kNativeGroup, 0, kIetfGroupOut},
        {"native rule path keeps its prefix",
         {"to-ietf"},
         "<nacm xmlns='" CFG_NS "' xmlns:if='" IF_NS "'><rulelist-classes><rulelist-class>"
         "<ordering-index>l</ordering-index><rulelist-name>l</rulelist-name><rules><rule>"
         "<ordering-index>r</ordering-index><rule-name>r</rule-name>"
         "<rule-type><type>data-node</type><value>/if:interfaces</value></rule-type>"
         "</rule></rules></rulelist-class></rulelist-classes></nacm>",
         0,
         "<nacm xmlns=\"" IETF_NS "\">\n"
         "  <rule-list>\n"
         "    <name>l</name>\n"
         "    <rule>\n"
         "      <name>r</name>\n"
         "      <path xmlns:if=\"" IF_NS "\">/if:interfaces</path>\n"
         "    </rule>\n"
         "  </rule-list>\n"
         "</nacm>\n"},
        {"counters read as get by default",
         {"to-ietf", "--paths"},
         kCounters,
         0,
         "/nacm\n/nacm/denied-operations = 17\n"},
        {"counters under get-config: nothing", {"to-ietf", "--kind", "get-config"}, kCounters, 0, ""},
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
         "error: YMAP_E_BAD_VALUE (0xAAF2FC00) at access-operations"},
        {"unsupported tag in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><bogus/></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at bogus"},
        {"rule list without its key, kind 8",
         {"to-native", "--kind", "8"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         1,
         "",
         "error: YMAP_E_KEY (0xAAF2EE00) at name"},
        {"rule list without its key, kind 15",
         {"to-native", "--kind", "15"},
         "<nacm xmlns='" IETF_NS "'><rule-list><group>g</group></rule-list></nacm>",
         1,
         "",
         "error: YMAP_E_KEY (0xAAF2EE00) at name"},
        // Counters are state: every edit kind refuses them, the configuration beside them included.
        {"denied-notifications in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><denied-notifications>0</denied-notifications></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at denied-notifications"},
        {"denied-operations beside configuration, kind 15",
         {"to-native", "--kind", "15"},
         "<nacm xmlns='" IETF_NS "'><read-default>deny</read-default><denied-operations>1</denied-operations></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at denied-operations"},
        {"denied-data-writes in an rpc edit-config",
         {"to-native"},
         "<rpc xmlns='" BASE_NS "'><edit-config><target><running/></target><config><nacm xmlns='" IETF_NS "'>"
         "<denied-data-writes>2</denied-data-writes></nacm></config></edit-config></rpc>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_TAG (0xAAF2EC00) at denied-data-writes"},
        {"foreign content in an edit",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "'><x xmlns='urn:other'/></nacm>",
         1,
         "",
         "error: YMAP_E_UNSUPPORTED_AUGMENT (0xAAF2F600) at x"},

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
        {"prefix nc of a value kept for the operations",
         {"to-native"},
         "<nacm xmlns='" IETF_NS "' xmlns:b='" BASE_NS "' xmlns:nc='urn:x'>\n<rule-list><name>l</name>\n"
         "<rule b:operation='merge'><name>r</name>\n<path>/nc:x</path></rule></rule-list></nacm>",
         3,
         "",
         "error: <stdin>: line 4: prefix 'nc' is bound to urn:x, but the output needs it for " BASE_NS},

        // ---- bad usage
        {"no command", {}, "", 2, "", "missing command"},
        {"unknown command", {"to-yang"}, "", 2, "", "unknown command 'to-yang'"},
        {"unknown kind", {"to-native", "--kind", "merge"}, "", 2, "", "invalid kind 'merge'"},
        {"kind out of range", {"to-native", "--kind", "4294967296"}, "", 2, "", "invalid kind"},
        {"--kind without a value", {"to-native", "--kind"}, "", 2, "", "option --kind needs a value"},
        {"unknown log level", {"to-native", "--log", "debug"}, "", 2, "", "invalid log level 'debug'"},
        {"unknown option", {"to-native", "--fast"}, "", 2, "", "unknown option --fast"},
        {"value for a flag", {"to-native", "--paths=yes"}, "", 2, "", "option --paths takes no value"},
        {"two files", {"to-native", "a.xml", "b.xml"}, "", 2, "", "too many arguments"},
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
        {"--version", {"--version"}, "", 0, "ymap-nacm 1.", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun got = run_tool(c.args, c.input);
        EXPECT_EQ(got.status, c.status) << "stderr: " << got.err;
        if (c.out_piece)
            EXPECT_NE(got.out.find(c.out), std::string::npos) << "stdout:\n" << got.out;
        else
            EXPECT_EQ(got.out, c.out);
        if (c.err.empty())
            EXPECT_EQ(got.err, "");
        else
            EXPECT_NE(got.err.find(c.err), std::string::npos) << "stderr:\n" << got.err;
    }
}

// RFC 8341 Appendix A.4 as printed binds the prefix "acme" to two namespaces on different path
// elements.  Each declaration goes to the native value made of that path and comes back on the path;
// the only change on the way back is the canonical order of the access-operations bits (RFC 7950
// 9.7.2: by position, create read update delete).
TEST(Tool, Rfc8341DataNodeRulesComeBackTheSame)
{
    const std::string fixture = std::string(YMAP_SOURCE_DIR) + "/tests/fixtures/ietf/rfc8341-a4.xml";
    ToolRun native = run_tool({"to-native", fixture}, "");
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(native.err, "");
    for (const char *value :
         {"<value xmlns:n=\"" IETF_NS "\">\n        /n:nacm\n      </value>",
          "<value xmlns:acme=\"http://example.com/ns/netconf\">\n        /acme:acme-netconf/acme:config-parameters\n",
          "<value xmlns:acme=\"http://example.com/ns/itf\">\n        /acme:interfaces/acme:interface[acme:name='dummy']\n",
          "<value xmlns:acme=\"http://example.com/ns/itf\">\n        /acme:interfaces/acme:interface\n"})
        EXPECT_NE(native.out.find(value), std::string::npos) << value << "\n" << native.out;

    ToolRun back = run_tool({"to-ietf"}, native.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    std::string error;
    auto original = yhost::SourceTree::from_file(fixture, &error);
    ASSERT_TRUE(original) << error;
    auto returned = yhost::SourceTree::from_xml(back.out, &error);
    ASSERT_TRUE(returned) << error;
    std::string expected = yhost::source_to_xml(original->root());
    const std::string as_written = "<access-operations>read create update delete</access-operations>";
    size_t at = expected.find(as_written);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, as_written.size(), "<access-operations>create read update delete</access-operations>");
    EXPECT_EQ(yhost::source_to_xml(returned->root()), expected);
}

} // namespace
