/* IETF nodes that have no one-to-one native counterpart: a delete of the whole IETF nacm container,
 * the rpc-name and path cases of a rule's rule-type choice, and a rule's access-operations text.
 *
 * Where one IETF node becomes several native writes, every write is made in order and the first
 * failing one decides the result: a later success must not hide a native leaf the framework could not
 * add (a rule value without its type, operation flags left unset). */
#include <stdlib.h>
#include <string.h>

#include "ymap_frame.h"
#include "ymap_native_rule_paths.h"

namespace
{

constexpr const char *RULE_TYPE_PATH = YMAP_NATIVE_RULE_TYPE_PATH;
constexpr const char *RULE_TYPE_TYPE_PATH = YMAP_NATIVE_RULE_TYPE_PATH "/type";
constexpr const char *RULE_TYPE_VALUE_PATH = YMAP_NATIVE_RULE_TYPE_PATH "/value";
constexpr const char *ACCESS_OPERATIONS_PATH = YMAP_NATIVE_ACCESS_OPERATIONS_PATH;

/* The IETF rule-type cases that have a native type. */
struct RuleTypeCase {
    const char *ietf_tag;
    const char *native_type;
};
constexpr RuleTypeCase RULE_TYPE_CASES[] = {
    {"rpc-name", "protocol-operation"},
    {"path", "data-node"},
};

/* The native operation flags, in the order they are written, with the IETF token naming each. */
struct OperationFlag {
    const char *path;
    const char *token;
};
constexpr OperationFlag OPERATION_FLAGS[] = {
    {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/create", "create"}, {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/read", "read"},
    {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/update", "update"}, {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/delete", "delete"},
    {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/exec", "exec"},     {YMAP_NATIVE_ACCESS_OPERATIONS_PATH "/all", "*"},
};

/* An IETF access-operations value names at most five operations; a sixth token is refused. */
constexpr int MAX_OPERATION_TOKENS = 5;

uint32_t add_cfg(MapContext *ctx, TargetTree *target, const char *path, const char *value, DataNode *op_node)
{
    return yfw_map_datatree_add_path_flagged(ctx, target, path, ymap::NATIVE_CFG_NS, value, op_node, nullptr, 0, 0);
}

/* Keeps the first failure of a sequence of writes. */
void keep_first_failure(uint32_t &result, uint32_t write_result)
{
    if (result == 0)
        result = write_result;
}

const char *native_rule_type(const char *tag)
{
    if (tag == nullptr)
        return nullptr;
    for (const RuleTypeCase &row : RULE_TYPE_CASES)
        if (strcmp(tag, row.ietf_tag) == 0)
            return row.native_type;
    return nullptr;
}

const OperationFlag *operation_flag(const char *token)
{
    for (const OperationFlag &row : OPERATION_FLAGS)
        if (strcmp(token, row.token) == 0)
            return &row;
    return nullptr;
}

/* Writes `value` to all six native operation flags; the first failing write decides the result. */
uint32_t write_all_flags(MapContext *ctx, TargetTree *target, DataNode *node, const char *value)
{
    uint32_t result = 0;
    for (const OperationFlag &row : OPERATION_FLAGS)
        keep_first_failure(result, add_cfg(ctx, target, row.path, value, node));
    return result;
}

/* Size of the local working copy of an access-operations value; the longest valid value,
 * "create read update delete exec", has 29 characters. */
constexpr size_t LOCAL_COPY_SIZE = 128;

void release_copy(char *copy, const char *local)
{
    if (copy != local)
        free(copy);
}

/* Names the refused element for the framework's error report; the previous name is released first. */
void report_bad_access_operations(MapContext *ctx)
{
    ymap::set_error_element(ctx->request, "access-operations");
    yfw_oc_error_path(ctx);
}

/* True when the text holds something besides spaces: a read filter's content match. */
bool has_content(const char *value)
{
    if (value == nullptr)
        return false;
    for (const char *at = value; *at != '\0'; ++at)
        if (*at != ' ')
            return true;
    return false;
}

/* The tokens of an access-operations value, cut from a private copy that fits the local buffer when
 * it can (every valid value does), so that a translation allocates nothing; only a longer text takes a
 * heap copy.  Operations are separated by runs of spaces only; tabs and line ends stay in a token. */
struct OperationTokens {
    char local[LOCAL_COPY_SIZE];
    char *copy = nullptr;
    const char *tokens[MAX_OPERATION_TOKENS + 1] = {};
    int count = 0;

    OperationTokens() = default;
    OperationTokens(const OperationTokens &) = delete;
    OperationTokens &operator=(const OperationTokens &) = delete;
    ~OperationTokens()
    {
        if (copy != nullptr)
            release_copy(copy, local);
    }
};

/* Copies and cuts `value`: 0, YMAP_E_INTERNAL when the copy cannot be made, or YMAP_E_INVALID_ARG
 * (reported) for six tokens or more. */
uint32_t tokenise(MapContext *ctx, const char *value, OperationTokens &out)
{
    const size_t length = strlen(value);
    out.copy = length < sizeof out.local ? out.local : static_cast<char *>(malloc(length + 1));
    if (out.copy == nullptr)
        return YMAP_E_INTERNAL;
    memcpy(out.copy, value, length + 1);
    char *position = nullptr;
    for (char *token = strtok_r(out.copy, " ", &position); token != nullptr;
         token = strtok_r(nullptr, " ", &position)) {
        out.tokens[out.count++] = token;
        if (out.count > MAX_OPERATION_TOKENS) {
            yfw_oc_error_path(ctx);
            return YMAP_E_INVALID_ARG;
        }
    }
    return 0;
}

/* A read whose rpc-name or path holds a value matches the native type and value leaves, so that only
 * rules of that type and value are selected. */
uint32_t rule_type_match(MapContext *ctx, DataNode *node, TargetTree *target, const char *type)
{
    uint32_t result = add_cfg(ctx, target, RULE_TYPE_TYPE_PATH, type, nullptr);
    keep_first_failure(result, add_cfg(ctx, target, RULE_TYPE_VALUE_PATH, node->value, nullptr));
    return result;
}

/* A read whose access-operations holds a value matches all six native flags: "1" for each operation
 * named, "0" for the others.  The value is checked whole before anything is added. */
uint32_t operations_match(MapContext *ctx, DataNode *node, TargetTree *target)
{
    OperationTokens cut;
    const uint32_t tokenised = tokenise(ctx, node->value, cut);
    if (tokenised != 0)
        return tokenised;
    bool named[sizeof OPERATION_FLAGS / sizeof OPERATION_FLAGS[0]] = {};
    for (int i = 0; i < cut.count; ++i) {
        const OperationFlag *flag = operation_flag(cut.tokens[i]);
        if (flag == nullptr) {
            report_bad_access_operations(ctx);
            return YMAP_E_BAD_VALUE;
        }
        named[flag - OPERATION_FLAGS] = true;
    }
    uint32_t result = 0;
    for (const OperationFlag &row : OPERATION_FLAGS)
        keep_first_failure(result, add_cfg(ctx, target, row.path, named[&row - OPERATION_FLAGS] ? "1" : "0", nullptr));
    return result;
}

/* An edit: the six flags cleared, then "1" for each operation named, in the order named. */
uint32_t operations_edit(MapContext *ctx, DataNode *node, TargetTree *target)
{
    uint32_t result = write_all_flags(ctx, target, node, "0");
    if (node->value == nullptr) {
        report_bad_access_operations(ctx);
        return YMAP_E_BAD_VALUE;
    }
    OperationTokens cut;
    const uint32_t tokenised = tokenise(ctx, node->value, cut);
    if (tokenised != 0)
        return tokenised;
    for (int i = 0; i < cut.count; ++i) {
        const OperationFlag *flag = operation_flag(cut.tokens[i]);
        if (flag == nullptr) {
            report_bad_access_operations(ctx);
            return YMAP_E_BAD_VALUE;
        }
        keep_first_failure(result, add_cfg(ctx, target, flag->path, "1", node));
    }
    return result;
}

} // namespace

/* Delete or remove of the IETF nacm container: the whole native /nacm container is removed. */
YMAP_EXPORT uint32_t nacm_top_cb(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target)
{
    (void)count;
    YMAP_ENTER(__func__);
    uint32_t result = 0;
    if (yfw_map_is_request_delete(node)) {
        node->op = YMAP_OP_REMOVE;
        node->flags |= YMAP_FLAG_EXPLICIT_OP;
        result =
            yfw_map_datatree_add_path_flagged(ctx, target, "/nacm", ymap::NATIVE_CFG_NS, nullptr, node, nullptr, 0, 0);
    }
    YMAP_END(__func__);
    return result;
}

/* rpc-name -> rule-type {type "protocol-operation", value}; path -> rule-type {type "data-node", value}.
 * A read selects the native rule-type container, or, for a content match, the type and value leaves.
 * In an edit any other tag is refused, but a delete that reaches here with another node (the rule
 * entry being expanded) has nothing to remove. */
YMAP_EXPORT uint32_t ietf_rule_type(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_ENTER(__func__);
    uint32_t result = 0;
    const char *type = native_rule_type(node->tag);
    if (ymap::in_read(ctx)) {
        if (type != nullptr && has_content(node->value))
            result = rule_type_match(ctx, node, target, type);
        else
            result = add_cfg(ctx, target, RULE_TYPE_PATH, node->value, nullptr);
    } else {
        const bool deleting = yfw_map_is_request_delete(node) != 0;
        if (type != nullptr) {
            result = add_cfg(ctx, target, RULE_TYPE_TYPE_PATH, type, node);
            keep_first_failure(result, add_cfg(ctx, target, RULE_TYPE_VALUE_PATH, node->value, node));
        } else if (!deleting) {
            yfw_oc_error_path(ctx);
            result = YMAP_E_INVALID_ARG;
        }
    }
    YMAP_END(__func__);
    return result;
}

/* access-operations "read exec" -> access-operations {create 0, read 1, update 0, delete 0, exec 1, all 0};
 * "*" sets "all".  An edit first clears all six flags so that the native rule applies to exactly the
 * named operations; a delete only clears them; a read selects the native container, or, for a content
 * match, the six flags. */
YMAP_EXPORT uint32_t ietf_ops(MapContext *ctx, DataNode *node, TargetTree *target)
{
    YMAP_ENTER(__func__);
    uint32_t result;
    if (ymap::in_read(ctx)) {
        YMAP_TRC(__func__, "Map get/get-config access-ops ietf:leaf to qm:container");
        const bool content_match =
            node->tag != nullptr && strcmp(node->tag, "access-operations") == 0 && has_content(node->value);
        result = content_match ? operations_match(ctx, node, target)
                               : add_cfg(ctx, target, ACCESS_OPERATIONS_PATH, node->value, nullptr);
    } else if (yfw_map_is_request_delete(node)) {
        YMAP_TRC(__func__, "Map delete-config access-ops ietf:leaf to qm:container");
        result = write_all_flags(ctx, target, node, "0");
    } else {
        YMAP_TRC(__func__, "Map edit-config access-ops ietf:leaf to qm:container");
        result = operations_edit(ctx, node, target);
    }
    YMAP_END(__func__);
    return result;
}
