/* Native models to IETF: the bodies shared by the node handlers, augment hooks and walk steps of the
 * native configuration and native counters models, each written once as a template over a constant
 * node descriptor.
 *
 * Every node of a native model is one line in its unit: a macro below that defines the node's
 * function under its own name and hands its constants (paths, list flag, handler, hook, tag table) to
 * the shared body.  The body's trace points carry the descriptor's function name, and since each node
 * instantiates the body with its own descriptor, each trace point of each node owns its filter word.
 *
 * Internal header of the four native-to-IETF units; not installed, not part of the public interface. */
#ifndef YMAP_NATIVE_WALK_H
#define YMAP_NATIVE_WALK_H

#include <stddef.h>

#include "ymap_frame.h"

/* The opening of every shared body that has a node and a target: "Start" and the argument check.
 * The context check is not here: the one-line macros below put it in the function they define (the
 * exported handler, hook or entry, or the internal step), so that a null context is reported with
 * that function's name and the unit that defines it, not with this header and a template. */
#define QI_BODY_ENTER(function)                                                                                        \
    YMAP_TRC(function, "Start");                                                                                       \
    YMAP_CHECK_ARGS(function)

/* Everything here is instantiated per unit (each unit passes its own unit word and filter words). */
namespace
{
namespace native
{

using Step = uint32_t (*)(MapContext *ctx, DataNode *node, TargetTree *target);
using ContainerHandler = uint32_t (*)(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target);

/* Leaf-suppression: with mode 2 and any condition flag set, the request wants non-key leaves left
 * out. */
constexpr int32_t SUPPRESSING_MODE = 2;

inline bool leaf_suppressed(const MapContext *ctx)
{
    const RequestParams *params = ctx->request->kind;
    return params->mode == SUPPRESSING_MODE && params->conditions != 0;
}

/* ================================================================ node handlers
 *
 * A handler adds the one IETF path (namespace IETF_NACM_NS) that stands for its native node and
 * returns the framework's result, or hands the node to a callback.  Every handler has the full frame:
 * "Start", the argument check ("Invalid arguments passed!", error path, YMAP_E_INVALID_ARG, no "End"),
 * "End".  No handler converts a value, tests the request kind or writes a record field.
 *
 *   leaf        the node's value; no operation node; list flag 1 for leaf-list entries; a
 *               suppressible leaf (every non-key leaf) adds nothing while leaf_suppressed() holds
 *   list entry  no value; list flag 1; the entry as operation node when the framework says the
 *               request deletes it
 *   container   "groups" alone adds its path, and only when it arrives without children (a groups
 *               container with entries leaves the adding to them)
 *   callback    the container's child count goes unchanged to the callback, whose result is returned
 *
 * Default handlers stand for nodes without a mapping: they check only the context, write only "End"
 * and return 0, whatever node and target are. */

enum class Suppression { ALWAYS_ADDED, SUPPRESSIBLE };
constexpr Suppression ALWAYS_ADDED = Suppression::ALWAYS_ADDED;
constexpr Suppression SUPPRESSIBLE = Suppression::SUPPRESSIBLE;

struct LeafNode {
    const char *function; /* global name, carried by the trace lines */
    const char *path;
    int32_t list_flag;
    Suppression suppression;
};

struct ListNode {
    const char *function;
    const char *path;
};

struct ContainerNode {
    const char *function;
    const char *path;
};

struct CallbackNode {
    const char *function;
    uint32_t (*callback)(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target);
};

struct NamedNode {
    const char *function;
};

template <const LeafNode &N> uint32_t leaf_handler(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(N.function);
    uint32_t result = 0;
    if (N.suppression == ALWAYS_ADDED || !leaf_suppressed(ctx))
        result = yfw_map_datatree_add_path_flagged(ctx, target, N.path, ymap::IETF_NACM_NS, node->value, nullptr,
                                                   nullptr, N.list_flag, 0);
    YMAP_END(N.function);
    return result;
}

template <const ListNode &N> uint32_t list_handler(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(N.function);
    DataNode *op_node = yfw_map_is_request_delete(node) ? node : nullptr;
    const uint32_t result =
        yfw_map_datatree_add_path_flagged(ctx, target, N.path, ymap::IETF_NACM_NS, nullptr, op_node, nullptr, 1, 0);
    YMAP_END(N.function);
    return result;
}

template <const ContainerNode &N>
uint32_t empty_container_handler(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)
{
    QI_BODY_ENTER(N.function);
    uint32_t result = 0;
    if (count != 0) {
        YMAP_TRC(N.function, "No mapping done for this node");
    } else {
        YMAP_TRC(N.function, "No subtrees");
        result =
            yfw_map_datatree_add_path_flagged(ctx, target, N.path, ymap::IETF_NACM_NS, nullptr, nullptr, nullptr, 0, 0);
    }
    YMAP_END(N.function);
    return result;
}

template <const CallbackNode &N>
uint32_t callback_container_handler(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)
{
    QI_BODY_ENTER(N.function);
    const uint32_t result = N.callback(ctx, node, static_cast<int32_t>(count), target);
    YMAP_END(N.function);
    return result;
}

template <const NamedNode &N> uint32_t default_handler(MapContext *ctx)
{
    YMAP_END(N.function);
    return 0;
}

/* Augment hooks: a child from a foreign namespace is accepted and dropped, in every request. */
template <const NamedNode &N> uint32_t augment_hook(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(N.function);
    YMAP_END(N.function);
    return 0;
}

/* ================================================================ walk steps
 *
 * The walk visits the native subtree depth first, children in their order, one step per node; it adds
 * nothing to the target itself.  It writes no record field, never expands, checks no keys and keeps
 * the framework's node hierarchy and output list paired: every add is undone exactly once on every
 * exit after it.
 *
 * Child loop (containers and list entries): a child without a tag ends the loop with
 * "Tag name is not available!" and YMAP_E_INTERNAL; its tag is tested against the step's table in
 * order (the counters model recognises its tags only in reads with state, kind 10); a child in the
 * model's namespace that no entry names is skipped with "Unsupported tag. Ignoring."; any other child
 * goes to the step's augment hook.  Tags are tested before namespaces, so a foreign child with a
 * known tag is walked as the native node.  The first non-zero result ends the loop.
 *
 * Container step: "Failed to get subtrees!" (YMAP_E_INTERNAL) for a child count without an array,
 * before the hierarchy is touched; the container joins the hierarchy (level 1) while its handler and
 * children run; the children are walked only when the handler returns 0.  Codes pass up unchanged.
 *
 * List-entry step: as a container, plus "No keys specified with a list node." (never a failure) for
 * an entry without children; the entry joins the hierarchy (level 2), becomes the current list node,
 * runs its list handler, is put on the output list (also after a failure) and walked.  A
 * YMAP_SUBTREE_DONE from the list handler skips the entry (not registered, not walked) and from
 * anywhere else ends it; either way the step turns it into 0 so that the next sibling is walked. */

struct Model {
    const char *ns;            /* the model's own namespace */
    bool tags_need_state_read; /* tags recognised only in requests of kind 10 */
};

struct ChildTag {
    const char *tag;
    Step step;
};

struct ContainerStep {
    const char *function; /* the step's own name, carried by its trace lines */
    const Model *model;
    ContainerHandler handler;
    Step hook;
    const ChildTag *tags; /* ends with an entry without a tag */
};

struct ListEntryStep {
    const char *function;
    const Model *model;
    const char *list_path; /* native list path, for the current list node */
    Step handler;
    Step hook;
    const ChildTag *tags;
};

struct LeafStep {
    const char *function;
    Step handler;
};

constexpr ChildTag END_OF_TAGS{nullptr, nullptr};

/* The table entry that names this tag, or null. */
inline const ChildTag *known_tag(const MapContext *ctx, const Model &model, const ChildTag *tags, const char *tag)
{
    for (const ChildTag *entry = tags; entry->tag != nullptr; ++entry)
        if (yfw_map_do_these_match(tag, entry->tag) &&
            (!model.tags_need_state_read || ymap::request_kind(ctx) == YMAP_KIND_GET))
            return entry;
    return nullptr;
}

template <const auto &S> uint32_t child_loop(MapContext *ctx, DataNode *children, uint32_t count, TargetTree *target)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        DataNode *child = &children[i];
        if (child->tag == nullptr) {
            YMAP_ERR(S.function, "Tag name is not available!");
            result = YMAP_E_INTERNAL;
        } else if (const ChildTag *entry = known_tag(ctx, *S.model, S.tags, child->tag)) {
            result = entry->step(ctx, child, target);
        } else if (yfw_map_do_these_match(S.model->ns, child->ns)) {
            YMAP_TRC(S.function, "Unsupported tag. Ignoring.");
        } else {
            result = S.hook(ctx, child, target);
        }
    }
    return result;
}

/* The children the step walks: none unless the children-present bit is set.  False, after
 * "Failed to get subtrees!", when the framework gave a count but no array. */
template <const auto &S> bool take_children(MapContext *ctx, DataNode *node, DataNode **children, uint32_t *count)
{
    *children = nullptr;
    *count = 0;
    if ((node->flags & YMAP_FLAG_HAS_CHILDREN) == 0)
        return true;
    if (node->child_count != 0 && node->children == nullptr) {
        YMAP_ERR(S.function, "Failed to get subtrees!");
        return false;
    }
    *children = node->children;
    *count = node->child_count;
    return true;
}

template <const ContainerStep &S> uint32_t container_step(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(S.function);
    DataNode *children;
    uint32_t count;
    if (!take_children<S>(ctx, node, &children, &count)) {
        YMAP_END(S.function);
        return YMAP_E_INTERNAL;
    }
    (void)yfw_map_add_to_node_hierarchy(ctx, node, YMAP_LEVEL_CONTAINER);
    uint32_t result = S.handler(ctx, node, count, target);
    if (result == 0 && count != 0)
        result = child_loop<S>(ctx, children, count, target);
    (void)yfw_map_remove_from_node_hierarchy(ctx, node);
    YMAP_END(S.function);
    return result;
}

template <const ListEntryStep &S> uint32_t list_entry_step(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(S.function);
    DataNode *children;
    uint32_t count;
    if (!take_children<S>(ctx, node, &children, &count)) {
        YMAP_END(S.function);
        return YMAP_E_INTERNAL;
    }
    if (count == 0)
        YMAP_ERR(S.function, "No keys specified with a list node.");
    (void)yfw_map_add_to_node_hierarchy(ctx, node, YMAP_LEVEL_LIST_ENTRY);
    uint32_t result = yfw_map_update_current_list_node(ctx, S.list_path);
    if (result == 0) {
        result = S.handler(ctx, node, target);
        if (result == YMAP_SUBTREE_DONE) {
            (void)yfw_map_remove_from_node_hierarchy(ctx, node);
            YMAP_END(S.function);
            return 0;
        }
    }
    /* Whether the framework registered the entry shows only in the length of the output list. */
    const uint8_t listed_before = ctx->request->output_list_len;
    (void)yfw_add_to_output_list_ctx(ctx, node, target);
    const bool registered = static_cast<uint8_t>(ctx->request->output_list_len) > listed_before;
    if (result == 0 && count != 0)
        result = child_loop<S>(ctx, children, count, target);
    (void)yfw_map_remove_from_node_hierarchy(ctx, node);
    if (registered)
        (void)yfw_remove_from_output_list_ctx(ctx, node, target);
    YMAP_END(S.function);
    return result == YMAP_SUBTREE_DONE ? 0 : result;
}

template <const LeafStep &S> uint32_t leaf_step(MapContext *ctx, DataNode *node, TargetTree *target)
{
    QI_BODY_ENTER(S.function);
    const uint32_t result = S.handler(ctx, node, target);
    YMAP_END(S.function);
    return result;
}

} // namespace native
} // namespace

/* ================================================================ one line per node
 *
 * Every function defined here begins with the context check, so that the assertion report of a null
 * context names the unit, the node's line in it and the node's function.  Handlers and hooks:
 * the global "__" name and the weak alias without it, which is the name every caller uses, so that a
 * strong definition linked in later takes the handler's place. */

#define QI_LEAF(global_name, alias_name, path, list_flag, suppression)                                                 \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::LeafNode kNode{#global_name, path, list_flag, native::suppression};                   \
        return native::leaf_handler<kNode>(ctx, node, target);                                                         \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

#define QI_LIST(global_name, alias_name, path)                                                                         \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::ListNode kNode{#global_name, path};                                                   \
        return native::list_handler<kNode>(ctx, node, target);                                                         \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

#define QI_CONTAINER_WHEN_EMPTY(global_name, alias_name, path)                                                         \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::ContainerNode kNode{#global_name, path};                                              \
        return native::empty_container_handler<kNode>(ctx, node, count, target);                                       \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, uint32_t, TargetTree *)                                  \
        __attribute__((weak, alias(#global_name)));

#define QI_CONTAINER_CALLBACK(global_name, alias_name, callback)                                                       \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::CallbackNode kNode{#global_name, callback};                                           \
        return native::callback_container_handler<kNode>(ctx, node, count, target);                                    \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, uint32_t, TargetTree *)                                  \
        __attribute__((weak, alias(#global_name)));

#define QI_AUGMENT_HOOK(global_name, alias_name)                                                                       \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::NamedNode kNode{#global_name};                                                        \
        return native::augment_hook<kNode>(ctx, node, target);                                                         \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

/* Default handlers, and the weak names of unmapped nodes bound to them (in the same unit). */
#define QI_DEFAULT_LEAF(name)                                                                                          \
    YMAP_EXPORT uint32_t name(MapContext *ctx, DataNode *, TargetTree *)                                               \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::NamedNode kNode{#name};                                                               \
        return native::default_handler<kNode>(ctx);                                                                    \
    }
#define QI_DEFAULT_LIST(name) QI_DEFAULT_LEAF(name)
#define QI_DEFAULT_CONTAINER(name)                                                                                     \
    YMAP_EXPORT uint32_t name(MapContext *ctx, DataNode *, uint32_t, TargetTree *)                                     \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::NamedNode kNode{#name};                                                               \
        return native::default_handler<kNode>(ctx);                                                                    \
    }

#define QI_UNMAPPED_LEAF(alias_name, default_name)                                                                     \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#default_name)));
#define QI_UNMAPPED_CONTAINER(alias_name, default_name)                                                                \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, uint32_t, TargetTree *)                                  \
        __attribute__((weak, alias(#default_name)));

/* Walk steps: internal functions under the step's own name (the entry, `linkage` YMAP_EXPORT, is the
 * one exported step).  Child tags are TAG(literal, step) entries, in test order; the steps they name
 * are declared (QI_STEP_DECLARATION) before the step that names them, so that a unit can define its
 * steps from the entry down. */
#define TAG(literal, step)                                                                                             \
    native::ChildTag                                                                                                   \
    {                                                                                                                  \
        literal, step                                                                                                  \
    }

#define QI_STEP_DECLARATION(step_name) static uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target);

#define QI_CONTAINER_STEP(linkage, model, step_name, handler, hook, ...)                                               \
    linkage uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target)                                    \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::ChildTag kTags[] = {__VA_ARGS__ __VA_OPT__(, ) native::END_OF_TAGS};                  \
        static constexpr native::ContainerStep kStep{#step_name, &model, handler, hook, kTags};                        \
        return native::container_step<kStep>(ctx, node, target);                                                       \
    }

#define QI_LIST_ENTRY_STEP(model, step_name, list_path, handler, hook, ...)                                            \
    static uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target)                                     \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::ChildTag kTags[] = {__VA_ARGS__ __VA_OPT__(, ) native::END_OF_TAGS};                  \
        static constexpr native::ListEntryStep kStep{#step_name, &model, list_path, handler, hook, kTags};             \
        return native::list_entry_step<kStep>(ctx, node, target);                                                      \
    }

#define QI_LEAF_STEP(step_name, handler)                                                                               \
    static uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target)                                     \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr native::LeafStep kStep{#step_name, handler};                                                  \
        return native::leaf_step<kStep>(ctx, node, target);                                                            \
    }

#endif
