// The configuration as the XML stored in running.xml, kept per list entry at every level (a group, a
// rule list, each rule of it), so that a commit prints again only the entries it touched and joins
// the rest, however long the list they are in.  The whole text is the same as libyang prints the
// tree: two spaces of indent per level, the namespace on the top element.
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
    static int depth(const lyd_node *node); // a top node is at depth 1

    // Whether the text of `node` is kept: a list entry below a top node.
    static bool is_entry(const lyd_node *node);

    // The text of `node` as libyang prints it alone, set at `depth` in the whole text: a term, an
    // inner node without children, or one without values of several lines below it.
    static std::string print_entry(const lyd_node *node, int depth);

    // Prints every entry of `tree` (none kept before).
    void reset(const lyd_node *tree);
    void clear() { entries_.clear(); }

    // The text of the entry `node` made again from its children: the entries in `fresh` from there,
    // the others as kept (those not kept, made again in turn).
    std::string join(const lyd_node *node, const EntryTexts &fresh) const;

    // The whole text of `tree`, joined as above; into `out` (emptied first, its room kept) or a new
    // string.
    void text(const lyd_node *tree, const EntryTexts &fresh, std::string *out);
    std::string text(const lyd_node *tree, const EntryTexts &fresh)
    {
        std::string out;
        text(tree, fresh, &out);
        return out;
    }

    // Keeps the `fresh` texts; forgets those of `removed` and of the entries in it.
    void keep(EntryTexts fresh);
    void forget(const lyd_node *removed);

  private:
    void append(const lyd_node *node, int depth, const EntryTexts &fresh, std::string *out) const;
    void assemble(const lyd_node *node, int depth, const EntryTexts &fresh, std::string *out) const;
    EntryTexts entries_;
    size_t size_hint_ = 0; // the size of the last whole text
};

} // namespace ymapd
