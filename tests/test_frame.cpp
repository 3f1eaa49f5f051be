// The frame every function runs in: the two output channels, the exact line forms, trace numbering,
// the bounded trace line, per-site filter words, the argument check and the context check.
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "support.hpp"
#include "ymap_frame.h"

using namespace ymaptest;

namespace
{

// Exercises the code that surrounds each plug-in function's own work: its log lines, trace lines,
// argument check and context check. The tests set the two output switches on a request, call
// framed_leaf, trace_point_named, qm_ops or qm_rule_type, and read back what the request recorded.
// With both channels on, log_records() and trace_lines() hold one entry per trace point in the
// same order, and several tests pair them by index. Expected lines are rebuilt from the context
// address and the recorded trace number, since both change between runs.
std::string pointer_text(const void *p)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

// A function built like a leaf handler: nothing but the frame.
uint32_t framed_leaf(MapContext *ctx, DataNode *node, TargetTree *target)
{
    // Can leave the function early: with a null target the call gives YMAP_E_INVALID_ARG and the
    // end line is never reached.
    YMAP_ENTER("framed_leaf");
    YMAP_END("framed_leaf");
    return 0;
}

// One trace point whose function name is given at run time, and the source line it stands on.
int named_point_line = 0;
void trace_point_named(MapContext *ctx, const char *function)
{
    // Must stand directly above the trace point, because the + 1 names the next source line. A
    // line put between them would make every expected text in the length test wrong.
    named_point_line = __LINE__ + 1;
    YMAP_TRC(function, "Start");
}

// The frame's own events, each reduced to its kind.
std::vector<std::string> frame_event_kinds(const yhost::Request &req)
{
    std::vector<std::string> kinds;
    for (const auto &e : req.events())
        for (const char *kind : {"should_log(", "log(", "trace_index", "lstrace("})
            if (e.rfind(kind, 0) == 0)
                kinds.push_back(kind);
    return kinds;
}

using Call = std::function<uint32_t(MapContext *, DataNode *, TargetTree *)>;

} // namespace

TEST_F(MapTest, ChannelsAreIndependent)
{
    DataNode *ops = build(N("access-operations", {N("read", "0")}));
    struct Channel {
        const char *name;
        bool trace;
        uint32_t levels;
        std::vector<std::string> per_point; // the frame's events of one trace point
    };
    // The log question is asked at each point even when both channels are off, and the log line
    // comes before the trace number and the trace line.
    const std::vector<Channel> channels = {
        {"neither", false, 0, {"should_log("}},
        {"log only", false, kAllLevels, {"should_log(", "log("}},
        {"trace only", true, 0, {"should_log(", "trace_index", "lstrace("}},
        {"both", true, kAllLevels, {"should_log(", "log(", "trace_index", "lstrace("}},
    };
    struct Function {
        const char *name;
        Call call;
        size_t points; // trace points of a successful call
    };
    // qm_ops is told of 0 children, so its three points are Start, No subtrees and End; the bare
    // frame has only the first and the last.
    const std::vector<Function> functions = {
        {"a leaf handler's frame", framed_leaf, 2},
        {"qm_ops without children", [](MapContext *c, DataNode *n, TargetTree *t) { return qm_ops(c, n, 0, t); }, 3},
        {"qm_rule_type with children",
         [](MapContext *c, DataNode *n, TargetTree *t) { return qm_rule_type(c, n, 1, t); }, 3},
    };
    for (const auto &channel : channels)
        for (const auto &function : functions) {
            SCOPED_TRACE(std::string(channel.name) + ", " + function.name);
            // A new request for each combination, so no events or switch settings carry over from
            // the one before.
            yhost::Request r;
            r.set_trace(channel.trace);
            r.set_log_levels(channel.levels);
            EXPECT_EQ(function.call(r.ctx(), ops, r.target()), 0u);
            std::vector<std::string> expected;
            // The pattern of one point is repeated for each point: with both channels on, a
            // function of 3 points gives 12 events in exactly this order.
            for (size_t i = 0; i < function.points; ++i)
                expected.insert(expected.end(), channel.per_point.begin(), channel.per_point.end());
            EXPECT_TRUE(lines_match(frame_event_kinds(r), expected));
            EXPECT_EQ(r.log_lines().size(), channel.levels ? function.points : 0u);
            EXPECT_EQ(r.trace_lines().size(), channel.trace ? function.points : 0u);
        }
}

TEST_F(MapTest, LinesHaveTheFrameForms)
{
    DataNode *ops = build(N("access-operations", {N("read", "0")}));
    req.set_trace(true);
    MapContext *ctx = req.ctx();
    EXPECT_EQ(qm_ops(ctx, ops, 0, req.target()), 0u);

    const std::vector<std::string> messages = {"Start", "No subtrees", "End"};
    ASSERT_EQ(req.log_records().size(), messages.size());
    ASSERT_EQ(req.trace_lines().size(), messages.size());
    std::vector<unsigned> numbers;
    // 'trace_index = ' is 14 characters long, so substr(14) leaves just the digits.
    for (const auto &e : req.events())
        if (e.rfind("trace_index = ", 0) == 0)
            numbers.push_back(static_cast<unsigned>(std::stoul(e.substr(14))));
    ASSERT_EQ(numbers.size(), messages.size());
    // Group 1 is the trace number, 2 the source line, 3 the context address and 4 the message. The
    // source line is matched but not compared, so moving code in the plug-in does not break the
    // test.
    const std::regex trace_form(R"(#(\d+): TRC: qm_ops:(\d+) ctx=(0x[0-9a-f]+),(.*))");
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        const auto &record = req.log_records()[i];
        // The format still has its %p while the line has the address filled in, which shows that
        // the host received the arguments unformatted.
        EXPECT_EQ(record.format, "TRC: YFW: ctx=%p," + messages[i]);
        EXPECT_EQ(record.line, "TRC: YFW: ctx=" + pointer_text(ctx) + "," + messages[i]);
        EXPECT_EQ(record.level, 3) << "written through the trace log handle";
        // The OR is zero only if all four words are zero.
        EXPECT_EQ(record.a | record.b | record.c | record.d, 0);
        EXPECT_EQ(record.unit_word, 0u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(req.trace_lines()[i], m, trace_form)) << req.trace_lines()[i];
        EXPECT_EQ(std::stoul(m[1]), numbers[i]);
        EXPECT_EQ(m[3], pointer_text(ctx));
        EXPECT_EQ(m[4], messages[i]);
        EXPECT_EQ(req.trace_ids()[i], 0x10101000000ULL);
        if (i > 0) {
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "one trace number per line";
        }
    }
    expect_no_errors();
}

// A trace line is cut at 250 bytes, its terminator included: at most 249 characters are kept.  The
// function names make whole lines of about 200 to 300 characters, every length around the cut among them.
TEST_F(MapTest, TraceLinesAreCutAtTheBound)
{
    req.set_trace(true);
    for (size_t name_size = 150; name_size <= 250; ++name_size) {
        SCOPED_TRACE(name_size);
        req.clear_events();
        // The closing 'z' marks the end of the name, so a character lost or doubled inside the run
        // of f's would show.
        const std::string name = std::string(name_size - 1, 'f') + "z";
        trace_point_named(req.ctx(), name.c_str());
        std::string number;
        for (const auto &e : req.events())
            if (e.rfind("trace_index = ", 0) == 0)
                number = e.substr(14);
        const std::string whole = "#" + number + ": TRC: " + name + ":" + std::to_string(named_point_line) +
                                  " ctx=" + pointer_text(req.ctx()) + ",Start";
        ASSERT_FALSE(req.trace_lines().empty());
        // substr leaves a shorter text as it is: a whole line of 249 characters is kept, one of
        // 250 loses its last.
        EXPECT_EQ(req.trace_lines().back(), whole.substr(0, 249)) << "whole line: " << whole.size() << " characters";
    }
}

TEST_F(MapTest, EverySiteOwnsItsFilterWord)
{
    DataNode *ops = build(N("access-operations", {N("read", "0")}));
    req.set_trace(true);
    MapContext *ctx = req.ctx();
    // The second round meets every site again, which shows that a site passes the same word each
    // time and not a new one per call.
    for (int round = 0; round < 2; ++round) {
        qm_ops(ctx, ops, 0, req.target());
        qm_ops(ctx, ops, 1, req.target());
        qm_ops(ctx, nullptr, 1, req.target());
        qm_rule_type(ctx, ops, 0, req.target());
        qm_rule_type(ctx, ops, 1, req.target());
        framed_leaf(ctx, ops, req.target());
    }
    // One for the null node in each of the two rounds.
    expect_errors({"Invalid arguments passed!", "Invalid arguments passed!"});
    const auto &records = req.log_records();
    ASSERT_EQ(records.size(), req.trace_lines().size());
    // A site is a level, function, line and message: "TRC: qm_ops:69 ctx=...,Start" without the number
    // (Start and the argument check share one source line).
    std::map<std::string, const uint32_t *> word_of_site;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string &line = req.trace_lines()[i];
        // Cuts '#12: ' off the front, so the key begins with the level; with the number left in,
        // no two lines would ever share a site.
        std::string site = line.substr(line.find(": ") + 2);
        // emplace keeps the word stored first, so each later line of the same site is held against
        // it.
        auto [at, added] = word_of_site.emplace(site, records[i].filter_word);
        EXPECT_EQ(at->second, records[i].filter_word) << site << " passed two words";
        EXPECT_EQ(*records[i].filter_word, 0xFFFFFFFFu) << site;
    }
    std::set<const uint32_t *> words;
    for (const auto &[site, word] : word_of_site)
        words.insert(word);
    // One word per site was shown above; equal counts now show that no word serves two sites.
    EXPECT_EQ(words.size(), word_of_site.size()) << "two sites share a filter word";
    EXPECT_GE(word_of_site.size(), 10u) << "qm_ops, qm_rule_type and the leaf frame have at least ten sites met here";
}

TEST_F(MapTest, InvalidArgumentsStopAfterStart)
{
    DataNode *ops = build(N("access-operations", {N("read", "1")}));
    struct Case {
        const char *name;
        Call call;
        bool null_node;
    };
    const std::vector<Case> cases = {
        {"qm_ops, null node", [](MapContext *c, DataNode *n, TargetTree *t) { return qm_ops(c, n, 1, t); }, true},
        {"qm_ops, null target", [](MapContext *c, DataNode *n, TargetTree *t) { return qm_ops(c, n, 1, t); }, false},
        {"qm_rule_type, null node", [](MapContext *c, DataNode *n, TargetTree *t) { return qm_rule_type(c, n, 1, t); },
         true},
        {"qm_rule_type, null target",
         [](MapContext *c, DataNode *n, TargetTree *t) { return qm_rule_type(c, n, 1, t); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        yhost::Request r;
        r.set_log_levels(kAllLevels);
        r.set_trace(true);
        // Exactly one argument is null in each case: the node when null_node is set, the target
        // otherwise.
        uint32_t result = c.call(r.ctx(), c.null_node ? nullptr : ops, c.null_node ? r.target() : nullptr);
        EXPECT_EQ(result, YMAP_E_INVALID_ARG);
        // Two lines mean Start and the error; an End line would show that the function had carried
        // on.
        ASSERT_EQ(r.log_lines().size(), 2u);
        EXPECT_EQ(r.log_records()[0].line, "TRC: YFW: ctx=" + pointer_text(r.ctx()) + ",Start");
        EXPECT_EQ(r.log_records()[1].format, "ERR: YFW: ctx=%p,Invalid arguments passed!");
        EXPECT_EQ(r.log_records()[1].level, 0) << "written through the error log handle";
        EXPECT_NE(r.trace_lines()[1].find(": ERR: "), std::string::npos) << r.trace_lines()[1];
        EXPECT_EQ(r.errors(), std::vector<std::string>{"Invalid arguments passed!"});
        EXPECT_EQ(r.error_path_count(), 1u);
        EXPECT_TRUE(lines_match(r.calls(), {"error_path"})) << "nothing looked up or added";
        EXPECT_TRUE(r.target_tree().empty());
    }
}

TEST(FrameDeathTest, NullContextStopsTheProcess)
{
    yhost::Request req;
    yhost::SourceTree tree(N("access-operations", {N("read", "1")}));
    // The call runs in a child process, so the abort does not end this test program. The pattern
    // is the text of the failed assertion, in which NULL has been expanded to ((void *)0).
    EXPECT_DEATH(qm_ops(nullptr, tree.root(), 1, req.target()), R"(\(\(void \*\)0\) != ctx)");
    EXPECT_DEATH(qm_rule_type(nullptr, tree.root(), 1, req.target()), R"(\(\(void \*\)0\) != ctx)");
}

// ERR lines are asked for at level 0 and TRC lines at level 3, and each level's mask lets only its own
// lines through.
TEST_F(MapTest, EachLevelIsAskedForItsOwnLines)
{
    DataNode *leaf = build(N("read-default", "permit"));
    struct Case {
        uint32_t levels;
        std::vector<std::string> logged;
    };
    // The masks are bit sets over the levels: 1 is bit 0 for errors, 8 is bit 3 for trace lines, 9
    // is both.
    const std::vector<Case> cases = {
        {0, {}},
        {1, {"ERR: YFW: ctx=%p,Invalid arguments passed!"}},
        {8, {"TRC: YFW: ctx=%p,Start"}},
        {9, {"TRC: YFW: ctx=%p,Start", "ERR: YFW: ctx=%p,Invalid arguments passed!"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.levels);
        yhost::Request r;
        r.set_log_levels(c.levels);
        EXPECT_EQ(framed_leaf(r.ctx(), leaf, nullptr), YMAP_E_INVALID_ARG);
        std::vector<std::string> asked;
        for (const auto &e : r.events())
            if (e.rfind("should_log(", 0) == 0)
                asked.push_back(e.substr(0, e.find(')') + 1));
        EXPECT_EQ(asked, (std::vector<std::string>{"should_log(3)", "should_log(0)"}));
        std::vector<std::string> formats;
        for (const auto &record : r.log_records())
            formats.push_back(record.format);
        EXPECT_EQ(formats, c.logged);
    }
}
