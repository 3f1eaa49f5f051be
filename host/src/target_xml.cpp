// Target trees written out: as NETCONF XML, on one thread into a buffer handed to the sink whenever
// it fills, or on several (a large tree cut into batches of sibling subtrees, each formatted into a
// buffer of its own, the buffers handed to the sink in document order); and as a flat listing.
#include <cerrno>
#include <tuple>

#include "ymap_host/parallel.hpp"

#include "internal.hpp"

namespace yhost
{

namespace
{

// Copies of this many bytes may be made where fewer are meant: from padded texts, into a buffer that
// has that much slack beyond its end.
constexpr size_t kPad = 32;

// What the sink is handed at a time, at most.
constexpr size_t kPiece = size_t(1) << 20;

// Output through a cursor into a buffer with kPad bytes of slack beyond its end.  A streaming buffer
// hands its contents to the sink whenever it fills; a kept one (no sink) grows and keeps them.
class Out
{
  public:
    using Sink = std::function<bool(const char *, size_t)>;

    Out(const Sink *sink, size_t size) : sink_(sink) { grow(size); }

    // The cursor, with at least `size` bytes before the end; take it once and commit() what was
    // written.
    char *room(size_t size)
    {
        if (static_cast<size_t>(end_ - to_) < size)
            make_room(size);
        return to_;
    }
    // The same for a cursor not committed yet.
    char *room(char *to, size_t size)
    {
        if (static_cast<size_t>(end_ - to) >= size)
            return to;
        to_ = to;
        make_room(size);
        return to_;
    }
    void commit(char *to) { to_ = to; }

    void put(char c)
    {
        char *to = room(1);
        *to++ = c;
        commit(to);
    }
    void put(const char *text, size_t size)
    {
        while (size > 0) {
            size_t part = std::min(size, capacity_);
            char *to = room(part);
            std::memcpy(to, text, part);
            commit(to + part);
            text += part;
            size -= part;
        }
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    void put(const std::string &text) { put(text.data(), text.size()); }

    // Text up to its terminator, each byte that `stops` marks (besides the terminator) written as
    // its entity.
    char *text(char *to, const char *p, const uint8_t *stops);
    void text(const char *p, const uint8_t *stops) { commit(text(room(0), p, stops)); }

    bool ok() const { return ok_; }
    bool finish()
    {
        flush();
        return ok_;
    }
    // A kept buffer's contents, and emptying it for the next use.
    const char *data() const { return buffer_.get(); }
    size_t size() const { return static_cast<size_t>(to_ - buffer_.get()); }
    void reset() { to_ = buffer_.get(); }

  private:
    void make_room(size_t size);
    void flush();
    void grow(size_t capacity);

    const Sink *sink_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    char *to_ = nullptr;
    char *end_ = nullptr; // buffer_ + capacity_; kPad bytes of slack lie beyond it
    bool ok_ = true;
};

void Out::grow(size_t capacity)
{
    std::unique_ptr<char[]> bigger(new char[capacity + kPad]);
    size_t used = buffer_ ? size() : 0;
    if (used > 0)
        std::memcpy(bigger.get(), buffer_.get(), used);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
    to_ = buffer_.get() + used;
    end_ = buffer_.get() + capacity_;
}

void Out::flush()
{
    if (ok_ && to_ != buffer_.get())
        ok_ = (*sink_)(buffer_.get(), size());
    to_ = buffer_.get();
}

void Out::make_room(size_t size)
{
    if (sink_ != nullptr)
        flush();
    if (static_cast<size_t>(end_ - to_) < size)
        grow(std::max(2 * capacity_, this->size() + size));
}

// What Out::text stops at: 1 the terminator, else the index of the entity in kEntities.
struct Stops {
    uint8_t text[256] = {};
    uint8_t attribute[256] = {};
    constexpr Stops()
    {
        text[0] = attribute[0] = 1;
        text[static_cast<uint8_t>('&')] = attribute[static_cast<uint8_t>('&')] = 2;
        text[static_cast<uint8_t>('<')] = attribute[static_cast<uint8_t>('<')] = 3;
        text[static_cast<uint8_t>('>')] = attribute[static_cast<uint8_t>('>')] = 4;
        attribute[static_cast<uint8_t>('"')] = 5;
    }
};
constexpr Stops kStops;
struct Entity {
    char text[8];
    size_t size;
};
constexpr Entity kEntities[] = {{"", 0}, {"", 0}, {"&amp;", 5}, {"&lt;", 4}, {"&gt;", 4}, {"&quot;", 6}};

inline char *Out::text(char *to, const char *p, const uint8_t *stops)
{
    for (;;) {
        // The runs between the bytes to escape are copied as they are scanned, eight bytes between
        // two looks at the buffer's end (and room for an entity after them).
        constexpr size_t kStep = 8;
        char *limit = end_ - kStep - sizeof(Entity::text);
        size_t i = 0;
        unsigned char c = 0;
        while (to <= limit) {
#pragma GCC unroll 8
            for (i = 0; i < kStep; ++i) {
                c = static_cast<unsigned char>(p[i]);
                if (stops[c] != 0)
                    break;
                to[i] = static_cast<char>(c);
            }
            if (i < kStep)
                break;
            p += kStep;
            to += kStep;
        }
        if (to > limit) {
            to = room(to, 64);
            continue;
        }
        to += i;
        p += i;
        if (stops[c] == 1)
            return to;
        const Entity &entity = kEntities[stops[c]];
        std::memcpy(to, entity.text, sizeof entity.text);
        to += entity.size;
        ++p;
    }
}

// Copies a padded text (kPad bytes readable from `from`) of `size` bytes.
inline char *put_padded(char *to, const char *from, size_t size)
{
    if (size <= kPad)
        std::memcpy(to, from, kPad);
    else
        std::memcpy(to, from, size);
    return to + size;
}

// Two spaces per level of depth.
inline char *put_margin(char *to, size_t size)
{
    static const char spaces[kPad + 1] = "                                ";
    if (size <= kPad)
        std::memcpy(to, spaces, kPad);
    else
        std::memset(to, ' ', size);
    return to + size;
}

// Every name's tags, made once per writing: "<name>" and "</name>" (and the line's end when
// indenting), each followed by padding.
class Tags
{
  public:
    Tags(const Target::Impl &tree, bool indent)
    {
        tags_.resize(tree.names.size());
        size_t size = 0;
        for (const Target::Impl::Name &name : tree.names)
            size += 2 * (name.size + 4 + kPad);
        text_.reset(new char[size]);
        char *to = text_.get();
        for (size_t i = 0; i < tree.names.size(); ++i) {
            const Target::Impl::Name &name = tree.names[i];
            Tag &tag = tags_[i];
            tag.open = to;
            *to++ = '<';
            std::memcpy(to, name.text, name.size);
            to += name.size;
            *to++ = '>';
            std::memset(to, 0, kPad);
            to += kPad;
            tag.close = to;
            *to++ = '<';
            *to++ = '/';
            std::memcpy(to, name.text, name.size);
            to += name.size;
            *to++ = '>';
            if (indent)
                *to++ = '\n';
            std::memset(to, 0, kPad);
            to += kPad;
            tag.name_size = name.size;
            tag.close_size = static_cast<uint32_t>(to - kPad - tag.close);
        }
    }
    struct Tag {
        const char *open;   // "<name>"
        const char *close;  // "</name>", and "\n" when indenting
        uint32_t name_size; // "<name>" is name_size + 2 bytes
        uint32_t close_size;
    };
    const Tag &operator[](uint32_t name) const { return tags_[name]; }

  private:
    std::vector<Tag> tags_;
    std::unique_ptr<char[]> text_;
};

void put_op(Out &out, int32_t op)
{
    const char *name = op_name(op);
    if (name != nullptr)
        out.put(name);
    else
        out.put(std::to_string(op));
}

// What every writer of one writing shares.
struct XmlSetup {
    bool indent;
    const Prefixes &extra;
    const Target::Impl &tree;
    const Target &target;
    const Tags &tags;
};

// Writes nodes (whole subtrees, or a node's start and end tags apart) into an Out.
struct XmlWriter {
    const XmlSetup &setup;
    Out &out;

    // A node and everything below it.
    void write(const TargetNode &node, uint16_t parent_ns, int depth)
    {
        if (!out.ok())
            return;
        if (depth > 0 && node.last == 0 && node.op == 0 && !(node.bits & TargetNode::kAnnotated) &&
            (node.ns == 0 || node.ns == parent_ns)) {
            write_leaf(node, depth);
            return;
        }
        if (!open(node, parent_ns, depth))
            return;
        const Target::Impl &tree = setup.tree;
        const uint16_t ns = node.ns != 0 ? node.ns : parent_ns;
        for (uint32_t c = tree.first_child(node); c != TargetNodes::kNone; c = tree.next_child(node, c))
            write(tree.at(c), ns, depth + 1);
        close(node, depth);
    }

    // The start tag of a node with children (true), or the whole node when it has none (false).
    bool open(const TargetNode &node, uint16_t parent_ns, int depth)
    {
        const Tags::Tag &tag = setup.tags[node.name];
        size_t margin = setup.indent ? static_cast<size_t>(depth) * 2 : 0;
        char *to = out.room(margin + tag.name_size + 1);
        to = put_margin(to, margin);
        out.commit(put_padded(to, tag.open, tag.name_size + 1)); // "<name"
        start_attributes(node, parent_ns, depth);
        if (node.last != 0) {
            out.put('>');
            newline();
            return true;
        }
        const char *value = setup.tree.value_of(node);
        if (value == nullptr) {
            out.put("/>", 2);
            newline();
        } else {
            out.put('>');
            out.text(value, kStops.text);
            to = out.room(tag.close_size);
            out.commit(put_padded(to, tag.close, tag.close_size));
        }
        return false;
    }

    void close(const TargetNode &node, int depth)
    {
        const Tags::Tag &tag = setup.tags[node.name];
        size_t margin = setup.indent ? static_cast<size_t>(depth) * 2 : 0;
        char *to = out.room(margin + tag.close_size);
        to = put_margin(to, margin);
        out.commit(put_padded(to, tag.close, tag.close_size));
    }

  private:
    void newline()
    {
        if (setup.indent)
            out.put('\n');
    }

    // The usual node, a leaf in its parent's namespace without operation.
    void write_leaf(const TargetNode &node, int depth)
    {
        const Tags::Tag &tag = setup.tags[node.name];
        size_t margin = setup.indent ? static_cast<size_t>(depth) * 2 : 0;
        char *to = out.room(margin + tag.name_size + 2 + tag.close_size);
        to = put_margin(to, margin);
        const char *value = setup.tree.value_of(node);
        if (value == nullptr) {
            to = put_padded(to, tag.open, tag.name_size + 1);
            *to++ = '/';
            *to++ = '>';
            if (setup.indent)
                *to++ = '\n';
            out.commit(to);
            return;
        }
        to = put_padded(to, tag.open, tag.name_size + 2);
        to = out.text(to, value, kStops.text);
        to = out.room(to, tag.close_size);
        out.commit(put_padded(to, tag.close, tag.close_size));
    }

    void attribute(const char *name, size_t name_size, const std::string &value)
    {
        out.put(' ');
        out.put(name, name_size);
        out.put("=\"", 2);
        out.text(value.c_str(), kStops.attribute);
        out.put('"');
    }

    // The declarations the node's value needs (those not made on it already) and its ordering
    // attributes.
    void annotations(const TargetNode &node, size_t declared_before)
    {
        const Target::Annotation *a = setup.target.annotation(node);
        if (a == nullptr)
            return;
        if (a->prefixes != nullptr)
            for (const auto &[prefix, uri] : *a->prefixes) {
                bool made = false;
                for (size_t i = 0; i < declared_before && i < setup.extra.size(); ++i)
                    made = made || setup.extra[i].first == prefix;
                if (!made) {
                    out.put(" xmlns:", 7);
                    out.put(prefix);
                    out.put("=\"", 2);
                    out.text(uri.c_str(), kStops.attribute);
                    out.put('"');
                }
            }
        if (const Target::Order *order = a->order) {
            attribute("yang:insert", 11, order->insert);
            if (!order->key.empty())
                attribute("yang:key", 8, order->key);
            if (order->has_value)
                attribute("yang:value", 10, order->value);
        }
    }

    // The start tag's attributes: the namespace where it changes, on a top element the declarations
    // asked for (and nc where an operation below needs it), the annotations, the operation.
    void start_attributes(const TargetNode &node, uint16_t parent_ns, int depth)
    {
        const Target::Impl &tree = setup.tree;
        if (node.ns != 0 && node.ns != parent_ns) {
            out.put(" xmlns=\"", 8);
            out.text(tree.ns_of(node), kStops.attribute);
            out.put('"');
        }
        size_t declared = 0;
        if (depth == 0) {
            declared = setup.extra.size();
            bool nc_declared = false;
            for (const auto &[prefix, uri] : setup.extra) {
                out.put(" xmlns:", 7);
                out.put(prefix);
                out.put("=\"", 2);
                out.text(uri.c_str(), kStops.attribute);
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
};

void list_paths(Out &out, std::string &path, const TargetNode &node, const Target::Impl &tree, const Target &target)
{
    size_t mark = path.size();
    const Target::Impl::Name &name = tree.names[node.name];
    path += '/';
    path.append(name.text, name.size);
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

// ---------------------------------------------------------------- on several threads
// The tree cut into batches in document order, each a list of pieces: the start or end tag of a
// large node (one of more than kBatchNodes nodes), or a run of consecutive siblings written whole;
// about kBatchNodes nodes a batch.
constexpr size_t kBatchNodes = 1024;
constexpr size_t kMaxThreads = 64;
// Smaller trees are written on one thread.
constexpr size_t kThreadedNodes = 16384;
// The children of a large node are sized in groups of this many, each group by one thread.
constexpr uint32_t kGroupChildren = 32;

struct Piece {
    enum Kind : uint8_t { kOpen, kClose, kRun };
    Kind kind;
    uint16_t parent_ns; // the namespace the node (the run's nodes) is written in
    int depth;
    uint32_t node;   // the node, or the run's first
    uint32_t parent; // the run's parent
    uint32_t count;  // the run's nodes
};
using Batch = std::vector<Piece>;

// Makes the cut level by level: the children of the large nodes found so far are sized on several
// threads (each subtree counted up to one node more than a batch), the large ones among them are
// opened on this thread, and so on down; the pieces are then put in order.  Only the children of
// large nodes are visited on one thread, every other node once on one of the threads.
class Plan
{
  public:
    explicit Plan(const Target::Impl &tree) : tree_(tree) {}

    std::vector<Batch> cut(unsigned threads)
    {
        const size_t tops_end = open(0, 0, 0).second;
        for (size_t level = 0; level < groups_.size();) {
            const size_t end = groups_.size();
            std::atomic<bool> out_of_memory{false};
            in_parallel(end - level, threads, [&](size_t i) {
                try {
                    size(groups_[level + i]);
                } catch (const std::bad_alloc &) {
                    out_of_memory = true;
                }
            });
            if (out_of_memory)
                throw std::bad_alloc();
            for (size_t i = level; i < end; ++i)
                for (Item &item : groups_[i].items)
                    if (item.count == 0)
                        std::tie(item.groups_begin, item.groups_end) =
                            open(item.node, groups_[i].child_ns(tree_, item), groups_[i].depth + 1);
            level = end;
        }
        put_in_order(0, tops_end);
        if (!batch_.empty())
            batches_.push_back(std::move(batch_));
        return std::move(batches_);
    }

  private:
    // What the children of a group turned out to be, in order: a run of small consecutive ones
    // (count > 0, `nodes` in all), or a large one (count 0) whose children are the groups
    // [groups_begin, groups_end).
    struct Item {
        uint32_t node;
        uint32_t count;
        size_t nodes;
        size_t groups_begin, groups_end;
    };
    // Consecutive children of a large node, sized together.
    struct Group {
        uint32_t parent, first, count;
        uint16_t ns; // the namespace they are written in
        int depth;
        std::vector<Item> items;

        uint16_t child_ns(const Target::Impl &tree, const Item &item) const
        {
            const TargetNode &node = tree.at(item.node);
            return node.ns != 0 ? node.ns : ns;
        }
    };

    // The nodes of a subtree, counted up to one more than a batch.
    size_t count(uint32_t index) const
    {
        size_t n = 1;
        count_below(tree_.at(index), &n);
        return n;
    }
    void count_below(const TargetNode &node, size_t *n) const
    {
        if (node.last == 0)
            return;
        for (uint32_t c = tree_.at(node.last).next;;) {
            const TargetNode &child = tree_.at(c);
            if (++*n > kBatchNodes)
                return;
            count_below(child, n);
            if (c == node.last)
                return;
            c = child.next;
        }
    }

    // Adds the groups of a large node's children, written in `ns` at `depth`; returns where they
    // begin and end in groups_.
    std::pair<size_t, size_t> open(uint32_t index, uint16_t ns, int depth)
    {
        const TargetNode &node = tree_.at(index);
        const size_t begin = groups_.size();
        for (uint32_t c = tree_.first_child(node); c != TargetNodes::kNone;) {
            Group &group = groups_.emplace_back(Group{index, c, 0, ns, depth, {}});
            for (; c != TargetNodes::kNone && group.count < kGroupChildren; c = tree_.next_child(node, c))
                ++group.count;
        }
        return {begin, groups_.size()};
    }

    // Sorts a group's children into runs of small ones and large ones.
    void size(Group &group) const
    {
        const TargetNode &parent = tree_.at(group.parent);
        Item run{0, 0, 0, 0, 0};
        uint32_t c = group.first;
        for (uint32_t k = 0; k < group.count; ++k, c = tree_.next_child(parent, c)) {
            size_t n = count(c);
            if (n <= kBatchNodes) {
                if (run.count++ == 0)
                    run.node = c;
                run.nodes += n;
                if (run.nodes >= kBatchNodes) {
                    group.items.push_back(run);
                    run.count = 0;
                    run.nodes = 0;
                }
                continue;
            }
            if (run.count > 0)
                group.items.push_back(run);
            run.count = 0;
            run.nodes = 0;
            group.items.push_back(Item{c, 0, 0, 0, 0});
        }
        if (run.count > 0)
            group.items.push_back(run);
    }

    void put_in_order(size_t begin, size_t end)
    {
        for (size_t i = begin; i < end; ++i) {
            const Group &group = groups_[i];
            for (const Item &item : group.items) {
                if (item.count > 0) {
                    add(Piece{Piece::kRun, group.ns, group.depth, item.node, group.parent, item.count}, item.nodes);
                    continue;
                }
                add(Piece{Piece::kOpen, group.ns, group.depth, item.node, group.parent, 0}, 1);
                put_in_order(item.groups_begin, item.groups_end);
                add(Piece{Piece::kClose, group.ns, group.depth, item.node, group.parent, 0}, 1);
            }
        }
    }
    void add(const Piece &piece, size_t nodes)
    {
        batch_.push_back(piece);
        weight_ += nodes;
        if (weight_ >= kBatchNodes) {
            batches_.push_back(std::move(batch_));
            batch_ = Batch();
            weight_ = 0;
        }
    }

    const Target::Impl &tree_;
    std::deque<Group> groups_; // level by level; they stay where they are while groups are added
    std::vector<Batch> batches_;
    Batch batch_;
    size_t weight_ = 0;
};

// One batch of the cut into `out`.
void format_batch(const XmlSetup &setup, const Batch &batch, Out &out)
{
    XmlWriter writer{setup, out};
    const Target::Impl &tree = setup.tree;
    for (const Piece &piece : batch) {
        if (piece.kind == Piece::kOpen) {
            writer.open(tree.at(piece.node), piece.parent_ns, piece.depth);
        } else if (piece.kind == Piece::kClose) {
            writer.close(tree.at(piece.node), piece.depth);
        } else {
            const TargetNode &parent = tree.at(piece.parent);
            uint32_t c = piece.node;
            for (uint32_t k = 0; k < piece.count; ++k, c = tree.next_child(parent, c))
                writer.write(tree.at(c), piece.parent_ns, piece.depth);
        }
    }
}

// The batches formatted on `threads` threads, each into a buffer of its own (at most `window` at
// once), and handed to the sink in order; false when the sink fails (with its errno).
bool write_batches(const XmlSetup &setup, const std::vector<Batch> &batches, size_t window, const Out::Sink &sink,
                   unsigned threads)
{
    std::vector<std::unique_ptr<Out>> buffers(window);
    return in_order(
        batches.size(), threads, buffers,
        [&](size_t index, std::unique_ptr<Out> &out) {
            if (!out)
                out = std::make_unique<Out>(nullptr, kBatchNodes * 64);
            format_batch(setup, batches[index], *out);
        },
        [&](size_t, std::unique_ptr<Out> &out) {
            bool ok = true;
            for (size_t at = 0; ok && at < out->size(); at += kPiece)
                ok = sink(out->data() + at, std::min(kPiece, out->size() - at));
            out->reset();
            return ok;
        });
}

} // namespace

bool Target::write_xml(const std::function<bool(const char *, size_t)> &write, bool indent,
                       const std::vector<std::pair<std::string, std::string>> &extra_prefixes, unsigned threads) const
{
    Tags tags(*impl_, indent);
    XmlSetup setup{indent, extra_prefixes, *impl_, *this, tags};
    if (threads > 1 && impl_->nodes.size() >= kThreadedNodes) {
        threads = std::min<unsigned>(threads, kMaxThreads);
        std::vector<Batch> batches = Plan(*impl_).cut(threads);
        // Two buffers a thread: one that takes long to format does not hold the others up at once,
        // and all of them filled, as behind a slow sink (a pipe), hold some 2 MiB at 8 threads.
        return write_batches(setup, batches, 2 * threads + 2, write, threads);
    }
    Out out(&write, kPiece);
    XmlWriter writer{setup, out};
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

bool Target::write_paths(const std::function<bool(const char *, size_t)> &write) const
{
    std::string path;
    Out out(&write, kPiece);
    const TargetNode &root = impl_->root();
    for (uint32_t top = impl_->first_child(root); top != TargetNodes::kNone; top = impl_->next_child(root, top))
        list_paths(out, path, impl_->at(top), *impl_, *this);
    return out.finish();
}

std::string Target::to_paths() const
{
    std::string text;
    write_paths([&](const char *data, size_t size) {
        text.append(data, size);
        return true;
    });
    return text;
}

} // namespace yhost
