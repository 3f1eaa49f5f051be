/* Tarsel-ZEPH-QM-aaa-nacm-oper to ietf-netconf-acm: the two denial counters, the model's default
 * handlers and the weak names of its unmapped containers.  The counters go over as unchanged text;
 * the walk alone restricts them to reads with state.  The bodies and their contract are in
 * ymap_native_walk.h. */
#include "ymap_native_walk.h"

// clang-format off

/* ---- Default handlers */
QI_DEFAULT_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_container)
QI_DEFAULT_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_leaf)
QI_DEFAULT_LIST(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_list)

/* QI_LEAF(global name, weak name, IETF path, list flag, leaf suppression) */

/* ---- /aaa-nacm */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_container)

/* ---- /aaa-nacm/counters */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm_counters,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_container)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations,
    "/nacm/denied-operations", 0, ALWAYS_ADDED)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites,
    "/nacm/denied-data-writes", 0, ALWAYS_ADDED)

// clang-format on
