// ymap-nacm: what a translation could not carry over, and where a refusal stands, in the words of the
// source document: node paths with list keys in predicates and input lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ymap_host/host.hpp"

namespace ymapcli
{

using Prefixes = std::vector<std::pair<std::string, std::string>>;

// "/nacm/rule-list[name='oper']/rule[name='r1']/access-operations": the path of `node` from the top
// element of the translation (the first ancestor whose parent is a NETCONF element, or the root).
std::string node_path(const yhost::SourceTree &tree, const DataNode *node);

// "PATH (line N)", or "PATH" when the line is unknown.
std::string node_place(const yhost::SourceTree &tree, const DataNode *node);

// One thing a translation does not keep: the source node and what happens to it ("not carried
// over: ...", "has no valid IETF form: ...").  `invalid`: the node's value has no valid form, rather
// than the node having no counterpart.
struct Finding {
    const DataNode *node = nullptr;
    std::string what;
    bool invalid = false;
};

// Lines of findings, kept small while a large document is translated: each is a source node (or
// none) and a text kept once however many lines share it.  A line reads "PATH (line N) TEXT", or
// TEXT alone without a node; it is made only when asked for, from the tree, which outlives it.
class Lines
{
  public:
    void add(const DataNode *node, std::string_view text);
    void append(Lines &&other); // other's lines after these, in their order; other is left empty
    void reserve(size_t count) { items_.reserve(count); }                          // room for `count` lines in all
    void truncate(size_t count) { items_.resize(std::min(count, items_.size())); } // the first `count` stay
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::string line(const yhost::SourceTree &tree, size_t i) const;
    // Line i added to *out.  Lines in a row often stand under one parent: `parent`, kept by the
    // caller from one call to the next, holds the path of the last one's.
    struct ParentPath {
        const DataNode *node = nullptr;
        std::string path;
    };
    void append_line(const yhost::SourceTree &tree, size_t i, std::string *out, ParentPath *parent = nullptr) const;

  private:
    std::vector<std::pair<const DataNode *, const std::string *>> items_;
    std::unordered_set<std::string> texts_; // its elements never move
};

// The edit operations of an IETF edit as the input gave them, kept before the walk: the walk writes
// some of them (a replace ends as a merge, a node under a delete is left with a remove of its own),
// and what the translation loses is judged by the edit as it was given.
class GivenOps
{
  public:
    // Keeps the operation of each node at or below `node` that has one of its own.
    void keep(const DataNode *node);
    // The operation in force at `node`: its own, else its nearest ancestor's; -1 for none.  A node
    // not kept answers with the one it holds: above the nodes kept the walk writes none, and below
    // them it gives one only to a node under a delete, as a remove.
    int32_t effective(const DataNode *node) const;

  private:
    std::unordered_map<const DataNode *, int32_t> ops_;
};

// After a walk of an IETF top element: one line (without "warning: ") for each node the plug-in did
// not carry over, with what that does to the policy where it is known.  `given`: the operations kept
// before the walk.
void ietf_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const GivenOps &given, Lines *out);
// The same for a stand-in of the top element walked in its place, holding some of its children (which
// keep the top element as their parent): what the walk marked on the stand-in counts as the top's.
void ietf_losses(const yhost::SourceTree &tree, const DataNode *stand_in, const DataNode *top, int32_t kind,
                 const GivenOps &given, Lines *out);
void ietf_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const GivenOps &given,
                 std::vector<Finding> *out);

// The rule paths below an IETF top element that use a namespace prefix not declared where they
// stand (the standard module reads them against the declarations in scope).
void ietf_path_faults(const yhost::SourceTree &tree, const DataNode *top, std::vector<Finding> *out);

// After a walk of a native top element: one line for each node that has no IETF counterpart or whose
// IETF form the standard module rejects.
void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, Lines *out);
// The same for a part of it: the entries [from, to) of `cut`, a child of the top element, and with the
// first part (`head`) the top element, the cut node and the children before it, with the last
// (`tail`) those after it.  The parts' lines in order are the whole element's.
struct NativePart {
    const DataNode *cut;
    uint32_t from, to;
    bool head, tail;
};
void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, const NativePart &part,
                   Lines *out);
void native_losses(const yhost::SourceTree &tree, const DataNode *top, int32_t kind, std::vector<std::string> *out);

// Where a refused walk stood: the failing source node (or null) and, when it is known, why.
struct Refusal {
    const DataNode *node = nullptr;
    std::string why;
};
Refusal locate_refusal(yhost::Request &request, uint32_t code);

} // namespace ymapcli
