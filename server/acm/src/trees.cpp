// Whole trees: pruning a reply of what the user may not read, and checking an edit node by node.
#include <cstring>

#include "internal.hpp"

namespace ymacm
{

namespace
{

std::string path_of(const lyd_node *node)
{
    char *path = lyd_path(node, LYD_PATH_STD, nullptr, 0);
    std::string text = path ? path : "";
    free(path);
    return text;
}

enum class Op { kMerge, kReplace, kCreate, kDelete, kRemove, kNone };

bool parse_op(std::string_view text, Op *op)
{
    static const std::pair<std::string_view, Op> kOps[] = {{"merge", Op::kMerge},   {"replace", Op::kReplace},
                                                           {"create", Op::kCreate}, {"delete", Op::kDelete},
                                                           {"remove", Op::kRemove}, {"none", Op::kNone}};
    for (const auto &[name, value] : kOps)
        if (text == name) {
            *op = value;
            return true;
        }
    return false;
}

// The node's own ietf-netconf operation, or the one it inherits.
Op op_of(const lyd_node *node, Op inherited)
{
    const lyd_meta *meta = lyd_find_meta(node->meta, nullptr, "ietf-netconf:operation");
    Op op = inherited;
    if (meta)
        parse_op(lyd_get_meta_value(meta), &op);
    return op;
}

// The running node the edit node stands for: a leaf by its name alone (its value may change), a
// list entry by its keys, a leaf-list entry by its value.
const lyd_node *counterpart(const lyd_node *siblings, const lyd_node *node)
{
    lyd_node *match = nullptr;
    if (siblings == nullptr || node->schema == nullptr)
        return nullptr;
    if (node->schema->nodetype & (LYS_LEAF | LYD_NODE_ANY))
        lyd_find_sibling_val(siblings, node->schema, nullptr, 0, &match);
    else
        lyd_find_sibling_first(siblings, node, &match);
    return match;
}

} // namespace

bool Snapshot::readable(const lyd_node *node, PathMatcher &paths) const
{
    if (!decide_data(node, kRead, paths).permit)
        return false;
    if (node->schema == nullptr || node->schema->nodetype != LYS_LIST)
        return true;
    // An entry cannot be told apart from its siblings without its keys: it goes with them.
    for (const lyd_node *key = lyd_child(node); key && key->schema && lysc_is_key(key->schema); key = key->next)
        if (!decide_data(key, kRead, paths).permit)
            return false;
    return true;
}

void Snapshot::collect_unreadable(const lyd_node *first, PathMatcher &paths, std::vector<lyd_node *> *out) const
{
    for (const lyd_node *node = first; node; node = node->next) {
        if (!readable(node, paths))
            out->push_back(const_cast<lyd_node *>(node));
        else
            collect_unreadable(lyd_child(node), paths, out);
    }
}

// Decides every node before freeing any, so that rule paths are evaluated against the whole reply.
size_t Snapshot::prune_unreadable(lyd_node **tree) const
{
    if (tree == nullptr || *tree == nullptr || !policy_->enabled_)
        return 0;
    *tree = lyd_first_sibling(*tree);
    PathMatcher paths(*tree);
    std::vector<lyd_node *> unreadable;
    collect_unreadable(*tree, paths, &unreadable);
    for (lyd_node *node : unreadable) {
        if (node == *tree)
            *tree = node->next;
        lyd_free_tree(node);
    }
    return unreadable.size();
}

// One edit check: the edit's nodes are decided against the edit tree, the running nodes it removes
// against the running tree.
struct EditWalk {
    const Snapshot &snapshot;
    Snapshot::PathMatcher edit_paths, running_paths;
    EditDecision result;

    EditWalk(const Snapshot &snap, const lyd_node *edit, const lyd_node *running)
        : snapshot(snap), edit_paths(edit), running_paths(running)
    {
        result.decision.permit = true;
    }

    bool check(const lyd_node *node, Access access, Snapshot::PathMatcher &paths)
    {
        Decision decision = snapshot.decide_data(node, access, paths);
        if (decision.permit)
            return true;
        result.decision = decision;
        result.access = access;
        result.path = path_of(node);
        return false;
    }

    // The node and everything below it (a create, or a delete of what stands in running).
    bool check_subtree(const lyd_node *node, Access access, Snapshot::PathMatcher &paths)
    {
        if (!check(node, access, paths))
            return false;
        for (const lyd_node *child = lyd_child(node); child; child = child->next)
            if (!check_subtree(child, access, paths))
                return false;
        return true;
    }

    bool siblings(const lyd_node *edit_first, const lyd_node *running_first, Op inherited)
    {
        for (const lyd_node *node = edit_first; node; node = node->next)
            if (!one(node, counterpart(running_first, node), op_of(node, inherited)))
                return false;
        return true;
    }

    bool one(const lyd_node *node, const lyd_node *existing, Op op)
    {
        switch (op) {
        case Op::kDelete:
            return existing ? check_subtree(existing, kDelete, running_paths) : check(node, kDelete, edit_paths);
        case Op::kRemove:
            return existing ? check_subtree(existing, kDelete, running_paths) : true;
        case Op::kCreate:
            return check_subtree(node, kCreate, edit_paths);
        default:
            break;
        }
        if (existing == nullptr)
            return check(node, kCreate, edit_paths) && siblings(lyd_child(node), nullptr, op);
        if (node->schema && (node->schema->nodetype & (LYD_NODE_TERM | LYD_NODE_ANY))) {
            bool changes = op != Op::kNone && lyd_compare_single(node, existing, 0) != LY_SUCCESS;
            return !changes || check(node, kUpdate, edit_paths);
        }
        return siblings(lyd_child(node), lyd_child(existing), op) &&
               (op != Op::kReplace || replaced(lyd_child(node), lyd_child(existing)));
    }

    // A replace drops every running node that the edit does not name again.
    bool replaced(const lyd_node *edit_first, const lyd_node *running_first)
    {
        for (const lyd_node *node = running_first; node; node = node->next)
            if (counterpart(edit_first, node) == nullptr && !check_subtree(node, kDelete, running_paths))
                return false;
        return true;
    }
};

EditDecision Snapshot::authorize_edit(const lyd_node *edit, const lyd_node *running,
                                      std::string_view default_operation) const
{
    EditWalk walk(*this, edit, running);
    if (edit == nullptr) { // fail closed: what cannot be checked is not permitted
        walk.result.decision.permit = false;
        walk.result.decision.basis = Basis::kNoRequest;
        return walk.result;
    }
    Op op = Op::kMerge;
    parse_op(default_operation, &op);
    const lyd_node *edit_first = lyd_first_sibling(edit);
    const lyd_node *running_first = running ? lyd_first_sibling(running) : nullptr;
    if (walk.siblings(edit_first, running_first, op) && op == Op::kReplace)
        walk.replaced(edit_first, running_first);
    return walk.result;
}

} // namespace ymacm
