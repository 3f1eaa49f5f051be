// The host's fast paths give the same results as plain lookups would: adds that reuse the last add's
// nodes and remembered paths, target trees written out in pieces, and the SAX reader with the limits
// and error texts of a DOM reader.
#include <cstring>
#include <deque>

#include "support.hpp"

using namespace ymaptest;
using yhost::SourceTree;

namespace
{

// Spliced into the reader cases below to bind the prefix nc, so that nc:operation in their
// documents is read as an operation attribute.
constexpr const char *NC = "urn:ietf:params:xml:ns:netconf:base:1.0";

// One row is one call of the add function. The pointers are borrowed, so the strings behind them
// must live until add_all has run. A null value adds a node without a value.
struct Add {
    const char *path;
    const char *value;
    // Handed on as the list argument: 1 starts a new entry even when the path exists, 0 goes to
    // the newest node of that path. After "/a/b" = 1 and "/a/b" = 2 with list 0 there is one node
    // holding 2; a third add with list 1 makes a second /a/b.
    int list;
    // The buffer keeps its address while its text changes, so an add that recognised a path by
    // address alone would end up at the node of an earlier path.
    bool in_buffer; // passed from one reused buffer rather than a literal
    const char *ns; // null: the native configuration namespace
};

// Runs the adds in order and returns their status codes ORed together: 0 means that each add
// succeeded, while a nonzero result may mix several codes and only says that something failed.
uint32_t add_all(yhost::Request &req, const std::vector<Add> &adds)
{
    // Buffered paths must stay below 512 characters and buffered namespaces below 128, since
    // snprintf cuts longer ones without a sign. The longest path passed this way has 40 segments,
    // "/s0" to "/s39": 10 x 3 + 30 x 4 = 150 characters.
    char path_buffer[512];
    char ns_buffer[128];
    uint32_t failed = 0;
    for (const Add &a : adds) {
        const char *path = a.path;
        const char *ns = a.ns ? a.ns : YMAP_NATIVE_CFG_NS;
        if (a.in_buffer) {
            snprintf(path_buffer, sizeof path_buffer, "%s", a.path);
            snprintf(ns_buffer, sizeof ns_buffer, "%s", ns);
            path = path_buffer;
            ns = ns_buffer;
        }
        // The status is collected rather than acted on, so the adds after a failed one still run.
        failed |=
            yfw_map_datatree_add_path_flagged(req.ctx(), req.target(), path, ns, a.value, nullptr, nullptr, a.list, 0);
    }
    return failed;
}

// deep_path(3) gives "/s0/s1/s2" and deep_path(0) an empty string. Since each path is a prefix of
// the longer ones, deep_path(n - 1) is the parent of the last node of deep_path(n).
std::string deep_path(int segments)
{
    std::string path;
    for (int i = 0; i < segments; ++i)
        path += "/s" + std::to_string(i);
    return path;
}

} // namespace

TEST_F(MapTest, AddsThatReuseEarlierWorkResolveLikeFreshOnes)
{
    struct Case {
        const char *name;
        std::vector<Add> adds;
        // The listing expected from to_paths(): a line for each node, parents before their
        // children and siblings in the order they were made, with " = value" where a value was
        // set.
        std::string paths;
    };
    // Not const, because the loop below appends the cases with deep paths. Where a path is added
    // twice with list 0, the listing shows the later value on a single line, which proves that the
    // second add found the first one's node.
    std::vector<Case> cases = {
        {"one buffer holding different paths and namespaces in turn",
         {{"/nacm/a", "1", 0, true, nullptr},
          {"/nacm/b", "2", 0, true, nullptr},
          {"/oper/c", "3", 0, true, YMAP_NATIVE_OPER_NS}},
         "/nacm\n/nacm/a = 1\n/nacm/b = 2\n/oper\n/oper/c = 3\n"},
        {"a leaf after a sibling subtree goes back to the newest entry",
         {{"/x/e", nullptr, 1, false, nullptr},
          {"/x/e/k", "1", 0, false, nullptr},
          {"/x/f", "9", 0, false, nullptr},
          {"/x/e/k", "2", 0, false, nullptr}},
         "/x\n/x/e\n/x/e/k = 2\n/x/f = 9\n"},
        {"paths that part in the middle",
         {{"/a/b/c", "1", 0, false, nullptr}, {"/a/d/c", "2", 0, false, nullptr}, {"/a/b/c", "3", 0, false, nullptr}},
         "/a\n/a/b\n/a/b/c = 3\n/a/d\n/a/d/c = 2\n"},
        {"an entry under an entry starts below the newest one",
         {{"/l/e", nullptr, 1, false, nullptr},
          {"/l/e/v", nullptr, 1, false, nullptr},
          {"/l/e", nullptr, 1, false, nullptr},
          {"/l/e/v", "x", 1, false, nullptr},
          {"/l/e/v", "y", 0, false, nullptr}},
         "/l\n/l/e\n/l/e/v\n/l/e\n/l/e/v = y\n"},
        {"a path added as a leaf again, then as an entry",
         {{"/a/b", "1", 0, false, nullptr}, {"/a/b", "2", 0, false, nullptr}, {"/a/b", nullptr, 1, false, nullptr}},
         "/a\n/a/b = 2\n/a/b\n"},
        {"a literal path after a buffer that has come to hold another path",
         {{"/p/q/r", "1", 0, true, nullptr},
          {"/p/q/s", "2", 0, false, nullptr},
          {"/p/x/r", "3", 0, true, nullptr},
          {"/p/q/s", "4", 0, false, nullptr}},
         "/p\n/p/q\n/p/q/r = 1\n/p/q/s = 4\n/p/x\n/p/x/r = 3\n"},
    };
    // Paths of 31, 32 and 33 segments (32 are remembered), and a deeper one: the path again, then a
    // sibling of its last segment.
    std::deque<std::string> texts;
    // The adds keep only c_str() pointers, so the texts must not move while more are appended. A
    // deque leaves its elements in place on emplace_back; a vector could move them and leave the
    // pointers dangling.
    for (int segments : {31, 32, 33, 40}) {
        const std::string &deep = texts.emplace_back(deep_path(segments));
        // Shares all segments but the last with the deep path. For 33 segments that is 32 shared
        // ones followed by "/t", so the add has to find the right parent exactly where the
        // remembered part ends.
        const std::string &sibling = texts.emplace_back(deep_path(segments - 1) + "/t");
        std::string listing;
        // Each prefix of the deep path is a node of its own. Only the last carries a value, and it
        // is 2 because the second add, from the buffer, overwrites the 1 of the first.
        for (int i = 1; i <= segments; ++i)
            listing += deep_path(i) + (i == segments ? " = 2\n" : "\n");
        listing += sibling + " = 3\n";
        cases.push_back({"a path of many segments",
                         {{deep.c_str(), "1", 0, false, nullptr},
                          {deep.c_str(), "2", 0, true, nullptr},
                          {sibling.c_str(), "3", 0, false, nullptr}},
                         listing});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + (" (" + std::to_string(c.adds.size()) + " adds, " + c.adds[0].path + ")"));
        yhost::Request r;
        EXPECT_EQ(add_all(r, c.adds), 0u);
        EXPECT_EQ(r.target_tree().to_paths(), c.paths);
        // The second run passes the same literal addresses and the same texts to an emptied tree.
        // Anything still remembered from the first run would lead to nodes that are gone, so
        // clear() has to drop it along with the nodes.
        r.target_tree().clear();
        EXPECT_EQ(add_all(r, c.adds), 0u) << "again after clear()";
        EXPECT_EQ(r.target_tree().to_paths(), c.paths);
    }
}

TEST_F(MapTest, TargetXmlComesInPiecesAndStopsWhenTheWriterFails)
{
    // A value far larger than one piece of 1 MiB once escaped.
    std::string value(300000, '&');
    // Each ampersand takes five bytes as "&amp;", so the value grows to 1,500,000 bytes and must
    // cross the piece limit of 1,048,576. The tail adds characters to escape after that crossing.
    value += "<end>";
    add_all(req, {{"/nacm/groups/group", nullptr, 1, false, nullptr},
                  {"/nacm/groups/group/group-name", value.c_str(), 0, false, nullptr},
                  {"/aaa-nacm/counters/denied", "7", 0, false, YMAP_NATIVE_OPER_NS}});
    const yhost::Target &target = req.target_tree();
    const std::string whole = target.to_xml();
    std::string escaped;
    for (size_t i = 0; i < 300000; ++i)
        escaped += "&amp;";
    EXPECT_NE(whole.find("<group-name>" + escaped + "&lt;end&gt;</group-name>"), std::string::npos);
    // The second top element is in another namespace than the first, so it declares its own, and
    // its children inherit that declaration without repeating it.
    EXPECT_NE(whole.find("<aaa-nacm xmlns=\"" YMAP_NATIVE_OPER_NS "\">\n  <counters>\n    <denied>7</denied>"),
              std::string::npos);

    std::string joined;
    size_t pieces = 0;
    // The callback's result doubles as a check: a piece above 1 MiB makes it return false, which
    // makes write_xml return false and the expectation fail.
    EXPECT_TRUE(target.write_xml([&](const char *data, size_t size) {
        joined.append(data, size);
        ++pieces;
        return size <= (size_t(1) << 20);
    }));
    EXPECT_EQ(joined, whole);
    // Without this, a writer that handed out everything at once could go unnoticed by the
    // comparison of the joined text.
    EXPECT_GT(pieces, 1u);

    size_t calls = 0;
    // Refuses the first piece. The document needs at least two, so a writer that ignored the
    // result would call again and raise the count above 1.
    EXPECT_FALSE(target.write_xml([&](const char *, size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1u) << "nothing more is handed out after a failed piece";

    // The listing the same way.
    joined.clear();
    // The listing holds values unescaped, here about 300 KB, which fits in one piece. That is why
    // only the upper limit is checked and the pieces are not counted.
    EXPECT_TRUE(target.write_paths([&](const char *data, size_t size) {
        joined.append(data, size);
        return size <= (size_t(1) << 20);
    }));
    EXPECT_EQ(joined, target.to_paths());
    EXPECT_NE(joined.find("/nacm/groups/group/group-name = " + value + "\n"), std::string::npos);
    calls = 0;
    EXPECT_FALSE(target.write_paths([&](const char *, size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1u);
}

// A tree large enough to be written on several threads, with several top elements (the first and
// second far larger than a batch of the writer), a large list in a namespace of its own inside the
// first, entries whose children change the namespace, values to escape, and a list of small entries
// among which a few are larger than a batch (the first, one in the middle, the last of a run of 32
// and the next one, the last).
TEST_F(MapTest, LargeTreesAreWrittenTheSameOnAnyNumberOfThreads)
{
    // Collected first and run in one go, because the order matters: a leaf lands in the newest
    // entry of its list, so each entry must come directly before its own leaves.
    std::vector<Add> adds;
    std::deque<std::string> values;
    // Keeps the text alive in the deque and returns a pointer that stays valid as more values are
    // appended, which the rows in `adds` rely on until add_all runs.
    auto value = [&](std::string text) { return values.emplace_back(std::move(text)).c_str(); };
    for (int g = 0; g < 3000; ++g) {
        adds.push_back({"/nacm/groups/group", nullptr, 1, false, nullptr});
        // Holds three characters that are escaped in text and a double quote that is not: for g =
        // 2999 the output reads g&lt;2999&gt;&amp;" as checked below.
        adds.push_back({"/nacm/groups/group/group-name", value("g<" + std::to_string(g) + ">&\""), 0, false, nullptr});
        adds.push_back({"/nacm/groups/group/user-name", "u", 1, false, nullptr});
        // Every tenth group, 300 in all, gets a child in the other namespace, so declarations also
        // have to appear deep inside an entry and not just on a large list.
        if (g % 10 == 0)
            adds.push_back({"/nacm/groups/group/ext/flag", "1", 0, false, YMAP_NATIVE_OPER_NS});
    }
    for (int e = 0; e < 6000; ++e) {
        adds.push_back({"/nacm/oper-list/entry", nullptr, 1, false, YMAP_NATIVE_OPER_NS});
        adds.push_back({"/nacm/oper-list/entry/v", value(std::to_string(e)), 0, false, YMAP_NATIVE_OPER_NS});
    }
    for (int e = 0; e < 100; ++e) {
        adds.push_back({"/nacm/mixed/entry", nullptr, 1, false, YMAP_NATIVE_OPER_NS});
        adds.push_back({"/nacm/mixed/entry/v", value(std::to_string(e)), 0, false, YMAP_NATIVE_OPER_NS});
        // Each of these five entries gets 1500 further children while its neighbours have a single
        // leaf. Counting from 0, entry 31 closes the first run of 32 and entry 32 opens the next,
        // so two large entries meet at that border.
        if (e == 0 || e == 31 || e == 32 || e == 45 || e == 99)
            for (int u = 0; u < 1500; ++u)
                adds.push_back({"/nacm/mixed/entry/u", value("e" + std::to_string(e) + "." + std::to_string(u)), 1,
                                false, YMAP_NATIVE_OPER_NS});
    }
    for (int c = 0; c < 5000; ++c) {
        adds.push_back({"/aaa-nacm/counters/counter", nullptr, 1, false, YMAP_NATIVE_OPER_NS});
        adds.push_back({"/aaa-nacm/counters/counter/denied", value(std::to_string(c)), 0, false, YMAP_NATIVE_OPER_NS});
    }
    // A tiny top element without a value after two huge ones: its output must still come last,
    // however the work before it was divided.
    adds.push_back({"/small/leaf", nullptr, 0, false, nullptr});
    // Stops the test here if an add failed, since the comparisons below would then run on a
    // smaller tree than intended.
    ASSERT_EQ(add_all(req, adds), 0u);
    const yhost::Target &target = req.target_tree();
    for (bool indent : {true, false}) {
        SCOPED_TRACE(indent ? "indented" : "on one line");
        // The reference text for this indentation. The searches below make sure that it really
        // contains the declarations and escapes, so that two equally wrong outputs would not pass
        // as equal.
        const std::string one = target.to_xml(indent);
        EXPECT_NE(one.find("<oper-list xmlns=\"" YMAP_NATIVE_OPER_NS "\">"), std::string::npos);
        EXPECT_NE(one.find("<ext xmlns=\"" YMAP_NATIVE_OPER_NS "\">"), std::string::npos);
        EXPECT_NE(one.find("g&lt;2999&gt;&amp;\"</group-name>"), std::string::npos);
        EXPECT_NE(one.find("<mixed xmlns=\"" YMAP_NATIVE_OPER_NS "\">"), std::string::npos);
        // For each thread count the joined pieces must equal the reference, which holds only if
        // the pieces are handed out in document order.
        for (unsigned threads : {2u, 5u, 16u}) {
            SCOPED_TRACE(threads);
            std::string many;
            EXPECT_TRUE(target.write_xml(
                [&](const char *data, size_t size) {
                    many.append(data, size);
                    return true;
                },
                indent, {}, threads));
            EXPECT_TRUE(same_text(one, many));
        }
    }
}

// Namespaces and paths come from ever new addresses: the few remembered namespaces and the 4096
// remembered paths (4095, 4096 and 4097 here) are forgotten and looked up again, never confused with
// one another.
TEST_F(MapTest, NamespacesAndPathsFromManyAddressesStayApart)
{
    // Each string stays at an address of its own while more are appended. The namespaces are
    // therefore passed from six fixed addresses and each path from a new one.
    std::deque<std::string> namespaces, paths;
    for (int i = 0; i < 6; ++i)
        namespaces.push_back("urn:example:n" + std::to_string(i));
    yhost::Request r;
    // The second round comes back to each namespace after the five others have been used. For i =
    // 2 it adds "/t2/w" after "/t2/v", which must join the existing t2 and not start another.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 6; ++i) {
            const std::string &path = paths.emplace_back("/t" + std::to_string(i) + (round ? "/w" : "/v"));
            EXPECT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), path.c_str(), namespaces[i].c_str(), "1",
                                                        nullptr, nullptr, 0, 0),
                      0u);
        }
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        const std::string top = "t" + std::to_string(i);
        // Both leaves stand under one top element and carry no declaration of their own, so the
        // second round resolved to the same namespace as the first.
        expected +=
            "<" + top + " xmlns=\"urn:example:n" + std::to_string(i) + "\">\n  <v>1</v>\n  <w>1</w>\n</" + top + ">\n";
    }
    EXPECT_EQ(r.target_tree().to_xml(), expected);

    for (size_t count : {4095u, 4096u, 4097u}) {
        SCOPED_TRACE(count);
        yhost::Request many;
        paths.clear();
        std::string listing = "/p\n";
        for (size_t i = 0; i < count; ++i) {
            paths.push_back("/p/e" + std::to_string(i));
            // The first and the last two paths are added twice, so their final value is "again".
            // With 4096 paths these are the indices 0, 4094 and 4095. Writing i + 2 >= count
            // avoids a subtraction on an unsigned number.
            listing += paths.back() + " = " + (i == 0 || i + 2 >= count ? "again" : "1") + "\n";
        }
        // One call per path, with the string passed from its own address and not through the
        // buffer, so that the number of distinct addresses equals `count`.
        for (const std::string &path : paths)
            add_all(many, {{path.c_str(), "1", 0, false, nullptr}});
        // The first and the last two paths again, from the same addresses.
        EXPECT_EQ(add_all(many, {{paths[0].c_str(), "again", 0, false, nullptr},
                                 {paths[count - 2].c_str(), "again", 0, false, nullptr},
                                 {paths[count - 1].c_str(), "again", 0, false, nullptr}}),
                  0u);
        EXPECT_EQ(many.target_tree().to_paths(), listing);
    }
}

// Output goes out in pieces of 1 MiB: leaves whose text, escaped (&gt;, four bytes a character) or
// plain, ends a few bytes before, at or after the end of the first piece come out whole.
TEST_F(MapTest, LeavesAroundThePieceSizeAreWrittenWhole)
{
    // Exactly the bytes written before the value. Its length is subtracted below to place the end
    // of the text at a chosen offset in the output.
    const std::string head = "<nacm xmlns=\"" YMAP_NATIVE_CFG_NS "\">\n  <val>";
    const size_t piece = size_t(1) << 20;
    for (char c : {'>', 'x'}) {
        const size_t width = c == '>' ? 4 : 1;
        for (size_t end = piece - 24; end <= piece + 24; ++end) {
            // For 'x' the text ends exactly at `end`. For '>' the division rounds down, so it ends
            // up to three bytes earlier and neighbouring values of `end` can give the same size.
            const size_t size = (end - head.size()) / width;
            SCOPED_TRACE(std::string(1, c) + " x " + std::to_string(size));
            yhost::Request r;
            const std::string value(size, c);
            add_all(r, {{"/nacm/val", value.c_str(), 0, false, nullptr}});
            std::string written;
            for (size_t i = 0; i < size; ++i)
                written += c == '>' ? "&gt;" : "x";
            std::string joined;
            EXPECT_TRUE(r.target_tree().write_xml([&](const char *data, size_t n) {
                joined.append(data, n);
                // A leaf that does not fit in the rest of a piece may be split or moved, but no
                // piece may exceed the limit; a larger one makes write_xml return false.
                return n <= piece;
            }));
            EXPECT_EQ(joined, head + written + "</val>\n</nacm>\n");
        }
    }
}

TEST(HostXmlReader, ReadsAndRefusesLikeADomReader)
{
    // <r> with `depth` nested <a> elements, as read or (the innermost one empty) as written.
    auto nested = [](int depth, bool written = false) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<a>";
            close += "</a>";
        }
        // Cutting one opening tag of three characters and one closing tag of four makes room for
        // the empty element that replaces the innermost pair.
        return written ? "<r>" + open.substr(3) + "<a/>" + close.substr(4) + "</r>" : "<r>" + open + close + "</r>";
    };
    std::string long_value(100000, 'v');
    // Nearly 90 KB without any white space between the elements, so the text written from the tree
    // must equal the input byte for byte.
    std::string many_entries = "<l>";
    for (int i = 0; i < 5000; ++i)
        many_entries += "<e><k>" + std::to_string(i) + "</k></e>";
    many_entries += "</l>";
    struct Case {
        const char *name;
        std::string xml;
        // Columns count from 1. With 257 levels, <r> and 257 times <a> take 3 + 771 = 774
        // characters, so the depth error is reported at the end of the tag that goes too deep. The
        // huge text ends at column 10000004 and is reported at the next one.
        std::string expected; // source_to_xml of the tree, or the start of the error
        bool error;
    };
    // For text, white space counts only if the same element also has other text or a CDATA
    // section: the pieces " ", " x " and " " join to "  x  ", while blanks alone give an empty
    // element. An unknown operation is reported where its attribute name starts, with entities
    // resolved, and takes precedence over the mismatched </c> that follows it.
    const std::vector<Case> cases = {
        {"text around a comment and an instruction is one value", "<a> <!-- c --> x <?pi z?> </a>", "<a>  x  </a>",
         false},
        {"white space around a comment is no value", "<a>\n <!-- c -->\n</a>", "<a/>", false},
        {"a CDATA section makes a value even among blanks", "<a> <![CDATA[]]> </a>", "<a>  </a>", false},
        {"text before the first child is dropped", "<a>t<b>1</b>u</a>", "<a><b>1</b></a>", false},
        {"a value longer than a piece of input", "<a>" + long_value + "</a>", "<a>" + long_value + "</a>", false},
        {"elements across many pieces of input", many_entries, many_entries, false},
        {"a document type declaration is refused", "<!DOCTYPE a [<!ENTITY e \"in\">]>\n<a><b>x&e;y</b></a>",
         "line 1, column 13: a document type declaration (<!DOCTYPE a>) is not accepted", true},
        {"256 levels below the root", nested(256), nested(256, true), false},
        {"257 levels below the root", nested(257),
         "line 1, column 774: Excessive depth in document: 256 use XML_PARSE_HUGE option", true},
        {"one text of more than ten million characters", "<a>" + std::string(10000001, 'x') + "</a>",
         "line 1, column 10000005: xmlSAX2Characters: huge text node", true},
        {"an unknown operation with an entity in it",
         std::string("<a xmlns:nc=\"") + NC + "\">\n  <b nc:operation=\"a&amp;b\"/></a>",
         "line 2, column 6: unknown operation 'a&b'", true},
        {"an unknown operation before a later error",
         std::string("<a xmlns:nc=\"") + NC + "\"><b nc:operation=\"x\"/></c>",
         "line 1, column 58: unknown operation 'x'", true},
        {"less input than tells the encoding", "   ", "line 1, column 1: Extra content at the end of the document",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto tree = SourceTree::from_xml(c.xml, &error);
        if (c.error) {
            EXPECT_EQ(tree, nullptr);
            // rfind from position 0 tests for a prefix, so an error may carry more text after the
            // expected start.
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
            continue;
        }
        // Must stop here on failure, because the next line reads the root of the tree.
        ASSERT_NE(tree, nullptr) << error;
        EXPECT_EQ(yhost::source_to_xml(tree->root()), c.expected);
    }
}

TEST_F(MapTest, PrefixDeclarationsFollowTheirElementWhenAKeyIsAppended)
{
    DataNode *nacm = parse("<nacm><g xmlns:p=\"urn:p\"><u/></g><g xmlns:q=\"urn:q\"/><h/></nacm>");
    ASSERT_NE(nacm, nullptr);
    // Kept only to compare addresses after the add; it may no longer be dereferenced once the
    // array has moved.
    DataNode *first = &nacm->children[0];
    DataNode *created = nullptr;
    // The relative path "name" is added straight below nacm, which appends a fourth child and can
    // make the array grow. `created` receives the new node.
    ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), nacm, "name", nullptr, "k", nullptr, &created, 0, 0), 0u);
    using Prefixes = std::vector<std::pair<std::string, std::string>>;
    // A precondition for the rest: if the children had stayed in place, the checks below would not
    // show that declarations follow a moved node.
    EXPECT_NE(&nacm->children[0], first) << "the children moved to a new array";
    EXPECT_EQ(last_tree().prefixes(&nacm->children[0]), (Prefixes{{"p", "urn:p"}}));
    EXPECT_EQ(last_tree().prefixes(&nacm->children[1]), (Prefixes{{"q", "urn:q"}}));
    EXPECT_TRUE(last_tree().prefixes(&nacm->children[2]).empty());
    EXPECT_TRUE(last_tree().prefixes(created).empty());
    // The inner u must not show the declaration of p, which belongs to the g around it.
    EXPECT_TRUE(last_tree().prefixes(&nacm->children[0].children[0]).empty());
}

// Values handed from one reused buffer are each kept as they were at their add, whether short (kept
// once per address while the text stays the same) or long; values larger than a MiB, and enough of
// them to fill several MiB, read back whole.
TEST_F(MapTest, ValuesFromReusedBuffersAndLargeValuesReadBackAsAdded)
{
    struct Case {
        const char *name;
        std::vector<std::string> values; // each added as /v/e/x, a new entry each
    };
    // Short texts return after others have used the same address, and "ab" and "abc" differ only
    // in length. The empty string is a value too and must read back as such, not as a missing one.
    std::vector<Case> cases = {
        {"short values in turn", {"0", "1", "0", "0", "1", "", "1"}},
        {"a short value, then a longer one that starts alike", {"ab", "abc", "ab", "abcdefghijklmnopqrstuvwxyz", "ab"}},
        {"a value larger than a MiB between short ones", {"a", std::string((size_t(1) << 20) + 5, 'x'), "b"}},
    };
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(std::to_string(i) + std::string(1000, 'a' + i % 26));
    cases.push_back({"3 MB of values", many});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        yhost::Request r;
        // Keeps its address as long as a value fits its capacity, so successive values mostly
        // arrive at the same place with different text.
        std::vector<char> buffer;
        for (const std::string &value : c.values) {
            buffer.assign(value.begin(), value.end());
            // The add takes a C string, so the terminator must be written anew for each value;
            // without it a short value would run on into the rest of a longer one.
            buffer.push_back('\0');
            // Opens a new entry first. Without it each "/v/e/x" would overwrite the leaf before it
            // and only the last value would remain.
            ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/v/e", YMAP_NATIVE_CFG_NS, nullptr,
                                                        nullptr, nullptr, 1, 0),
                      0u);
            ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/v/e/x", YMAP_NATIVE_CFG_NS,
                                                        buffer.data(), nullptr, nullptr, 0, 0),
                      0u);
        }
        const yhost::Target &t = r.target_tree();
        const yhost::TargetNode &v = *t.children(t.root()).begin();
        size_t i = 0;
        for (const yhost::TargetNode &entry : t.children(v)) {
            // Guards the index below in case the tree holds more entries than were added; the
            // check after the loop catches too few.
            ASSERT_LT(i, c.values.size());
            const yhost::TargetNode &x = *t.children(entry).begin();
            ASSERT_NE(t.value(x), nullptr);
            // Compares text, since one side is a std::string. On failure just the index is added
            // to the message and not a value of a MiB.
            EXPECT_TRUE(t.value(x) == c.values[i]) << "value " << i;
            ++i;
        }
        EXPECT_EQ(i, c.values.size());
    }
}

// The accessors show what the adds made: names, namespaces, values, operations, list entries, the
// parent of each node and its children in the order of the adds, over enough nodes to span several
// of the tree's blocks and a parent too large to scan.
TEST_F(MapTest, TargetAccessorsShowTheAdds)
{
    yhost::Request r;
    // Five source nodes, one for each operation number from 0 to 4, which lend their operation to
    // the keys added below.
    DataNode *ops = build(N("x", {N("merge"), N("replace"), N("create"), N("delete"), N("remove")}));
    const int kEntries = 300;
    for (int i = 0; i < kEntries; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/top/list/entry", YMAP_NATIVE_CFG_NS, nullptr,
                                                    nullptr, nullptr, 1, 0),
                  0u);
        // For i = 7 this is child 2 with operation 2, and the key is "k7". The flag marks the
        // operation as set on the node itself; the checks below expect i % 5 back from the target.
        DataNode *op_node = &ops->children[i % 5];
        op_node->op = i % 5;
        op_node->flags |= YMAP_FLAG_EXPLICIT_OP;
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/top/list/entry/key", YMAP_NATIVE_CFG_NS,
                                                    key.c_str(), op_node, nullptr, 0, 0),
                  0u);
    }
    ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/other", YMAP_NATIVE_OPER_NS, "7", nullptr,
                                                nullptr, 0, 0),
              0u);
    const yhost::Target &t = r.target_tree();
    EXPECT_EQ(t.parent(t.root()), nullptr);
    EXPECT_STREQ(t.name(t.root()), "");
    // Asserted, because the lines below dereference the first child and its sibling. The 300
    // entries share one "top", so the root has just two children.
    ASSERT_EQ(t.children(t.root()).size(), 2u);
    const yhost::TargetNode &top = *t.children(t.root()).begin();
    const yhost::TargetNode &other = *t.next_sibling(top);
    EXPECT_EQ(t.next_sibling(other), nullptr);
    EXPECT_EQ(t.parent(top), &t.root());
    EXPECT_STREQ(t.name(top), "top");
    EXPECT_STREQ(t.ns(top), YMAP_NATIVE_CFG_NS);
    EXPECT_EQ(t.value(top), nullptr);
    // -1 stands for no operation, which keeps it apart from operation 0.
    EXPECT_EQ(t.op(top), -1);
    EXPECT_STREQ(t.name(other), "other");
    EXPECT_STREQ(t.ns(other), YMAP_NATIVE_OPER_NS);
    EXPECT_STREQ(t.value(other), "7");
    EXPECT_FALSE(t.list_entry(other));

    const yhost::TargetNode &list = *t.children(top).begin();
    EXPECT_EQ(t.parent(list), &top);
    EXPECT_EQ(t.children(list).size(), size_t(kEntries));
    int i = 0;
    for (const yhost::TargetNode &entry : t.children(list)) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(t.name(entry), "entry");
        EXPECT_TRUE(t.list_entry(entry));
        EXPECT_EQ(t.parent(entry), &list);
        // Asserted before the only child is dereferenced.
        ASSERT_EQ(t.children(entry).size(), 1u);
        const yhost::TargetNode &key = *t.children(entry).begin();
        EXPECT_EQ(t.parent(key), &entry);
        EXPECT_TRUE(t.value(key) == "k" + std::to_string(i));
        EXPECT_EQ(t.op(key), i % 5);
        EXPECT_TRUE(t.has_op(key));
        EXPECT_FALSE(t.list_entry(key));
        EXPECT_TRUE(t.children(key).empty());
        ++i;
    }
    EXPECT_EQ(i, kEntries);
}

// Operations that have no name are kept and written as numbers, however large.
TEST_F(MapTest, OperationsWithoutANameAreWrittenAsNumbers)
{
    // 4 is the last number with a name. The others include the values around 255, where a single
    // byte ends, and the largest int32_t, so an operation squeezed into a smaller field would come
    // back changed.
    for (int32_t op : {4, 5, 252, 253, 254, 255, 1000, 2147483647}) {
        SCOPED_TRACE(op);
        yhost::Request r;
        DataNode *node = build(N("x"));
        node->op = op;
        node->flags |= YMAP_FLAG_EXPLICIT_OP;
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/nacm/leaf", YMAP_NATIVE_CFG_NS, "v", node,
                                                    nullptr, 0, 0),
                  0u);
        // The listing shows the operation in brackets after the value and the XML as an attribute,
        // both with this text: 4 gives "remove" and 5 gives "5".
        const std::string name = op == 4 ? "remove" : std::to_string(op);
        EXPECT_EQ(r.target_tree().to_paths(), "/nacm\n/nacm/leaf = v [" + name + "]\n");
        EXPECT_NE(r.target_tree().to_xml(false).find("<leaf nc:operation=\"" + name + "\">v</leaf>"),
                  std::string::npos);
        // Walks from the root to nacm and then to its leaf; the accessor returns the number even
        // where the output uses a name.
        EXPECT_EQ(r.target_tree().op(
                      *r.target_tree().children(*r.target_tree().children(r.target_tree().root()).begin()).begin()),
                  op);
    }
}

// A tree keeps up to 65,535 namespaces; an add with one more fails with E_TREE_FULL and adds nothing.
TEST_F(MapTest, AnAddBeyondTheNamespacesATreeHoldsFails)
{
    yhost::Request r;
    // Each add brings a new namespace but the same path. The listing below shows a single /t, so
    // the namespaces fill up while the tree stays at one node.
    for (int i = 0; i < 65535; ++i) {
        const std::string ns = "urn:example:" + std::to_string(i);
        ASSERT_EQ(
            yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/t", ns.c_str(), nullptr, nullptr, nullptr, 0, 0),
            0u)
            << i;
    }
    EXPECT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/u", "urn:example:one-more", "1", nullptr,
                                                nullptr, 0, 0),
              yhost::E_TREE_FULL);
    // A full tree still takes adds in a namespace it already holds. The single "/u = 1" in the
    // listing also shows that the refused add left no node behind.
    EXPECT_EQ(
        yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), "/u", "urn:example:7", "1", nullptr, nullptr, 0, 0), 0u)
        << "a namespace the tree holds";
    EXPECT_EQ(r.target_tree().to_paths(), "/t\n/u = 1\n");

    // A refused add from a buffer that held the path of the add before: the adds after it still find
    // their own nodes.
    char buffer[32];
    auto add = [&](const char *path, const char *ns) {
        return yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), path, ns, "v", nullptr, nullptr, 0, 0);
    };
    snprintf(buffer, sizeof buffer, "%s", "/a/b/c");
    EXPECT_EQ(add(buffer, "urn:example:7"), 0u);
    // The same address now holds another path, and the add is refused. What is remembered about
    // the buffer must then match neither the old text wrongly nor nodes that were never made.
    snprintf(buffer, sizeof buffer, "%s", "/x/y");
    EXPECT_EQ(add(buffer, "urn:example:two-more"), yhost::E_TREE_FULL);
    // Has to land beside c under the existing /a/b, although the refused add for /x/y came in
    // between.
    EXPECT_EQ(add("/a/b/d", "urn:example:7"), 0u);
    // The same buffer and text as the refused add, now in a known namespace: it must create /x and
    // y rather than rely on anything from the failed attempt.
    EXPECT_EQ(add(buffer, "urn:example:7"), 0u);
    EXPECT_EQ(add("/a/b/d", "urn:example:7"), 0u);
    EXPECT_EQ(r.target_tree().to_paths(), "/t\n/u = 1\n/a\n/a/b\n/a/b/c = v\n/a/b/d = v\n/x\n/x/y = v\n");
}

// With the source tree's texts borrowed, values handed from its nodes are those very texts (before
// and after a clear()); values made elsewhere are copies, so a buffer the walk reuses changes none.
// Without it every value is a copy.
TEST_F(MapTest, BorrowedValuesAreTheSourceTextsAndOthersAreCopies)
{
    // Declared outside the loops so that it outlives each request: borrowed values point into this
    // tree. One text is short and one has 40 characters, so both lengths are covered.
    yhost::SourceTree source(N("nacm", {N("name", "alpha"), N("comment", std::string(40, 'c'))}));
    const DataNode *name = &source.root()->children[0];
    const DataNode *comment = &source.root()->children[1];
    for (bool borrow : {false, true}) {
        yhost::Request r;
        if (borrow)
            r.borrow_values(source);
        // The second round runs after clear(), without another borrow_values(), and expects the
        // same result, so the setting has to survive the clearing.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(borrow ? "borrowed" : "copied") + (round ? ", after clear()" : ""));
            char buffer[] = "made by the walk";
            for (auto [path, value] : {std::pair<const char *, const char *>{"/n/name", name->value},
                                       {"/n/comment", comment->value},
                                       {"/n/own", buffer}})
                ASSERT_EQ(yfw_map_datatree_add_path_flagged(r.ctx(), r.target(), path, YMAP_NATIVE_CFG_NS, value,
                                                            nullptr, nullptr, 0, 0),
                          0u);
            // Changes the buffer after its add. The leaf must still read "made by the walk", which
            // it can only do from a copy.
            buffer[0] = 'X';
            const yhost::Target &t = r.target_tree();
            std::vector<const yhost::TargetNode *> leaves;
            for (const yhost::TargetNode &leaf : t.children(*t.children(t.root()).begin()))
                leaves.push_back(&leaf);
            ASSERT_EQ(leaves.size(), 3u);
            // Compares addresses, not text: they are equal exactly when the value was borrowed.
            // The string comparisons below hold in both modes.
            EXPECT_EQ(t.value(*leaves[0]) == name->value, borrow);
            EXPECT_EQ(t.value(*leaves[1]) == comment->value, borrow);
            EXPECT_STREQ(t.value(*leaves[0]), "alpha");
            EXPECT_EQ(std::string(t.value(*leaves[1])), std::string(40, 'c'));
            EXPECT_STREQ(t.value(*leaves[2]), "made by the walk");
            r.target_tree().clear();
        }
    }
}

// The namespace declarations carried onto many values (each value's own prefixes, in the order they
// appear and bound as at its source, whatever the values before it declared) stay with their node,
// and nodes without any carry none.
TEST_F(MapTest, ManyValuesKeepTheirOwnDeclarations)
{
    // Six values used in rotation: one prefix, two, another one, none, one again, and a p that its
    // own element binds to a different URI than the root does.
    DataNode *nacm = parse("<nacm xmlns:p='urn:p' xmlns:q='urn:q' xmlns:r='urn:r'><v>/p:a</v><v>/q:b/p:c</v>"
                           "<v>/r:d</v><v>plain</v><v>/q:e</v><v xmlns:p='urn:other'>/p:f</v></nacm>");
    ASSERT_NE(nacm, nullptr);
    // What each value should carry: only the prefixes in its text, in the order of their use.
    // "/q:b/p:c" thus declares q before p, although the source declares p first, and r is absent.
    const std::vector<std::string> declared = {" xmlns:p=\"urn:p\"", " xmlns:q=\"urn:q\" xmlns:p=\"urn:p\"",
                                               " xmlns:r=\"urn:r\"", "",
                                               " xmlns:q=\"urn:q\"", " xmlns:p=\"urn:other\""};
    // The URI of the first declaration for each value. The empty one belongs to "plain", which has
    // no annotation and is therefore never compared.
    const std::vector<std::string> first_uri = {"urn:p", "urn:q", "urn:r", "", "urn:q", "urn:other"};
    constexpr int kEntries = 300;
    std::string expected;
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), req.target(), "/out/e", "urn:o", nullptr, nullptr,
                                                    nullptr, 1, 0),
                  0u);
        DataNode *source = &nacm->children[i % 6];
        // Passes the source node along with its text, since the text holds only prefixes and their
        // bindings are found at the node. For i = 5 that gives urn:other, for i = 6 urn:p again.
        ASSERT_EQ(yfw_map_datatree_add_path_flagged(req.ctx(), req.target(), "/out/e/v", "urn:o", source->value, source,
                                                    nullptr, 0, 0),
                  0u);
        expected += "<e><v" + declared[i % 6] + ">" + source->value + "</v></e>";
    }
    const yhost::Target &target = req.target_tree();
    EXPECT_EQ(target.to_xml(false), "<out xmlns=\"urn:o\">" + expected + "</out>");
    const yhost::TargetNode &out = *target.children(target.root()).begin();
    EXPECT_EQ(target.annotation(out), nullptr);
    int i = 0;
    for (const yhost::TargetNode &entry : target.children(out)) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(target.annotation(entry), nullptr);
        const yhost::Target::Annotation *a = target.annotation(*target.children(entry).begin());
        // Index 3 of the six is "plain", the one value without a prefix, so entries 3, 9, 15 and
        // so on must have no annotation.
        EXPECT_EQ(a != nullptr, i % 6 != 3);
        if (a != nullptr && a->prefixes != nullptr) {
            EXPECT_EQ(a->prefixes->front().second, first_uri[i % 6]);
        }
        ++i;
    }
    EXPECT_EQ(i, kEntries);
}
