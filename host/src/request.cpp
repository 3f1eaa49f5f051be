// Requests and the framework's calls.  Every platform call finds its request from the context it
// carries (the context is the first member of the request's ContextHolder); calls without a context
// use the request last seen on the calling thread.  Each call is recorded in one fixed text form
// (see host.hpp) unless recording is off, in which case no text is built.
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "internal.hpp"

static_assert(std::is_standard_layout_v<yhost::ContextHolder>, "the context must be found from its address");
static_assert(offsetof(yhost::ContextHolder, ctx) == 0, "the context must be the holder's first member");

namespace yhost
{

namespace
{

// The host is linked with the program (never opened later), so its thread-local can use the fast
// model: each framework call sets it, and the plug-in makes millions of them.
thread_local Request::Impl *tls_current __attribute__((tls_model("initial-exec"))) = nullptr;
std::atomic<unsigned> trace_counter{0};

// Texts made by yfw_strdup and not yet released, process-wide.
std::mutex texts_mutex;
std::unordered_set<const void *> &live_set()
{
    static std::unordered_set<const void *> texts;
    return texts;
}

char *make_text(const char *text)
{
    size_t size = strlen(text) + 1;
    auto *copy = static_cast<char *>(malloc(size));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text, size);
    std::lock_guard<std::mutex> lock(texts_mutex);
    live_set().insert(copy);
    return copy;
}

// Frees a text made by make_text; false (and nothing freed) for any other pointer.
bool release_text(void *text)
{
    {
        std::lock_guard<std::mutex> lock(texts_mutex);
        if (live_set().erase(text) == 0)
            return false;
    }
    free(text);
    return true;
}

bool is_live_text(const void *text)
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    return live_set().count(text) != 0;
}

const char *tag_of(const DataNode *node)
{
    return node ? node->tag : nullptr;
}

// Records only when the request keeps events; `make` builds the text, out of line: with the recorder
// off the calls a walk makes millions of times stay a few instructions and save no registers.
template <class Make> __attribute__((noinline, cold)) void note_made(Request::Impl *r, bool logging, Make make)
{
    r->event(make(), logging);
}
template <class Make> inline void note(Request::Impl *r, bool logging, Make make)
{
    if (__builtin_expect(r != nullptr && r->record, 0))
        note_made(r, logging, make);
}

MapContext *context_of(DebugContext *debug)
{
    return reinterpret_cast<MapContext *>(reinterpret_cast<char *>(debug) - offsetof(MapContext, _debug_ctx));
}

uint32_t host_itree_callback(MapContext *ctx, DataNode *node, TargetTree *, int32_t arg)
{
    note(Request::Impl::from(ctx), false,
         [&] { return "itree_callback(" + bare(tag_of(node)) + ", " + std::to_string(arg) + ")"; });
    return 0;
}

// The last segment of a path, without a copy: node-info lookups ask this on every native leaf.
const char *last_segment(const char *path)
{
    if (path == nullptr)
        return "";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

// ---------------------------------------------------------------- recorder helpers
std::string quoted(const char *text)
{
    return text ? "\"" + std::string(text) + "\"" : "null";
}
std::string bare(const char *text)
{
    return text ? std::string(text) : "null";
}

std::string code_text(uint32_t code)
{
    if (code == 0)
        return "0";
    char buffer[16];
    snprintf(buffer, sizeof buffer, "0x%08X", code);
    return buffer;
}

std::string ns_short(const char *ns)
{
    if (ns == nullptr)
        return "null";
    if (strcmp(ns, YMAP_IETF_NACM_NS) == 0)
        return "ietf";
    if (strcmp(ns, YMAP_NATIVE_CFG_NS) == 0)
        return "cfg";
    if (strcmp(ns, YMAP_NATIVE_OPER_NS) == 0)
        return "oper";
    return ns;
}

size_t live_texts()
{
    std::lock_guard<std::mutex> lock(texts_mutex);
    return live_set().size();
}

namespace
{
// Whether two texts are equal: the same address, or the same characters.  Most texts a walk compares
// and that differ do so in their first character, which is looked at once, without a call.
bool same_text(const char *a, const char *b)
{
    return a == b || (a[0] == b[0] && (a[0] == '\0' || strcmp(a + 1, b + 1) == 0));
}

// The calls a walk makes millions of times test whether the request records first, and build their
// event's text out of line: with the recorder off they stay a few instructions and save no registers.
bool recording(const Request::Impl *r)
{
    return __builtin_expect(r != nullptr && r->record, 0);
}

__attribute__((noinline, cold)) void note_match(Request::Impl *r, const char *a, const char *b, int result)
{
    r->event("match(" + quoted(a) + ", " + quoted(b) + ") = " + std::to_string(result), true);
}

__attribute__((noinline, cold)) void note_should_log(Request::Impl *r, int level, int result)
{
    r->event("should_log(" + std::to_string(level) + ") = " + std::to_string(result), true);
}

__attribute__((noinline, cold)) void note_node_info(Request::Impl *r, const char *path, const char *leaf,
                                                    const char *value)
{
    r->event("node_info(" + bare(path) + ", " + bare(leaf) + ") = " + quoted(value), false);
}

__attribute__((noinline, cold)) void note_add(Request::Impl *r, bool on_target, const void *tree, const char *path,
                                              const char *ns, const char *value, const DataNode *op_node,
                                              int32_t list_flag)
{
    std::string under =
        on_target ? "" : "under=" + bare(tree ? tag_of(static_cast<const DataNode *>(tree)) : nullptr) + ", ";
    r->event("add(" + bare(path) + ", " + under + ns_short(ns) + ", " + quoted(value) +
                 ", op=" + bare(tag_of(op_node)) + ", list=" + (list_flag ? "1" : "0") + ")",
             false);
}
} // namespace

// ---------------------------------------------------------------- Request::Impl
Request::Impl::Impl()
{
    holder.magic = kContextMagic;
    holder.owner = this;
    MapContext &c = holder.ctx;
    c.request = &state;
    c.err_log_handle = &err_sink;
    c.trc_log_handle = &trc_sink;
    c.trace_handle = &trace_sink;
    state.kind = &params;
    tls_current = this;
}

Request::Impl::~Impl()
{
    if (tls_current == this)
        tls_current = nullptr;
}

Request::Impl *Request::Impl::from(MapContext *ctx)
{
    if (ctx == nullptr)
        return nullptr;
    auto *holder = reinterpret_cast<ContextHolder *>(ctx);
    if (__builtin_expect(holder->magic != kContextMagic, 0)) {
        fprintf(stderr, "ymap_host: a framework call got a context that no yhost::Request made\n");
        abort();
    }
    Request::Impl *owner = holder->owner;
    tls_current = owner;
    return owner;
}

Request::Impl *Request::Impl::current()
{
    return tls_current;
}

const char *Request::Impl::last_segment_anew(const char *path)
{
    const char *last = last_segment(path);
    for (const Segment &seen : segments)
        if (seen.path == path) // not read-only: found again each time
            return last;
    segments[segments_next++ % kSegments] = Segment{path, last, path != nullptr && in_read_only_segment(path)};
    return last;
}

void Request::Impl::event(std::string text, bool logging)
{
    if (!logging)
        calls.push_back(text);
    events.push_back(std::move(text));
}

void Request::Impl::violation(std::string text)
{
    violations.push_back(std::move(text));
}

// ---------------------------------------------------------------- Request
Request::Request(int32_t kind) : impl_(std::make_unique<Impl>())
{
    impl_->params.kind = kind;
}

Request::~Request()
{
    release_error_element();
}

void Request::release_error_element()
{
    char *&element = impl_->state.error_element;
    if (element != nullptr && !release_text(element))
        impl_->violation("error_element was not made by yfw_strdup");
    element = nullptr;
}

MapContext *Request::ctx()
{
    return &impl_->holder.ctx;
}
RequestState &Request::state()
{
    return impl_->state;
}
RequestParams &Request::params()
{
    return impl_->params;
}
TargetTree *Request::target()
{
    return impl_->target.handle();
}
Target &Request::target_tree()
{
    return impl_->target;
}
Faults &Request::faults()
{
    return impl_->faults;
}
Request::Impl &Request::impl()
{
    return *impl_;
}

void Request::set_kind(int32_t kind)
{
    impl_->params.kind = kind;
}
void Request::set_trace(bool on)
{
    impl_->holder.ctx.trace_on = on ? 1u : 0u;
}
void Request::set_log_levels(uint32_t mask)
{
    impl_->holder.ctx._debug_ctx.levels = mask;
}
void Request::set_echo(bool to_stderr)
{
    impl_->echo = to_stderr;
}
void Request::set_record(bool on)
{
    impl_->record = on;
}

void Request::borrow_values(const SourceTree &source)
{
    SourceTree::Impl &tree = const_cast<SourceTree &>(source).impl();
    std::lock_guard<std::mutex> lock(tree.grow_mutex); // no key added to it meanwhile
    tree.arena.each_block([&](const char *begin, size_t size) { impl_->target_impl.values.borrow(begin, size); });
}

const std::vector<std::string> &Request::log_lines() const
{
    return impl_->log_lines;
}
const std::vector<std::string> &Request::trace_lines() const
{
    return impl_->trace_lines;
}
const std::vector<Request::LogRecord> &Request::log_records() const
{
    return impl_->log_records;
}
const std::vector<uint64_t> &Request::trace_ids() const
{
    return impl_->trace_ids;
}

std::vector<std::string> Request::errors() const
{
    std::vector<std::string> out;
    for (const auto &record : impl_->log_records) {
        if (record.level != 0)
            continue;
        size_t comma = record.line.find(',');
        out.push_back(comma == std::string::npos ? record.line : record.line.substr(comma + 1));
    }
    return out;
}

std::vector<std::string> Request::errors_up_to_error_site() const
{
    std::vector<std::string> out = errors();
    if (impl_->error_paths > 0 && impl_->error_site != nullptr && out.size() > impl_->errors_at_site)
        out.resize(impl_->errors_at_site);
    return out;
}

std::vector<const uint32_t *> Request::filter_words() const
{
    std::vector<const uint32_t *> out;
    for (const auto &record : impl_->log_records)
        out.push_back(record.filter_word);
    return out;
}

std::vector<std::string> Request::calls() const
{
    return impl_->calls;
}
const std::vector<std::string> &Request::events() const
{
    return impl_->events;
}

void Request::clear_events()
{
    impl_->events.clear();
    impl_->calls.clear();
}

void Request::push_on_add(const std::string &path, DataNode *nodes, uint32_t count, ItreeCallback callback,
                          bool record_callback)
{
    if (callback == nullptr && record_callback)
        callback = host_itree_callback;
    impl_->push_plans[path] = Impl::PushPlan{nodes, count, callback};
}

size_t Request::hierarchy_depth() const
{
    return impl_->hierarchy.size();
}
std::vector<std::pair<const DataNode *, int32_t>> Request::hierarchy() const
{
    return impl_->hierarchy;
}
size_t Request::stack_size() const
{
    return impl_->itree.size();
}
size_t Request::output_list_size() const
{
    return impl_->output_count;
}
const std::string &Request::current_list_path() const
{
    return impl_->current_list_path;
}
unsigned Request::error_path_count() const
{
    return impl_->error_paths;
}
const DataNode *Request::error_site() const
{
    return impl_->error_site;
}
const std::vector<std::string> &Request::violations() const
{
    return impl_->violations;
}

Snapshot Request::snapshot(const DataNode *root, bool itree_instance) const
{
    Snapshot s;
    s.itree_instance = itree_instance;
    s.hierarchy_depth = impl_->hierarchy.size();
    s.stack_size = impl_->itree.size();
    s.output_list = impl_->output_count;
    s.expand_mode = impl_->state.expand_mode;
    s.aux_mode = impl_->state.aux_mode;
    s.replace_flags = impl_->state.replace_flags;
    std::vector<std::pair<const DataNode *, int32_t>> pending; // a node and the op in force above it
    if (root != nullptr)
        pending.push_back({root, effective_op(root->parent)});
    while (!pending.empty()) { // preorder
        const auto [node, above] = pending.back();
        pending.pop_back();
        const int32_t in_force = (node->flags & YMAP_FLAG_EXPLICIT_OP) ? node->op : above;
        s.nodes.push_back({node, node->children, node->child_count, node->op, node->flags, in_force});
        const int32_t below = node == root && itree_instance ? 4 : in_force; // it may be removed first
        if (node->children != nullptr)
            for (uint32_t i = node->child_count; i > 0; --i)
                pending.push_back({&node->children[i - 1], below});
    }
    return s;
}

namespace
{

// Compares the tree with a preorder snapshot of it, position by position.
struct ChildrenCheck {
    const Snapshot &before;
    std::vector<std::string> &out;
    size_t next = 0;
    bool stopped = false;

    void walk(const DataNode *node, const std::string &path)
    {
        if (stopped)
            return;
        std::string here = path + "/" + bare(node->tag);
        if (next >= before.nodes.size()) {
            out.push_back(here + ": node not in the snapshot");
            stopped = true;
            return;
        }
        const bool root = next == 0;
        const Snapshot::Node &was = before.nodes[next++];
        check_op(was, node, root, here);
        check_children_flag(was, node, root, here);
        const DataNode *was_array = was.children;
        const uint32_t was_count = was.child_count;
        const DataNode *array = node->children;
        uint32_t count = node->child_count;
        if (array != was_array || count != was_count) {
            if (!(count == was_count + 1 && keeps_children(node, was_array, was_count))) {
                char text[160];
                snprintf(text, sizeof text, ": children changed (%u at %p, now %u at %p)", was_count,
                         static_cast<const void *>(was_array), count, static_cast<const void *>(array));
                out.push_back(here + text);
                stopped = true;
                return;
            }
        }
        for (uint32_t i = 0; i < was_count && array != nullptr; ++i)
            walk(&array[i], here);
    }

    // A walk writes op only in these ways, each write making the op the node's own (flag 0x10):
    //   - a replace (op 1) ends as a merge: op 0;
    //   - a node under a delete (op 3 or 4 in force) is left with op 4 where the walk removes it as a
    //     whole: the top container (its handler turns a delete into a remove) and a list entry named
    //     by its key in a delete (keys-only expansion), which has children; and an itree instance
    //     root, whose entry was deleted;
    //   - a delete (op 3) lowered to a remove around an expansion comes back as op 3, now the node's
    //     own if it held op 3 without flag 0x10 under another delete.
    // So a node without children (a container or list entry expanded whole) must come back with op 3,
    // and nothing ever loses its own op.  The check sees each node alone: that a list entry, and not a
    // container with children, was left with op 4 is for the tests of each walk to see.
    void check_op(const Snapshot::Node &was, const DataNode *node, bool root, const std::string &here)
    {
        const bool was_own = (was.flags & YMAP_FLAG_EXPLICIT_OP) != 0, own = (node->flags & YMAP_FLAG_EXPLICIT_OP) != 0;
        if (node->op == was.op && own == was_own)
            return;
        const bool deleted = was.effective_op == YMAP_OP_DELETE || was.effective_op == YMAP_OP_REMOVE;
        const bool had_children = (was.flags & YMAP_FLAG_HAS_CHILDREN) != 0 && was.child_count != 0;
        bool allowed = false;
        if (own) {
            // Three separate ways a walk may write op, each allowed on its own.
            // NOLINTBEGIN(bugprone-branch-clone)
            if (was.op == YMAP_OP_REPLACE && node->op == YMAP_OP_MERGE)
                allowed = true;
            else if (node->op == YMAP_OP_REMOVE &&
                     ((deleted && (root || had_children)) || (root && before.itree_instance)))
                allowed = true;
            else if (node->op == YMAP_OP_DELETE && was.op == YMAP_OP_DELETE && deleted)
                allowed = true;
            // NOLINTEND(bugprone-branch-clone)
        }
        if (!allowed)
            out.push_back(here + ": op was " + std::to_string(was.op) + (was_own ? "" : " (not its own)") + ", now " +
                          std::to_string(node->op) + (own ? "" : " (not its own)"));
    }

    // Flag 0x40 (the child fields are valid) is never lost.  A node gains it only where that shows
    // no child array it did not have: a node whose child fields were empty (a key element added, or
    // no children given back as valid), a replaced node (op 1: the replace gives the fields back
    // with the flag, whatever it was) and an itree instance root (the keys-only expansion does the
    // same).
    void check_children_flag(const Snapshot::Node &was, const DataNode *node, bool root, const std::string &here)
    {
        const bool had = (was.flags & YMAP_FLAG_HAS_CHILDREN) != 0, has = (node->flags & YMAP_FLAG_HAS_CHILDREN) != 0;
        if (had && !has)
            out.push_back(here + ": flag 0x40 cleared");
        else if (!had && has && !(was.children == nullptr && was.child_count == 0) && was.op != YMAP_OP_REPLACE &&
                 !(root && before.itree_instance))
            out.push_back(here + ": flag 0x40 set on child fields that were not valid");
    }

    // The same children in the same order, and an added "name" element after them.  The children's
    // own child fields are compared by the walk below them: a nested list entry may have had its key
    // added first, before the entry above it was given its new array.
    static bool keeps_children(const DataNode *node, const DataNode *was_array, uint32_t was_count)
    {
        const DataNode *array = node->children;
        if (array == nullptr || array[was_count].tag == nullptr || strcmp(array[was_count].tag, "name") != 0)
            return false;
        for (uint32_t i = 0; i < was_count; ++i)
            if (was_array == nullptr || array[i].tag != was_array[i].tag || array[i].value != was_array[i].value)
                return false;
        return true;
    }
};

} // namespace

std::vector<std::string> Request::check_invariants(const Snapshot &before, const DataNode *root) const
{
    std::vector<std::string> out;
    auto compare = [&](const char *what, long long was, long long now) {
        if (was != now)
            out.push_back(std::string(what) + " was " + std::to_string(was) + ", now " + std::to_string(now));
    };
    compare("node hierarchy depth", (long long)before.hierarchy_depth, (long long)impl_->hierarchy.size());
    compare("itree stack size", (long long)before.stack_size, (long long)impl_->itree.size());
    compare("output list size", (long long)before.output_list, (long long)impl_->output_count);
    compare("expand_mode", before.expand_mode, impl_->state.expand_mode);
    compare("aux_mode", before.aux_mode, impl_->state.aux_mode);
    compare("replace_flags", before.replace_flags, impl_->state.replace_flags);
    if (root != nullptr) {
        ChildrenCheck check{before, out};
        check.walk(root, "");
    }
    for (const auto &v : impl_->violations)
        out.push_back(v);
    return out;
}

// ---------------------------------------------------------------- carried annotations
namespace
{

constexpr const char *kYangNs = "urn:ietf:params:xml:ns:yang:1";

bool is_name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Calls `use` with each prefix that names a node in a path or expression: a name followed by one
// colon, outside quoted literals.
template <class Use> void each_prefix(const char *value, Use use)
{
    for (const char *p = value; *p != '\0';) {
        if (*p == '\'' || *p == '"') {
            const char *close = strchr(p + 1, *p);
            if (close == nullptr)
                return;
            p = close + 1;
        } else if (is_name_start(*p) && (p == value || !is_name_char(p[-1]))) {
            const char *from = p;
            while (is_name_char(*p))
                ++p;
            if (p[0] == ':' && p[1] != ':')
                use(std::string_view(from, static_cast<size_t>(p - from)));
        } else {
            ++p;
        }
    }
}

// The namespace bound to `prefix` at `node`: its own declarations, then its ancestors'.
const std::string *bound_at(SourceTree::Impl &tree, const DataNode *node, std::string_view prefix)
{
    for (; node != nullptr; node = node->parent) {
        auto it = tree.prefixes.find(node);
        if (it == tree.prefixes.end())
            continue;
        for (const auto &[declared, uri] : it->second)
            if (declared == prefix)
                return &uri;
    }
    return nullptr;
}

std::string quoted_key(const std::string &value)
{
    char quote = value.find('\'') == std::string::npos ? '\'' : '"';
    return quote + value + quote;
}

std::string line_text(SourceTree::Impl &tree, const DataNode *node)
{
    uint32_t line = tree.line(node);
    return line != 0 ? "line " + std::to_string(line) + ": " : std::string();
}

} // namespace

// The source leaf the value came from: the operation node when it holds that text, else a leaf
// whose text a node lookup just handed out.
void Request::Impl::carry_prefixes(const char *value, const DataNode *op_node)
{
    const DataNode *source = nullptr;
    if (op_node != nullptr && op_node->value != nullptr && strcmp(op_node->value, value) == 0)
        source = op_node;
    for (unsigned i = 0; source == nullptr && i < kLookups; ++i)
        if (looked_up[i] != nullptr && looked_up[i]->value == value)
            source = looked_up[i];
    SourceTree::Impl *tree = source != nullptr ? owner_of(source) : nullptr;
    if (tree == nullptr || tree->prefixes.empty() || target_impl.last == nullptr)
        return;
    TargetNode *target = target_impl.last;
    each_prefix(value, [&](std::string_view prefix) {
        const std::string *uri = prefix == "xml" ? nullptr : bound_at(*tree, source, prefix);
        if (uri == nullptr)
            return;
        target_impl.declare(target, prefix, *uri);
        if (prefix == "nc" && *uri != NETCONF_BASE_NS)
            nc_clashes.push_back(Clash{target, source, *uri});
    });
}

// The source entry the new target entry is made of: the operation node when it is a leaf-list
// entry with ordering attributes, else the list entry being walked (the innermost entry of the node
// hierarchy), when the new entry is of its kind and at its depth of lists.
void Request::Impl::note_entry(const char *path, const char *ns, DataNode *op_node)
{
    const DataNode *source = nullptr;
    SourceTree::Impl *tree = nullptr;
    const Insert *insert = nullptr;
    auto take = [&](const DataNode *node, Schema::Kind kind) {
        SourceTree::Impl *owner = owner_of(node);
        if (owner == nullptr)
            return false;
        auto it = owner->inserts.find(node);
        if (it == owner->inserts.end() || it->second.schema == nullptr || it->second.schema->kind != kind)
            return false;
        source = node;
        tree = owner;
        insert = &it->second;
        return true;
    };
    if (op_node == nullptr || !take(op_node, Schema::Kind::LeafList))
        for (size_t i = hierarchy.size(); i > 0; --i)
            if (hierarchy[i - 1].second == 2) {
                take(hierarchy[i - 1].first, Schema::Kind::List);
                break;
            }
    if (source == nullptr || tree->schema == nullptr || ns == nullptr)
        return;
    const Schema::Node *made = tree->schema->find(ns, path);
    if (made == nullptr || made->kind != insert->schema->kind || made->list_depth() != insert->schema->list_depth())
        return;
    entries[source] = Entry{target_impl.last, made};
}

bool Request::carry_annotations(const SourceTree &source, std::string *error)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    SourceTree::Impl &tree = const_cast<SourceTree &>(source).impl();
    Target::Impl &target = impl_->target_impl;
    std::vector<std::pair<uint32_t, std::string>> problems; // by line, the first reported
    for (const auto &clash : impl_->nc_clashes)
        if (impl_->target.has_op(*clash.target))
            problems.emplace_back(tree.line(clash.source), line_text(tree, clash.source) + "prefix 'nc' is bound to " +
                                                               clash.uri + ", but the output needs it for " +
                                                               NETCONF_BASE_NS +
                                                               " (its operation attributes) on the same element");
    const bool read = ymap_kind_is_read(impl_->params.kind) != 0;
    for (const auto &[node, insert] : tree.inserts) {
        std::string what = line_text(tree, node) + "yang:insert on '" + bare(node->tag) + "' cannot be carried: ";
        auto it = impl_->entries.find(node);
        if (read) {
            problems.emplace_back(tree.line(node), what + "a read has no order to change (it belongs to an edit)");
            continue;
        }
        if (it == impl_->entries.end()) {
            problems.emplace_back(tree.line(node), what + "the translation made no list entry of it");
            continue;
        }
        const Schema::Node *made = it->second.schema;
        if (!made->user_ordered || (insert.has_key && made->keys.size() != 1)) {
            problems.emplace_back(tree.line(node),
                                  what + "the list " + made->path() + " it became is " +
                                      (made->user_ordered ? "not keyed by one leaf" : "not ordered by user"));
            continue;
        }
        TargetNode *entry = it->second.target;
        const Target::Annotation &a = target.annotate(entry);
        if (a.prefixes != nullptr)
            for (const auto &[p, uri] : *a.prefixes)
                if ((p == "yang" && uri != kYangNs) || (insert.has_key && p == made->prefix && uri != made->ns))
                    problems.emplace_back(tree.line(node), what + "prefix '" + p + "' is bound to " + uri + " there");
        Target::Order &order = target.orders.emplace_back();
        order.insert = insert.where;
        target.declare(entry, "yang", kYangNs);
        if (insert.has_key) {
            order.key =
                "[" + std::string(made->prefix) + ":" + made->keys[0] + "=" + quoted_key(insert.key_value) + "]";
            target.declare(entry, made->prefix, made->ns);
        }
        order.has_value = insert.has_value;
        order.value = insert.value;
        target.annotate(entry).order = &order;
    }
    if (problems.empty())
        return true;
    std::sort(problems.begin(), problems.end());
    *error = problems.front().second;
    return false;
}

namespace
{

// An add that is not the plain one onto the target: faults to answer, no path or tree, plans to push
// the itree stack, or a key element added under a source node.
__attribute__((noinline)) uint32_t add_unusual(Request::Impl *r, bool on_target, void *tree, const char *path,
                                               const char *ns, const char *value, DataNode *op_node, DataNode **created,
                                               int32_t list_flag)
{
    if (r->faults.fail_add_at != 0 && r->add_count == r->faults.fail_add_at)
        return r->faults.fail_add_code;
    if (path == nullptr)
        return E_BAD_PATH;
    for (const auto &[failing, code] : r->faults.fail_path)
        if (failing == path)
            return code;
    if (tree == nullptr)
        return E_BAD_TREE;
    int32_t op = op_node ? effective_op(op_node) : -1;
    if (on_target) {
        if (!r->push_plans.empty()) {
            auto plan = r->push_plans.find(path);
            if (plan != r->push_plans.end() && plan->second.nodes != nullptr && plan->second.count != 0)
                r->itree.push_back(ItreeStackEntry{plan->second.nodes, plan->second.count, plan->second.callback});
        }
        uint32_t code = r->target_impl.add(path, ns, value, op, list_flag != 0);
        if (code == 0)
            r->after_target_add(path, ns, value, op_node, list_flag != 0);
        return code;
    }
    // A key element added under a source node: a single relative name.
    if (*path == '\0' || strchr(path, '/') != nullptr)
        return E_BAD_PATH;
    auto *parent = static_cast<DataNode *>(tree);
    SourceTree::Impl *owner = owner_of(parent);
    DataNode *added =
        owner ? owner->append_child(parent, path, ns, value) : append_child(r->spare, nullptr, parent, path, ns, value);
    if (op >= 0) {
        added->op = op;
        added->flags |= YMAP_FLAG_EXPLICIT_OP;
    }
    if (created != nullptr)
        *created = added;
    return 0;
}

} // namespace

} // namespace yhost

// ---------------------------------------------------------------- the framework's calls
using yhost::bare;
using yhost::code_text;
using yhost::note;
using yhost::ns_short;
using yhost::quoted;
using yhost::tag_of;
using Impl = yhost::Request::Impl;

extern "C" {

uint32_t yfw_map_datatree_add_path_flagged(MapContext *ctx, void *tree, const char *path, const char *ns,
                                           const char *value, DataNode *op_node, DataNode **created, int32_t list_flag,
                                           int32_t last)
{
    (void)last;
    Impl *r = Impl::from(ctx);
    if (created != nullptr)
        *created = nullptr;
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    const bool on_target = tree == static_cast<void *>(r->target_handle);
    if (yhost::recording(r))
        yhost::note_add(r, on_target, tree, path, ns, value, op_node, list_flag);
    ++r->add_count;
    if (__builtin_expect(!on_target || path == nullptr || r->faults.fail_add_at != 0 || !r->faults.fail_path.empty() ||
                             !r->push_plans.empty(),
                         0))
        return yhost::add_unusual(r, on_target, tree, path, ns, value, op_node, created, list_flag);
    // The usual add: a path onto the target tree.
    int32_t op = op_node ? yhost::effective_op(op_node) : -1;
    uint32_t code = r->target_impl.add(path, ns, value, op, list_flag != 0);
    if (code == 0)
        r->after_target_add(path, ns, value, op_node, list_flag != 0);
    return code;
}

int yfw_map_is_request_delete(DataNode *node)
{
    // A list key without an operation of its own is not deleted with its entry.  Keys are known by
    // schema, as a real framework knows them, or by the is_key mark.
    static const char *const kKeys[][2] = {{"group", "name"},
                                           {"rule-list", "name"},
                                           {"rule", "name"},
                                           {"group", "group-name"},
                                           {"rulelist-class", "rulelist-name"},
                                           {"rule", "rule-name"}};
    auto is_key_child = [](const DataNode *n) {
        if (n->is_key)
            return true;
        if (n->tag == nullptr || n->parent == nullptr || n->parent->tag == nullptr)
            return false;
        for (const auto &key : kKeys) // the node's own tag first: it rarely starts like a key's
            if (n->tag[0] == key[1][0] && strcmp(n->tag, key[1]) == 0 && strcmp(n->parent->tag, key[0]) == 0)
                return true;
        return false;
    };
    int result = 0;
    if (node != nullptr) {
        int32_t op = yhost::effective_op(node);
        result = ((op == YMAP_OP_DELETE || op == YMAP_OP_REMOVE) &&
                  ((node->flags & YMAP_FLAG_EXPLICIT_OP) || !is_key_child(node)))
                     ? 1
                     : 0;
    }
    note(Impl::current(), false, [&] { return "is_delete(" + bare(tag_of(node)) + ") = " + std::to_string(result); });
    return result;
}

int yfw_map_is_request_add(MapContext *ctx, DataNode *node)
{
    Impl *r = Impl::from(ctx);
    int result = 0;
    if (r != nullptr && node != nullptr) {
        int32_t kind = r->params.kind;
        int32_t op = yhost::effective_op(node);
        result = (kind != YMAP_KIND_GET_CONFIG && kind != YMAP_KIND_GET && op != YMAP_OP_DELETE && op != YMAP_OP_REMOVE)
                     ? 1
                     : 0;
    }
    note(r, false, [&] { return "is_add(" + bare(tag_of(node)) + ") = " + std::to_string(result); });
    return result;
}

int yfw_map_do_these_match(const char *a, const char *b)
{
    int result = (a != nullptr && b != nullptr && yhost::same_text(a, b)) ? 1 : 0;
    Impl *r = Impl::current();
    if (yhost::recording(r))
        yhost::note_match(r, a, b, result);
    return result;
}

uint32_t yfw_map_add_to_node_hierarchy(MapContext *ctx, DataNode *node, int32_t level)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    note(r, false, [&] { return "hierarchy_add(" + bare(tag_of(node)) + ", " + std::to_string(level) + ")"; });
    if (node == nullptr) {
        r->violation("hierarchy_add of a null node");
        return yhost::E_BAD_ARG;
    }
    r->hierarchy.emplace_back(node, level);
    return 0;
}

uint32_t yfw_map_remove_from_node_hierarchy(MapContext *ctx, DataNode *node)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    note(r, false, [&] { return "hierarchy_remove(" + bare(tag_of(node)) + ")"; });
    auto &h = r->hierarchy;
    if (!h.empty() && h.back().first == node) {
        h.pop_back();
        return 0;
    }
    for (size_t i = h.size(); i > 0; --i) {
        if (h[i - 1].first == node) {
            h.erase(h.begin() + static_cast<std::ptrdiff_t>(i - 1));
            r->violation("hierarchy_remove(" + bare(tag_of(node)) + "): not the innermost node");
            if (r->current_list_depth >= i)
                r->current_list_entry = nullptr;
            return 0;
        }
    }
    r->violation("hierarchy_remove(" + bare(tag_of(node)) + "): not on the node hierarchy");
    return yhost::E_BAD_ARG;
}

uint32_t yfw_map_update_current_list_node(MapContext *ctx, const char *list_path)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    uint32_t code = r->faults.update_list_code;
    note(r, false, [&] { return "update_list(" + bare(list_path) + ") = " + code_text(code); });
    if (code != 0)
        return code;
    r->current_list_path = list_path ? list_path : "";
    r->current_list_entry = nullptr;
    r->current_list_depth = 0;
    for (size_t i = r->hierarchy.size(); i > 0; --i) {
        if (r->hierarchy[i - 1].second == 2) {
            r->current_list_entry = r->hierarchy[i - 1].first;
            r->current_list_depth = i;
            break;
        }
    }
    return 0;
}

uint32_t yfw_add_to_output_list_ctx(MapContext *ctx, DataNode *entry, TargetTree *target)
{
    (void)target;
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    bool registered = !r->faults.refuse_output_list && entry != nullptr;
    note(r, false, [&] { return "output_add(" + bare(tag_of(entry)) + ") = " + (registered ? "1" : "0"); });
    if (!registered)
        return 0;
    auto &few = r->few_outputs;
    auto known = std::find_if(few.begin(), few.end(), [&](const Impl::Registered &e) { return e.entry == entry; });
    if (known != few.end())
        ++known->count;
    else if (few.size() < Impl::kFewOutputs) // (an entry may be counted in both: removals look in both)
        few.push_back(Impl::Registered{entry, 1});
    else
        ++r->output_list[entry];
    ++r->output_count;
    ++r->state.output_list_len;
    return 0;
}

uint32_t yfw_remove_from_output_list_ctx(MapContext *ctx, DataNode *entry, TargetTree *target)
{
    (void)target;
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    note(r, false, [&] { return "output_remove(" + bare(tag_of(entry)) + ")"; });
    auto &few = r->few_outputs;
    auto known = std::find_if(few.begin(), few.end(), [&](const Impl::Registered &e) { return e.entry == entry; });
    if (known != few.end()) {
        if (--known->count == 0) {
            *known = few.back();
            few.pop_back();
        }
        --r->output_count;
        --r->state.output_list_len;
        return 0;
    }
    auto it = r->output_list.find(entry);
    if (it == r->output_list.end()) {
        r->violation("output_remove(" + bare(tag_of(entry)) + "): not on the output list");
        return yhost::E_BAD_ARG;
    }
    if (--it->second == 0)
        r->output_list.erase(it);
    --r->output_count;
    --r->state.output_list_len;
    return 0;
}

uint32_t yfw_map_get_node_info(MapContext *ctx, const char *container_path, const char *leaf, const char **text)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    const DataNode *container = nullptr;
    const auto &h = r->hierarchy;
    size_t entry_at = r->current_list_depth;
    if (r->current_list_entry != nullptr && entry_at <= h.size() && h[entry_at - 1].first == r->current_list_entry) {
        for (size_t i = h.size(); i > entry_at; --i)
            if (h[i - 1].second == 1) {
                container = h[i - 1].first;
                break;
            }
    }
    bool found = false;
    const char *value = nullptr;
    uint32_t index = 0;
    if (container != nullptr && leaf != nullptr && container->tag != nullptr &&
        yhost::same_text(r->last_segment_of(container_path), container->tag) &&
        (container->flags & YMAP_FLAG_HAS_CHILDREN) && container->children) {
        for (uint32_t i = 0; i < container->child_count; ++i) {
            const DataNode &child = container->children[i];
            if (child.tag != nullptr && yhost::same_text(child.tag, leaf)) {
                found = true;
                value = child.value;
                index = i;
                break;
            }
        }
    }
    if (found && text != nullptr) {
        *text = value;
        if (value != nullptr)
            r->looked_up[r->looked_up_next++ % Impl::kLookups] = &container->children[index];
    }
    if (yhost::recording(r))
        yhost::note_node_info(r, container_path, leaf, value);
    return found ? 0 : yhost::E_NOT_FOUND;
}

uint32_t yfw_map_check_oc_leafref(MapContext *ctx, const char *list_path, const char *datastore, const char *key_tag,
                                  DataNode *entry)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    uint32_t code = r->faults.leafref_code;
    note(r, false, [&] {
        return "leafref(" + bare(list_path) + ", " + bare(datastore) + ", " + bare(key_tag) + ", " +
               bare(tag_of(entry)) + ") = " + code_text(code);
    });
    return code;
}

uint16_t yfw_map_util_itree_stack_size(MapContext *ctx)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return 0;
    auto size = static_cast<uint16_t>(r->itree.size());
    note(r, false, [&] { return "stack_size = " + std::to_string(size); });
    return size;
}

uint32_t yfw_map_util_itree_stack_peak(MapContext *ctx, ItreeStackEntry **entry)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    if (r->itree.empty()) {
        if (entry != nullptr)
            *entry = nullptr;
        note(r, false, [] { return std::string("stack_peak = none"); });
        return yhost::E_EMPTY_STACK;
    }
    if (entry != nullptr)
        *entry = &r->itree.back();
    note(r, false, [&] { return "stack_peak = " + std::to_string(r->itree.back().count); });
    return 0;
}

uint32_t yfw_map_util_itree_stack_push(MapContext *ctx, DataNode *nodes, uint32_t count, ItreeCallback callback)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    note(r, false,
         [&] { return "stack_push(" + std::to_string(count) + ", " + (callback ? "callback" : "null") + ")"; });
    r->itree.push_back(ItreeStackEntry{nodes, count, callback});
    return 0;
}

uint32_t yfw_map_util_itree_stack_pop(MapContext *ctx)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return yhost::E_BAD_ARG;
    note(r, false, [] { return std::string("stack_pop"); });
    if (r->itree.empty()) {
        r->violation("stack_pop of an empty itree stack");
        return yhost::E_EMPTY_STACK;
    }
    r->itree.pop_back();
    return 0;
}

char *yfw_strdup(const char *text, const char *tag)
{
    Impl *r = Impl::current();
    note(r, false, [&] { return "strdup(" + quoted(text) + ", " + quoted(tag) + ")"; });
    if (text == nullptr || (r != nullptr && r->faults.fail_strdup))
        return nullptr;
    return yhost::make_text(text);
}

void qel_named_free(void *text)
{
    Impl *r = Impl::current();
    if (text == nullptr) {
        note(r, false, [] { return std::string("free(null)"); });
        return;
    }
    bool known = yhost::is_live_text(text);
    note(r, false,
         [&] { return "free(" + (known ? quoted(static_cast<const char *>(text)) : std::string("?")) + ")"; });
    if (!yhost::release_text(text) && r != nullptr)
        r->violation("free of a text that yfw_strdup did not make");
}

void yfw_oc_error_path(MapContext *ctx)
{
    Impl *r = Impl::from(ctx);
    if (r == nullptr)
        return;
    if (r->error_paths == 0 && !r->hierarchy.empty()) {
        r->error_site = r->hierarchy.back().first;
        r->errors_at_site = static_cast<size_t>(std::count_if(r->log_records.begin(), r->log_records.end(),
                                                              [](const auto &record) { return record.level == 0; }));
    }
    ++r->error_paths;
    note(r, false, [] { return std::string("error_path"); });
}

int yfw_debug_should_log(DebugContext *debug_ctx, int level)
{
    if (debug_ctx == nullptr)
        return 0;
    Impl *r = Impl::from(yhost::context_of(debug_ctx));
    int result = (level >= 0 && level < 32 && ((debug_ctx->levels >> level) & 1u)) ? 1 : 0;
    if (yhost::recording(r))
        yhost::note_should_log(r, level, result);
    return result;
}

unsigned ret_nc_yfw_trace_index_incr(void)
{
    unsigned number = ++yhost::trace_counter;
    note(Impl::current(), true, [&] { return "trace_index = " + std::to_string(number); });
    return number;
}

void _qel_dt_log_filter_adv(void *handle, int a, int b, int c, int d, uint64_t unit_word, uint32_t *filter_word,
                            const char *format, ...)
{
    auto *sink = static_cast<yhost::Sink *>(handle);
    if (sink == nullptr || format == nullptr)
        return;
    Impl *r = sink->owner;
    yhost::tls_current = r;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int size = vsnprintf(small, sizeof small, format, args);
    std::string line;
    if (size >= 0 && static_cast<size_t>(size) >= sizeof small) {
        line.resize(static_cast<size_t>(size) + 1);
        vsnprintf(&line[0], line.size(), format, again);
        line.resize(static_cast<size_t>(size));
    } else if (size >= 0) {
        line.assign(small, static_cast<size_t>(size));
    }
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
    if (r->echo)
        fprintf(stderr, "%s\n", line.c_str());
    note(r, true, [&] { return "log(" + line + ")"; });
    r->log_lines.push_back(line);
    r->log_records.push_back(
        yhost::Request::LogRecord{sink->level, a, b, c, d, unit_word, filter_word, format, std::move(line)});
}

void _lstrace(void *handle, uint64_t id, const char *line)
{
    auto *sink = static_cast<yhost::Sink *>(handle);
    if (sink == nullptr)
        return;
    Impl *r = sink->owner;
    yhost::tls_current = r;
    std::string text = line ? line : "";
    if (r->echo)
        fprintf(stderr, "%s\n", text.c_str());
    note(r, true, [&] { return "lstrace(" + text + ")"; });
    r->trace_lines.push_back(std::move(text));
    r->trace_ids.push_back(id);
}

void __strcat_to_buf(size_t size, char *buffer, const char *piece)
{
    note(Impl::current(), true, [&] { return "strcat(" + std::to_string(size) + ", " + quoted(piece) + ")"; });
    if (buffer == nullptr || piece == nullptr || size == 0)
        return;
    size_t used = strnlen(buffer, size);
    if (used >= size)
        return; // no terminator within the bound: leave the buffer alone
    size_t room = size - 1 - used;
    size_t length = strlen(piece);
    size_t copied = length < room ? length : room;
    memcpy(buffer + used, piece, copied);
    buffer[used + copied] = '\0';
}

} // extern "C"
