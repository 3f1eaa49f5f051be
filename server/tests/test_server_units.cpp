// The device's own parts, alone: the framing check of client streams, the subtree filter, and the
// datastore's lock against commits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "datastore.hpp"
#include "framing.hpp"
#include "subtree.hpp"

namespace
{

const std::string kHello11 = "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>"
                             "urn:ietf:params:netconf:base:1.1</capability></capabilities></hello>]]>]]>";
const std::string kHello10 = "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>"
                             "urn:ietf:params:netconf:base:1.0</capability></capabilities></hello>]]>]]>";

// Feeds the stream in pieces of `piece` bytes; true when every piece is accepted.
bool accepted(const std::string &stream, size_t piece)
{
    ymapd::FramingCheck check;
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
    for (const Case &c : cases)
        for (size_t piece : {size_t(1), size_t(2), size_t(7), c.stream.size()})
            EXPECT_EQ(accepted(c.stream, piece), c.ok) << c.name << ", pieces of " << piece;
}

TEST(FramingCheck, MessageLimitCountsChunksOfOneMessage)
{
    std::string chunk = "\n#1048576\n" + std::string(1048576, 'a');
    std::string stream = kHello11;
    for (int i = 0; i < 31; ++i)
        stream += chunk;
    EXPECT_TRUE(accepted(stream + "\n##\n" + chunk + chunk + "\n##\n", 65536)) << "each message under 32 MiB";
    EXPECT_FALSE(accepted(stream + chunk + chunk, 65536)) << "one message over 32 MiB";
    std::string big10 = kHello10 + std::string((32u << 20) + 1, 'a');
    EXPECT_FALSE(accepted(big10, 1 << 20));
}

std::string filtered(const std::string &data, const std::string &filter)
{
    std::string out, error;
    EXPECT_TRUE(ymapd::subtree_filter(data, filter, &out, &error)) << error;
    return out;
}

TEST(SubtreeFilter, SelectionContainmentAndContentMatch)
{
    const std::string data = "<top xmlns=\"urn:a\"><x>1</x><l><k>a</k><v>1</v></l><l><k>b</k><v>2</v></l>"
                             "<c><d>3</d></c><e>p</e><e>q</e><e>r</e></top><other xmlns=\"urn:b\"><y/></other>";
    struct Case {
        const char *name, *filter, *expected;
    };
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
        ASSERT_NE(mkdtemp(dir_), nullptr);
        ASSERT_EQ(ly_ctx_new(YMAP_SOURCE_YANG_DIR, LY_CTX_DISABLE_SEARCHDIR_CWD, &ctx_), LY_SUCCESS);
        ASSERT_NE(ly_ctx_load_module(ctx_, "Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr, nullptr), nullptr);
        std::string error;
        ASSERT_TRUE(store_.open(ctx_, dir_, &error)) << error;
    }
    void TearDown() override
    {
        store_.unload();
        ly_ctx_destroy(ctx_);
        unlink((std::string(dir_) + "/running.xml").c_str());
        rmdir(dir_);
    }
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
    EXPECT_TRUE(edit(2, &refusal)) << refusal.message;
}

TEST_F(DatastoreLock, NoLockIsGrantedWhileACommitRuns)
{
    std::atomic<bool> granted{false};
    std::thread locker;
    ymapd::Refusal refusal;
    bool stored = edit(1, &refusal, [&](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) {
        locker = std::thread([&] {
            uint32_t holder = 0;
            granted = store_.lock(2, &holder);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !granted; // the lock waits until this commit is stored
    });
    locker.join();
    EXPECT_TRUE(stored);
    EXPECT_TRUE(granted);
}

} // namespace
