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

namespace
{

// Whether `text` lies in a read-only segment of a loaded object (a string literal of the plug-in,
// say): such text stays as it is while the object is loaded, so a cache keyed by its address needs
// no comparison of the text.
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
    const std::vector<const TargetNode *> &tops_with_op;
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
    bool write_leaf(const TargetNode &node, size_t name_size, int depth)
    {
        size_t margin = indent ? static_cast<size_t>(depth) * 2 : 0;
        size_t value_size = node.value != nullptr ? std::strlen(node.value) : 0;
        char *to = out.room(margin + 2 * name_size + 6 * value_size + 8);
        if (to == nullptr)
            return false;
        std::memset(to, ' ', margin);
        to += margin;
        *to++ = '<';
        std::memcpy(to, node.name, name_size);
        to += name_size;
        if (node.value == nullptr) {
            *to++ = '/';
            *to++ = '>';
        } else {
            *to++ = '>';
            to = escape_text(to, node.value, value_size);
            *to++ = '<';
            *to++ = '/';
            std::memcpy(to, node.name, name_size);
            to += name_size;
            *to++ = '>';
        }
        if (indent)
            *to++ = '\n';
        out.commit(to);
        return true;
    }

    void write(const TargetNode &node, const char *parent_ns, int depth)
    {
        if (!out.ok())
            return;
        size_t name_size = std::strlen(node.name);
        if (depth > 0 && node.first == nullptr && node.op < 0 && !node.annotated &&
            (node.ns == nullptr || node.ns == parent_ns) && write_leaf(node, name_size, depth))
            return;
        if (indent)
            out.spaces(static_cast<size_t>(depth) * 2);
        out.put('<');
        out.put(node.name, name_size);
        if (node.ns != nullptr && node.ns != parent_ns) { // interned: equal texts are one pointer
            out.put(" xmlns=\"", 8);
            out.escaped(node.ns, true);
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
            if (!nc_declared && std::find(tops_with_op.begin(), tops_with_op.end(), &node) != tops_with_op.end()) {
                out.put(" xmlns:nc=\"", 11);
                out.put(NETCONF_BASE_NS);
                out.put('"');
            }
        }
        if (node.annotated)
            annotations(node, declared);
        if (node.op >= 0) {
            out.put(" nc:operation=\"", 15);
            put_op(out, node.op);
            out.put('"');
        }
        if (node.first == nullptr) {
            if (node.value == nullptr) {
                out.put("/>", 2);
            } else {
                out.put('>');
                out.escaped(node.value, false);
                out.put("</", 2);
                out.put(node.name, name_size);
                out.put('>');
            }
            newline();
            return;
        }
        out.put('>');
        newline();
        const char *ns = node.ns != nullptr ? node.ns : parent_ns;
        for (const TargetNode *child = node.first; child != nullptr; child = child->next)
            write(*child, ns, depth + 1);
        if (indent)
            out.spaces(static_cast<size_t>(depth) * 2);
        out.put("</", 2);
        out.put(node.name, name_size);
        out.put('>');
        newline();
    }
};

void list_paths(Out &out, std::string &path, const TargetNode &node, const Target &target)
{
    size_t mark = path.size();
    path += '/';
    path += node.name;
    out.put(path);
    if (node.value != nullptr) {
        out.put(" = ", 3);
        out.put(node.value);
    }
    if (node.op >= 0) {
        out.put(" [", 2);
        put_op(out, node.op);
        out.put(']');
    }
    const Target::Annotation *a = node.annotated ? target.annotation(node) : nullptr;
    if (a != nullptr && a->order != nullptr) {
        out.put(" yang:insert=" + a->order->insert);
        if (!a->order->key.empty())
            out.put(" yang:key=" + a->order->key);
        if (a->order->has_value)
            out.put(" yang:value=" + a->order->value);
    }
    out.put('\n');
    for (const TargetNode *child = node.first; child != nullptr; child = child->next)
        list_paths(out, path, *child, target);
    path.resize(mark);
}

} // namespace

const Target::Impl::Parsed &Target::Impl::parse(const char *path)
{
    Recent &recent_slot = recent[(reinterpret_cast<uintptr_t>(path) * 0x9E3779B97F4A7C15ull) >> 56];
    if (recent_slot.path == path &&
        (recent_slot.parsed->fixed || std::strcmp(recent_slot.parsed->text.c_str(), path) == 0))
        return *recent_slot.parsed;
    auto it = parsed.find(path);
    if (it == parsed.end()) {
        if (parsed.size() >= kMaxParsed) { // paths made at ever new addresses: start over
            parsed.clear();
            for (Recent &slot : recent)
                slot = Recent();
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
    std::string_view text(entry.text);
    if (text.size() < 2 || text[0] != '/' || text.back() == '/' || text.find("//") != std::string_view::npos)
        return entry;
    for (size_t from = 1; from <= text.size();) {
        size_t slash = text.find('/', from);
        if (slash == std::string_view::npos)
            slash = text.size();
        entry.names.push_back(arena.intern(text.substr(from, slash - from)));
        from = slash + 1;
    }
    return entry;
}

const char *Target::Impl::intern_ns(const char *ns)
{
    if (ns == nullptr || *ns == '\0')
        return nullptr;
    for (const NsSeen &seen : ns_seen)
        if (seen.from == ns && (seen.fixed || std::strcmp(seen.interned, ns) == 0))
            return seen.interned;
    const char *interned = arena.intern(ns);
    ns_seen[ns_next++ % (sizeof ns_seen / sizeof ns_seen[0])] = NsSeen{ns, interned, in_read_only_segment(ns)};
    return interned;
}

TargetNode *Target::Impl::find_child(const TargetNode *parent, const char *name) const
{
    if (parent->scanned > kScan) {
        auto it = newest.find(Key{parent, name});
        return it == newest.end() ? nullptr : it->second;
    }
    TargetNode *found = nullptr; // the newest: the last of that name
    for (TargetNode *child = parent->first; child != nullptr; child = child->next)
        if (child->name == name)
            found = child;
    return found;
}

TargetNode *Target::Impl::make_child(TargetNode *parent, const char *name, const char *ns)
{
    auto *node = new (arena.allocate(sizeof(TargetNode), alignof(TargetNode))) TargetNode();
    node->name = name;
    node->ns = ns;
    node->parent = parent;
    if (parent->last != nullptr)
        parent->last->next = node;
    else
        parent->first = node;
    parent->last = node;
    if (parent->scanned <= kScan) {
        if (++parent->scanned == kScan + 1) // too many to scan from now on: index them, in order
            for (TargetNode *child = parent->first; child != nullptr; child = child->next)
                newest[Key{parent, child->name}] = child;
    } else {
        newest[Key{parent, name}] = node;
    }
    return node;
}

uint32_t Target::Impl::add(const char *path, const char *ns, const char *value, int32_t op, bool list_flag)
{
    const Parsed &segments = parse(path);
    const std::vector<const char *> &names = segments.names;
    if (names.empty())
        return E_BAD_PATH;
    const char *node_ns = intern_ns(ns);
    // The leading segments shared with the last add name the same nodes: each of those is still the
    // newest of its name under its parent.  A last segment with the list flag always starts an entry.
    const size_t count = names.size();
    const size_t shareable = std::min(list_flag ? count - 1 : count, cursor_size);
    size_t kept = 0;
    while (kept < shareable && cursor[kept]->name == names[kept])
        ++kept;
    TargetNode *at = kept > 0 ? cursor[kept - 1] : &root;
    for (size_t i = kept; i < count; ++i) {
        bool entry = list_flag && i + 1 == count;
        TargetNode *next = entry ? nullptr : find_child(at, names[i]);
        at = next != nullptr ? next : make_child(at, names[i], node_ns);
        if (i < kCursor)
            cursor[i] = at;
    }
    cursor_size = std::min(count, kCursor);
    last = at;
    if (list_flag)
        at->list_entry = true;
    if (value != nullptr)
        at->value = arena.text(value);
    if (op >= 0) {
        at->op = op;
        const TargetNode *top = cursor[0];
        if (std::find(tops_with_op.begin(), tops_with_op.end(), top) == tops_with_op.end())
            tops_with_op.push_back(top);
    }
    return 0;
}

void Target::Impl::clear()
{
    root = TargetNode();
    newest.clear();
    parsed.clear();
    cursor_size = 0;
    for (NsSeen &seen : ns_seen)
        seen = NsSeen();
    for (Recent &slot : recent)
        slot = Recent();
    tops_with_op.clear();
    last = nullptr;
    annotations.clear();
    declaration_lists.clear();
    declared_last = DeclaredLast();
    orders.clear();
    arena.reset();
}

Target::Target() : impl_(std::make_unique<Impl>()) {}
Target::~Target() = default;

TargetTree *Target::handle()
{
    return reinterpret_cast<TargetTree *>(impl_.get());
}
const TargetNode &Target::root() const
{
    return impl_->root;
}
bool Target::empty() const
{
    return impl_->root.first == nullptr;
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
    return node.name;
}
const char *Target::ns(const TargetNode &node) const
{
    return node.ns;
}
const char *Target::value(const TargetNode &node) const
{
    return node.value;
}
int32_t Target::op(const TargetNode &node) const
{
    return node.op;
}
bool Target::list_entry(const TargetNode &node) const
{
    return node.list_entry;
}
const TargetNode *Target::parent(const TargetNode &node) const
{
    return node.parent;
}
Target::Children Target::children(const TargetNode &node) const
{
    return Children(this, node.first);
}
const TargetNode *Target::next_sibling(const TargetNode &node) const
{
    return node.next;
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
    if (!node.annotated)
        return nullptr;
    auto it = impl_->annotations.find(&node);
    return it == impl_->annotations.end() ? nullptr : &it->second;
}

bool Target::write_xml(const std::function<bool(const char *, size_t)> &write, bool indent,
                       const std::vector<std::pair<std::string, std::string>> &extra_prefixes) const
{
    Out out(write);
    XmlWriter writer{out, indent, extra_prefixes, impl_->tops_with_op, *this};
    for (const TargetNode *top = impl_->root.first; top != nullptr; top = top->next)
        writer.write(*top, nullptr, 0);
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
    for (const TargetNode *top = impl_->root.first; top != nullptr; top = top->next)
        list_paths(out, path, *top, *this);
    out.finish();
    return text;
}

} // namespace yhost
