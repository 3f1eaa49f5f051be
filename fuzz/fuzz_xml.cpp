// The translator's path: a request header (as in fuzz_input.hpp), then an XML document read by the
// host's reader.  A document that reads becomes the source tree of the entry point its top element
// names (a NETCONF wrapper is looked through): native configuration, native counters, or IETF.
#include <cstring>

#include "fuzz_input.hpp"

namespace {

yfuzz::Entry entry_for(const DataNode *root)
{
    if (root->ns != nullptr && strcmp(root->ns, YMAP_NATIVE_CFG_NS) == 0)
        return yfuzz::Entry::NativeConfig;
    if (root->ns != nullptr && strcmp(root->ns, YMAP_NATIVE_OPER_NS) == 0)
        return yfuzz::Entry::NativeCounters;
    return yfuzz::Entry::IetfToNative;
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
        auto tree = yhost::SourceTree::from_xml(
            std::string_view(reinterpret_cast<const char *>(in.rest()), in.left()), &error);
        if (!tree) {
            if (error.empty())
                yfuzz::fail("the XML reader failed without a message", {});
            return;
        }
        DataNode *root = tree->root();
        if (root->ns != nullptr && strcmp(root->ns, yhost::NETCONF_BASE_NS) == 0 &&
            (root->flags & YMAP_FLAG_HAS_CHILDREN) && root->children != nullptr && root->child_count != 0)
            root = &root->children[0];
        (void)yhost::source_to_xml(root);
        yfuzz::Entry entry = entry_for(root);
        yfuzz::apply_itree(req, setup, entry);
        yfuzz::call_and_check(req, entry, root, setup.null_args, forest);
    });
}
