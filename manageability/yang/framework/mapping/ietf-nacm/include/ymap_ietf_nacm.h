/* Public interface of the ietf-netconf-acm mapping library: result codes and every exported function,
 * so that a host can call them directly or resolve them by name. */
#ifndef YMAP_IETF_NACM_H
#define YMAP_IETF_NACM_H

#include "yfw_map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes.  0 is success; the library's own codes share the high 16 bits 0xAAF2.  Any other
 * non-zero code comes unchanged from a framework call. */
#define YMAP_OK                    0x00000000u
#define YMAP_E_INVALID_ARG         0xAAF2A000u
#define YMAP_E_INTERNAL            0xAAF29E00u
#define YMAP_E_UNSUPPORTED_TAG     0xAAF2EC00u
#define YMAP_E_KEY                 0xAAF2EE00u
#define YMAP_E_KEY_DELETE          0xAAF2F000u
#define YMAP_SUBTREE_DONE          0xAAF2F400u
#define YMAP_E_UNSUPPORTED_AUGMENT 0xAAF2F600u
#define YMAP_E_BAD_VALUE           0xAAF2FC00u

/* Namespaces of the three models. */
#define YMAP_IETF_NACM_NS  "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
#define YMAP_NATIVE_CFG_NS "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"
#define YMAP_NATIVE_OPER_NS "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-oper"

/* Native rule callbacks: native rule-type and access-operations containers to IETF leaves. */
uint32_t qm_rule_type(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target);
uint32_t qm_ops(MapContext *ctx, DataNode *node, int32_t child_count, TargetTree *target);

/* ---- Native configuration to IETF (Tarsel-ZEPH-QM-aaa-nacm-cfg): entry, handlers, hooks ---- */

/* ---- Native counters to IETF (Tarsel-ZEPH-QM-aaa-nacm-oper): entry, handlers, hooks ---- */

/* ---- IETF to native: callbacks ---- */

/* ---- IETF to native: node handlers and default handlers ---- */

/* ---- IETF to native: entry and augment hooks ---- */

#ifdef __cplusplus
}
#endif

#endif
