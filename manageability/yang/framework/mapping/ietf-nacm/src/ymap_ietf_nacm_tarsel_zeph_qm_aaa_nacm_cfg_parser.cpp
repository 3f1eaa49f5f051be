/* Tarsel-ZEPH-QM-aaa-nacm-cfg to ietf-netconf-acm: the walk of a native "/nacm" subtree and the
 * model's augment hooks.
 *
 * The framework enters at the nacm container.  One step per native node, declared first and then
 * defined from the entry down, so that the file reads in the order of the walk; the steps call the
 * handlers and hooks by their weak names.  Native nodes without a step ("enable-nacm",
 * "ordering-index", the leaves of "rule-type" and "access-operations") are skipped by the child loop;
 * the callbacks behind the rule-type and access-operations handlers read those leaves through the
 * framework.  The steps' contract is in ymap_native_walk.h. */
#include "ymap_native_walk.h"

namespace
{
// Binds this walk to the configuration model: the macros below pass kConfig to each container and
// list step, so a tag is judged against the same namespace at each level. Leaf steps take no
// model; they are reached through a TAG of their parent step, which has already been given it. The
// second member is false here and true in the operational model's parser, where tags count only in
// reads that include state, so changing it would change which requests this configuration walk
// answers. The anonymous namespace keeps the constant private to this source file, beside the
// kCounters of the other parser.
constexpr native::Model kConfig{ymap::NATIVE_CFG_NS, false};
} // namespace

// Puts kConfig in the second place, so that no single step can be written with another model. For
// "/nacm/groups" the call starts with INTERNAL and expands to QI_CONTAINER_STEP(static, kConfig,
// ...), followed by the step, its handler, its augment hook and one TAG for "group". The tag list
// is the whole dispatch table of a container: a child that is to be mapped needs its TAG here, a
// step declaration above the first use and a step definition. The containers "rule-type" and
// "access-operations" pass no TAG, so __VA_ARGS__ is empty for them and their handlers' callbacks
// do the mapping.
#define CFG_CONTAINER(linkage, step_name, handler, hook, ...)                                                          \
    QI_CONTAINER_STEP(linkage, kConfig, step_name, handler, hook, __VA_ARGS__)
// Has no linkage parameter, unlike the container form, because the framework enters at a container
// and the list steps are reached through a parent's TAG. The list_path argument is the path in the
// native model, not the IETF path that the handler was defined with. The two agree for
// "/nacm/groups/group", but the step for "/nacm/rulelist-classes/rulelist-class" calls a handler
// bound to "/nacm/rule-list", and the one for its "rules/rule" calls a handler bound to
// "/nacm/rule-list/rule". Copying a path from the handler definitions into a step would therefore
// name a node that the native model lacks.
#define CFG_LIST_ENTRY(step_name, list_path, handler, hook, ...)                                                       \
    QI_LIST_ENTRY_STEP(kConfig, step_name, list_path, handler, hook, __VA_ARGS__)
// Used for each container step except the entry. Internal linkage keeps these step names out of
// the link, so a step can be entered only from this source file, by way of the TAG in its parent.
// C++ rejects a function that is first declared with external linkage and then defined static, so
// this word has to agree with what QI_STEP_DECLARATION produces. The forward declarations are
// needed because the walk is defined from the top down: the "/nacm" step names the "groups" step
// before that one is defined.
#define INTERNAL static
// Used once, for the "/nacm" step, which the framework calls from outside this source file; giving
// that step INTERNAL instead would hide its name from the caller. It is also the one step without
// a forward declaration in the block below, since no TAG in this file refers to it. Its name and
// linkage are thus a contract with the framework, while the steps beneath it can be renamed freely
// as long as the declaration, the TAG and the definition change together. The handler and hook
// names they pass are a separate matter, because those must match the weak names defined for them.
#define EXPORTED YMAP_EXPORT

// clang-format off

/* ---- The steps below the entry */
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_readdefault)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_writedefault)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_execdefault)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_enableexternalgroups)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_groupname)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_username)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rulelistname)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groupnames_groupname)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_rulename)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_modulename)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_action)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_comment)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype)
QI_STEP_DECLARATION(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations)

/* ---- /nacm: the entry the framework calls */
CFG_CONTAINER(EXPORTED, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments,
    TAG("groups", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups),
    TAG("rulelist-classes", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses),
    TAG("write-default", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_writedefault),
    TAG("exec-default", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_execdefault),
    TAG("enable-external-groups", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_enableexternalgroups),
    TAG("read-default", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_readdefault))
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_writedefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_execdefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_enableexternalgroups,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_readdefault,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault)

/* ---- /nacm/groups */
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments,
    TAG("group", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group))

/* ---- /nacm/groups/group */
CFG_LIST_ENTRY(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group, "/nacm/groups/group",
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments,
    TAG("group-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_groupname),
    TAG("user-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_username))
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_groupname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_group_username,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username)

/* ---- /nacm/rulelist-classes */
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclasses,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments,
    TAG("rulelist-class", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass))

/* ---- /nacm/rulelist-classes/rulelist-class */
CFG_LIST_ENTRY(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass,
    "/nacm/rulelist-classes/rulelist-class",
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments,
    TAG("group-names", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames),
    TAG("rules", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules),
    TAG("rulelist-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rulelistname))
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rulelistname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname)

/* ---- /nacm/rulelist-classes/rulelist-class/group-names */
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_groupnames,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments,
    TAG("group-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groupnames_groupname))
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groupnames_groupname,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname)

/* ---- /nacm/rulelist-classes/rulelist-class/rules */
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_rules,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments,
    TAG("rule", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule))

/* ---- /nacm/rulelist-classes/rulelist-class/rules/rule: rule-type and access-operations have no child steps */
CFG_LIST_ENTRY(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule,
    "/nacm/rulelist-classes/rulelist-class/rules/rule",
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments,
    TAG("rule-type", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype),
    TAG("access-operations", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations),
    TAG("module-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_modulename),
    TAG("action", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_action),
    TAG("comment", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_comment),
    TAG("rule-name", ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_rulename))
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments)
CFG_CONTAINER(INTERNAL, ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_modulename,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_action,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_comment,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment)
QI_LEAF_STEP(ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_rulename,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename)

/* ---- Augment hooks: foreign content of each container and list entry is accepted and dropped */
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments)
QI_AUGMENT_HOOK(__ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments,
    ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments)

// clang-format on
