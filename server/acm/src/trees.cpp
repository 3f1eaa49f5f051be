// Whole trees: pruning a reply of what the user may not read, and checking an edit node by node.
#include <cstring>
#include <vector>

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

// The schema of a node, or of the leaf an opaque node stands for (null for other opaque nodes).
const lysc_node *schema_of(const lyd_node *node)
{
    return node->schema ? node->schema : opaque_leaf_schema(node);
}

// A value as written, without surrounding space (an opaque node keeps its text untrimmed).
std::string_view trimmed_value(const lyd_node *node)
{
    const char *value = lyd_get_value(node);
    std::string_view text = value ? value : "";
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

// Whether two nodes, typed or opaque, stand for the same leaf (a leaf-list entry: of the same value).
bool same_leaf(const lyd_node *a, const lysc_node *schema_a, const lyd_node *b)
{
    if (schema_of(b) != schema_a)
        return false;
    return schema_a->nodetype != LYS_LEAFLIST || trimmed_value(a) == trimmed_value(b);
}

// The running node the edit node stands for: a leaf by its name alone (its value may change), a
// list entry by its keys, a leaf-list entry by its value.  A leaf that one of the two trees could
// not type (a value its context cannot resolve) is found by its schema all the same.
const lyd_node *counterpart(const lyd_node *siblings, const lyd_node *node)
{
    const lysc_node *schema = schema_of(node);
    if (siblings == nullptr || schema == nullptr)
        return nullptr;
    lyd_node *match = nullptr;
    if (node->schema && (schema->nodetype & (LYS_LEAF | LYD_NODE_ANY)))
        lyd_find_sibling_val(siblings, schema, nullptr, 0, &match);
    else if (node->schema)
        lyd_find_sibling_first(siblings, node, &match);
    if (match != nullptr || !(schema->nodetype & LYD_NODE_TERM))
        return match;
    for (const lyd_node *other = lyd_first_sibling(siblings); other; other = other->next)
        if ((node->schema == nullptr || other->schema == nullptr) && same_leaf(node, schema, other))
            return other;
    return nullptr;
}

// Whether the edit's leaf gives its running counterpart another value.
bool changes_value(const lyd_node *node, const lyd_node *existing)
{
    if (node->schema && existing->schema)
        return lyd_compare_single(node, existing, 0) != LY_SUCCESS;
    return trimmed_value(node) != trimmed_value(existing); // as written: a same value written otherwise counts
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
// against the running tree.  A denied running node is told to the client only as far as she may read
// it (she may not learn of data she cannot read), and never above the edit node that asked for its
// removal, which she named herself.
struct EditWalk {
    const Snapshot &snapshot;
    Snapshot::PathMatcher edit_paths, running_paths;
    EditDecision result;

    EditWalk(const Snapshot &snap, const lyd_node *edit, const lyd_node *running)
        : snapshot(snap), edit_paths(edit), running_paths(running)
    {
        result.decision.permit = true;
    }

    // A node of the edit: `asked` is null.  A running node: `asked` is the edit node that removes it
    // (a delete, or a replace of what holds it), or null for what a replace of everything drops.
    bool check(const lyd_node *node, Access access, bool running, const lyd_node *asked)
    {
        Decision decision = snapshot.decide_data(node, access, running ? running_paths : edit_paths);
        if (decision.permit)
            return true;
        result.decision = decision;
        result.access = access;
        result.path = path_of(node);
        result.error_path = running ? visible_path(node, asked) : result.path;
        return false;
    }

    // The node and everything below it (a create, or a delete of what stands in running).
    bool check_subtree(const lyd_node *node, Access access, bool running, const lyd_node *asked)
    {
        if (!check(node, access, running, asked))
            return false;
        for (const lyd_node *child = lyd_child(node); child; child = child->next)
            if (!check_subtree(child, access, running, asked))
                return false;
        return true;
    }

    // The deepest node from the top down to `denied` that the user may read with all above it, when
    // it is below `asked`; else `asked` (empty when null).
    std::string visible_path(const lyd_node *denied, const lyd_node *asked)
    {
        std::vector<const lyd_node *> chain; // from the denied node up
        for (const lyd_node *at = denied; at; at = lyd_parent(at))
            chain.push_back(at);
        size_t asked_depth = 0;
        for (const lyd_node *at = asked; at; at = lyd_parent(at))
            ++asked_depth;
        size_t visible = 0; // how many nodes from the top the user may read
        while (visible < chain.size() && snapshot.readable(chain[chain.size() - 1 - visible], running_paths))
            ++visible;
        if (visible > asked_depth)
            return path_of(chain[chain.size() - visible]);
        return asked ? path_of(asked) : std::string();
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
            return existing ? check_subtree(existing, kDelete, true, node) : check(node, kDelete, false, nullptr);
        case Op::kRemove:
            return existing ? check_subtree(existing, kDelete, true, node) : true;
        case Op::kCreate:
            return check_subtree(node, kCreate, false, nullptr);
        default:
            break;
        }
        if (existing == nullptr)
            return check(node, kCreate, false, nullptr) && siblings(lyd_child(node), nullptr, op);
        const lysc_node *schema = schema_of(node);
        if (schema && (schema->nodetype & (LYD_NODE_TERM | LYD_NODE_ANY))) {
            bool changes = op != Op::kNone && changes_value(node, existing);
            return !changes || check(node, kUpdate, false, nullptr);
        }
        return siblings(lyd_child(node), lyd_child(existing), op) &&
               (op != Op::kReplace || replaced(node, lyd_child(node), lyd_child(existing)));
    }

    // A replace drops every running node that the edit does not name again.  `asked` is the edit
    // node replaced (null for a replace of everything).
    bool replaced(const lyd_node *asked, const lyd_node *edit_first, const lyd_node *running_first)
    {
        for (const lyd_node *node = running_first; node; node = node->next)
            if (counterpart(edit_first, node) == nullptr && !check_subtree(node, kDelete, true, asked))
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
        walk.replaced(nullptr, edit_first, running_first);
    return walk.result;
}

} // namespace ymacm
