// The configuration as the XML stored in running.xml, kept per entry (a node two levels below a top
// node: a group, a rule list), so that a commit prints again only the entries it touched.  The whole
// text is the same as libyang prints the tree: two spaces of indent per level, the namespace on the
// top element.
#pragma once

#include <libyang/libyang.h>

#include <string>
#include <unordered_map>

namespace ymapd
{

// Text of entries, keyed by their node in the configuration tree.
using EntryTexts = std::unordered_map<const lyd_node *, std::string>;

class ConfigText
{
  public:
    static constexpr int kEntryDepth = 3; // a top node is at depth 1

    static int depth(const lyd_node *node);

    // The text of `entry` as it stands in the whole text at `depth`.
    static std::string print_entry(const lyd_node *entry, int depth);

    // Prints every entry of `tree` (none kept before).
    void reset(const lyd_node *tree);
    void clear() { entries_.clear(); }

    // The whole text of `tree`: the entries in `fresh` from there, the others as kept; into `out`
    // (emptied first, its room kept) or a new string.
    void text(const lyd_node *tree, const EntryTexts &fresh, std::string *out);
    std::string text(const lyd_node *tree, const EntryTexts &fresh)
    {
        std::string out;
        text(tree, fresh, &out);
        return out;
    }

    // Keeps the `fresh` texts; forgets those of the entries in `removed`, taken out at `depth`.
    void keep(EntryTexts fresh);
    void forget(const lyd_node *removed, int depth);

  private:
    void append(const lyd_node *node, int depth, const EntryTexts &fresh, std::string *out) const;
    EntryTexts entries_;
    size_t size_hint_ = 0; // the size of the last whole text
};

} // namespace ymapd
