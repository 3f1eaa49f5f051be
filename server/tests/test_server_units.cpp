// The device's own parts, alone: the framing check of client streams, the subtree filter, and the
// datastore's lock against commits.
#include <gtest/gtest.h>
#include <libyang/libyang.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datastore.hpp"
#include "framing.hpp"
#include "rule_path.hpp"
#include "subtree.hpp"

namespace
{

// The hello picks the framing for the rest of the stream: after base:1.1 the cases below expect
// chunks, after base:1.0 they expect messages closed by ]]>]]>. The hello itself ends with ]]>]]>
// in both.
const std::string kHello11 = "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>"
                             "urn:ietf:params:netconf:base:1.1</capability></capabilities></hello>]]>]]>";
const std::string kHello10 = "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>"
                             "urn:ietf:params:netconf:base:1.0</capability></capabilities></hello>]]>]]>";

// Feeds the stream in pieces of `piece` bytes; true when every piece is accepted.
bool accepted(const std::string &stream, size_t piece)
{
    // One check serves the whole stream, because it must remember between feeds which framing
    // applies and how much of a marker or chunk header it has seen. With pieces of one byte, every
    // marker and header is split.
    ymapd::FramingCheck check;
    // The piece must not be zero, or the loop would not advance. The last piece is cut to what is
    // left: 10 bytes in pieces of 7 are fed as 7 and 3.
    for (size_t at = 0; at < stream.size(); at += piece)
        if (!check.feed(stream.data() + at, std::min(piece, stream.size() - at)))
            return false;
    return true;
}

TEST(FramingCheck, StreamsByFraming)
{
    struct Case {
        const char *name;
        std::string stream;
        bool ok;
    };
    // In the first case the chunks of 5, 3 and 3 bytes join to <rpc></rpc>, then a second message
    // holds the single byte x. The last case announces 33554433 bytes, one more than 32 MiB, and
    // sends none of them, so the refusal has to come from the size in the header.
    const std::vector<Case> cases = {
        {"1.1 chunks", kHello11 + "\n#5\n<rpc>\n#3\n</r\n#3\npc>\n##\n\n#1\nx\n##\n", true},
        {"1.0 messages", kHello10 + "<rpc/>]]>]]><rpc/>]]>]]>", true},
        {"1.0 marker after a stray ]", kHello10 + "<a>]]]>]]>\n#0\n", true}, // "\n#0\n" is 1.0 text here
        {"size 0", kHello11 + "\n#0\n", false},
        {"size without digits", kHello11 + "\n#zz\n", false},
        {"leading zero", kHello11 + "\n#05\nabcde", false},
        {"11 digits", kHello11 + "\n#12345678901\n", false},
        {"over 4294967295", kHello11 + "\n#4294967296\n", false},
        {"1.0 framing on 1.1", kHello11 + "<rpc/>]]>]]>", false},
        {"no line feed after a chunk", kHello11 + "\n#3\nabc#3\nabc", false},
        {"bad end of chunks", kHello11 + "\n#3\nabc\n##x", false},
        {"chunk over the message limit", kHello11 + "\n#33554433\n", false},
    };
    // The verdict must not depend on how the bytes arrive, so each stream is fed in small pieces
    // and once as a whole.
    for (const Case &c : cases)
        for (size_t piece : {size_t(1), size_t(2), size_t(7), c.stream.size()})
            EXPECT_EQ(accepted(c.stream, piece), c.ok) << c.name << ", pieces of " << piece;
}

TEST(FramingCheck, MessageLimitCountsChunksOfOneMessage)
{
    std::string chunk = "\n#1048576\n" + std::string(1048576, 'a');
    std::string stream = kHello11;
    // Each chunk carries 1 MiB, so the open message now stands at 31 MiB.
    for (int i = 0; i < 31; ++i)
        stream += chunk;
    // The stream carries 33 MiB of chunk data, but as messages of 31 and 2 MiB. It passes only if
    // the count starts again at the end of chunks.
    EXPECT_TRUE(accepted(stream + "\n##\n" + chunk + chunk + "\n##\n", 65536)) << "each message under 32 MiB";
    // Without an end of chunks in between, the same 33 chunks are one message. No end follows, so
    // the refusal must come while the message is still open.
    EXPECT_FALSE(accepted(stream + chunk + chunk, 65536)) << "one message over 32 MiB";
    // Under 1.0 framing no size is announced, so the limit has to be found by counting: one byte
    // over 32 MiB with no ]]>]]> in sight.
    std::string big10 = kHello10 + std::string((32u << 20) + 1, 'a');
    EXPECT_FALSE(accepted(big10, 1 << 20));
}

// Runs the filter without a schema context, which gives the exact selection. A filter that selects
// nothing must still succeed and leave the output empty; false is for input that cannot be
// handled.
std::string filtered(const std::string &data, const std::string &filter)
{
    std::string out, error;
    EXPECT_TRUE(ymapd::subtree_filter(data, filter, &out, &error)) << error;
    return out;
}

// A rule path's form as RFC 8341 gives it for node-instance-identifier: absolute, steps of
// [prefix:]name or `*`, each with predicates that close.
TEST(RulePathForm, AbsoluteStepsWithClosedPredicates)
{
    // The form is judged from the text alone, with no schema at hand, so a name needs no module
    // behind it. Inside quotes a bracket is plain text: in [y="]"] the first ] belongs to the
    // value and the second closes the predicate. A quote is closed by its own kind only, so
    // [x="1'] stays open.
    struct Case {
        const char *text;
        bool path;
    } cases[] = {
        {"/", true},
        {"/nacm/groups", true},
        {"/ietf-netconf-acm:nacm", true},
        {"/if:interfaces/if:interface[if:name='eth0']", true},
        {"/nacm/rule-list/*", true},
        {"/*", true},
        {"/a/b[x='1'][y=\"]\"]/c", true},
        {"/a/b[.='[']", true},
        {"/a/b[1]", true},
        {"/a_b.c-d/_e", true},
        {"", false},
        {"nacm/groups", false},
        {"//", false},
        {"//nacm", false},
        {"/nacm//groups", false},
        {"/nacm/", false},
        {"not a path[", false},
        {"/nacm groups", false},
        {"/nacm/groups ", false},
        {"/1nacm", false},
        {"/if:", false},
        {":nacm", false},
        {"/a:b:c", false},
        {"/*x", false},
        {"/a[", false},
        {"/a[]", false},
        {"/a[ ]", false},
        {"/a[x='1]", false},
        {"/a[x=\"1']", false},
        {"/a[[x]", false},
        {"/a]", false},
        {"/a[x]b", false},
        {"/a[x]/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ymapd::rule_path_form(c.text), c.path) << c.text;
}

TEST(SubtreeFilter, SelectionContainmentAndContentMatch)
{
    // The data is two top-level elements side by side, not one document root. The two l entries
    // differ in k and v, and e is repeated, so a case can tell one match from several.
    const std::string data = "<top xmlns=\"urn:a\"><x>1</x><l><k>a</k><v>1</v></l><l><k>b</k><v>2</v></l>"
                             "<c><d>3</d></c><e>p</e><e>q</e><e>r</e></top><other xmlns=\"urn:b\"><y/></other>";
    struct Case {
        const char *name, *filter, *expected;
    };
    // A filter leaf with text is a condition and an empty one selects. With <k>a</k><k/> the first
    // k picks entry a and the second asks for k alone, so v is left out; without the second the
    // whole entry is returned. Results keep the order of the data: asking for r then p gives p
    // then r. When nothing is left, top goes too.
    const Case cases[] = {
        {"selection", "<top xmlns=\"urn:a\"><x/></top>", "<top xmlns=\"urn:a\"><x>1</x></top>"},
        {"content match keeps the whole entry", "<top xmlns=\"urn:a\"><l><k>b</k></l></top>",
         "<top xmlns=\"urn:a\"><l><k>b</k><v>2</v></l></top>"},
        {"content match with a selection", "<top xmlns=\"urn:a\"><l><k>a</k><k/></l></top>",
         "<top xmlns=\"urn:a\"><l><k>a</k></l></top>"},
        {"failed content match drops the set", "<top xmlns=\"urn:a\"><l><k>z</k></l></top>", ""},
        {"sibling content matches all hold", "<top xmlns=\"urn:a\"><x>1</x><c/></top>",
         "<top xmlns=\"urn:a\"><x>1</x><c><d>3</d></c></top>"},
        {"sibling content match fails", "<top xmlns=\"urn:a\"><x>2</x><c/></top>", ""},
        {"leaf-list content match beside a selection keeps the matching entry",
         "<top xmlns=\"urn:a\"><x/><e>q</e></top>", "<top xmlns=\"urn:a\"><x>1</x><e>q</e></top>"},
        {"two leaf-list content matches keep both entries", "<top xmlns=\"urn:a\"><x/><e>r</e><e>p</e></top>",
         "<top xmlns=\"urn:a\"><x>1</x><e>p</e><e>r</e></top>"},
        {"leaf-list content match that fails", "<top xmlns=\"urn:a\"><x/><e>z</e></top>", ""},
        {"other namespace", "<top xmlns=\"urn:b\"/>", ""},
        {"no namespace matches any", "<other/>", "<other xmlns=\"urn:b\"><y/></other>"},
        {"empty filter", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filtered(data, c.filter), c.expected) << c.name;
}

// The device's native selection, widened by the schema: a container whose filter holds content
// matches only selects its list entry whole, and the wide selection always holds the exact one.
TEST(SubtreeFilter, WideSelectionTakesTheEntryOfAContainerMatchedByContent)
{
    ly_ctx *ctx = nullptr;
    ASSERT_EQ(ly_ctx_new(nullptr, 0, &ctx), LY_SUCCESS);
    // ASSERT macros return from the test at once, so the context is owned here to be freed on that
    // way out as well.
    std::unique_ptr<ly_ctx, void (*)(ly_ctx *)> hold(ctx, [](ly_ctx *c) { ly_ctx_destroy(c); });
    // The schema is what tells the container t from the list entry l; in the XML alone both are
    // just elements with children.
    const char *module = "module a { namespace \"urn:a\"; prefix a;"
                         "  container top { list l { key k; leaf k { type string; } leaf v { type string; }"
                         "    container t { leaf y { type string; } leaf-list z { type string; } } } } }";
    ASSERT_EQ(lys_parse_mem(ctx, module, LYS_IN_YANG, nullptr), LY_SUCCESS);
    // Both entries have y 1 but share no z, so a filter on y matches both and one on z tells them
    // apart.
    const std::string a = "<l><k>a</k><t><y>1</y><z>2</z></t><v>1</v></l>";
    const std::string b = "<l><k>b</k><t><y>1</y><z>3</z><z>4</z></t><v>2</v></l>";
    // An empty body stays empty, as the filter prints no empty top when nothing is selected.
    auto top = [](const std::string &body) { return body.empty() ? body : "<top xmlns=\"urn:a\">" + body + "</top>"; };
    const std::string data = top(a + b);
    struct Case {
        const char *name;
        std::string filter, exact, wide;
    };
    // In the first case z 4 and y 1 both hold in entry b. The exact result is its whole t, z 3
    // included, but without k or v; the wide one is all of b. A selection beside t, such as <k/>,
    // or inside it, such as <y/>, stops the widening, so both results are equal there. A t that
    // does not match gives nothing itself, yet does not drop a leaf beside it that does: v 2 still
    // returns from b.
    const Case cases[] = {
        {"container matched by content", top("<l><t><z>4</z><y>1</y></t></l>"),
         top("<l><t><y>1</y><z>3</z><z>4</z></t></l>"), top(b)},
        {"container matched in two entries", top("<l><t><y>1</y></t></l>"),
         top("<l><t><y>1</y><z>2</z></t></l><l><t><y>1</y><z>3</z><z>4</z></t></l>"), top(a + b)},
        {"container and leaf matched by content", top("<l><v>1</v><t><y>1</y></t></l>"),
         top("<l><t><y>1</y><z>2</z></t><v>1</v></l>"), top(a)},
        {"container that does not match", top("<l><t><z>9</z></t></l>"), "", ""},
        {"container that does not match beside a leaf that does", top("<l><v>2</v><t><z>2</z></t></l>"),
         top("<l><v>2</v></l>"), top("<l><v>2</v></l>")},
        {"container beside a selection", top("<l><k/><t><z>3</z></t></l>"),
         top("<l><k>a</k></l><l><k>b</k><t><y>1</y><z>3</z><z>4</z></t></l>"),
         top("<l><k>a</k></l><l><k>b</k><t><y>1</y><z>3</z><z>4</z></t></l>")},
        {"container with a selection inside", top("<l><t><z>3</z><y/></t></l>"), top("<l><t><y>1</y><z>3</z></t></l>"),
         top("<l><t><y>1</y><z>3</z></t></l>")},
        {"a list entry is no container", top("<l><v>1</v></l>"), top(a), top(a)},
    };
    for (const Case &c : cases) {
        std::string exact, wide, error;
        EXPECT_TRUE(ymapd::subtree_filter(data, c.filter, &exact, &error)) << error;
        // The context is the sole difference from the call above, so any difference in the results
        // comes from the schema.
        EXPECT_TRUE(ymapd::subtree_filter(data, c.filter, &wide, &error, ctx)) << error;
        EXPECT_EQ(exact, c.exact) << c.name;
        EXPECT_EQ(wide, c.wide) << c.name;
    }
}

TEST(SubtreeFilter, RefusesTextThatIsNotXml)
{
    std::string out, error;
    EXPECT_FALSE(ymapd::subtree_filter("<a>", "<a/>", &out, &error));
    EXPECT_FALSE(error.empty());
}

// A datastore on an empty temporary folder, with the native configuration module.
class DatastoreLock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters in place, so dir_ is a writable
        // array and holds the real path only from here on.
        ASSERT_NE(mkdtemp(dir_), nullptr);
        ASSERT_EQ(ly_ctx_new(YMAP_SOURCE_YANG_DIR, LY_CTX_DISABLE_SEARCHDIR_CWD, &ctx_), LY_SUCCESS);
        ASSERT_NE(ly_ctx_load_module(ctx_, "Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr, nullptr), nullptr);
        std::string error;
        ASSERT_TRUE(store_.open(ctx_, dir_, &error)) << error;
    }
    void TearDown() override
    {
        // The store goes first, because libyang data refers to the schema in its context and must
        // be freed before it. The store's own destructor would run too late, after this method.
        store_.unload();
        ly_ctx_destroy(ctx_);
        // rmdir removes only an empty folder, so the stored file has to go first.
        unlink((std::string(dir_) + "/running.xml").c_str());
        rmdir(dir_);
    }
    // Commits as the given session. Without a change of its own the edit touches nothing and
    // reports success, so the result then depends on the lock and not on the data.
    bool edit(uint32_t session, ymapd::Refusal *refusal, const ymapd::Datastore::Change &change = nullptr)
    {
        return store_.commit(
            change ? change : [](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) { return true; }, {}, true, refusal,
            session);
    }

    char dir_[32] = "/tmp/ymapd-unit-XXXXXX";
    ly_ctx *ctx_ = nullptr;
    ymapd::Datastore store_;
};

TEST_F(DatastoreLock, AnEditOfAnotherSessionIsRefusedWithinTheCommit)
{
    uint32_t holder = 0;
    ASSERT_TRUE(store_.lock(2, &holder));
    ymapd::Refusal refusal;
    EXPECT_FALSE(edit(1, &refusal));
    EXPECT_EQ(refusal.tag, "in-use");
    EXPECT_TRUE(refusal.protocol);
    // The holder's own lock does not stand in its way.
    EXPECT_TRUE(edit(2, &refusal)) << refusal.message;
}

TEST_F(DatastoreLock, NoLockIsGrantedWhileACommitRuns)
{
    // Written by the locking thread and read by the committing one while both run, hence atomic.
    std::atomic<bool> granted{false};
    // Declared outside the change so that it outlives it. Joining inside the change would hang,
    // since the lock waits for the commit and the commit would wait for the thread.
    std::thread locker;
    ymapd::Refusal refusal;
    bool stored = edit(1, &refusal, [&](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) {
        locker = std::thread([&] {
            uint32_t holder = 0;
            granted = store_.lock(2, &holder);
        });
        // Gives the other thread time to reach the lock while the commit is still running. A lock
        // granted in that time makes the change return false, and the check on stored then fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !granted; // the lock waits until this commit is stored
    });
    // The commit is over, so the waiting lock can now be granted. Joining first makes the read of
    // granted below final, and a thread still joinable at its destruction would end the program.
    locker.join();
    EXPECT_TRUE(stored);
    EXPECT_TRUE(granted);
}

} // namespace
