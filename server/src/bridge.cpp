#include "bridge.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "findings.hpp"
#include "log.hpp"
#include "ymap_ietf_nacm.h"

namespace ymapd
{

namespace
{

const char *kBase = yhost::NETCONF_BASE_NS;

bool has_children(const DataNode *node)
{
    return (node->flags & 0x40) && node->children != nullptr && node->child_count > 0;
}

bool in_ns(const DataNode *node, const char *ns)
{
    return node->ns != nullptr && strcmp(node->ns, ns) == 0;
}

std::string code_text(uint32_t code)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

// The first node named `tag` below `node`, in document order, with the IETF path that leads to it:
// list entries named by their "name" key.
bool find_place(const DataNode *node, const std::string &tag, std::string prefix, std::string *path)
{
    std::string step = prefix + (prefix.empty() ? "/ietf-netconf-acm:" : "/") + (node->tag ? node->tag : "");
    if (has_children(node))
        for (uint32_t i = 0; i < node->child_count; ++i) {
            const DataNode &c = node->children[i];
            if (c.tag != nullptr && strcmp(c.tag, "name") == 0 && c.value != nullptr &&
                strcmp(node->tag, "nacm") != 0) {
                step += std::string("[name='") + c.value + "']";
                break;
            }
        }
    if (node->tag != nullptr && tag == node->tag) {
        *path = step;
        return true;
    }
    if (has_children(node))
        for (uint32_t i = 0; i < node->child_count; ++i)
            if (find_place(&node->children[i], tag, step, path))
                return true;
    return false;
}

// The IETF path of a source node, from its nacm top element, in the module-name form (no prefix to
// declare): "/ietf-netconf-acm:nacm/rule-list[name='a']/rule[name='r']/action".
std::string source_path(const DataNode *node)
{
    if (node == nullptr || node->parent == nullptr)
        return "";
    std::string above = source_path(node->parent);
    std::string step = (above.empty() ? "/ietf-netconf-acm:" : "/") + std::string(node->tag ? node->tag : "");
    if (has_children(node) && !(node->tag != nullptr && strcmp(node->tag, "nacm") == 0))
        for (uint32_t i = 0; i < node->child_count; ++i) {
            const DataNode &c = node->children[i];
            if (c.tag != nullptr && strcmp(c.tag, "name") == 0 && c.value != nullptr) {
                step += std::string("[name='") + c.value + "']";
                break;
            }
        }
    return above + step;
}

// An edit the translation would not keep whole is refused, nothing applied: the first node that
// cannot be carried over (operation-not-supported) or has no valid form (invalid-value).  `given`:
// the edit's operations before the walk.
bool refuse_losses(const yhost::SourceTree &tree, const DataNode *top, const ymapcli::GivenOps &given,
                   TranslationError *error)
{
    std::vector<ymapcli::Finding> found;
    ymapcli::ietf_losses(tree, top, kKindEdit, given, &found);
    ymapcli::ietf_path_faults(tree, top, &found);
    if (found.empty())
        return true;
    const ymapcli::Finding &first = found.front();
    *error = {first.invalid ? "invalid-value" : "operation-not-supported", source_path(first.node),
              ymapcli::node_path(tree, first.node) + " " + first.what, first.node->tag ? first.node->tag : ""};
    return false;
}

// Stored native data the IETF reply cannot show: one warning line each, the read goes on.
// With `kept`, the lines are kept there instead.
void warn_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, std::vector<std::string> *kept)
{
    std::vector<std::string> lines;
    ymapcli::native_losses(tree, top, kind, &lines);
    for (const std::string &line : lines) {
        std::string warning = "warning: the stored configuration at " + line;
        if (kept != nullptr)
            kept->push_back(std::move(warning));
        else
            log_line(warning);
    }
}

// A refused walk as the client reads it: the source node where the plug-in stood (else the first
// node of the element it names) and the reason the translator gives.
TranslationError refusal_of(const yhost::SourceTree &tree, yhost::Request &request, const DataNode *top, uint32_t code)
{
    const char *element = request.state().error_element;
    ymapcli::Refusal located = ymapcli::locate_refusal(request, code);
    std::vector<std::string> reasons = request.errors();
    std::string reason = reasons.empty() ? "" : reasons.front();
    if (!located.why.empty())
        reason = reason.empty() ? located.why : reason + " (" + located.why + ")";
    if (reason.empty())
        reason = "result " + code_text(code) + (element != nullptr ? std::string(" (at '") + element + "')" : "");
    const char *tag = located.node != nullptr && located.node->tag != nullptr ? located.node->tag : element;
    std::string at = located.node != nullptr ? " at " + ymapcli::node_path(tree, located.node) : "";
    TranslationError error{error_tag_for(code), "",
                           "the translation to the native model refused the request" + at + ": " + reason,
                           tag != nullptr ? tag : ""};
    if (located.node != nullptr)
        error.path = source_path(located.node);
    else if (element != nullptr)
        find_place(top, element, "", &error.path);
    return error;
}

// Parses `xml` (zero or more top elements) inside a NETCONF wrapper element.
// `prefixes`, declared on the wrapper, are in scope for the values inside.
std::unique_ptr<yhost::SourceTree> parse_wrapped(const std::string &xml, TranslationError *error,
                                                 const std::vector<std::pair<std::string, std::string>> &prefixes = {})
{
    std::string text;
    std::string wrapped = std::string("<config xmlns=\"") + kBase + "\"";
    for (const auto &[prefix, uri] : prefixes) {
        wrapped += " xmlns:" + prefix + "=\"";
        for (char c : uri)
            wrapped += c == '"'   ? std::string("&quot;")
                       : c == '&' ? std::string("&amp;")
                       : c == '<' ? "&lt;"
                                  : std::string(1, c);
        wrapped += "\"";
    }
    wrapped += ">" + xml + "</config>";
    auto tree = yhost::SourceTree::from_xml(wrapped, &text);
    if (!tree)
        *error = {"malformed-message", "", "the request content is not XML: " + text, ""};
    return tree;
}

} // namespace

const char *error_tag_for(uint32_t code)
{
    switch (code) {
    case YMAP_E_BAD_VALUE:
        return "invalid-value";
    case YMAP_E_UNSUPPORTED_TAG:
    case YMAP_E_UNSUPPORTED_AUGMENT:
        return "unknown-element";
    case YMAP_E_KEY:
        return "missing-element";
    case YMAP_E_KEY_DELETE:
        return "bad-element";
    default:
        return "operation-failed";
    }
}

bool Bridge::load(const std::string &path, std::string *error)
{
    plugin_ = std::make_unique<yhost::Plugin>(path);
    if (!plugin_->ok()) {
        *error = "cannot load the plug-in: " + plugin_->error();
        return false;
    }
    ietf_to_native_ = plugin_->ietf_to_native();
    config_to_ietf_ = plugin_->native_config_to_ietf();
    counters_to_ietf_ = plugin_->native_counters_to_ietf();
    if (ietf_to_native_ == nullptr || config_to_ietf_ == nullptr || counters_to_ietf_ == nullptr) {
        *error = "the plug-in " + path + " lacks one of its three entry points";
        return false;
    }
    return true;
}

bool Bridge::to_native(const std::string &ietf, int32_t kind, NativeRequest *out, TranslationError *error) const
{
    if (log_)
        log_line("IETF request (kind " + std::to_string(kind) + "): " + ietf);
    out->request.reset(); // its target may keep texts of the source it had
    out->source = parse_wrapped(ietf, error);
    if (!out->source)
        return false;
    std::string fault; // a leaf given twice or two cases of a choice; <access-operations/> is the empty set
    if (kind != kKindGetConfig && kind != kKindGet && !out->source->as_edit(&fault)) {
        *error = {"invalid-value", "", "the request content is not valid data: " + fault, ""};
        return false;
    }
    out->request = std::make_unique<yhost::Request>(kind);
    yhost::Request &request = *out->request;
    request.set_record(false);
    request.set_log_levels(1u);
    request.borrow_values(*out->source); // kept beside the request, destroyed after it
    DataNode *root = out->source->root();
    if (!has_children(root))
        return true;
    for (uint32_t i = 0; i < root->child_count; ++i) {
        DataNode *top = &root->children[i];
        std::string name = top->tag ? top->tag : "";
        bool ours = in_ns(top, YMAP_IETF_NACM_NS) && name == "nacm";
        if (!ours && kind != kKindEdit)
            continue; // a read of data this device does not hold selects nothing
        if (!in_ns(top, YMAP_IETF_NACM_NS)) {
            *error = {top->ns == nullptr ? "unknown-element" : "unknown-namespace", "",
                      "this device serves only ietf-netconf-acm data, not '" + name + "' in " +
                          (top->ns ? top->ns : "no namespace"),
                      name, top->ns ? top->ns : ""};
            return false;
        }
        if (name != "nacm") {
            *error = {"unknown-element", "/" + name, "unknown element '" + name + "' in ietf-netconf-acm", name};
            return false;
        }
        // The walk writes some of the edit's operations: the losses are judged by those it was given.
        ymapcli::GivenOps given;
        if (kind == kKindEdit)
            given.keep(top);
        uint32_t code = ietf_to_native_(request.ctx(), top, request.target());
        if (code == 0 && kind == kKindEdit && !refuse_losses(*out->source, top, given, error))
            return false;
        if (code == 0)
            continue;
        *error = refusal_of(*out->source, request, top, code);
        if (log_)
            log_line("plug-in refused the request: result " + code_text(code) + ", " + error->message);
        return false;
    }
    // The ordering attributes go onto the native entries the walk made.
    std::string why;
    if (!request.carry_annotations(*out->source, &why)) {
        *error = {"operation-failed", "", "the ordering attributes cannot be carried over: " + why, ""};
        return false;
    }
    if (log_)
        log_line("native request (kind " + std::to_string(kind) + "):\n" + request.target_tree().to_xml(true));
    return true;
}

bool Bridge::to_ietf(const std::string &native, int32_t kind,
                     const std::vector<std::pair<std::string, std::string>> &prefixes, std::string *ietf,
                     TranslationError *error, bool report_losses, std::vector<std::string> *losses) const
{
    ietf->clear();
    if (native.empty())
        return true;
    TranslationError parse_error;
    auto tree = parse_wrapped(native, &parse_error, prefixes);
    if (!tree) {
        *error = {"operation-failed", "", "the native data cannot be read: " + parse_error.message, ""};
        return false;
    }
    yhost::Request request(kind);
    request.set_record(false);
    request.set_log_levels(1u);
    request.borrow_values(*tree);
    DataNode *root = tree->root();
    for (uint32_t i = 0; has_children(root) && i < root->child_count; ++i) {
        DataNode *top = &root->children[i];
        yhost::Plugin::Walker walker = in_ns(top, YMAP_NATIVE_OPER_NS) ? counters_to_ietf_ : config_to_ietf_;
        uint32_t code = walker(request.ctx(), top, request.target());
        if (code != 0) {
            std::vector<std::string> reasons = request.errors();
            *error = {"operation-failed", "",
                      "the stored configuration has no IETF form: " +
                          (reasons.empty() ? "result " + code_text(code) : reasons.front()),
                      ""};
            return false;
        }
        if (report_losses)
            warn_losses(*tree, top, kind, losses);
    }
    *ietf = request.target_tree().to_xml(false, prefixes);
    return true;
}

} // namespace ymapd
