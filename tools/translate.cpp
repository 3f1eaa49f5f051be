// to-ietf and to-native: read the input document, find the top elements to translate (bare or inside
// NETCONF wrappers), run the plug-in's entry point on each in one request, and print the target tree.
// Nothing reaches standard output unless every step succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "findings.hpp"
#include "ymap_host/host.hpp"
#include "ymap_host/io.hpp"
#include "ymap_ietf_nacm.h"

namespace ymapcli
{

namespace
{

// ---------------------------------------------------------------- input
// A mapped file that another process cuts short while it is read faults on the pages it lost
// (SIGBUS).  That ends the run as unreadable input, with a message, rather than a crash.
class InputCutShortGuard
{
  public:
    explicit InputCutShortGuard(const std::string &name)
    {
        const std::string text = "error: " + name + ": the file was cut short while it was read\n";
        message_length_ = text.copy(message_, sizeof message_ - 1);
        struct sigaction action {
        };
        action.sa_handler = on_fault;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_);
    }
    ~InputCutShortGuard() { sigaction(SIGBUS, &previous_, nullptr); }
    InputCutShortGuard(const InputCutShortGuard &) = delete;
    InputCutShortGuard &operator=(const InputCutShortGuard &) = delete;

  private:
    static void on_fault(int)
    {
        ssize_t ignored = write(STDERR_FILENO, message_, message_length_);
        (void)ignored;
        _exit(kExitInput);
    }
    static inline char message_[512];
    static inline size_t message_length_ = 0;
    struct sigaction previous_ {
    };
};

// Reads a whole file, or standard input for "-".  On failure returns false with the reason.
bool read_input(const std::string &name, std::string *text, std::string *error)
{
    int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + name + ": " + strerror(errno);
        return false;
    }
    struct stat info {
    };
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        text->reserve(static_cast<size_t>(info.st_size));
    bool ok = yhost::read_all(fd, text);
    if (!ok)
        *error = "cannot read " + (name == "-" ? std::string("standard input") : name) + ": " + strerror(errno);
    if (fd != STDIN_FILENO)
        close(fd);
    return ok;
}

bool has_children(const DataNode *node)
{
    return (node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr && node->child_count > 0;
}

bool is_netconf(const DataNode *node)
{
    return node->ns != nullptr && strcmp(node->ns, yhost::NETCONF_BASE_NS) == 0;
}

bool is(const DataNode *node, const char *tag, const char *ns)
{
    return node->tag != nullptr && node->ns != nullptr && strcmp(node->tag, tag) == 0 && strcmp(node->ns, ns) == 0;
}

// The top elements of the request and what their NETCONF wrappers say about it.
struct Located {
    std::vector<DataNode *> tops;
    std::optional<int32_t> operation_kind; // get, get-config or edit-config around the content
    bool in_filter = false;
    const DataNode *default_operation = nullptr; // edit-config's, if given
    const DataNode *wrapper_with_op = nullptr;   // a NETCONF element with an edit operation
};

bool is_content_wrapper(std::string_view tag)
{
    return tag == "data" || tag == "config" || tag == "filter";
}

bool is_envelope(std::string_view tag)
{
    return tag == "rpc" || tag == "rpc-reply" || tag == "get" || tag == "get-config" || tag == "edit-config";
}

// `node` is a NETCONF element that may hold the content: data, config and filter hold it directly;
// rpc, rpc-reply and the three operations hold those wrappers (their other children, such as target
// or source, say nothing about the content and are passed over).
void unwrap(DataNode *node, Located *found)
{
    std::string_view tag = node->tag;
    if (tag == "get")
        found->operation_kind = kKindGet;
    else if (tag == "get-config")
        found->operation_kind = kKindGetConfig;
    else if (tag == "edit-config")
        found->operation_kind = kKindEdit;
    if ((node->flags & YMAP_FLAG_EXPLICIT_OP) && found->wrapper_with_op == nullptr)
        found->wrapper_with_op = node;
    if (!has_children(node))
        return;
    bool content = is_content_wrapper(tag);
    found->in_filter = found->in_filter || tag == "filter";
    for (uint32_t i = 0; i < node->child_count; ++i) {
        DataNode *child = &node->children[i];
        if (content)
            found->tops.push_back(child);
        else if (tag == "edit-config" && is_netconf(child) && child->tag != nullptr &&
                 strcmp(child->tag, "default-operation") == 0)
            found->default_operation = child;
        else if (is_netconf(child) && child->tag != nullptr &&
                 (is_content_wrapper(child->tag) || is_envelope(child->tag)))
            unwrap(child, found);
    }
}

std::string describe(const DataNode *node)
{
    std::string text = std::string("'") + (node->tag ? node->tag : "") + "'";
    text += node->ns ? std::string(" in namespace ") + node->ns : std::string(" without a namespace");
    return text;
}

// ---------------------------------------------------------------- plug-in
constexpr const char *kNativeConfigEntry = YMAP_ENTRY_NATIVE_CONFIG_TO_IETF;
constexpr const char *kNativeCountersEntry = YMAP_ENTRY_NATIVE_COUNTERS_TO_IETF;
constexpr const char *kIetfEntry = YMAP_ENTRY_IETF_TO_NATIVE;

std::string code_name(uint32_t code)
{
    static const std::pair<uint32_t, const char *> kNames[] = {
#define YMAP_CODE_NAME(name, value) {name, #name},
        YMAP_RESULT_CODES(YMAP_CODE_NAME)
#undef YMAP_CODE_NAME
            {yhost::E_BAD_PATH, "host E_BAD_PATH"},
        {yhost::E_BAD_TREE, "host E_BAD_TREE"},
        {yhost::E_EMPTY_STACK, "host E_EMPTY_STACK"},
        {yhost::E_NOT_FOUND, "host E_NOT_FOUND"},
        {yhost::E_BAD_ARG, "host E_BAD_ARG"},
        {yhost::E_TREE_FULL, "host E_TREE_FULL"},
    };
    for (const auto &[value, name] : kNames)
        if (value == code)
            return name;
    return "unknown result code";
}

std::string hex(uint32_t code)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

// Writes a piece of the output to standard output; false (with errno set) when it cannot.
bool write_out(const char *data, size_t size)
{
    return yhost::write_all(STDOUT_FILENO, data, size);
}

// The translation just written out, kept until the process ends.
struct Finished {
    std::unique_ptr<yhost::SourceTree> tree;
    std::unique_ptr<yhost::Plugin> plugin;
    std::unique_ptr<yhost::Request> request;
    std::unique_ptr<yhost::Schema> schema;
};
Finished *volatile finished = nullptr; // volatile: the store stands, so the trees stay reachable

// "error: NAME (0xVALUE) at PATH (line N): why" for a refused walk.  The path is the source node the
// plug-in stood at; without one, the element the request names (when it names one).
int report_refusal(const yhost::SourceTree &tree, yhost::Request &request, uint32_t code)
{
    std::string line = "error: " + code_name(code) + " (" + hex(code) + ")";
    Refusal refusal = locate_refusal(request, code);
    if (refusal.node != nullptr)
        line += " at " + node_place(tree, refusal.node);
    else if (request.state().error_element != nullptr)
        line += std::string(" at ") + request.state().error_element;
    std::vector<std::string> reasons = request.errors_up_to_error_site();
    if (!reasons.empty() && !refusal.why.empty())
        line += ": " + reasons.front() + " (" + refusal.why + ")";
    else if (!reasons.empty())
        line += ": " + reasons.front();
    else if (!refusal.why.empty())
        line += ": " + refusal.why;
    fprintf(stderr, "%s\n", line.c_str());
    return kExitRefused;
}

// ---------------------------------------------------------------- the steps of a translation
// The input document and its top elements.
struct Document {
    std::unique_ptr<yhost::SourceTree> tree;
    Located found;
    std::unique_ptr<yhost::Schema> own_schema; // --yang-dir's modules (else the served ones)
    std::string where;                         // the input's name for messages
    Lines warnings;                            // what the translation does not carry over, one line each
};

int input_error(const Document &doc, const std::string &message)
{
    fprintf(stderr, "error: %s: %s\n", doc.where.c_str(), message.c_str());
    return kExitInput;
}

// Reads and parses the input and finds its top elements: the document's root, or the content of its
// NETCONF wrappers.
int load_document(const Options &options, Document *doc)
{
    doc->where = options.input == "-" ? "<stdin>" : options.input;
    // The YANG modules the input is read against: --yang-dir, or the default folders.
    std::string text, error;
    const yhost::Schema *schema;
    if (!options.yang_dir.empty()) {
        doc->own_schema = yhost::Schema::load(options.yang_dir, &error);
        schema = doc->own_schema.get();
    } else {
        schema = yhost::Schema::served(&error);
    }
    if (schema == nullptr) {
        fprintf(stderr, "error: cannot load the YANG modules: %s\n", error.c_str());
        return kExitPlugin;
    }
    // A regular file is mapped and parsed where it lies (SourceTree::from_fd); standard input and
    // anything else is read whole first.
    int fd = options.input == "-" ? -1 : open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        {
            InputCutShortGuard guard(options.input);
            doc->tree = yhost::SourceTree::from_fd(fd, options.input, &error, schema);
        }
        close(fd);
    } else {
        if (fd >= 0)
            close(fd);
        if (!read_input(options.input, &text, &error)) {
            fprintf(stderr, "error: %s\n", error.c_str());
            return kExitInput;
        }
        doc->tree = yhost::SourceTree::from_xml(text, &error, schema);
        std::string().swap(text);
    }
    if (!doc->tree)
        return input_error(*doc, error);
    DataNode *root = doc->tree->root();
    if (is_netconf(root)) {
        if (root->tag == nullptr || !(is_content_wrapper(root->tag) || is_envelope(root->tag)))
            return input_error(*doc, "unknown top element " + describe(root) +
                                         ": a NETCONF wrapper is rpc, rpc-reply, get, get-config, edit-config, "
                                         "data, config or filter");
        unwrap(root, &doc->found);
        if (const DataNode *wrapper = doc->found.wrapper_with_op)
            return input_error(*doc, "line " + std::to_string(doc->tree->line(wrapper)) + ": operation on '" +
                                         wrapper->tag + "' is not a data node's");
    } else {
        doc->found.tops.push_back(root);
    }
    return kExitOk;
}

// Every top element is one the direction translates; `counters` tells whether native counters are
// among them.
int check_tops(Direction direction, Document &doc, bool *counters)
{
    const bool to_ietf = direction == Direction::ToIetf;
    const std::string expected =
        to_ietf ? std::string("'nacm' in ") + YMAP_NATIVE_CFG_NS + " or 'aaa-nacm' in " + YMAP_NATIVE_OPER_NS
                : std::string("'nacm' in ") + YMAP_IETF_NACM_NS;
    const char *command = to_ietf ? "to-ietf" : "to-native";
    if (doc.found.tops.empty())
        return input_error(doc, std::string("nothing to translate: ") + command + " reads " + expected);
    // Other modules beside ours (a get-config reply holds them all) are passed over, each with a
    // warning; a document with nothing of ours is refused.
    *counters = false;
    std::vector<DataNode *> tops;
    std::string first_unknown;
    for (DataNode *top : doc.found.tops) {
        bool native_cfg = is(top, "nacm", YMAP_NATIVE_CFG_NS);
        bool native_oper = is(top, "aaa-nacm", YMAP_NATIVE_OPER_NS);
        bool ietf = is(top, "nacm", YMAP_IETF_NACM_NS);
        *counters = *counters || native_oper;
        if (to_ietf ? (native_cfg || native_oper) : ietf) {
            tops.push_back(top);
            continue;
        }
        std::string hint;
        if (to_ietf && ietf)
            hint = " (this is IETF data: use to-native)";
        else if (!to_ietf && (native_cfg || native_oper))
            hint = " (this is native data: use to-ietf)";
        if (first_unknown.empty())
            first_unknown = "unknown top element " + describe(top) + ": " + command + " reads " + expected + hint;
        doc.warnings.add(top, std::string("passed over: ") + command + " reads " + expected + hint);
    }
    if (tops.empty())
        return input_error(doc, first_unknown);
    doc.found.tops = std::move(tops);
    return kExitOk;
}

int32_t request_kind(Direction direction, const Options &options, const Document &doc, bool counters)
{
    if (options.kind)
        return *options.kind;
    if (direction == Direction::ToIetf)
        return counters ? kKindGet : kKindGetConfig;
    if (doc.found.operation_kind)
        return *doc.found.operation_kind;
    return doc.found.in_filter ? kKindGetConfig : kKindEdit;
}

// edit-config's default-operation (RFC 6241 7.2): merge is what the plug-in does with a node that has
// no operation; replace becomes the operation of each top element without one of its own; none
// cannot be carried, since the plug-in merges such nodes, so it warns.
int apply_default_operation(Document &doc, int32_t kind)
{
    const DataNode *given = doc.found.default_operation;
    if (given == nullptr || kind == kKindGetConfig || kind == kKindGet)
        return kExitOk;
    std::string value = given->value != nullptr ? given->value : "";
    value.erase(0, value.find_first_not_of(" \t\r\n"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    const std::string line = "line " + std::to_string(doc.tree->line(given));
    if (value == "replace") {
        for (DataNode *top : doc.found.tops)
            if (!(top->flags & YMAP_FLAG_EXPLICIT_OP)) {
                top->op = YMAP_OP_REPLACE;
                top->flags |= YMAP_FLAG_EXPLICIT_OP;
            }
    } else if (value == "none") {
        doc.warnings.add(nullptr,
                         "default-operation 'none' (" + line +
                             ") not carried over: nodes without an operation are merged, creating what does not "
                             "exist");
    } else if (value != "merge") {
        return input_error(doc, line + ": default-operation '" + value + "' is not merge, replace or none");
    }
    return kExitOk;
}

// The plug-in, loaded by file name, run on every top element in one request, so that both native
// trees land in one IETF tree.
int run_walks(Direction direction, const Options &options, Document &doc, int32_t kind, Finished *done)
{
    const bool to_ietf = direction == Direction::ToIetf;
    std::string library;
    done->plugin = load_plugin(options, &library);
    if (!done->plugin)
        return kExitPlugin;
    std::vector<std::pair<DataNode *, yhost::Plugin::Walker>> walks;
    for (DataNode *top : doc.found.tops) {
        const char *entry = !to_ietf                              ? kIetfEntry
                            : is(top, "nacm", YMAP_NATIVE_CFG_NS) ? kNativeConfigEntry
                                                                  : kNativeCountersEntry;
        auto walker = reinterpret_cast<yhost::Plugin::Walker>(done->plugin->symbol(entry));
        if (walker == nullptr) {
            fprintf(stderr, "error: the plug-in %s has no entry point %s\n", library.c_str(), entry);
            return kExitPlugin;
        }
        walks.emplace_back(top, walker);
    }
    done->request = std::make_unique<yhost::Request>(kind);
    yhost::Request &request = *done->request;
    request.set_record(false);
    request.set_trace(options.trace);
    request.set_log_levels(options.log_levels != 0 ? options.log_levels : 1u); // ERR lines give the reason
    request.set_echo(options.trace || options.log_levels != 0);
    request.borrow_values(*doc.tree); // the document outlives the request and its output
    for (const auto &[top, walker] : walks) {
        uint32_t code = walker(request.ctx(), top, request.target());
        if (code != 0)
            return report_refusal(*doc.tree, request, code);
        if (to_ietf)
            native_losses(*doc.tree, top, kind, &doc.warnings);
        else
            ietf_losses(*doc.tree, top, kind, &doc.warnings);
    }
    for (size_t i = 0; i < doc.warnings.size(); ++i)
        fprintf(stderr, "warning: %s\n", doc.warnings.line(*doc.tree, i).c_str());
    if (options.strict && !doc.warnings.empty()) {
        fprintf(stderr, "error: refused under --strict: the translation does not keep the whole policy (%zu %s)\n",
                doc.warnings.size(), doc.warnings.size() == 1 ? "warning" : "warnings");
        return kExitRefused;
    }
    // What the plug-in does not carry (ordering attributes, the declarations values need) goes
    // onto the nodes it made.
    std::string error;
    if (!request.carry_annotations(*doc.tree, &error))
        return input_error(doc, error);
    return kExitOk;
}

// The output: one top element as it stands; several (a read of both native trees) inside the
// NETCONF element the request would carry them in.  The XML goes to standard output in pieces as it
// is written, so that a large translation is never held whole in memory besides its tree.
bool write_translation(Direction direction, const Options &options, int32_t kind, const yhost::Target &target)
{
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency())); // formatting
    if (options.paths)
        return target.write_paths(write_out);
    if (target.children(target.root()).size() <= 1)
        return target.write_xml(write_out, true, {}, threads);
    bool read = kind == kKindGetConfig || kind == kKindGet;
    std::string wrapper = direction == Direction::ToIetf ? "data" : read ? "filter" : "config";
    return write_stdout("<" + wrapper + " xmlns=\"" + yhost::NETCONF_BASE_NS + "\"" +
                        (wrapper == "filter" ? " type=\"subtree\"" : "") + ">\n") &&
           target.write_xml(write_out, true, {}, threads) && write_stdout("</" + wrapper + ">\n");
}

// An IETF nacm element written back as XML, with the prefixes declared around it carried onto it.
std::string ietf_policy_xml(const Document &doc, const DataNode *top)
{
    std::string xml = yhost::source_to_xml(top);
    std::string declarations;
    std::vector<std::string> seen;
    for (const auto &[prefix, uri] : doc.tree->prefixes(top))
        seen.push_back(prefix);
    for (const DataNode *outer = top->parent; outer != nullptr; outer = outer->parent) {
        for (const auto &[prefix, uri] : doc.tree->prefixes(outer)) {
            if (std::find(seen.begin(), seen.end(), prefix) != seen.end())
                continue; // declared nearer the element: that one is in scope
            seen.push_back(prefix);
            declarations += " xmlns:" + prefix + "=\"" + uri + "\""; // URIs from the parser hold no quote
        }
    }
    xml.insert(1 + strlen(top->tag), declarations);
    return xml;
}

} // namespace

int run_translation(Direction direction, const Options &options)
{
    Document doc;
    bool counters = false;
    if (int status = load_document(options, &doc); status != kExitOk)
        return status;
    if (int status = check_tops(direction, doc, &counters); status != kExitOk)
        return status;
    const int32_t kind = request_kind(direction, options, doc, counters);
    if (int status = apply_default_operation(doc, kind); status != kExitOk)
        return status;
    // Data (native input, an edit) holds each leaf once and one case of a choice; a read filter may
    // select several.  In an edit a bits leaf without text is the empty set.
    const bool filter = direction == Direction::ToNative && (kind == kKindGetConfig || kind == kKindGet);
    std::string fault = doc.tree->instance_fault();
    if (!filter && direction == Direction::ToNative && !doc.tree->as_edit(&fault))
        return input_error(doc, fault);
    if (!filter && !fault.empty())
        return input_error(doc, fault);
    auto done = std::make_unique<Finished>();
    if (int status = run_walks(direction, options, doc, kind, done.get()); status != kExitOk)
        return status;
    if (!write_translation(direction, options, kind, done->request->target_tree())) {
        fprintf(stderr, "error: cannot write the output: %s\n", strerror(errno));
        return kExitPlugin;
    }
    // The process ends right after: the trees stay allocated (reachable) rather than being freed
    // node by node, which would cost a good part of the run on a large policy.
    done->tree = std::move(doc.tree);
    done->schema = std::move(doc.own_schema);
    finished = done.release();
    return kExitOk;
}

int policy_as_ietf(const Options &options, std::string *xml, std::string *where)
{
    Document doc;
    if (int status = load_document(options, &doc); status != kExitOk)
        return status;
    *where = doc.where;
    const std::vector<DataNode *> &tops = doc.found.tops;
    if (tops.size() == 1 && is(tops[0], "nacm", YMAP_IETF_NACM_NS)) {
        *xml = ietf_policy_xml(doc, tops[0]);
        return kExitOk;
    }
    bool counters = false;
    if (int status = check_tops(Direction::ToIetf, doc, &counters); status != kExitOk)
        return status;
    if (!doc.tree->instance_fault().empty())
        return input_error(doc, doc.tree->instance_fault());
    Finished done;
    if (int status = run_walks(Direction::ToIetf, options, doc, kKindGetConfig, &done); status != kExitOk)
        return status;
    xml->clear();
    done.request->target_tree().write_xml(
        [xml](const char *data, size_t size) {
            xml->append(data, size);
            return true;
        },
        false);
    return kExitOk;
}

} // namespace ymapcli
