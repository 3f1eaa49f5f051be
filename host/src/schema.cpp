// The served YANG modules, read once with libyang and copied into yhost::Schema's own small tree;
// the libyang context is released as soon as the copy is made.
#include "ymap_host/schema.hpp"

#include <libyang/libyang.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#ifndef YMAP_SOURCE_YANG_DIR
// Used when the build names no folder; default_dirs() tests for the empty string and then leaves
// this entry out.
#define YMAP_SOURCE_YANG_DIR ""
#endif

namespace yhost
{

namespace
{

struct ModuleName {
    const char *name;
    const char *revision; // null: the only one in the folder
};
// Both module_files() and load() walk this table, so a module added here must also be present in a
// folder before has_modules() accepts it. The revision becomes part of the file name: the first
// entry gives "ietf-netconf-acm@2018-02-14.yang", while a null revision gives just the name and
// ".yang".
constexpr ModuleName kServed[] = {
    {"ietf-netconf-acm", "2018-02-14"},
    {"Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr},
    {"Tarsel-ZEPH-QM-aaa-nacm-oper", nullptr},
};

bool is_string_type(const lysc_type *type)
{
    if (type->basetype != LY_TYPE_STRING)
        return false;
    // A string that admits only the empty text adds nothing that white space could belong to.
    const lysc_range *length = reinterpret_cast<const lysc_type_str *>(type)->length;
    // No length statement at all means any length is allowed.
    if (length == nullptr)
        return true;
    LY_ARRAY_COUNT_TYPE i;
    LY_ARRAY_FOR(length->parts, i)
    {
        // One part that allows a character is enough: length "0" gives a maximum of 0 and false,
        // while "0 | 5..10" gives true at its second part.
        if (length->parts[i].max_u64 > 0)
            return true;
    }
    return false;
}

// Decides how much white space of a leaf's text the XML reader may drop. For a union it asks each
// member type in turn, nested unions included, and merges the answers: Collapsed wins over
// AsWritten, which wins over Trimmed.
Schema::Text text_of(const lysc_type *type)
{
    switch (type->basetype) {
    case LY_TYPE_BITS:
        return Schema::Text::Collapsed;
    case LY_TYPE_STRING:
    case LY_TYPE_BINARY:
    case LY_TYPE_INST:
        return Schema::Text::AsWritten;
    case LY_TYPE_UNION: {
        const auto *u = reinterpret_cast<const lysc_type_union *>(type);
        bool bits = false, kept = false;
        LY_ARRAY_COUNT_TYPE i;
        LY_ARRAY_FOR(u->types, i)
        {
            Schema::Text member = text_of(u->types[i]);
            bits = bits || member == Schema::Text::Collapsed;
            // A string member counts only if it can hold some text. A union of an enumeration and
            // a string of length "0" is therefore Trimmed, and one of an integer and a free string
            // is AsWritten.
            kept = kept || (member == Schema::Text::AsWritten &&
                            (u->types[i]->basetype != LY_TYPE_STRING || is_string_type(u->types[i])));
        }
        // A set of bit names beside a string alternative ("*" for all): the names are what white
        // space separates, and the alternatives are single tokens.
        if (bits)
            return Schema::Text::Collapsed;
        return kept ? Schema::Text::AsWritten : Schema::Text::Trimmed;
    }
    default:
        return Schema::Text::Trimmed;
    }
}

const char *type_name(LY_DATA_TYPE basetype)
{
    switch (basetype) {
    case LY_TYPE_BITS:
        return "bits";
    case LY_TYPE_ENUM:
        return "enumeration";
    case LY_TYPE_BOOL:
        return "boolean";
    case LY_TYPE_STRING:
        return "string";
    case LY_TYPE_UNION:
        return "union";
    case LY_TYPE_EMPTY:
        return "empty";
    case LY_TYPE_IDENT:
        return "identityref";
    case LY_TYPE_INST:
        return "instance-identifier";
    case LY_TYPE_LEAFREF:
        return "leafref";
    case LY_TYPE_BINARY:
        return "binary";
    case LY_TYPE_DEC64:
        return "decimal64";
    default:
        return "integer";
    }
}

} // namespace

// Copies the compiled tree by mutual recursion: children() walks siblings and calls add() for each
// data node, and add() calls children() again for lists and containers. One builder must serve all
// modules of a Schema, because the choice counter lives here.
struct SchemaBuilder {
    Schema &schema;
    // Where the children being added stand: their innermost choice and case.
    struct InChoice {
        unsigned id;
        const char *choice;
        const char *in_case;
    };
    // Incremented before use, so the first choice gets 1 and 0 is left to mean "in no choice". The
    // count runs on from module to module, which keeps the numbers distinct within the Schema.
    unsigned choices = 0;

    Schema::Node *add(const lysc_node *from, Schema::Node *parent, const char *ns, const char *prefix)
    {
        // This reference is held while the recursion below appends more nodes, and parents and
        // children keep pointers to each other, so nodes_ has to be a container that does not move
        // its elements when it grows.
        Schema::Node &node = schema.nodes_.emplace_back();
        node.name = from->name;
        node.ns = ns;
        node.prefix = prefix;
        node.parent = parent;
        node.user_ordered = (from->flags & LYS_ORDBY_USER) != 0;
        const lysc_type *type = nullptr;
        switch (from->nodetype) {
        case LYS_LIST:
            node.kind = Schema::Kind::List;
            break;
        case LYS_LEAF:
            node.kind = Schema::Kind::Leaf;
            type = reinterpret_cast<const lysc_node_leaf *>(from)->type;
            break;
        case LYS_LEAFLIST:
            node.kind = Schema::Kind::LeafList;
            type = reinterpret_cast<const lysc_node_leaflist *>(from)->type;
            break;
        default:
            node.kind = Schema::Kind::Container;
            break;
        }
        if (type != nullptr) {
            node.type = type_name(type->basetype);
            node.text = text_of(type);
        }
        if (node.kind == Schema::Kind::List || node.kind == Schema::Kind::Container)
            children(lysc_node_child(from), &node, ns, prefix);
        // Has to follow the children() call, since the keys are picked from the copied children
        // and take their order.
        if (node.kind == Schema::Kind::List)
            for (const Schema::Node *child : node.children)
                if (child->kind == Schema::Kind::Leaf && is_key(from, child->name))
                    node.keys.push_back(child->name);
        return &node;
    }

    // The key flag exists only on libyang's nodes, so the copied child is matched by name against
    // the list's direct children.
    static bool is_key(const lysc_node *list, const std::string &name)
    {
        for (const lysc_node *c = lysc_node_child(list); c != nullptr; c = c->next)
            if ((c->flags & LYS_KEY) && name == c->name)
                return true;
        return false;
    }

    // Data children; choices and cases are not data nodes, their children are, and know the case
    // they are in.
    void children(const lysc_node *first, Schema::Node *parent, const char *ns, const char *prefix,
                  std::vector<const Schema::Node *> *tops = nullptr, InChoice in = {0, "", ""})
    {
        for (const lysc_node *c = first; c != nullptr; c = c->next) {
            if (c->nodetype & LYS_CHOICE) {
                // The parent is passed on unchanged, so the data inside a choice hangs directly
                // below the nearest real data node. For a choice nested in a case, the inner
                // number and name replace the outer ones.
                children(lysc_node_child(c), parent, ns, prefix, tops, InChoice{++choices, c->name, ""});
                continue;
            }
            if (c->nodetype & LYS_CASE) {
                children(lysc_node_child(c), parent, ns, prefix, tops, InChoice{in.id, in.choice, c->name});
                continue;
            }
            // Other node kinds, such as anydata, are left out of the tree, and lookups for them
            // return null.
            if (!(c->nodetype & (LYS_CONTAINER | LYS_LIST | LYS_LEAF | LYS_LEAFLIST)))
                continue;
            // add() descends without passing `in` on, so only the nodes directly in a case carry
            // its choice, not their descendants. A null parent marks a top node, and then `tops`
            // must be given.
            Schema::Node *node = add(c, parent, ns, prefix);
            node->choice = in.id;
            node->choice_name = in.choice;
            node->case_name = in.in_case;
            (parent ? parent->children : *tops).push_back(node);
        }
    }
};

const Schema::Node *Schema::Node::child(std::string_view child_name) const
{
    for (const Node *c : children)
        if (c->name == child_name)
            return c;
    return nullptr;
}

// Counts the node itself as well as its ancestors: a leaf in a list that is inside another list
// has depth 2.
unsigned Schema::Node::list_depth() const
{
    unsigned depth = 0;
    for (const Node *n = this; n != nullptr; n = n->parent)
        depth += n->is_list_like() ? 1 : 0;
    return depth;
}

// Choices and cases do not appear in the path, and find() with the node's namespace accepts the
// result.
std::string Schema::Node::path() const
{
    return (parent ? parent->path() : std::string()) + "/" + name;
}

const std::vector<std::string> &Schema::module_files()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (const ModuleName &m : kServed)
            out.push_back(std::string(m.name) + (m.revision ? std::string("@") + m.revision : "") + ".yang");
        return out;
    }();
    return files;
}

// Tests only that the files can be read; whether they parse shows in load().
bool Schema::has_modules(const std::string &dir)
{
    for (const std::string &file : module_files())
        if (access((dir + "/" + file).c_str(), R_OK) != 0)
            return false;
    return true;
}

// All or nothing: if one module fails to load, the partly filled Schema is dropped and null is
// returned with the reason in *error.
std::unique_ptr<Schema> Schema::load(const std::string &dir, std::string *error)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    if (!has_modules(dir)) {
        *error = "the folder " + dir + " does not hold the modules";
        for (const std::string &file : module_files())
            *error += " " + file;
        return nullptr;
    }
    uint32_t quiet = LY_LOSTORE_LAST;
    // libyang keeps the pointer, so `quiet` must outlive the calls below until the options are
    // reset at the end. Messages are stored rather than printed, which is what ly_errmsg() reads.
    ly_temp_log_options(&quiet);
    ly_ctx *ctx = nullptr;
    std::unique_ptr<Schema> schema;
    if (ly_ctx_new(dir.c_str(), LY_CTX_DISABLE_SEARCHDIR_CWD | LY_CTX_NO_YANGLIBRARY, &ctx) != LY_SUCCESS) {
        *error = "cannot start libyang";
    } else {
        schema.reset(new Schema());
        schema->dir_ = dir;
        SchemaBuilder builder{*schema};
        for (const ModuleName &m : kServed) {
            const lys_module *module = ly_ctx_load_module(ctx, m.name, m.revision, nullptr);
            if (module == nullptr || module->compiled == nullptr) {
                // The message belongs to the context, so it is copied into *error before the
                // context is destroyed.
                const char *why = ly_errmsg(ctx);
                *error = std::string("cannot load ") + m.name + " from " + dir + (why ? std::string(": ") + why : "");
                schema.reset();
                break;
            }
            // The nodes keep pointers to the text of kept.ns, so the strings must be filled before
            // children() runs and modules_ must not move its elements afterwards.
            Module &kept = schema->modules_.emplace_back();
            kept.ns = module->ns;
            kept.prefix = module->prefix;
            builder.children(module->compiled->data, nullptr, kept.ns.c_str(), kept.prefix.c_str(), &kept.tops);
        }
        ly_ctx_destroy(ctx);
    }
    ly_temp_log_options(nullptr);
    return schema;
}

std::vector<std::string> Schema::default_dirs()
{
    std::vector<std::string> dirs;
    char exe[PATH_MAX];
    // readlink() writes no terminating NUL, so the path is built from the returned size.
    ssize_t size = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (size > 0) {
        std::string path(exe, static_cast<size_t>(size));
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            dirs.push_back(path.substr(0, slash) + "/../share/yang/modules/ymap");
    }
    if (*YMAP_SOURCE_YANG_DIR != '\0')
        dirs.push_back(YMAP_SOURCE_YANG_DIR);
    return dirs;
}

// The search runs once per process and its outcome, failure included, is kept for later calls. The
// first folder that holds the files decides: if loading from it fails, the remaining folders are
// not tried.
const Schema *Schema::served(std::string *error)
{
    static std::string failure;
    static const std::unique_ptr<Schema> schema = [] {
        std::vector<std::string> dirs = default_dirs();
        for (const std::string &dir : dirs)
            if (has_modules(dir))
                return load(dir, &failure);
        failure = "no folder holds the YANG modules (looked in";
        for (const std::string &dir : dirs)
            failure += " " + dir;
        failure += ")";
        return std::unique_ptr<Schema>();
    }();
    if (!schema && error != nullptr)
        *error = failure;
    return schema.get();
}

const Schema::Node *Schema::top(std::string_view ns, std::string_view name) const
{
    for (const Module &m : modules_)
        if (m.ns == ns)
            for (const Node *node : m.tops)
                if (node->name == name)
                    return node;
    return nullptr;
}

// Walks one name per step. For "/nacm/rule-list" the first step takes characters 1 to 4 and asks
// top(), the second takes the rest and asks child(); `from` then becomes 16, past the size of 15,
// and the loop ends. "/" alone, a doubled slash or a trailing one yields an empty name, which
// matches no node.
const Schema::Node *Schema::find(std::string_view ns, std::string_view path) const
{
    if (path.empty() || path[0] != '/')
        return nullptr;
    const Node *at = nullptr;
    size_t from = 1;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view name = path.substr(from, slash - from);
        at = at == nullptr ? top(ns, name) : at->child(name);
        if (at == nullptr)
            return nullptr;
        from = slash + 1;
    }
    return at;
}

// Returns the same pointer that the module's nodes hold as their ns, which lets the XML reader
// compare namespaces by address instead of by text.
const char *Schema::ns_text(std::string_view ns) const
{
    for (const Module &m : modules_)
        if (m.ns == ns)
            return m.ns.c_str();
    return nullptr;
}

bool Schema::serves(std::string_view ns) const
{
    for (const Module &m : modules_)
        if (m.ns == ns)
            return true;
    return false;
}

} // namespace yhost
