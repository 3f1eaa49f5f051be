// to-ietf and to-native: read the input document, find the top elements to translate (bare or inside
// NETCONF wrappers), run the plug-in's entry point on each in one request, and print the target tree.
// Nothing reaches standard output unless every step succeeded.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "findings.hpp"
#include "ymap_host/host.hpp"
#include "ymap_host/io.hpp"
#include "ymap_host/parallel.hpp"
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

unsigned thread_count(const Options &options, int most = 8);
size_t forced_slice_entries();

// A large input is parsed on several threads, cut among the entries of the IETF rule lists or the
// native rule-list classes (any input under the tests' switch, YMAP_NACM_SLICE_ENTRIES): by default
// on up to 16, since the parsers keep little beside the tree and go on gaining past the 8 the walk
// and the output use.
yhost::SourceTree::ReadPlan read_plan(const Options &options)
{
    yhost::SourceTree::ReadPlan plan = yhost::SourceTree::ReadPlan::policy(thread_count(options, 16));
    if (forced_slice_entries() != 0)
        plan.min_size = 0; // the tests' switch cuts any input
    return plan;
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
            doc->tree = yhost::SourceTree::from_fd(fd, options.input, &error, schema, read_plan(options));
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

std::unique_ptr<yhost::Request> new_request(int32_t kind, const Options &options, const Document &doc)
{
    auto request = std::make_unique<yhost::Request>(kind);
    request->set_record(false);
    request->set_trace(options.trace);
    request->set_log_levels(options.log_levels != 0 ? options.log_levels : 1u); // ERR lines give the reason
    request->set_echo(options.trace || options.log_levels != 0);
    request->borrow_values(*doc.tree); // the document outlives the request and its output
    return request;
}

struct Walk {
    DataNode *top;
    yhost::Plugin::Walker walker;
};

// ---------------------------------------------------------------- the walk on several threads
// A large top element is walked in slices, each on a thread of its own in a request of its own: the
// list entries of the level the plug-in walks one after the other (the IETF nacm's children, the
// native rulelist-classes' entries) are cut into runs, and each run is walked below a stand-in for
// the top element that holds only that run (the entries keep their parent links to the real top:
// neither the plug-in nor the host compares them).  The target trees are then taken into the
// request's tree in order (Request::absorb), which makes it the tree of one walk over the whole
// element.  Whatever could make the result differ from that walk is walked as one instead: trace
// and log lines (their order), a read filter (its content matches count over all the children), an
// operation on the IETF top element (a replace or delete walks it as a whole).  A refusal in any
// slice walks everything again in one request, so that its message is today's to the letter.

// How many threads: --jobs, else the processors this process may run on, at most `most`.
unsigned thread_count(const Options &options, int most)
{
    if (options.jobs != 0)
        return options.jobs;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int available = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(available, 1, most));
}

// Entries per slice that the tests force on any input (YMAP_NACM_SLICE_ENTRIES), else 0.
size_t forced_slice_entries()
{
    const char *text = getenv("YMAP_NACM_SLICE_ENTRIES");
    if (text == nullptr || *text == '\0')
        return 0;
    char *end = nullptr;
    const unsigned long value = std::isdigit(static_cast<unsigned char>(*text)) ? strtoul(text, &end, 10) : 0;
    return end != nullptr && *end == '\0' ? value : 0; // anything but a plain count is no switch
}

// Below this many entries one walk is quicker than the threads.
constexpr uint32_t kSliceThreshold = 256;

// Entries per slice: a few slices per thread, handed out as threads come free, so that the slices'
// unequal sizes even out; and slices small enough that what the walk read of the source is still in
// the processor's cache when the native loss checks read it again.
size_t slice_entries(size_t entries, unsigned threads)
{
    constexpr size_t kSlicesPerThread = 4, kMostEntries = 256;
    const size_t slices = size_t(threads) * kSlicesPerThread;
    return std::min((entries + slices - 1) / slices, kMostEntries);
}

// The node whose children are cut into slices, or null when the top element is walked as one.
DataNode *cut_node(Direction direction, const Options &options, const Document &doc, DataNode *top, int32_t kind)
{
    if (options.trace || options.log_levels != 0 || !has_children(top))
        return nullptr;
    if (direction == Direction::ToNative) {
        const bool op_of_its_own =
            (top->flags & YMAP_FLAG_EXPLICIT_OP) && top->op != YMAP_OP_MERGE && top->op != YMAP_OP_CREATE;
        return doc.found.tops.size() == 1 && !ymap_kind_is_read(kind) && !op_of_its_own ? top : nullptr;
    }
    if (!is(top, "nacm", YMAP_NATIVE_CFG_NS))
        return nullptr;
    DataNode *found = nullptr;
    for (uint32_t i = 0; i < top->child_count; ++i) {
        DataNode *child = &top->children[i];
        if (child->tag != nullptr && strcmp(child->tag, "rulelist-classes") == 0) {
            if (found != nullptr)
                return nullptr;
            found = child;
        }
    }
    return found != nullptr && has_children(found) ? found : nullptr;
}

// A source node's operation as a walk found it: the IETF walk gives list entries and containers
// operations of their own (a replace ends as a merge, a delete by key as a remove).
struct Saved {
    DataNode *node;
    int32_t op;
    uint8_t flags;
};

struct Slice {
    DataNode top{};              // the top element's stand-in
    std::vector<DataNode> spine; // native: the top's children, the stand-in for rulelist-classes among them
    std::unique_ptr<yhost::Request> request;
    std::vector<Saved> saved;
    GivenOps given; // IETF: the operations of its entries before the walk
    Lines losses;
    uint32_t code = 0;
    uint32_t from = 0, to = 0; // the entries of the cut node it walks
};

std::vector<Slice> cut_slices(DataNode *top, DataNode *cut, size_t per_slice)
{
    const size_t entries = cut->child_count;
    per_slice = std::clamp<size_t>(per_slice, 1, entries);
    std::vector<Slice> slices((entries + per_slice - 1) / per_slice);
    const size_t at = static_cast<size_t>(cut - top->children); // native: where rulelist-classes stands
    for (size_t i = 0; i < slices.size(); ++i) {
        Slice &slice = slices[i];
        const size_t from = i * per_slice, count = std::min(per_slice, entries - from);
        slice.from = static_cast<uint32_t>(from);
        slice.to = static_cast<uint32_t>(from + count);
        slice.top = *top;
        if (cut == top) {
            slice.top.children = &top->children[from];
            slice.top.child_count = static_cast<uint32_t>(count);
            continue;
        }
        if (i == 0)
            slice.spine.assign(top->children, top->children + at);
        slice.spine.push_back(*cut);
        slice.spine.back().children = &cut->children[from];
        slice.spine.back().child_count = static_cast<uint32_t>(count);
        if (i + 1 == slices.size())
            slice.spine.insert(slice.spine.end(), top->children + at + 1, top->children + top->child_count);
        slice.top.children = slice.spine.data();
        slice.top.child_count = static_cast<uint32_t>(slice.spine.size());
    }
    return slices;
}

// The IETF entries of a slice and their children whose operations the walk may change, as they were
// before it: a node with an operation of its own (a replace ends as a merge), and what stands under
// an entry that has one (a delete by key ends as a remove).  The top element has none.
void save_ops(Slice &slice)
{
    auto save = [&](DataNode *node) { slice.saved.push_back({node, node->op, node->flags}); };
    for (uint32_t i = 0; i < slice.top.child_count; ++i) {
        DataNode *entry = &slice.top.children[i];
        const bool own = (entry->flags & YMAP_FLAG_EXPLICIT_OP) != 0;
        if (own)
            save(entry);
        for (uint32_t c = 0; has_children(entry) && c < entry->child_count; ++c)
            if (own || (entry->children[c].flags & YMAP_FLAG_EXPLICIT_OP))
                save(&entry->children[c]);
    }
}

enum class Outcome { Sliced, Again };

// The top element walked in slices into `request`, its losses into *found.  Again: a slice refused
// (or the tree cannot hold them all), and everything is walked again in one request.
Outcome walk_in_slices(Direction direction, const Document &doc, int32_t kind, const Walk &walk, DataNode *cut,
                       const Options &options, yhost::Request &request, Lines *found, std::vector<Saved> *saved)
{
    const bool to_ietf = direction == Direction::ToIetf;
    const unsigned threads = thread_count(options);
    const size_t forced = forced_slice_entries();
    std::vector<Slice> slices =
        cut_slices(walk.top, cut, forced != 0 ? forced : slice_entries(cut->child_count, threads));
    yhost::in_parallel(slices.size(), threads, [&](size_t i) {
        Slice &slice = slices[i];
        slice.request = new_request(kind, options, doc);
        if (!to_ietf) {
            save_ops(slice);
            slice.given.keep(&slice.top);
        }
        slice.code = walk.walker(slice.request->ctx(), &slice.top, slice.request->target());
        // Each slice's losses are found on its thread right after its walk, while what the walk read
        // is still in cache.  The native walk writes nothing on the source; the IETF walk marks only
        // the slice's own nodes and its stand-in for the top element.
        if (slice.code != 0)
            return;
        if (to_ietf)
            native_losses(*doc.tree, walk.top, kind,
                          NativePart{cut, slice.from, slice.to, i == 0, i + 1 == slices.size()}, &slice.losses);
        else
            ietf_losses(*doc.tree, &slice.top, walk.top, kind, slice.given, &slice.losses);
    });
    bool refused = false;
    for (Slice &slice : slices) {
        saved->insert(saved->end(), slice.saved.begin(), slice.saved.end());
        refused =
            refused || slice.code != 0 || !(slice.top.mark & YMAP_MARK_MAPPED || slice.top.map_state != 0 || to_ietf);
    }
    if (refused)
        return Outcome::Again;
    if (!to_ietf) {
        // The IETF walk marks what it maps, the top element when it enters it: as each slice's did.
        walk.top->map_state = slices[0].top.map_state;
        walk.top->mark = slices[0].top.mark;
    }
    std::vector<yhost::Request *> requests;
    for (Slice &slice : slices)
        requests.push_back(slice.request.get());
    if (!request.absorb(requests, threads))
        return Outcome::Again;
    size_t lines = found->size();
    for (const Slice &slice : slices)
        lines += slice.losses.size();
    found->reserve(lines);
    for (Slice &slice : slices)
        found->append(std::move(slice.losses));
    return Outcome::Sliced;
}

constexpr int kWalkAgain = -1;

// Every top element walked into one request (done->request), the losses into *found.  kWalkAgain:
// a walk refused after a top element was walked in slices.
int walk_tops(Direction direction, const Options &options, Document &doc, int32_t kind, const std::vector<Walk> &walks,
              bool slices, Finished *done, Lines *found, std::vector<Saved> *saved)
{
    done->request = new_request(kind, options, doc);
    yhost::Request &request = *done->request;
    bool sliced = false;
    for (const Walk &walk : walks) {
        DataNode *cut = slices ? cut_node(direction, options, doc, walk.top, kind) : nullptr;
        if (cut != nullptr) {
            if (walk_in_slices(direction, doc, kind, walk, cut, options, request, found, saved) == Outcome::Again)
                return kWalkAgain;
            sliced = true;
            continue;
        }
        // The IETF walk writes some operations (a replace ends as a merge): its losses are judged by
        // the operations the input gave.
        GivenOps given;
        if (direction == Direction::ToNative)
            given.keep(walk.top);
        uint32_t code = walk.walker(request.ctx(), walk.top, request.target());
        if (code != 0)
            return sliced ? kWalkAgain : report_refusal(*doc.tree, request, code);
        if (direction == Direction::ToIetf)
            native_losses(*doc.tree, walk.top, kind, found);
        else
            ietf_losses(*doc.tree, walk.top, kind, given, found);
    }
    return kExitOk;
}

// The warnings on standard error in pieces of some tens of lines, one write per piece, in order.  A
// large input has tens of thousands: the pieces are made on several threads, at most two per thread
// ahead of the one written last (the text is never held whole), and the thread that writes them
// makes pieces too while the next one is not ready.
void print_warnings(const Document &doc, unsigned threads)
{
    constexpr size_t kLines = 64; // lines per piece
    threads = std::max(threads, 1u);
    std::vector<std::string> buffers(2 * size_t(threads));
    (void)yhost::in_order((doc.warnings.size() + kLines - 1) / kLines, threads, buffers,
                          [&](size_t piece, std::string &text) {
                              text.clear();
                              const size_t from = piece * kLines, to = std::min(doc.warnings.size(), from + kLines);
                              Lines::ParentPath parent;
                              for (size_t i = from; i < to; ++i) {
                                  text += "warning: ";
                                  doc.warnings.append_line(*doc.tree, i, &text, &parent);
                                  text += '\n';
                              }
                          },
                          [](size_t, const std::string &text) {
                              (void)yhost::write_all(STDERR_FILENO, text.data(), text.size());
                              return true;
                          });
}

// Whether slicing is worth it: several threads and an element large enough, or the tests ask.
bool slices_wanted(const Options &options, const std::vector<Walk> &walks, Direction direction, const Document &doc,
                   int32_t kind)
{
    if (forced_slice_entries() != 0)
        return true;
    if (thread_count(options) <= 1)
        return false;
    for (const Walk &walk : walks)
        if (DataNode *cut = cut_node(direction, options, doc, walk.top, kind);
            cut && cut->child_count >= kSliceThreshold)
            return true;
    return false;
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
    std::vector<Walk> walks;
    for (DataNode *top : doc.found.tops) {
        const char *entry = !to_ietf                              ? kIetfEntry
                            : is(top, "nacm", YMAP_NATIVE_CFG_NS) ? kNativeConfigEntry
                                                                  : kNativeCountersEntry;
        auto walker = reinterpret_cast<yhost::Plugin::Walker>(done->plugin->symbol(entry));
        if (walker == nullptr) {
            fprintf(stderr, "error: the plug-in %s has no entry point %s\n", library.c_str(), entry);
            return kExitPlugin;
        }
        walks.push_back({top, walker});
    }
    std::vector<Saved> saved;
    const size_t warned = doc.warnings.size();
    int status = walk_tops(direction, options, doc, kind, walks, slices_wanted(options, walks, direction, doc, kind),
                           done, &doc.warnings, &saved);
    if (status == kWalkAgain) {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            it->node->op = it->op;
            it->node->flags = it->flags;
        }
        doc.warnings.truncate(warned);
        status = walk_tops(direction, options, doc, kind, walks, false, done, &doc.warnings, &saved);
    }
    if (status != kExitOk)
        return status;
    yhost::Request &request = *done->request;
    print_warnings(doc, thread_count(options));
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
    const unsigned threads = thread_count(options); // formatting
    // A piece of the output passes to a pipe's reader at once.
    yhost::widen_pipe(STDOUT_FILENO, size_t(1) << 20);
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
    // What the walk's threads freed (their requests, the slices' indexes) goes back before the
    // writer's buffers are made, so that it does not add to the peak.
    malloc_trim(0);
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
