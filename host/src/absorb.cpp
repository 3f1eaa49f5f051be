// Putting target trees together: the tree of a walk over a later part of the source is taken into the
// tree of the walk before it, as if its adds had been made there.  The nodes are not copied: their
// blocks change hands and are renumbered in place, and only the few nodes along the top that both
// trees hold (the containers above the list entries) are merged.
#include <atomic>
#include <system_error>
#include <thread>

#include "internal.hpp"
#include "ymap_host/parallel.hpp"

namespace yhost
{

namespace
{

// Nodes of the absorbed tree merged into nodes of the tree they went to.
using Merged = std::vector<std::pair<const TargetNode *, TargetNode *>>;

struct Absorb {
    Target::Impl &into;
    const Target::Impl &from;     // its tables (names, namespaces, annotations); its nodes are into's now
    uint32_t base = 0;            // from's node i is into's node base + i
    std::vector<uint32_t> chunks; // from's value chunk c is into's chunks[c]
    std::vector<uint32_t> names;
    std::vector<uint16_t> namespaces;
    Merged *merged;
    std::unordered_map<const Target::Declarations *, const Target::Declarations *> lists;

    bool tables()
    {
        names.resize(from.names.size());
        for (size_t i = 0; i < from.names.size(); ++i)
            names[i] = into.intern_name(std::string_view(from.names[i].text, from.names[i].size));
        namespaces.resize(from.namespaces.size());
        for (size_t i = 1; i < from.namespaces.size(); ++i)
            if (!into.intern_ns(from.namespaces[i], &namespaces[i]))
                return false;
        for (const Target::Declarations &list : from.declaration_lists)
            lists[&list] = &*into.declaration_lists.insert(list).first;
        return true;
    }

    // Every taken node with into's names, namespaces, values and node indices.
    void renumber(uint32_t count)
    {
        for (uint32_t i = base; i < base + count; ++i) {
            TargetNode &node = into.at(i);
            node.name = names[node.name];
            node.ns = namespaces[node.ns];
            node.value = TargetValues::rebase(node.value, chunks);
            node.next += base;
            if (node.last != 0)
                node.last += base;
        }
    }

    // The orders the annotations point at, copied into into's (in the parts' order, before the parts
    // take their annotations in).
    void orders(Target::Impl &source)
    {
        if (!source.orders.empty())
            source.annotations.each([this](const TargetNode *, Target::Annotation &a) {
                if (a.order != nullptr)
                    a.order = &into.orders.emplace_back(*a.order);
            });
    }

    // The part's annotations into into's table, from `first` on in its list, pointing at into's equal
    // lists of declarations (the nodes stayed where they were, so they are found by the same address).
    // Each part enters its own at the same time as the others.
    void annotations(Target::Impl &source, size_t first)
    {
        source.annotations.each([&](const TargetNode *node, Target::Annotation &a) {
            if (a.prefixes != nullptr) {
                auto it = lists.find(a.prefixes);
                if (it != lists.end())
                    a.prefixes = it->second;
            }
            into.annotations.take_in(node, a, first++);
        });
        source.annotations.clear();
    }

    // What else is kept by node address.
    void tables_by_node(Target::Impl &source)
    {
        for (const auto &[node, op] : source.wide_ops)
            into.wide_ops[node] = op;
        for (const auto &[key, child] : from.newest) {
            const auto parent = static_cast<uint32_t>(key >> 32);
            const auto name = static_cast<uint32_t>(key & 0xFFFFFFFFu);
            into.newest[Target::Impl::key(parent + base, names[name])] = child + base;
        }
    }

    // Links `child` as the new last child of `parent`, as an add would have.
    void link(uint32_t parent, uint32_t child) { into.link_last(into.at(parent), parent, into.at(child), child); }

    // A node both trees hold: the later add's value and operation win, declarations are added.
    void merge(uint32_t to, uint32_t node)
    {
        TargetNode &t = into.at(to);
        const TargetNode &f = into.at(node);
        if (f.value != 0)
            t.value = f.value;
        if (f.op != 0)
            into.set_op(t, into.op_of(f));
        if (f.bits & TargetNode::kAnnotated) {
            const Target::Annotation &a = *into.annotations.find(&f);
            if (a.prefixes != nullptr)
                for (const auto &[prefix, uri] : *a.prefixes)
                    into.declare(&t, prefix, uri);
            if (a.order != nullptr)
                into.annotate(&t).order = a.order;
        }
        if (merged != nullptr)
            merged->emplace_back(&f, &t);
        children(to, node);
    }

    // The children of `node` go under `to`, in order.  An add without the list flag finds the newest
    // child of its name: the first child of a name that is no list entry was made by such an add,
    // and goes into `to`'s newest child of that name when there is one.  Every other child is new.
    void children(uint32_t to, uint32_t node)
    {
        const uint32_t last = into.at(node).last;
        if (last == 0)
            return;
        for (uint32_t c = into.at(last).next;;) {
            const TargetNode &child = into.at(c);
            const uint32_t next = child.next;
            const bool end = c == last;
            const uint32_t same = (child.bits & TargetNode::kListEntry) ? TargetNodes::kNone
                                                                        : find_child(into, into.at(to), to, child.name);
            uint32_t now = same;
            if (same == TargetNodes::kNone) {
                link(to, c);
                now = c;
            } else {
                merge(same, c);
            }
            if (to == 0)
                top_with_op(c, now);
            if (end)
                break;
            c = next;
        }
    }

    void top_with_op(uint32_t was, uint32_t now)
    {
        const TargetNode *from_top = &into.at(was);
        const auto &tops = from.tops_with_op;
        if (std::find(tops.begin(), tops.end(), from_top) == tops.end())
            return;
        const TargetNode *top = &into.at(now);
        if (std::find(into.tops_with_op.begin(), into.tops_with_op.end(), top) == into.tops_with_op.end())
            into.tops_with_op.push_back(top);
    }
};

// Whether `into` can hold all of `trees` as well as its own nodes.
bool fits(const Target::Impl &into, const std::vector<Target::Impl *> &trees)
{
    uint64_t nodes = into.nodes.size();
    size_t chunks = into.values.chunks() + into.values.unmapped(), namespaces = into.namespaces.size();
    for (const Target::Impl *from : trees) {
        nodes = ((nodes + 4095) & ~uint64_t(4095)) + from->nodes.size();
        chunks += into.values.chunks_to_adopt(from->values);
        namespaces += from->namespaces.size();
    }
    return nodes < TargetNodes::kNone && chunks <= TargetValues::max_chunks() && namespaces <= 0x10000;
}

// The trees in turn, as if absorbed one after the other: each one's blocks and values taken and its
// tables mapped, then all of them renumbered and their annotations entered (on the threads: each
// touches only its own nodes and entries), then each one's top merged, and last the emptied trees
// cleared (on the threads).  merged[i]: what the i-th
// tree's nodes were merged into (null: not wanted).
bool absorb_trees(Target::Impl &into, const std::vector<Target::Impl *> &trees, unsigned threads,
                  std::vector<Merged> *merged)
{
    if (!fits(into, trees))
        return false;
    std::vector<Absorb> parts;
    std::vector<uint32_t> counts(trees.size());
    std::vector<size_t> first_annotation(trees.size());
    std::vector<char> empty(trees.size());
    parts.reserve(trees.size());
    size_t annotations = 0;
    for (size_t i = 0; i < trees.size(); ++i) {
        Target::Impl &from = *trees[i];
        parts.push_back(Absorb{into, from, 0, {}, {}, {}, merged != nullptr ? &(*merged)[i] : nullptr, {}});
        empty[i] = from.root().last == 0;
        if (empty[i])
            continue;
        Absorb &part = parts.back();
        counts[i] = from.nodes.size();
        (void)into.values.adopt(from.values, &part.chunks); // fits() counted the chunks
        (void)part.tables();                                // and the namespaces
        part.base = into.nodes.adopt(from.nodes);
        part.orders(from);
        first_annotation[i] = annotations;
        annotations += from.annotations.size();
    }
    const size_t first = into.annotations.make_room(annotations);
    in_parallel(parts.size(), threads, [&](size_t i) {
        if (!empty[i]) {
            parts[i].renumber(counts[i]);
            parts[i].annotations(*trees[i], first + first_annotation[i]);
        }
    });
    size_t newest = into.newest.size();
    for (const Target::Impl *from : trees)
        newest += from->newest.size();
    into.newest.reserve(newest);
    for (size_t i = 0; i < trees.size(); ++i) {
        Target::Impl &from = *trees[i];
        if (!empty[i]) {
            parts[i].tables_by_node(from);
            // The adds after these start anew from the root: the nodes the last add went through may
            // no longer be the newest of their names.
            into.cursor_size = 0;
            into.cursor_path = nullptr;
            into.last = nullptr;
            parts[i].children(0, parts[i].base);
        }
    }
    in_parallel(trees.size(), threads, [&](size_t i) { trees[i]->clear(); });
    return true;
}

} // namespace

bool Target::absorb(Target &other)
{
    return absorb_trees(*impl_, {other.impl_.get()}, 1, nullptr);
}

bool Request::absorb(Request &slice)
{
    return absorb({&slice}, 1);
}

bool Request::absorb(const std::vector<Request *> &slices, unsigned threads)
{
    std::vector<Target::Impl *> trees;
    for (Request *slice : slices)
        trees.push_back(&slice->impl_->target_impl);
    std::vector<Merged> merged(slices.size());
    if (!absorb_trees(impl_->target_impl, trees, threads, &merged))
        return false;
    for (size_t i = 0; i < slices.size(); ++i) {
        Impl &from = *slices[i]->impl_;
        auto now = [&](TargetNode *node) {
            for (const auto &[was, to] : merged[i])
                if (was == node)
                    return to;
            return node;
        };
        for (const auto &[source, entry] : from.entries)
            impl_->entries[source] = Impl::Entry{now(entry.target), entry.schema};
        for (const Impl::Clash &clash : from.nc_clashes)
            impl_->nc_clashes.push_back(
                Impl::Clash{now(const_cast<TargetNode *>(clash.target)), clash.source, clash.uri});
        from.entries.clear();
        from.nc_clashes.clear();
        impl_->add_count += from.add_count;
    }
    return true;
}

} // namespace yhost
