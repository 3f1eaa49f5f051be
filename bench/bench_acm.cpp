// The access-control engine on the generated policy (seed 1): reading the policy, one user's
// snapshot, one decision, and the pruning of a full get-config reply beside the reply itself (the
// datastore copied into a reply tree and printed as XML, as a server answers get-config).
#include <benchmark/benchmark.h>
#include <libyang/libyang.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "inputs.hpp"
#include "ymap_acm/acm.hpp"

namespace
{

// The datastore of one size: the generated policy parsed into a libyang tree, with the modules its
// rule paths point into.
struct Store {
    ly_ctx *ctx = nullptr;
    lyd_node *data = nullptr;
    std::unique_ptr<ymacm::Policy> policy;
    uint64_t rules = 0;
};

// The user "reader" joins every generated group, and a first rule list lets every user with a group
// read the policy except the rules' comments: a get-config of it is then decided node by node, each
// node against every rule list, and loses each comment on its own.
std::string with_reader(std::string xml)
{
    const std::string entry = "    <group>\n      <name>";
    for (size_t at = xml.find(entry); at != std::string::npos; at = xml.find(entry, at + 1)) {
        size_t end = xml.find("</name>\n", at) + strlen("</name>\n");
        xml.insert(end, "      <user-name>reader</user-name>\n");
    }
    const std::string readers =
        "<rule-list><name>bench-readers</name><group>*</group>"
        "<rule><name>hide-comments</name><path>/acm:nacm/acm:rule-list/acm:rule/acm:comment</path>"
        "<access-operations>read</access-operations><action>deny</action></rule>"
        "<rule><name>read-policy</name><path>/acm:nacm</path>"
        "<access-operations>read</access-operations><action>permit</action></rule></rule-list>\n";
    xml.insert(xml.find("  <rule-list>"), readers);
    return xml;
}

Store &store(uint64_t rules)
{
    static Store kept;
    if (kept.rules == rules)
        return kept;
    lyd_free_all(kept.data);
    kept.policy.reset();
    if (kept.ctx == nullptr) {
        if (ly_ctx_new(YMAP_YANG_PATH, 0, &kept.ctx) != LY_SUCCESS)
            abort();
        const char *all_features[] = {"*", nullptr};
        for (const char *module : {"ietf-netconf-acm", "ietf-netconf", "ietf-interfaces", "ietf-system"})
            if (ly_ctx_load_module(kept.ctx, module, nullptr, all_features) == nullptr)
                abort();
    }
    const std::string xml = with_reader(bench::generated_xml(false, rules, 1));
    if (lyd_parse_data_mem(kept.ctx, xml.c_str(), LYD_XML, LYD_PARSE_STRICT | LYD_PARSE_ONLY, 0, &kept.data) !=
        LY_SUCCESS)
        abort();
    kept.policy = ymacm::Policy::load(kept.ctx, kept.data);
    kept.rules = rules;
    return kept;
}

// A deep node near the end of the policy: the action of its last rule.
const lyd_node *last_action(const Store &s)
{
    const lyd_node *list = nullptr;
    for (const lyd_node *child = lyd_child(s.data); child; child = child->next)
        if (strcmp(child->schema->name, "rule-list") == 0)
            list = child;
    const lyd_node *rule = nullptr;
    for (const lyd_node *child = lyd_child(list); child; child = child->next)
        if (strcmp(child->schema->name, "rule") == 0)
            rule = child;
    for (const lyd_node *leaf = lyd_child(rule); leaf; leaf = leaf->next)
        if (strcmp(leaf->schema->name, "action") == 0)
            return leaf;
    abort();
}

size_t count(const lyd_node *tree)
{
    size_t nodes = 0;
    for (const lyd_node *top = tree; top; top = top->next) {
        const lyd_node *at;
        LYD_TREE_DFS_BEGIN(top, at)
        {
            ++nodes;
            LYD_TREE_DFS_END(top, at);
        }
    }
    return nodes;
}

// The reader is in every group: every rule list applies to it.
constexpr const char *kUser = "reader";

void BM_PolicyLoad(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ymacm::Policy::load(s.ctx, s.data));
}

void BM_Snapshot(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.policy->snapshot(kUser).groups().size());
    state.counters["groups"] = static_cast<double>(s.policy->snapshot(kUser).groups().size());
}

// One decision of a request: the snapshot is made once per request, so it is timed beside.
void BM_DecisionOneNode(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    const lyd_node *node = last_action(s);
    const ymacm::Snapshot snapshot = s.policy->snapshot(kUser);
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.authorize_node(node, ymacm::kUpdate).permit);
}

void BM_DecisionOperation(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    const ymacm::Snapshot snapshot = s.policy->snapshot(kUser);
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.authorize_operation(s.ctx, "ietf-netconf", "edit-config").permit);
}

// The plain get-config reply: the datastore copied into a reply and printed.
void BM_GetConfigReply(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        lyd_node *reply = nullptr;
        lyd_dup_siblings(s.data, nullptr, LYD_DUP_RECURSIVE, &reply);
        char *text = nullptr;
        lyd_print_mem(&text, reply, LYD_XML, LYD_PRINT_WITHSIBLINGS);
        bytes = strlen(text);
        free(text);
        lyd_free_all(reply);
    }
    state.counters["nodes"] = static_cast<double>(count(s.data));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The pruning alone, on a fresh copy each time (the copy is not timed), freeing of what goes
// included: the reader's reply is decided node by node; nobody (in no group) loses /nacm at its top.
void BM_PruneGetConfig(benchmark::State &state)
{
    Store &s = store(static_cast<uint64_t>(state.range(0)));
    const std::string user = state.range(1) ? kUser : "nobody";
    size_t removed = 0, left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lyd_node *reply = nullptr;
        lyd_dup_siblings(s.data, nullptr, LYD_DUP_RECURSIVE, &reply);
        state.ResumeTiming();
        const ymacm::Snapshot snapshot = s.policy->snapshot(user);
        removed = snapshot.prune_unreadable(&reply);
        state.PauseTiming();
        left = count(reply);
        lyd_free_all(reply);
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["nodes_left"] = static_cast<double>(left);
}

BENCHMARK(BM_PolicyLoad)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecisionOneNode)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecisionOperation)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetConfigReply)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PruneGetConfig)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
