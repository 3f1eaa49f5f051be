// ymap-nacm-gen: seeded access-control policies for tests and benchmarks, and the two helpers the
// round-trip tests compare them with.
//
//   ymap-nacm-gen ietf   [--rules N] [--seed S] [-o FILE]   the policy in the standard model
//   ymap-nacm-gen native [--rules N] [--seed S] [-o FILE]   the native configuration a device stores for it
//   ymap-nacm-gen strip  [FILE|-]   drops the NETCONF operation attributes of an edit
//   ymap-nacm-gen canon  [FILE|-]   one line per element, siblings in a fixed order, for comparisons
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "policy.hpp"
#include "writers.hpp"

namespace
{

// Compared by URI, never by prefix, so an attribute written nc:operation or x:operation is found
// alike whichever prefix the document binds to this namespace.
constexpr const char *NETCONF_NS = "urn:ietf:params:xml:ns:netconf:base:1.0";

// Printed to stdout for --help and after the message by usage_error. The defaults stated here (10
// rules, seed 1) repeat the initial values in generate, so both have to change together.
const char *const USAGE =
    "usage: ymap-nacm-gen ietf   [--rules N] [--seed S] [-o FILE]\n"
    "       ymap-nacm-gen native [--rules N] [--seed S] [-o FILE]\n"
    "       ymap-nacm-gen strip  [FILE|-]\n"
    "       ymap-nacm-gen canon  [FILE|-]\n"
    "\n"
    "ietf    writes a seeded access-control configuration of the standard model with exactly N rules\n"
    "        (default 10; seed default 1): global defaults, groups with users, rule lists naming groups,\n"
    "        rules with module-name, rpc-name or path, access-operations, action and comment.\n"
    "native  writes the native configuration that a device stores for the same seed and size.\n"
    "strip   prints an edit without its NETCONF operation attributes: the configuration it leaves.\n"
    "canon   prints one line per element (path, value, operation), siblings ordered by name with list\n"
    "        entries kept in document order, so that two documents compare with diff.\n";

// Returns 2, the exit status for a bad command line, so callers can print and leave in one
// statement; failed reading or writing gives 3 instead.
int usage_error(const char *message)
{
    fprintf(stderr, "ymap-nacm-gen: %s\n%s", message, USAGE);
    return 2;
}

// Accepts plain decimal digits only and leaves *out untouched on failure. A null text, which is
// what generate passes when an option comes last, counts as a failure.
bool parse_count(const char *text, uint64_t *out)
{
    // strtoull would skip leading spaces and take a sign, turning "-1" into 18446744073709551615,
    // so the first character must be a digit.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an older error would
    // otherwise look like one.
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    // The end check refuses trailing text: "10x" stops at the x and fails.
    if (errno != 0 || *end != '\0')
        return false;
    *out = value;
    return true;
}

int generate(bool native, int argc, char **argv)
{
    uint64_t rules = 10, seed = 1;
    const char *file = nullptr;
    // Starts at 2 because argv[1] is the command. An option given twice keeps its last value.
    for (int i = 2; i < argc; i += 2) { /* every option takes one argument */
        const char *arg = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--rules") == 0) {
            if (!parse_count(next, &rules))
                return usage_error("--rules needs a number");
        } else if (strcmp(arg, "--seed") == 0) {
            if (!parse_count(next, &seed))
                return usage_error("--seed needs a number");
        } else if (strcmp(arg, "-o") == 0) {
            if (next == nullptr)
                return usage_error("-o needs a file name");
            file = next;
        } else {
            return usage_error("unknown option");
        }
    }
    // Opened only after all options have been accepted, since "wb" empties an existing file and a
    // mistyped option should not cost the user its contents.
    FILE *out = file == nullptr ? stdout : fopen(file, "wb");
    if (out == nullptr) {
        fprintf(stderr, "ymap-nacm-gen: cannot write %s: %s\n", file, strerror(errno));
        return 3;
    }
    // Declared outside the block below so that the result of output.flush() survives the writers
    // and the output, which are destroyed before the stream is flushed and closed.
    bool ok;
    {
        gen::Output output(out);
        gen::IetfWriter ietf(output);
        gen::NativeWriter native_writer(output);
        // Both writers exist but only the chosen one is passed on. The cast gives the two branches
        // of the conditional a common type, as the writers are of different classes.
        gen::generate(seed, rules, native ? static_cast<gen::Sink &>(native_writer) : ietf);
        ok = output.flush();
    }
    // The call stands before "&& ok" so that it runs even after an earlier failure; the same order
    // below makes sure a named file is closed either way. stdout is not closed.
    ok = fflush(out) == 0 && ok;
    if (file != nullptr)
        ok = fclose(out) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "ymap-nacm-gen: write failed: %s\n", strerror(errno));
        return 3;
    }
    return 0;
}

// Returns a document the caller must free with xmlFreeDoc, or null after printing the reason. A
// document that has no root element is refused too, so callers can use the root unchecked.
xmlDocPtr read_document(const char *file)
{
    xmlDocPtr doc =
        xmlReadFile(file, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
        // The parser is told not to print its own messages, but it still records the last error.
        // Its text already ends in a newline, hence none in the format; int2 holds the column.
        const xmlError *error = xmlGetLastError();
        if (error != nullptr && error->message != nullptr)
            fprintf(stderr, "ymap-nacm-gen: cannot read %s: line %d, column %d: %s", file, error->line, error->int2,
                    error->message);
        else
            fprintf(stderr, "ymap-nacm-gen: cannot read %s: no root element\n", file);
        if (doc != nullptr)
            xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

// An attribute without a prefix has no namespace, even under a default declaration, so a plain
// operation="..." does not match.
bool is_netconf_operation(xmlAttrPtr attr)
{
    return attr->ns != nullptr && xmlStrcmp(attr->ns->href, BAD_CAST NETCONF_NS) == 0 &&
           xmlStrcmp(attr->name, BAD_CAST "operation") == 0;
}

// ---------------------------------------------------------------- strip
void remove_operations(xmlNodePtr node)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr attr = node->properties; attr != nullptr;) {
            // Saved first because xmlRemoveProp frees the attribute.
            xmlAttrPtr next = attr->next;
            if (is_netconf_operation(attr))
                xmlRemoveProp(attr);
            attr = next;
        }
        remove_operations(node->children);
    }
}

// Counts by declaration, not by URI: two elements that each declare the same namespace have
// separate entries. Nodes without a namespace fall under the null key, which no declaration
// matches. An entry exists only if something uses it, so the absence of a key means unused.
void count_namespace_uses(xmlNodePtr node, std::map<xmlNsPtr, int> &uses)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        ++uses[node->ns];
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next)
            ++uses[attr->ns];
        count_namespace_uses(node->children, uses);
    }
}

// Drops the declarations of the NETCONF base namespace that nothing uses any more.
void remove_unused_netconf_declarations(xmlNodePtr node, const std::map<xmlNsPtr, int> &uses)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        // link points at the pointer that leads to the current declaration, so the first one and
        // later ones are unlinked alike. With a, nc, b and nc unused, a's next becomes b and link
        // stays put, already leading to b. A default declaration, which has no prefix, is kept
        // even when unused.
        for (xmlNsPtr *link = &node->nsDef; *link != nullptr;) {
            xmlNsPtr ns = *link;
            if (ns->prefix != nullptr && xmlStrcmp(ns->href, BAD_CAST NETCONF_NS) == 0 && uses.count(ns) == 0) {
                *link = ns->next;
                ns->next = nullptr;
                xmlFreeNs(ns);
            } else {
                link = &ns->next;
            }
        }
        remove_unused_netconf_declarations(node->children, uses);
    }
}

// The order matters: uses are counted after the attributes are gone, otherwise those attributes
// would keep their own declarations alive.
int strip(const char *file)
{
    xmlDocPtr doc = read_document(file);
    if (doc == nullptr)
        return 3;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    remove_operations(root);
    std::map<xmlNsPtr, int> uses;
    count_namespace_uses(root, uses);
    remove_unused_netconf_declarations(root, uses);
    const int written = xmlDocDump(stdout, doc);
    xmlFreeDoc(doc);
    return written < 0 || fflush(stdout) != 0 ? 3 : 0;
}

// ---------------------------------------------------------------- canon
std::string quoted(const xmlChar *text)
{
    std::string out = "\"";
    for (const xmlChar *c = text; c != nullptr && *c != 0; ++c) {
        if (*c == '\n')
            out += "\\n";
        else if (*c == '"' || *c == '\\')
            out += '\\', out += static_cast<char>(*c);
        else
            out += static_cast<char>(*c);
    }
    return out + "\"";
}

// Gives "" rather than null for no namespace, so results can go straight to strcmp. The pointer
// belongs to the document.
const char *uri_of(xmlNodePtr node)
{
    return node->ns != nullptr ? reinterpret_cast<const char *>(node->ns->href) : "";
}

// Appends this element's line, then those of its children, depth first. The namespace is shown
// only where it differs from the parent's: with U as the URI, /{U}nacm is followed by
// /{U}nacm/rule-list[2].
void canon_element(xmlNodePtr node, const std::string &parent_path, const char *parent_ns, const std::string &index,
                   std::string &out)
{
    std::string path = parent_path + "/";
    if (strcmp(uri_of(node), parent_ns) != 0)
        path += std::string("{") + uri_of(node) + "}";
    path += reinterpret_cast<const char *>(node->name);
    path += index;

    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);

    out += path;
    // Only an element without child elements shows its text; text lying between child elements,
    // such as indentation, is left out.
    if (children.empty()) {
        xmlChar *text = xmlNodeGetContent(node);
        if (text != nullptr && *text != 0)
            out += " = " + quoted(text);
        xmlFree(text);
    }
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        if (is_netconf_operation(attr)) {
            xmlChar *op = xmlNodeListGetString(node->doc, attr->children, 1);
            out += std::string(" [") + (op != nullptr ? reinterpret_cast<const char *>(op) : "") + "]";
            xmlFree(op);
        }
    }
    out += '\n';

    // Siblings by namespace and name; entries of one list keep their order and are numbered.
    std::stable_sort(children.begin(), children.end(), [](xmlNodePtr a, xmlNodePtr b) {
        int by_ns = strcmp(uri_of(a), uri_of(b));
        return by_ns != 0 ? by_ns < 0 : xmlStrcmp(a->name, b->name) < 0;
    });
    for (size_t i = 0; i < children.size();) {
        // Sorting has put equal names side by side, so i to j spans one group. A group of one gets
        // no index, so a second entry turns /rule into /rule[1] and /rule[2].
        size_t j = i + 1;
        while (j < children.size() && strcmp(uri_of(children[j]), uri_of(children[i])) == 0 &&
               xmlStrcmp(children[j]->name, children[i]->name) == 0)
            ++j;
        for (size_t k = i; k < j; ++k)
            canon_element(children[k], path, uri_of(node), j - i > 1 ? "[" + std::to_string(k - i + 1) + "]" : "", out);
        i = j;
    }
}

int canon(const char *file)
{
    xmlDocPtr doc = read_document(file);
    if (doc == nullptr)
        return 3;
    std::string out;
    // The empty parent namespace makes the root show its own whenever it has one.
    canon_element(xmlDocGetRootElement(doc), "", "", "", out);
    xmlFreeDoc(doc);
    return fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage_error("missing command");
    const char *command = argv[1];
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (strcmp(command, "ietf") == 0 || strcmp(command, "native") == 0)
        return generate(strcmp(command, "native") == 0, argc, argv);
    if (strcmp(command, "strip") == 0 || strcmp(command, "canon") == 0) {
        if (argc > 3)
            return usage_error("one file at most");
        const char *file = argc == 3 ? argv[2] : "-";
        return strcmp(command, "strip") == 0 ? strip(file) : canon(file);
    }
    return usage_error("unknown command");
}
