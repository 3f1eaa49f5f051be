// Many threads translating separate requests at once must give exactly what one thread gives, in
// each direction: the plug-in keeps no state between calls beyond its log filter words, and every
// request, source tree and target tree here belongs to one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace
{

// Translates a fixed table of requests first on one thread and then on eight at once, and compares
// the complete outcomes. Each Case from cases() goes through translate(), which builds its own
// source tree and request, asks walker() for the plug-in function of that direction and packs what
// came out into an Outcome. Threads share the loaded plug-in behind plugin() and, for reading, the
// table and the expected outcomes. The second test writes one finished target tree from four
// threads, each with its own number of formatting threads.
enum class Entry { NativeConfig, NativeCounters, IetfToNative };

struct Case {
    const char *name;
    Entry entry;
    int32_t kind;
    std::string xml;
    // Last in the struct so that most rows of cases() can leave it out; the two rows that pass
    // false repeat an earlier input with both output channels silent.
    bool traced = true; // trace and both log levels on, or everything off
};

// What one translation gives; everything but addresses and trace numbers.
struct Outcome {
    uint32_t code = 0;
    std::string output;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    // Kept as a count because each line holds a context address and a trace number, which differ
    // from run to run.
    size_t trace_lines = 0;
    // Copied into a string because the request releases its own text when it is destroyed.
    std::string error_element;
    // Has to cover every field: one left out here could differ between threads without failing the
    // test.
    bool operator==(const Outcome &o) const
    {
        return code == o.code && output == o.output && calls == o.calls && errors == o.errors &&
               trace_lines == o.trace_lines && error_element == o.error_element;
    }
};

const yhost::Plugin &plugin()
{
    // A function-local static is initialised once even if threads race to it. The test also calls
    // this on the main thread first, so the workers find the plug-in loaded.
    static yhost::Plugin loaded(YMAP_PLUGIN_PATH);
    return loaded;
}

yhost::Plugin::Walker walker(Entry entry)
{
    switch (entry) {
    case Entry::NativeConfig:
        return plugin().native_config_to_ietf();
    case Entry::NativeCounters:
        return plugin().native_counters_to_ietf();
    // Serves IetfToNative and gives every path a return value; a new enumerator without its own
    // case would end up here too.
    default:
        return plugin().ietf_to_native();
    }
}

Outcome translate(const Case &c)
{
    Outcome out;
    std::string error;
    // Declared before the request, so it is destroyed after it; the walk is handed pointers into
    // this tree.
    auto tree = yhost::SourceTree::from_xml(c.xml, &error);
    if (!tree) {
        // The code stays 0 on this path, so the text in output is what tells an unreadable input
        // from a translation.
        out.output = "unreadable: " + error;
        return out;
    }
    yhost::Request req(c.kind);
    req.set_trace(c.traced);
    // 1 | 8 sets bits 0 and 3, the bits for error lines (level 0) and trace lines (level 3); 0
    // turns both off.
    req.set_log_levels(c.traced ? (1u | 8u) : 0u);
    out.code = walker(c.entry)(req.ctx(), tree->root(), req.target());
    out.output = req.target_tree().to_xml(false);
    out.calls = req.calls();
    out.errors = req.errors();
    out.trace_lines = req.trace_lines().size();
    // A std::string may not be assigned from a null pointer, hence the test; no error element
    // leaves the field empty.
    if (req.state().error_element != nullptr)
        out.error_element = req.state().error_element;
    return out;
}

// Inputs big enough that the threads overlap for a while.
std::string ietf_policy(int groups, int lists, int rules)
{
    std::string x = "<nacm xmlns='" YMAP_IETF_NACM_NS "' xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'>"
                    "<read-default>permit</read-default><write-default>deny</write-default><groups>";
    for (int g = 0; g < groups; ++g)
        x += "<group><name>g" + std::to_string(g) + "</name><user-name>u" + std::to_string(g) +
             "</user-name><user-name>v" + std::to_string(g) + "</user-name></group>";
    x += "</groups>";
    for (int l = 0; l < lists; ++l) {
        // Lists 2, 5, 8 and so on carry a replace, so a policy of 8 lists has two of them and six
        // without an operation.
        x += "<rule-list" + std::string(l % 3 == 2 ? " nc:operation='replace'" : "") + "><name>l" + std::to_string(l) +
             "</name><group>g" + std::to_string(l) + "</group>";
        // Two cycles overlap: odd rules name an RPC and even ones a path, while every third rule
        // from 0 takes all operations. Rule 3 gets an RPC name and '*', rule 4 a path and 'read
        // exec'.
        for (int r = 0; r < rules; ++r)
            x += "<rule><name>r" + std::to_string(r) + "</name><module-name>m</module-name>" +
                 (r % 2 ? "<rpc-name>get</rpc-name>" : "<path>/nacm</path>") + "<access-operations>" +
                 (r % 3 ? "read exec" : "*") + "</access-operations><action>permit</action></rule>";
        x += "</rule-list>";
    }
    return x + "</nacm>";
}

std::string native_config(int groups, int lists, int rules)
{
    std::string x = "<nacm xmlns='" YMAP_NATIVE_CFG_NS "'><read-default>permit</read-default><groups>";
    for (int g = 0; g < groups; ++g)
        x += "<group><group-name>g" + std::to_string(g) + "</group-name><user-name>u" + std::to_string(g) +
             "</user-name></group>";
    x += "</groups><rulelist-classes>";
    for (int l = 0; l < lists; ++l) {
        x += "<rulelist-class><rulelist-name>l" + std::to_string(l) + "</rulelist-name><group-names><group-name>g" +
             std::to_string(l) + "</group-name></group-names><rules>";
        // Even rules are data-node rules and odd ones protocol-operation rules; exec is 0 for 0,
        // 3, 6 and 1 otherwise, so both leaf values occur with both types.
        for (int r = 0; r < rules; ++r)
            x += "<rule><rule-name>r" + std::to_string(r) + "</rule-name><rule-type><type>" +
                 (r % 2 ? "protocol-operation" : "data-node") +
                 "</type><value>v</value></rule-type>"
                 "<access-operations><read>1</read><exec>" +
                 (r % 3 ? "1" : "0") + "</exec><all>0</all></access-operations><action>deny</action></rule>";
        x += "</rules></rulelist-class>";
    }
    return x + "</rulelist-classes></nacm>";
}

std::vector<Case> cases()
{
    const std::string ietf = "xmlns='" YMAP_IETF_NACM_NS "'";
    const std::string nc = "xmlns:nc='urn:ietf:params:xml:ns:netconf:base:1.0'";
    return {
        {"native config", Entry::NativeConfig, 0, native_config(20, 8, 8)},
        {"native config, kind 10", Entry::NativeConfig, 10, native_config(5, 3, 4)},
        {"native config, trace and log off", Entry::NativeConfig, 0, native_config(20, 8, 8), false},
        {"native counters", Entry::NativeCounters, 10,
         "<aaa-nacm xmlns='" YMAP_NATIVE_OPER_NS "'><counters><denied-operations>17</denied-operations>"
         "<denied-data-writes>4</denied-data-writes></counters></aaa-nacm>"},
        {"IETF edit", Entry::IetfToNative, 1, ietf_policy(20, 8, 8)},
        {"IETF edit, trace and log off", Entry::IetfToNative, 1, ietf_policy(20, 8, 8), false},
        {"IETF read filter", Entry::IetfToNative, 0,
         "<nacm " + ietf + "><groups/><rule-list><name>l1</name></rule-list><enable-nacm>true</enable-nacm></nacm>"},
        {"IETF delete", Entry::IetfToNative, 1,
         "<nacm " + ietf + " " + nc +
             "><groups><group nc:operation='delete'><name>g1</name></group></groups>"
             "<rule-list><name>l</name><rule nc:operation='delete'><name>r</name></rule></rule-list></nacm>"},
        {"IETF refused edit", Entry::IetfToNative, 1,
         "<nacm " + ietf +
             "><rule-list><name>l</name><rule><name>r</name>"
             "<access-operations>read all</access-operations></rule></rule-list></nacm>"},
    };
}

TEST(Concurrency, ManyThreadsGiveTheOutputsOfOne)
{
    ASSERT_TRUE(plugin().ok()) << plugin().error();
    const std::vector<Case> all = cases();
    for (const Case &c : all)
        ASSERT_NE(walker(c.entry), nullptr) << c.name << ": entry point not exported";

    // Taken before the reference run, so the check at the end covers texts left behind by that run
    // as well as by the threads.
    const size_t texts_before = yhost::live_texts();
    std::vector<Outcome> expected;
    for (const Case &c : all) {
        expected.push_back(translate(c));
        // An outcome must show a text or a nonzero code; two empty successes would compare equal
        // and prove nothing.
        EXPECT_FALSE(expected.back().output.empty() && expected.back().code == 0) << c.name << ": no output";
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    std::atomic<int> ready{0};
    // Sized before the threads start, so each thread appends to its own element and needs no lock.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Holds every thread until all eight have arrived; otherwise the first could be done
            // before the last one starts.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < all.size(); ++i) {
                    // With 9 cases, thread 7 at i = 5 runs case (5 + 7) % 9 = 3, so different
                    // cases run side by side.
                    size_t k = (i + size_t(t)) % all.size(); // each thread in its own order
                    if (!(translate(all[k]) == expected[k]))
                        mismatches[t].push_back(std::string(all[k].name) + " (round " + std::to_string(round) + ")");
                }
        });
    for (auto &thread : threads)
        thread.join();

    // Reported from the main thread once the workers have been joined, when nothing writes to the
    // lists any more.
    for (int t = 0; t < kThreads; ++t)
        for (const auto &m : mismatches[t])
            ADD_FAILURE() << "thread " << t << " differs from one thread: " << m;
    EXPECT_EQ(yhost::live_texts(), texts_before) << "texts made by yfw_strdup were not released";
}

// A target tree large enough to be formatted on several threads gives the text one thread gives,
// also while the same tree is written that way on other threads at once.
TEST(Concurrency, ATreeFormattedOnSeveralThreadsGivesTheTextOfOne)
{
    ASSERT_TRUE(plugin().ok()) << plugin().error();
    std::string error;
    auto tree = yhost::SourceTree::from_xml(ietf_policy(400, 40, 60), &error);
    ASSERT_TRUE(tree) << error;
    yhost::Request req(1);
    // Log lines play no part in this test, and the large policy would produce a great many of
    // them.
    req.set_log_levels(0);
    ASSERT_EQ(walker(Entry::IetfToNative)(req.ctx(), tree->root(), req.target()), 0u);
    const yhost::Target &target = req.target_tree();
    const std::string one = target.to_xml();
    // Holds the input to more than 1 MiB of text (1 << 20 bytes), so that splitting the formatting
    // has something to split.
    ASSERT_GT(one.size(), size_t(1) << 20) << "a tree of some 30,000 nodes";

    // Given its final size first: the writers hold references into it, and each appends to its own
    // element only.
    std::vector<std::string> texts(4);
    std::vector<std::thread> writers;
    // Indices 0 to 3 ask for 2, 4, 6 and 8 formatting threads, all reading the same unchanging
    // tree at the same time.
    for (size_t i = 0; i < texts.size(); ++i)
        writers.emplace_back([&, i] {
            target.write_xml(
                [&](const char *data, size_t size) {
                    texts[i].append(data, size);
                    return true;
                },
                true, {}, static_cast<unsigned>(2 + 2 * i));
        });
    for (auto &writer : writers)
        writer.join();
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i] == one) << "written on " << 2 + 2 * i << " threads: " << texts[i].size() << " bytes of "
                                     << one.size() << ", not the same text";
}

} // namespace
