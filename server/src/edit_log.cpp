#include "edit_log.hpp"

namespace ymapd
{

namespace
{

void detach(lyd_node *node, lyd_node **top)
{
    if (*top == node)
        *top = node->next;
    lyd_unlink_tree(node);
}

// Links `node` after the last instance of its schema node under `parent` (where the schema puts it).
void append(lyd_node *parent, lyd_node *node, lyd_node **top)
{
    if (parent != nullptr)
        lyd_insert_child(parent, node);
    else
        lyd_insert_sibling(*top, node, top);
}

bool user_ordered(const lysc_node *schema)
{
    return schema != nullptr && (schema->nodetype & (LYS_LIST | LYS_LEAFLIST)) && (schema->flags & LYS_ORDBY_USER);
}

} // namespace

EditLog::~EditLog()
{
    for (const Step &step : steps_)
        if (step.kind == Kind::unlinked)
            lyd_free_tree(step.node);
}

void EditLog::unlink(lyd_node *node, lyd_node **top)
{
    steps_.push_back({Kind::unlinked, node, lyd_parent(node), node->next, {}});
    detach(node, top);
}

// Puts an unlinked node back where it stood.  The tree is then as it was right after the unlink, so
// the sibling that followed it is in place: a user-ordered entry goes before it; any other instance
// goes after the last of its kind, and the instances that followed it are moved after it in turn.
void EditLog::relink(const Step &step, lyd_node **top)
{
    const lysc_node *schema = step.node->schema;
    bool next_same = step.next != nullptr && step.next->schema == schema;
    if (next_same && user_ordered(schema)) {
        lyd_insert_before(step.next, step.node);
        return;
    }
    std::vector<lyd_node *> after;
    for (lyd_node *n = next_same ? step.next : nullptr; n != nullptr && n->schema == schema; n = n->next)
        after.push_back(n);
    append(step.parent, step.node, top);
    for (lyd_node *n : after) {
        detach(n, top);
        append(step.parent, n, top);
    }
}

void EditLog::undo(lyd_node **top)
{
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        switch (step->kind) {
        case Kind::made:
            detach(step->node, top);
            lyd_free_tree(step->node);
            break;
        case Kind::changed:
            lyd_change_term(step->node, step->old.c_str());
            break;
        case Kind::unlinked:
            relink(*step, top);
            break;
        case Kind::moved:
            detach(step->node, top);
            relink(*step, top);
            break;
        }
    }
    steps_.clear();
}

std::vector<lyd_node *> EditLog::touched() const
{
    std::vector<lyd_node *> out;
    for (const Step &step : steps_) {
        out.push_back(step.kind == Kind::unlinked ? step.parent : step.node);
        if (step.kind == Kind::moved)
            out.push_back(step.parent); // the order of its siblings changed
    }
    return out;
}

std::vector<const lyd_node *> EditLog::removed() const
{
    std::vector<const lyd_node *> out;
    for (const Step &step : steps_)
        if (step.kind == Kind::unlinked)
            out.push_back(step.node);
    return out;
}

} // namespace ymapd
