// What the engine's units share: quiet libyang calls and the per-tree evaluation of rule paths.
#pragma once

#include <libyang/libyang.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ymap_acm/acm.hpp"

namespace ymacm
{

// Keeps libyang from printing or storing messages on this thread while it lives: the engine
// reports unusable rules itself, and bad paths are a normal case for it.
class QuietLog
{
  public:
    QuietLog() { ly_temp_log_options(&kNone); }
    ~QuietLog() { ly_temp_log_options(nullptr); }
    QuietLog(const QuietLog &) = delete;
    QuietLog &operator=(const QuietLog &) = delete;

  private:
    static inline uint32_t kNone = 0;
};

// The nodes each rule path selects in one data tree, evaluated the first time a decision needs it.
// Equal path texts are evaluated once.  Nodes are only compared, never read, so the sets stay
// usable while nodes of the tree are being freed.
class Snapshot::PathMatcher
{
  public:
    explicit PathMatcher(const lyd_node *any_node_of_tree) : tree_(any_node_of_tree) {}
    bool selects(std::string_view path, const lyd_node *node); // `path` outlives the matcher
    bool unevaluated(std::string_view path) const;             // after selects(): the XPath was not run

  private:
    bool tests_untyped(std::string_view path) const;

    const lyd_node *tree_;
    std::unordered_set<std::string_view> unevaluated_;
    std::unordered_map<std::string_view, std::unordered_set<const lyd_node *>> selected_;
};

// Module name of a data or schema node.
inline const char *module_of(const lysc_node *schema)
{
    return schema->module->name;
}

inline bool module_matches(const Rule &rule, std::string_view module)
{
    return rule.module == "*" || rule.module == module;
}

int access_bit(Access access); // 0 for kCreate ... 4 for kExec

// The schema node of an opaque leaf or leaf-list entry held by a typed node: a value its context
// cannot type (a rule's path without prefixes, or into a module the context does not hold) is still
// that leaf.  Null for every other node.
const lysc_node *opaque_leaf_schema(const lyd_node *node);

} // namespace ymacm
