// The plug-in as the device's framework meets it: opened by file name, entry points found by name,
// C names only, and the platform's functions left for the host to provide.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "support.hpp"

using namespace ymaptest;

namespace
{

// Symbol names that `nm -D <flags>` lists for the plug-in.
std::set<std::string> dynamic_symbols(const char *flags)
{
    std::set<std::string> names;
    for (const std::string &line : plugin_symbols(flags))
        names.insert(line.substr(line.find(' ') + 1));
    return names;
}

bool starts_with(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

using Callback = uint32_t (*)(MapContext *, DataNode *, int32_t, TargetTree *);

} // namespace

TEST_F(MapTest, PluginLoadsByFileNameAndRuns)
{
    yhost::Plugin plugin(YMAP_PLUGIN_PATH);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    auto ops = reinterpret_cast<Callback>(plugin.symbol("qm_ops"));
    ASSERT_NE(ops, nullptr);
    EXPECT_NE(plugin.symbol("qm_rule_type"), nullptr);
    EXPECT_EQ(plugin.symbol("no_such_function"), nullptr);

    DataNode *rule = build(N("rule", {N("access-operations", {N("read", "1"), N("exec", "1")})}));
    DataNode *container = &rule->children[0];
    yfw_map_add_to_node_hierarchy(req.ctx(), rule, 2);
    yfw_map_update_current_list_node(req.ctx(), "/nacm/rulelist-classes/rulelist-class/rules/rule");
    yfw_map_add_to_node_hierarchy(req.ctx(), container, 1);
    EXPECT_EQ(ops(req.ctx(), container, 2, req.target()), 0u);
    EXPECT_EQ(req.target_tree().to_paths(),
              "/nacm\n/nacm/rule-list\n/nacm/rule-list/rule\n/nacm/rule-list/rule/access-operations = read exec\n");
    expect_no_errors();

    yhost::Plugin missing("/nonexistent/libymap_ietf_nacm.so");
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
    EXPECT_EQ(missing.symbol("qm_ops"), nullptr);
}

TEST(PluginSymbols, OnlyCNamesOfTheLibrarysFamilies)
{
    std::set<std::string> defined = dynamic_symbols("--defined-only");
    ASSERT_FALSE(defined.empty()) << "nm listed nothing for " << YMAP_PLUGIN_PATH;
    const std::set<std::string> callbacks = {"nacm_top_cb", "ietf_rule_type", "ietf_ops"};
    for (const auto &name : defined) {
        EXPECT_FALSE(starts_with(name, "_Z")) << "C++ symbol exported: " << name;
        EXPECT_TRUE(starts_with(name, "ymap_") || starts_with(name, "__ymap_") || starts_with(name, "qm_") ||
                    callbacks.count(name) != 0)
            << "exported name outside the library's families: " << name;
    }
    EXPECT_EQ(defined.count("qm_ops"), 1u);
    EXPECT_EQ(defined.count("qm_rule_type"), 1u);

    std::set<std::string> undefined = dynamic_symbols("--undefined-only");
    for (const char *platform :
         {"yfw_map_datatree_add_path_flagged", "yfw_map_get_node_info", "yfw_oc_error_path", "yfw_debug_should_log",
          "ret_nc_yfw_trace_index_incr", "_qel_dt_log_filter_adv", "_lstrace", "__strcat_to_buf"}) {
        EXPECT_EQ(undefined.count(platform), 1u) << platform << " should come from the host";
        EXPECT_EQ(defined.count(platform), 0u) << platform << " is defined in the plug-in";
    }
}

// The C library functions the plug-in calls (U), and the toolchain's weak hooks every shared object
// refers to (w).  Nothing else may stay undefined besides the platform functions.
const std::set<std::string> kCLibrary = {"U __assert_fail",
                                         "U free",
                                         "U malloc",
                                         "U memcpy",
                                         "U snprintf",
                                         "U strcmp",
                                         "U strlen",
                                         "U strtok_r",
                                         "w _ITM_deregisterTMCloneTable",
                                         "w _ITM_registerTMCloneTable",
                                         "w __cxa_finalize",
                                         "w __gmon_start__"};

// A sanitizer build's plug-in also calls its sanitizer's runtime.
bool sanitizer_runtime(const std::string &line)
{
    const std::string name = line.substr(line.find(' ') + 1);
    for (const char *prefix : {"__asan_", "__ubsan_", "__tsan_", "__sanitizer_", "__sancov_", "__lsan_"})
        if (starts_with(name, prefix))
            return true;
    return false;
}

// The complete list of what the plug-in exports (T global functions, W weak aliases) and of the
// platform functions it leaves for the host (U): a name added, lost or changed in kind shows here, and
// so does any new undefined name, a new dependency of the plug-in.
TEST(PluginSymbols, ExactlyTheListedExportsAndPlatformCalls)
{
    std::ifstream listing(YMAP_SOURCE_DIR "/tests/fixtures/exports.txt");
    ASSERT_TRUE(listing) << "cannot read tests/fixtures/exports.txt";
    std::set<std::string> exports, platform;
    for (std::string line; std::getline(listing, line);)
        (starts_with(line, "U ") ? platform : exports).insert(line);
    ASSERT_EQ(exports.size(), 155u);

    std::set<std::string> defined = plugin_symbols("--defined-only");
    for (const std::string &name : exports)
        EXPECT_EQ(defined.count(name), 1u) << "missing export: " << name;
    for (const std::string &name : defined) {
        EXPECT_EQ(exports.count(name), 1u) << "unexpected export: " << name;
    }

    std::set<std::string> undefined = plugin_symbols("--undefined-only");
    for (const std::string &name : platform)
        EXPECT_EQ(undefined.count(name), 1u) << "platform function not left to the host: " << name;
    for (const std::string &name : undefined)
        EXPECT_TRUE(platform.count(name) != 0 || kCLibrary.count(name) != 0 || sanitizer_runtime(name))
            << "unexpected undefined name: " << name;
}
