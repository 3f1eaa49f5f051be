// The host framework: our own implementation of the YANG mapping framework's calls (yfw_map.h) that
// tests, the translator and benchmarks run the plug-in in.  It owns requests, source trees and target
// trees, records every platform call in order, and can inject faults.
//
// Recorded events (Request::calls() gives the non-logging ones, Request::events() all of them), one
// readable text per platform call, exactly in these forms:
//   add(<path>, <ns>, <value>, op=<op>, list=<0|1>)          tree is the request's target tree
//   add(<path>, under=<tag>, <ns>, <value>, op=<op>, list=<0|1>)   tree is a source DataNode
//       <ns>: ietf, cfg or oper for the three model namespaces, else the URI, or null
//       <value>: "text" in double quotes, or null;  <op>: the operation node's tag, or null
//   is_delete(<tag>) = <0|1>          is_add(<tag>) = <0|1>
//       is_delete: 0 for a list key without an op of its own, known by is_key or by schema (IETF and native keys)
//   hierarchy_add(<tag>, <level>)     hierarchy_remove(<tag>)
//   update_list(<path>) = <code>      codes print as 0 or 0x%08X
//   output_add(<tag>) = <registered 0|1>   output_remove(<tag>)
//   node_info(<container path>, <leaf>) = <"text"|null>
//   leafref(<list path>, <datastore>, <key tag>, <entry tag>) = <code>
//   stack_size = <n>   stack_peak = <count of the top entry's nodes, or none on an empty stack>
//   stack_push(<count>, <callback|null>)   stack_pop
//   strdup("<text>", "<tag>")   free("<text>") (free(?) for a text that yfw_strdup did not make)
//   error_path
//   itree_callback(<tag>, <arg>)  (the test callback of push_on_add, when it is called)
// Logging events (only in events()): should_log(<level>) = <0|1>, log(<formatted line>),
//   trace_index = <n>, lstrace(<line>), strcat(<size>, "<piece>"), match("<a>", "<b>") = <0|1>.
// A null tag prints as null; so does any other null text, without quotes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yfw_map.h"
#include "ymap_host/schema.hpp"

namespace yhost
{

// Result codes of the host's own framework calls (never produced by the plug-in).
constexpr uint32_t E_BAD_PATH = 0x0B0A0001u;    // an add with a null, relative (on the target) or empty-segment path
constexpr uint32_t E_BAD_TREE = 0x0B0A0002u;    // an add with a null tree
constexpr uint32_t E_EMPTY_STACK = 0x0B0A0003u; // peak or pop of an empty itree stack
constexpr uint32_t E_NOT_FOUND = 0x0B0A0004u;   // node lookup found no such leaf
constexpr uint32_t E_BAD_ARG = 0x0B0A0005u;     // a null node or context where the call needs one
constexpr uint32_t E_TREE_FULL = 0x0B0A0006u;   // the target tree holds all it can index (2^32 nodes,
                                                // 65,535 namespaces or 4 GiB of values)

// The NETCONF base namespace that carries the operation attribute.
constexpr const char *NETCONF_BASE_NS = "urn:ietf:params:xml:ns:netconf:base:1.0";

// Operation names used by XML and listings: 0 merge, 1 replace, 2 create, 3 delete, 4 remove.
const char *op_name(int32_t op);
std::optional<int32_t> op_from_name(std::string_view name);

// ---------------------------------------------------------------- source trees
// A source tree owns its DataNode arrays and texts.  Children are contiguous arrays with parent links.
// flags: 0x02 when the node has a value, 0x40 when it has child elements, 0x10 with an explicit op.
struct NodeShape {
    std::string tag;
    std::optional<std::string> value;
    std::string ns;            // empty: the parent's namespace (the IETF one at the root)
    std::optional<int32_t> op; // explicit operation (sets 0x10)
    std::vector<NodeShape> children;
    std::vector<std::pair<std::string, std::string>> prefixes; // xmlns:prefix declarations made on this element

    NodeShape() = default;
    NodeShape(std::string t) : tag(std::move(t)) {}
    NodeShape(std::string t, std::string v) : tag(std::move(t)), value(std::move(v)) {}
    NodeShape(std::string t, std::vector<NodeShape> kids) : tag(std::move(t)), children(std::move(kids)) {}
    NodeShape &with_ns(std::string n)
    {
        ns = std::move(n);
        return *this;
    } // this node and, by default, its children
    NodeShape &with_op(int32_t o)
    {
        op = o;
        return *this;
    }
};

// Compact builder for tests: N("groups", {N("group", {N("name", "admin")})}).
inline NodeShape N(std::string tag)
{
    return NodeShape(std::move(tag));
}
inline NodeShape N(std::string tag, std::string value)
{
    return NodeShape(std::move(tag), std::move(value));
}
inline NodeShape N(std::string tag, std::vector<NodeShape> kids)
{
    return NodeShape(std::move(tag), std::move(kids));
}

class SourceTree
{
  public:
    // Builds from a shape (a child without a namespace of its own takes its parent's).
    explicit SourceTree(const NodeShape &root);
    ~SourceTree();
    SourceTree(const SourceTree &) = delete;
    SourceTree &operator=(const SourceTree &) = delete;

    DataNode *root() const;

    // Reads a whole XML document; the root element becomes the root node.  Element name -> tag,
    // namespace URI -> ns (null without one), child elements -> children (flag 0x40), attribute
    // operation in "urn:ietf:params:xml:ns:netconf:base:1.0" -> op (flag 0x10).  The text of an
    // element without child elements -> value (flag 0x02): a leaf or leaf-list of the served modules
    // has one whenever it has text, in its YANG lexical form (bits: names joined by single spaces;
    // enumerations, booleans, numbers: trimmed of white space; strings as written); any other element
    // only when its text is not all white space or holds a CDATA section (an empty one gives "").
    // Elements of the served modules take no attribute besides the operation and yang:insert,
    // yang:key and yang:value on entries of lists and leaf-lists ordered by user; other elements
    // (NETCONF wrappers, other modules) are read without schema checks.  A document type declaration
    // is refused.  The xmlns:prefix declarations made on each element are kept (prefixes()), and
    // the line where each element starts (line()).  On failure returns nullptr and sets *error to
    // "line L, column C: message" (libxml2's, or the host's own).  `schema` must outlive the tree;
    // without one, the modules of Schema::served() are used (and their absence is an error).
    static std::unique_ptr<SourceTree> from_xml(std::string_view xml, std::string *error);
    static std::unique_ptr<SourceTree> from_xml(std::string_view xml, std::string *error, const Schema *schema);
    static std::unique_ptr<SourceTree> from_file(const std::string &path, std::string *error,
                                                 const Schema *schema = nullptr);
    // The same over an open file, from its start.  A regular file is mapped into memory and parsed
    // where it lies, without a copy (the pages behind the parser are given back as it goes); one that
    // cannot be mapped is read in pieces straight into the parser.  The tree and every message are
    // those of from_xml() on the same text.  `name` is the file's name in messages; the descriptor
    // stays open.
    static std::unique_ptr<SourceTree> from_fd(int fd, const std::string &name, std::string *error,
                                               const Schema *schema);
    // How a large mapped file may be read on several threads.  The entries of the first of `lists`
    // met in the document are cut into runs, each parsed by a parser of its own while this thread
    // parses what stands before and after them; the runs' entries are then put in place among the
    // others.  The tree, its lines and every message are those of one parser: a document the runs
    // do not read exactly as one parser would (an error anywhere, a cut that falls inside a comment
    // or a section, an entry that does not close where the next begins) is read again whole.
    struct ReadPlan {
        unsigned threads = 1;
        size_t min_size = size_t(4) << 20; // smaller documents are read by one parser
        struct List {
            std::string ns;                 // the namespace of the top element and the list
            std::vector<std::string> names; // element names from the top element down to the list
        };
        std::vector<List> lists;
        // For a policy: the IETF rule lists, the native rule-list classes.
        static ReadPlan policy(unsigned threads);
    };
    static std::unique_ptr<SourceTree> from_fd(int fd, const std::string &name, std::string *error,
                                               const Schema *schema, const ReadPlan &plan);
    // Whether the document was parsed in place (a mapped file in UTF-8 that reads without error);
    // false when it went to the parser in pieces.
    bool read_in_place() const;
    // How many parsers read the document (1, or the runs of a ReadPlan and the reader of the rest).
    unsigned parsers() const;

    // The input line where the element starts; 0 when unknown (trees built from a NodeShape, key
    // elements added by a walk).
    uint32_t line(const DataNode *node) const;

    // The modules the XML reader checked the input against (null for a tree built from a NodeShape).
    const Schema *schema() const;

    // For an edit: a bits leaf of the served modules written without text (<access-operations/>) is
    // the empty set of bits, so it gets the value "" (flag 0x02), unless it stands under a delete or
    // remove, where it names the leaf to take away.  In a read such a leaf stays a selection node, so
    // call this only once the request is known to be an edit.
    void give_empty_bits_values();

    // Data holds one instance of a leaf under its parent and data of one case of a choice (RFC 7950
    // 7.6, 7.9); a read filter may select several.  The reader notes the first child that breaks
    // that, as "line L: 'tag' in 'parent' ... (line F): why"; "" when none does.
    const std::string &instance_fault() const;
    // For an edit: false (with *error = instance_fault()) when the data breaks that, else
    // give_empty_bits_values() and true.
    bool as_edit(std::string *error);

    // The xmlns:prefix declarations made on that element (XML input, or NodeShape::prefixes).
    const std::vector<std::pair<std::string, std::string>> &prefixes(const DataNode *node) const;

    // The first node with this tag and ns at depth <= 2 below the root (the root itself included).
    DataNode *find(std::string_view tag, std::string_view ns) const;

    struct Impl;
    Impl &impl();

  private:
    SourceTree(); // an empty tree, filled by the XML reader
    static std::unique_ptr<SourceTree> read(class SourceInput &input, std::string *error, const Schema *schema);
    static std::unique_ptr<SourceTree> read_split(class SourceInput &input, const Schema *schema, const ReadPlan &plan);
    static std::unique_ptr<SourceTree> to_read(const Schema *schema); // empty, for the XML reader to fill
    void registered(); // the tree read is live: adds under its nodes find it
    std::unique_ptr<Impl> impl_;
};

// Writes a source subtree back as XML on one line (for tests and diagnostics): xmlns where the
// namespace changes, the element's prefix declarations, nc:operation for explicit operations.
std::string source_to_xml(const DataNode *node);

// ---------------------------------------------------------------- target trees
// A node of a target tree.  Its layout is the tree's own: read it through the Target that holds it
// (tree.name(node), tree.value(node), for (const TargetNode &c : tree.children(node)) ...).  A node
// stays where it is for the tree's life (until clear()).
struct TargetNode;

// Paths: "/a/b/c".  Each segment is the newest child of that name (created on demand); the last
// segment added with the list flag always starts a new entry; without it, an existing leaf of that
// name is updated (value and operation; an add without value keeps the value) rather than
// duplicated.  Costs O(path length) per add, less when it shares leading segments with the add before.
class Target
{
  public:
    Target();
    ~Target();
    TargetTree *handle();
    const TargetNode &root() const; // a nameless root; its children are the top nodes
    bool empty() const;
    void clear();

    // A node's children in order, the order of the adds that made them.
    class Children
    {
      public:
        class iterator
        {
          public:
            iterator(const Target *tree, const TargetNode *at) : tree_(tree), at_(at) {}
            const TargetNode &operator*() const { return *at_; }
            const TargetNode *operator->() const { return at_; }
            iterator &operator++()
            {
                at_ = tree_->next_sibling(*at_);
                return *this;
            }
            bool operator==(const iterator &o) const { return at_ == o.at_; }
            bool operator!=(const iterator &o) const { return at_ != o.at_; }

          private:
            const Target *tree_;
            const TargetNode *at_;
        };
        Children(const Target *tree, const TargetNode *first) : tree_(tree), first_(first) {}
        iterator begin() const { return iterator(tree_, first_); }
        iterator end() const { return iterator(tree_, nullptr); }
        bool empty() const { return first_ == nullptr; }
        size_t size() const; // counts them: O(children)

      private:
        const Target *tree_;
        const TargetNode *first_;
    };

    // What a node holds.  Names and namespaces are the texts of the adds, kept once per tree.
    const char *name(const TargetNode &node) const;  // "" for the root
    const char *ns(const TargetNode &node) const;    // null when the add gave none (or an empty one)
    const char *value(const TargetNode &node) const; // null: no value
    int32_t op(const TargetNode &node) const;        // operation taken from the operation node; -1: none
    bool has_op(const TargetNode &node) const { return op(node) >= 0; }
    bool list_entry(const TargetNode &node) const;          // added with the list flag
    const TargetNode *parent(const TargetNode &node) const; // null for the root; searched: O(nodes)
    Children children(const TargetNode &node) const;
    const TargetNode *next_sibling(const TargetNode &node) const; // null after the last
    // NETCONF XML: nested elements, xmlns where the namespace changes, operation="..." attributes in
    // the base namespace (xmlns:nc declared once on each top element that needs it).  `extra_prefixes`
    // are declared on every top element.  `indent` pretty-prints with two spaces.
    std::string to_xml(bool indent = true,
                       const std::vector<std::pair<std::string, std::string>> &extra_prefixes = {}) const;
    // The same text handed to `write` in pieces of up to 1 MiB as it is made, so that a large tree
    // is never held twice in memory.  Stops when `write` returns false, and then returns false (with
    // the errno `write` left).  With `threads` above 1 a large tree is formatted on up to that many
    // threads (this one among them), a few MiB of it held at once, and `write` is called on this
    // thread, in order, with the same text.
    bool write_xml(const std::function<bool(const char *data, size_t size)> &write, bool indent = true,
                   const std::vector<std::pair<std::string, std::string>> &extra_prefixes = {},
                   unsigned threads = 1) const;
    // One line per node, document order: "<path>[ = <value>][ [<operation>]]", then the ordering
    // attributes the node carries: "[ yang:insert=<where>][ yang:key=<predicate>][ yang:value=<v>]".
    std::string to_paths() const;
    // The same text handed to `write` in pieces of up to 1 MiB, as write_xml() does.
    bool write_paths(const std::function<bool(const char *data, size_t size)> &write) const;

    // What a node carries besides its name, value and operation: the namespace declarations its
    // value needs and the ordering attributes of its source entry.  Equal lists of declarations are
    // kept once per tree.
    using Declarations = std::vector<std::pair<std::string, std::string>>;
    struct Order {
        std::string insert; // first, last, before or after
        std::string key;    // a predicate, with its prefix among the declarations; empty: none
        bool has_value = false;
        std::string value;
    };
    struct Annotation {
        const Declarations *prefixes = nullptr; // null: none
        const Order *order = nullptr;           // null: none
    };
    const Annotation *annotation(const TargetNode &node) const; // null when it carries nothing

    // Takes `other` in after this tree's content, as if the adds that built it had been made here
    // after this tree's own: a node made by an add without the list flag goes into the newest node
    // of its name where this tree has one, with the later value and operation; every other node is
    // appended.  The nodes move without being copied, and `other` is left empty.  False, with both
    // trees as they were, when this one cannot hold them all.
    bool absorb(Target &other);

    struct Impl;
    Impl &impl();

  private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- requests
struct Faults {
    uint32_t fail_add_at = 0;                                // the N-th add of this request (1-based) fails ...
    uint32_t fail_add_code = 0;                              // ... with this code, adding nothing
    std::vector<std::pair<std::string, uint32_t>> fail_path; // every add of this path returns the code
    uint32_t leafref_code = 0;                               // result of every leafref check
    uint32_t update_list_code = 0;                           // result of every current-list-node update
    bool refuse_output_list = false;                         // output-list adds register nothing
    bool fail_strdup = false;                                // yfw_strdup returns null
};

// The state a walk must leave as it found it (see Request::check_invariants).
struct Snapshot {
    size_t hierarchy_depth = 0;
    size_t stack_size = 0;
    size_t output_list = 0;
    int32_t expand_mode = 0;
    int32_t aux_mode = 0;
    uint32_t replace_flags = 0;
    // The root and each source node below it, preorder, as they were: child fields, op and flags,
    // and the operation in force for the node (its own when flag 0x10 is set, else the nearest
    // ancestor's; -1 none; 4 below an itree instance root, see Request::snapshot).
    struct Node {
        const DataNode *node;
        const DataNode *children;
        uint32_t child_count;
        int32_t op;
        uint8_t flags;
        int32_t effective_op;
    };
    std::vector<Node> nodes;
    // The root is an itree instance node, which a list walk visits in place of its entry (see
    // Request::snapshot).
    bool itree_instance = false;
};

class Request
{
  public:
    explicit Request(int32_t kind = 0);
    ~Request(); // releases error_element (a yfw_strdup text)
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    MapContext *ctx();
    RequestState &state();
    RequestParams &params();
    TargetTree *target();
    Target &target_tree();
    Faults &faults();

    void set_kind(int32_t kind);
    void set_trace(bool on);            // trace_on
    void set_log_levels(uint32_t mask); // bit L: level L wanted (1 = ERR, 8 = TRC, 9 = both)
    void set_echo(bool to_stderr);      // also write log and trace lines to stderr
    void set_record(bool on);           // keep events (on by default; benchmarks turn it off)
    // Values the plug-in hands from the texts of `source` (its nodes' values, as a walk over it
    // passes them on) are kept where they lie instead of being copied into the target tree.  The
    // caller keeps `source` as long as the target tree, clear() included.
    void borrow_values(const SourceTree &source);

    // Log and trace lines are kept whatever set_record says; they are only made when the plug-in's
    // frame asks for them (log levels, trace_on).
    const std::vector<std::string> &log_lines() const;   // "ERR: YFW: ctx=0x..,Invalid arguments passed!"
    const std::vector<std::string> &trace_lines() const; // "#7: TRC: fn:12 ctx=0x..,Start"
    std::vector<std::string> errors() const;             // the ERR log lines' messages (text after ',')
    // The ERR messages logged up to the plug-in's first error-path report, when it made one at a
    // node of the hierarchy (what logs after it, such as an expansion, has another cause); else all.
    std::vector<std::string> errors_up_to_error_site() const;
    std::vector<const uint32_t *> filter_words() const; // filter-word address of each log line

    // Everything a debug-log call was handed, one record per log line.
    struct LogRecord {
        int level;      // 0 through the error log handle, 3 through the trace log handle
        int a, b, c, d; // the four integers
        uint64_t unit_word;
        const uint32_t *filter_word;
        std::string format; // the format as passed
        std::string line;   // the formatted line
    };
    const std::vector<LogRecord> &log_records() const;
    const std::vector<uint64_t> &trace_ids() const; // the identifier passed with each trace line

    std::vector<std::string> calls() const;         // non-logging events
    const std::vector<std::string> &events() const; // every event
    void clear_events();

    // Every later add of `path` (on the target) first pushes an itree entry holding these nodes (and
    // callback).  With `record_callback` true and `callback` null, a host callback that records
    // itree_callback(...) and returns 0.  An entry without nodes (null or count 0) is never pushed.
    // The host's own push is not recorded.
    void push_on_add(const std::string &path, DataNode *nodes, uint32_t count, ItreeCallback callback,
                     bool record_callback = false);

    // Framework state.
    size_t hierarchy_depth() const;
    std::vector<std::pair<const DataNode *, int32_t>> hierarchy() const;
    size_t stack_size() const;
    size_t output_list_size() const;
    const std::string &current_list_path() const;
    unsigned error_path_count() const;
    // The innermost node of the node hierarchy when the plug-in first reported an error path (the
    // list entry or container being walked), or null.
    const DataNode *error_site() const;
    // Misuses of the framework seen so far (hierarchy removal of a node that is not on it, pop of an
    // empty itree stack, output-list removal of an unregistered entry, free of an unknown text...).
    const std::vector<std::string> &violations() const;
    // Frees error_element (as the destructor does) so that a test can check for leaked texts.
    void release_error_element();

    // Moves onto the target nodes what the source nodes of `source` carry and the plug-in does not:
    // yang:insert, yang:key and yang:value go to the native list or leaf-list entry that the walk made
    // of each entry (the key predicate written for the native key, with its prefix declared), and
    // the namespace declarations that values use were already placed on the leaves as they were
    // added.  Call after the walks.  False, with *error ("line L: message"), where that cannot be done
    // soundly: ordering attributes in a read (kinds 0 and 10), an entry that became no entry of a
    // list ordered by user, a value's prefix "nc" bound to another namespace on a node that has an
    // operation.
    bool carry_annotations(const SourceTree &source, std::string *error);

    // Takes in the target tree of `slice`, a request that walked a later part of the same source
    // (Target::absorb), with what carry_annotations needs to know of the entries it made.  Call
    // before carry_annotations; `slice` is left with an empty tree.  False when the tree cannot
    // hold it (nothing taken).
    bool absorb(Request &slice);
    // The same for several slices, in their order, as absorbing each in turn; their nodes are
    // renumbered on up to `threads` threads at once.
    bool absorb(const std::vector<Request *> &slices, unsigned threads);

    // With `itree_instance`, `root` is an itree instance node handed to a list walk in place of its
    // entry.  In a delete the walk gives such a node op 4 (the callback, the keys-only expansion)
    // before it walks the node's children, which are then under a delete; the keys-only expansion
    // gives the node its child fields back with flag 0x40 whatever the flag was.  The check allows
    // all of that, whether the entry was deleted or not.
    Snapshot snapshot(const DataNode *root, bool itree_instance = false) const;
    // Violations of the walk invariants against a snapshot: hierarchy, itree stack, output list,
    // expand_mode, aux_mode, replace_flags as before; every source node keeps its children (a key
    // "name" child may have been appended) and its flag 0x40; op changes only where a walk may
    // change it (see the rules in request.cpp); plus violations().  Empty when all hold.
    std::vector<std::string> check_invariants(const Snapshot &before, const DataNode *root) const;

    struct Impl;
    Impl &impl();

  private:
    std::unique_ptr<Impl> impl_;
};

// Texts made by yfw_strdup and not yet released with qel_named_free, process-wide.
size_t live_texts();

// The plug-in, loaded with dlopen by file name and its entry points resolved with dlsym.
class Plugin
{
  public:
    using Walker = uint32_t (*)(MapContext *, DataNode *, TargetTree *);
    explicit Plugin(const std::string &path); // check ok() / error()
    ~Plugin();
    bool ok() const;
    const std::string &error() const;
    void *symbol(const char *name) const;
    Walker native_config_to_ietf() const;   // ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm
    Walker native_counters_to_ietf() const; // ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm
    Walker ietf_to_native() const;          // ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm
  private:
    void *handle_ = nullptr;
    std::string error_;
};

} // namespace yhost
