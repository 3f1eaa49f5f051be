#include "bad_rpc.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libyang/libyang.h>

#include <cstring>
#include <memory>

namespace ymapd
{

namespace
{

constexpr const char *kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

const char *text(const xmlChar *s)
{
    return reinterpret_cast<const char *>(s);
}

const char *namespace_of(const xmlNode *element)
{
    return element->ns != nullptr && element->ns->href != nullptr ? text(element->ns->href) : "";
}

const xmlNode *first_element(const xmlNode *first)
{
    for (const xmlNode *n = first; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

Refusal protocol_error(std::string tag, std::string message, std::string element = "", std::string ns = "")
{
    Refusal refusal{std::move(tag), "", std::move(message), std::move(element), std::move(ns)};
    refusal.protocol = true;
    return refusal;
}

// ---------------------------------------------------------------- what the device does not have
// Datastores and sources the base model makes optional and the device does not offer, as a source or
// target (or, for a url, as the content of an edit-config): running is its only datastore, and it
// reads no URL.  Elsewhere such a name is an element the operation does not have.
bool missing_choice(const xmlNode *element, const lys_module *module, const lysc_node *parent, Refusal *refusal)
{
    const char *name = text(element->name);
    bool datastore_place = strcmp(parent->name, "source") == 0 || strcmp(parent->name, "target") == 0 ||
                           (strcmp(name, "url") == 0 && strcmp(parent->name, "edit-config") == 0);
    if (strcmp(module->ns, kBase) != 0 || !datastore_place)
        return false;
    if (strcmp(name, "candidate") == 0 || strcmp(name, "startup") == 0) {
        *refusal = protocol_error("invalid-value", std::string("this device has no ") + name +
                                                       " datastore: running is its only datastore");
        return true;
    }
    if (strcmp(name, "url") == 0) {
        *refusal = protocol_error("operation-not-supported", "this device does not support the :url capability");
        return true;
    }
    return false;
}

std::string leaf_text(const xmlNode *element)
{
    std::string value;
    for (const xmlNode *c = element->children; c != nullptr; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            value += text(c->content);
    return value;
}

// A leaf or leaf-list value the type refuses (libyang reads XML values as written, spaces included).
bool bad_value(const xmlNode *element, const lysc_node *schema, Refusal *refusal)
{
    if (!(schema->nodetype & (LYS_LEAF | LYS_LEAFLIST)) || first_element(element->children) != nullptr)
        return false;
    std::string value = leaf_text(element);
    LY_ERR checked = lyd_value_validate(nullptr, schema, value.c_str(), value.size(), nullptr, nullptr, nullptr);
    if (checked == LY_SUCCESS || checked == LY_EINCOMPLETE)
        return false;
    *refusal = protocol_error("invalid-value", "'" + value + "' is not a valid value of " + schema->name);
    return true;
}

// ---------------------------------------------------------------- the parameters of an operation
// The first child of `element` (of schema `schema`) that no schema node stands for, or whose value
// its type refuses, at any depth; anydata and anyxml content (a filter, a config) is not looked into.
bool bad_child(const ly_ctx *ctx, const xmlNode *element, const lysc_node *schema, Refusal *refusal)
{
    for (const xmlNode *c = first_element(element->children); c != nullptr; c = first_element(c->next)) {
        const char *ns = namespace_of(c);
        const char *name = text(c->name);
        if (*ns == '\0') {
            *refusal = protocol_error("unknown-element", std::string("'") + name + "' has no namespace", name);
            return true;
        }
        const lys_module *module = ly_ctx_get_module_implemented_ns(ctx, ns);
        if (module == nullptr) {
            *refusal =
                protocol_error("unknown-namespace",
                               std::string("the namespace of '") + name + "' is no module of this device", name, ns);
            return true;
        }
        const lysc_node *child = lys_find_child(schema, module, name, 0, 0, 0);
        if (child == nullptr) {
            if (missing_choice(c, module, schema, refusal))
                return true;
            *refusal = protocol_error("unknown-element",
                                      std::string("'") + name + "' is not known in '" + schema->name + "'", name);
            return true;
        }
        if (bad_value(c, child, refusal))
            return true;
        if (!(child->nodetype & LYD_NODE_ANY) && bad_child(ctx, c, child, refusal))
            return true;
    }
    return false;
}

// The operation element of the rpc: one of a module of the device served by it, else its fault.
bool bad_operation(const ly_ctx *ctx, const xmlNode *op, Refusal *refusal)
{
    const char *ns = namespace_of(op);
    const char *name = text(op->name);
    const lys_module *module = *ns != '\0' ? ly_ctx_get_module_implemented_ns(ctx, ns) : nullptr;
    if (*ns != '\0' && module == nullptr) {
        *refusal = protocol_error(
            "unknown-namespace",
            std::string("the namespace of the operation '") + name + "' is no module of this device", name, ns);
        return true;
    }
    if (module == nullptr) {
        *refusal = protocol_error("operation-not-supported",
                                  std::string("the operation element '") + name + "' has no namespace");
        return true;
    }
    const lysc_node *rpc = lys_find_child(nullptr, module, name, 0, LYS_RPC, 0);
    if (rpc == nullptr || strcmp(module->ns, kBase) != 0 || !serves_operation(name)) {
        *refusal = protocol_error("operation-not-supported", std::string("this device does not support ") + name);
        return true;
    }
    return bad_child(ctx, op, rpc, refusal);
}

// ---------------------------------------------------------------- parameters missing or repeated
size_t instances(const lyd_node *parent, const lysc_node *schema, const lyd_node **first)
{
    size_t count = 0;
    *first = nullptr;
    for (const lyd_node *c = lyd_child(parent); c != nullptr; c = c->next)
        if (c->schema == schema && count++ == 0)
            *first = c;
    return count;
}

bool missing_or_repeated_in(const lyd_node *data, const lysc_node *schema, Refusal *refusal);

// One parameter of `data` (an operation or a container of one): absent though mandatory, or given
// more than once; a choice is checked on the case given.
bool parameter_fault(const lyd_node *data, const lysc_node *s, Refusal *refusal)
{
    const char *where = data->schema->name;
    if (s->nodetype == LYS_CHOICE) {
        const lyd_node *given = nullptr;
        for (const lysc_node *c = nullptr; given == nullptr && (c = lys_getnext(c, s, nullptr, 0)) != nullptr;)
            instances(data, c, &given);
        if (given != nullptr)
            return missing_or_repeated_in(data, s, refusal);
        const lysc_node *first = lys_getnext(nullptr, s, nullptr, 0);
        if (!(s->flags & LYS_MAND_TRUE) || first == nullptr)
            return false;
        *refusal = protocol_error("missing-element", std::string(where) + " needs a " + first->name, first->name);
        return true;
    }
    if (!(s->nodetype & (LYS_CONTAINER | LYS_LEAF | LYS_ANYDATA)))
        return false;
    const lyd_node *given = nullptr;
    size_t count = instances(data, s, &given);
    if (count > 1) {
        *refusal = protocol_error("bad-element",
                                  std::string("'") + s->name + "' is given more than once in '" + where + "'", s->name);
        return true;
    }
    if (count == 0 && (s->flags & LYS_MAND_TRUE)) {
        *refusal = protocol_error("missing-element", std::string(where) + " needs a " + s->name, s->name);
        return true;
    }
    return count == 1 && s->nodetype == LYS_CONTAINER && missing_or_repeated_in(given, s, refusal);
}

bool missing_or_repeated_in(const lyd_node *data, const lysc_node *schema, Refusal *refusal)
{
    for (const lysc_node *s = nullptr; (s = lys_getnext(s, schema, nullptr, LYS_GETNEXT_WITHCHOICE)) != nullptr;)
        if (parameter_fault(data, s, refusal))
            return true;
    return false;
}

// The <rpc> element of a message read with libxml2 (into `*doc`), or null when the message's root
// is no <rpc> of the base namespace.
const xmlNode *read_rpc(const char *xml, std::unique_ptr<xmlDoc, DocFree> *doc)
{
    if (xml == nullptr)
        return nullptr;
    doc->reset(xmlReadMemory(xml, static_cast<int>(strlen(xml)), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    const xmlNode *rpc = *doc ? xmlDocGetRootElement(doc->get()) : nullptr;
    if (rpc == nullptr || strcmp(text(rpc->name), "rpc") != 0 || strcmp(namespace_of(rpc), kBase) != 0)
        return nullptr;
    return rpc;
}

} // namespace

bool rpc_message_id(const char *xml, std::string *message_id, bool *has_id)
{
    *has_id = false;
    std::unique_ptr<xmlDoc, DocFree> doc;
    const xmlNode *rpc = read_rpc(xml, &doc);
    if (rpc == nullptr)
        return false;
    for (const xmlAttr *a = rpc->properties; a != nullptr; a = a->next)
        if (a->ns == nullptr && strcmp(text(a->name), "message-id") == 0) {
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(a));
            *message_id = value != nullptr ? text(value) : "";
            xmlFree(value);
            *has_id = true;
            break;
        }
    return true;
}

bool classify_bad_rpc(const ly_ctx *ctx, const char *xml, Refusal *refusal)
{
    std::unique_ptr<xmlDoc, DocFree> doc;
    const xmlNode *rpc = read_rpc(xml, &doc);
    if (rpc == nullptr)
        return false;
    const xmlNode *op = first_element(rpc->children);
    return op != nullptr && bad_operation(ctx, op, refusal);
}

bool missing_or_repeated(const lyd_node *operation, Refusal *refusal)
{
    return operation != nullptr && operation->schema != nullptr &&
           missing_or_repeated_in(operation, operation->schema, refusal);
}

} // namespace ymapd
