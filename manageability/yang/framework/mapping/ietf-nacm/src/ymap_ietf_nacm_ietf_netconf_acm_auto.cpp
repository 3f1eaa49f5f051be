/* ietf-netconf-acm to native: one node handler per IETF node that has a native counterpart, and the
 * model's default handlers.
 *
 * Each handler is exported under its global "__" name and under a weak alias without the "__", which
 * is the name callers use; its trace lines carry the global name.  A handler checks its context and
 * arguments, adds its native path or paths through the framework with the value and operation node
 * that its value rule and the request call for, and returns the framework's result.  Nodes whose
 * mapping is not one to one hand their arguments to a callback instead. */
#include "ymap_frame.h"

/* "Start" and the argument check of a shared body.  The context check is not here: each handler's
 * own function makes it first, so that the assertion report of a null context names this unit and
 * the handler rather than a template. */
#define IQ_BODY_ENTER(function)                                                                                        \
    YMAP_TRC(function, "Start");                                                                                       \
    YMAP_CHECK_ARGS(function)

namespace
{

/* Which value and which operation node a handler passes with its native path:
 *
 *   rule         read (kinds 0, 10)     edit, node deleted        edit, node not deleted
 *   PLAIN_LEAF   value, no op node      no value, node            value, node
 *   KEY          value, no op node      value, node               value, node
 *   COUNTER      value, no op node      nothing added, 0          nothing added, 0
 *   LIST         no value; node when deleted, else no op node, in every kind
 *
 * List keys and leaf-list entries follow KEY: their value names the entry, so it goes along even in a
 * delete.  PLAIN_LEAF and KEY ask the delete test only in edits, COUNTER never, LIST always. */
enum class Rule { PLAIN_LEAF, KEY, COUNTER, LIST };

struct PathNode {
    const char *function; /* global name, carried by the trace lines */
    Rule rule;
    const char *ns;
    int32_t list_flag; /* 1: the native path is a list or leaf-list entry */
    const char *path;
    const char *second_path; /* a second native path given the same value and operation node, or null */
};

struct ContainerNode {
    const char *function;
    const char *ns;
    int32_t list_flag;
    const char *path;
};

using LeafCallback = uint32_t (*)(MapContext *, DataNode *, TargetTree *);
using ContainerCallback = uint32_t (*)(MapContext *, DataNode *, uint32_t, TargetTree *);

struct LeafCallbackNode {
    const char *function;
    LeafCallback callback;
};

struct ContainerCallbackNode {
    const char *function;
    ContainerCallback callback;
};

constexpr const char *CFG = ymap::NATIVE_CFG_NS;
constexpr const char *OPER = ymap::NATIVE_OPER_NS;
constexpr Rule PLAIN_LEAF = Rule::PLAIN_LEAF;
constexpr Rule KEY = Rule::KEY;
constexpr Rule COUNTER = Rule::COUNTER;
constexpr Rule LIST = Rule::LIST;

struct Placement {
    bool add;
    const char *value;
    DataNode *op_node;
};

Placement placement(MapContext *ctx, DataNode *node, Rule rule)
{
    switch (rule) {
    case Rule::PLAIN_LEAF:
        if (ymap::in_read(ctx))
            return {true, node->value, nullptr};
        if (yfw_map_is_request_delete(node))
            return {true, nullptr, node};
        return {true, node->value, node};
    case Rule::KEY:
        if (ymap::in_read(ctx))
            return {true, node->value, nullptr};
        (void)yfw_map_is_request_delete(node);
        return {true, node->value, node};
    case Rule::COUNTER:
        if (ymap::in_read(ctx))
            return {true, node->value, nullptr};
        return {false, nullptr, nullptr};
    case Rule::LIST:
        return {true, nullptr, yfw_map_is_request_delete(node) ? node : nullptr};
    }
    return {false, nullptr, nullptr};
}

uint32_t map_path_node(MapContext *ctx, DataNode *node, TargetTree *target, const PathNode &n)
{
    const Placement p = placement(ctx, node, n.rule);
    if (!p.add)
        return 0;
    uint32_t result =
        yfw_map_datatree_add_path_flagged(ctx, target, n.path, n.ns, p.value, p.op_node, nullptr, n.list_flag, 0);
    if (n.second_path != nullptr) {
        /* The first failure decides: a name written without its ordering index must not pass as done. */
        const uint32_t second = yfw_map_datatree_add_path_flagged(ctx, target, n.second_path, n.ns, p.value, p.op_node,
                                                                  nullptr, n.list_flag, 0);
        if (result == 0)
            result = second;
    }
    return result;
}

/* Leaf and list handlers: their native path or paths under their value rule. */
template <const PathNode &N> uint32_t path_node_body(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(N.function);
    const uint32_t result = map_path_node(ctx, node, target, N);
    YMAP_END(N.function);
    return result;
}

/* Container handlers: with children in use the native container is always selected (the children
 * carry the content and their own operations); without, only a delete or remove of the container
 * itself adds it, with the node as operation node. */
template <const ContainerNode &N>
uint32_t container_body(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)
{
    IQ_BODY_ENTER(N.function);
    uint32_t result = 0;
    if (count != 0) {
        YMAP_TRC(N.function, "Mapping done for this node");
        result =
            yfw_map_datatree_add_path_flagged(ctx, target, N.path, N.ns, nullptr, nullptr, nullptr, N.list_flag, 0);
    } else {
        YMAP_TRC(N.function, "No subtrees");
        if (!ymap::in_read(ctx) && yfw_map_is_request_delete(node))
            result =
                yfw_map_datatree_add_path_flagged(ctx, target, N.path, N.ns, nullptr, node, nullptr, N.list_flag, 0);
    }
    YMAP_END(N.function);
    return result;
}

/* Handlers whose node is translated by a callback: the callback's result is returned unchanged. */
template <const LeafCallbackNode &N> uint32_t leaf_callback_body(MapContext *ctx, DataNode *node, TargetTree *target)
{
    IQ_BODY_ENTER(N.function);
    const uint32_t result = N.callback(ctx, node, target);
    YMAP_END(N.function);
    return result;
}

template <const ContainerCallbackNode &N>
uint32_t container_callback_body(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)
{
    IQ_BODY_ENTER(N.function);
    const uint32_t result = N.callback(ctx, node, count, target);
    YMAP_END(N.function);
    return result;
}

} // namespace

/* One line per node: global name, weak alias, then the constants its shared body works with. */
#define IQ_PATH_NODE(global_name, alias_name, rule, ns, list_flag, path, second_path)                                  \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr PathNode kNode{#global_name, rule, ns, list_flag, path, second_path};                         \
        return path_node_body<kNode>(ctx, node, target);                                                               \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

#define IQ_LEAF(global_name, alias_name, rule, ns, list_flag, path)                                                    \
    IQ_PATH_NODE(global_name, alias_name, rule, ns, list_flag, path, nullptr)
#define IQ_LEAF_PAIR(global_name, alias_name, rule, ns, list_flag, first_path, second_path)                            \
    IQ_PATH_NODE(global_name, alias_name, rule, ns, list_flag, first_path, second_path)
#define IQ_LIST(global_name, alias_name, ns, list_flag, path)                                                          \
    IQ_PATH_NODE(global_name, alias_name, LIST, ns, list_flag, path, nullptr)

#define IQ_CONTAINER(global_name, alias_name, ns, list_flag, path)                                                     \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr ContainerNode kNode{#global_name, ns, list_flag, path};                                       \
        return container_body<kNode>(ctx, node, count, target);                                                        \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, uint32_t, TargetTree *)                                  \
        __attribute__((weak, alias(#global_name)));

#define IQ_LEAF_CALLBACK(global_name, alias_name, callback)                                                            \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, TargetTree *target)                              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr LeafCallbackNode kNode{#global_name, callback};                                               \
        return leaf_callback_body<kNode>(ctx, node, target);                                                           \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *) __attribute__((weak, alias(#global_name)));

#define IQ_CONTAINER_CALLBACK(global_name, alias_name, callback)                                                       \
    YMAP_EXPORT uint32_t global_name(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)              \
    {                                                                                                                  \
        YMAP_CHECK_CONTEXT();                                                                                          \
        static constexpr ContainerCallbackNode kNode{#global_name, callback};                                          \
        return container_callback_body<kNode>(ctx, node, count, target);                                               \
    }                                                                                                                  \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, uint32_t, TargetTree *)                                  \
        __attribute__((weak, alias(#global_name)));

/* A node without a native counterpart: its weak name is the default leaf handler. */
#define IQ_UNMAPPED_LEAF(alias_name)                                                                                   \
    YMAP_EXPORT uint32_t alias_name(MapContext *, DataNode *, TargetTree *)                                            \
        __attribute__((weak, alias("ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf")));

/* ---- Default handlers: they add nothing. */

/* Tests nothing but the context and writes only "End". */
YMAP_EXPORT uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_list(MapContext *ctx, DataNode *node, TargetTree *target)
{
    (void)node;
    (void)target;
    YMAP_CHECK_CONTEXT();
    YMAP_END(__func__);
    return 0;
}

YMAP_EXPORT uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_ENTER(__func__);
    YMAP_END(__func__);
    return 0;
}

YMAP_EXPORT uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container(MapContext *ctx, DataNode *node,
                                                                         uint32_t count, TargetTree *target)
{
    (void)count;
    YMAP_ENTER(__func__);
    YMAP_END(__func__);
    return 0;
}

// clang-format off

/* ---- /nacm */
IQ_CONTAINER_CALLBACK(__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm, ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm, nacm_top_cb)
IQ_UNMAPPED_LEAF(ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm)
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault, PLAIN_LEAF, CFG, 0, "/nacm/read-default")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault, PLAIN_LEAF, CFG, 0, "/nacm/write-default")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault, PLAIN_LEAF, CFG, 0, "/nacm/exec-default")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups, PLAIN_LEAF, CFG, 0, "/nacm/enable-external-groups")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations, COUNTER, OPER, 0, "/aaa-nacm/counters/denied-operations")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites, COUNTER, OPER, 0, "/aaa-nacm/counters/denied-data-writes")
IQ_UNMAPPED_LEAF(ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniednotifications)

/* ---- /nacm/groups */
IQ_CONTAINER(__ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups, ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups, CFG, 0, "/nacm/groups")

/* ---- /nacm/groups/group */
IQ_LIST(__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group, ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group, CFG, 1, "/nacm/groups/group")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name, KEY, CFG, 0, "/nacm/groups/group/group-name")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username, KEY, CFG, 1, "/nacm/groups/group/user-name")

/* ---- /nacm/rule-list */
IQ_LIST(__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist, ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist, CFG, 1, "/nacm/rulelist-classes/rulelist-class")
IQ_LEAF_PAIR(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name, KEY, CFG, 0, "/nacm/rulelist-classes/rulelist-class/ordering-index", "/nacm/rulelist-classes/rulelist-class/rulelist-name")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group, KEY, CFG, 1, "/nacm/rulelist-classes/rulelist-class/group-names/group-name")

/* ---- /nacm/rule-list/rule */
IQ_LIST(__ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule, ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule, CFG, 1, "/nacm/rulelist-classes/rulelist-class/rules/rule")
IQ_LEAF_PAIR(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name, KEY, CFG, 0, "/nacm/rulelist-classes/rulelist-class/rules/rule/ordering-index", "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-name")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename, PLAIN_LEAF, CFG, 0, "/nacm/rulelist-classes/rulelist-class/rules/rule/module-name")
IQ_LEAF_CALLBACK(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname, ietf_rule_type)
IQ_UNMAPPED_LEAF(ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname)
IQ_LEAF_CALLBACK(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path, ietf_rule_type)
IQ_LEAF_CALLBACK(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations, ietf_ops)
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action, PLAIN_LEAF, CFG, 0, "/nacm/rulelist-classes/rulelist-class/rules/rule/action")
IQ_LEAF(__ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment, ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment, PLAIN_LEAF, CFG, 0, "/nacm/rulelist-classes/rulelist-class/rules/rule/comment")

// clang-format on
