// The translator's path: a request header (as in fuzz_input.hpp), then an XML document read by the
// host's reader.  A document that reads becomes the source tree of the entry point its top element
// names (a NETCONF wrapper is looked through): native configuration, native counters, or IETF.
// Whatever the host writes back, the source tree and the walk's target tree, must read again as
// well-formed XML: its values all came from a document libxml2 accepted.  The same document read
// from a file (mapped and parsed in place where it can be, and read on several threads, cut among
// its rule lists) must give the same tree, line for line, or the same message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "fuzz_input.hpp"
#include "ymap_host/io.hpp"

namespace
{

yfuzz::Entry entry_for(const DataNode *root)
{
    if (root->ns != nullptr && strcmp(root->ns, YMAP_NATIVE_CFG_NS) == 0)
        return yfuzz::Entry::NativeConfig;
    if (root->ns != nullptr && strcmp(root->ns, YMAP_NATIVE_OPER_NS) == 0)
        return yfuzz::Entry::NativeCounters;
    return yfuzz::Entry::IetfToNative;
}

void lines_of(const yhost::SourceTree &tree, const DataNode *node, std::string &out)
{
    out += std::to_string(tree.line(node)) + " ";
    if ((node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr)
        for (uint32_t i = 0; i < node->child_count; ++i)
            lines_of(tree, &node->children[i], out);
}

// What a read gives: the message, or the tree written back with every element's line.
std::string outcome(const std::unique_ptr<yhost::SourceTree> &tree, const std::string &error)
{
    if (!tree)
        return "error: " + error;
    std::string out = yhost::source_to_xml(tree->root()) + "\n" + tree->instance_fault() + "\n";
    lines_of(*tree, tree->root(), out);
    return out;
}

// The document read from a file in memory, against the tree or message of the text.
void expect_same_from_file(std::string_view text, const std::string &expected)
{
    int fd = memfd_create("fuzz-xml", MFD_CLOEXEC);
    if (fd < 0)
        return;
    bool written = yhost::write_all(fd, text.data(), text.size());
    std::string error, split_error;
    auto tree = written ? yhost::SourceTree::from_fd(fd, "input", &error, nullptr) : nullptr;
    // Read again on three threads, cut among the rule lists however small the file.
    yhost::SourceTree::ReadPlan plan = yhost::SourceTree::ReadPlan::policy(3);
    plan.min_size = 0;
    auto split = written ? yhost::SourceTree::from_fd(fd, "input", &split_error, nullptr, plan) : nullptr;
    close(fd);
    if (!written)
        return;
    std::string found = outcome(tree, error);
    if (found != expected)
        yfuzz::fail("the document read from a file differs from the same text read from memory:", {expected, found});
    std::string found_split = outcome(split, split_error);
    if (found_split != expected)
        yfuzz::fail("the document read from a file on several threads differs from the same text read from memory:",
                    {expected, found_split});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return yfuzz::without_leaked_texts([&] {
        yfuzz::Reader in(data, size);
        yfuzz::Forest forest;
        yhost::Request req;
        yfuzz::Setup setup = yfuzz::read_request(in, req, forest, YMAP_IETF_NACM_NS);
        std::string error;
        const std::string_view text(reinterpret_cast<const char *>(in.rest()), in.left());
        auto tree = yhost::SourceTree::from_xml(text, &error);
        expect_same_from_file(text, outcome(tree, error));
        if (!tree) {
            if (error.empty())
                yfuzz::fail("the XML reader failed without a message", {});
            return;
        }
        DataNode *root = tree->root();
        if (root->ns != nullptr && strcmp(root->ns, yhost::NETCONF_BASE_NS) == 0 &&
            (root->flags & YMAP_FLAG_HAS_CHILDREN) && root->children != nullptr && root->child_count != 0)
            root = &root->children[0];
        // Namespace names are carried as they came: the source tree keeps the input's invalid ones.  A
        // "&" in a namespace name is handed over by libxml2 as the text "&#38;", which the tree keeps
        // (and the writer then escapes), so such input is only checked for well-formed XML.
        const std::string_view input(reinterpret_cast<const char *>(in.rest()), in.left());
        const bool namespaces_checked = input.find('&') == std::string_view::npos &&
                                        yfuzz::read_back(input.data(), input.size()).namespaces_well_formed;
        yfuzz::expect_well_formed("the source tree written back is not well-formed XML:", yhost::source_to_xml(root),
                                  namespaces_checked);
        yfuzz::Entry entry = entry_for(root);
        yfuzz::apply_itree(req, setup, entry);
        yfuzz::call_and_check(req, entry, root, setup.null_args, forest);
        // What the reader kept beside the tree (ordering attributes, prefixes of values) goes onto
        // the target, or is refused with a message; the writers must cope with it.
        std::string carry_error;
        if (!req.carry_annotations(*tree, &carry_error) && carry_error.empty())
            yfuzz::fail("carrying the annotations failed without a message", {});
        (void)req.target_tree().to_paths();
        // call_and_check has read the indented form back; the compact one must read as well.
        if (!forest.raw_values)
            yfuzz::expect_well_formed(
                "the compact target tree is not well-formed XML:", req.target_tree().to_xml(false), true);
    });
}
