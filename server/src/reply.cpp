/*
 * Builds the reply text of a pruned read in one sequence: copy the enforced configuration, merge
 * in the parsed counters, prune the result, print it. The tree is held by a Tree between steps, so
 * an early return frees it. A failing step returns false, and the output string is assigned only
 * after printing has succeeded.
 */
#include "reply.hpp"

#include <cstdlib>
#include <memory>

#include "device.hpp"
#include "log.hpp"

namespace ymapd
{

namespace
{

using Tree = std::unique_ptr<lyd_node, void (*)(lyd_node *)>;

Tree no_tree()
{
    return Tree(nullptr, lyd_free_all);
}

// The counters of a get in IETF form, parsed: a small translation of what is kept in memory.
bool counters_tree(const Device &device, Tree *tree, Refusal *refusal)
{
    std::string text;
    if (!device.bridge.to_ietf(device.datastore.counters_xml(), kKindGet, {}, &text, refusal))
        return false;
    lyd_node *parsed = nullptr;
    // Empty text skips the parse and counts as success with a null tree. LYD_PARSE_ONLY skips
    // validation, and LYD_PARSE_OPAQ keeps nodes the schema cannot resolve.
    if (!text.empty() && lyd_parse_data_mem(device.ietf_ctx, text.c_str(), LYD_XML, LYD_PARSE_ONLY | LYD_PARSE_OPAQ, 0,
                                            &parsed) != LY_SUCCESS) {
        lyd_free_all(parsed);
        *refusal = {"operation-failed", "",
                    "the translated counters are not valid IETF data: " + libyang_error(device.ietf_ctx)};
        return false;
    }
    tree->reset(parsed);
    return true;
}

// The data a pruned read starts from: a copy of the kept configuration, and the counters for a get.
bool reply_source(const Device &device, const Guard &guard, bool with_state, Tree *tree, Refusal *refusal)
{
    const lyd_node *config = guard.enforced().ietf;
    lyd_node *copy = nullptr;
    // Pruning changes the tree in place, so it must work on a duplicate and never on the guard's
    // own tree.
    if (config != nullptr && lyd_dup_siblings(config, nullptr, LYD_DUP_RECURSIVE, &copy) != LY_SUCCESS) {
        lyd_free_all(copy);
        *refusal = {"operation-failed", "", "cannot copy the configuration for the reply"};
        return false;
    }
    tree->reset(copy);
    if (!with_state)
        return true;
    Tree counters = no_tree();
    if (!counters_tree(device, &counters, refusal))
        return false;
    if (!*tree) {
        tree->swap(counters);
        return true;
    }
    // The merge may change which sibling comes first, so ownership is given up for the call and
    // taken back before the result is checked; a failed merge is then freed too. Option 0 leaves
    // the counters tree with its owner.
    lyd_node *top = tree->release();
    LY_ERR merged = lyd_merge_siblings(&top, counters.get(), 0);
    tree->reset(top);
    if (merged != LY_SUCCESS) {
        *refusal = {"operation-failed", "", "cannot add the counters to the reply"};
        return false;
    }
    return true;
}

} // namespace

bool pruned_read(const Device &device, const Guard &guard, bool with_state, bool whole, std::string *ietf,
                 Refusal *refusal)
{
    if (whole)
        for (const std::string &warning : guard.enforced().losses)
            log_line(warning);
    Tree tree = no_tree();
    if (!reply_source(device, guard, with_state, &tree, refusal))
        return false;
    lyd_node *top = tree.release();
    guard.prune_reply(&top);
    tree.reset(top);
    char *text = nullptr;
    // A null tree is not printed: the read succeeds with an empty string.
    LY_ERR printed =
        !tree ? LY_SUCCESS : lyd_print_mem(&text, tree.get(), LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_SHRINK);
    if (printed != LY_SUCCESS) {
        free(text);
        *refusal = {"operation-failed", "", "cannot print the reply"};
        return false;
    }
    ietf->assign(text != nullptr ? text : "");
    free(text);
    return true;
}

} // namespace ymapd
