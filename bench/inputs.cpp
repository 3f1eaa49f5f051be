/*
 * Builds the requests the benchmarks walk. A generated policy is written as XML into memory,
 * parsed with libxml2 into a NodeShape tree, then given the operation, kind and entry point of the
 * chosen input; the delete and filter inputs are first cut down to keys. The counters input is a
 * small fixed tree that needs no XML. The seed is always 1 here, so the same input and size ask
 * for the same policy. request() keeps only the last result, in statics without a lock.
 */
#include "inputs.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "policy.hpp"
#include "writers.hpp"
#include "ymap_ietf_nacm.h"

namespace bench
{

namespace
{

constexpr const char *NETCONF_NS = "urn:ietf:params:xml:ns:netconf:base:1.0";

// NETCONF operation names by their codes (the null host has no host library to ask).
std::optional<int32_t> op_code(const char *name)
{
    // The position is the code, so "delete" gives 3 and the order must not change. An unknown or
    // empty name gives no operation.
    static const char *const NAMES[] = {"merge", "replace", "create", "delete", "remove"};
    for (int32_t op = 0; op < 5; ++op)
        if (strcmp(name, NAMES[op]) == 0)
            return op;
    return std::nullopt;
}

// Null and empty text count as space too.
bool only_space(const xmlChar *text)
{
    for (; text != nullptr && *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    return true;
}

// Recurses once per element level and copies every string, so the result does not depend on the
// document.
yhost::NodeShape convert(xmlNodePtr element)
{
    yhost::NodeShape shape(reinterpret_cast<const char *>(element->name));
    if (element->ns != nullptr && element->ns->href != nullptr)
        shape.ns = reinterpret_cast<const char *>(element->ns->href);
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        // The namespace URI decides, not the prefix. An unprefixed attribute has a null ns, which
        // must be tested before href is read.
        if (attr->ns == nullptr || xmlStrcmp(attr->ns->href, BAD_CAST NETCONF_NS) != 0 ||
            xmlStrcmp(attr->name, BAD_CAST "operation") != 0)
            continue;
        // libxml2 returns an allocated copy, released below once the code is looked up.
        xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
        shape.op = op_code(value != nullptr ? reinterpret_cast<const char *>(value) : "");
        xmlFree(value);
    }
    std::string text;
    bool has_text = false, has_elements = false;
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            has_elements = true;
            shape.children.push_back(convert(child));
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            // Indentation between elements is not a value, but a CDATA section counts even when
            // blank.
            if (child->type == XML_CDATA_SECTION_NODE || !only_space(child->content))
                has_text = true;
            // Text can arrive in pieces, so blank ones are kept as well: "a " followed by CDATA
            // "b" gives "a b".
            text += reinterpret_cast<const char *>(child->content);
        }
    }
    // Text beside child elements is dropped, and an empty element gets no value.
    if (!has_elements && has_text)
        shape.value = text;
    return shape;
}

// Returns the first match or null. The pointer leads into the parent's vector and lasts only while
// that is unchanged.
const yhost::NodeShape *child(const yhost::NodeShape &parent, const char *tag)
{
    for (const yhost::NodeShape &c : parent.children)
        if (c.tag == tag)
            return &c;
    return nullptr;
}

// Every rule of every rule list reduced to its key, the rule carrying `rule_op` when given; the
// groups container kept empty when `all_groups` (a filter for every group).
yhost::NodeShape keys_only(const yhost::NodeShape &nacm, std::optional<int32_t> rule_op, bool all_groups)
{
    // The root's own operation is not carried over.
    yhost::NodeShape out(nacm.tag);
    out.ns = nacm.ns;
    if (all_groups && child(nacm, "groups") != nullptr)
        out.children.push_back(yhost::N("groups"));
    for (const yhost::NodeShape &list : nacm.children) {
        if (list.tag != "rule-list")
            continue;
        yhost::NodeShape entry(list.tag);
        if (const yhost::NodeShape *name = child(list, "name"))
            entry.children.push_back(*name);
        // A list with a name and three named rules shrinks to 1 + 1 + 3 * 2 = 8 nodes, whatever
        // else the rules held.
        for (const yhost::NodeShape &rule : list.children) {
            if (rule.tag != "rule")
                continue;
            yhost::NodeShape selected(rule.tag);
            if (const yhost::NodeShape *name = child(rule, "name"))
                selected.children.push_back(*name);
            selected.op = rule_op;
            entry.children.push_back(std::move(selected));
        }
        out.children.push_back(std::move(entry));
    }
    return out;
}

// Four nodes whatever the rule count.
yhost::NodeShape counters()
{
    return yhost::N("aaa-nacm",
                    {yhost::N("counters", {yhost::N("denied-operations", "17"), yhost::N("denied-data-writes", "4")})})
        .with_ns(YMAP_NATIVE_OPER_NS);
}

Request build(Input input, uint64_t rules)
{
    Request r;
    switch (input) {
    case Input::native_config:
        r.root = shape_from_xml(generated_xml(true, rules, 1));
        r.kind = YMAP_KIND_GET_CONFIG;
        r.entry = YMAP_ENTRY_NATIVE_CONFIG_TO_IETF;
        break;
    case Input::native_counters:
        r.root = counters();
        r.kind = YMAP_KIND_GET;
        r.entry = YMAP_ENTRY_NATIVE_COUNTERS_TO_IETF;
        break;
    case Input::ietf_merge:
    case Input::ietf_replace:
        r.root = shape_from_xml(generated_xml(false, rules, 1));
        // Set on the root, replacing whatever the parse found there.
        r.root.op = input == Input::ietf_merge ? YMAP_OP_MERGE : YMAP_OP_REPLACE;
        r.kind = YMAP_KIND_EDIT;
        r.entry = YMAP_ENTRY_IETF_TO_NATIVE;
        break;
    case Input::ietf_delete:
        // Here each rule carries the operation; the root and the lists only lead to it.
        r.root = keys_only(shape_from_xml(generated_xml(false, rules, 1)), YMAP_OP_DELETE, false);
        r.kind = YMAP_KIND_EDIT;
        r.entry = YMAP_ENTRY_IETF_TO_NATIVE;
        break;
    case Input::ietf_read_filter:
        r.root = keys_only(shape_from_xml(generated_xml(false, rules, 1)), std::nullopt, true);
        r.kind = YMAP_KIND_GET_CONFIG;
        r.entry = YMAP_ENTRY_IETF_TO_NATIVE;
        break;
    }
    // Counted after the reshaping, so per-node figures divide by what the walk really receives.
    r.nodes = count_nodes(r.root);
    return r;
}

} // namespace

std::string generated_xml(bool native, uint64_t rules, uint64_t seed)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&data, &size);
    if (memory == nullptr)
        return {};
    {
        // The inner scope ends the writers and the output before the stream they write to is
        // closed.
        gen::Output output(memory);
        gen::IetfWriter ietf(output);
        gen::NativeWriter native_writer(output);
        // The cast gives both branches the common base type, without which the conditional would
        // not compile.
        gen::generate(seed, rules, native ? static_cast<gen::Sink &>(native_writer) : ietf);
        output.flush();
    }
    // Closing brings data and size up to date. The buffer outlives the stream and is ours to free.
    fclose(memory);
    std::string xml(data, size);
    free(data);
    return xml;
}

yhost::NodeShape shape_from_xml(const std::string &xml)
{
    // The huge option lifts libxml2's built-in size limits for large policies. Parser messages are
    // silenced, so a failed parse shows only as a default shape, which callers detect by its empty
    // tag.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    yhost::NodeShape shape;
    if (doc != nullptr && xmlDocGetRootElement(doc) != nullptr)
        shape = convert(xmlDocGetRootElement(doc));
    if (doc != nullptr)
        xmlFreeDoc(doc);
    return shape;
}

// Includes the shape itself, so a leaf counts 1.
size_t count_nodes(const yhost::NodeShape &shape)
{
    size_t n = 1;
    for (const yhost::NodeShape &c : shape.children)
        n += count_nodes(c);
    return n;
}

// The reference holds until a call with another input or size; a caller needing two requests at
// once must copy, as growth() does.
const Request &request(Input input, uint64_t rules)
{
    static std::unique_ptr<Request> last;
    static Input last_input;
    static uint64_t last_rules = 0;
    if (last == nullptr || last_input != input || last_rules != rules) {
        last.reset(); // the previous input's memory goes first: the largest ones are big
        last = std::make_unique<Request>(build(input, rules));
        last_input = input;
        last_rules = rules;
    }
    return *last;
}

} // namespace bench
