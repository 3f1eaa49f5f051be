// Test support shared by every test of the plug-in.
//
//   struct MyTest : MapTest {};                 // or TEST_F(MapTest, ...) directly
//   DataNode *rule = build(N("rule", {N("name", "r1")}));       // tree owned by the fixture
//   DataNode *nacm = parse("<nacm xmlns='...'>...</nacm>");     // fails the test on a read error
//   ...call the plug-in with req.ctx(), rule, req.target()...
//   expect_calls(req, {"hierarchy_add(rule, 2)", "update_list(/nacm/...) = 0"});
//   expect_errors({"Invalid arguments passed!"});
//
// The fixture's request has the ERR and TRC log levels on, so every message is captured.  A test
// fails at its end when the request logged an error line that no expect_errors()/expect_no_errors()
// accounted for, when the framework saw a misuse that no expect_violations() accounted for, or when a
// text made by yfw_strdup was not released (the request's error_element is released first).
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace ymaptest
{

// What `nm -D <flags>` lists for the plug-in, as "T name", "W name", "U name": nm's type letter and
// the name without its version.
inline std::set<std::string> plugin_symbols(const char *flags)
{
    std::set<std::string> lines;
    std::string command = std::string("nm -D ") + flags + " '" + YMAP_PLUGIN_PATH + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.size() >= 2)
            lines.insert(words[words.size() - 2] + " " + words.back().substr(0, words.back().find('@')));
    }
    pclose(pipe);
    return lines;
}

using yhost::N;
using yhost::NodeShape;

// Whether libxml2 reads `xml`, any number of top elements, as well-formed XML with well-formed
// namespaces; libxml2's first message when not.
inline ::testing::AssertionResult well_formed(const std::string &xml)
{
    const std::string document = "<written>" + xml + "</written>";
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr)
        return ::testing::AssertionFailure() << "no libxml2 parser";
    xmlDocPtr doc =
        xmlCtxtReadMemory(parser, document.data(), static_cast<int>(document.size()), "written.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr && parser->wellFormed && parser->nsWellFormed;
    const xmlError *error = xmlCtxtGetLastError(parser);
    const std::string message = error != nullptr && error->message != nullptr ? error->message : "";
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(parser);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not well-formed (" << message << "):\n" << xml.substr(0, 2000);
}

// Log-level mask with ERR (level 0) and TRC (level 3) wanted.
constexpr uint32_t kAllLevels = (1u << 0) | (1u << 3);

// Expected and actual lists as a line diff: "  " both, "- " expected only, "+ " actual only.
inline std::string line_diff(const std::vector<std::string> &expected, const std::vector<std::string> &actual)
{
    size_t n = expected.size(), m = actual.size();
    std::string out;
    if (n * m > 4000000) { // too big for a table: list both
        out += "expected:\n";
        for (const auto &line : expected)
            out += "  " + line + "\n";
        out += "actual:\n";
        for (const auto &line : actual)
            out += "  " + line + "\n";
        return out;
    }
    std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0)); // LCS lengths of suffixes
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] =
                expected[i] == actual[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            out += "  " + expected[i++] + "\n";
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out += "+ " + actual[j++] + "\n";
        } else {
            out += "- " + expected[i++] + "\n";
        }
    }
    return out;
}

// EXPECT_TRUE(lines_match(actual, {...})) reports the diff at the caller's line.
inline ::testing::AssertionResult lines_match(const std::vector<std::string> &actual,
                                              const std::vector<std::string> &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "lines differ (- expected, + actual):\n" << line_diff(expected, actual);
}

// Whether two long texts are the same; else where they first differ, with some text around it (gtest's
// own diff of texts of megabytes would take far too long).
inline ::testing::AssertionResult same_text(const std::string &expected, const std::string &actual)
{
    auto at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (at.first == expected.end() && at.second == actual.end())
        return ::testing::AssertionSuccess();
    size_t offset = static_cast<size_t>(at.first - expected.begin());
    size_t from = offset - std::min<size_t>(80, offset);
    return ::testing::AssertionFailure() << "the texts differ at byte " << offset << " (sizes " << expected.size()
                                         << ", " << actual.size() << "):\n"
                                         << expected.substr(from, 160) << "\n---\n"
                                         << actual.substr(from, 160);
}

// The request's recorded platform calls (logging left out) must be exactly these.
inline void expect_calls(const yhost::Request &req, const std::vector<std::string> &expected)
{
    EXPECT_TRUE(lines_match(req.calls(), expected)) << "recorded calls";
}

// The first child of `node` with this tag, or nullptr.
inline DataNode *child(DataNode *node, std::string_view tag)
{
    if (node == nullptr || node->children == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < node->child_count; ++i)
        if (node->children[i].tag != nullptr && tag == node->children[i].tag)
            return &node->children[i];
    return nullptr;
}

struct MapTest : ::testing::Test {
    yhost::Request req;

    void SetUp() override
    {
        req.set_log_levels(kAllLevels);
        texts_at_start_ = yhost::live_texts();
    }

    void TearDown() override
    {
        req.release_error_element();
        EXPECT_EQ(yhost::live_texts(), texts_at_start_) << "texts made by yfw_strdup were not released";
        std::vector<std::string> errors = req.errors();
        if (errors.size() > errors_seen_)
            ADD_FAILURE() << "unexpected error lines:\n"
                          << line_diff({}, std::vector<std::string>(errors.begin() + errors_seen_, errors.end()));
        const auto &violations = req.violations();
        if (violations.size() > violations_seen_)
            ADD_FAILURE() << "framework misuse:\n"
                          << line_diff(
                                 {}, std::vector<std::string>(violations.begin() + violations_seen_, violations.end()));
    }

    // A source tree owned by the fixture; returns its root.
    DataNode *build(const NodeShape &shape)
    {
        trees_.push_back(std::make_unique<yhost::SourceTree>(shape));
        return trees_.back()->root();
    }

    // A source tree read from XML, owned by the fixture; returns its root (nullptr and a failure on a
    // read error).
    DataNode *parse(std::string_view xml)
    {
        std::string error;
        auto tree = yhost::SourceTree::from_xml(xml, &error);
        if (!tree) {
            ADD_FAILURE() << "cannot read the XML fixture: " << error;
            return nullptr;
        }
        trees_.push_back(std::move(tree));
        return trees_.back()->root();
    }

    yhost::SourceTree &last_tree() { return *trees_.back(); }

    // The request's error messages so far (text after the "ERR: YFW: ctx=...," prefix).
    void expect_errors(const std::vector<std::string> &expected)
    {
        std::vector<std::string> errors = req.errors();
        EXPECT_TRUE(lines_match(errors, expected)) << "error lines";
        errors_seen_ = errors.size();
    }
    void expect_no_errors() { expect_errors({}); }

    // The framework misuses seen so far (Request::violations()).
    void expect_violations(const std::vector<std::string> &expected)
    {
        EXPECT_TRUE(lines_match(req.violations(), expected)) << "framework misuse";
        violations_seen_ = req.violations().size();
    }

  private:
    size_t texts_at_start_ = 0;
    size_t errors_seen_ = 0;
    size_t violations_seen_ = 0;
    std::vector<std::unique_ptr<yhost::SourceTree>> trees_;
};

} // namespace ymaptest
