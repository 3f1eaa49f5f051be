// Target trees: the tree the plug-in builds through its adds, written out as NETCONF XML or as a flat
// listing.  Nodes and texts live in the tree's arena.  An add reuses the nodes of the add before it
// for the leading segments the two paths share, finds the rest among the children (scanned for small
// parents, through one hash map for large ones), so it costs the length of its path whatever the size
// of the tree, and usually much less.
#include <link.h>

#include <new>

#include "internal.hpp"

namespace yhost
{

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
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

namespace
{

// Output in pieces: a fixed window handed to the sink whenever it fills.
class Out
{
  public:
    using Sink = std::function<bool(const char *, size_t)>;
    explicit Out(const Sink &sink) : sink_(sink), buffer_(new char[kSize]) {}

    void put(char c)
    {
        if (used_ == kSize)
            flush();
        buffer_[used_++] = c;
    }
    void put(const char *text, size_t size)
    {
        while (size > kSize - used_) {
            size_t part = kSize - used_;
            std::memcpy(buffer_.get() + used_, text, part);
            used_ = kSize;
            flush();
            text += part;
            size -= part;
        }
        std::memcpy(buffer_.get() + used_, text, size);
        used_ += size;
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    void put(const std::string &text) { put(text.data(), text.size()); }
    void spaces(size_t count)
    {
        while (count > 0) {
            if (used_ == kSize)
                flush();
            size_t part = std::min(count, kSize - used_);
            std::memset(buffer_.get() + used_, ' ', part);
            used_ += part;
            count -= part;
        }
    }

    // Text with &, <, > (and " in attributes) escaped.
    void escaped(const char *text, bool attribute)
    {
        const char *run = text;
        const char *p = text;
        for (; *p != '\0'; ++p) {
            const char *entity;
            size_t size;
            switch (*p) {
            case '&':
                entity = "&amp;";
                size = 5;
                break;
            case '<':
                entity = "&lt;";
                size = 4;
                break;
            case '>':
                entity = "&gt;";
                size = 4;
                break;
            case '"':
                if (!attribute)
                    continue;
                entity = "&quot;";
                size = 6;
                break;
            default:
                continue;
            }
            put(run, static_cast<size_t>(p - run));
            put(entity, size);
            run = p + 1;
        }
        put(run, static_cast<size_t>(p - run));
    }

    // At least `size` bytes to write into directly, then handed back with commit(); null when that is
    // more than the window holds.
    char *room(size_t size)
    {
        if (size > kSize - used_)
            flush();
        return size <= kSize ? buffer_.get() + used_ : nullptr;
    }
    void commit(const char *end) { used_ = static_cast<size_t>(end - buffer_.get()); }

    bool ok() const { return ok_; }
    bool finish()
    {
        flush();
        return ok_;
    }

  private:
    static constexpr size_t kSize = 65536;
    void flush()
    {
        if (ok_ && used_ > 0)
            ok_ = sink_(buffer_.get(), used_);
        used_ = 0;
    }
    const Sink &sink_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool ok_ = true;
};

// Element text with &, < and > escaped, into room for six bytes per character.
char *escape_text(char *to, const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        // The entities go into a larger buffer, without terminator.  NOLINTBEGIN(bugprone-not-null-terminated-result)
        case '&':
            std::memcpy(to, "&amp;", 5);
            to += 5;
            break;
        case '<':
            std::memcpy(to, "&lt;", 4);
            to += 4;
            break;
        case '>':
            std::memcpy(to, "&gt;", 4);
            to += 4;
            break;
        // NOLINTEND(bugprone-not-null-terminated-result)
        default:
            *to++ = text[i];
        }
    }
    return to;
}

void put_op(Out &out, int32_t op)
{
    const char *name = op_name(op);
    if (name != nullptr)
        out.put(name);
    else
        out.put(std::to_string(op));
}

struct XmlWriter {
    Out &out;
    bool indent;
    const std::vector<std::pair<std::string, std::string>> &extra;
    const Target::Impl &tree;
    const Target &target;

    void attribute(const char *name, const std::string &value)
    {
        out.put(' ');
        out.put(name);
        out.put("=\"", 2);
        out.escaped(value.c_str(), true);
        out.put('"');
    }

    // The declarations the node's value needs (those not made on it already) and its ordering
    // attributes.
    void annotations(const TargetNode &node, size_t declared_before)
    {
        const Target::Annotation *a = target.annotation(node);
        if (a == nullptr)
            return;
        if (a->prefixes != nullptr)
            for (const auto &[prefix, uri] : *a->prefixes) {
                bool made = false;
                for (size_t i = 0; i < declared_before && i < extra.size(); ++i)
                    made = made || extra[i].first == prefix;
                if (!made)
                    attribute(("xmlns:" + prefix).c_str(), uri);
            }
        if (const Target::Order *order = a->order) {
            attribute("yang:insert", order->insert);
            if (!order->key.empty())
                attribute("yang:key", order->key);
            if (order->has_value)
                attribute("yang:value", order->value);
        }
    }

    void newline()
    {
        if (indent)
            out.put('\n');
    }

    // The usual node, a leaf in its parent's namespace without operation, in one piece.
    bool write_leaf(const TargetNode &node, const Target::Impl::Name &name, int depth)
    {
        size_t margin = indent ? static_cast<size_t>(depth) * 2 : 0;
        const char *value = tree.value_of(node);
        size_t value_size = value != nullptr ? std::strlen(value) : 0;
        char *to = out.room(margin + 2 * size_t(name.size) + 6 * value_size + 8);
        if (to == nullptr)
            return false;
        std::memset(to, ' ', margin);
        to += margin;
        *to++ = '<';
        std::memcpy(to, name.text, name.size);
        to += name.size;
        if (value == nullptr) {
            *to++ = '/';
            *to++ = '>';
        } else {
            *to++ = '>';
            to = escape_text(to, value, value_size);
            *to++ = '<';
            *to++ = '/';
            std::memcpy(to, name.text, name.size);
            to += name.size;
            *to++ = '>';
        }
        if (indent)
            *to++ = '\n';
        out.commit(to);
        return true;
    }

    // The start tag's attributes: the namespace where it changes, on a top element the declarations
    // asked for (and nc where an operation below needs it), the annotations, the operation.
    void start_attributes(const TargetNode &node, uint16_t parent_ns, int depth)
    {
        if (node.ns != 0 && node.ns != parent_ns) {
            out.put(" xmlns=\"", 8);
            out.escaped(tree.ns_of(node), true);
            out.put('"');
        }
        size_t declared = 0;
        if (depth == 0) {
            declared = extra.size();
            bool nc_declared = false;
            for (const auto &[prefix, uri] : extra) {
                out.put(" xmlns:", 7);
                out.put(prefix);
                out.put("=\"", 2);
                out.escaped(uri.c_str(), true);
                out.put('"');
                nc_declared = nc_declared || prefix == "nc";
            }
            const auto &tops = tree.tops_with_op;
            if (!nc_declared && std::find(tops.begin(), tops.end(), &node) != tops.end()) {
                out.put(" xmlns:nc=\"", 11);
                out.put(NETCONF_BASE_NS);
                out.put('"');
            }
        }
        if (node.bits & TargetNode::kAnnotated)
            annotations(node, declared);
        if (node.op != 0) {
            out.put(" nc:operation=\"", 15);
            put_op(out, tree.op_of(node));
            out.put('"');
        }
    }

    void write(const TargetNode &node, uint16_t parent_ns, int depth)
    {
        if (!out.ok())
            return;
        const Target::Impl::Name &name = tree.names[node.name];
        if (depth > 0 && node.last == 0 && node.op == 0 && !(node.bits & TargetNode::kAnnotated) &&
            (node.ns == 0 || node.ns == parent_ns) && write_leaf(node, name, depth))
            return;
        if (indent)
            out.spaces(static_cast<size_t>(depth) * 2);
        out.put('<');
        out.put(name.text, name.size);
        start_attributes(node, parent_ns, depth);
        if (node.last == 0) {
            const char *value = tree.value_of(node);
            if (value == nullptr) {
                out.put("/>", 2);
            } else {
                out.put('>');
                out.escaped(value, false);
                out.put("</", 2);
                out.put(name.text, name.size);
                out.put('>');
            }
            newline();
            return;
        }
        out.put('>');
        newline();
        const uint16_t ns = node.ns != 0 ? node.ns : parent_ns;
        for (uint32_t c = tree.first_child(node); c != TargetNodes::kNone; c = tree.next_child(node, c))
            write(tree.at(c), ns, depth + 1);
        if (indent)
            out.spaces(static_cast<size_t>(depth) * 2);
        out.put("</", 2);
        out.put(name.text, name.size);
        out.put('>');
        newline();
    }
};

void list_paths(Out &out, std::string &path, const TargetNode &node, const Target::Impl &tree, const Target &target)
{
    size_t mark = path.size();
    path += '/';
    path += tree.name_of(node);
    out.put(path);
    if (const char *value = tree.value_of(node)) {
        out.put(" = ", 3);
        out.put(value);
    }
    if (node.op != 0) {
        out.put(" [", 2);
        put_op(out, tree.op_of(node));
        out.put(']');
    }
    const Target::Annotation *a = (node.bits & TargetNode::kAnnotated) ? target.annotation(node) : nullptr;
    if (a != nullptr && a->order != nullptr) {
        out.put(" yang:insert=" + a->order->insert);
        if (!a->order->key.empty())
            out.put(" yang:key=" + a->order->key);
        if (a->order->has_value)
            out.put(" yang:value=" + a->order->value);
    }
    out.put('\n');
    for (uint32_t c = tree.first_child(node); c != TargetNodes::kNone; c = tree.next_child(node, c))
        list_paths(out, path, tree.at(c), tree, target);
    path.resize(mark);
}

} // namespace

// ---------------------------------------------------------------- values
void TargetValues::reset()
{
    chunks_.assign(1, nullptr);
    blocks_.clear();
    adopted_.clear();
    block_ref_ = 0;
    used_ = capacity_ = 0;
    next_block_ = 4096;
    for (Span &span : spans_)
        span.first_chunk = 0;
    last_span_ = 0;
    for (Recent &r : recent_)
        r = Recent();
}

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

uint32_t TargetValues::copy(const char *value, size_t size)
{
    if (blocks_.empty() || used_ + size + 1 > capacity_) {
        size_t capacity = std::max(size + 1, next_block_);
        std::unique_ptr<char[]> block(new char[capacity]);
        uint32_t first = map(block.get(), capacity);
        if (first == 0)
            return 0;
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

void TargetValues::borrow(const char *begin, size_t size)
{
    auto from = reinterpret_cast<uintptr_t>(begin);
    Span span{from, from + size, 0};
    auto at = std::lower_bound(spans_.begin(), spans_.end(), span,
                               [](const Span &a, const Span &b) { return a.begin < b.begin; });
    spans_.insert(at, span);
    last_span_ = 0;
    spans_end_ = std::max(spans_end_, span.end);
}

uint32_t TargetValues::borrowed(const char *value)
{
    auto address = reinterpret_cast<uintptr_t>(value);
    if (spans_.empty() || address < spans_.front().begin || address >= spans_end_)
        return 0;
    if (address < spans_[last_span_].begin || address >= spans_[last_span_].end) {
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
    if ((list_.size() + 1) * 4 > slots_.size() * 3)
        rehash(slots_.empty() ? 64 : slots_.size() * 2);
    size_t at = home(node);
    while (slots_[at].node != nullptr)
        at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{node, static_cast<uint32_t>(list_.size())};
    return list_.emplace_back();
}

void TargetAnnotations::reserve(size_t count)
{
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (count * 4 > size * 3)
        size *= 2;
    if (size != slots_.size())
        rehash(size);
}

void TargetAnnotations::merge(TargetAnnotations &other)
{
    reserve(size() + other.size());
    other.each([this](const TargetNode *node, Target::Annotation &a) {
        if (find(node) == nullptr)
            get(node) = a;
    });
    other.clear();
}

void TargetAnnotations::rehash(size_t size)
{
    std::vector<Slot> old(size);
    old.swap(slots_);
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

void Target::Impl::declare(TargetNode *node, std::string_view prefix, std::string_view uri)
{
    Target::Annotation &a = annotate(node);
    if (a.prefixes != nullptr)
        for (const auto &[p, u] : *a.prefixes)
            if (p == prefix)
                return;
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
    name_index.emplace(std::string_view(copy, name.size()), index);
    return index;
}

Target::Impl::Parsed &Target::Impl::parse_anew(const char *path, Recent &recent_slot)
{
    auto it = parsed.find(path);
    if (it == parsed.end()) {
        if (parsed.size() >= kMaxParsed) { // paths made at ever new addresses: start over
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
    if ((p.bits & TargetNode::kScanMask) == kScan) { // too many to scan from now on: index them, in order
        p.bits = static_cast<uint8_t>(p.bits + 1);
        for (uint32_t c = first_child(p); c != TargetNodes::kNone; c = next_child(p, c))
            newest[key(parent, at(c).name)] = c;
    } else {
        newest[key(parent, name)] = index;
    }
}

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
    if ((node.bits & TargetNode::kLastChild) || &node == &impl_->root())
        return nullptr;
    return &impl_->at(node.next);
}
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
    if (!(node.bits & TargetNode::kAnnotated))
        return nullptr;
    return impl_->annotations.find(&node);
}

bool Target::write_xml(const std::function<bool(const char *, size_t)> &write, bool indent,
                       const std::vector<std::pair<std::string, std::string>> &extra_prefixes) const
{
    Out out(write);
    XmlWriter writer{out, indent, extra_prefixes, *impl_, *this};
    const TargetNode &root = impl_->root();
    for (uint32_t top = impl_->first_child(root); top != TargetNodes::kNone; top = impl_->next_child(root, top))
        writer.write(impl_->at(top), 0, 0);
    return out.finish();
}

std::string Target::to_xml(bool indent, const std::vector<std::pair<std::string, std::string>> &extra_prefixes) const
{
    std::string text;
    write_xml(
        [&](const char *data, size_t size) {
            text.append(data, size);
            return true;
        },
        indent, extra_prefixes);
    return text;
}

std::string Target::to_paths() const
{
    std::string text, path;
    Out::Sink sink = [&](const char *data, size_t size) {
        text.append(data, size);
        return true;
    };
    Out out(sink);
    const TargetNode &root = impl_->root();
    for (uint32_t top = impl_->first_child(root); top != TargetNodes::kNone; top = impl_->next_child(root, top))
        list_paths(out, path, impl_->at(top), *impl_, *this);
    out.finish();
    return text;
}

} // namespace yhost
