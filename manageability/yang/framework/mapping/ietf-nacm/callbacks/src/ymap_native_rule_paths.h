/* Paths of the native rule's rule-type and access-operations containers, shared by the callbacks of
 * both directions.  Internal to the library. */
#ifndef YMAP_NATIVE_RULE_PATHS_H
#define YMAP_NATIVE_RULE_PATHS_H

#define YMAP_NATIVE_RULE_PATH "/nacm/rulelist-classes/rulelist-class/rules/rule"
#define YMAP_NATIVE_RULE_TYPE_PATH YMAP_NATIVE_RULE_PATH "/rule-type"
#define YMAP_NATIVE_ACCESS_OPERATIONS_PATH YMAP_NATIVE_RULE_PATH "/access-operations"

#endif
