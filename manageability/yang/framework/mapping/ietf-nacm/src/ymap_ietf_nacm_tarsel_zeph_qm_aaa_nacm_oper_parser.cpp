/* Tarsel-ZEPH-QM-aaa-nacm-oper to ietf-netconf-acm: the walk of a native "/aaa-nacm" subtree and the
 * model's augment hooks.
 *
 * The walk of the native configuration in small: two containers and two counter leaves, no lists.
 * The model's tags are recognised only in reads that include operational state (request kind 10); in
 * any other request every native child of "aaa-nacm" is skipped as unsupported and nothing is
 * written.  The steps are declared first and defined from the entry down; their contract is in
 * ymap_native_walk.h. */
#include "ymap_native_walk.h"

namespace
{
constexpr native::Model kCounters{ymap::NATIVE_OPER_NS, true};
} // namespace

#define OPER_CONTAINER(linkage, step_name, handler, hook, ...)                                                         \
    QI_CONTAINER_STEP(linkage, kCounters, step_name, handler, hook, __VA_ARGS__)
#define INTERNAL static
#define EXPORTED YMAP_EXPORT

// clang-format off

/* ---- The steps below the entry */
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_deniedoperations)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_denieddatawrites)

/* ---- /aaa-nacm: the entry the framework calls */
OPER_CONTAINER(EXPORTED, ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments,
    TAG("counters", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters))

/* ---- /aaa-nacm/counters */
OPER_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm_counters,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments,
    TAG("denied-operations", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_deniedoperations),
    TAG("denied-data-writes", ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_denieddatawrites))
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_deniedoperations,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_denieddatawrites,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites)

/* ---- Augment hooks: foreign content is accepted and dropped */
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments)

// clang-format on
