/* Records and operations of the YANG mapping framework, as a mapping library sees them. */
#ifndef YFW_MAP_H
#define YFW_MAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RequestParams {
    int32_t kind;             /* 0 and 10 read (10 with operational state); 1, 8, 15 need list keys */
    int32_t mode;             /* with 2, a set condition flag suppresses non-key leaves */
    uint32_t conditions : 29; /* one-bit condition flags */
} RequestParams;

typedef struct RequestState {
    RequestParams *kind;
    char *error_element; /* owned by the request: yfw_strdup / qel_named_free */
    uint8_t output_list_len;
    uint32_t replace_flags;
    int32_t aux_mode;
    int32_t expand_mode;
    uint32_t walk_flags;
} RequestState;

typedef struct DebugContext {
    uint32_t levels; /* framework's; the library only passes its address */
} DebugContext;

typedef struct MapContext {
    RequestState *request;
    DebugContext _debug_ctx;
    void *err_log_handle;
    void *trc_log_handle;
    void *trace_handle;
    uint32_t trace_on;
    int32_t list_op;
} MapContext;

typedef struct DataNode DataNode;
struct DataNode {
    const char *tag;
    const char *value;
    const char *ns;
    int32_t op;         /* 0 merge, 1 replace, 3 delete, 4 remove */
    uint8_t flags;      /* 0x02 has value, 0x10 explicit op, 0x40 children valid */
    DataNode *children; /* contiguous array of child_count records */
    uint32_t child_count;
    int32_t map_state;
    uint8_t mark;
    uint8_t is_key;
    uint8_t flags2;
    DataNode *parent; /* framework's own; the library never reads it */
};

typedef struct TargetTree TargetTree; /* opaque */

typedef uint32_t (*ItreeCallback)(struct MapContext *ctx, DataNode *node, TargetTree *target, int32_t arg);

typedef struct ItreeStackEntry {
    DataNode *nodes;
    uint32_t count;
    ItreeCallback callback;
} ItreeStackEntry;

/* Mapping framework.  `tree` is a TargetTree, or a source DataNode to add under. */
uint32_t yfw_map_datatree_add_path_flagged(MapContext *ctx, void *tree, const char *path, const char *ns,
                                           const char *value, DataNode *op_node, DataNode **created, int32_t list_flag,
                                           int32_t last);
int yfw_map_is_request_delete(DataNode *node);
int yfw_map_is_request_add(MapContext *ctx, DataNode *node);
int yfw_map_do_these_match(const char *a, const char *b);
uint32_t yfw_map_add_to_node_hierarchy(MapContext *ctx, DataNode *node, int32_t level);
uint32_t yfw_map_remove_from_node_hierarchy(MapContext *ctx, DataNode *node);
uint32_t yfw_map_update_current_list_node(MapContext *ctx, const char *list_path);
uint32_t yfw_add_to_output_list_ctx(MapContext *ctx, DataNode *entry, TargetTree *target);
uint32_t yfw_remove_from_output_list_ctx(MapContext *ctx, DataNode *entry, TargetTree *target);
uint32_t yfw_map_get_node_info(MapContext *ctx, const char *container_path, const char *leaf, const char **text);
uint32_t yfw_map_check_oc_leafref(MapContext *ctx, const char *list_path, const char *datastore, const char *key_tag,
                                  DataNode *entry);
uint16_t yfw_map_util_itree_stack_size(MapContext *ctx);
uint32_t yfw_map_util_itree_stack_peak(MapContext *ctx, ItreeStackEntry **entry);
uint32_t yfw_map_util_itree_stack_push(MapContext *ctx, DataNode *nodes, uint32_t count, ItreeCallback callback);
uint32_t yfw_map_util_itree_stack_pop(MapContext *ctx);
char *yfw_strdup(const char *text, const char *tag);
void yfw_oc_error_path(MapContext *ctx);
int yfw_debug_should_log(DebugContext *debug_ctx, int level);
unsigned ret_nc_yfw_trace_index_incr(void);

/* Debug-log, trace and text services of the platform. */
void qel_named_free(void *text);
void _qel_dt_log_filter_adv(void *handle, int a, int b, int c, int d, uint64_t unit_word, uint32_t *filter_word,
                            const char *format, ...);
void _lstrace(void *handle, uint64_t id, const char *line);
void __strcat_to_buf(size_t size, char *buffer, const char *piece);

#ifdef __cplusplus
}
#endif

#endif
