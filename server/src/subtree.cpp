#include "subtree.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libyang/libyang.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ymapd
{

namespace
{

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc parse_wrapped(const std::string &text, std::string *error)
{
    std::string wrapped = "<ymap-wrapper>" + text + "</ymap-wrapper>";
    xmlDoc *doc = xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        const xmlError *last = xmlGetLastError();
        *error = last != nullptr && last->message != nullptr ? last->message : "not well-formed XML";
        while (!error->empty() && error->back() == '\n')
            error->pop_back();
    }
    return Doc(doc);
}

// libxml2's option of xmlDOMWrapReconcileNamespaces that drops declarations an ancestor already makes
// (XML_DOM_RECONNS_REMOVEREDUND, which its headers do not name).
constexpr int kRemoveRedundant = 1 << 0;

enum class Role { Content, Selection, Containment };

std::string trimmed_text(const xmlNode *node)
{
    std::string text;
    for (const xmlNode *c = node->children; c != nullptr; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            text += reinterpret_cast<const char *>(c->content);
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool has_element_child(const xmlNode *node)
{
    for (const xmlNode *c = node->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

Role role_of(const xmlNode *filter)
{
    if (has_element_child(filter))
        return Role::Containment;
    return trimmed_text(filter).empty() ? Role::Selection : Role::Content;
}

bool same_node(const xmlNode *filter, const xmlNode *data)
{
    if (strcmp(reinterpret_cast<const char *>(filter->name), reinterpret_cast<const char *>(data->name)) != 0)
        return false;
    if (filter->ns == nullptr || filter->ns->href == nullptr)
        return true;
    return data->ns != nullptr && data->ns->href != nullptr &&
           strcmp(reinterpret_cast<const char *>(filter->ns->href), reinterpret_cast<const char *>(data->ns->href)) ==
               0;
}

// A content match node names the data leaves (a leaf, or the entries of a leaf-list) of its name
// whose value is its text.
bool content_matches(const xmlNode *filter, const xmlNode *data)
{
    return same_node(filter, data) && !has_element_child(data) && trimmed_text(data) == trimmed_text(filter);
}

// A containment filter node whose children are all content-match leaves.
bool holds_content_matches_only(const xmlNode *filter)
{
    for (const xmlNode *c = filter->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && role_of(c) != Role::Content)
            return false;
    return role_of(filter) == Role::Containment;
}

// Whether the data node matches such a filter node: each of the filter's leaves by a child.
bool matches_by_content(const xmlNode *filter, const xmlNode *data)
{
    if (!same_node(filter, data))
        return false;
    for (const xmlNode *f = filter->children; f != nullptr; f = f->next) {
        if (f->type != XML_ELEMENT_NODE)
            continue;
        bool found = false;
        for (const xmlNode *d = data->children; d != nullptr && !found; d = d->next)
            found = d->type == XML_ELEMENT_NODE && content_matches(f, d);
        if (!found)
            return false;
    }
    return true;
}

std::vector<xmlNode *> elements(xmlNode *first)
{
    std::vector<xmlNode *> out;
    for (xmlNode *n = first; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            out.push_back(n);
    return out;
}

// One filtering: the document the copies are made in, and the schema that widens a selection (none
// for an exact one).
struct Walk {
    xmlDoc *doc;
    const ly_ctx *schema;
};

// The schema node of filter node `f` below `parent` (nullptr at the top), or nullptr.  A filter node
// without a namespace is of its parent's module.
const lysc_node *schema_of(const Walk &walk, const lysc_node *parent, const xmlNode *f)
{
    if (walk.schema == nullptr)
        return nullptr;
    const lys_module *module = parent != nullptr ? parent->module : nullptr;
    if (f->ns != nullptr && f->ns->href != nullptr)
        module = ly_ctx_get_module_implemented_ns(walk.schema, reinterpret_cast<const char *>(f->ns->href));
    if (module == nullptr)
        return nullptr;
    return lys_find_child(parent, module, reinterpret_cast<const char *>(f->name), 0, 0, 0);
}

// Whether the sibling set `filter` holds only content matches that all hold in `data`, so that the
// whole of `data` is selected.  A container whose filter holds content-match leaves only counts as
// one when the walk widens.  False in `*keep` when a content-match leaf fails: then the data's
// parent is not selected.
bool all_content_matches(const std::vector<xmlNode *> &filter, const std::vector<const lysc_node *> &schemas,
                         const std::vector<xmlNode *> &data, bool *keep)
{
    bool only_content = !filter.empty();
    *keep = true;
    for (size_t i = 0; i < filter.size(); ++i) {
        const xmlNode *f = filter[i];
        bool leaf = role_of(f) == Role::Content;
        bool container =
            schemas[i] != nullptr && schemas[i]->nodetype == LYS_CONTAINER && holds_content_matches_only(f);
        if (!leaf && !container) {
            only_content = false;
            continue;
        }
        bool found = false;
        for (xmlNode *d : data)
            found = found || (leaf ? content_matches(f, d) : matches_by_content(f, d));
        if (!found && leaf)
            *keep = false;
        only_content = only_content && found;
    }
    return only_content && *keep;
}

// Filters the sibling set `data` (children of one data node, of schema `parent`) by the sibling set
// `filter`, adding the selected copies to `out`.  False when a content-match node fails: then the
// data's parent is not selected at all.
bool filter_set(const Walk &walk, const lysc_node *parent, const std::vector<xmlNode *> &filter,
                const std::vector<xmlNode *> &data, std::vector<xmlNode *> *out)
{
    std::vector<const lysc_node *> schemas;
    for (const xmlNode *f : filter)
        schemas.push_back(schema_of(walk, parent, f));
    bool keep = true;
    bool only_content = all_content_matches(filter, schemas, data, &keep);
    if (!keep)
        return false;
    for (xmlNode *d : data) {
        if (only_content) {
            out->push_back(xmlDocCopyNode(d, walk.doc, 1));
            continue;
        }
        for (size_t i = 0; i < filter.size(); ++i) {
            xmlNode *f = filter[i];
            if (!same_node(f, d))
                continue;
            Role role = role_of(f);
            if (role == Role::Content && !content_matches(f, d))
                continue; // another entry of a leaf-list, or of a leaf matched by another value
            if (role != Role::Containment) {
                out->push_back(xmlDocCopyNode(d, walk.doc, 1)); // selection, or the data a content match names
                break;
            }
            std::vector<xmlNode *> kept;
            if (filter_set(walk, schemas[i], elements(f->children), elements(d->children), &kept) && !kept.empty()) {
                xmlNode *copy = xmlDocCopyNode(d, walk.doc, 2);
                for (xmlNode *k : kept)
                    xmlAddChild(copy, k);
                out->push_back(copy);
                break;
            }
            for (xmlNode *k : kept)
                xmlFreeNode(k);
        }
    }
    return true;
}

} // namespace

bool subtree_filter(const std::string &data, const std::string &filter, std::string *out, std::string *error,
                    const ly_ctx *widen_by)
{
    Doc data_doc = parse_wrapped(data, error);
    if (!data_doc)
        return false;
    Doc filter_doc = parse_wrapped(filter, error);
    if (!filter_doc)
        return false;
    Doc result(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
    std::vector<xmlNode *> kept;
    std::vector<xmlNode *> filters = elements(xmlDocGetRootElement(filter_doc.get())->children);
    out->clear();
    if (filters.empty())
        return true; // an empty filter selects nothing
    filter_set(Walk{result.get(), widen_by}, nullptr, filters, elements(xmlDocGetRootElement(data_doc.get())->children),
               &kept);
    xmlBuffer *buffer = xmlBufferCreate();
    for (xmlNode *node : kept) {
        // Each copy declared the namespaces it uses on itself: keep the top element's only.
        xmlDOMWrapReconcileNamespaces(nullptr, node, kRemoveRedundant);
        xmlNodeDump(buffer, result.get(), node, 0, 0);
        xmlFreeNode(node);
    }
    out->assign(reinterpret_cast<const char *>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return true;
}

} // namespace ymapd
