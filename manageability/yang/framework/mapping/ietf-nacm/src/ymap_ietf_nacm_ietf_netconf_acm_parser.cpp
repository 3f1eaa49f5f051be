/* IETF NACM request to native request: the walk of an ietf-netconf-acm subtree (read filter or edit).
 *
 * The framework enters at the nacm container.  Containers (nacm, groups) and list entries (group,
 * rule-list, rule) each have a walker; every leaf or leaf-list has a parse step that calls its node
 * handler and marks the source node as mapped; foreign content goes to the level's augment hook.
 * The walkers share two bodies, one for containers and one for list entries, each driven by a constant
 * table of the level's children.  Walkers and parse steps talk to each other and to the framework only
 * through the request state (expand_mode, aux_mode, walk_flags, replace_flags) and the marks on the
 * source nodes, and leave the node hierarchy, the itree stack and those modes as they found them. */
#include <stddef.h>

#include "ymap_frame.h"

/* "Start" and the argument check of a shared body.  The context check is not here: each node's own
 * function (walker, parse step, hook) makes it first, so that the assertion report of a null context
 * names this unit and that function rather than a template. */
#define IQ_BODY_ENTER(function)                                                                                \
    YMAP_TRC(function, "Start");                                                                               \
    YMAP_CHECK_ARGS(function)

namespace {

using Step = uint32_t (*)(MapContext *ctx, DataNode *node, TargetTree *target);
using ContainerHandler = uint32_t (*)(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target);

/* DataNode flags, mark and flags2 bits. */
constexpr uint8_t HAS_VALUE = 0x02;
constexpr uint8_t EXPLICIT_OP = 0x10;
constexpr uint8_t HAS_CHILDREN = 0x40;
constexpr uint8_t MARK_MAPPED = 0x02;
constexpr uint8_t FLAGS2_KEY = 0x02;

/* map_state values written on source nodes. */
constexpr int32_t LEAF_MAPPED = 1;
constexpr int32_t LEAF_LIST_ENTRY_MAPPED = 2;
constexpr int32_t CONTAINER_ENTERED = 3;
constexpr int32_t LIST_ENTRY_ENTERED = 4;
constexpr int32_t CONTENT_MATCH_LEAF = 6;

/* Edit operations. */
constexpr int32_t OP_MERGE = 0;
constexpr int32_t OP_REPLACE = 1;
constexpr int32_t OP_DELETE = 3;
constexpr int32_t OP_REMOVE = 4;

/* walk_flags: read-filter bookkeeping.  The entry mask keeps only the bits whose hexadecimal digit is
 * 1 (0x10000 among them) and clears 0x1, 0x2 and 0x4; it is not the complement of 0x1. */
constexpr uint32_t EXPAND_MATCHED = 0x1;
constexpr uint32_t VALUELESS_LEAF = 0x2;
constexpr uint32_t VALUED_LEAF = 0x4;
constexpr uint32_t VALUE_SEEN = 0x10000;
constexpr uint32_t ENTRY_MASK = 0x11111110;

/* replace_flags: remove pass of a replace, and merge pass of a container replace. */
constexpr uint32_t REMOVE_PASS = 0x40;
constexpr uint32_t MERGE_PASS = 0x80;

/* aux_mode: list handler of a delete named by key alone; a deleted entry being expanded. */
constexpr int32_t AUX_KEYED_DELETE = 2;
constexpr int32_t AUX_EXPANDING_DELETE = 1;

/* Node hierarchy levels. */
constexpr int32_t LEVEL_CONTAINER = 1;
constexpr int32_t LEVEL_LIST_ENTRY = 2;

constexpr const char *ALLOC_TAG = "YFW MAP";

/* A constant table: a static array and its length. */
template <typename T> struct Table {
    const T *items = nullptr;
    size_t count = 0;
    constexpr Table() = default;
    template <size_t Size> constexpr Table(const T (&array)[Size]) : items(array), count(Size) {}
    constexpr const T *begin() const { return items; }
    constexpr const T *end() const { return items + count; }
};

bool is_key_requiring_kind(int32_t kind) { return kind == 1 || kind == 8 || kind == 15; }

bool same(const char *a, const char *b) { return yfw_map_do_these_match(a, b) != 0; }

bool is_delete(DataNode *node) { return yfw_map_is_request_delete(node) != 0; }

void set_op(DataNode *node, int32_t op)
{
    node->op = op;
    node->flags |= EXPLICIT_OP;
}

void mark_key(DataNode *key)
{
    key->is_key = 1;
    key->flags2 |= FLAGS2_KEY;
}

/* Replaces the request's error_element with a copy of `text`. */
void set_error_element(RequestState *request, const char *text)
{
    if (request->error_element != nullptr) {
        qel_named_free(request->error_element);
        request->error_element = nullptr;
    }
    if (text != nullptr)
        request->error_element = yfw_strdup(text, ALLOC_TAG);
}

/* The children of a node as the framework built them: none without the children-present flag; false
 * when the flag is set but the array is missing. */
bool child_array(const DataNode *node, DataNode **children, uint32_t *count)
{
    *children = nullptr;
    *count = 0;
    if ((node->flags & HAS_CHILDREN) == 0)
        return true;
    if (node->children == nullptr && node->child_count != 0) {
        *count = node->child_count;
        return false;
    }
    *children = node->children;
    *count = node->child_count;
    return true;
}

/* A node's children taken off it for a while (remove pass of a replace, keys-only expansion). */
struct HiddenChildren {
    DataNode *children = nullptr;
    uint32_t count = 0;
};

HiddenChildren hide_children(DataNode *node)
{
    HiddenChildren hidden{node->children, node->child_count};
    node->children = nullptr;
    node->child_count = 0;
    node->flags &= uint8_t(~HAS_CHILDREN);
    return hidden;
}

/* The children come back as valid, also on a node that had none: the framework reads the array and
 * count of a restored node. */
void restore_children(DataNode *node, const HiddenChildren &hidden)
{
    node->children = hidden.children;
    node->child_count = hidden.count;
    node->flags |= HAS_CHILDREN;
}

/* Puts the replace bits back as they were before the walk that started the replace. */
void restore_replace_bits(RequestState *request, uint32_t saved)
{
    request->replace_flags = (request->replace_flags & ~(REMOVE_PASS | MERGE_PASS)) | saved;
}

/* Sets expand_mode for an expansion; true when this call set it and must put it back. */
bool begin_expansion(RequestState *request, int32_t *saved)
{
    if (request->expand_mode == 1)
        return false;
    *saved = request->expand_mode;
    request->expand_mode = 1;
    return true;
}

void call_all(Table<Step> steps, MapContext *ctx, DataNode *node, TargetTree *target)
{
    for (Step step : steps)
        (void)step(ctx, node, target);
}

} // namespace

/* ==== Augment hooks ====
 * hook(ctx, node, target): foreign content met by a walker (a child of another module's namespace, or
 * the expanded node at the end of an expansion).  When the request would add the node, the hook
 * refuses it: error_element becomes the node's tag (an earlier text released first), the framework is
 * told the call fails, and the result is YMAP_E_UNSUPPORTED_AUGMENT.  Otherwise (reads, deletes,
 * removes) the node is passed over: nothing is added, result 0. */
namespace {

struct AugmentHook {
    const char *function;
};

template <const AugmentHook &H> uint32_t augment_hook_body(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(H.function);
    const char *tag = node->tag;
    uint32_t result = 0;
    if (yfw_map_is_request_add(ctx, node)) {
        if (ctx->request != nullptr)
            set_error_element(ctx->request, tag);
        yfw_oc_error_path(ctx);
        result = YMAP_E_UNSUPPORTED_AUGMENT;
    }
    YMAP_END(H.function);
    return result;
}

} // namespace

#define AUGMENT_HOOK(global_name, alias_name)                                                                  \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                       \
    {                                                                                                          \
        YMAP_CHECK_CONTEXT();                                                                                  \
        static constexpr AugmentHook kHook{#global_name};                                                      \
        return augment_hook_body<kHook>(ctx, node, target);                                                    \
    }                                                                                                          \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

// /nacm
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments, ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments)
// /nacm/groups
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments, ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments)
// /nacm/groups/group
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments, ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments)
// /nacm/rule-list
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments, ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments)
// /nacm/rule-list/rule
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments, ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments)

/* ==== Parse steps ====
 * step(ctx, node, target): one leaf or leaf-list child (or, during an expansion, the container or list
 * entry being expanded).  Calls the leaf's node handler, then, whatever it returned and unless an
 * expansion or a delete-by-key is running (expand_mode 1, aux_mode non-zero), marks the node mapped:
 *   plain leaf   map_state 1; in a read, a leaf with a value becomes a content match (map_state 6,
 *                walk_flags 0x4 | 0x10000), one without a value sets walk_flags 0x2;
 *   key leaf     map_state 1 in every kind, walk_flags untouched (the list walk judges keys);
 *   leaf-list    map_state 2, walk_flags untouched.
 * mark bit 0x02 goes with every map_state write.  The handler's result is returned. */
namespace {

enum class Form { PLAIN_LEAF, KEY_LEAF, LEAF_LIST };

struct ParseStep {
    const char *function;
    Step handler;
    Form form;
};

template <const ParseStep &S> uint32_t parse_step_body(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(S.function);
    const uint32_t result = S.handler(ctx, node, target);
    RequestState *request = ctx->request;
    if (request->expand_mode != 1 && request->aux_mode == 0) {
        node->map_state = S.form == Form::LEAF_LIST ? LEAF_LIST_ENTRY_MAPPED : LEAF_MAPPED;
        node->mark |= MARK_MAPPED;
        if (S.form == Form::PLAIN_LEAF && ymap::in_read(ctx)) {
            if (node->flags & HAS_VALUE) {
                request->walk_flags |= VALUED_LEAF;
                node->map_state = CONTENT_MATCH_LEAF;
                node->mark |= MARK_MAPPED;
                request->walk_flags |= VALUE_SEEN;
            } else {
                request->walk_flags |= VALUELESS_LEAF;
            }
        }
    }
    YMAP_END(S.function);
    return result;
}

#define PARSE_STEP(step_name, handler, form)                                                                   \
    uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target)                                    \
    {                                                                                                          \
        YMAP_CHECK_CONTEXT();                                                                                  \
        static constexpr ParseStep kStep{#step_name, handler, Form::form};                                     \
        return parse_step_body<kStep>(ctx, node, target);                                                      \
    }

// /nacm leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enablenacm,            ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm,            PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault,           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault,           PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault,          ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault,          PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_execdefault,           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault,           PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enableexternalgroups,  ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups,  PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniedoperations,      ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations,      PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_denieddatawrites,      ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites,      PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniednotifications,   ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniednotifications,   PLAIN_LEAF)
// /nacm/groups/group leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_name,            ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name,            KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_username,        ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username,        LEAF_LIST)
// /nacm/rule-list leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_name,         ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name,         KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_group,        ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group,        LEAF_LIST)
// /nacm/rule-list/rule leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_name,             ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name,             KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_modulename,       ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename,       PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rpcname_rpcname,       ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname,       PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_notificationname_notificationname, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_path_path,             ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path,             PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_accessoperations, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_action,           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action,           PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_comment,          ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment,          PLAIN_LEAF)

} // namespace

/* ==== List walks ====
 * walk(ctx, entry, target): one list entry (group, rule-list, rule), or, during an expansion of its
 * parent, the parent node itself.
 *   Entry      outside an expansion: node hierarchy (level 2), map_state 4; in a read the entry mask.
 *              An entry without children logs "No keys specified with a list node."; in the key-
 *              requiring kinds (1, 8, 15) that fails at once, unless an expansion or a delete by key
 *              is running.
 *   Keys       the key scan counts the "name" children (leafref check in the key-requiring kinds)
 *              and notes the others; the key check then wants exactly one key, with a value where
 *              keys are required ("List key node error.", YMAP_E_KEY).
 *   Replace    two passes: a remove pass (op 4, replace_flags 0x40; only the key and the children
 *              the table walks in that pass are visited) and a merge pass (op 0).  The children stay
 *              on the node.
 *   Handler    the list handler; a delete of an entry named by key alone runs it with aux_mode 2, a
 *              delete expansion reaching a node without children with aux_mode 1.  If the handler
 *              pushed an itree entry with nodes, those instance nodes are walked in place of the
 *              entry's children (each first handed to the itree entry's callback), and every itree
 *              entry so fetched (one per handler call) is popped at the end.
 *              list_op is the entry's explicit op (or 0) after a successful handler.
 *   Children   key (no delete of its own, a value where required), then the table, then foreign
 *              content to the augment hook; other IETF tags are unsupported: logged, skipped in a
 *              read, YMAP_E_UNSUPPORTED_TAG with error_element in an edit.  The first failure ends
 *              the loop.
 *   Expansions an entry named by its key alone in a read or delete: the expansion list and the hook
 *              get the entry, its children hidden and pushed on the itree stack (keys-only); an
 *              entry without children in a read or delete: the key step, the expansion list (with
 *              a delete lowered to a remove) and the hook get the entry (no-children).
 *   Key choice a read entry without a key but with other children gets a "name" key element.
 * Whatever the result, the walk leaves the node hierarchy, the itree stack, expand_mode, aux_mode
 * and replace_flags as it found them. */
namespace {

struct ListChild {
    const char *tag;
    Step callee;
    bool walked_in_remove_pass;
    bool marks_other_child;
};

constexpr bool SKIPPED_IN_REMOVE = false, WALKED_IN_REMOVE = true;
constexpr bool OTHER_CHILD = true, NOT_OTHER_CHILD = false;

struct ListWalk {
    const char *function;
    const char *list_path;       // current list node and leafref check
    const char *key_tag;
    Step list_handler;
    Step key_step;
    Table<ListChild> children;   // non-key children, tried in order after the key
    Step augment_hook;
    Table<Step> expansion;       // non-key leaves and child walks; the hook follows them
};

template <const ListWalk &W> uint32_t list_walk(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(W.function);
    RequestState *request = ctx->request;
    const int32_t kind = ymap::request_kind(ctx);
    const bool read = ymap::is_read_kind(kind);
    const bool keys_required = is_key_requiring_kind(kind);

    DataNode *children = nullptr;
    uint32_t count = 0;
    if (!child_array(node, &children, &count)) {
        YMAP_ERR(W.function, "Failed to get subtrees!");
        YMAP_END(W.function);
        return YMAP_E_INTERNAL;
    }

    bool enter = request->expand_mode != 1;
    if (count == 0) {
        YMAP_ERR(W.function, "No keys specified with a list node.");
        if (enter && request->aux_mode == 0 && keys_required) {
            YMAP_ERR(W.function, "No keys specified with a list node.");
            YMAP_END(W.function);
            return YMAP_E_INTERNAL;
        }
    }
    if (enter) {
        (void)yfw_map_add_to_node_hierarchy(ctx, node, LEVEL_LIST_ENTRY);
        node->map_state = LIST_ENTRY_ENTERED;
        node->mark |= MARK_MAPPED;
        if (read)
            request->walk_flags &= ENTRY_MASK;
    }

    uint32_t result = yfw_map_update_current_list_node(ctx, W.list_path);

    // Key scan and key check, for an entry met outside expansions and deletes by key.
    uint32_t keys = 0, valued_keys = 0;
    bool valueless_key = false, other_child = false, key_seen = false;
    const bool judge_keys = count != 0 && request->expand_mode != 1 && request->aux_mode == 0;
    if (judge_keys && result == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            DataNode *child = &children[i];
            if (!same(child->tag, W.key_tag)) {
                other_child = true;
                continue;
            }
            ++keys;
            key_seen = true;
            if (keys_required) {
                const uint32_t check = yfw_map_check_oc_leafref(ctx, W.list_path, "config", child->tag, node);
                if (check != 0) {
                    YMAP_ERR(W.function, "leafref value check fail");
                    (void)yfw_map_remove_from_node_hierarchy(ctx, node);
                    YMAP_END(W.function);
                    return check;
                }
            }
            mark_key(child);
            if (child->flags & HAS_VALUE)
                ++valued_keys;
            else
                valueless_key = true;
        }
    }
    if (judge_keys && ((valued_keys == 0 && keys_required) || valued_keys > 1 || keys > 1)) {
        YMAP_ERR(W.function, "List key node error.");
        set_error_element(request, W.key_tag);
        yfw_oc_error_path(ctx);
        result = YMAP_E_KEY;
    }

    // A replace is a remove pass (only the key and the choice leaves are walked) and a merge pass.
    int passes = 1;
    bool replacing = false;
    uint32_t replace_bits = 0;
    if (node->op == OP_REPLACE) {
        set_op(node, OP_REMOVE);
        replace_bits = request->replace_flags & (REMOVE_PASS | MERGE_PASS);
        request->replace_flags |= REMOVE_PASS;
        passes = 2;
        replacing = true;
        valueless_key = false;
        other_child = false;
    }

    bool aux_used = false, aux_owned = false;
    // The itree entry is copied at the peek: the walk pushes entries of its own while it walks the
    // instances, and the framework's stack may move its entries when it grows.
    ItreeStackEntry itree{nullptr, 0, nullptr};
    unsigned itree_pops = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // List handler.
        if (result == 0) {
            const uint16_t depth = yfw_map_util_itree_stack_size(ctx);
            if (is_delete(node) && !other_child && key_seen && request->aux_mode == 0) {
                request->aux_mode = AUX_KEYED_DELETE;
                result = W.list_handler(ctx, node, target);
                request->aux_mode = 0;
                aux_used = true;
            } else {
                if (is_delete(node) && count == 0 && request->aux_mode == 0 && request->expand_mode == 1) {
                    request->aux_mode = AUX_EXPANDING_DELETE;
                    aux_used = aux_owned = true;
                }
                result = W.list_handler(ctx, node, target);
            }
            if (yfw_map_util_itree_stack_size(ctx) > depth) {
                ItreeStackEntry *top = nullptr;
                if (yfw_map_util_itree_stack_peak(ctx, &top) == 0 && top != nullptr) {
                    itree = *top;
                    if (itree.nodes != nullptr && itree.count != 0)
                        ++itree_pops;
                }
            }
            if (result == 0)
                ctx->list_op = (node->flags & EXPLICIT_OP) ? node->op : 0;
        }

        // The entry itself, or each itree instance node in its place.
        const bool instances = itree.nodes != nullptr && itree.count != 0;
        const uint32_t instance_count = instances ? itree.count : 1;
        for (uint32_t i = 0; i < instance_count; ++i) {
            DataNode *instance = instances ? &itree.nodes[i] : node;
            bool instance_added = false;
            if (result == 0) {
                if (!child_array(instance, &children, &count)) {
                    // An instance whose children the framework failed to build is not walked.
                    YMAP_ERR(W.function, "Failed to get subtrees!");
                    result = YMAP_E_INTERNAL;
                    continue;
                }
                if (instances && i > 0) {
                    (void)yfw_map_add_to_node_hierarchy(ctx, instance, LEVEL_LIST_ENTRY);
                    instance_added = true;
                    result = yfw_map_update_current_list_node(ctx, W.list_path);
                }
                if (instances && itree.callback != nullptr) {
                    if (is_delete(node))
                        set_op(instance, OP_REMOVE);
                    (void)itree.callback(ctx, instance, target, 0);
                }

                const bool remove_pass = (request->replace_flags & REMOVE_PASS) != 0;
                for (uint32_t c = 0; c < count && result == 0; ++c) {
                    DataNode *child = &children[c];
                    if (child->tag == nullptr) {
                        YMAP_ERR(W.function, "Tag name is not available!");
                        result = YMAP_E_INTERNAL;
                        break;
                    }
                    if (same(child->tag, W.key_tag)) {
                        if (keys_required && (child->flags & HAS_VALUE) == 0) {
                            YMAP_ERR(W.function, "Empty list key specified.");
                            set_error_element(request, child->tag);
                            yfw_oc_error_path(ctx);
                            result = YMAP_E_KEY;
                            continue;
                        }
                        if (is_delete(child)) {
                            YMAP_ERR(W.function, "The key node should not have delete operation.");
                            yfw_oc_error_path(ctx);
                            result = YMAP_E_KEY_DELETE;
                            continue;
                        }
                        result = W.key_step(ctx, child, target);
                        if (child->flags & HAS_VALUE)
                            key_seen = true;
                        mark_key(child);
                        continue;
                    }
                    const ListChild *route = nullptr;
                    for (const ListChild &candidate : W.children)
                        if (same(child->tag, candidate.tag)) {
                            route = &candidate;
                            break;
                        }
                    if (route != nullptr) {
                        if (remove_pass && !route->walked_in_remove_pass)
                            continue;
                        result = route->callee(ctx, child, target);
                        if (route->marks_other_child)
                            other_child = true;
                        continue;
                    }
                    if (remove_pass)
                        continue;
                    if (!same(child->ns, ymap::IETF_NACM_NS)) {
                        result = W.augment_hook(ctx, child, target);
                        other_child = true;
                        continue;
                    }
                    YMAP_ERR(W.function, "Unsupported tag is specified in the request.");
                    if (read)
                        continue;
                    set_error_element(request, child->tag);
                    yfw_oc_error_path(ctx);
                    result = YMAP_E_UNSUPPORTED_TAG;
                }

                // Keys-only expansion: an entry named by its key alone in a read or a delete.
                if (result == 0 && !valueless_key && !other_child && key_seen && (read || is_delete(node))) {
                    int32_t saved_expand = 0;
                    const bool own_expand = begin_expansion(request, &saved_expand);
                    if (aux_used) {
                        request->aux_mode = AUX_EXPANDING_DELETE;
                        aux_owned = true;
                    }
                    DataNode *expanded = instance;
                    if (is_delete(node))
                        set_op(expanded, OP_REMOVE);
                    const bool pushed =
                        yfw_map_util_itree_stack_push(ctx, expanded->children, expanded->child_count, nullptr) == 0;
                    const HiddenChildren hidden = hide_children(expanded);
                    call_all(W.expansion, ctx, expanded, target);
                    (void)W.augment_hook(ctx, expanded, target);
                    if (own_expand)
                        request->expand_mode = saved_expand;
                    if (aux_owned) {
                        request->aux_mode = 0;
                        aux_owned = false;
                    }
                    restore_children(expanded, hidden);
                    if (pushed)
                        (void)yfw_map_util_itree_stack_pop(ctx);
                }
            }

            // No-children expansion: an entry without children in a read or a delete (whatever the
            // result so far; a failed instance keeps its non-zero count and is not expanded).
            if (count == 0 && (read || is_delete(node))) {
                int32_t saved_expand = 0;
                const bool own_expand = begin_expansion(request, &saved_expand);
                if (is_delete(node)) {
                    const int32_t noted_op = node->op;
                    if (noted_op == OP_DELETE)
                        set_op(node, OP_REMOVE);
                    if (request->aux_mode == 0) {
                        request->aux_mode = AUX_EXPANDING_DELETE;
                        aux_owned = true;
                    }
                    (void)W.key_step(ctx, node, target);
                    call_all(W.expansion, ctx, node, target);
                    if (noted_op == OP_DELETE)
                        set_op(node, OP_DELETE);
                } else {
                    (void)W.key_step(ctx, node, target);
                    call_all(W.expansion, ctx, node, target);
                }
                (void)W.augment_hook(ctx, node, target);
                if (own_expand)
                    request->expand_mode = saved_expand;
                if (aux_owned) {
                    request->aux_mode = 0;
                    aux_owned = false;
                }
            }

            if (instance_added)
                (void)yfw_map_remove_from_node_hierarchy(ctx, instance);
        }

        // Key selection: a read entry with other children but no key gets a "name" element.
        if (result == 0 && read && request->expand_mode != 1 && !key_seen && other_child) {
            DataNode *created = nullptr;
            result = yfw_map_datatree_add_path_flagged(ctx, node, W.key_tag, node->ns, nullptr, nullptr, &created, 0,
                                                       0);
            if (created != nullptr)
                mark_key(created);
        }

        if (replacing) {
            set_op(node, OP_MERGE);
            request->replace_flags &= ~REMOVE_PASS;
        }
    }

    if (replacing)
        restore_replace_bits(request, replace_bits);
    if (aux_owned)
        request->aux_mode = 0;
    for (; itree_pops != 0; --itree_pops)
        (void)yfw_map_util_itree_stack_pop(ctx);
    if (enter)
        (void)yfw_map_remove_from_node_hierarchy(ctx, node);
    YMAP_END(W.function);
    return result;
}

/* Walkers, declared before the tables that name them. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups(MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group(MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist(MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node, TargetTree *target);

// /nacm/groups/group
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ListChild kChildren[] = {
        {"user-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_username, SKIPPED_IN_REMOVE, OTHER_CHILD},
    };
    static constexpr Step kExpansion[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_username,
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group", "/nacm/groups/group", "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_name, kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments, kExpansion};
    return list_walk<kWalk>(ctx, node, target);
}

// /nacm/rule-list
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ListChild kChildren[] = {
        {"group", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_group, SKIPPED_IN_REMOVE, OTHER_CHILD},
        {"rule",  ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule,  SKIPPED_IN_REMOVE, OTHER_CHILD},
    };
    static constexpr Step kExpansion[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_group,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule,
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist", "/nacm/rule-list", "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_name, kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments, kExpansion};
    return list_walk<kWalk>(ctx, node, target);
}

// /nacm/rule-list/rule
// The three cases of the rule-type choice are walked in the remove pass of a replace too, and do not
// count as other children in the child loop: a rule whose only non-key children are choice leaves is
// named by its key there.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ListChild kChildren[] = {
        {"module-name",       ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_modulename,                       SKIPPED_IN_REMOVE, OTHER_CHILD},
        {"rpc-name",          ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rpcname_rpcname,                       WALKED_IN_REMOVE,  NOT_OTHER_CHILD},
        {"notification-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_notificationname_notificationname,     WALKED_IN_REMOVE,  NOT_OTHER_CHILD},
        {"path",              ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_path_path,                             WALKED_IN_REMOVE,  NOT_OTHER_CHILD},
        {"access-operations", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_accessoperations,                 SKIPPED_IN_REMOVE, OTHER_CHILD},
        {"action",            ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_action,                           SKIPPED_IN_REMOVE, OTHER_CHILD},
        {"comment",           ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_comment,                          SKIPPED_IN_REMOVE, OTHER_CHILD},
    };
    static constexpr Step kExpansion[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_modulename,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rpcname_rpcname,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_notificationname_notificationname,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_path_path,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_accessoperations,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_action,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_comment,
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule", "/nacm/rule-list/rule", "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_name, kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments, kExpansion};
    return list_walk<kWalk>(ctx, node, target);
}

} // namespace

/* ==== Container walks ====
 * walk(ctx, container, target): the nacm or groups container, or, during an expansion of nacm, the
 * nacm node itself.
 *   Entry      outside an expansion: node hierarchy (level 1), map_state 3; in a read the entry
 *              mask.  Inside an expansion started by a content match the node's children are not
 *              looked at.
 *   Replace    two passes: a remove pass with the children hidden from the node (op 4,
 *              replace_flags 0x40, count 0) and a merge pass with them back (op 0, replace_flags
 *              0x80).  The node leaves with op 0 and its children, on every path.
 *   Handler    the container handler with the count in use; YMAP_SUBTREE_DONE ends the walk with
 *              result 0 (no "End"), any other failure skips the children.
 *   Children   dispatched by tag (namespace not looked at; counters only in reads of kind 10), then
 *              foreign content to the augment hook; other IETF tags are unsupported: logged,
 *              skipped in a read, YMAP_E_UNSUPPORTED_TAG with error_element in an edit.
 *   Expansion  a container without children, or whose leaves were all content matches, in a read
 *              or a delete: the expansion list (a delete lowered to a remove around it), the
 *              counters in reads of kind 10 and the hook get the container node.
 * Whatever the result, the walk leaves the node hierarchy, expand_mode and replace_flags as it found
 * them. */
namespace {

struct ContainerChild {
    const char *tag;
    Step callee;
    bool counters_read_only;     // only in reads that include operational state (kind 10)
};

constexpr bool ANY_KIND = false, KIND_10_ONLY = true;

struct ContainerWalk {
    const char *function;
    ContainerHandler handler;
    Table<ContainerChild> children;
    Step augment_hook;
    Table<Step> expansion;       // called with the container; a delete is lowered to a remove around it
    Table<Step> counters;        // then these, in reads of kind 10
};

template <const ContainerWalk &W> uint32_t container_walk(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(W.function);
    RequestState *request = ctx->request;
    const int32_t kind = ymap::request_kind(ctx);
    const bool read = ymap::is_read_kind(kind);

    DataNode *children = nullptr;
    uint32_t count = 0;
    if (!child_array(node, &children, &count)) {
        YMAP_ERR(W.function, "Failed to get subtrees!");
        YMAP_END(W.function);
        return YMAP_E_INTERNAL;
    }

    const bool enter = request->expand_mode != 1;
    if (enter) {
        (void)yfw_map_add_to_node_hierarchy(ctx, node, LEVEL_CONTAINER);
        node->map_state = CONTAINER_ENTERED;
        node->mark |= MARK_MAPPED;
        if (read)
            request->walk_flags &= ENTRY_MASK;
    } else if (request->walk_flags & EXPAND_MATCHED) {
        children = nullptr;
        count = 0;
    }

    // A replace is a remove pass without the children and a merge pass with them.
    int passes = 1;
    bool replacing = false;
    uint32_t replace_bits = 0;
    HiddenChildren hidden;
    DataNode *merge_children = nullptr;
    uint32_t merge_count = 0;
    if (node->op == OP_REPLACE) {
        set_op(node, OP_REMOVE);
        replace_bits = request->replace_flags & (REMOVE_PASS | MERGE_PASS);
        request->replace_flags |= REMOVE_PASS;
        hidden = hide_children(node);
        merge_children = children;
        merge_count = count;
        children = nullptr;
        count = 0;
        passes = 2;
        replacing = true;
    }

    uint32_t result = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (result == 0) {
            result = W.handler(ctx, node, count, target);
            if (result == YMAP_SUBTREE_DONE) {
                // Dealt with as a whole: the node gets its children back and the replace ends here.
                if (replacing) {
                    if (pass == 0) {
                        set_op(node, OP_MERGE);
                        restore_children(node, hidden);
                    }
                    restore_replace_bits(request, replace_bits);
                }
                if (enter)
                    (void)yfw_map_remove_from_node_hierarchy(ctx, node);
                return 0;
            }
        }

        for (uint32_t c = 0; c < count && result == 0; ++c) {
            DataNode *child = &children[c];
            if (child->tag == nullptr) {
                YMAP_ERR(W.function, "Tag name is not available!");
                result = YMAP_E_INTERNAL;
                break;
            }
            const ContainerChild *route = nullptr;
            for (const ContainerChild &candidate : W.children)
                if ((!candidate.counters_read_only || kind == 10) && same(child->tag, candidate.tag)) {
                    route = &candidate;
                    break;
                }
            if (route != nullptr) {
                result = route->callee(ctx, child, target);
                continue;
            }
            if (!same(child->ns, ymap::IETF_NACM_NS)) {
                result = W.augment_hook(ctx, child, target);
                continue;
            }
            YMAP_ERR(W.function, "Unsupported tag is specified in the request.");
            if (read)
                continue;
            set_error_element(request, child->tag);
            yfw_oc_error_path(ctx);
            result = YMAP_E_UNSUPPORTED_TAG;
        }

        // Content match: leaves with values and none without since the entry mask.
        if ((request->walk_flags & (VALUED_LEAF | VALUELESS_LEAF)) == VALUED_LEAF) {
            request->walk_flags |= EXPAND_MATCHED;
            request->walk_flags &= ~(VALUED_LEAF | VALUELESS_LEAF);
        }

        // Expansion: a container without children, or a content match, in a read or a delete.  The
        // framework is asked about the delete once for the expansion and once for the lowering.
        if ((count == 0 || (request->walk_flags & EXPAND_MATCHED)) && (read || is_delete(node))) {
            int32_t saved_expand = 0;
            const bool own_expand = begin_expansion(request, &saved_expand);
            if (is_delete(node) && node->op == OP_DELETE) {
                set_op(node, OP_REMOVE);
                call_all(W.expansion, ctx, node, target);
                set_op(node, OP_DELETE);
            } else {
                call_all(W.expansion, ctx, node, target);
            }
            if (kind == 10)
                call_all(W.counters, ctx, node, target);
            (void)W.augment_hook(ctx, node, target);
            if (own_expand)
                request->expand_mode = saved_expand;
            request->walk_flags &= ENTRY_MASK;
            request->walk_flags &= ~VALUED_LEAF;
            request->walk_flags &= ~VALUELESS_LEAF;
        }

        if (replacing) {
            set_op(node, OP_MERGE);
            request->replace_flags |= MERGE_PASS;
            request->replace_flags &= ~REMOVE_PASS;
            restore_children(node, hidden);
            children = merge_children;
            count = merge_count;
        }
    }

    if (replacing)
        restore_replace_bits(request, replace_bits);
    if (enter)
        (void)yfw_map_remove_from_node_hierarchy(ctx, node);
    YMAP_END(W.function);
    return result;
}

// /nacm/groups
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ContainerChild kChildren[] = {
        {"group", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group, ANY_KIND},
    };
    static constexpr Step kExpansion[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group,
    };
    static constexpr ContainerWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups",
                                         ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups, kChildren,
                                         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments, kExpansion, {}};
    return container_walk<kWalk>(ctx, node, target);
}

} // namespace

// /nacm
YMAP_EXPORT uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ContainerChild kChildren[] = {
        {"enable-nacm",            ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enablenacm,           ANY_KIND},
        {"read-default",           ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault,          ANY_KIND},
        {"write-default",          ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault,         ANY_KIND},
        {"exec-default",           ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_execdefault,          ANY_KIND},
        {"enable-external-groups", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enableexternalgroups, ANY_KIND},
        {"denied-operations",      ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniedoperations,     KIND_10_ONLY},
        {"denied-data-writes",     ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_denieddatawrites,     KIND_10_ONLY},
        {"denied-notifications",   ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniednotifications,  KIND_10_ONLY},
        {"groups",                 ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups,               ANY_KIND},
        {"rule-list",              ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist,             ANY_KIND},
    };
    static constexpr Step kExpansion[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enablenacm,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_execdefault,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enableexternalgroups,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist,
    };
    static constexpr Step kCounters[] = {
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniedoperations,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_denieddatawrites,
        ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniednotifications,
    };
    static constexpr ContainerWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
                                         ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm, kChildren,
                                         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments, kExpansion, kCounters};
    return container_walk<kWalk>(ctx, node, target);
}
