// What a translation could not carry over, and where a refusal stands.
//
// IETF to native: the walk marks each source node it maps (mark bit 0x02, or a map_state); a node
// left unmarked was passed over.  Three IETF nodes are walked and marked but have no native form
// (enable-nacm, notification-name, denied-notifications): they are named by the table below.
// Native to IETF: that walk writes no marks, so the source is checked against the native nodes the
// walk translates, and values are checked against what the standard module accepts.
#include "findings.hpp"
#include "ymap_records.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

#include "ymap_ietf_nacm.h"

namespace ymapcli
{

namespace
{

constexpr int32_t kOpDelete = 3;
constexpr int32_t kOpRemove = 4;

// Most tags differ from the one sought in their first letter: that test comes first.
bool tag_is(const DataNode *node, const char *tag)
{
    return node->tag != nullptr && node->tag[0] == tag[0] && std::strcmp(node->tag, tag) == 0;
}

bool ns_is(const DataNode *node, const char *ns)
{
    return node->ns != nullptr && std::strcmp(node->ns, ns) == 0;
}

bool has_children(const DataNode *node)
{
    return (node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr && node->child_count > 0;
}

const DataNode *child(const DataNode *node, const char *tag)
{
    if (!has_children(node))
        return nullptr;
    for (uint32_t i = 0; i < node->child_count; ++i)
        if (tag_is(&node->children[i], tag))
            return &node->children[i];
    return nullptr;
}

bool is_read(int32_t kind)
{
    return ymap_kind_is_read(kind) != 0;
}

// The key leaf of a list entry, by namespace and list name (the keys of the models in yang/).
const char *list_key(const DataNode *node)
{
    struct Key {
        const char *ns;
        const char *list;
        const char *key;
    };
    static const Key kKeys[] = {
        {YMAP_IETF_NACM_NS, "group", "name"},
        {YMAP_IETF_NACM_NS, "rule-list", "name"},
        {YMAP_IETF_NACM_NS, "rule", "name"},
        {YMAP_NATIVE_CFG_NS, "group", "group-name"},
        {YMAP_NATIVE_CFG_NS, "rulelist-class", "rulelist-name"},
        {YMAP_NATIVE_CFG_NS, "rule", "rule-name"},
    };
    if (!has_children(node))
        return nullptr;
    for (const Key &k : kKeys)
        if (ns_is(node, k.ns) && tag_is(node, k.list))
            return k.key;
    return nullptr;
}

bool is_top(const DataNode *node)
{
    return node->parent == nullptr ||
           (node->parent->ns != nullptr && std::strcmp(node->parent->ns, yhost::NETCONF_BASE_NS) == 0);
}

// A source text as a message shows it: tabs and line ends escaped, a long text cut.
std::string shown(std::string_view text)
{
    constexpr size_t kShown = 60;
    std::string out;
    for (char c : text.substr(0, kShown)) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    if (text.size() > kShown)
        out += "...";
    return out;
}

std::string quoted(const char *text)
{
    const char quote = std::strchr(text, '\'') != nullptr ? '"' : '\'';
    return quote + shown(text) + quote;
}

// The effective edit operation of a node: its own, else its nearest ancestor's; -1 for none.
int32_t effective_op(const DataNode *node)
{
    for (; node != nullptr; node = node->parent)
        if (node->flags & YMAP_FLAG_EXPLICIT_OP)
            return node->op;
    return -1;
}

bool is_delete(int32_t op)
{
    return op == kOpDelete || op == kOpRemove;
}

// The last step of node_path(): "/tag", with the key in a predicate for a list entry.
void append_step(const yhost::SourceTree &tree, const DataNode *node, std::string *out)
{
    *out += '/';
    *out += node->tag != nullptr ? node->tag : "?";
    if (const char *key = list_key(node)) {
        // A key the walk added to name the entry is not part of the input.
        const DataNode *value = child(node, key);
        if (value != nullptr && !has_children(value) && (tree.line(value) != 0 || tree.line(node) == 0)) {
            *out += '[';
            *out += key;
            *out += '=';
            *out += quoted(value->value != nullptr ? value->value : "");
            *out += ']';
        }
    }
}

// node_path() and node_place() added to *out; with `parent`, the path of the node's parent is taken
// from it when it holds that parent's, else made there.
void append_path(const yhost::SourceTree &tree, const DataNode *node, std::string *out,
                 Lines::ParentPath *parent = nullptr)
{
    if (node == nullptr)
        return;
    if (!is_top(node) && parent == nullptr) {
        append_path(tree, node->parent, out);
    } else if (!is_top(node)) {
        if (parent->node != node->parent) {
            parent->path.clear();
            append_path(tree, node->parent, &parent->path);
            parent->node = node->parent;
        }
        *out += parent->path;
    }
    append_step(tree, node, out);
}

void append_place(const yhost::SourceTree &tree, const DataNode *node, std::string *out,
                  Lines::ParentPath *parent = nullptr)
{
    append_path(tree, node, out, parent);
    if (const uint32_t line = tree.line(node)) {
        *out += " (line ";
        *out += std::to_string(line);
        *out += ')';
    }
}

} // namespace

std::string node_path(const yhost::SourceTree &tree, const DataNode *node)
{
    std::string path;
    append_path(tree, node, &path);
    return path;
}

std::string node_place(const yhost::SourceTree &tree, const DataNode *node)
{
    std::string place;
    append_place(tree, node, &place);
    return place;
}

// ---------------------------------------------------------------- IETF to native
namespace
{

struct IetfWalk {
    const yhost::SourceTree &tree;
    int32_t kind;
    const GivenOps &given;
    std::vector<Finding> *out;
    const DataNode *top = nullptr, *stand_in = nullptr; // the marks of `top` are read on `stand_in`

    void note(const DataNode *node, const std::string &what) { out->push_back({node, what, false}); }

    // The nodes the plug-in walks and marks but writes nothing for.
    void known_loss(const DataNode *node)
    {
        const bool read = is_read(kind);
        if (tag_is(node, "enable-nacm") && !read)
            note(node, "not carried over: the native configuration keeps its own enable-nacm, so the device "
                       "enforces access control or not as it did before");
        else if (tag_is(node, "enable-nacm"))
            note(node, "not carried over: the native read does not select enable-nacm");
        else if (tag_is(node, "notification-name") && read)
            note(node, "not carried over: the native read cannot match a notification name and selects rules "
                       "of every rule type");
        else if (tag_is(node, "notification-name") && !is_delete(given.effective(node)))
            note(node, notification_loss(node));
        else if (tag_is(node, "denied-notifications"))
            note(node, "not carried over: the device counts no denied notifications");
        else if (tag_is(node, "rule") && !read && writes_whole(node) && child(node, "access-operations") == nullptr)
            note(node, "has no access-operations, which RFC 8341 reads as '*' (every operation), but the native "
                       "rule gets no flag set and applies to no operation");
    }

    // A create or replace writes the whole entry: what it leaves out is not kept from before.
    bool writes_whole(const DataNode *node) const
    {
        const int32_t op = given.effective(node);
        return op == YMAP_OP_REPLACE || op == YMAP_OP_CREATE;
    }

    static std::string notification_loss(const DataNode *node)
    {
        const DataNode *module = node->parent != nullptr ? child(node->parent, "module-name") : nullptr;
        const char *name = module != nullptr && module->value != nullptr ? module->value : "*";
        return "not carried over: the native rule has no rule type and applies to every operation of module " +
               quoted(name);
    }

    void visit(const DataNode *node)
    {
        const bool mapped = (node->mark & YMAP_MARK_MAPPED) != 0 || node->map_state != 0;
        if (!mapped && !carried_by_parent(node)) {
            if (tree.line(node) == 0)
                return; // not in the input: a key the walk added to name an entry
            const bool counter = tag_is(node, "denied-operations") || tag_is(node, "denied-data-writes");
            note(node, counter && kind == YMAP_KIND_GET_CONFIG
                           ? "not carried over: counters are read only in a get (--kind get)"
                           : "not carried over");
            return;
        }
        known_loss(node);
        if (has_children(node))
            for (uint32_t i = 0; i < node->child_count; ++i)
                visit(&node->children[i]);
    }

    // Nodes the walk hands over whole rather than one by one: below a list entry or container under
    // a delete or remove, the entry goes as a unit (its key names the native entry) and its children
    // are not marked themselves.
    bool carried_by_parent(const DataNode *node) const
    {
        const DataNode *parent = node->parent;
        if (parent == nullptr || is_top(node))
            return false;
        if (parent == top)
            parent = stand_in;
        const bool parent_mapped = (parent->mark & YMAP_MARK_MAPPED) != 0 || parent->map_state != 0;
        return parent_mapped && is_delete(given.effective(node));
    }
};

} // namespace

void GivenOps::keep(const DataNode *node)
{
    if (node->flags & YMAP_FLAG_EXPLICIT_OP)
        ops_.emplace(node, node->op);
    for (uint32_t i = 0; has_children(node) && i < node->child_count; ++i)
        keep(&node->children[i]);
}

int32_t GivenOps::effective(const DataNode *node) const
{
    for (; node != nullptr; node = node->parent)
        if (node->flags & YMAP_FLAG_EXPLICIT_OP) {
            const auto kept = ops_.find(node);
            return kept != ops_.end() ? kept->second : node->op;
        }
    return -1;
}

void ietf_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const GivenOps &given,
                 std::vector<Finding> *out)
{
    IetfWalk walk{tree, kind, given, out};
    walk.visit(top);
}

void ietf_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const GivenOps &given, Lines *out)
{
    ietf_losses(tree, top, top, kind, given, out);
}

void ietf_losses(const yhost::SourceTree &tree, const DataNode *stand_in, const DataNode *top, int32_t kind,
                 const GivenOps &given, Lines *out)
{
    std::vector<Finding> found;
    IetfWalk walk{tree, kind, given, &found, top, stand_in};
    walk.visit(stand_in);
    for (const Finding &f : found)
        out->add(f.node, f.what);
}

// ---------------------------------------------------------------- namespace prefixes in paths
namespace
{

// Whether `prefix` is declared where `node` stands (on it or on an element around it).
bool in_scope(const yhost::SourceTree &tree, const DataNode *node, const std::string &prefix)
{
    for (; node != nullptr; node = node->parent)
        for (const auto &entry : tree.prefixes(node))
            if (entry.first == prefix)
                return true;
    return false;
}

// Each "prefix:" of a path value that is not declared where the value stands.
std::vector<std::string> undeclared_prefixes(const yhost::SourceTree &tree, const DataNode *value)
{
    std::vector<std::string> missing;
    std::string_view text = value->value != nullptr ? value->value : "";
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != ':')
            continue;
        size_t from = at;
        while (from > 0 && (std::isalnum(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '_' ||
                            text[from - 1] == '-' || text[from - 1] == '.'))
            --from;
        if (from == at || !(from == 0 || text[from - 1] == '/' || text[from - 1] == '[' || text[from - 1] == ' '))
            continue;
        std::string prefix(text.substr(from, at - from));
        if (!in_scope(tree, value, prefix))
            missing.push_back(std::move(prefix));
    }
    return missing;
}

void path_faults(const yhost::SourceTree &tree, const DataNode *node, std::vector<Finding> *out)
{
    if (tag_is(node, "path") && !has_children(node) && !is_delete(effective_op(node)))
        for (const std::string &prefix : undeclared_prefixes(tree, node))
            out->push_back({node, "has no valid native form: prefix '" + prefix + "' is not declared", true});
    for (uint32_t i = 0; has_children(node) && i < node->child_count; ++i)
        path_faults(tree, &node->children[i], out);
}

} // namespace

void ietf_path_faults(const yhost::SourceTree &tree, const DataNode *top, std::vector<Finding> *out)
{
    path_faults(tree, top, out);
}

// ---------------------------------------------------------------- native to IETF
namespace
{

// The native nodes the walk translates, as a tree of names (the top elements at the root), each
// with the check its value needs.
enum class Check { None, Action, Boolean, Name, GroupName, RuleListGroup, OrderingIndex, Rule };

struct NativeNode {
    const char *tag;
    const NativeNode *children;
    size_t count;
    Check check;
};

template <size_t N>
constexpr NativeNode node(const char *tag, const NativeNode (&children)[N], Check check = Check::None)
{
    return {tag, children, N, check};
}
constexpr NativeNode leaf(const char *tag, Check check = Check::None)
{
    return {tag, nullptr, 0, check};
}

constexpr NativeNode kRuleType[] = {leaf("type"), leaf("value")};
constexpr NativeNode kFlags[] = {leaf("create"), leaf("read"), leaf("update"),
                                 leaf("delete"), leaf("exec"), leaf("all")};
constexpr NativeNode kRuleChildren[] = {leaf("ordering-index", Check::OrderingIndex),
                                        leaf("rule-name", Check::Name),
                                        leaf("module-name"),
                                        node("rule-type", kRuleType),
                                        node("access-operations", kFlags),
                                        leaf("action", Check::Action),
                                        leaf("comment")};
constexpr NativeNode kRules[] = {node("rule", kRuleChildren, Check::Rule)};
constexpr NativeNode kGroupNames[] = {leaf("group-name", Check::RuleListGroup)};
constexpr NativeNode kRuleListChildren[] = {leaf("ordering-index", Check::OrderingIndex),
                                            leaf("rulelist-name", Check::Name), node("group-names", kGroupNames),
                                            node("rules", kRules)};
constexpr NativeNode kRuleLists[] = {node("rulelist-class", kRuleListChildren)};
constexpr NativeNode kGroupChildren[] = {leaf("group-name", Check::GroupName), leaf("user-name", Check::Name)};
constexpr NativeNode kGroups[] = {node("group", kGroupChildren)};
constexpr NativeNode kNacmChildren[] = {leaf("read-default", Check::Action),
                                        leaf("write-default", Check::Action),
                                        leaf("exec-default", Check::Action),
                                        leaf("enable-external-groups", Check::Boolean),
                                        node("groups", kGroups),
                                        node("rulelist-classes", kRuleLists)};
constexpr NativeNode kCounterChildren[] = {leaf("denied-operations"), leaf("denied-data-writes")};
constexpr NativeNode kOperChildren[] = {node("counters", kCounterChildren)};
constexpr NativeNode kTops[] = {node("nacm", kNacmChildren), node("aaa-nacm", kOperChildren)};
constexpr NativeNode kTop{"", kTops, 2, Check::None};

bool is_flag(const DataNode *node)
{
    for (const NativeNode &flag : kFlags)
        if (tag_is(node, flag.tag))
            return true;
    return false;
}

const NativeNode *native_child(const NativeNode *parent, const DataNode *node)
{
    for (size_t i = 0; i < parent->count; ++i)
        if (tag_is(node, parent->children[i].tag))
            return &parent->children[i];
    return nullptr;
}

// A leaf written without text (<action/>, <action></action>): the empty value.
bool is_empty_text(const DataNode *node)
{
    return (node->value == nullptr || node->value[0] == '\0') && !has_children(node);
}

struct NativeWalk {
    const yhost::SourceTree &tree;
    int32_t kind;
    Lines *out;
    const NativePart *part = nullptr; // null: the whole top element
    const char *own_ns = nullptr;     // the last native namespace text met

    void note(const DataNode *node, const std::string &what) { out->add(node, what); }
    void invalid(const DataNode *node, const std::string &why) { note(node, "has no valid IETF form: " + why); }

    void visit(const DataNode *node, const NativeNode *parent_schema)
    {
        const char *ns = node->ns;
        // The reader gives equal namespaces one text: compare the texts once per text met.
        if (ns != nullptr && ns != own_ns &&
            (std::strcmp(ns, YMAP_NATIVE_CFG_NS) == 0 || std::strcmp(ns, YMAP_NATIVE_OPER_NS) == 0))
            own_ns = ns;
        const bool own = ns != nullptr && ns == own_ns;
        const NativeNode *schema = own ? native_child(parent_schema, node) : nullptr;
        // A part other than the first leaves the top element and the cut node themselves alone.
        const bool checked = part == nullptr || part->head || (node != part->cut && node != part->cut->parent);
        if (schema == nullptr) {
            if (checked)
                note(node, tag_is(node, "enable-nacm") && own
                               ? "not carried over: the IETF configuration gets no enable-nacm, which the standard "
                                 "reads as true"
                               : "not carried over");
            return;
        }
        if (checked && parent_schema == &kOperChildren[0] && !is_read_with_state())
            note(node, "not carried over: counters are translated only in a get (--kind get)");
        if (checked)
            check_value(node, schema);
        if (part != nullptr && (node == part->cut || node == part->cut->parent)) {
            visit_part(node, schema);
            return;
        }
        if (has_children(node))
            for (uint32_t i = 0; i < node->child_count; ++i)
                visit(&node->children[i], schema);
    }

    bool is_read_with_state() const { return kind == YMAP_KIND_GET; }

    // The children of the top element or the cut node that the part covers: the cut node's entries
    // in its range; the top element's children before the cut node in the first part, after it in
    // the last.
    void visit_part(const DataNode *node, const NativeNode *schema)
    {
        if (!has_children(node))
            return;
        if (node == part->cut) {
            for (uint32_t i = part->from; i < part->to && i < node->child_count; ++i)
                visit(&node->children[i], schema);
            return;
        }
        const auto at = static_cast<uint32_t>(part->cut - node->children);
        for (uint32_t i = 0; i < node->child_count; ++i)
            if (i == at || (i < at ? part->head : part->tail))
                visit(&node->children[i], schema);
    }

    void check_value(const DataNode *node, const NativeNode *schema)
    {
        switch (schema->check) {
        case Check::None:
            break;
        case Check::Action:
        case Check::Boolean:
            if (is_empty_text(node))
                invalid(node, schema->check == Check::Boolean ? "the empty text is no boolean value"
                                                              : "the empty text is no action value");
            break;
        case Check::Name:
        case Check::GroupName:
        case Check::RuleListGroup:
            check_name(node, schema->check);
            break;
        case Check::OrderingIndex:
            check_ordering_index(node);
            break;
        case Check::Rule:
            check_rule(node);
            break;
        }
    }

    // Names are at least one character long; a group's name never begins with "*", and a rule list
    // names either "*" (every group) or a group.
    void check_name(const DataNode *node, Check check)
    {
        if (is_empty_text(node))
            invalid(node, "names are at least one character long");
        else if (check != Check::Name && node->value != nullptr && node->value[0] == '*' &&
                 !(check == Check::RuleListGroup && node->value[1] == '\0'))
            invalid(node, "group names may not begin with '*'");
    }

    void check_ordering_index(const DataNode *node)
    {
        const DataNode *parent = node->parent;
        const char *key = parent != nullptr ? list_key(parent) : nullptr;
        const DataNode *name = key != nullptr ? child(parent, key) : nullptr;
        if (node->value != nullptr &&
            (name == nullptr || name->value == nullptr || std::strcmp(name->value, node->value) != 0))
            note(node, "not carried over: the IETF entry is placed by its position in the document");
    }

    void check_rule(const DataNode *rule)
    {
        if (child(rule, "action") == nullptr)
            invalid(rule, "a rule needs an action");
        if (const DataNode *type = child(rule, "rule-type"))
            check_rule_type(type);
        if (const DataNode *ops = child(rule, "access-operations"))
            check_flags(ops);
        else
            note(rule, "has no access-operations, and the IETF rule without access-operations applies to every "
                       "operation ('*')");
    }

    void check_rule_type(const DataNode *rule_type)
    {
        const DataNode *type = child(rule_type, "type");
        const DataNode *value = child(rule_type, "value");
        const bool known_type =
            type != nullptr && type->value != nullptr &&
            (std::strcmp(type->value, "data-node") == 0 || std::strcmp(type->value, "protocol-operation") == 0);
        if (!known_type || value == nullptr || value->value == nullptr) {
            note(rule_type, "not carried over: the IETF rule gets no rule type and applies to every operation "
                            "of its module");
            return;
        }
        if (std::strcmp(type->value, "data-node") == 0)
            check_prefixes(value);
    }

    // Each "prefix:" of a data-node path must be declared where the value stands, so that the IETF
    // output can declare it on the path leaf.
    void check_prefixes(const DataNode *value)
    {
        for (const std::string &prefix : undeclared_prefixes(tree, value))
            invalid(value, "prefix '" + prefix + "' is not declared");
    }

    void check_flags(const DataNode *ops)
    {
        bool all = false, other = false, any_value = false;
        for (uint32_t i = 0; has_children(ops) && i < ops->child_count; ++i) {
            const DataNode *leaf = &ops->children[i];
            if (!is_flag(leaf))
                continue;
            if (leaf->value == nullptr && !has_children(leaf))
                note(leaf, "not carried over: a flag is 1 or 0, and an empty flag counts as not set");
            if (leaf->value == nullptr)
                continue;
            any_value = true;
            const bool set = std::strcmp(leaf->value, "1") == 0;
            if (!set && std::strcmp(leaf->value, "0") != 0)
                note(leaf, "not carried over: a flag is 1 or 0, and " + quoted(leaf->value) + " counts as not set");
            (tag_is(leaf, "all") ? all : other) |= set;
        }
        if (all && other)
            invalid(ops, "'*' may only stand alone, but all is set together with other operations");
        // Without a flag that has a value the IETF rule gets no access-operations at all.
        if (!any_value)
            note(ops, "not carried over: no flag is set, and the IETF rule without access-operations applies to "
                      "every operation ('*')");
    }
};

} // namespace

void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, Lines *out)
{
    NativeWalk walk{tree, kind, out};
    walk.visit(top, &kTop);
}

void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const NativePart &part, Lines *out)
{
    NativeWalk walk{tree, kind, out, &part};
    walk.visit(top, &kTop);
}

void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, std::vector<std::string> *out)
{
    Lines found;
    native_losses(tree, top, kind, &found);
    for (size_t i = 0; i < found.size(); ++i)
        out->push_back(found.line(tree, i));
}

// ---------------------------------------------------------------- lines
void Lines::add(const DataNode *node, std::string_view text)
{
    items_.emplace_back(node, &*texts_.emplace(text).first);
}

void Lines::append(Lines &&other)
{
    // The texts move over without a copy; those these lines hold already stay behind, and other's
    // lines that use them take these lines' own.
    texts_.merge(other.texts_);
    std::vector<std::pair<const std::string *, const std::string *>> kept; // other's text -> this one's
    for (const std::string &text : other.texts_)
        kept.emplace_back(&text, &*texts_.find(text));
    std::sort(kept.begin(), kept.end(), std::less<>());
    for (auto [node, text] : other.items_) {
        auto it = std::lower_bound(kept.begin(), kept.end(), text, [](const auto &entry, const std::string *t) {
            return std::less<>()(entry.first, t);
        });
        items_.emplace_back(node, it != kept.end() && it->first == text ? it->second : text);
    }
    other = Lines();
}

std::string Lines::line(const yhost::SourceTree &tree, size_t i) const
{
    std::string line;
    append_line(tree, i, &line);
    return line;
}

void Lines::append_line(const yhost::SourceTree &tree, size_t i, std::string *out, ParentPath *parent) const
{
    const auto &[node, text] = items_[i];
    if (node != nullptr) {
        append_place(tree, node, out, parent);
        *out += ' ';
    }
    *out += *text;
}

// ---------------------------------------------------------------- refusals
namespace
{

constexpr const char *kOperationNames[] = {"create", "read", "update", "delete", "exec", "*"};

bool is_operation(const std::string &token)
{
    for (const char *name : kOperationNames)
        if (token == name)
            return true;
    return false;
}

// Why an access-operations value is refused, or "" when it is not.
std::string operations_fault(const char *value)
{
    if (value == nullptr)
        return "access-operations has no value";
    std::vector<std::string> tokens;
    for (const char *at = value; *at != '\0';) {
        while (*at == ' ')
            ++at;
        const char *end = at;
        while (*end != '\0' && *end != ' ')
            ++end;
        if (end != at)
            tokens.emplace_back(at, end);
        at = end;
    }
    if (tokens.size() > 5)
        return quoted(value) + " names more than five operations";
    for (const std::string &token : tokens)
        if (!is_operation(token))
            return quoted(token.c_str()) + " is not an access operation (create, read, update, delete, exec or *)";
    return "";
}

} // namespace

Refusal locate_refusal(yhost::Request &request, uint32_t code)
{
    Refusal refusal;
    const DataNode *site = request.error_site();
    const char *element = request.state().error_element;
    if (site == nullptr)
        return refusal;
    refusal.node = site;
    if (element != nullptr) {
        if (const DataNode *named = child(site, element))
            refusal.node = named;
        else if (!tag_is(site, element))
            refusal.why = "no '" + std::string(element) + "' in it";
    }
    // The rule's access-operations, when its value is what the plug-in refuses.
    const DataNode *ops = tag_is(refusal.node, "access-operations") ? refusal.node : child(site, "access-operations");
    if (ops != nullptr && (code == YMAP_E_BAD_VALUE || code == YMAP_E_INVALID_ARG)) {
        std::string why = operations_fault(ops->value);
        if (!why.empty()) {
            refusal.node = ops;
            refusal.why = why;
        }
    }
    return refusal;
}

} // namespace ymapcli
