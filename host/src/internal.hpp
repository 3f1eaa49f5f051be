// Pieces of the host framework shared by its units: the arena that source trees live in, the
// per-request state behind yhost::Request and yhost::Target, and the lookups between them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ymap_host/host.hpp"
#include "ymap_host/schema.hpp"
#include "ymap_ietf_nacm.h"

namespace yhost
{

// Bump allocator: few big blocks, everything released with the arena.  Only trivially destructible
// records (DataNode arrays, texts) are placed in it.
class Arena
{
  public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    void *allocate(size_t size, size_t align = alignof(std::max_align_t))
    {
        size_t at = (used_ + align - 1) & ~(align - 1);
        if (blocks_.empty() || at + size > capacity_) {
            capacity_ = std::max(size + align, next_block_);
            if (next_block_ < kMaxBlock)
                next_block_ *= 2;
            blocks_.emplace_back(new unsigned char[capacity_]);
            used_ = 0;
            auto base = reinterpret_cast<uintptr_t>(blocks_.back().get());
            at = ((base + align - 1) & ~(uintptr_t)(align - 1)) - base;
        }
        used_ = at + size;
        return blocks_.back().get() + at;
    }

    DataNode *nodes(size_t count)
    {
        if (count == 0)
            return nullptr;
        auto *array = static_cast<DataNode *>(allocate(sizeof(DataNode) * count, alignof(DataNode)));
        std::memset(static_cast<void *>(array), 0, sizeof(DataNode) * count);
        return array;
    }

    const char *text(std::string_view s)
    {
        auto *copy = static_cast<char *>(allocate(s.size() + 1, 1));
        std::memcpy(copy, s.data(), s.size());
        copy[s.size()] = '\0';
        return copy;
    }

    // One copy per distinct text (tags and namespaces repeat on every entry).
    const char *intern(std::string_view s)
    {
        auto it = interned_.find(s);
        if (it != interned_.end())
            return it->data();
        const char *copy = text(s);
        interned_.insert(std::string_view(copy, s.size()));
        return copy;
    }

    // Releases everything at once.
    void reset()
    {
        blocks_.clear();
        capacity_ = used_ = 0;
        next_block_ = 4096;
        interned_.clear();
    }

  private:
    static constexpr size_t kMaxBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    size_t next_block_ = 4096;
    std::unordered_set<std::string_view> interned_;
};

using Prefixes = std::vector<std::pair<std::string, std::string>>;

// The ordering attributes of a list or leaf-list entry (yang:insert, yang:key, yang:value), as read.
struct Insert {
    std::string where;    // first, last, before or after
    bool has_key = false; // yang:key: the entry named by its key value
    std::string key_value;
    bool has_value = false; // yang:value: the leaf-list value
    std::string value;
    const Schema::Node *schema = nullptr; // the entry's list or leaf-list
};

struct SourceTree::Impl {
    Arena arena;
    const Schema *schema = nullptr; // the modules the reader checked the input against, or null
    std::shared_ptr<void> names;    // the XML parser's dictionary, which tags and namespaces point into
    DataNode *root = nullptr;
    std::unordered_map<const DataNode *, Prefixes> prefixes;
    // Every node with declarations lies within these addresses: most lookups end without hashing.
    const DataNode *prefixes_from = nullptr;
    const DataNode *prefixes_to = nullptr;

    void set_prefixes(const DataNode *node, Prefixes list)
    {
        std::less<const DataNode *> before;
        if (prefixes_from == nullptr || before(node, prefixes_from))
            prefixes_from = node;
        if (prefixes_to == nullptr || before(prefixes_to, node))
            prefixes_to = node;
        prefixes[node] = std::move(list);
    }
    std::mutex grow_mutex; // adds under a node of this tree (key selection)

    // Input lines of the elements.  In a tree read from XML every array of nodes is followed in the
    // arena by its count and then one line per node (the nodes of a key element's new array too).
    bool has_lines = false;
    static DataNode *nodes_with_lines(Arena &arena, size_t count, uint32_t **lines);
    const uint32_t *lines_of(const DataNode *nodes, uint32_t count) const; // null: none kept
    uint32_t line(const DataNode *node);

    size_t empty_bits = 0;      // bits leaves of the served modules read without text
    std::string instance_fault; // the first leaf given twice or choice given two cases, or ""

    std::unordered_map<const DataNode *, Insert> inserts;
    bool counts_inserts = false; // counted in trees_with_inserts
    bool in_place = false;       // the document was parsed where it lay in memory

    // Adds a childless element `tag` at the end of `parent`'s children: a new array, the children
    // copied, their children's parent links fixed.  Returns the new element.
    DataNode *append_child(DataNode *parent, std::string_view tag, const char *ns, const char *value);
};

// The same for any node, with the arena (and the tree whose prefixes move along, or null) to use.
DataNode *append_child(Arena &arena, SourceTree::Impl *tree, DataNode *parent, std::string_view tag, const char *ns,
                       const char *value);

// Live source trees with ordering attributes: while there are none, adds look for no entries.
extern std::atomic<int> trees_with_inserts;

// The source tree that owns `node` (found through its root), or nullptr for a hand-made node.
SourceTree::Impl *owner_of(const DataNode *node);

// Effective edit operation: the node's own when explicit (0x10), else the nearest explicit one up
// the parent chain; -1 when none is explicit.
inline int32_t effective_op(const DataNode *node)
{
    for (; node != nullptr; node = node->parent)
        if (node->flags & YMAP_FLAG_EXPLICIT_OP)
            return node->op;
    return -1;
}

// ---------------------------------------------------------------- target trees
struct Target::Impl {
    TargetNode root;
    Arena arena; // the nodes, their names, namespaces and values

    // (parent, interned name) -> newest child of that name, for the parents with more than kScan
    // children; the children of smaller parents are scanned.
    static constexpr uint8_t kScan = 8;
    struct Key {
        const TargetNode *parent;
        const char *name;
        bool operator==(const Key &o) const { return parent == o.parent && name == o.name; }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            auto a = reinterpret_cast<uintptr_t>(k.parent), b = reinterpret_cast<uintptr_t>(k.name);
            return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b + (a >> 7)));
        }
    };
    std::unordered_map<Key, TargetNode *, KeyHash> newest;

    // A path split into interned segment names, kept by the address of its text: the plug-in passes
    // the same literal paths again and again.  The text is kept to see whether the address still
    // holds the same path.
    struct Parsed {
        std::string text;
        std::vector<const char *> names; // empty: not a valid absolute path
        bool fixed = false;              // the address lies in read-only memory: its text never changes
    };
    static constexpr size_t kMaxParsed = 4096;
    std::unordered_map<const char *, Parsed> parsed;
    // In front of it, the entries of recently seen addresses, one slot per address hash.
    struct Recent {
        const char *path = nullptr;
        const Parsed *parsed = nullptr;
    };
    Recent recent[256];

    // The nodes the last add went through (its first kCursor segments), root child first.  They are
    // the newest of their names, so the next add reuses the leading segments it shares with that add.
    static constexpr size_t kCursor = 32;
    TargetNode *cursor[kCursor] = {};
    size_t cursor_size = 0;

    // Namespaces by the address they came from, checked by text unless that lies in read-only memory.
    struct NsSeen {
        const char *from = nullptr;
        const char *interned = nullptr;
        bool fixed = false;
    };
    NsSeen ns_seen[4];
    unsigned ns_next = 0;

    // Top nodes with an operation somewhere in their subtree (they declare the nc prefix).
    std::vector<const TargetNode *> tops_with_op;

    TargetNode *last = nullptr; // the node of the last successful add
    std::unordered_map<const TargetNode *, Target::Annotation> annotations;
    std::set<Target::Declarations> declaration_lists;
    std::deque<Target::Order> orders;
    Target::Annotation &annotate(TargetNode *node)
    {
        node->annotated = true;
        return annotations[node];
    }
    // Adds a declaration to the node's list (unless the prefix is declared there already).  Values
    // of one policy declare the same few prefixes again and again: the last list made from a list
    // and a declaration is reused without building it anew.
    struct DeclaredLast {
        const Target::Declarations *before = nullptr;
        std::string prefix, uri;
        const Target::Declarations *after = nullptr;
    };
    DeclaredLast declared_last;
    void declare(TargetNode *node, std::string_view prefix, std::string_view uri)
    {
        Target::Annotation &a = annotate(node);
        if (a.prefixes != nullptr)
            for (const auto &[p, u] : *a.prefixes)
                if (p == prefix)
                    return;
        DeclaredLast &last = declared_last;
        if (last.after == nullptr || last.before != a.prefixes || last.prefix != prefix || last.uri != uri) {
            Target::Declarations list = a.prefixes != nullptr ? *a.prefixes : Target::Declarations();
            list.emplace_back(prefix, uri);
            last.before = a.prefixes;
            last.prefix = prefix;
            last.uri = uri;
            last.after = &*declaration_lists.insert(std::move(list)).first;
        }
        a.prefixes = last.after;
    }

    const Parsed &parse(const char *path);
    const char *intern_ns(const char *ns);
    TargetNode *find_child(const TargetNode *parent, const char *name) const;
    TargetNode *make_child(TargetNode *parent, const char *name, const char *ns);

    // Adds an absolute path; see Target.  op < 0: no operation.
    uint32_t add(const char *path, const char *ns, const char *value, int32_t op, bool list_flag);
    void clear();
};

// ---------------------------------------------------------------- requests
// The MapContext handed to the plug-in is the first member of this standard-layout record, so the
// request is found from the context alone (and from the debug context through its offset).
struct ContextHolder {
    MapContext ctx;
    uint64_t magic;
    Request::Impl *owner;
};
constexpr uint64_t kContextMagic = 0x79686f73745f6378ull;

// Destination of one log or trace handle.
struct Sink {
    Request::Impl *owner;
    int level; // 0 error log, 3 trace log, -1 trace
};

struct Request::Impl {
    ContextHolder holder{};
    RequestState state{};
    RequestParams params{};
    Target target;
    Target::Impl &target_impl = target.impl();
    TargetTree *const target_handle = target.handle();
    Faults faults;
    Sink err_sink{this, 0};
    Sink trc_sink{this, 3};
    Sink trace_sink{this, -1};

    bool record = true;
    bool echo = false;
    std::vector<std::string> events;
    std::vector<std::string> calls; // the non-logging events
    std::vector<std::string> log_lines;
    std::vector<LogRecord> log_records;
    std::vector<std::string> trace_lines;
    std::vector<uint64_t> trace_ids;
    std::vector<std::string> violations;

    std::vector<std::pair<const DataNode *, int32_t>> hierarchy;
    std::string current_list_path;
    const DataNode *current_list_entry = nullptr;
    size_t current_list_depth = 0; // hierarchy position of that entry + 1; 0 none
    std::unordered_map<const DataNode *, unsigned> output_list;
    size_t output_count = 0;
    std::deque<ItreeStackEntry> itree;
    struct PushPlan {
        DataNode *nodes;
        uint32_t count;
        ItreeCallback callback;
    };
    std::unordered_map<std::string, PushPlan> push_plans;
    uint32_t add_count = 0;
    unsigned error_paths = 0;
    const DataNode *error_site = nullptr; // innermost hierarchy node at the first error path
    size_t errors_at_site = 0;            // ERR log lines logged by then

    // Nodes and texts added under hand-made source nodes (not owned by any SourceTree).
    Arena spare;

    // What the host carries from source nodes to the target nodes made of them (see
    // Request::carry_annotations): the target entry made of each source entry with ordering
    // attributes, with its schema node; the source leaves whose text node lookups last handed out
    // (a walk adds those texts as values); values whose prefix "nc" was bound to another namespace.
    struct Entry {
        TargetNode *target;
        const Schema::Node *schema;
    };
    std::unordered_map<const DataNode *, Entry> entries;
    static constexpr unsigned kLookups = 8;
    const DataNode *looked_up[kLookups] = {};
    unsigned looked_up_next = 0;
    struct Clash {
        const TargetNode *target;
        const DataNode *source;
        std::string uri;
    };
    std::vector<Clash> nc_clashes;

    // After a successful add on the target: carries the declarations of the prefixes the value
    // uses, and notes the entry made of a source entry that has ordering attributes.
    void after_target_add(const char *path, const char *ns, const char *value, DataNode *op_node, bool list_flag);
    void carry_prefixes(const char *value, const DataNode *op_node);
    void note_entry(const char *path, const char *ns, DataNode *op_node);

    Impl();
    ~Impl();

    static Impl *from(MapContext *ctx); // also makes it the calling thread's current request
    static Impl *current();             // the request last seen on this thread, or nullptr

    void event(std::string text, bool logging);
    void violation(std::string text);
};

// Formatting helpers of the recorder.
std::string quoted(const char *text); // "text" or null
std::string bare(const char *text);   // text or null
std::string code_text(uint32_t code); // 0 or 0x%08X
std::string ns_short(const char *ns); // ietf, cfg, oper, the URI, or null

} // namespace yhost
