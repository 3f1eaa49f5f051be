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
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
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
    ~Arena() { reset(); }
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
            sizes_.push_back(capacity_);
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

    // Memory the caller owns and keeps as long as the arena (a mapping of its own) becomes the block
    // allocations come from next; it is never freed here.
    void lend(unsigned char *data, size_t size)
    {
        lent_ = blocks_.size();
        blocks_.emplace_back(data);
        sizes_.push_back(size);
        capacity_ = size;
        used_ = 0;
    }
    // Nothing more is allocated from the lent block; returns the end of its use, or null when the
    // arena has gone on to blocks of its own.  What lies past that end is the caller's again.
    const unsigned char *end_lent()
    {
        if (blocks_.empty() || lent_ != blocks_.size() - 1)
            return nullptr;
        sizes_[lent_] = used_;
        capacity_ = used_;
        return blocks_[lent_].get() + used_;
    }
    // Where the next allocation would start.
    const unsigned char *top() const { return blocks_.empty() ? nullptr : blocks_.back().get() + used_; }

    // Calls use(begin, size) for every block.
    template <class Use> void each_block(Use use) const
    {
        for (size_t i = 0; i < blocks_.size(); ++i)
            use(reinterpret_cast<const char *>(blocks_[i].get()), sizes_[i]);
    }

    // Takes over every block of `other` (which has none lent), so that what was allocated there lives
    // as long as this arena; allocations go on in this arena's current block.
    void adopt(Arena &other)
    {
        const size_t count = other.blocks_.size();
        const size_t at = blocks_.empty() ? 0 : blocks_.size() - 1;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at),
                       std::make_move_iterator(other.blocks_.begin()), std::make_move_iterator(other.blocks_.end()));
        sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(at), other.sizes_.begin(), other.sizes_.end());
        if (lent_ != SIZE_MAX && lent_ >= at)
            lent_ += count;
        if (blocks_.size() == count) { // this arena had no block: the last one adopted is the current
            capacity_ = other.capacity_;
            used_ = other.used_;
            next_block_ = other.next_block_;
        }
        other.blocks_.clear();
        other.sizes_.clear();
        other.capacity_ = other.used_ = 0;
    }

    // Releases everything at once.
    void reset()
    {
        if (lent_ < blocks_.size())
            (void)blocks_[lent_].release();
        lent_ = SIZE_MAX;
        blocks_.clear();
        sizes_.clear();
        capacity_ = used_ = 0;
        next_block_ = 4096;
        interned_.clear();
    }

  private:
    static constexpr size_t kMaxBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::vector<size_t> sizes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    size_t next_block_ = 4096;
    size_t lent_ = SIZE_MAX; // the index of the lent block, if any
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
    std::shared_ptr<void> region; // memory lent to the arena (released after it)
    Arena arena;
    const Schema *schema = nullptr;                // the modules the reader checked the input against, or null
    std::shared_ptr<void> names;                   // the XML parser's dictionary, which tags and namespaces point into
    std::vector<std::shared_ptr<void>> part_names; // those of the parsers that read runs of entries
    unsigned parsers = 1;                          // the parsers that read the document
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
    // `cleared`: nodes and lines zeroed; else the caller writes every one.
    static DataNode *nodes_with_lines(Arena &arena, size_t count, uint32_t **lines, bool cleared = true);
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

// Whether `text` lies in a read-only segment of a loaded object (a string literal of the plug-in,
// say): such text stays as it is while the object is loaded, so a cache keyed by its address needs
// no comparison of the text.
bool in_read_only_segment(const void *text);

// ---------------------------------------------------------------- target trees
// A node of a target tree: 20 bytes of indices into the tree's tables.  Names and namespaces are
// kept once per tree and compared as indices; values are references into the tree's value chunks.
// The children of a node form a ring: the last child's next is the first.  No node holds its parent:
// adds and writers come down from the root and know it.
struct TargetNode {
    uint32_t name;  // index into Target::Impl::names (0: "", the root's)
    uint32_t value; // TargetValues reference; 0: no value
    uint32_t next;  // next sibling (node index; the root is node 0)
    uint32_t last;  // the last child; 0: none (the root is nobody's child)
    uint16_t ns;    // index into Target::Impl::namespaces; 0: none
    uint8_t op;     // 0: none; k: operation k - 1; kWideOp: the operation is in Target::Impl::wide_ops
    uint8_t bits;   // kListEntry, kAnnotated, kLastChild, and the children counted up to the scan limit

    static constexpr uint8_t kWideOp = 0xFF;
    static constexpr uint8_t kListEntry = 0x80;
    static constexpr uint8_t kAnnotated = 0x40;
    static constexpr uint8_t kLastChild = 0x20;
    static constexpr uint8_t kScanMask = 0x0F;
};
static_assert(sizeof(TargetNode) == 20, "target nodes are 20 bytes");

// The nodes of a target tree, by index, in blocks of 4,096 that never move.
class TargetNodes
{
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    TargetNode &at(uint32_t index) const
    {
        return reinterpret_cast<TargetNode *>(blocks_[index >> kBlockBits].get())[index & kBlockMask];
    }
    // A new node at *made, its fields left for the caller to set, or kNone when the tree holds as
    // many as it can index.
    uint32_t make(TargetNode **made)
    {
        if (__builtin_expect(room_ == 0, 0) && !grow())
            return kNone;
        *made = free_++;
        --room_;
        return size_++;
    }
    uint32_t size() const { return size_; }
    void reset()
    {
        blocks_.clear();
        size_ = 0;
        free_ = nullptr;
        room_ = 0;
    }
    // Takes over the nodes of `other` (left empty), from this tree's next block on, where they stay:
    // other's node i becomes node base + i.  Returns base, or kNone (nothing taken) when they do not
    // fit.  Their indices are other's still: the caller renumbers them.
    uint32_t adopt(TargetNodes &other)
    {
        const uint64_t base = (uint64_t(size_) + kBlockMask) & ~uint64_t(kBlockMask);
        if (base + other.size_ >= kNone)
            return kNone;
        for (auto &block : other.blocks_)
            blocks_.push_back(std::move(block));
        size_ = static_cast<uint32_t>(base + other.size_);
        // The next node is made where other's would have been (in a new block when it brought none).
        free_ = other.free_;
        room_ = other.room_;
        other.reset();
        return static_cast<uint32_t>(base);
    }

  private:
    static constexpr unsigned kBlockBits = 12;
    static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
    // A new block (its pages left untouched until used); false when no index is left.
    bool grow()
    {
        if (size_ == kNone)
            return false;
        blocks_.emplace_back(new unsigned char[sizeof(TargetNode) << kBlockBits]);
        free_ = reinterpret_cast<TargetNode *>(blocks_.back().get());
        room_ = std::min<uint32_t>(1u << kBlockBits, kNone - size_); // index kNone is never handed out
        return true;
    }
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    uint32_t size_ = 0;
    TargetNode *free_ = nullptr; // the next node of the newest block
    uint32_t room_ = 0;          // nodes left in it
};

// The values of a target tree.  A reference is 32 bits: a chunk number (the high 12 bits) and an
// offset in that chunk of 1 MiB; chunks map consecutive windows of the blocks the tree copies values
// into, and of the source tree's blocks whose texts it keeps by address (see borrow()).  Reference 0
// is no value.
class TargetValues
{
  public:
    TargetValues() { reset(); }
    const char *text(uint32_t ref) const { return chunks_[ref >> kChunkBits] + (ref & kChunkMask); }

    // A reference to `value`: kept where it lies when a borrowed block holds it, the reference of
    // an equal short value at the same address when the last add there gave one, else a copy.  0
    // when there is no room left (4 GiB of values).
    uint32_t keep(const char *value)
    {
        Recent &recent = recent_[(reinterpret_cast<uintptr_t>(value) >> 3) % kRecent];
        if (recent.from == value && same_short(text(recent.ref), value))
            return recent.ref;
        if (!spans_.empty()) {
            const Span &span = spans_[last_span_];
            auto address = reinterpret_cast<uintptr_t>(value);
            if (address >= span.begin && address < span.end && span.first_chunk != 0)
                return static_cast<uint32_t>((span.first_chunk << kChunkBits) + (address - span.begin));
        }
        if (uint32_t ref = borrowed(value))
            return ref;
        size_t size = std::strlen(value);
        uint32_t ref = copy(value, size);
        if (ref != 0 && size < kShort)
            recent = Recent{value, ref};
        return ref;
    }

    // Texts lying in [begin, begin + size) stay where they are: the caller keeps them, unchanged, as
    // long as the tree.
    void borrow(const char *begin, size_t size);

    void reset(); // forgets every value (the borrowed blocks stay borrowed)

    size_t chunks() const { return chunks_.size(); } // chunk 0 (no value) among them
    static constexpr size_t max_chunks() { return kMaxChunks; }
    // The chunks adopt(other) would add: other's, less those of the borrowed blocks both trees
    // borrow (shared), plus at most unmapped() for this tree's borrowed blocks mapped on the way.
    size_t chunks_to_adopt(const TargetValues &other) const;
    size_t unmapped() const;

    // Takes over the values of `other` (left empty): a reference r of other's is rebase(r, *remap)
    // here.  The chunks of a block both trees borrow are this tree's.  False (nothing taken) when
    // they do not fit.
    bool adopt(TargetValues &other, std::vector<uint32_t> *remap);
    static uint32_t rebase(uint32_t ref, const std::vector<uint32_t> &remap)
    {
        return ref == 0 ? 0 : (remap[ref >> kChunkBits] << kChunkBits) | (ref & kChunkMask);
    }

  private:
    static constexpr unsigned kChunkBits = 20;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
    static constexpr size_t kMaxChunks = size_t(1) << (32 - kChunkBits);
    static constexpr size_t kShort = 16;
    static constexpr size_t kRecent = 64;

    // Whether `value` equals `kept`, a text shorter than kShort.
    static bool same_short(const char *kept, const char *value)
    {
        for (size_t i = 0;; ++i) {
            if (kept[i] != value[i])
                return false;
            if (kept[i] == '\0')
                return true;
        }
    }
    // The first of consecutive chunks mapping [begin, begin + size), or 0 when they do not fit.
    uint32_t map(const char *begin, size_t size);
    uint32_t copy(const char *value, size_t size);
    struct Span;
    const Span *same_span(const Span &of) const; // this tree's borrowed block of the same bounds
    static size_t span_chunks(const Span &span) { return (span.end - span.begin + kChunkMask) >> kChunkBits; }
    uint32_t borrowed(const char *value);

    std::vector<const char *> chunks_;
    // Blocks of copies: the current one, its reference (of its first byte), what is used of it.
    std::vector<std::unique_ptr<char[]>> blocks_;
    uint32_t block_ref_ = 0;
    size_t used_ = 0, capacity_ = 0, next_block_ = 4096;
    // Borrowed blocks, by address; first_chunk 0 until a value in it is first kept.
    struct Span {
        uintptr_t begin, end;
        uint32_t first_chunk;
    };
    std::vector<Span> spans_;
    size_t last_span_ = 0;
    uintptr_t spans_end_ = 0;                      // the end of the last-ending span
    std::vector<std::unique_ptr<char[]>> adopted_; // blocks of copies taken over from other trees
    struct Recent {
        const char *from = nullptr;
        uint32_t ref = 0;
    };
    Recent recent_[kRecent];
};

// What the annotated nodes of a target tree carry, found by the node's address in a table of open
// addressing (the writer asks for it on every node with the annotated bit).  Entries never move.
class TargetAnnotations
{
  public:
    const Target::Annotation *find(const TargetNode *node) const
    {
        if (slots_.empty())
            return nullptr;
        for (size_t at = home(node);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot &slot = slots_[at];
            if (slot.node == node)
                return &list_[slot.index];
            if (slot.node == nullptr)
                return nullptr;
        }
    }
    Target::Annotation &get(const TargetNode *node); // made empty when new
    void clear()
    {
        slots_.clear();
        list_.clear();
    }
    size_t size() const { return list_.size(); }
    void reserve(size_t count); // room for `count` without growing again
    // f(node, annotation) for each, in no particular order.
    template <class F> void each(F f)
    {
        for (const Slot &slot : slots_)
            if (slot.node != nullptr)
                f(slot.node, list_[slot.index]);
    }
    // Room for `count` more, entered by take_in() on several threads at once; the index of the first.
    size_t make_room(size_t count);
    // Enters the annotation of `node`, which the table does not hold, at `index` of the room made: safe
    // beside other threads doing the same, while no thread reads the table.
    void take_in(const TargetNode *node, const Target::Annotation &a, size_t index);

  private:
    struct Slot {
        const TargetNode *node = nullptr; // null: free
        uint32_t index = 0;               // into list_
    };
    size_t home(const TargetNode *node) const
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(node) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void rehash(size_t size);
    std::vector<Slot> slots_; // a power of two of them, at most three quarters used
    unsigned shift_ = 64;     // 64 - log2(slots_.size())
    std::deque<Target::Annotation> list_;
};

struct Target::Impl {
    TargetNodes nodes; // node 0 is the nameless root
    TargetValues values;
    Arena texts; // the names and namespaces
    struct Name {
        const char *text;
        uint32_t size;
    };
    std::vector<Name> names;                                   // 0: ""
    std::unordered_map<std::string_view, uint32_t> name_index; // text -> index in names
    std::vector<const char *> namespaces;                      // 0: none
    std::unordered_map<std::string_view, uint16_t> ns_index;
    std::unordered_map<const TargetNode *, int32_t> wide_ops; // operations beyond 253

    Impl();
    TargetNode &root() const { return nodes.at(0); }
    TargetNode &at(uint32_t index) const { return nodes.at(index); }
    const char *name_of(const TargetNode &node) const { return names[node.name].text; }
    const char *ns_of(const TargetNode &node) const { return namespaces[node.ns]; }
    const char *value_of(const TargetNode &node) const { return node.value != 0 ? values.text(node.value) : nullptr; }
    int32_t op_of(const TargetNode &node) const
    {
        if (node.op != TargetNode::kWideOp)
            return static_cast<int32_t>(node.op) - 1;
        auto it = wide_ops.find(&node);
        return it != wide_ops.end() ? it->second : -1;
    }
    // Children in order: the first, and the one after `child` (kNone after the last).
    uint32_t first_child(const TargetNode &node) const
    {
        return node.last != 0 ? at(node.last).next : TargetNodes::kNone;
    }
    uint32_t next_child(const TargetNode &parent, uint32_t child) const
    {
        return child == parent.last ? TargetNodes::kNone : at(child).next;
    }

    // (parent, name) -> newest child of that name, for the parents with more than kScan children; the
    // children of smaller parents are scanned.
    static constexpr uint8_t kScan = 8;
    static uint64_t key(uint32_t parent, uint32_t name) { return (uint64_t(parent) << 32) | name; }
    std::unordered_map<uint64_t, uint32_t> newest;

    // A path split into segment names, kept by the address of its text: the plug-in passes the same
    // literal paths again and again.  The text is kept to see whether the address still holds the
    // same path.
    struct Parsed {
        std::string text;
        std::vector<uint32_t> names; // empty: not a valid absolute path
        bool fixed = false;          // the address lies in read-only memory: its text never changes
        // The leading names it shares with the paths added before it lately (adds go through a few
        // paths in turn), known while no path has been split anew since (`generation`).
        struct Shared {
            const Parsed *after = nullptr;
            uint64_t generation = 0;
            size_t count = 0;
        };
        Shared shared[2];
        unsigned shared_next = 0;
    };
    uint64_t parse_generation = 1; // counts the paths split anew (and the cache emptied)
    static constexpr size_t kMaxParsed = 4096;
    std::unordered_map<const char *, Parsed> parsed;
    // In front of it, the entries of recently seen addresses, one slot per address hash.
    struct Recent {
        const char *path = nullptr;
        Parsed *parsed = nullptr;
    };
    Recent recent[256];

    // The nodes the last add went through (its first kCursor segments), root child first.  They are
    // the newest of their names, so the next add reuses the leading segments it shares with that add.
    static constexpr size_t kCursor = 32;
    uint32_t cursor[kCursor] = {};
    TargetNode *cursor_nodes[kCursor] = {}; // the same nodes
    uint32_t cursor_names[kCursor] = {};    // their names
    size_t cursor_size = 0;
    const Parsed *cursor_path = nullptr; // the path that left them, when it went through the whole
    // How many leading segments of `path`, at most `limit`, name nodes of the cursor.
    size_t shared_with_cursor(Parsed &path, size_t limit)
    {
        for (const Parsed::Shared &known : path.shared)
            if (known.after == cursor_path && known.generation == parse_generation && cursor_path != nullptr)
                return std::min(known.count, limit);
        size_t kept = 0;
        const size_t shareable = std::min(path.names.size(), cursor_size);
        while (kept < shareable && cursor_names[kept] == path.names[kept])
            ++kept;
        if (cursor_path != nullptr)
            path.shared[path.shared_next++ % 2] = Parsed::Shared{cursor_path, parse_generation, kept};
        return std::min(kept, limit);
    }

    // Namespaces by the address they came from, checked by text unless that lies in read-only memory.
    struct NsSeen {
        const char *from = nullptr;
        uint16_t index = 0;
        bool fixed = false;
    };
    NsSeen ns_seen[4];
    unsigned ns_next = 0;
    unsigned ns_hit = 0; // the entry that answered last

    // Top nodes with an operation somewhere in their subtree (they declare the nc prefix).
    std::vector<const TargetNode *> tops_with_op;

    TargetNode *last = nullptr; // the node of the last successful add
    TargetAnnotations annotations;
    std::set<Target::Declarations> declaration_lists;
    std::deque<Target::Order> orders;
    Target::Annotation &annotate(TargetNode *node)
    {
        node->bits |= TargetNode::kAnnotated;
        return annotations.get(node);
    }
    // Adds a declaration to the node's list (unless the prefix is declared there already).  Values
    // of one policy declare the same few prefixes again and again: the lists made lately from a list
    // and a declaration are reused without building them anew.
    struct Declared {
        const Target::Declarations *before = nullptr;
        std::string prefix, uri;
        const Target::Declarations *after = nullptr; // null: an unused entry
    };
    static constexpr unsigned kDeclared = 8;
    Declared declared[kDeclared];
    unsigned declared_next = 0;
    void declare(TargetNode *node, std::string_view prefix, std::string_view uri);

    Parsed &parse(const char *path)
    {
        Recent &slot = recent[(reinterpret_cast<uintptr_t>(path) * 0x9E3779B97F4A7C15ull) >> 56];
        if (slot.path == path && (slot.parsed->fixed || std::strcmp(slot.parsed->text.c_str(), path) == 0))
            return *slot.parsed;
        return parse_anew(path, slot);
    }
    Parsed &parse_anew(const char *path, Recent &slot);
    uint32_t intern_name(std::string_view name);
    // The namespace's index: by the address it came from (its text compared once, unless that
    // address is read-only), else by its text, kept once.  False when the tree holds as many as it
    // can index.
    bool intern_ns(const char *ns, uint16_t *index)
    {
        const NsSeen &seen = ns_seen[ns_hit];
        if (seen.from == ns && seen.fixed && ns != nullptr) {
            *index = seen.index;
            return true;
        }
        return intern_ns_seen(ns, index);
    }
    bool intern_ns_seen(const char *ns, uint16_t *index);
    uint32_t find_newest(uint32_t parent, uint32_t name) const;
    void index_child(TargetNode &p, uint32_t parent, uint32_t index, uint32_t name);
    __attribute__((always_inline)) uint32_t make_child(TargetNode &parent, uint32_t parent_index, uint32_t name,
                                                       uint16_t ns, TargetNode **made);
    __attribute__((always_inline)) void link_last(TargetNode &parent, uint32_t parent_index, TargetNode &child,
                                                  uint32_t index);
    void set_op(TargetNode &node, int32_t op);
    void mark_op(TargetNode &node, int32_t op); // the operation of the last add's node

    // Adds an absolute path; see Target.  op < 0: no operation.
    __attribute__((always_inline)) uint32_t add(const char *path, const char *ns, const char *value, int32_t op,
                                                bool list_flag);
    void clear();
};

// The adds, inline: the framework's add call is the hottest of a walk.

// A new last child of `parent` (node `parent_index`) at *made, or kNone when the tree is full.
inline uint32_t Target::Impl::make_child(TargetNode &parent, uint32_t parent_index, uint32_t name, uint16_t ns,
                                         TargetNode **made)
{
    TargetNode *child;
    const uint32_t index = nodes.make(&child);
    if (index == TargetNodes::kNone)
        return index;
    child->name = name;
    child->value = 0;
    child->last = 0;
    child->ns = ns;
    child->op = 0;
    child->bits = 0;
    link_last(parent, parent_index, *child, index);
    *made = child;
    return index;
}

// Links `child` (node `index`) as the new last child of `parent` (node `parent_index`).  The children
// form a ring: the last one's next is the first.  They are counted up to kScan, then indexed.
inline void Target::Impl::link_last(TargetNode &parent, uint32_t parent_index, TargetNode &child, uint32_t index)
{
    child.bits |= TargetNode::kLastChild;
    if (parent.last == 0) {
        child.next = index;
    } else {
        TargetNode &last_child = at(parent.last);
        child.next = last_child.next;
        last_child.next = index;
        last_child.bits &= static_cast<uint8_t>(~TargetNode::kLastChild);
    }
    parent.last = index;
    if (__builtin_expect((parent.bits & TargetNode::kScanMask) < kScan, 1))
        parent.bits = static_cast<uint8_t>(parent.bits + 1);
    else
        index_child(parent, parent_index, index, child.name);
}

// The newest child of `parent` (node `parent_index`) named `name`, or kNone.
inline uint32_t find_child(const Target::Impl &tree, const TargetNode &parent, uint32_t parent_index, uint32_t name)
{
    if ((parent.bits & TargetNode::kScanMask) > Target::Impl::kScan)
        return tree.find_newest(parent_index, name);
    if (parent.last == 0)
        return TargetNodes::kNone;
    const TargetNode &last_child = tree.at(parent.last);
    if (last_child.name == name) // the newest of any name
        return parent.last;
    uint32_t found = TargetNodes::kNone; // else the last of that name before it
    for (uint32_t c = last_child.next; c != parent.last;) {
        const TargetNode &child = tree.at(c);
        if (child.name == name)
            found = c;
        c = child.next;
    }
    return found;
}

inline uint32_t Target::Impl::add(const char *path, const char *ns, const char *value, int32_t op, bool list_flag)
{
    Parsed &segments = parse(path);
    const uint32_t *names = segments.names.data();
    const size_t count = segments.names.size();
    if (count == 0)
        return E_BAD_PATH;
    uint16_t node_ns = 0;
    uint32_t value_ref = 0;
    if (!intern_ns(ns, &node_ns) || (value != nullptr && (value_ref = values.keep(value)) == 0))
        return E_TREE_FULL;
    // The leading segments shared with the last add name the same nodes: each of those is still the
    // newest of its name under its parent.  A last segment with the list flag always starts an entry.
    const size_t kept = shared_with_cursor(segments, list_flag ? count - 1 : count);
    uint32_t here = 0;
    TargetNode *node = &root();
    if (kept > 0) {
        here = cursor[kept - 1];
        node = cursor_nodes[kept - 1];
    }
    for (size_t i = kept; i < count; ++i) {
        const uint32_t name = names[i];
        const bool entry = list_flag && i + 1 == count;
        uint32_t next = entry ? TargetNodes::kNone : find_child(*this, *node, here, name);
        TargetNode *child;
        if (next != TargetNodes::kNone) {
            child = &at(next);
        } else if ((next = make_child(*node, here, name, node_ns, &child)) == TargetNodes::kNone) {
            cursor_size = std::min(i, kCursor);
            cursor_path = nullptr;
            return E_TREE_FULL;
        }
        here = next;
        node = child;
        if (i < kCursor) {
            cursor[i] = here;
            cursor_nodes[i] = node;
            cursor_names[i] = name;
        }
    }
    cursor_size = std::min(count, kCursor);
    cursor_path = &segments;
    last = node;
    if (list_flag)
        node->bits |= TargetNode::kListEntry;
    if (value != nullptr)
        node->value = value_ref;
    if (op >= 0)
        mark_op(*node, op);
    return 0;
}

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
    // The entries on the output list, each with the times it was added: the first few in a short list
    // (a walk adds an entry and removes it again before the next, so it rarely holds more), the rest
    // in a map.
    struct Registered {
        const DataNode *entry;
        unsigned count;
    };
    static constexpr size_t kFewOutputs = 8;
    std::vector<Registered> few_outputs;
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

    // The last segment of the container paths node lookups name ("rule" of "/nacm/rule-list/rule"),
    // kept by the address of the path: taken as kept where that lies in read-only memory (the
    // plug-in's literals), found again elsewhere.
    struct Segment {
        const char *path = nullptr;
        const char *last = nullptr;
        bool fixed = false;
    };
    static constexpr unsigned kSegments = 4;
    Segment segments[kSegments];
    unsigned segments_next = 0;
    const char *last_segment_of(const char *path)
    {
        for (const Segment &seen : segments)
            if (seen.path == path && seen.fixed)
                return seen.last;
        return last_segment_anew(path);
    }
    const char *last_segment_anew(const char *path);
    struct Clash {
        const TargetNode *target;
        const DataNode *source;
        std::string uri;
    };
    std::vector<Clash> nc_clashes;

    // After a successful add on the target: carries the declarations of the prefixes the value
    // uses, and notes the entry made of a source entry that has ordering attributes.
    void after_target_add(const char *path, const char *ns, const char *value, DataNode *op_node, bool list_flag)
    {
        if (value != nullptr && std::strchr(value, ':') != nullptr)
            carry_prefixes(value, op_node);
        if (list_flag && trees_with_inserts.load(std::memory_order_relaxed) > 0)
            note_entry(path, ns, op_node);
    }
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
