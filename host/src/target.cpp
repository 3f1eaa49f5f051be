// Target trees: the tree the plug-in builds through its adds (written out by target_xml.cpp).
// Nodes and texts live in the tree's arena.  An add reuses the nodes of the add before it
// for the leading segments the two paths share, finds the rest among the children (scanned for small
// parents, through one hash map for large ones), so it costs the length of its path whatever the size
// of the tree, and usually much less.
#include <link.h>

#include <new>

#include "internal.hpp"

namespace yhost
{

// Walks the program headers of the loaded objects and answers true when the address lies in a
// loadable segment without write permission, as string literals usually do. The path and namespace
// caches below take such text as unchanging and skip comparing it again.
bool in_read_only_segment(const void *text)
{
    struct Search {
        uintptr_t address;
        bool found;
    } search{reinterpret_cast<uintptr_t>(text), false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W) && s->address >= start &&
                    s->address < start + ph.p_memsz) {
                    s->found = true;
                    // A non-zero return stops dl_iterate_phdr, so the remaining objects are not
                    // visited.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

// ---------------------------------------------------------------- values
void TargetValues::reset()
{
    // Chunk 0 is a null placeholder. Real windows therefore start at 1, and 0 can mean "not
    // mapped" in a span and "failed" as a return value.
    chunks_.assign(1, nullptr);
    blocks_.clear();
    adopted_.clear();
    block_ref_ = 0;
    used_ = capacity_ = 0;
    next_block_ = 4096;
    // The borrowed spans stay registered and lose just their windows; the next use of one maps it
    // again.
    for (Span &span : spans_)
        span.first_chunk = 0;
    last_span_ = 0;
    for (Recent &r : recent_)
        r = Recent();
}

// Returns the number of the first window, or 0 with the table unchanged when the windows would not
// fit below the limit. A block of 2.5 MiB takes three consecutive windows, which lets one
// reference run on across them.
uint32_t TargetValues::map(const char *begin, size_t size)
{
    size_t count = (size + kChunkMask) >> kChunkBits; // a window for every started MiB
    if (chunks_.size() + count > kMaxChunks)
        return 0;
    auto first = static_cast<uint32_t>(chunks_.size());
    for (size_t i = 0; i < count; ++i)
        chunks_.push_back(begin + (i << kChunkBits));
    return first;
}

// Appends the text and a terminating NUL to the newest block and returns its reference: the chunk
// number in the high bits, the offset in the low ones. When no window is left it returns 0, and
// the new block is freed before any member has changed.
uint32_t TargetValues::copy(const char *value, size_t size)
{
    if (blocks_.empty() || used_ + size + 1 > capacity_) {
        // A text too big for the next regular block gets one of exactly its size: 5000 bytes right
        // after a reset make a block of 5001 rather than 4096. What was left of the previous block
        // stays unused.
        size_t capacity = std::max(size + 1, next_block_);
        std::unique_ptr<char[]> block(new char[capacity]);
        uint32_t first = map(block.get(), capacity);
        if (first == 0)
            return 0;
        // Doubling from 4096 stops after eight steps, at one window (1 MiB).
        if (next_block_ < (size_t(1) << kChunkBits))
            next_block_ *= 2;
        blocks_.push_back(std::move(block));
        block_ref_ = first << kChunkBits;
        used_ = 0;
        capacity_ = capacity;
    }
    char *to = blocks_.back().get() + used_;
    std::memcpy(to, value, size);
    to[size] = '\0';
    // Offsets within a block run on through its consecutive chunks.
    auto ref = static_cast<uint32_t>(block_ref_ + used_);
    used_ += size + 1;
    return ref;
}

// Finds this tree's span with the same begin and end. The binary search needs spans_ sorted by
// begin, which borrow() maintains; a span that merely overlaps does not count as the same.
const TargetValues::Span *TargetValues::same_span(const Span &of) const
{
    auto at = std::lower_bound(spans_.begin(), spans_.end(), of,
                               [](const Span &a, const Span &b) { return a.begin < b.begin; });
    return at != spans_.end() && at->begin == of.begin && at->end == of.end ? &*at : nullptr;
}

size_t TargetValues::chunks_to_adopt(const TargetValues &other) const
{
    size_t shared = 0;
    for (const Span &span : other.spans_)
        if (span.first_chunk != 0 && same_span(span) != nullptr)
            shared += span_chunks(span);
    // The placeholder chunk 0 is not carried over, and windows over spans both trees borrow are
    // mapped to this tree's own.
    return other.chunks_.size() - 1 - shared;
}

// Counts the windows that this tree's spans not yet in use would need. adopt() sets room aside for
// them, so its own call of map() cannot run out halfway.
size_t TargetValues::unmapped() const
{
    size_t count = 0;
    for (const Span &span : spans_)
        if (span.first_chunk == 0)
            count += span_chunks(span);
    return count;
}

// Takes over the other tree's texts without copying bytes. remap gives the new number for each old
// chunk, so the caller can rewrite references: if this table has 5 chunks and other has 4, none
// shared, then 1, 2 and 3 become 5, 6 and 7. On false neither tree nor remap has changed; on
// success other is left reset.
bool TargetValues::adopt(TargetValues &other, std::vector<uint32_t> *remap)
{
    if (chunks_.size() + chunks_to_adopt(other) + unmapped() > kMaxChunks)
        return false;
    remap->assign(other.chunks_.size(), 0);
    // Texts of a block both trees borrow: this tree's windows over it (mapped now if need be).
    for (const Span &span : other.spans_) {
        const Span *mine = span.first_chunk != 0 ? same_span(span) : nullptr;
        if (mine == nullptr)
            continue;
        auto &kept = const_cast<Span &>(*mine);
        if (kept.first_chunk == 0)
            kept.first_chunk = map(reinterpret_cast<const char *>(kept.begin), kept.end - kept.begin);
        for (size_t k = 0; k < span_chunks(span); ++k)
            (*remap)[span.first_chunk + k] = static_cast<uint32_t>(kept.first_chunk + k);
    }
    // The rest (other's copies, blocks only it borrows) in order: a block's chunks stay consecutive.
    for (size_t c = 1; c < other.chunks_.size(); ++c)
        if ((*remap)[c] == 0) {
            (*remap)[c] = static_cast<uint32_t>(chunks_.size());
            chunks_.push_back(other.chunks_[c]);
        }
    // Moving the owner leaves the bytes in place, so the chunk pointers taken over above stay
    // valid. The blocks go to adopted_ because copy() writes to the end of blocks_, and used_ and
    // capacity_ describe this tree's own last block.
    for (auto &block : other.blocks_)
        adopted_.push_back(std::move(block));
    for (auto &block : other.adopted_)
        adopted_.push_back(std::move(block));
    other.reset();
    return true;
}

// Registers memory whose texts may be referred to in place. Nothing is copied, so the memory must
// outlive its use by the tree, and windows are mapped on first use.
void TargetValues::borrow(const char *begin, size_t size)
{
    auto from = reinterpret_cast<uintptr_t>(begin);
    Span span{from, from + size, 0};
    auto at = std::lower_bound(spans_.begin(), spans_.end(), span,
                               [](const Span &a, const Span &b) { return a.begin < b.begin; });
    spans_.insert(at, span);
    // The insertion may have shifted the spans, so the remembered position is no longer reliable.
    last_span_ = 0;
    spans_end_ = std::max(spans_end_, span.end);
}

// Returns the reference of a text inside a borrowed span, or 0 if it lies in none or no window is
// left. With a span beginning at 0x1000 and mapped from chunk 3, address 0x1010 gives 0x300010.
uint32_t TargetValues::borrowed(const char *value)
{
    auto address = reinterpret_cast<uintptr_t>(value);
    if (spans_.empty() || address < spans_.front().begin || address >= spans_end_)
        return 0;
    if (address < spans_[last_span_].begin || address >= spans_[last_span_].end) {
        // This finds the first span beginning past the address, so the one before it is the
        // candidate. That holds as long as spans do not overlap.
        auto after = std::upper_bound(spans_.begin(), spans_.end(), address,
                                      [](uintptr_t a, const Span &s) { return a < s.begin; });
        if (after == spans_.begin() || address >= (after - 1)->end)
            return 0;
        last_span_ = static_cast<size_t>(after - 1 - spans_.begin());
    }
    Span &span = spans_[last_span_];
    if (span.first_chunk == 0)
        span.first_chunk = map(reinterpret_cast<const char *>(span.begin), span.end - span.begin);
    if (span.first_chunk == 0)
        return 0;
    return static_cast<uint32_t>((span.first_chunk << kChunkBits) + (address - span.begin));
}

// ---------------------------------------------------------------- annotations
Target::Annotation &TargetAnnotations::get(const TargetNode *node)
{
    if (Target::Annotation *known = const_cast<Target::Annotation *>(find(node)))
        return *known;
    // The table grows before it is more than three quarters full, so a probe always meets a free
    // slot and ends. With 64 slots the 49th entry doubles it to 128. The size must stay a power of
    // two, since the probes wrap with a mask.
    if ((list_.size() + 1) * 4 > slots_.size() * 3)
        rehash(slots_.empty() ? 64 : slots_.size() * 2);
    size_t at = home(node);
    while (slots_[at].node != nullptr)
        at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{node, static_cast<uint32_t>(list_.size())};
    return list_.emplace_back();
}

// Sizes the table for count entries in one go: 100 entries need 256 slots, as 128 hold at most 96.
void TargetAnnotations::reserve(size_t count)
{
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (count * 4 > size * 3)
        size *= 2;
    if (size != slots_.size())
        rehash(size);
}

// Appends count blank annotations and returns the index of the first. It must run before
// take_in(), which fills these entries and never grows the table or the list.
size_t TargetAnnotations::make_room(size_t count)
{
    const size_t first = list_.size();
    reserve(first + count);
    list_.resize(first + count);
    return first;
}

// Claims a slot by atomic compare and swap, so threads can enter different nodes at once. Each
// call needs a node not yet in the table and an index of its own from make_room(). The index and
// annotation are plain writes, so readers must wait until the threads have been joined or
// otherwise synchronised.
void TargetAnnotations::take_in(const TargetNode *node, const Target::Annotation &a, size_t index)
{
    for (size_t at = home(node);; at = (at + 1) & (slots_.size() - 1)) {
        // Set afresh for each probe, because a failed exchange overwrites it with the node found
        // in the slot.
        const TargetNode *free = nullptr;
        if (__atomic_compare_exchange_n(&slots_[at].node, &free, node, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
            slots_[at].index = static_cast<uint32_t>(index);
            list_[index] = a;
            return;
        }
    }
}

void TargetAnnotations::rehash(size_t size)
{
    std::vector<Slot> old(size);
    old.swap(slots_);
    // Must be set before home() is used for the new size: 64 slots give 58, leaving 6 bits for the
    // slot number. The indices into list_ stay as they are.
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    for (const Slot &slot : old) {
        if (slot.node == nullptr)
            continue;
        size_t at = home(slot.node);
        while (slots_[at].node != nullptr)
            at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }
}

// The first declaration of a prefix on a node wins; a later one is ignored, even with another uri.
// Lists are shared between nodes, so a change makes the node point to another list and never edits
// the one it has.
void Target::Impl::declare(TargetNode *node, std::string_view prefix, std::string_view uri)
{
    Target::Annotation &a = annotate(node);
    if (a.prefixes != nullptr)
        for (const auto &[p, u] : *a.prefixes)
            if (p == prefix)
                return;
    // Remembers recent steps from one list to the next, so declaring the same prefixes on many
    // nodes does not build and look up the list each time.
    for (const Declared &d : declared)
        if (d.after != nullptr && d.before == a.prefixes && d.prefix == prefix && d.uri == uri) {
            a.prefixes = d.after;
            return;
        }
    Target::Declarations list = a.prefixes != nullptr ? *a.prefixes : Target::Declarations();
    list.emplace_back(prefix, uri);
    Declared &made = declared[declared_next++ % kDeclared];
    made.before = a.prefixes;
    made.prefix = prefix;
    made.uri = uri;
    // insert() yields the equal list already held, if there is one. Equal declarations thus share
    // one pointer, which the comparison of d.before above relies on.
    made.after = &*declaration_lists.insert(std::move(list)).first;
    a.prefixes = made.after;
}

// ---------------------------------------------------------------- adds
Target::Impl::Impl()
{
    clear();
}

uint32_t Target::Impl::intern_name(std::string_view name)
{
    auto it = name_index.find(name);
    if (it != name_index.end())
        return it->second;
    const char *copy = texts.text(name);
    auto index = static_cast<uint32_t>(names.size());
    names.push_back(Name{copy, static_cast<uint32_t>(name.size())});
    // The key must view the arena's copy, as the caller's buffer may change or go away.
    name_index.emplace(std::string_view(copy, name.size()), index);
    return index;
}

// Entries are found by the address of the path, not its text. A malformed path is cached too, with
// no names: "a/b", "/", "/a/" and "/a//b" all end up so.
Target::Impl::Parsed &Target::Impl::parse_anew(const char *path, Recent &recent_slot)
{
    auto it = parsed.find(path);
    if (it == parsed.end()) {
        if (parsed.size() >= kMaxParsed) { // paths made at ever new addresses: start over
            // Clearing destroys the entries that the recent slots and the cursor point to, so both
            // must be dropped with it.
            parsed.clear();
            for (Recent &slot : recent)
                slot = Recent();
            cursor_path = nullptr;
            ++parse_generation;
        }
        it = parsed.emplace(path, Parsed()).first;
    }
    Parsed &entry = it->second;
    recent_slot = Recent{path, &entry};
    // A buffer may hold another path by now, so the text is compared unless it lies in a read-only
    // segment.
    if (!entry.text.empty() && (entry.fixed || entry.text == path))
        return entry;
    entry.text = path;
    entry.names.clear();
    entry.fixed = in_read_only_segment(path);
    ++parse_generation;        // what the paths share is counted anew
    if (cursor_path == &entry) // the cursor holds the names the path had
        cursor_path = nullptr;
    std::string_view text(entry.text);
    if (text.size() < 2 || text[0] != '/' || text.back() == '/' || text.find("//") != std::string_view::npos)
        return entry;
    // For "/a/bc" the first round takes "a" and moves to 3, the second takes "bc" up to the end
    // and moves to 6, past the size of 5.
    for (size_t from = 1; from <= text.size();) {
        size_t slash = text.find('/', from);
        if (slash == std::string_view::npos)
            slash = text.size();
        entry.names.push_back(intern_name(text.substr(from, slash - from)));
        from = slash + 1;
    }
    return entry;
}

// intern_ns past the entry that answered last.
bool Target::Impl::intern_ns_seen(const char *ns, uint16_t *index)
{
    *index = 0;
    if (ns == nullptr || *ns == '\0')
        return true;
    constexpr unsigned kSeen = sizeof ns_seen / sizeof ns_seen[0];
    for (unsigned i = 0; i < kSeen; ++i) {
        const NsSeen &seen = ns_seen[i];
        // The same address is not enough for a writable buffer, so its text is checked against the
        // interned one.
        if (seen.from == ns && (seen.fixed || std::strcmp(namespaces[seen.index], ns) == 0)) {
            *index = seen.index;
            ns_hit = i;
            return true;
        }
    }
    std::string_view text(ns);
    auto it = ns_index.find(text);
    if (it != ns_index.end()) {
        *index = it->second;
    } else {
        // Indices are 16 bits wide and 0 stands for no namespace, so 65535 different ones fit.
        if (namespaces.size() > 0xFFFF)
            return false;
        const char *copy = texts.text(text);
        *index = static_cast<uint16_t>(namespaces.size());
        namespaces.push_back(copy);
        ns_index.emplace(std::string_view(copy, text.size()), *index);
    }
    ns_hit = ns_next++ % kSeen;
    ns_seen[ns_hit] = NsSeen{ns, *index, in_read_only_segment(ns)};
    return true;
}

// The newest child of that name under a parent too large to scan.
uint32_t Target::Impl::find_newest(uint32_t parent, uint32_t name) const
{
    auto it = newest.find(key(parent, name));
    return it == newest.end() ? TargetNodes::kNone : it->second;
}

// Notes the new child `index` (named `name`) of `p` (node `parent`), which has reached kScan children:
// from then on its children are found through `newest`.
void Target::Impl::index_child(TargetNode &p, uint32_t parent, uint32_t index, uint32_t name)
{
    // The new child must already be linked in, since this pass indexes it with the others. Walking
    // in order lets a later child replace an earlier one of the same name. The count then steps
    // past kScan, so this pass is not repeated for the parent.
    if ((p.bits & TargetNode::kScanMask) == kScan) { // too many to scan from now on: index them, in order
        p.bits = static_cast<uint8_t>(p.bits + 1);
        for (uint32_t c = first_child(p); c != TargetNodes::kNone; c = next_child(p, c))
            newest[key(parent, at(c).name)] = c;
    } else {
        newest[key(parent, name)] = index;
    }
}

// An op that fits is kept in the node as op + 1, so -1 becomes 0; a larger one goes to wide_ops,
// keyed by the node's address. Going back to a small op erases that entry.
void Target::Impl::set_op(TargetNode &node, int32_t op)
{
    if (op < TargetNode::kWideOp - 1) {
        if (node.op == TargetNode::kWideOp)
            wide_ops.erase(&node);
        node.op = static_cast<uint8_t>(op + 1);
    } else {
        node.op = TargetNode::kWideOp;
        wide_ops[&node] = op;
    }
}

// Also notes the top node of the current path, once, so the cursor must already stand on the path
// that leads to the node.
void Target::Impl::mark_op(TargetNode &node, int32_t op)
{
    set_op(node, op);
    const TargetNode *top = cursor_nodes[0];
    if (std::find(tops_with_op.begin(), tops_with_op.end(), top) == tops_with_op.end())
        tops_with_op.push_back(top);
}

void Target::Impl::clear()
{
    nodes.reset();
    TargetNode *root_node;
    // The root must be the first node made, as it is addressed by index 0. No child can have that
    // index, so a last of 0 means a node without children.
    nodes.make(&root_node); // the root
    *root_node = TargetNode{};
    values.reset();
    texts.reset();
    names.assign(1, Name{"", 0});
    name_index.clear();
    namespaces.assign(1, nullptr);
    ns_index.clear();
    wide_ops.clear();
    newest.clear();
    parsed.clear();
    cursor_size = 0;
    cursor_path = nullptr;
    // Counted on rather than reset, so that a generation noted before the clear does not match
    // again.
    ++parse_generation;
    for (NsSeen &seen : ns_seen)
        seen = NsSeen();
    ns_hit = 0;
    for (Recent &slot : recent)
        slot = Recent();
    tops_with_op.clear();
    last = nullptr;
    annotations.clear();
    declaration_lists.clear();
    for (Declared &d : declared)
        d = Declared();
    declared_next = 0;
    orders.clear();
}

Target::Target() : impl_(std::make_unique<Impl>()) {}
Target::~Target() = default;

TargetTree *Target::handle()
{
    return reinterpret_cast<TargetTree *>(impl_.get());
}
const TargetNode &Target::root() const
{
    return impl_->root();
}
bool Target::empty() const
{
    return impl_->root().last == 0;
}
void Target::clear()
{
    impl_->clear();
}
Target::Impl &Target::impl()
{
    return *impl_;
}

const char *Target::name(const TargetNode &node) const
{
    return impl_->name_of(node);
}
const char *Target::ns(const TargetNode &node) const
{
    return impl_->ns_of(node);
}
const char *Target::value(const TargetNode &node) const
{
    return impl_->value_of(node);
}
int32_t Target::op(const TargetNode &node) const
{
    return impl_->op_of(node);
}
bool Target::list_entry(const TargetNode &node) const
{
    return (node.bits & TargetNode::kListEntry) != 0;
}
// Searched from the root, as nodes do not hold their parent: O(nodes), for error paths and tests.
const TargetNode *Target::parent(const TargetNode &node) const
{
    const Impl &tree = *impl_;
    if (&node == &tree.root())
        return nullptr;
    // Depth first with a stack of its own, so a deep tree does not use up the call stack. A node
    // that is not in this tree gives null, like the root.
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const TargetNode &at = tree.at(pending.back());
        pending.pop_back();
        for (uint32_t c = tree.first_child(at); c != TargetNodes::kNone; c = tree.next_child(at, c)) {
            if (&tree.at(c) == &node)
                return &at;
            if (tree.at(c).last != 0)
                pending.push_back(c);
        }
    }
    return nullptr;
}
Target::Children Target::children(const TargetNode &node) const
{
    uint32_t first = impl_->first_child(node);
    return Children(this, first != TargetNodes::kNone ? &impl_->at(first) : nullptr);
}
const TargetNode *Target::next_sibling(const TargetNode &node) const
{
    // The next field of a last child does not lead to a sibling, so the bit has to be tested
    // before following it.
    if ((node.bits & TargetNode::kLastChild) || &node == &impl_->root())
        return nullptr;
    return &impl_->at(node.next);
}
// Counts by walking the children, so the cost grows with their number.
size_t Target::Children::size() const
{
    size_t n = 0;
    for (const TargetNode &child : *this) {
        (void)child;
        ++n;
    }
    return n;
}

const Target::Annotation *Target::annotation(const TargetNode &node) const
{
    // The bit spares the hash lookup for plain nodes. An annotation whose node lacks the bit is
    // not seen here.
    if (!(node.bits & TargetNode::kAnnotated))
        return nullptr;
    return impl_->annotations.find(&node);
}

} // namespace yhost
