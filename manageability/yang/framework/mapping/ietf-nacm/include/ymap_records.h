/* Named values of the framework's record fields (yfw_map.h) as the mapping library reads and writes
 * them: the DataNode flag, mark and state bits, the edit operations, the request kinds and the request
 * state's modes.  One list for the library, the host framework and the tools. */
#ifndef YMAP_RECORDS_H
#define YMAP_RECORDS_H

#include <stdint.h>

#include "yfw_map.h"

/* DataNode flags. */
#define YMAP_FLAG_HAS_VALUE 0x02u    /* the leaf carries a value */
#define YMAP_FLAG_EXPLICIT_OP 0x10u  /* op is the node's own; set with every write of op */
#define YMAP_FLAG_HAS_CHILDREN 0x40u /* children and child_count are valid */

/* DataNode mark and flags2. */
#define YMAP_MARK_MAPPED 0x02u /* set with every write of map_state */
#define YMAP_FLAGS2_KEY 0x02u  /* a list key leaf (is_key 1) */

/* DataNode map_state, written on the IETF side. */
#define YMAP_STATE_LEAF_MAPPED 1
#define YMAP_STATE_LEAF_LIST_ENTRY_MAPPED 2
#define YMAP_STATE_CONTAINER_ENTERED 3
#define YMAP_STATE_LIST_ENTRY_ENTERED 4
#define YMAP_STATE_CONTENT_MATCH 6 /* a leaf with a value in a read */

/* DataNode op: the edit operations the library reads and writes. */
#define YMAP_OP_MERGE 0
#define YMAP_OP_REPLACE 1
#define YMAP_OP_CREATE 2
#define YMAP_OP_DELETE 3
#define YMAP_OP_REMOVE 4

/* RequestParams kind.  0 and 10 are the reads; every other kind is an edit; 1, 8 and 15 are the
 * kinds that require list keys. */
#define YMAP_KIND_GET_CONFIG 0
#define YMAP_KIND_EDIT 1
#define YMAP_KIND_GET 10 /* a read that includes operational state */

/* Node hierarchy levels (yfw_map_add_to_node_hierarchy). */
#define YMAP_LEVEL_CONTAINER 1
#define YMAP_LEVEL_LIST_ENTRY 2

/* RequestState expand_mode: a walker expands a node. */
#define YMAP_EXPANDING 1

/* RequestState aux_mode. */
#define YMAP_AUX_EXPANDING_DELETE 1 /* a deleted entry is being expanded */
#define YMAP_AUX_KEYED_DELETE 2     /* list handler of a delete that names an entry by key alone */

/* RequestState replace_flags. */
#define YMAP_REPLACE_REMOVE_PASS 0x40u /* the remove pass of a replace */
#define YMAP_REPLACE_MERGE_PASS 0x80u  /* the merge pass of a container replace */

/* RequestState walk_flags: read-filter bookkeeping.  The entry mask keeps only the bits whose
 * hexadecimal digit is 1 (0x10000 among them) and clears 0x1, 0x2 and 0x4; it is not the complement
 * of 0x1. */
#define YMAP_WALK_EXPAND_MATCHED 0x1u /* the leaves seen were all content matches: expand */
#define YMAP_WALK_VALUELESS_LEAF 0x2u
#define YMAP_WALK_VALUED_LEAF 0x4u
#define YMAP_WALK_VALUE_SEEN 0x10000u
#define YMAP_WALK_ENTRY_MASK 0x11111110u

static inline int ymap_kind_is_read(int32_t kind)
{
    return kind == YMAP_KIND_GET_CONFIG || kind == YMAP_KIND_GET;
}

static inline int ymap_kind_requires_keys(int32_t kind)
{
    return kind == YMAP_KIND_EDIT || kind == 8 || kind == 15;
}

#ifdef __cplusplus
/* The values are the framework's: they must never move. */
static_assert(YMAP_FLAG_HAS_VALUE == 0x02 && YMAP_FLAG_EXPLICIT_OP == 0x10 && YMAP_FLAG_HAS_CHILDREN == 0x40,
              "DataNode flags");
static_assert(YMAP_MARK_MAPPED == 0x02 && YMAP_FLAGS2_KEY == 0x02, "DataNode mark and flags2");
static_assert(YMAP_STATE_LEAF_MAPPED == 1 && YMAP_STATE_LEAF_LIST_ENTRY_MAPPED == 2 &&
                  YMAP_STATE_CONTAINER_ENTERED == 3 && YMAP_STATE_LIST_ENTRY_ENTERED == 4 &&
                  YMAP_STATE_CONTENT_MATCH == 6,
              "DataNode map_state");
static_assert(YMAP_OP_MERGE == 0 && YMAP_OP_REPLACE == 1 && YMAP_OP_CREATE == 2 && YMAP_OP_DELETE == 3 &&
                  YMAP_OP_REMOVE == 4,
              "edit operations");
static_assert(YMAP_KIND_GET_CONFIG == 0 && YMAP_KIND_EDIT == 1 && YMAP_KIND_GET == 10, "request kinds");
static_assert(YMAP_LEVEL_CONTAINER == 1 && YMAP_LEVEL_LIST_ENTRY == 2, "node hierarchy levels");
static_assert(YMAP_EXPANDING == 1 && YMAP_AUX_EXPANDING_DELETE == 1 && YMAP_AUX_KEYED_DELETE == 2,
              "expand_mode and aux_mode");
static_assert(YMAP_REPLACE_REMOVE_PASS == 0x40 && YMAP_REPLACE_MERGE_PASS == 0x80, "replace_flags");
static_assert(YMAP_WALK_EXPAND_MATCHED == 0x1 && YMAP_WALK_VALUELESS_LEAF == 0x2 && YMAP_WALK_VALUED_LEAF == 0x4 &&
                  YMAP_WALK_VALUE_SEEN == 0x10000 && YMAP_WALK_ENTRY_MASK == 0x11111110,
              "walk_flags");
#endif

#endif
