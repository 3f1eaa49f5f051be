// to-ietf and to-native: read the input document, find the top elements to translate (bare or inside
// NETCONF wrappers), run the plug-in's entry point on each in one request, and print the target tree.
// Nothing reaches standard output unless every step succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace ymapcli {

namespace {

using Prefixes = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------- input
// Reads a whole file, or standard input for "-".  On failure returns false with the reason.
bool read_input(const std::string &name, std::string *text, std::string *error)
{
    int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + name + ": " + strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        text->reserve(static_cast<size_t>(info.st_size));
    char chunk[1 << 16];
    bool ok = true;
    while (true) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text->append(chunk, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            *error = "cannot read " + (name == "-" ? std::string("standard input") : name) + ": " + strerror(errno);
            ok = false;
            break;
        }
    }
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
    if (!has_children(node))
        return;
    bool content = is_content_wrapper(tag);
    found->in_filter = found->in_filter || tag == "filter";
    for (uint32_t i = 0; i < node->child_count; ++i) {
        DataNode *child = &node->children[i];
        if (content)
            found->tops.push_back(child);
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

// Every xmlns:prefix declaration of the document, once each, in document order, so that the prefixes
// of rule paths still resolve when declared on the output's top element.  A prefix bound to two
// namespaces cannot be declared once: that is refused.
bool collect_prefixes(const yhost::SourceTree &tree, const DataNode *node, Prefixes *out,
                      std::unordered_map<std::string, size_t> *seen, std::string *error)
{
    for (const auto &[prefix, uri] : tree.prefixes(node)) {
        auto it = seen->find(prefix);
        if (it == seen->end()) {
            seen->emplace(prefix, out->size());
            out->emplace_back(prefix, uri);
        } else if ((*out)[it->second].second != uri && prefix == "nc") {
            *error = "prefix 'nc' is bound to " + uri + ", but the output needs it for " + yhost::NETCONF_BASE_NS +
                     " (its operation attributes)";
            return false;
        } else if ((*out)[it->second].second != uri) {
            *error = "prefix '" + prefix + "' is bound to both " + (*out)[it->second].second + " and " + uri +
                     ", but the output declares each prefix once, on its top element";
            return false;
        }
    }
    if (has_children(node))
        for (uint32_t i = 0; i < node->child_count; ++i)
            if (!collect_prefixes(tree, &node->children[i], out, seen, error))
                return false;
    return true;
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
    while (size > 0) {
        ssize_t written = write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The translation just written out, kept until the process ends.
struct Finished {
    std::unique_ptr<yhost::SourceTree> tree;
    std::unique_ptr<yhost::Plugin> plugin;
    std::unique_ptr<yhost::Request> request;
};
Finished *volatile finished = nullptr; // volatile: the store stands, so the trees stay reachable

} // namespace

int run_translation(Direction direction, const Options &options)
{
    const bool to_ietf = direction == Direction::ToIetf;
    const std::string where = options.input == "-" ? "<stdin>" : options.input;
    auto input_error = [&](const std::string &message) {
        fprintf(stderr, "error: %s: %s\n", where.c_str(), message.c_str());
        return kExitInput;
    };

    std::string text, error;
    if (!read_input(options.input, &text, &error)) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return kExitInput;
    }
    std::unique_ptr<yhost::SourceTree> tree = yhost::SourceTree::from_xml(text, &error);
    if (!tree)
        return input_error(error);
    std::string().swap(text);

    // The top elements: the document's root, or the content of its NETCONF wrappers.
    DataNode *root = tree->root();
    Located found;
    if (is_netconf(root)) {
        if (root->tag == nullptr || !(is_content_wrapper(root->tag) || is_envelope(root->tag)))
            return input_error("unknown top element " + describe(root) +
                               ": a NETCONF wrapper is rpc, rpc-reply, get, get-config, edit-config, data, "
                               "config or filter");
        unwrap(root, &found);
    } else {
        found.tops.push_back(root);
    }
    const std::string expected =
        to_ietf ? std::string("'nacm' in ") + YMAP_NATIVE_CFG_NS + " or 'aaa-nacm' in " + YMAP_NATIVE_OPER_NS
                : std::string("'nacm' in ") + YMAP_IETF_NACM_NS;
    const char *command = to_ietf ? "to-ietf" : "to-native";
    if (found.tops.empty())
        return input_error(std::string("nothing to translate: ") + command + " reads " + expected);
    bool counters = false;
    for (const DataNode *top : found.tops) {
        bool native_cfg = is(top, "nacm", YMAP_NATIVE_CFG_NS);
        bool native_oper = is(top, "aaa-nacm", YMAP_NATIVE_OPER_NS);
        bool ietf = is(top, "nacm", YMAP_IETF_NACM_NS);
        counters = counters || native_oper;
        if (to_ietf ? (native_cfg || native_oper) : ietf)
            continue;
        std::string hint;
        if (to_ietf && ietf)
            hint = " (this is IETF data: use to-native)";
        else if (!to_ietf && (native_cfg || native_oper))
            hint = " (this is native data: use to-ietf)";
        return input_error("unknown top element " + describe(top) + ": " + command + " reads " + expected + hint);
    }

    // "nc" is taken by the output's own nc:operation attributes, which the writer declares itself.
    Prefixes prefixes{{"nc", yhost::NETCONF_BASE_NS}};
    std::unordered_map<std::string, size_t> seen{{"nc", 0}};
    if (!collect_prefixes(*tree, root, &prefixes, &seen, &error))
        return input_error(error);
    prefixes.erase(prefixes.begin());

    int32_t kind;
    if (options.kind)
        kind = *options.kind;
    else if (to_ietf)
        kind = counters ? kKindGet : kKindGetConfig;
    else if (found.operation_kind)
        kind = *found.operation_kind;
    else
        kind = found.in_filter ? kKindGetConfig : kKindEdit;

    // The plug-in, loaded by file name; each entry point this input needs is found by name.
    std::string library = plugin_path(options);
    auto plugin = std::make_unique<yhost::Plugin>(library);
    if (!plugin->ok()) {
        fprintf(stderr, "error: cannot load the plug-in: %s\n", plugin->error().c_str());
        return kExitPlugin;
    }
    std::vector<std::pair<DataNode *, yhost::Plugin::Walker>> walks;
    for (DataNode *top : found.tops) {
        const char *entry = !to_ietf                              ? kIetfEntry
                            : is(top, "nacm", YMAP_NATIVE_CFG_NS) ? kNativeConfigEntry
                                                                  : kNativeCountersEntry;
        auto walker = reinterpret_cast<yhost::Plugin::Walker>(plugin->symbol(entry));
        if (walker == nullptr) {
            fprintf(stderr, "error: the plug-in %s has no entry point %s\n", library.c_str(), entry);
            return kExitPlugin;
        }
        walks.emplace_back(top, walker);
    }

    // One request for the whole document, so that both native trees land in one IETF tree.
    auto request = std::make_unique<yhost::Request>(kind);
    request->set_record(false);
    request->set_trace(options.trace);
    request->set_log_levels(options.log_levels != 0 ? options.log_levels : 1u); // ERR lines give the reason
    request->set_echo(options.trace || options.log_levels != 0);
    for (const auto &[top, walker] : walks) {
        uint32_t code = walker(request->ctx(), top, request->target());
        if (code == 0)
            continue;
        std::string line = "error: " + code_name(code) + " (" + hex(code) + ")";
        if (request->state().error_element != nullptr)
            line += std::string(" at ") + request->state().error_element;
        std::vector<std::string> reasons = request->errors();
        if (!reasons.empty())
            line += ": " + reasons.front();
        fprintf(stderr, "%s\n", line.c_str());
        return kExitRefused;
    }

    // The output: one top element as it stands; several (a read of both native trees) inside the
    // NETCONF element the request would carry them in.  The XML goes to standard output in pieces as
    // it is written, so that a large translation is never held whole in memory besides its tree.
    const yhost::Target &target = request->target_tree();
    bool written;
    if (options.paths) {
        written = write_stdout(target.to_paths());
    } else if (target.root().children.size() <= 1) {
        written = target.write_xml(write_out, true, prefixes);
    } else {
        bool read = kind == kKindGetConfig || kind == kKindGet;
        std::string wrapper = to_ietf ? "data" : read ? "filter" : "config";
        written = write_stdout("<" + wrapper + " xmlns=\"" + yhost::NETCONF_BASE_NS + "\"" +
                               (wrapper == "filter" ? " type=\"subtree\"" : "") + ">\n") &&
                  target.write_xml(write_out, true, prefixes) && write_stdout("</" + wrapper + ">\n");
    }
    if (!written) {
        fprintf(stderr, "error: cannot write the output: %s\n", strerror(errno));
        return kExitPlugin;
    }
    // The process ends right after: the trees stay allocated (reachable) rather than being freed
    // node by node, which would cost a good part of the run on a large policy.
    finished = new Finished{std::move(tree), std::move(plugin), std::move(request)};
    return kExitOk;
}

} // namespace ymapcli
