/* Public interface of the ietf-netconf-acm mapping library: result codes and every exported function,
 * so that a host can call them directly or resolve them by name. */
#ifndef YMAP_IETF_NACM_H
#define YMAP_IETF_NACM_H

#include "yfw_map.h"
#include "ymap_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes.  0 is success; the library's own codes share the high 16 bits 0xAAF2.  Any other
 * non-zero code comes unchanged from a framework call.  X(name, value) once per code, for the names
 * of tools and logs. */
#define YMAP_RESULT_CODES(X)                                                                                           \
    X(YMAP_OK, 0x00000000u)                                                                                            \
    X(YMAP_E_INVALID_ARG, 0xAAF2A000u)                                                                                 \
    X(YMAP_E_INTERNAL, 0xAAF29E00u)                                                                                    \
    X(YMAP_E_UNSUPPORTED_TAG, 0xAAF2EC00u)                                                                             \
    X(YMAP_E_KEY, 0xAAF2EE00u)                                                                                         \
    X(YMAP_E_KEY_DELETE, 0xAAF2F000u)                                                                                  \
    X(YMAP_SUBTREE_DONE, 0xAAF2F400u)                                                                                  \
    X(YMAP_E_UNSUPPORTED_AUGMENT, 0xAAF2F600u)                                                                         \
    X(YMAP_E_BAD_VALUE, 0xAAF2FC00u)

/* Turns one row of YMAP_RESULT_CODES into an enumerator with its trailing comma, so X(YMAP_E_KEY,
   0xAAF2EE00u) becomes YMAP_E_KEY = (0xAAF2EE00u),. The enum is built from the same rows that
   tools use for names, so a code added to the list reaches both without a second edit. The macro
   is undefined again after the enum, which keeps the helper out of every file that includes this
   header. */
#define YMAP_RESULT_ENUMERATOR(name, value) name = (value),
#ifdef __cplusplus
/* The underlying type is fixed to uint32_t because the library's codes do not fit a signed 32-bit
   int: 0xAAF2A000 is 2868027392, above 2147483647. It also matches the uint32_t that the functions
   return, so an enumerator can be returned or compared without a cast. YMAP_SUBTREE_DONE is
   non-zero too, so a caller that tests a result only against 0 treats it like the error codes. */
enum ymap_result : uint32_t { YMAP_RESULT_CODES(YMAP_RESULT_ENUMERATOR) };
#else
/* C before C23 has no syntax for an underlying type, so its choice is left to the compiler here.
   The functions return uint32_t and not this enum, so the width of a result at the call boundary
   does not depend on that choice. */
enum ymap_result { YMAP_RESULT_CODES(YMAP_RESULT_ENUMERATOR) };
#endif
#undef YMAP_RESULT_ENUMERATOR

/* Names of the three entry points, for hosts that resolve them. */
#define YMAP_ENTRY_NATIVE_CONFIG_TO_IETF "ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm"
/* The text must equal the name of the declared function letter for letter. A host that resolves it
   at run time gets no help from the compiler, so a renamed function with an unchanged string fails
   only when it is looked up. C linkage is what keeps the exported symbol equal to this plain name. */
#define YMAP_ENTRY_NATIVE_COUNTERS_TO_IETF "ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm"
/* The one entry for the opposite direction, from IETF to native. Native data has two entries
   because configuration and counters come from two separate native models, each with its own top
   container. */
#define YMAP_ENTRY_IETF_TO_NATIVE "ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm"

/* Namespaces of the three models. */
#define YMAP_IETF_NACM_NS "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
/* The namespace goes with every native path that the IETF-to-native callbacks add, such as the
   rule-type and access-operations leaves and the /nacm container. They reach it as
   ymap::NATIVE_CFG_NS, so a change here changes all those writes at once. */
#define YMAP_NATIVE_CFG_NS "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"
/* Kept apart from the configuration namespace because the counters belong to another native model,
   whose top container is aaa-nacm and not nacm. */
#define YMAP_NATIVE_OPER_NS "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper"

/* Native rule callbacks: native rule-type and access-operations containers to IETF leaves. */
uint32_t qm_rule_type(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target);
/* Folds six native flags into one text by looking each leaf up by name, not by walking the node's
   children. With read and exec at "1" the result is "read exec"; with create and all it is "create
   *". Flags that are present but all unset give an empty value, which is still written, because a
   missing IETF leaf would read as "*". When child_count is 0, or no flag leaf is found, nothing is
   added and the result is 0. */
uint32_t qm_ops(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target);

/* ---- Native configuration to IETF (Tarsel-ZEPH-QM-aaa-nacm-cfg): entry, handlers, hooks ---- */

/* Entry: translates a native configuration subtree (the nacm container) into IETF NACM data. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm(MapContext *ctx, DataNode *node, TargetTree *target);

/* Default handlers: nodes without a mapping; they add nothing and check only the context. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_list(MapContext *ctx, DataNode *node, TargetTree *target);
/* Leaf and list handlers share this three-argument shape. The weak names of unmapped leaves are
   bound to this function, so its parameters must stay equal to those of each such name: C linkage
   puts no types in the symbol, and the linker would not notice a difference. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_leaf(MapContext *ctx, DataNode *node, TargetTree *target);
/* A container handler takes the extra count between node and target. A container name bound to the
   list or leaf default would therefore receive count in the place of target, so the three defaults
   cannot stand in for one another. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_duck_map_container(MapContext *ctx, DataNode *node, uint32_t count,
                                                                     TargetTree *target);

/* Node handlers: global names, and the weak aliases (without the leading "__") that callers use. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node,
                                                                          uint32_t count, TargetTree *target);
/* The weak name and the "__" name are two symbols for one handler. In a static link a strong
   definition of the weak name takes its place for the callers, while the "__" name still reaches
   the handler declared here. Both declarations of a pair have to change together. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node, uint32_t count,
                                                                        TargetTree *target);
/* Handler names carry, after lvla_nacm, at most the last two segments of the node's path with the
   hyphens dropped. The entry at /nacm/groups/group becomes groups_group, and a leaf inside it
   starts with group_. Parents higher up do not appear, so the name alone does not give the full
   path. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_groups_group(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname(MapContext *ctx, DataNode *node,
                                                                                   TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_groupname(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                                  TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
/* One entry of this native list corresponds to one IETF rule-list entry. The native list sits
   inside the rulelist-classes container, while the IETF list stands directly under nacm. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass(MapContext *ctx,
                                                                                                 DataNode *node,
                                                                                                 TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rulelistclasses_rulelistclass(MapContext *ctx,
                                                                                               DataNode *node,
                                                                                               TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname(MapContext *ctx,
                                                                                              DataNode *node,
                                                                                              TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_rulelistname(MapContext *ctx,
                                                                                            DataNode *node,
                                                                                            TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname(MapContext *ctx, DataNode *node,
                                                                                        TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_groupnames_groupname(MapContext *ctx, DataNode *node,
                                                                                      TargetTree *target);
/* The native rule lies at /nacm/rulelist-classes/rulelist-class/rules/rule and the IETF rule at
   /nacm/rule-list/rule. Both have two list levels that need an entry, so a rule is identified by
   its list and its own name on either side; only the wrapping containers differ. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_list_lvla_nacm_rules_rule(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_rulename(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename(MapContext *ctx, DataNode *node,
                                                                                   TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_modulename(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_action(MapContext *ctx, DataNode *node,
                                                                             TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_comment(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
/* The mapping has to happen at the container, because the type leaf decides which IETF leaf
   receives the value leaf. In qm_rule_type, type "data-node" sends the value to
   /nacm/rule-list/rule/path, and "protocol-operation" sends it to /nacm/rule-list/rule/rpc-name.
   If either leaf is missing, or the type is another text, nothing is added and the result is still
   0. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype(MapContext *ctx, DataNode *node,
                                                                                 uint32_t count, TargetTree *target);
/* The count here is a uint32_t, while qm_rule_type takes its child_count as an int32_t. The
   callback only compares it with 0, where both types agree. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_ruletype(MapContext *ctx, DataNode *node,
                                                                               uint32_t count, TargetTree *target);
/* Six native leaves become a single IETF leaf, so the container is the one place that sees them
   together. A translation made leaf by leaf could not tell "no operation is set" from "no flag is
   present", and qm_ops gives those two cases different results. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations(MapContext *ctx,
                                                                                         DataNode *node, uint32_t count,
                                                                                         TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rule_accessoperations(MapContext *ctx, DataNode *node,
                                                                                       uint32_t count,
                                                                                       TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_writedefault(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_execdefault(MapContext *ctx, DataNode *node,
                                                                             TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups(MapContext *ctx, DataNode *node,
                                                                                        TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enableexternalgroups(MapContext *ctx, DataNode *node,
                                                                                      TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_readdefault(MapContext *ctx, DataNode *node,
                                                                             TargetTree *target);
/* Nodes without a mapping: weak names bound to the default handlers. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                                 TargetTree *target);
/* A container that exists only on the native side. It adds nothing itself, and its entries land in
   the IETF rule-list, which has no container around it. The two models differ in depth at this
   point. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclasses(MapContext *ctx, DataNode *node,
                                                                                 uint32_t count, TargetTree *target);
/* Another level without an IETF node of its own. The group-name leaves below have their own
   handler, so dropping the container does not drop the names. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_groupnames(MapContext *ctx,
                                                                                          DataNode *node,
                                                                                          uint32_t count,
                                                                                          TargetTree *target);
/* The second wrapper that vanishes on the way to the IETF tree: native rules/rule becomes plain
   rule inside rule-list. The rule entries keep their own list handler. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_cont_lvla_nacm_rulelistclass_rules(MapContext *ctx, DataNode *node,
                                                                                     uint32_t count,
                                                                                     TargetTree *target);
/* The enable-nacm leaf is bound to a default handler in this direction and in the IETF-to-native
   one. Its value is therefore not carried across in either, and an IETF reader gets no enable-nacm
   from the native configuration. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_enablenacm(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
/* The native ordering index of a rule list is not carried into the IETF data. The same holds for
   the index of a single rule below. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rulelistclass_orderingindex(MapContext *ctx,
                                                                                             DataNode *node,
                                                                                             TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_rule_orderingindex(MapContext *ctx, DataNode *node,
                                                                                    TargetTree *target);
/* Adds nothing by itself, because the type is only half of a pair. qm_rule_type reads it by name,
   together with the value, when the container is handled. A mapping added here would write beside
   that result. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_ruletype_type(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
/* Without the type it is unknown whether this text is an rpc name or a data path, so it cannot be
   mapped alone. The callback passes it on unchanged once the type has selected the IETF leaf. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_ruletype_value(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
/* This and the five flag leaves that follow add nothing one by one. qm_ops looks them up by name
   and writes one access-operations leaf for all of them; if each flag wrote its own text, the same
   IETF leaf would be added several times for one rule. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_create(MapContext *ctx,
                                                                                         DataNode *node,
                                                                                         TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_read(MapContext *ctx, DataNode *node,
                                                                                       TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_update(MapContext *ctx,
                                                                                         DataNode *node,
                                                                                         TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_delete(MapContext *ctx,
                                                                                         DataNode *node,
                                                                                         TargetTree *target);
/* The last of the five flags that appear under their own name. The order in the IETF text is fixed
   as create, read, update, delete, exec by the callback's table, not by the order in which the
   native leaves arrive. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_exec(MapContext *ctx, DataNode *node,
                                                                                       TargetTree *target);
/* Unlike the other flags, this one appears in the IETF text under another token, "*", and in last
   place. It does not absorb the others: with all six flags set the value is "create read update
   delete exec *". */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_leaf_lvla_nacm_accessoperations_all(MapContext *ctx, DataNode *node,
                                                                                      TargetTree *target);

/* Augment hooks: foreign content of a container or list entry is accepted and dropped. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments(MapContext *ctx, DataNode *node,
                                                                             TargetTree *target);
/* Each native container and list has a hook of this kind, while leaves have none. Hooks take the
   three-argument shape even for a container, so a hook and a container handler are not
   interchangeable. Foreign content is not an error in this direction: what the IETF model cannot
   express is left out of the translation. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_parse_augments(MapContext *ctx, DataNode *node,
                                                                           TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments(MapContext *ctx, DataNode *node,
                                                                                    TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_parse_augments(MapContext *ctx, DataNode *node,
                                                                                  TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments(MapContext *ctx,
                                                                                          DataNode *node,
                                                                                          TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_groups_group_parse_augments(MapContext *ctx, DataNode *node,
                                                                                        TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments(MapContext *ctx,
                                                                                             DataNode *node,
                                                                                             TargetTree *target);
/* The container itself has only a default handler, but its hook is a function of its own with both
   names. Having no mapping for a node does not remove the need to deal with foreign content inside
   it. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_parse_augments(MapContext *ctx,
                                                                                           DataNode *node,
                                                                                           TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments(
    MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclasses_rulelistclass_parse_augments(
    MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments(
    MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_groupnames_parse_augments(MapContext *ctx,
                                                                                                    DataNode *node,
                                                                                                    TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments(MapContext *ctx,
                                                                                                 DataNode *node,
                                                                                                 TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rulelistclass_rules_parse_augments(MapContext *ctx,
                                                                                               DataNode *node,
                                                                                               TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments(MapContext *ctx, DataNode *node,
                                                                                        TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rules_rule_parse_augments(MapContext *ctx, DataNode *node,
                                                                                      TargetTree *target);
/* The type and value leaves are the rule-type container's own content, so only nodes from
   elsewhere concern this hook. The IETF-to-native side has no matching hook, because rpc-name and
   path are leaves there and cannot hold children. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments(MapContext *ctx,
                                                                                           DataNode *node,
                                                                                           TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_ruletype_parse_augments(MapContext *ctx,
                                                                                         DataNode *node,
                                                                                         TargetTree *target);
/* As with rule-type, a hook is needed only on the native side. There access-operations is a
   container of flags, while in the IETF model it is one leaf holding text. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments(MapContext *ctx,
                                                                                                   DataNode *node,
                                                                                                   TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm_rule_accessoperations_parse_augments(MapContext *ctx,
                                                                                                 DataNode *node,
                                                                                                 TargetTree *target);

/* ---- Native counters to IETF (Tarsel-ZEPH-QM-aaa-nacm-oper): entry, handlers, hooks ---- */

/* Entry: translates native counters (the aaa-nacm container) into the IETF NACM counters; only
 * requests of kind 10 are translated. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm(MapContext *ctx, DataNode *node, TargetTree *target);

/* Default handlers: nodes without a mapping; they add nothing and check only the context. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_list(MapContext *ctx, DataNode *node, TargetTree *target);
/* Each of the three source models has its own set of default handlers. Those of the counters and
   of the configuration have the same shape and the same rule, but the weak names of one model are
   bound within that model's set. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_leaf(MapContext *ctx, DataNode *node, TargetTree *target);
/* Both counter containers, aaa-nacm and counters, use this default. The translation of this model
   is therefore done in its two leaf handlers alone. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_duck_map_container(MapContext *ctx, DataNode *node, uint32_t count,
                                                                      TargetTree *target);

/* Counter handlers: global names and weak aliases. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations(MapContext *ctx,
                                                                                                 DataNode *node,
                                                                                                 TargetTree *target);
/* The counter is operational state, which is why the entry translates only requests of kind 10,
   the read that includes such state. A plain configuration read of kind 0 gets no counters through
   this path. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_deniedoperations(MapContext *ctx,
                                                                                               DataNode *node,
                                                                                               TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites(MapContext *ctx,
                                                                                                 DataNode *node,
                                                                                                 TargetTree *target);
/* With the denied operations, this completes the counters that have a handler. The IETF
   denied-notifications counter has none on this side, and its leaf on the IETF side is bound to a
   default handler. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_leaf_lvla_aaanacm_counters_denieddatawrites(MapContext *ctx,
                                                                                               DataNode *node,
                                                                                               TargetTree *target);
/* Containers without a mapping: weak names bound to the default container handler. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                                     TargetTree *target);
/* The IETF counters stand directly under nacm, so this level has no node to create. The two leaf
   handlers carry the values past it. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_cont_lvla_aaanacm_counters(MapContext *ctx, DataNode *node,
                                                                              uint32_t count, TargetTree *target);

/* Augment hooks: foreign content is accepted and dropped. */
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);
/* Same contract as the configuration hooks: foreign nodes in the counter data lead neither to IETF
   output nor to a refusal. */
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_parse_augments(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t __ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments(MapContext *ctx,
                                                                                          DataNode *node,
                                                                                          TargetTree *target);
uint32_t ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm_counters_parse_augments(MapContext *ctx, DataNode *node,
                                                                                        TargetTree *target);

/* ---- IETF to native: callbacks ---- */

/* Top container: a delete or remove of the IETF nacm container removes the native /nacm container. */
uint32_t nacm_top_cb(MapContext *ctx, DataNode *node, uint32_t count, TargetTree *target);
/* rpc-name and path cases of a rule: the native rule-type container's type and value leaves. */
uint32_t ietf_rule_type(MapContext *ctx, DataNode *node, TargetTree *target);
/* access-operations of a rule: the six native operation flags. */
uint32_t ietf_ops(MapContext *ctx, DataNode *node, TargetTree *target);

/* ---- IETF to native: node handlers and default handlers ---- */

/* Default handlers: nodes without a native counterpart; they add nothing. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_list(MapContext *ctx, DataNode *node, TargetTree *target);
/* Bound to IETF leaves that the native model cannot hold. A request that carries such a leaf is
   not refused because of it: the default adds nothing, whereas foreign content goes to the augment
   hooks, which can refuse it. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_leaf(MapContext *ctx, DataNode *node, TargetTree *target);
/* Carries count for the same reason as the container defaults of the native models: it has to fit
   the call made for a container. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_duck_map_container(MapContext *ctx, DataNode *node, uint32_t count,
                                                             TargetTree *target);

/* Node handlers: global names, and the weak aliases (without the leading "__") that callers use. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                           TargetTree *target);
/* Only a delete or remove of the whole container leads to a native write in nacm_top_cb; otherwise
   the callback adds nothing and returns 0. For a delete it first changes the node's own op to
   remove and marks the op as explicit, then adds /nacm with that node. In NETCONF, remove succeeds
   when the data is absent and delete does not, so the native side does not fail on an empty
   configuration. The change stays in the node after the call. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm(MapContext *ctx, DataNode *node, uint32_t count,
                                                         TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node, uint32_t count,
                                                                  TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_cont_lvla_nacm_groups(MapContext *ctx, DataNode *node, uint32_t count,
                                                                TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_groups_group(MapContext *ctx, DataNode *node,
                                                                      TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist(MapContext *ctx, DataNode *node,
                                                                    TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist(MapContext *ctx, DataNode *node, TargetTree *target);
/* One IETF level becomes two native ones here, since a rule must be placed under rules/rule. When
   a delete expands the rule entry, ietf_rule_type can be handed the entry itself and not an
   rpc-name or path leaf; it then adds nothing and returns 0. In an edit that is not a delete, the
   same tag gives YMAP_E_INVALID_ARG. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node,
                                                                         TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_list_lvla_nacm_rulelist_rule(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_readdefault(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_writedefault(MapContext *ctx, DataNode *node,
                                                                      TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_execdefault(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enableexternalgroups(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniedoperations(MapContext *ctx, DataNode *node,
                                                                          TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_denieddatawrites(MapContext *ctx, DataNode *node,
                                                                          TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name(MapContext *ctx, DataNode *node,
                                                                      TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_name(MapContext *ctx, DataNode *node,
                                                                    TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                          TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_group_username(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name(MapContext *ctx, DataNode *node,
                                                                         TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_name(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group(MapContext *ctx, DataNode *node,
                                                                          TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rulelist_group(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_name(MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename(MapContext *ctx, DataNode *node,
                                                                           TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_modulename(MapContext *ctx, DataNode *node,
                                                                         TargetTree *target);
/* In an edit, ietf_rule_type turns rpc-name "get-config" into two native leaves: type
   "protocol-operation", then value "get-config". Both carry the node, so its operation applies to
   the pair. The value is still written when the type fails, and the first failure is the one
   returned. In a read both leaves are added without an operation node and serve as a filter. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname(MapContext *ctx, DataNode *node,
                                                                           TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rpcname_rpcname(MapContext *ctx, DataNode *node,
                                                                         TargetTree *target);
/* Works like rpc-name but with type "data-node"; the callback tells the two apart by the node's
   tag alone. The path text is copied as it stands. A read with no value, or one made only of
   spaces, selects the whole native rule-type container, since there is no content to match. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_path_path(MapContext *ctx, DataNode *node, TargetTree *target);
/* For an edit with "read exec", ietf_ops makes eight writes: six of "0", then "1" for read and for
   exec. The clearing must come first, or a flag from an earlier configuration would stay set and
   widen the rule. With "*" only the all flag ends at "1". An empty text is valid and leaves all
   six at "0", but a null value gives YMAP_E_BAD_VALUE. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);
/* A read with content is an exact match on the whole set. "read exec" filters on read and exec at
   "1" and the other four at "0", so a rule that also permits create is not selected. An unknown
   token gives YMAP_E_BAD_VALUE and a sixth token YMAP_E_INVALID_ARG, in both cases before any
   filter leaf has been added. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_accessoperations(MapContext *ctx, DataNode *node,
                                                                               TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action(MapContext *ctx, DataNode *node,
                                                                       TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_action(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment(MapContext *ctx, DataNode *node,
                                                                        TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_rule_comment(MapContext *ctx, DataNode *node,
                                                                      TargetTree *target);

/* Leaves without a native counterpart: weak names bound to the default leaf handler. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_enablenacm(MapContext *ctx, DataNode *node,
                                                                    TargetTree *target);
/* Has no native source to read from: the native counters translated by this library are denied
   operations and denied data writes. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_deniednotifications(MapContext *ctx, DataNode *node,
                                                                             TargetTree *target);
/* The third case of the IETF rule-type choice. Only rpc-name and path have a native type in the
   callback's table, so ietf_rule_type would refuse this tag in an edit. The default leaf handler
   adds nothing instead, and the notification name does not reach the native rule. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_leaf_lvla_nacm_notificationname_notificationname(MapContext *ctx,
                                                                                           DataNode *node,
                                                                                           TargetTree *target);

/* ---- IETF to native: entry and augment hooks ---- */

/* Entry: translates an IETF NACM request subtree (the nacm container) into the native request. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm(MapContext *ctx, DataNode *node, TargetTree *target);

/* Augment hooks: foreign content inside an IETF container or list entry is refused when the request
 * would add it (error_element = its tag) and passed over otherwise.  Global names and weak aliases. */
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments(MapContext *ctx, DataNode *node,
                                                                     TargetTree *target);
/* This direction is stricter than the native one because a client's edit is at stake: content that
   cannot be stored has to be reported, not lost without notice. The tag left in error_element
   tells the client which node was refused. A read or a delete stores nothing new, so foreign
   content is passed over there. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_parse_augments(MapContext *ctx, DataNode *node, TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_parse_augments(MapContext *ctx, DataNode *node,
                                                                          TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments(MapContext *ctx, DataNode *node,
                                                                                  TargetTree *target);
/* The error text belongs to the request. ymap::set_error_element releases the previous text before
   storing a copy of the new one, so a request holds at most one refused name, the latest. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_groups_group_parse_augments(MapContext *ctx, DataNode *node,
                                                                                TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments(MapContext *ctx, DataNode *node,
                                                                              TargetTree *target);
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_parse_augments(MapContext *ctx, DataNode *node,
                                                                            TargetTree *target);
uint32_t __ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments(MapContext *ctx, DataNode *node,
                                                                                   TargetTree *target);
/* The innermost of the five IETF hooks, against ten for the native configuration. The difference
   is made up of the native wrappers rulelist-classes, group-names and rules, and of the rule-type
   and access-operations containers, which have no container of their own on the IETF side. */
uint32_t ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm_rulelist_rule_parse_augments(MapContext *ctx, DataNode *node,
                                                                                 TargetTree *target);

#ifdef __cplusplus
}
#endif

#endif
