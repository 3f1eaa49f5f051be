// What an edit did to the configuration tree in place, so that it can be taken back whole: the nodes
// it made, the leaf values it changed and the nodes it took out (kept until the edit is stored).
#pragma once

#include <libyang/libyang.h>

#include <string>
#include <vector>

namespace ymapd
{

class EditLog
{
  public:
    EditLog() = default;
    ~EditLog();
    EditLog(const EditLog &) = delete;
    EditLog &operator=(const EditLog &) = delete;

    // `node` was made and linked into the tree.
    void made(lyd_node *node) { steps_.push_back({Kind::made, node, nullptr, nullptr, {}}); }
    // The value of `leaf` was `old` before the edit changed it.
    void changed(lyd_node *leaf, std::string old)
    {
        steps_.push_back({Kind::changed, leaf, nullptr, nullptr, std::move(old)});
    }
    // `node` is about to be moved among its siblings (yang:insert): where it stands now is kept.
    void moved(lyd_node *node) { steps_.push_back({Kind::moved, node, lyd_parent(node), node->next, {}}); }
    // Unlinks `node` from the tree (`*top` its first top node), remembering where it stood.
    void unlink(lyd_node *node, lyd_node **top);

    // Takes every step back, the last first: the tree is as it was before the edit, node for node and
    // in the same order.
    void undo(lyd_node **top);

    // The nodes the edit made or changed, and the parents of those it took out (null: a top node).
    std::vector<lyd_node *> touched() const;

    // The nodes the edit took out, freed when the log goes unless undone first.
    std::vector<const lyd_node *> removed() const;

  private:
    enum class Kind { made, changed, unlinked, moved };
    struct Step {
        Kind kind;
        lyd_node *node;
        lyd_node *parent; // unlinked, moved: where it stood
        lyd_node *next;   // unlinked, moved: the sibling that followed it, null at the end
        std::string old;  // changed: the value before
    };
    void relink(const Step &step, lyd_node **top);
    std::vector<Step> steps_;
};

} // namespace ymapd
