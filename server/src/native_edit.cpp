/*
 * Walks the plug-in's edit tree beside the native data and changes that data in place. apply()
 * resolves an edit node to its schema node and to the data node it stands for, carries out the
 * operation in force and goes down through apply_children(). The Editor handed along holds the
 * shared state: the change log, the refusal to fill in, and the places of removed entries, which a
 * later creation in the same edit looks up. The first refusal ends the walk with false.
 * ietf_path() and its helpers turn native nodes into the IETF names that refusals carry.
 */
#include "native_edit.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "ymap_ietf_nacm.h"

namespace ymapd
{

namespace
{

// Where a removed entry of a user-ordered list stood, so that an entry of the same key made again in
// the same edit (the plug-in writes a replace as remove, then merge) takes its old place: rule order
// is policy.
struct Place {
    // Compared by address together with the schema node and the key; null for a list at the top
    // level.
    const lyd_node *parent;
    const lysc_node *schema;
    std::string key;
    lyd_node *next; // the sibling that followed it, null at the end
};

// The state of one apply_native_edit() call, so remembered places do not outlive the edit. `top`
// points at the caller's tree pointer, because inserting or unlinking a top-level node can change
// which sibling is first.
struct Editor {
    const yhost::Target &edit;
    const ly_ctx *ctx;
    const lys_module *module;
    lyd_node **top;
    EditLog *log;
    Refusal *refusal;
    std::vector<Place> places;
};

// Fills in the refusal and returns false, so a caller can return its result directly. The path
// comes from the edit node and not from the data, so it can be given even when the data node does
// not exist.
bool refuse(Editor &editor, const char *tag, const yhost::TargetNode &at, const std::string &message,
            const std::string &element = "")
{
    *editor.refusal = {tag, ietf_path(editor.edit, &at), message, element};
    return false;
}

// Returns the first key leaf only; finding, creating and naming entries here all rest on lists
// having a single key.
const lysc_node *key_of(const lysc_node *list)
{
    for (const lysc_node *c = lysc_node_child(list); c != nullptr; c = c->next)
        if (c->flags & LYS_KEY)
            return c;
    return nullptr;
}

const yhost::TargetNode *child_named(const yhost::Target &tree, const yhost::TargetNode &node, const char *name)
{
    for (const yhost::TargetNode &c : tree.children(node))
        if (strcmp(tree.name(c), name) == 0)
            return &c;
    return nullptr;
}

// A null parent stands for the top level, whose siblings start at *top.
lyd_node *first_child(Editor &editor, lyd_node *parent)
{
    return parent != nullptr ? lyd_child(parent) : *editor.top;
}

// The data node the edit node stands for: same schema node, and for a list entry the same key, for a
// leaf-list entry the same value.  Default leaves count as absent; a container without contents that
// stands only for its children is found (an edit fills it) but counts as absent (see present()).
lyd_node *find_existing(Editor &editor, lyd_node *parent, const lysc_node *schema, const char *match)
{
    for (lyd_node *d = first_child(editor, parent); d != nullptr; d = d->next) {
        if (d->schema != schema || ((d->flags & LYD_DEFAULT) && (schema->nodetype & LYD_NODE_TERM)))
            continue;
        if (schema->nodetype == LYS_LIST) {
            // libyang keeps the keys in front of an entry's other children, so the first child is
            // the key.
            lyd_node *key = lyd_child(d);
            if (key != nullptr && strcmp(lyd_get_value(key), match) == 0)
                return d;
        } else if (schema->nodetype == LYS_LEAFLIST) {
            if (strcmp(lyd_get_value(d), match) == 0)
                return d;
        } else {
            return d;
        }
    }
    return nullptr;
}

// A container without presence has no existence of its own: while empty, or holding nothing but
// defaults, it can still be created, and deleting it is refused as data-missing.
bool present(const lyd_node *node)
{
    if (node == nullptr || (node->flags & LYD_DEFAULT))
        return false;
    return node->schema->nodetype != LYS_CONTAINER || (node->schema->flags & LYS_PRESENCE) || lyd_child(node);
}

bool user_ordered(const lysc_node *schema)
{
    return (schema->nodetype & (LYS_LIST | LYS_LEAFLIST)) && (schema->flags & LYS_ORDBY_USER);
}

// Unlinks the node and, for a user-ordered list, remembers what followed it. With entries A, B, C,
// removing A records B as its follower; removing B then changes A's follower to C and records C
// for B as well. Made again in the order A, B, each goes in before C, which gives A, B, C.
bool remove_node(Editor &editor, lyd_node *node)
{
    lyd_node *next = node->next;
    // A sibling of another schema node means that this entry was the last of its list.
    if (next != nullptr && next->schema != node->schema)
        next = nullptr;
    // Places that count on this node as their follower must move on to the next one, or an entry
    // would later be inserted before a node that is no longer in the tree.
    for (Place &p : editor.places)
        if (p.next == node)
            p.next = next;
    // A list entry is remembered by its key, a leaf-list entry by its own value; create() is given
    // the same string as `match`.
    if (user_ordered(node->schema))
        editor.places.push_back(
            {lyd_parent(node), node->schema, lyd_get_value(lyd_child(node) ? lyd_child(node) : node), next});
    // Comes last, because the steps above still read the node's parent, follower and key.
    editor.log->unlink(node, editor.top);
    return true;
}

// A new entry of a user-ordered list goes where an entry of its key was removed in this edit.
void restore_place(Editor &editor, lyd_node *made, const char *key)
{
    const lyd_node *parent = lyd_parent(made);
    // An entry that had no follower needs no move, since libyang adds a new instance behind the
    // existing ones.
    for (const Place &p : editor.places)
        if (p.parent == parent && p.schema == made->schema && p.key == key && p.next != nullptr) {
            lyd_insert_before(p.next, made);
            return;
        }
}

bool apply(Editor &editor, lyd_node *parent, const yhost::TargetNode &edit, int inherited);

// The key value of a yang:key predicate ("[prefix:name='value']"), or "" when it holds none.
std::string predicate_value(const std::string &predicate)
{
    // In "[a:n='r1']" the equals sign is at 4 and the opening quote at 5, so the search for the
    // closing quote starts at 6 and finds it at 8; substr(6, 2) gives "r1". Whatever character
    // follows the equals sign serves as the quote, so single and double quotes both work.
    size_t equals = predicate.find('=');
    if (equals == std::string::npos || equals + 1 >= predicate.size())
        return "";
    char quote = predicate[equals + 1];
    size_t end = predicate.find(quote, equals + 2);
    return end == std::string::npos ? "" : predicate.substr(equals + 2, end - equals - 2);
}

bool cannot_move(Editor &editor, const yhost::TargetNode &edit)
{
    return refuse(editor, "operation-failed", edit, "the entry cannot be moved: " + libyang_error(editor.ctx));
}

// Moves the written entry `node` where the edit's yang:insert asks: first or last among the entries
// of its list, or before or after the entry its yang:key names, which must exist.
bool place_entry(Editor &editor, lyd_node *node, const yhost::TargetNode &edit)
{
    const yhost::Target::Annotation *annotation = editor.edit.annotation(edit);
    // Without an order annotation the entry stays where creation or the existing data put it.
    if (annotation == nullptr || annotation->order == nullptr)
        return true;
    const yhost::Target::Order &order = *annotation->order;
    // `first` and `last` may turn out to be the node itself, which then needs no move. `anchor`
    // leaves the node out, so an entry that names itself as its anchor is refused like one that
    // names a missing entry.
    lyd_node *first = nullptr, *last = nullptr, *anchor = nullptr;
    std::string key = predicate_value(order.key);
    for (lyd_node *d = lyd_first_sibling(node); d != nullptr; d = d->next) {
        if (d->schema != node->schema)
            continue;
        first = first != nullptr ? first : d;
        last = d;
        if (d != node && lyd_child(d) != nullptr && key == lyd_get_value(lyd_child(d)))
            anchor = d;
    }
    LY_ERR moved = LY_SUCCESS;
    // The log is told before the insertion, while the node still stands in its old position.
    if (order.insert == "first" && first != node) {
        editor.log->moved(node);
        moved = lyd_insert_before(first, node);
    } else if ((order.insert == "last" || order.insert.empty()) && last != node) {
        editor.log->moved(node);
        moved = lyd_insert_after(last, node);
    }
    // `moved` is still LY_SUCCESS when the entry already stood in the right place. An empty insert
    // value counts as "last".
    if (order.insert == "first" || order.insert == "last" || order.insert.empty())
        return moved == LY_SUCCESS || cannot_move(editor, edit);
    // What is left needs an anchor: "before" goes in front of it, and any other value behind it.
    if (anchor == nullptr) {
        *editor.refusal = {"bad-attribute", ietf_path(editor.edit, &edit),
                           "yang:insert=\"" + order.insert + "\": the entry '" + key +
                               "' that yang:key names does not exist",
                           editor.edit.name(edit)};
        // YANG sets this pair, bad-attribute with missing-instance, for an insertion point that
        // does not exist.
        editor.refusal->bad_attribute = "key";
        editor.refusal->app_tag = "missing-instance";
        return false;
    }
    editor.log->moved(node);
    moved = order.insert == "before" ? lyd_insert_before(anchor, node) : lyd_insert_after(anchor, node);
    return moved == LY_SUCCESS || cannot_move(editor, edit);
}

// Takes out every child but the list key.
void clear_children(Editor &editor, lyd_node *node)
{
    // Used by replace. The key stays because the entry is still found and named by it. Removed
    // children are not added to `places`, so list entries that the replace brings back follow the
    // order of the edit unless yang:insert says otherwise.
    lyd_node *child = lyd_child(node);
    while (child != nullptr) {
        // Read before the unlink, which cuts the child off from its siblings.
        lyd_node *next = child->next;
        if (!(child->schema != nullptr && (child->schema->flags & LYS_KEY)))
            editor.log->unlink(child, editor.top);
        child = next;
    }
}

// `op` is what children without an operation of their own inherit. Stops at the first child
// refused, with the children before it already applied.
bool apply_children(Editor &editor, lyd_node *node, const yhost::TargetNode &edit, int op)
{
    const lysc_node *key = node->schema->nodetype == LYS_LIST ? key_of(node->schema) : nullptr;
    for (const yhost::TargetNode &c : editor.edit.children(edit)) {
        if (key != nullptr && strcmp(editor.edit.name(c), key->name) == 0)
            continue; // the entry's key names it; it is never edited
        if (!apply(editor, node, c, op))
            return false;
    }
    return true;
}

// Makes the node (a container, a list entry with its key, or a term with its value) under `parent`.
bool create(Editor &editor, lyd_node *parent, const lysc_node *schema, const yhost::TargetNode &edit, const char *match,
            lyd_node **made)
{
    // `match` is the key value for a list entry and the value for a leaf-list entry; other nodes
    // get an empty string. A value that libyang rejects for its type is refused here, before
    // anything is linked or logged at the top level.
    LY_ERR result;
    const char *value = editor.edit.value(edit) != nullptr ? editor.edit.value(edit) : "";
    if (schema->nodetype == LYS_LIST)
        result = lyd_new_list(parent, editor.module, schema->name, 0, made, match);
    else if (schema->nodetype & (LYS_LEAF | LYS_LEAFLIST))
        result = lyd_new_term(parent, editor.module, schema->name, value, 0, made);
    else
        result = lyd_new_inner(parent, editor.module, schema->name, 0, made);
    if (result != LY_SUCCESS)
        return refuse(editor, "invalid-value", edit,
                      "invalid value for '" + std::string(schema->name) + "': " + libyang_error(editor.ctx),
                      schema->name);
    // With a null parent libyang makes the node unattached, so it has to be linked among the
    // top-level nodes here, and `top` updated in case it becomes the first.
    if (parent == nullptr)
        lyd_insert_sibling(*editor.top, *made, editor.top);
    editor.log->made(*made);
    if (user_ordered(schema))
        restore_place(editor, *made, match);
    return true;
}

// Whether the edit below `edit` asks for anything to be written (merge, replace or create).
bool writes_below(const yhost::Target &tree, const yhost::TargetNode &edit, int inherited)
{
    // A node's own operation replaces the inherited one for its whole subtree, so a merge nested
    // under a node without an operation is found at any depth.
    int op = tree.has_op(edit) ? tree.op(edit) : inherited;
    if (op == kOpMerge || op == kOpReplace || op == kOpCreate)
        return true;
    for (const yhost::TargetNode &c : tree.children(edit))
        if (writes_below(tree, c, op))
            return true;
    return false;
}

// Looks for delete and not for remove: a delete of absent data is an error, while a remove of
// absent data is fulfilled already.
bool deletes_below(const yhost::Target &tree, const yhost::TargetNode &edit, int inherited)
{
    int op = tree.has_op(edit) ? tree.op(edit) : inherited;
    if (op == kOpDelete)
        return true;
    for (const yhost::TargetNode &c : tree.children(edit))
        if (deletes_below(tree, c, op))
            return true;
    return false;
}

// Writes one node and then its subtree. A missing node is created first, so that its children have
// a parent to go under; an existing leaf just gets the new value.
bool merge_into(Editor &editor, lyd_node *parent, const lysc_node *schema, const yhost::TargetNode &edit,
                const char *match, lyd_node *existing, int op)
{
    if (existing == nullptr) {
        if (!create(editor, parent, schema, edit, match, &existing))
            return false;
    } else if (schema->nodetype == LYS_LEAF) {
        // Copied before the change, because the string belongs to the value that lyd_change_term()
        // replaces.
        std::string old = lyd_get_value(existing);
        const char *value = editor.edit.value(edit);
        LY_ERR result = lyd_change_term(existing, value != nullptr ? value : "");
        // LY_EEXIST and LY_ENOT mean that the leaf already had this value, which is a successful
        // merge with no old value to log.
        if (result == LY_SUCCESS)
            editor.log->changed(existing, std::move(old));
        else if (result != LY_EEXIST && result != LY_ENOT)
            return refuse(editor, "invalid-value", edit,
                          "invalid value for '" + std::string(schema->name) + "': " + libyang_error(editor.ctx),
                          schema->name);
        return true;
    }
    // An existing leaf-list entry has nothing to write but still comes through here, so that
    // yang:insert can move it.
    return apply_children(editor, existing, edit, op) && place_entry(editor, existing, edit);
}

bool ietf_step(const yhost::Target &tree, const yhost::TargetNode *node, const yhost::TargetNode *up,
               std::string *name);

// A create of a list entry: on the entry, or (as the plug-in writes it) on its key leaf.
bool creates_entry(const yhost::Target &tree, const yhost::TargetNode &edit, const lysc_node *schema, int op)
{
    if (op == kOpCreate)
        return true;
    // apply_children() skips the key leaf, so a create written there would have no effect if it
    // were not looked for here.
    const lysc_node *key = key_of(schema);
    const yhost::TargetNode *key_node = key != nullptr ? child_named(tree, edit, key->name) : nullptr;
    return key_node != nullptr && tree.has_op(*key_node) && tree.op(*key_node) == kOpCreate;
}

// "rule 'read-all'": a list entry in IETF words.
std::string entry_name(const yhost::Target &tree, const yhost::TargetNode &edit, const char *key)
{
    // Falls back to the native name when ietf_step() finds no IETF counterpart.
    std::string name;
    if (!ietf_step(tree, &edit, tree.parent(edit), &name))
        name = tree.name(edit);
    return name + " '" + key + "'";
}

// Applies one edit node and its subtree under `parent`, null at the top level. `inherited` is the
// operation in force above, used when the node names none.
bool apply(Editor &editor, lyd_node *parent, const yhost::TargetNode &edit, int inherited)
{
    const yhost::Target &tree = editor.edit;
    const char *name = tree.name(edit);
    int op = tree.has_op(edit) ? tree.op(edit) : inherited;
    const lysc_node *parent_schema = parent != nullptr ? parent->schema : nullptr;
    const lysc_node *schema = lys_find_child(parent_schema, editor.module, name, 0, 0, 0);
    // State data is refused just like a name the schema does not have, as neither can be
    // configured.
    if (schema == nullptr || (schema->flags & LYS_CONFIG_R))
        return refuse(editor, "unknown-element", edit, "no configuration node '" + std::string(name) + "' here", name);
    const char *match = "";
    if (schema->nodetype == LYS_LIST) {
        const lysc_node *key = key_of(schema);
        const yhost::TargetNode *key_node = key ? child_named(tree, edit, key->name) : nullptr;
        if (key_node == nullptr || tree.value(*key_node) == nullptr)
            return refuse(editor, "missing-element", edit, "the entry of '" + std::string(name) + "' lacks its key",
                          key ? key->name : "");
        match = tree.value(*key_node);
    } else if (schema->nodetype == LYS_LEAFLIST) {
        match = tree.value(edit) != nullptr ? tree.value(edit) : "";
    }
    lyd_node *existing = find_existing(editor, parent, schema, match);
    // Checked ahead of the switch, because the create may sit on the key leaf while the entry
    // itself carries another operation, such as merge.
    if (existing != nullptr && schema->nodetype == LYS_LIST && creates_entry(tree, edit, schema, op))
        return refuse(editor, "data-exists", edit, entry_name(tree, edit, match) + " already exists");
    switch (op) {
    case kOpCreate:
        // An empty container passes this test and is then filled by the merge.
        if (present(existing))
            return refuse(editor, "data-exists", edit, "'" + std::string(name) + "' already exists");
        // Children inherit merge and not create; those that name their own operation keep it.
        return merge_into(editor, parent, schema, edit, match, existing, kOpMerge);
    case kOpMerge:
        return merge_into(editor, parent, schema, edit, match, existing, kOpMerge);
    case kOpReplace:
        if (existing != nullptr && (schema->nodetype & (LYS_CONTAINER | LYS_LIST)))
            clear_children(editor, existing); // the entry keeps its place among its siblings
        return merge_into(editor, parent, schema, edit, match, existing, kOpMerge);
    case kOpDelete:
        // Unlike remove below, delete insists that the data exists.
        if (!present(existing))
            return refuse(editor, "data-missing", edit, "'" + std::string(name) + "' does not exist");
        return remove_node(editor, existing);
    case kOpRemove:
        return existing == nullptr || remove_node(editor, existing);
    default: // none: only what the operations below ask for
        if (existing != nullptr)
            return schema->nodetype & LYD_NODE_TERM ? true : apply_children(editor, existing, edit, kOpNone);
        // A missing node is made only when something below it is to be written. With no operation
        // on an absent list entry and a merge on one of its leaves, the entry is created first to
        // hold the leaf; with just a remove below, nothing is made and the edit succeeds.
        if (writes_below(tree, edit, kOpNone)) {
            if (!create(editor, parent, schema, edit, match, &existing))
                return false;
            return apply_children(editor, existing, edit, kOpNone) && place_entry(editor, existing, edit);
        }
        // Reached when nothing below is written, so a delete there has no data to act on.
        if (deletes_below(tree, edit, kOpNone))
            return refuse(editor, "data-missing", edit, "'" + std::string(name) + "' does not exist");
        return true;
    }
}

// Native names on the way to the IETF path: containers the IETF model has not are skipped.
struct Step {
    const char *native;
    // Null matches under any parent.
    const char *parent;
    const char *ietf; // null: no IETF counterpart of its own
};
// The first matching row wins, and a name without a row keeps its own spelling. "group-name" needs
// two rows because it is the key of "group" but a leaf-list entry under "group-names".
constexpr Step kSteps[] = {
    {"rulelist-classes", nullptr, nullptr},
    {"rulelist-class", nullptr, "rule-list"},
    {"rules", nullptr, nullptr},
    {"group-names", nullptr, nullptr},
    {"rulelist-name", nullptr, "name"},
    {"rule-name", nullptr, "name"},
    {"group-name", "group", "name"},
    {"group-name", "group-names", "group"},
    {"ordering-index", nullptr, nullptr},
    {"rule-type", nullptr, nullptr},
};

// `up` is the node's parent, or null.
bool ietf_step(const yhost::Target &tree, const yhost::TargetNode *node, const yhost::TargetNode *up, std::string *name)
{
    // A node without a parent gets an empty name here, which matches no row that asks for a
    // parent.
    const char *parent = up != nullptr ? tree.name(*up) : "";
    const char *own = tree.name(*node);
    for (const Step &s : kSteps)
        if (strcmp(s.native, own) == 0 && (s.parent == nullptr || strcmp(s.parent, parent) == 0)) {
            // False tells the caller to leave this node out of the path; *name is then untouched.
            if (s.ietf == nullptr)
                return false;
            *name = s.ietf;
            return true;
        }
    *name = own;
    return true;
}

// The key value of an entry of the three native lists known here; null for other nodes and for an
// entry whose key is absent from the edit.
const char *key_value(const yhost::Target &tree, const yhost::TargetNode *node)
{
    const char *own = tree.name(*node);
    const char *key = strcmp(own, "group") == 0            ? "group-name"
                      : strcmp(own, "rulelist-class") == 0 ? "rulelist-name"
                      : strcmp(own, "rule") == 0           ? "rule-name"
                                                           : nullptr;
    if (key == nullptr)
        return nullptr;
    const yhost::TargetNode *k = child_named(tree, *node, key);
    return k != nullptr ? tree.value(*k) : nullptr;
}

} // namespace

// Climbs from the node to the root, then writes the names from the top down. Below its ancestors,
// rulelist-classes, rulelist-class "a", rules, rule "b" comes out as
// /rule-list[name='a']/rule[name='b']. A null node gives an empty path.
std::string ietf_path(const yhost::Target &tree, const yhost::TargetNode *node)
{
    // The node and its ancestors below the root, each with its parent (looked up once: a search).
    std::vector<std::pair<const yhost::TargetNode *, const yhost::TargetNode *>> chain;
    for (const yhost::TargetNode *n = node; n != nullptr;) {
        // The root has no parent, so the climb ends there and the root stays out of the path.
        const yhost::TargetNode *up = tree.parent(*n);
        if (up == nullptr)
            break;
        chain.insert(chain.begin(), {n, up});
        n = up;
    }
    std::string path;
    for (const auto &[n, up] : chain) {
        std::string name;
        if (!ietf_step(tree, n, up, &name))
            continue;
        // The module prefix goes on the first name that is written, not on the first node visited,
        // which may be one that is skipped.
        path += (path.empty() ? "/ietf-netconf-acm:" : "/") + name;
        // A native group-name "g" under group-names has no key but a value, and becomes
        // /group[.='g'].
        const char *value = tree.value(*n);
        if (const char *key = key_value(tree, n))
            path += std::string("[name='") + key + "']";
        else if (value != nullptr && (name == "user-name" || name == "group"))
            path += std::string("[.='") + value + "']"; // a leaf-list entry
    }
    return path;
}

bool apply_native_edit(const ly_ctx *ctx, const yhost::Target &edit, int default_op, lyd_node **tree, EditLog *log,
                       Refusal *refusal)
{
    const lys_module *module = ly_ctx_get_module_implemented_ns(ctx, YMAP_NATIVE_CFG_NS);
    if (module == nullptr) {
        *refusal = {"operation-failed", "", "the native configuration module is not loaded", ""};
        return false;
    }
    // One Editor serves all top nodes, so an entry removed under one of them is still remembered
    // when a later one makes it again.
    Editor editor{edit, ctx, module, tree, log, refusal, {}};
    for (const yhost::TargetNode &top : edit.children(edit.root()))
        if (!apply(editor, nullptr, top, default_op))
            return false;
    return true;
}

} // namespace ymapd
