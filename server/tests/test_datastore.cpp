// The running datastore's commits: edits made in place are taken back whole when refused, and the
// stored text is always what libyang prints for the configuration, however many entries were kept.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libyang/libyang.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datastore.hpp"
#include "ymap_ietf_nacm.h"

namespace
{

const char *kConfig = R"(<nacm xmlns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg">
  <read-default>deny</read-default>
  <groups>
    <group><group-name>g1</group-name><user-name>ann</user-name><user-name>bob</user-name></group>
    <group><group-name>g2</group-name><user-name>cid</user-name></group>
    <group><group-name>g3</group-name></group>
  </groups>
  <rulelist-classes>
    <rulelist-class><ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name>
      <group-names><group-name>g1</group-name></group-names>
      <rules>
        <rule><ordering-index>a</ordering-index><rule-name>a</rule-name><action>permit</action></rule>
        <rule><ordering-index>b</ordering-index><rule-name>b</rule-name><comment>two
lines</comment></rule>
      </rules>
    </rulelist-class>
    <rulelist-class><rulelist-name>l2</rulelist-name></rulelist-class>
    <rulelist-class><rulelist-name>l3</rulelist-name></rulelist-class>
  </rulelist-classes>
</nacm>
)";

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DatastoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(ly_ctx_new(YMAP_SOURCE_YANG_DIR, 0, &ctx), LY_SUCCESS);
        ASSERT_NE(ly_ctx_load_module(ctx, "Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr, nullptr), nullptr);
        char folder[] = "/tmp/ymapd-datastore-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        std::ofstream(dir + "/running.xml") << kConfig;
        std::string error;
        ASSERT_TRUE(store.open(ctx, dir, &error)) << error;
    }
    void TearDown() override
    {
        store.unload();
        std::system(("rm -rf " + dir).c_str());
        ly_ctx_destroy(ctx);
    }

    // What libyang prints for the stored file, parsed and validated whole.
    std::string printed_whole()
    {
        lyd_node *tree = nullptr;
        std::string text = file_text(store.path());
        EXPECT_EQ(lyd_parse_data_mem(ctx, text.c_str(), LYD_XML, LYD_PARSE_STRICT, LYD_VALIDATE_NO_STATE, &tree),
                  LY_SUCCESS);
        char *out = nullptr;
        lyd_print_mem(&out, tree, LYD_XML, LYD_PRINT_WITHSIBLINGS);
        std::string printed = out != nullptr ? out : "";
        free(out);
        lyd_free_all(tree);
        return printed;
    }

    lyd_node *find(lyd_node *tree, const char *path)
    {
        lyd_node *node = nullptr;
        EXPECT_EQ(lyd_find_path(tree, path, 0, &node), LY_SUCCESS) << path;
        return node;
    }

    bool commit(const ymapd::Datastore::Change &change, ymapd::Refusal *refusal = nullptr)
    {
        ymapd::Refusal ignored;
        return store.commit(change, {}, true, refusal != nullptr ? refusal : &ignored);
    }

    ly_ctx *ctx = nullptr;
    std::string dir;
    ymapd::Datastore store;
};

constexpr const char *kG2 = "/Tarsel-ZEPH-QM-aaa-nacm-cfg:nacm/groups/group[group-name='g2']";
#define kL1 "/Tarsel-ZEPH-QM-aaa-nacm-cfg:nacm/rulelist-classes/rulelist-class[rulelist-name='l1']"
constexpr const char *kL2 = "/Tarsel-ZEPH-QM-aaa-nacm-cfg:nacm/rulelist-classes/rulelist-class[rulelist-name='l2']";
constexpr const char *kReadDefault = "/Tarsel-ZEPH-QM-aaa-nacm-cfg:nacm/read-default";

TEST_F(DatastoreTest, KeptTextIsWhatTheWholeTreePrints)
{
    EXPECT_EQ(store.config_xml(), printed_whole());
    // A rule added to one list, a group taken out, a leaf above the entries changed, and in the list
    // beside, one rule's action and another's comment of several lines.
    ASSERT_TRUE(commit([&](lyd_node **tree, ymapd::EditLog *log, ymapd::Refusal *) {
        lyd_node *action = find(*tree, kL1 "/rules/rule[rule-name='a']/action");
        lyd_change_term(action, "deny");
        log->changed(action, "permit");
        lyd_node *comment = find(*tree, kL1 "/rules/rule[rule-name='b']/comment");
        lyd_change_term(comment, "three\nlines\n");
        log->changed(comment, "two\nlines");
        lyd_node *rules = nullptr, *rule = nullptr;
        lyd_new_inner(find(*tree, kL2), nullptr, "rules", 0, &rules);
        lyd_new_list(rules, nullptr, "rule", 0, &rule, "new");
        log->made(rules);
        log->unlink(find(*tree, kG2), tree);
        lyd_node *leaf = find(*tree, kReadDefault);
        lyd_change_term(leaf, "permit");
        log->changed(leaf, "deny");
        return true;
    }));
    std::string stored = file_text(store.path());
    EXPECT_EQ(stored, store.config_xml());
    EXPECT_EQ(stored, printed_whole());
    EXPECT_NE(stored.find("<rule-name>new</rule-name>"), std::string::npos);
    EXPECT_EQ(stored.find("<group-name>g2</group-name>"), std::string::npos);
    EXPECT_NE(stored.find("<read-default>permit</read-default>"), std::string::npos);
    EXPECT_NE(stored.find("<action>deny</action>"), std::string::npos);
    EXPECT_NE(stored.find("<comment>three\nlines\n</comment>"), std::string::npos);
}

TEST_F(DatastoreTest, RefusedEditLeavesTreeTextAndFileAsTheyWere)
{
    std::string file_before = file_text(store.path()), before = store.config_xml();
    ymapd::Refusal refusal;
    // Entries of a system-ordered and of a user-ordered list taken out from the middle, a leaf
    // changed, and a node made that the native module refuses.
    EXPECT_FALSE(commit(
        [&](lyd_node **tree, ymapd::EditLog *log, ymapd::Refusal *) {
            log->unlink(find(*tree, kG2), tree);
            log->unlink(find(*tree, kL2), tree);
            lyd_node *leaf = find(*tree, kReadDefault);
            lyd_change_term(leaf, "permit");
            log->changed(leaf, "deny");
            lyd_node *stray = nullptr;
            lyd_new_opaq(find(*tree, "/Tarsel-ZEPH-QM-aaa-nacm-cfg:nacm/groups/group[group-name='g1']"), ctx, "stray",
                         "x", nullptr, "Tarsel-ZEPH-QM-aaa-nacm-cfg", &stray);
            log->made(stray);
            return true;
        },
        &refusal));
    EXPECT_EQ(refusal.tag, "invalid-value");
    EXPECT_EQ(file_text(store.path()), file_before);
    EXPECT_EQ(store.config_xml(), before);
    // The tree is back in its order: a commit of one leaf changes only that leaf in the file.
    ASSERT_TRUE(commit([&](lyd_node **tree, ymapd::EditLog *log, ymapd::Refusal *) {
        lyd_node *leaf = find(*tree, kReadDefault);
        lyd_change_term(leaf, "permit");
        log->changed(leaf, "deny");
        return true;
    }));
    std::string expected = before;
    expected.replace(expected.find(">deny<"), 6, ">permit<");
    EXPECT_EQ(file_text(store.path()), expected);
}

TEST_F(DatastoreTest, ChangeRefusingItselfIsTakenBack)
{
    std::string before = store.config_xml();
    EXPECT_FALSE(commit([&](lyd_node **tree, ymapd::EditLog *log, ymapd::Refusal *why) {
        lyd_node *made = nullptr;
        lyd_new_list(lyd_parent(find(*tree, kG2)), nullptr, "group", 0, &made, "g4");
        log->made(made);
        log->unlink(find(*tree, kL2), tree);
        *why = {"data-exists", "", "refused"};
        return false;
    }));
    ASSERT_TRUE(commit([](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) { return true; }));
    EXPECT_EQ(file_text(store.path()), before);
}

// Whether the system grants file leases in `dir` (the datastore writes over a file only when a lease
// tells that nobody has it open).
bool leases_work(const std::string &dir)
{
    std::string path = dir + "/lease-probe";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (granted)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0)
        close(fd);
    unlink(path.c_str());
    return granted;
}

constexpr const char *kNoLeases = "this file system grants no file leases: the datastore never writes over a file "
                                  "here, so whether it would write over the right one cannot be seen";

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *folder = opendir(dir.c_str());
    EXPECT_NE(folder, nullptr);
    if (folder == nullptr)
        return names;
    while (const dirent *entry = readdir(folder))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// The device's log lines in `text`, without their time stamps.
std::vector<std::string> logged_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    const std::string tag = " ymap-nacmd: ";
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.find(tag) != std::string::npos ? line.substr(line.find(tag) + tag.size()) : line);
    return lines;
}

// Commits of one comment each, and the files they leave running.xml.  A path handle on a file is no
// reader, and keeps its inode number from being given to another.
class CommitFiles : public DatastoreTest
{
  protected:
    void TearDown() override
    {
        for (int handle : handles)
            close(handle);
        DatastoreTest::TearDown();
    }
    bool commit_comment()
    {
        ++round;
        std::string value = "comment of commit " + std::to_string(round) + std::string(round * 7, '.');
        return commit([&](lyd_node **tree, ymapd::EditLog *log, ymapd::Refusal *) {
            lyd_node *comment = find(*tree, kL1 "/rules/rule[rule-name='b']/comment");
            std::string old = lyd_get_value(comment);
            lyd_change_term(comment, value.c_str());
            log->changed(comment, old);
            return true;
        });
    }
    ino_t live_inode()
    {
        struct stat info {
        };
        EXPECT_EQ(stat(store.path().c_str(), &info), 0);
        return info.st_ino;
    }
    // A path handle on running.xml as it is now; the inode number of that file.
    ino_t hold_live_file()
    {
        int handle = open(store.path().c_str(), O_PATH);
        EXPECT_GE(handle, 0);
        handles.push_back(handle);
        struct stat info {
        };
        EXPECT_EQ(fstat(handle, &info), 0);
        return info.st_ino;
    }

    int round = 0;
    std::vector<int> handles;
};

// A file descriptor opened on running.xml reads that configuration whole however many commits follow:
// no commit writes over a file somebody has open.
TEST_F(CommitFiles, NeverWriteOverAFileUnderAReader)
{
    ASSERT_TRUE(commit_comment());
    std::string first = file_text(store.path());
    int reader = open(store.path().c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(commit_comment());
        EXPECT_EQ(file_text(store.path()), store.config_xml());
    }
    std::string read;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<size_t>(got));
    close(reader);
    EXPECT_EQ(read, first);
    EXPECT_EQ(file_text(store.path()), printed_whole());
    store.unload();
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"running.xml"});
}

// Without a reader, each commit writes over the file of the configuration before the committed one,
// and after a clean stop the folder holds running.xml alone.
TEST_F(CommitFiles, WriteOverThePreviousFile)
{
    if (!leases_work(dir))
        GTEST_SKIP() << kNoLeases;
    ASSERT_TRUE(commit_comment());
    ino_t held = hold_live_file();
    ASSERT_TRUE(commit_comment());
    ASSERT_TRUE(commit_comment());
    EXPECT_EQ(live_inode(), held); // the file of two commits before, with the new text
    struct stat info {
    };
    ASSERT_EQ(stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(file_text(store.path()), store.config_xml());
    EXPECT_EQ(file_text(store.path()), printed_whole());
    store.unload();
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"running.xml"});
}

// Once a sync of the folder has failed, the folder on disk may still name the file before running.xml:
// the next commits make new files until a sync succeeds, and only then is a file written over again.
TEST_F(CommitFiles, NoWriteOverWhileTheFolderIsNotKnownSynced)
{
    if (!leases_work(dir))
        GTEST_SKIP() << kNoLeases;
    int failures = 0;
    store.set_folder_sync([&](int fd) {
        if (failures > 0) {
            --failures;
            errno = EIO;
            return -1;
        }
        return fsync(fd);
    });
    ASSERT_TRUE(commit_comment()); // the file found at start is never written over
    ino_t first = hold_live_file();
    ASSERT_TRUE(commit_comment());
    ino_t second = hold_live_file();
    failures = 2;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(commit_comment()); // written over the first; the sync fails
    EXPECT_EQ(live_inode(), first);
    EXPECT_TRUE(commit_comment()); // the sync fails again (no early return: the capture ends below)
    // Each failed sync is told, and the commit stands.
    std::string warning = "warning: " + store.path() + " is replaced, but " + dir +
                          " cannot be synced: " + strerror(EIO) +
                          " (a crash before the system writes the folder may bring back the previous configuration)";
    EXPECT_EQ(logged_lines(testing::internal::GetCapturedStderr()), std::vector<std::string>(2, warning));
    ino_t fourth = hold_live_file();
    EXPECT_NE(fourth, second);
    EXPECT_NE(fourth, first);
    ASSERT_TRUE(commit_comment()); // synced
    ino_t fifth = hold_live_file();
    EXPECT_NE(fifth, first);
    EXPECT_NE(fifth, second);
    EXPECT_NE(fifth, fourth);
    ASSERT_TRUE(commit_comment()); // the file the synced folder replaced is written over again
    EXPECT_EQ(live_inode(), fourth);
    EXPECT_EQ(file_text(store.path()), printed_whole());
    store.unload();
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"running.xml"});
}

// One device to a folder: a second one is refused while the first holds it, and takes it once the
// first has given it up.
TEST_F(DatastoreTest, AFolderInUseIsRefused)
{
    ymapd::Datastore second;
    std::string error;
    EXPECT_FALSE(second.open(ctx, dir, &error));
    EXPECT_EQ(error, "the datastore folder " + dir + " is in use by another ymap-nacmd");
    // The refused device touched nothing: the first one's temporary files are still there.
    ASSERT_TRUE(commit([](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) { return true; }));
    ASSERT_TRUE(commit([](lyd_node **, ymapd::EditLog *, ymapd::Refusal *) { return true; }));
    std::vector<std::string> before = names_in(dir);
    EXPECT_FALSE(second.open(ctx, dir, &error));
    EXPECT_EQ(names_in(dir), before);
    store.unload();
    error.clear();
    EXPECT_TRUE(second.open(ctx, dir, &error)) << error;
    second.unload();
}

// At start only the names the device gives its own temporary files are removed; files an operator
// made, however alike, stay.
TEST_F(DatastoreTest, StartRemovesOnlyTheDevicesOwnTemporaryFiles)
{
    store.unload();
    const std::vector<std::string> own = {".running.xml.new-a1B2c3", ".running.xml.new-ZZZZZZ",
                                          ".running.xml.previous-a", ".running.xml.previous-b"};
    const std::vector<std::string> others = {
        ".running.xml.orig",       ".running.xml.backup",     ".running.xml.new-a1B2c",   ".running.xml.new-a1B2c3d",
        ".running.xml.new-a1.2c3", ".running.xml.previous-c", ".running.xml.previous-a~", "running.xml.new-a1B2c3"};
    for (const auto &name : own)
        std::ofstream(dir + "/" + name) << "left by a killed device";
    for (const auto &name : others)
        std::ofstream(dir + "/" + name) << "the operator's";
    std::string error;
    ASSERT_TRUE(store.open(ctx, dir, &error)) << error;
    std::vector<std::string> expected = others;
    expected.push_back("running.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected);
}

} // namespace
