// Replies that access control prunes are made from the IETF tree kept per committed change.  Each
// must equal the reply made the long way, from the stored native data translated again by the
// plug-in, parsed and pruned, and show or hide what the policy says for the user.
#include <gtest/gtest.h>
#include <libyang/libyang.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "device.hpp"
#include "log.hpp"
#include "reply.hpp"

namespace
{

using namespace ymapd;

// alice may do anything; carol may read nacm but not its rule lists; dan may read nacm but not the
// rules' comments, the denied-operations counter, or the groups' names (each group goes whole with
// its key); fay loses the groups only while two operations have been denied (a path whose
// predicate is on a counter) and has a rule whose path names a module this device does not load;
// gil may read everything but the rules' paths, which the device keeps untyped (written without
// prefixes); erin is in no group.
const char *kPolicy = R"(<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
      xmlns:acm="urn:ietf:params:xml:ns:yang:ietf-netconf-acm" xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces">
  <read-default>permit</read-default>
  <write-default>deny</write-default>
  <exec-default>permit</exec-default>
  <enable-external-groups>false</enable-external-groups>
  <groups>
    <group><name>admin</name><user-name>alice</user-name></group>
    <group><name>limited</name><user-name>carol</user-name></group>
    <group><name>quiet</name><user-name>dan</user-name></group>
    <group><name>counted</name><user-name>fay</user-name></group>
    <group><name>pathless</name><user-name>gil</user-name></group>
  </groups>
  <rule-list>
    <name>admin-acl</name>
    <group>admin</group>
    <rule><name>permit-all</name><module-name>*</module-name><access-operations>*</access-operations>
      <action>permit</action><comment>Administrators may do anything.</comment></rule>
  </rule-list>
  <rule-list>
    <name>limited-acl</name>
    <group>limited</group>
    <rule><name>hide-rules</name><module-name>ietf-netconf-acm</module-name><path>/nacm/rule-list</path>
      <access-operations>read</access-operations><action>deny</action></rule>
    <rule><name>read-nacm</name><module-name>ietf-netconf-acm</module-name><path>/nacm</path>
      <access-operations>read</access-operations><action>permit</action></rule>
  </rule-list>
  <rule-list>
    <name>quiet-acl</name>
    <group>quiet</group>
    <rule><name>hide-comments</name><path>/acm:nacm/acm:rule-list/acm:rule/acm:comment</path>
      <access-operations>read</access-operations><action>deny</action></rule>
    <rule><name>hide-denied-operations</name><path>/nacm/denied-operations</path>
      <access-operations>read</access-operations><action>deny</action></rule>
    <rule><name>hide-group-names</name><path>/nacm/groups/group/name</path>
      <access-operations>read</access-operations><action>deny</action></rule>
    <rule><name>read-nacm</name><path>/nacm</path><access-operations>read</access-operations>
      <action>permit</action></rule>
  </rule-list>
  <rule-list>
    <name>counted-acl</name>
    <group>counted</group>
    <rule><name>hide-groups-after-two</name><path>/nacm[denied-operations='2']/groups</path>
      <access-operations>read</access-operations><action>deny</action></rule>
    <rule><name>interfaces</name><path>/if:interfaces</path><access-operations>read</access-operations>
      <action>deny</action></rule>
    <rule><name>read-nacm</name><path>/nacm</path><access-operations>read</access-operations>
      <action>permit</action></rule>
  </rule-list>
  <rule-list>
    <name>pathless-acl</name>
    <group>pathless</group>
    <rule><name>hide-paths</name><path>/nacm/rule-list/rule/path</path><access-operations>read</access-operations>
      <action>deny</action></rule>
    <rule><name>read-nacm</name><path>/nacm</path><access-operations>read</access-operations>
      <action>permit</action></rule>
  </rule-list>
</nacm>
)";

class PrunedReply : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ly_log_options(LY_LOSTORE_LAST); // as the device: rule paths that do not resolve are no error
        const char *yang = YMAP_SOURCE_YANG_DIR;
        ASSERT_EQ(ly_ctx_new(yang, LY_CTX_DISABLE_SEARCHDIR_CWD, &device.ietf_ctx), LY_SUCCESS);
        ASSERT_EQ(ly_ctx_new(yang, LY_CTX_DISABLE_SEARCHDIR_CWD, &device.native_ctx), LY_SUCCESS);
        static const char *netconf_features[] = {"writable-running", "rollback-on-error", "validate", nullptr};
        ASSERT_NE(ly_ctx_load_module(device.ietf_ctx, "ietf-netconf", "2011-06-01", netconf_features), nullptr);
        ASSERT_NE(ly_ctx_load_module(device.ietf_ctx, "ietf-netconf-acm", "2018-02-14", nullptr), nullptr);
        ASSERT_NE(ly_ctx_load_module(device.native_ctx, "Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr, nullptr), nullptr);
        ASSERT_NE(ly_ctx_load_module(device.native_ctx, "Tarsel-ZEPH-QM-aaa-nacm-oper", nullptr, nullptr), nullptr);
        std::string error;
        ASSERT_TRUE(device.bridge.load(YMAP_PLUGIN_PATH, &error)) << error;

        char folder[] = "/tmp/ymapd-pruned-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        NativeRequest native;
        Refusal refusal;
        ASSERT_TRUE(device.bridge.to_native(kPolicy, kKindEdit, &native, &refusal)) << refusal.message;
        std::ofstream(dir + "/running.xml") << native.target().to_xml(false, declared_prefixes(*native.source));
        ASSERT_TRUE(device.datastore.open(device.native_ctx, dir, &error)) << error;
        device.datastore.count_denied_operation();
        device.datastore.count_denied_operation();
        device.datastore.count_denied_data_write();
    }

    void TearDown() override
    {
        device.access.unload();
        device.datastore.unload();
        ly_ctx_destroy(device.ietf_ctx);
        ly_ctx_destroy(device.native_ctx);
        unlink((dir + "/running.xml").c_str());
        rmdir(dir.c_str());
    }

    // The reply the long way: the stored native data (with the counters for a get) translated by the
    // plug-in, parsed, pruned for the caller and printed.
    std::string translated_and_pruned(const Guard &guard, bool with_state)
    {
        Prefixes prefixes;
        std::string native = device.datastore.config_xml(&prefixes);
        if (with_state)
            native += device.datastore.counters_xml();
        std::string ietf;
        Refusal refusal;
        EXPECT_TRUE(device.bridge.to_ietf(native, with_state ? kKindGet : kKindGetConfig, prefixes, &ietf, &refusal))
            << refusal.message;
        lyd_node *tree = nullptr;
        uint32_t options = LYD_PARSE_ONLY | LYD_PARSE_OPAQ | (with_state ? 0 : LYD_PARSE_NO_STATE);
        EXPECT_EQ(lyd_parse_data_mem(device.ietf_ctx, ietf.c_str(), LYD_XML, options, 0, &tree), LY_SUCCESS);
        guard.prune_reply(&tree);
        char *text = nullptr;
        if (tree != nullptr) {
            EXPECT_EQ(lyd_print_mem(&text, tree, LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_SHRINK), LY_SUCCESS);
        }
        std::string out = text != nullptr ? text : "";
        free(text);
        lyd_free_all(tree);
        return out;
    }

    Device device;
    std::string dir;
};

TEST_F(PrunedReply, EqualsTheReplyTranslatedAgainAndShowsWhatThePolicySays)
{
    struct Case {
        const char *user;
        bool with_state;
        std::vector<const char *> shown, hidden;
    };
    const Case cases[] = {
        {"alice",
         false,
         {"<comment>Administrators may do anything.</comment>", "<name>quiet-acl</name>"},
         {"<denied-operations>"}},
        {"alice",
         true,
         {"<denied-operations>2</denied-operations>", "<denied-data-writes>1</denied-data-writes>",
          "<user-name>carol</user-name>"},
         {}},
        {"carol", false, {"<groups>", "<user-name>alice</user-name>"}, {"<rule-list>", "<denied-operations>"}},
        {"carol", true, {"<denied-operations>2</denied-operations>", "<groups>"}, {"<rule-list>"}},
        {"dan", false, {"<name>admin-acl</name>", "<group>quiet</group>"}, {"<comment>", "<groups>", "<user-name>"}},
        {"dan", true, {"<denied-data-writes>1</denied-data-writes>"}, {"<denied-operations>", "<comment>", "<groups>"}},
        {"fay", false, {"<user-name>alice</user-name>", "interfaces"}, {}},
        {"fay", true, {"<denied-operations>2</denied-operations>", "interfaces"}, {"<groups>"}},
        {"gil",
         false,
         {"<name>hide-paths</name><access-operations>read</access-operations><action>deny</action></rule>",
          "<name>interfaces</name><access-operations>read</access-operations><action>deny</action></rule>"},
         {"<path>", "/nacm/rule-list/rule/path", "/if:interfaces"}},
        {"gil", true, {"<denied-operations>2</denied-operations>", "<name>read-nacm</name>"}, {"<path>"}},
        {"erin", false, {}, {"nacm"}},
        {"erin", true, {}, {"nacm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.with_state ? ", get" : ", get-config"));
        Guard guard = device.access.guard(device, Caller{1, c.user});
        ASSERT_TRUE(guard.prunes_replies());
        std::string reply;
        Refusal refusal;
        ASSERT_TRUE(pruned_read(device, guard, c.with_state, false, &reply, &refusal)) << refusal.message;
        EXPECT_EQ(reply, translated_and_pruned(guard, c.with_state));
        for (const char *text : c.shown)
            EXPECT_NE(reply.find(text), std::string::npos) << "missing " << text << " in " << reply;
        for (const char *text : c.hidden)
            EXPECT_EQ(reply.find(text), std::string::npos) << "leaked " << text << " in " << reply;
    }
}

} // namespace
