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
#define IQ_BODY_ENTER(function)                                                                                        \
    YMAP_TRC(function, "Start");                                                                                       \
    YMAP_CHECK_ARGS(function)

namespace
{

using Step = uint32_t (*)(MapContext *ctx, DataNode *node, TargetTree *target);
using ContainerHandler = uint32_t (*)(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target);

/* A constant table: a static array and its length. */
template <typename T> struct Table {
    const T *items = nullptr;
    size_t count = 0;
    constexpr Table() = default;
    template <size_t Size> constexpr Table(const T (&array)[Size]) : items(array), count(Size) {}
    constexpr const T *begin() const { return items; }
    constexpr const T *end() const { return items + count; }
};

bool same(const char *a, const char *b)
{
    return yfw_map_do_these_match(a, b) != 0;
}

bool is_delete(DataNode *node)
{
    return yfw_map_is_request_delete(node) != 0;
}

void set_op(DataNode *node, int32_t op)
{
    node->op = op;
    node->flags |= YMAP_FLAG_EXPLICIT_OP;
}

void mark_key(DataNode *key)
{
    key->is_key = 1;
    key->flags2 |= YMAP_FLAGS2_KEY;
}

/* The children of a node as the framework built them: none without the children-present flag; false
 * when the flag is set but the array is missing. */
bool child_array(const DataNode *node, DataNode **children, uint32_t *count)
{
    *children = nullptr;
    *count = 0;
    if ((node->flags & YMAP_FLAG_HAS_CHILDREN) == 0)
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
    node->flags &= uint8_t(~YMAP_FLAG_HAS_CHILDREN);
    return hidden;
}

/* The children come back as valid, also on a node that had none: the framework reads the array and
 * count of a restored node. */
void restore_children(DataNode *node, const HiddenChildren &hidden)
{
    node->children = hidden.children;
    node->child_count = hidden.count;
    node->flags |= YMAP_FLAG_HAS_CHILDREN;
}

/* expand_mode 1 for the time of an expansion; only the walk that found it otherwise puts it back. */
class ExpansionScope
{
  public:
    explicit ExpansionScope(RequestState *request)
        : request_(request), owned_(request->expand_mode != YMAP_EXPANDING), saved_(request->expand_mode)
    {
        request->expand_mode = YMAP_EXPANDING;
    }
    ~ExpansionScope()
    {
        if (owned_)
            request_->expand_mode = saved_;
    }
    ExpansionScope(const ExpansionScope &) = delete;
    ExpansionScope &operator=(const ExpansionScope &) = delete;

  private:
    RequestState *request_;
    bool owned_;
    int32_t saved_;
};

/* An aux_mode value set by this walk: 0 again on release(), at the latest when the claim leaves scope.
 * Only the walk that set a value puts 0 back. */
class AuxClaim
{
  public:
    explicit AuxClaim(RequestState *request) : request_(request) {}
    ~AuxClaim() { release(); }
    AuxClaim(const AuxClaim &) = delete;
    AuxClaim &operator=(const AuxClaim &) = delete;

    void claim(int32_t mode)
    {
        request_->aux_mode = mode;
        owned_ = true;
    }
    void release()
    {
        if (owned_) {
            request_->aux_mode = 0;
            owned_ = false;
        }
    }

  private:
    RequestState *request_;
    bool owned_ = false;
};

/* The replace bits of a walk that starts a replace (the remove pass first): put back as the walk found
 * them when it leaves.  Inactive for a walk whose node is not replaced. */
class ReplaceScope
{
  public:
    ReplaceScope(RequestState *request, bool active)
        : request_(request), saved_(request->replace_flags & (YMAP_REPLACE_REMOVE_PASS | YMAP_REPLACE_MERGE_PASS)),
          active_(active)
    {
        if (active)
            request->replace_flags |= YMAP_REPLACE_REMOVE_PASS;
    }
    ~ReplaceScope()
    {
        if (active_)
            request_->replace_flags =
                (request_->replace_flags & ~(YMAP_REPLACE_REMOVE_PASS | YMAP_REPLACE_MERGE_PASS)) | saved_;
    }
    ReplaceScope(const ReplaceScope &) = delete;
    ReplaceScope &operator=(const ReplaceScope &) = delete;

    int passes() const { return active_ ? 2 : 1; }

  private:
    RequestState *request_;
    uint32_t saved_;
    bool active_;
};

} // namespace

/* ==== Augment hooks ====
 * hook(ctx, node, target): foreign content met by a walker (a child of another module's namespace, or
 * the expanded node at the end of an expansion).  When the request would add the node, the hook
 * refuses it: error_element becomes the node's tag (an earlier text released first), the framework is
 * told the call fails, and the result is YMAP_E_UNSUPPORTED_AUGMENT.  Otherwise (reads, deletes,
 * removes) the node is passed over: nothing is added, result 0. */
namespace
{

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
            ymap::set_error_element(ctx->request, tag);
        yfw_oc_error_path(ctx);
        result = YMAP_E_UNSUPPORTED_AUGMENT;
    }
    YMAP_END(H.function);
    return result;
}

} // namespace

#define AUGMENT_HOOK(global_name, alias_name)                                                                          \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr AugmentHook kHook{#global_name};                                                              \
        return augment_hook_body<kHook>(ctx, node, target);                                                            \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

// /nacm
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments,
             ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments)
// /nacm/groups
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments,
             ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments)
// /nacm/groups/group
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments,
             ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments)
// /nacm/rule-list
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments,
             ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments)
// /nacm/rule-list/rule
AUGMENT_HOOK(__ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments,
             ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments)

/* ==== Parse steps ====
 * step(ctx, node, target): one leaf or leaf-list child (or, during an expansion, the container or list
 * entry being expanded).  Calls the leaf's node handler, then, whatever it returned and unless an
 * expansion or a delete-by-key is running (expand_mode 1, aux_mode non-zero), marks the node mapped:
 *   plain leaf   map_state 1; in a read, a leaf with a value becomes a content match (map_state 6,
 *                walk_flags 0x4 | 0x10000), one without a value sets walk_flags 0x2;
 *   key leaf     map_state 1 in every kind, walk_flags untouched (the list walk judges keys);
 *   leaf-list    map_state 2, walk_flags untouched.
 * mark bit 0x02 goes with every map_state write.  The handler's result is returned. */
namespace
{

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
    if (request->expand_mode != YMAP_EXPANDING && request->aux_mode == 0) {
        node->map_state = S.form == Form::LEAF_LIST ? YMAP_STATE_LEAF_LIST_ENTRY_MAPPED : YMAP_STATE_LEAF_MAPPED;
        node->mark |= YMAP_MARK_MAPPED;
        if (S.form == Form::PLAIN_LEAF && ymap::in_read(ctx)) {
            if (node->flags & YMAP_FLAG_HAS_VALUE) {
                request->walk_flags |= YMAP_WALK_VALUED_LEAF;
                node->map_state = YMAP_STATE_CONTENT_MATCH;
                node->mark |= YMAP_MARK_MAPPED;
                request->walk_flags |= YMAP_WALK_VALUE_SEEN;
            } else {
                request->walk_flags |= YMAP_WALK_VALUELESS_LEAF;
            }
        }
    }
    YMAP_END(S.function);
    return result;
}

#define PARSE_STEP(step_name, handler, form)                                                                           \
    uint32_t step_name(MapContext *ctx, DataNode *node, TargetTree *target)                                            \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr ParseStep kStep{#step_name, handler, Form::form};                                             \
        return parse_step_body<kStep>(ctx, node, target);                                                              \
    }

// /nacm leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enablenacm,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_execdefault,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enableexternalgroups,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniedoperations,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_denieddatawrites,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniednotifications,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniednotifications, PLAIN_LEAF)
// /nacm/groups/group leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_name,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name, KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_username,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username, LEAF_LIST)
// /nacm/rule-list leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_name,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name, KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_group,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group, LEAF_LIST)
// /nacm/rule-list/rule leaves
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_name,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name, KEY_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_modulename,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rpcname_rpcname,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_notificationname_notificationname,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_path_path,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_accessoperations,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_action,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action, PLAIN_LEAF)
PARSE_STEP(ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_comment,
           ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment, PLAIN_LEAF)

} // namespace

/* ==== Child rows and the child dispatch shared by the walks ====
 * Each container or list entry has one table of its children (the list key aside): the tag, the parse
 * step or walker it goes to, and how the walk treats it.  The same table is the expansion list: an
 * expansion calls every row's step with the expanded node, in table order, the counters last. */
namespace
{

enum ChildTrait : uint8_t {
    ANY_CHILD = 0x00,
    COUNTER = 0x01,          // only in reads that include operational state (kind 10); expanded last
    WALKED_IN_REMOVE = 0x02, // walked in the remove pass of a list replace too
    NOT_OTHER_CHILD = 0x04,  // does not count as another child of a list entry in its child loop
};

// The three cases of a rule's rule-type choice.
constexpr uint8_t CHOICE_LEAF = WALKED_IN_REMOVE | NOT_OTHER_CHILD;

struct ChildRow {
    const char *tag;
    Step callee;
    uint8_t traits;
};

bool has(const ChildRow &row, uint8_t trait)
{
    return (row.traits & trait) != 0;
}

/* Calls the step of every row with `node`: the counter rows when `counters`, else the others. */
void expand_rows(Table<ChildRow> rows, bool counters, MapContext *ctx, DataNode *node, TargetTree *target)
{
    for (const ChildRow &row : rows)
        if (has(row, COUNTER) == counters)
            (void)row.callee(ctx, node, target);
}

/* The row of a child's tag; counter rows only in reads of kind 10. */
const ChildRow *find_row(Table<ChildRow> rows, const char *tag, int32_t kind)
{
    for (const ChildRow &row : rows)
        if ((!has(row, COUNTER) || kind == YMAP_KIND_GET) && same(tag, row.tag))
            return &row;
    return nullptr;
}

/* How a child loop runs. */
struct ChildPass {
    int32_t kind;
    bool read;
    bool remove_pass; // remove pass of a list replace: only the rows walked in it
};

/* One child that is not the list key: its row's step, else foreign content to the augment hook, else
 * an unsupported IETF tag (logged; skipped in a read; refused with error_element in an edit).  In the
 * remove pass only the rows walked in it are visited.  Notes in *other_child whether the child counts
 * as another child of the entry. */
template <const auto &W>
uint32_t walk_child(MapContext *ctx, DataNode *child, TargetTree *target, const ChildPass &pass, bool *other_child)
{
    const ChildRow *row = find_row(W.children, child->tag, pass.kind);
    if (row != nullptr) {
        if (pass.remove_pass && !has(*row, WALKED_IN_REMOVE))
            return 0;
        const uint32_t result = row->callee(ctx, child, target);
        if (!has(*row, NOT_OTHER_CHILD))
            *other_child = true;
        return result;
    }
    if (pass.remove_pass)
        return 0;
    if (!same(child->ns, ymap::IETF_NACM_NS)) {
        *other_child = true;
        return W.augment_hook(ctx, child, target);
    }
    YMAP_ERR(W.function, "Unsupported tag is specified in the request.");
    if (pass.read)
        return 0;
    ymap::set_error_element(ctx->request, child->tag);
    yfw_oc_error_path(ctx);
    return YMAP_E_UNSUPPORTED_TAG;
}

struct ListRun;
template <const auto &W> uint32_t walk_key(ListRun &run, DataNode *child);

/* The child loop of both walks, up to the first failure.  A list walk's key child goes to its key
 * step (walk_key); every other child to walk_child. */
template <const auto &W, typename Run> uint32_t walk_children(Run &run, const ChildPass &pass)
{
    MapContext *ctx = run.ctx;
    uint32_t result = 0;
    for (uint32_t c = 0; c < run.count && result == 0; ++c) {
        DataNode *child = &run.children[c];
        if (child->tag == nullptr) {
            YMAP_ERR(W.function, "Tag name is not available!");
            return YMAP_E_INTERNAL;
        }
        if constexpr (Run::HAS_KEY) {
            if (same(child->tag, W.key_tag)) {
                result = walk_key<W>(run, child);
                continue;
            }
        }
        result = walk_child<W>(ctx, child, run.target, pass, &run.other_child);
    }
    return result;
}

} // namespace

/* ==== List walks ====
 * walk(ctx, entry, target): one list entry (group, rule-list, rule), or, during an expansion of its
 * parent, the parent node itself.  The phases, in order:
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
 * Then, in each pass:
 *   Handler    the list handler; a delete of an entry named by key alone runs it with aux_mode 2, a
 *              delete expansion reaching a node without children with aux_mode 1.  If the handler
 *              pushed an itree entry with nodes, those instance nodes are walked in place of the
 *              entry's children (each first handed to the itree entry's callback), and every itree
 *              entry so fetched (one per handler call) is popped at the end.
 *              list_op is the entry's explicit op (or 0) after a successful handler.
 *   Instance   the entry, or each itree instance node in its place:
 *     Children key (no delete of its own, a value where required), then the table, then foreign
 *              content to the augment hook; other IETF tags are unsupported.  The first failure ends
 *              the loop.
 *     Keys-only an entry named by its key alone in a read or delete: the table's steps and the hook
 *              get the entry, its children hidden and pushed on the itree stack.
 *     No-children  an entry without children in a read or delete: the key step, the table's steps
 *              (with a delete lowered to a remove) and the hook get the entry.
 *   Key choice a read entry without a key but with other children gets a "name" key element.
 * Whatever the result, the walk leaves the node hierarchy, the itree stack, expand_mode, aux_mode
 * and replace_flags as it found them. */
namespace
{

struct ListWalk {
    const char *function;
    const char *list_path; // current list node and leafref check
    const char *key_tag;
    Step list_handler;
    Step key_step;
    Table<ChildRow> children; // non-key children, tried in order after the key; the expansion list
    Step augment_hook;
};

/* The state of one list walk call, shared by its phases. */
struct ListRun {
    static constexpr bool HAS_KEY = true;

    MapContext *ctx;
    DataNode *node;
    TargetTree *target;
    RequestState *request;
    int32_t kind;
    bool read;
    bool keys_required;
    bool enter = false; // outside an expansion: the entry is on the node hierarchy
    // The children of the entry or instance node being walked.
    DataNode *children = nullptr;
    uint32_t count = 0;
    // What the key scan and the child loops saw.
    bool valueless_key = false;
    bool other_child = false;
    bool key_seen = false;
    // aux_mode: the list handler ran for a delete by key; aux_mode 1 set by this walk.
    bool aux_used = false;
    AuxClaim aux;
    // The itree entry is copied at the peek: the walk pushes entries of its own while it walks the
    // instances, and the framework's stack may move its entries when it grows.
    ItreeStackEntry itree{nullptr, 0, nullptr};
    unsigned itree_pops = 0;

    ListRun(MapContext *c, DataNode *n, TargetTree *t)
        : ctx(c), node(n), target(t), request(c->request), kind(ymap::request_kind(c)), read(ymap::is_read_kind(kind)),
          keys_required(ymap_kind_requires_keys(kind) != 0), aux(c->request)
    {
    }
};

/* Entry: the children, the no-keys check and the node hierarchy.  Non-zero: the walk ends with it. */
template <const ListWalk &W> uint32_t enter_list_entry(ListRun &run)
{
    MapContext *ctx = run.ctx;
    RequestState *request = run.request;
    if (!child_array(run.node, &run.children, &run.count)) {
        YMAP_ERR(W.function, "Failed to get subtrees!");
        return YMAP_E_INTERNAL;
    }
    run.enter = request->expand_mode != YMAP_EXPANDING;
    if (run.count == 0) {
        YMAP_ERR(W.function, "No keys specified with a list node.");
        if (run.enter && request->aux_mode == 0 && run.keys_required) {
            YMAP_ERR(W.function, "No keys specified with a list node.");
            return YMAP_E_INTERNAL;
        }
    }
    if (run.enter) {
        (void)yfw_map_add_to_node_hierarchy(ctx, run.node, YMAP_LEVEL_LIST_ENTRY);
        run.node->map_state = YMAP_STATE_LIST_ENTRY_ENTERED;
        run.node->mark |= YMAP_MARK_MAPPED;
        if (run.read)
            request->walk_flags &= YMAP_WALK_ENTRY_MASK;
    }
    return 0;
}

struct KeyCount {
    uint32_t keys = 0;
    uint32_t valued = 0;
};

/* Key scan: counts and marks the key children and notes valueless keys and other children.  In the
 * key-requiring kinds each key passes the leafref check first; its failure code is returned. */
template <const ListWalk &W> uint32_t scan_keys(ListRun &run, KeyCount *keys)
{
    MapContext *ctx = run.ctx;
    for (uint32_t i = 0; i < run.count; ++i) {
        DataNode *child = &run.children[i];
        if (!same(child->tag, W.key_tag)) {
            run.other_child = true;
            continue;
        }
        ++keys->keys;
        run.key_seen = true;
        if (run.keys_required) {
            const uint32_t check = yfw_map_check_oc_leafref(ctx, W.list_path, "config", child->tag, run.node);
            if (check != 0) {
                YMAP_ERR(W.function, "leafref value check fail");
                return check;
            }
        }
        mark_key(child);
        if (child->flags & YMAP_FLAG_HAS_VALUE)
            ++keys->valued;
        else
            run.valueless_key = true;
    }
    return 0;
}

/* Key scan and key check of an entry met outside expansions and deletes by key: exactly one key,
 * valued where keys are required.  `result` is that of the list-node update: the scan runs only after
 * a successful one, the check always.  A failed leafref check sets *leaf_ref_failed. */
template <const ListWalk &W> uint32_t judge_keys(ListRun &run, uint32_t result, bool *leafref_failed)
{
    MapContext *ctx = run.ctx;
    if (run.count == 0 || run.request->expand_mode == YMAP_EXPANDING || run.request->aux_mode != 0)
        return result;
    KeyCount keys;
    if (result == 0) {
        const uint32_t check = scan_keys<W>(run, &keys);
        if (check != 0) {
            *leafref_failed = true;
            return check;
        }
    }
    if ((keys.valued == 0 && run.keys_required) || keys.valued > 1 || keys.keys > 1) {
        YMAP_ERR(W.function, "List key node error.");
        ymap::set_error_element(run.request, W.key_tag);
        yfw_oc_error_path(ctx);
        result = YMAP_E_KEY;
    }
    return result;
}

/* Notes the itree entry that the list handler's framework calls left on the stack above `depth`. */
void note_itree_entry(ListRun &run, uint16_t depth)
{
    if (yfw_map_util_itree_stack_size(run.ctx) <= depth)
        return;
    ItreeStackEntry *top = nullptr;
    if (yfw_map_util_itree_stack_peak(run.ctx, &top) == 0 && top != nullptr) {
        run.itree = *top;
        if (run.itree.nodes != nullptr && run.itree.count != 0)
            ++run.itree_pops;
    }
}

/* The list handler: with aux_mode 2 for a delete of an entry named by its key alone, with aux_mode 1
 * (kept until the walk's expansion ends) when a delete expansion reaches an entry without children. */
template <const ListWalk &W> uint32_t call_list_handler(ListRun &run)
{
    MapContext *ctx = run.ctx;
    RequestState *request = run.request;
    DataNode *node = run.node;
    const uint16_t depth = yfw_map_util_itree_stack_size(ctx);
    uint32_t result = 0;
    if (is_delete(node) && !run.other_child && run.key_seen && request->aux_mode == 0) {
        AuxClaim keyed_delete(request);
        keyed_delete.claim(YMAP_AUX_KEYED_DELETE);
        result = W.list_handler(ctx, node, run.target);
        run.aux_used = true;
    } else {
        if (is_delete(node) && run.count == 0 && request->aux_mode == 0 && request->expand_mode == YMAP_EXPANDING) {
            run.aux.claim(YMAP_AUX_EXPANDING_DELETE);
            run.aux_used = true;
        }
        result = W.list_handler(ctx, node, run.target);
    }
    note_itree_entry(run, depth);
    if (result == 0)
        ctx->list_op = (node->flags & YMAP_FLAG_EXPLICIT_OP) ? node->op : 0;
    return result;
}

/* Keys-only expansion of the entry or instance node `expanded`: the table's steps and the hook get it
 * with its children hidden and pushed on the itree stack; a delete becomes a remove of the node. */
template <const ListWalk &W> void expand_keys_only(ListRun &run, DataNode *expanded)
{
    MapContext *ctx = run.ctx;
    bool pushed = false;
    HiddenChildren hidden;
    {
        ExpansionScope expansion(run.request);
        if (run.aux_used)
            run.aux.claim(YMAP_AUX_EXPANDING_DELETE);
        if (is_delete(run.node))
            set_op(expanded, YMAP_OP_REMOVE);
        pushed = yfw_map_util_itree_stack_push(ctx, expanded->children, expanded->child_count, nullptr) == 0;
        hidden = hide_children(expanded);
        expand_rows(W.children, false, ctx, expanded, run.target);
        (void)W.augment_hook(ctx, expanded, run.target);
        run.aux.release();
    }
    restore_children(expanded, hidden);
    if (pushed)
        (void)yfw_map_util_itree_stack_pop(ctx);
}

/* No-children expansion of the entry: the key step, the table's steps and the hook get it; in a
 * delete under aux_mode 1, with a delete of the entry lowered to a remove around the steps. */
template <const ListWalk &W> void expand_no_children(ListRun &run)
{
    MapContext *ctx = run.ctx;
    DataNode *node = run.node;
    ExpansionScope expansion(run.request);
    const bool deleting = is_delete(node);
    const bool lowered = deleting && node->op == YMAP_OP_DELETE;
    if (lowered)
        set_op(node, YMAP_OP_REMOVE);
    if (deleting && run.request->aux_mode == 0)
        run.aux.claim(YMAP_AUX_EXPANDING_DELETE);
    (void)W.key_step(ctx, node, run.target);
    expand_rows(W.children, false, ctx, node, run.target);
    if (lowered)
        set_op(node, YMAP_OP_DELETE);
    (void)W.augment_hook(ctx, node, run.target);
    run.aux.release();
}

/* The key child in the child loop: a value where keys are required, no delete of its own. */
template <const auto &W> uint32_t walk_key(ListRun &run, DataNode *child)
{
    MapContext *ctx = run.ctx;
    if (run.keys_required && (child->flags & YMAP_FLAG_HAS_VALUE) == 0) {
        YMAP_ERR(W.function, "Empty list key specified.");
        ymap::set_error_element(run.request, child->tag);
        yfw_oc_error_path(ctx);
        return YMAP_E_KEY;
    }
    if (is_delete(child)) {
        YMAP_ERR(W.function, "The key node should not have delete operation.");
        yfw_oc_error_path(ctx);
        return YMAP_E_KEY_DELETE;
    }
    const uint32_t result = W.key_step(ctx, child, run.target);
    if (child->flags & YMAP_FLAG_HAS_VALUE)
        run.key_seen = true;
    mark_key(child);
    return result;
}

/* One instance (the entry or an itree instance node): its children, then the keys-only expansion. */
template <const ListWalk &W> uint32_t walk_instance(ListRun &run, DataNode *instance)
{
    const ChildPass pass{run.kind, run.read, (run.request->replace_flags & YMAP_REPLACE_REMOVE_PASS) != 0};
    const uint32_t result = walk_children<W>(run, pass);
    if (result == 0 && !run.valueless_key && !run.other_child && run.key_seen && (run.read || is_delete(run.node)))
        expand_keys_only<W>(run, instance);
    return result;
}

/* Before an itree instance node is walked in place of the entry: the node hierarchy and the list node
 * for every instance after the first, and the itree entry's callback.  *added: the instance is on the
 * node hierarchy. */
uint32_t enter_instance(ListRun &run, const char *list_path, DataNode *instance, uint32_t index, bool *added)
{
    MapContext *ctx = run.ctx;
    uint32_t result = 0;
    if (index > 0) {
        (void)yfw_map_add_to_node_hierarchy(ctx, instance, YMAP_LEVEL_LIST_ENTRY);
        *added = true;
        result = yfw_map_update_current_list_node(ctx, list_path);
    }
    if (run.itree.callback != nullptr) {
        if (is_delete(run.node))
            set_op(instance, YMAP_OP_REMOVE);
        (void)run.itree.callback(ctx, instance, run.target, 0);
    }
    return result;
}

/* The entry itself, or each itree instance node in its place.  An instance whose children the
 * framework failed to build is not walked.  The no-children expansion runs whatever the result so
 * far; a failed instance keeps its non-zero count and is not expanded. */
template <const ListWalk &W> uint32_t walk_instances(ListRun &run, uint32_t result)
{
    MapContext *ctx = run.ctx;
    const bool instances = run.itree.nodes != nullptr && run.itree.count != 0;
    const uint32_t instance_count = instances ? run.itree.count : 1;
    for (uint32_t i = 0; i < instance_count; ++i) {
        DataNode *instance = instances ? &run.itree.nodes[i] : run.node;
        bool added = false;
        if (result == 0) {
            if (!child_array(instance, &run.children, &run.count)) {
                YMAP_ERR(W.function, "Failed to get subtrees!");
                result = YMAP_E_INTERNAL;
                continue;
            }
            if (instances)
                result = enter_instance(run, W.list_path, instance, i, &added);
            if (result == 0)
                result = walk_instance<W>(run, instance);
        }
        if (run.count == 0 && (run.read || is_delete(run.node)))
            expand_no_children<W>(run);
        if (added)
            (void)yfw_map_remove_from_node_hierarchy(ctx, instance);
    }
    return result;
}

/* Key selection in reads: the request's own entry gets a "name" key element. */
template <const ListWalk &W> uint32_t select_key(ListRun &run)
{
    DataNode *created = nullptr;
    const uint32_t result =
        yfw_map_datatree_add_path_flagged(run.ctx, run.node, W.key_tag, run.node->ns, nullptr, nullptr, &created, 0, 0);
    if (created != nullptr)
        mark_key(created);
    return result;
}

/* The passes: one, or for a replace a remove pass and a merge pass. */
template <const ListWalk &W> uint32_t list_passes(ListRun &run, uint32_t result)
{
    RequestState *request = run.request;
    DataNode *node = run.node;
    const bool replacing = node->op == YMAP_OP_REPLACE;
    if (replacing)
        set_op(node, YMAP_OP_REMOVE);
    const ReplaceScope replace(request, replacing);
    if (replacing) {
        run.valueless_key = false;
        run.other_child = false;
    }
    for (int pass = 0; pass < replace.passes(); ++pass) {
        if (result == 0)
            result = call_list_handler<W>(run);
        result = walk_instances<W>(run, result);
        if (result == 0 && run.read && request->expand_mode != YMAP_EXPANDING && !run.key_seen && run.other_child)
            result = select_key<W>(run);
        if (replacing) {
            set_op(node, YMAP_OP_MERGE);
            request->replace_flags &= ~YMAP_REPLACE_REMOVE_PASS;
        }
    }
    return result;
}

template <const ListWalk &W> uint32_t list_walk(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(W.function);
    ListRun run(ctx, node, target);
    uint32_t result = enter_list_entry<W>(run);
    if (result != 0) {
        YMAP_END(W.function);
        return result;
    }
    bool leafref_failed = false;
    result = judge_keys<W>(run, yfw_map_update_current_list_node(ctx, W.list_path), &leafref_failed);
    if (leafref_failed) {
        (void)yfw_map_remove_from_node_hierarchy(ctx, node);
        YMAP_END(W.function);
        return result;
    }
    result = list_passes<W>(run, result);
    run.aux.release();
    for (; run.itree_pops != 0; --run.itree_pops)
        (void)yfw_map_util_itree_stack_pop(ctx);
    if (run.enter)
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
    static constexpr ChildRow kChildren[] = {
        {"user-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_username, ANY_CHILD},
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group",
                                    "/nacm/groups/group",
                                    "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_group_name,
                                    kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments};
    return list_walk<kWalk>(ctx, node, target);
}

// /nacm/rule-list
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ChildRow kChildren[] = {
        {"group", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_group, ANY_CHILD},
        {"rule", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule, ANY_CHILD},
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist",
                                    "/nacm/rule-list",
                                    "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_name,
                                    kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments};
    return list_walk<kWalk>(ctx, node, target);
}

// /nacm/rule-list/rule
// The three cases of the rule-type choice are walked in the remove pass of a replace too, and do not
// count as other children in the child loop: a rule whose only non-key children are choice leaves is
// named by its key there.
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ChildRow kChildren[] = {
        {"module-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_modulename, ANY_CHILD},
        {"rpc-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rpcname_rpcname, CHOICE_LEAF},
        {"notification-name", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_notificationname_notificationname,
         CHOICE_LEAF},
        {"path", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_path_path, CHOICE_LEAF},
        {"access-operations", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_accessoperations, ANY_CHILD},
        {"action", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_action, ANY_CHILD},
        {"comment", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_comment, ANY_CHILD},
    };
    static constexpr ListWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule",
                                    "/nacm/rule-list/rule",
                                    "name",
                                    ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rule_name,
                                    kChildren,
                                    ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments};
    return list_walk<kWalk>(ctx, node, target);
}

} // namespace

/* ==== Container walks ====
 * walk(ctx, container, target): the nacm or groups container, or, during an expansion of nacm, the
 * nacm node itself.  The phases, in order:
 *   Entry      outside an expansion: node hierarchy (level 1), map_state 3; in a read the entry
 *              mask.  Inside an expansion started by a content match the node's children are not
 *              looked at.
 *   Replace    two passes: a remove pass with the children hidden from the node (op 4,
 *              replace_flags 0x40, count 0) and a merge pass with them back (op 0, replace_flags
 *              0x80).  The node leaves with op 0 and its children, on every path.
 * Then, in each pass:
 *   Handler    the container handler with the count in use; YMAP_SUBTREE_DONE ends the walk with
 *              result 0 (no "End"), any other failure skips the children.
 *   Children   the shared child dispatch (counters only in reads of kind 10; namespace not looked at
 *              for the table's tags).
 *   Expansion  a container without children, or whose leaves were all content matches, in a read
 *              or a delete: the table's steps (a delete lowered to a remove around them), the
 *              counters in reads of kind 10 and the hook get the container node.
 * Whatever the result, the walk leaves the node hierarchy, expand_mode and replace_flags as it found
 * them. */
namespace
{

struct ContainerWalk {
    const char *function;
    ContainerHandler handler;
    Table<ChildRow> children; // the expansion list too: the counters follow the others, in kind 10
    Step augment_hook;
};

/* The state of one container walk call, shared by its phases. */
struct ContainerRun {
    static constexpr bool HAS_KEY = false;

    MapContext *ctx;
    DataNode *node;
    TargetTree *target;
    RequestState *request;
    int32_t kind;
    bool read;
    bool enter = false; // outside an expansion: the container is on the node hierarchy
    // The children in use: none in the remove pass of a replace.
    DataNode *children = nullptr;
    uint32_t count = 0;
    bool other_child = false; // not looked at by container walks

    ContainerRun(MapContext *c, DataNode *n, TargetTree *t)
        : ctx(c), node(n), target(t), request(c->request), kind(ymap::request_kind(c)), read(ymap::is_read_kind(kind))
    {
    }
};

/* Entry: the node hierarchy and the entry mask, or, inside an expansion started by a content match,
 * no children. */
void enter_container(ContainerRun &run)
{
    RequestState *request = run.request;
    run.enter = request->expand_mode != YMAP_EXPANDING;
    if (run.enter) {
        (void)yfw_map_add_to_node_hierarchy(run.ctx, run.node, YMAP_LEVEL_CONTAINER);
        run.node->map_state = YMAP_STATE_CONTAINER_ENTERED;
        run.node->mark |= YMAP_MARK_MAPPED;
        if (run.read)
            request->walk_flags &= YMAP_WALK_ENTRY_MASK;
    } else if (request->walk_flags & YMAP_WALK_EXPAND_MATCHED) {
        run.children = nullptr;
        run.count = 0;
    }
}

/* Content match: leaves with values and none without since the entry mask. */
void note_content_match(RequestState *request)
{
    if ((request->walk_flags & (YMAP_WALK_VALUED_LEAF | YMAP_WALK_VALUELESS_LEAF)) == YMAP_WALK_VALUED_LEAF) {
        request->walk_flags |= YMAP_WALK_EXPAND_MATCHED;
        request->walk_flags &= ~(YMAP_WALK_VALUED_LEAF | YMAP_WALK_VALUELESS_LEAF);
    }
}

/* Expansion of the container node: the framework is asked about the delete once for the expansion
 * and once for the lowering. */
template <const ContainerWalk &W> void expand_container(ContainerRun &run)
{
    MapContext *ctx = run.ctx;
    DataNode *node = run.node;
    {
        ExpansionScope expansion(run.request);
        if (is_delete(node) && node->op == YMAP_OP_DELETE) {
            set_op(node, YMAP_OP_REMOVE);
            expand_rows(W.children, false, ctx, node, run.target);
            set_op(node, YMAP_OP_DELETE);
        } else {
            expand_rows(W.children, false, ctx, node, run.target);
        }
        if (run.kind == YMAP_KIND_GET)
            expand_rows(W.children, true, ctx, node, run.target);
        (void)W.augment_hook(ctx, node, run.target);
    }
    run.request->walk_flags &= YMAP_WALK_ENTRY_MASK;
    run.request->walk_flags &= ~YMAP_WALK_VALUED_LEAF;
    run.request->walk_flags &= ~YMAP_WALK_VALUELESS_LEAF;
}

/* One pass: the handler, the children, the content match and the expansion.  YMAP_SUBTREE_DONE from
 * the handler sets *done: the node was dealt with as a whole. */
template <const ContainerWalk &W> uint32_t container_pass(ContainerRun &run, uint32_t result, bool *done)
{
    RequestState *request = run.request;
    if (result == 0) {
        result = W.handler(run.ctx, run.node, run.count, run.target);
        if (result == YMAP_SUBTREE_DONE) {
            *done = true;
            return 0;
        }
    }
    if (result == 0)
        result = walk_children<W>(run, ChildPass{run.kind, run.read, false});
    note_content_match(request);
    if ((run.count == 0 || (request->walk_flags & YMAP_WALK_EXPAND_MATCHED)) && (run.read || is_delete(run.node)))
        expand_container<W>(run);
    return result;
}

/* The children a container replace takes off the node for its remove pass. */
struct HeldChildren {
    HiddenChildren hidden;
    DataNode *children = nullptr;
    uint32_t count = 0;
};

/* End of a replace pass: op 0 (merge), the merge pass bit, and the node's children back. */
void end_replace_pass(ContainerRun &run, const HeldChildren &held)
{
    set_op(run.node, YMAP_OP_MERGE);
    run.request->replace_flags |= YMAP_REPLACE_MERGE_PASS;
    run.request->replace_flags &= ~YMAP_REPLACE_REMOVE_PASS;
    restore_children(run.node, held.hidden);
    run.children = held.children;
    run.count = held.count;
}

/* The passes: one, or for a replace a remove pass without the children and a merge pass with them.
 * After YMAP_SUBTREE_DONE the node gets its children back and the replace ends there. */
template <const ContainerWalk &W> uint32_t container_passes(ContainerRun &run, bool *done)
{
    DataNode *node = run.node;
    const bool replacing = node->op == YMAP_OP_REPLACE;
    if (replacing)
        set_op(node, YMAP_OP_REMOVE);
    const ReplaceScope replace(run.request, replacing);
    HeldChildren held;
    if (replacing) {
        held = HeldChildren{hide_children(node), run.children, run.count};
        run.children = nullptr;
        run.count = 0;
    }
    uint32_t result = 0;
    for (int pass = 0; pass < replace.passes(); ++pass) {
        result = container_pass<W>(run, result, done);
        if (replacing && (!*done || pass == 0))
            end_replace_pass(run, held);
        if (*done)
            return 0;
    }
    return result;
}

template <const ContainerWalk &W> uint32_t container_walk(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(W.function);
    ContainerRun run(ctx, node, target);
    if (!child_array(node, &run.children, &run.count)) {
        YMAP_ERR(W.function, "Failed to get subtrees!");
        YMAP_END(W.function);
        return YMAP_E_INTERNAL;
    }
    enter_container(run);
    bool done = false;
    const uint32_t result = container_passes<W>(run, &done);
    if (run.enter)
        (void)yfw_map_remove_from_node_hierarchy(ctx, node);
    if (done)
        return 0;
    YMAP_END(W.function);
    return result;
}

// /nacm/groups
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ChildRow kChildren[] = {
        {"group", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group, ANY_CHILD},
    };
    static constexpr ContainerWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups",
                                         ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups, kChildren,
                                         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments};
    return container_walk<kWalk>(ctx, node, target);
}

} // namespace

// /nacm
YMAP_EXPORT uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_CHECK_CONTEXT();
    static constexpr ChildRow kChildren[] = {
        {"enable-nacm", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enablenacm, ANY_CHILD},
        {"read-default", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_readdefault, ANY_CHILD},
        {"write-default", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_writedefault, ANY_CHILD},
        {"exec-default", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_execdefault, ANY_CHILD},
        {"enable-external-groups", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_enableexternalgroups, ANY_CHILD},
        {"denied-operations", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniedoperations, COUNTER},
        {"denied-data-writes", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_denieddatawrites, COUNTER},
        {"denied-notifications", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_deniednotifications, COUNTER},
        {"groups", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups, ANY_CHILD},
        {"rule-list", ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist, ANY_CHILD},
    };
    static constexpr ContainerWalk kWalk{"ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm",
                                         ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm, kChildren,
                                         ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments};
    return container_walk<kWalk>(ctx, node, target);
}
