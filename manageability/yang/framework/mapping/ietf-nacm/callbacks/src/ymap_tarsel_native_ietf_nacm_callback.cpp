/* Native rule nodes that have no one-to-one IETF counterpart: the rule-type pair and the six
 * access-operation flags of a native rule become one IETF leaf each.  Both callbacks read the native
 * leaves through the framework's node lookup for the rule being walked, not from the node's children. */
#include <string.h>

#include "ymap_frame.h"
#include "ymap_native_rule_paths.h"

namespace
{

constexpr const char *RULE_TYPE_PATH = YMAP_NATIVE_RULE_TYPE_PATH;
constexpr const char *ACCESS_OPERATIONS_PATH = YMAP_NATIVE_ACCESS_OPERATIONS_PATH;

/* Operation flags in the order their names appear in the IETF value; "all" follows as "*". */
constexpr const char *OPERATION_FLAGS[] = {"create", "read", "update", "delete", "exec"};

/* Size of the access-operations buffer; the longest value ("create read update delete exec *") has 32
 * characters. */
constexpr size_t OPERATIONS_BUFFER = 64;

const char *lookup(MapContext *ctx, const char *container_path, const char *leaf)
{
    const char *text = nullptr;
    (void)yfw_map_get_node_info(ctx, container_path, leaf, &text);
    return text;
}

bool is_set(const char *flag)
{
    return flag != nullptr && strcmp(flag, "1") == 0;
}

void append_operation(char *buffer, const char *name)
{
    if (buffer[0] != '\0')
        __strcat_to_buf(OPERATIONS_BUFFER, buffer, " ");
    __strcat_to_buf(OPERATIONS_BUFFER, buffer, name);
}

} // namespace

/* rule-type {type, value} -> "path" for "data-node", "rpc-name" for "protocol-operation". */
YMAP_EXPORT uint32_t qm_rule_type(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target)
{
    YMAP_ENTER(__func__);
    if (child_count == 0) {
        YMAP_TRC(__func__, "No subtrees");
        YMAP_END(__func__);
        return 0;
    }
    YMAP_TRC(__func__, "Map rule-type");

    const char *type = lookup(ctx, RULE_TYPE_PATH, "type");
    const char *value = lookup(ctx, RULE_TYPE_PATH, "value");
    uint32_t result = 0;
    if (type != nullptr && value != nullptr) {
        const char *ietf_path = nullptr;
        if (strcmp(type, "data-node") == 0)
            ietf_path = "/nacm/rule-list/rule/path";
        else if (strcmp(type, "protocol-operation") == 0)
            ietf_path = "/nacm/rule-list/rule/rpc-name";
        if (ietf_path != nullptr)
            result = yfw_map_datatree_add_path_flagged(ctx, target, ietf_path, ymap::IETF_NACM_NS, value, nullptr,
                                                       nullptr, 0, 0);
    }
    YMAP_END(__func__);
    return result;
}

/* access-operations {create, read, update, delete, exec, all} -> "read exec", "*", "create *", ...;
 * flags present but none set -> "" (the empty set). */
YMAP_EXPORT uint32_t qm_ops(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target)
{
    YMAP_ENTER(__func__);
    if (child_count == 0) {
        YMAP_TRC(__func__, "No subtrees");
        YMAP_END(__func__);
        return 0;
    }
    YMAP_TRC(__func__, "Map access-operations qm:container to ietf:leaf");

    /* A rule whose flags are all present but none set applies to no operation: that is the empty IETF
     * value, not a missing leaf (which the IETF side reads as "*").  Without any flag leaf there is
     * nothing to say. */
    char buffer[OPERATIONS_BUFFER] = {0};
    bool flag_found = false;
    for (const char *flag : OPERATION_FLAGS) {
        const char *text = lookup(ctx, ACCESS_OPERATIONS_PATH, flag);
        flag_found = flag_found || text != nullptr;
        if (is_set(text))
            append_operation(buffer, flag);
    }
    const char *all = lookup(ctx, ACCESS_OPERATIONS_PATH, "all");
    flag_found = flag_found || all != nullptr;
    if (is_set(all))
        append_operation(buffer, "*");

    uint32_t result = 0;
    if (flag_found)
        result = yfw_map_datatree_add_path_flagged(ctx, target, "/nacm/rule-list/rule/access-operations",
                                                   ymap::IETF_NACM_NS, buffer, nullptr, nullptr, 0, 0);
    YMAP_END(__func__);
    return result;
}
