// The translator on bad input: every case gets a clear message on stderr, its documented exit code
// (1 refused translation, 2 bad usage, 3 unreadable or malformed input, 4 modules not loadable),
// nothing on stdout, and no crash or sanitizer report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.hpp"
#include "ymap_ietf_nacm.h"

using namespace ymaptest;

namespace
{

// Runs the translator with `args` (words separated by blanks) in a directory of this test's, where
// input.xml holds `input`; `input` is on its standard input too.
ToolRun run_in_dir(const std::string &args, const std::string &input)
{
    // Made once for the run and taken away at its end.
    static const struct Dir {
        std::string path;
        // Runs at the first call of run_in_dir, and the later calls of the same process share the
        // directory. Test processes running side by side get different directories and cannot
        // overwrite each other's input.
        Dir()
        {
            // mkdtemp writes the final name over the X characters, so it needs a buffer it may
            // change, not a literal; the result is copied into path before the buffer goes away.
            std::string pattern = ::testing::TempDir() + "ymap-bad-input-XXXXXX";
            path = mkdtemp(pattern.data());
        }
        // rmdir removes only an empty directory, so the input file has to go first.
        ~Dir()
        {
            unlink((path + "/input.xml").c_str());
            rmdir(path.c_str());
        }
    } scratch;
    const std::string &dir = scratch.path;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool starts. Opening it drops the content of the case before, and binary
    // mode keeps junk bytes as they are.
    std::ofstream(dir + "/input.xml", std::ios::binary) << input;
    // Splits at white space and knows no quotes, so an argument cannot hold a blank: "to-native
    // --kind edit input.xml" becomes four arguments.
    std::istringstream words(args);
    std::vector<std::string> argv;
    for (std::string word; words >> word;)
        argv.push_back(word);
    // The tool gets the directory apart from the arguments, so the cases can name the file as
    // plain input.xml and expect that same short name in the messages.
    return run_tool(argv, input, dir);
}

// Makes the IETF namespace the default one, so the elements written inside need no prefix. The
// single quotes keep the XML readable within C++ strings.
const std::string kIetf = "xmlns='" YMAP_IETF_NACM_NS "'";
// Binds a prefix and leaves the default namespace alone, so it can stand beside kIetf on one
// element.
const std::string kNc = "xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'";
// An array and not a pointer, because the content has zero bytes: only sizeof gives its length,
// less one for the terminator. The literal is split after the first byte because a hex escape
// takes in all hex digits that follow, and E is one.
const char kJunk[] = "\x7f"
                     "ELF\x02\x01\x01\0\0\xff\xfe<\x01>\x80\xc3(";

std::string rule_with(const std::string &leaves)
{
    return "<nacm " + kIetf + "><rule-list><name>l</name><rule><name>r</name>" + leaves + "</rule></rule-list></nacm>";
}

// For example, nested("deep", 2) gives <a><a>deep</a></a>. The elements have no prefix, so they
// belong to whatever default namespace surrounds them.
std::string nested(const std::string &inside, int depth)
{
    std::string x;
    for (int i = 0; i < depth; ++i)
        x += "<a>";
    x += inside;
    for (int i = 0; i < depth; ++i)
        x += "</a>";
    return x;
}

// The message is looked for anywhere on stderr, so a case can stop before wording or a column it
// does not want to fix. Where it ends in a newline, it also requires that nothing follows on that
// line.
struct BadCase {
    const char *name;
    std::string args; // input.xml (and standard input) hold the input
    std::string input;
    int exit_code;
    std::string message; // must appear on stderr
};

TEST(BadInput, ClearMessageDocumentedExitCodeNothingOnStdout)
{
    const std::vector<BadCase> cases = {
        {"malformed XML", "to-native input.xml", "<nacm " + kIetf + "><groups></nacm>", 3,
         "error: input.xml: line 1, column "},
        {"truncated document", "to-native input.xml", "<nacm " + kIetf + ">\n<groups><group>\n<name>g</name>\n", 3,
         "error: input.xml: line 4, column 1: the document ends inside element 'group' (line 2), before it is closed"},
        {"internal entity", "to-native input.xml",
         "<?xml version='1.0'?>\n<!DOCTYPE nacm [<!ENTITY corp 'example.com'>]>\n<nacm " + kIetf +
             "><groups><group><name>g</name><user-name>bob@&corp;</user-name></group></groups></nacm>",
         3, "error: input.xml: line 2, column 16: a document type declaration (<!DOCTYPE nacm>) is not accepted"},
        {"external entity to a local file", "to-native input.xml",
         "<!DOCTYPE nacm [<!ENTITY corp SYSTEM 'input.xml'>]><nacm " + kIetf +
             "><groups><group><name>g</name><user-name>&corp;</user-name></group></groups></nacm>",
         3, "error: input.xml: line 1, column 16: a document type declaration (<!DOCTYPE nacm>) is not accepted"},
        {"entity bomb", "to-native input.xml",
         "<?xml version='1.0'?>\n<!DOCTYPE nacm [\n<!ENTITY a 'aaaaaaaaaa'>\n<!ENTITY b "
         "'&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>\n"
         "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>\n<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>\n]>\n<nacm " +
             kIetf + "><groups><group><name>&d;&d;&d;&d;</name></group></groups></nacm>",
         3, "error: input.xml: line 2, column 16: a document type declaration (<!DOCTYPE nacm>) is not accepted"},
        {"operation without a namespace on a rule", "to-native input.xml",
         "<nacm " + kIetf +
             ">\n<rule-list><name>l</name>\n<rule operation='delete'><name>r</name></rule></rule-list></nacm>",
         3,
         "error: input.xml: line 3, column 7: attribute 'operation' (no namespace) on element 'rule' is not "
         "understood: an edit operation is 'operation' in urn:ietf:params:xml:ns:netconf:base:1.0"},
        {"insert before an entry named by another leaf", "to-native input.xml",
         "<nacm " + kIetf +
             " xmlns:yang='urn:ietf:params:xml:ns:yang:1'><rule-list><name>l</name>"
             "<rule yang:insert='before' yang:key=\"[comment='c']\"><name>r</name></rule></rule-list></nacm>",
         3, "is not a predicate on its key: [nacm:name='...']"},
        {"insert in a read filter", "to-native input.xml",
         "<filter xmlns='urn:ietf:params:xml:ns:netconf:base:1.0'><nacm " + kIetf +
             " xmlns:yang='urn:ietf:params:xml:ns:yang:1'><rule-list yang:insert='first'><name>l</name></rule-list>"
             "</nacm></filter>",
         3, "error: input.xml: line 1: yang:insert on 'rule-list' cannot be carried: a read has no order to change"},
        {"an operation on the config wrapper", "to-native input.xml",
         "<config xmlns='urn:ietf:params:xml:ns:netconf:base:1.0' " + kNc + "\nnc:operation='delete'><nacm " + kIetf +
             "/></config>",
         3, "error: input.xml: line 1: operation on 'config' is not a data node's\n"},
        {"an unknown default-operation", "to-native input.xml",
         "<edit-config xmlns='urn:ietf:params:xml:ns:netconf:base:1.0'><default-operation>erase</default-operation>"
         "<config><nacm " +
             kIetf + "/></config></edit-config>",
         3, "error: input.xml: line 1: default-operation 'erase' is not merge, replace or none\n"},
        {"YANG modules not found", "to-native --yang-dir /nonexistent input.xml", "<nacm " + kIetf + "/>", 4,
         "error: cannot load the YANG modules: the folder /nonexistent does not hold the modules"},
        {"malformed on a later line", "to-native input.xml", "<nacm " + kIetf + ">" + std::string(9, '\n') + "<</nacm>",
         3, "error: input.xml: line 10, column "},
        {"malformed XML on stdin", "to-native -", "<nacm " + kIetf + "><</nacm>", 3, "error: <stdin>: line 1, column "},
        {"unknown top element", "to-native input.xml", "<policy " + kIetf + "/>", 3,
         "error: input.xml: unknown top element 'policy' in namespace " YMAP_IETF_NACM_NS},
        {"unknown namespace", "to-native input.xml", "<nacm xmlns='urn:example:other'/>", 3,
         "error: input.xml: unknown top element 'nacm' in namespace urn:example:other"},
        {"native data given to to-native", "to-native input.xml", "<nacm xmlns='" YMAP_NATIVE_CFG_NS "'/>", 3,
         "error: input.xml: unknown top element 'nacm' in namespace " YMAP_NATIVE_CFG_NS},
        {"IETF data given to to-ietf", "to-ietf input.xml", "<nacm " + kIetf + "/>", 3,
         "error: input.xml: unknown top element 'nacm' in namespace " YMAP_IETF_NACM_NS},
        {"empty file", "to-native input.xml", "", 3, "error: input.xml: line 1, column 1: "},
        {"binary junk", "to-ietf input.xml", std::string(kJunk, sizeof kJunk - 1), 3,
         "error: input.xml: line 1, column 1: "},
        {"elements nested beyond the reader's limit", "to-native input.xml",
         "<nacm " + kIetf + ">" + nested("", 20000) + "</nacm>", 3, "error: input.xml: line 1, column "},
        {"deeply nested foreign content in an edit", "to-native --kind edit input.xml",
         rule_with("<x xmlns='urn:example:deep'>" + nested("deep", 200) + "</x>"), 1,
         "error: YMAP_E_UNSUPPORTED_AUGMENT (0xAAF2F600) at /nacm/rule-list[name='l']/rule[name='r']/x (line 1)\n"},
        {"very long bad access operations", "to-native --kind edit input.xml",
         rule_with("<access-operations>" + std::string(1 << 20, 'x') + "</access-operations>"), 1,
         "error: YMAP_E_BAD_VALUE (0xAAF2FC00) at /nacm/rule-list[name='l']/rule[name='r']/access-operations (line 1): "
         "'" +
             std::string(60, 'x') + "...' is not an access operation (create, read, update, delete, exec or *)\n"},
        {"very long run of operations", "to-native --kind edit input.xml",
         rule_with("<access-operations>" +
                   [] {
                       // Gives 50,000 times seven characters, 350,000 in all. Each word is an
                       // operation the translator knows, so the expected error is another one than
                       // for the unknown value above.
                       std::string v;
                       for (int i = 0; i < 50000; ++i)
                           v += "read \t ";
                       return v;
                   }() +
                   "</access-operations>"),
         1,
         "error: YMAP_E_INVALID_ARG (0xAAF2A000) at /nacm/rule-list[name='l']/rule[name='r']/access-operations (line "
         "1): "
         "'read "},
        {"unknown operation attribute", "to-native input.xml",
         "<nacm " + kIetf + " " + kNc + "><groups nc:operation='frobnicate'/></nacm>", 3,
         "unknown operation 'frobnicate'"},
        {"an overlong form in a CDATA section", "to-native input.xml",
         "<nacm " + kIetf + "><groups><group><name><![CDATA[x\xC1\xBEy]]></name></group></groups></nacm>", 3,
         "error: input.xml: line 1, column 90: Input is not proper UTF-8, indicate encoding !\nBytes: 0xC1 0xBE 0x79"},
        {"a surrogate in a CDATA section", "to-native input.xml",
         "<nacm " + kIetf + "><groups><group><name><![CDATA[\xED\xA0\x80]]></name></group></groups></nacm>", 3,
         "Input is not proper UTF-8, indicate encoding !\nBytes: 0xED 0xA0 0x80"},
        {"a sequence cut short in a CDATA section", "to-native input.xml",
         "<nacm " + kIetf + "><groups><group><name><![CDATA[ab\xE2\x82]]></name></group></groups></nacm>", 3,
         "Input is not proper UTF-8, indicate encoding !\nBytes: 0xE2 0x82 0x5D 0x5D"},
        {"unreadable file", "to-native missing.xml", "", 3, "error: cannot open missing.xml: "},
        {"unknown option", "to-native --frobnicate input.xml", "<nacm " + kIetf + "/>", 2,
         "ymap-nacm: unknown option --frobnicate\nTry 'ymap-nacm --help' for more information.\n"},
        {"unknown kind", "to-native --kind sideways input.xml", "<nacm " + kIetf + "/>", 2,
         "ymap-nacm: invalid kind 'sideways'"},
        {"unknown command", "sideways input.xml", "<nacm " + kIetf + "/>", 2, "ymap-nacm: unknown command 'sideways'"},
    };
    for (const BadCase &c : cases) {
        // Names the case in every failure below, since the checks themselves are the same for all.
        SCOPED_TRACE(c.name);
        ToolRun r = run_in_dir(c.args, c.input);
        // Checked apart from the exit code, so that a crash is reported as one.
        EXPECT_FALSE(r.signalled) << "killed by a signal";
        EXPECT_EQ(r.status, c.exit_code) << r.err.substr(0, 2000);
        // Holds for the refused translations too: they fail only after the input has been read,
        // and still no partial output may appear.
        EXPECT_EQ(r.out, "") << "output written on a failure";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err.substr(0, 2000);
        // Some inputs are a megabyte long, so this fails if a message repeats the whole value.
        EXPECT_LT(r.err.size(), 4096u) << "the message is not short";
        // A sanitizer can print a report and let the program go on to its normal exit code, so the
        // text of stderr has to be searched as well.
        for (const char *report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(r.err.find(report), std::string::npos) << r.err.substr(0, 2000);
    }
}

// A long value that is valid goes through whole; nothing is cut or refused.
TEST(BadInput, VeryLongValidValueTranslates)
{
    // One megabyte, the same length as the access-operations value refused above, so it is the
    // content that decides there and not the size.
    const std::string comment(1 << 20, 'c');
    ToolRun r = run_in_dir("to-native --kind edit input.xml", rule_with("<comment>" + comment + "</comment>"));
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
    // Searches for the entire value, so the loss of a single character fails the test.
    EXPECT_NE(r.out.find(comment), std::string::npos);
    // An empty start means that all of stderr is empty; cutting it merely keeps the report of a
    // failure short.
    EXPECT_EQ(r.err.substr(0, 2000), "");
}

// UTF-8 of every length in a CDATA section is text like any other.
TEST(BadInput, WellFormedUtf8InCdataTranslates)
{
    // The counterpart of the three refused CDATA cases: a check of the encoding that is too strict
    // would pass those and fail here.
    const std::string name = "\x41\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\xF4\x8F\xBF\xBF";
    ToolRun r = run_in_dir("to-native input.xml", "<nacm " + kIetf + "><groups><group><name><![CDATA[" + name +
                                                      "]]></name></group></groups></nacm>");
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
    // The text must come out byte for byte, not as character references, in the native element
    // group-name that stands for the name of the input.
    EXPECT_NE(r.out.find("<group-name>" + name + "</group-name>"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

} // namespace
