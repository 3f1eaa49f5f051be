/* Tarsel-ZEPH-QM-aaa-nacm-cfg to ietf-netconf-acm: one node handler per native node that has an IETF
 * counterpart, the model's default handlers, and the weak names of the unmapped nodes bound to them.
 * The bodies and their contract are in ymap_native_walk.h. */
#include "ymap_native_walk.h"

// clang-format off

/* ---- Default handlers */
QI_DEFAULT_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container)
QI_DEFAULT_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_DEFAULT_LIST(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_list)

/* QI_LEAF(global name, weak name, IETF path, list flag, leaf suppression) */

/* ---- /nacm */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enablenacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault, "/nacm/write-default", 0, SUPPRESSIBLE)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault, "/nacm/exec-default", 0, SUPPRESSIBLE)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups,
    "/nacm/enable-external-groups", 0, SUPPRESSIBLE)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault, "/nacm/read-default", 0, SUPPRESSIBLE)

/* ---- /nacm/groups */
QI_CONTAINER_WHEN_EMPTY(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups, "/nacm/groups")

/* ---- /nacm/groups/group */
QI_LIST(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group, "/nacm/groups/group")
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname, "/nacm/groups/group/name", 0, ALWAYS_ADDED)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username,
    "/nacm/groups/group/user-name", 1, SUPPRESSIBLE)

/* ---- /nacm/rulelist-classes */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclasses,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container)

/* ---- /nacm/rulelist-classes/rulelist-class */
QI_LIST(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass, "/nacm/rule-list")
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname,
    "/nacm/rule-list/name", 0, ALWAYS_ADDED)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_orderingindex,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)

/* ---- /nacm/rulelist-classes/rulelist-class/group-names */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_groupnames,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname,
    "/nacm/rule-list/group", 1, SUPPRESSIBLE)

/* ---- /nacm/rulelist-classes/rulelist-class/rules */
QI_UNMAPPED_CONTAINER(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_rules,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container)

/* ---- /nacm/rulelist-classes/rulelist-class/rules/rule */
QI_LIST(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule, "/nacm/rule-list/rule")
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename, "/nacm/rule-list/rule/name", 0, ALWAYS_ADDED)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_orderingindex,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename,
    "/nacm/rule-list/rule/module-name", 0, SUPPRESSIBLE)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action, "/nacm/rule-list/rule/action", 0, SUPPRESSIBLE)
QI_LEAF(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment,
    "/nacm/rule-list/rule/comment", 0, SUPPRESSIBLE)

/* ---- /nacm/rulelist-classes/rulelist-class/rules/rule/rule-type: type and value become path or rpc-name */
QI_CONTAINER_CALLBACK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype,
    qm_rule_type)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_ruletype_type,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_ruletype_value,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)

/* ---- /nacm/rulelist-classes/rulelist-class/rules/rule/access-operations: the flags become one leaf */
QI_CONTAINER_CALLBACK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations,
    qm_ops)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_create,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_read,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_update,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_delete,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_exec,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)
QI_UNMAPPED_LEAF(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_all,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf)

// clang-format on
