// Turns fuzzer bytes into one framework call of the plug-in: a request (kind, trace and log switches,
// leaf-suppression mode, host faults, itree instances handed out during list handler calls) and a
// source tree built directly as DataNode arrays, so that it can hold what no XML reader produces:
// null tags, null child arrays with non-zero counts, any bit of `flags`, any `op`, any namespace.
//
// Child arrays that a node's flags declare invalid are poisoned during the call (under
// AddressSanitizer, all but the parent links), so that a walk that reads them anyway is reported.
//
// After the call the walk invariants must hold (hierarchy, itree stack, output list, expand_mode,
// aux_mode, replace_flags as before, every source node keeps its children and flag 0x40, op changed
// only where a walk may change it; an itree instance may also be given op 4 and flag 0x40), the
// target tree must be written as well-formed XML (unless a value holds raw bytes) and, once the
// request is gone, no text made by yfw_strdup may be left.  Any breach aborts, which the fuzzer
// reports.
//
// Input layout (every read past the end gives 0, so any byte string is an input):
//   kind      one byte: 0, 1, 8, 10, 15 by (byte % 6), or 5 -> the next byte as a signed kind
//   switches  one byte: 0x01 trace_on, 0x02 ERR log, 0x04 TRC log, 0x08 mode 2, 0x10 a condition
//             flag, 0x20 faults follow, 0x40 itree instances follow, 0x80 argument test follows
//   [faults]  a mask byte, then per set bit: 0x01 fail_add_at (n, code), 0x02 fail_path (path, code),
//             0x04 leafref code, 0x08 update-list code, 0x10 refuse output list, 0x20 fail strdup,
//             0x40 record the platform calls
//   [itree]   list path, instance count (0..3), callback switch, then the instance nodes (used by
//             the IETF-to-native entry only)
//   [args]    1 null node, 2 null target, 3 both, else none
//   tree      the root node, depth first (see read_node)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define YFUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YFUZZ_ASAN 1
#endif
#endif
#ifdef YFUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <libxml/parser.h>

#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

namespace yfuzz
{

class Reader
{
  public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    const uint8_t *rest() const { return p_; }
    size_t left() const { return size_t(end_ - p_); }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() // little-endian
    {
        uint16_t low = byte();
        return uint16_t(low | (byte() << 8));
    }
    uint32_t u32()
    {
        uint32_t low = u16();
        return low | (uint32_t(u16()) << 16);
    }
    std::string bytes(size_t n)
    {
        std::string s;
        while (n-- > 0 && p_ < end_)
            s.push_back(char(*p_++));
        return s;
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

template <size_t N> const char *pick(const char *const (&table)[N], uint8_t b)
{
    return table[b % N];
}

// Tags of the three models, and a few near misses.
inline constexpr const char *kTags[] = {"nacm",
                                        "enable-nacm",
                                        "read-default",
                                        "write-default",
                                        "exec-default",
                                        "enable-external-groups",
                                        "denied-operations",
                                        "denied-data-writes",
                                        "denied-notifications",
                                        "groups",
                                        "group",
                                        "name",
                                        "user-name",
                                        "rule-list",
                                        "rule",
                                        "module-name",
                                        "rpc-name",
                                        "notification-name",
                                        "path",
                                        "access-operations",
                                        "action",
                                        "comment",
                                        "group-name",
                                        "rulelist-classes",
                                        "rulelist-class",
                                        "rulelist-name",
                                        "ordering-index",
                                        "group-names",
                                        "rules",
                                        "rule-name",
                                        "rule-type",
                                        "type",
                                        "value",
                                        "create",
                                        "read",
                                        "update",
                                        "delete",
                                        "exec",
                                        "all",
                                        "aaa-nacm",
                                        "counters",
                                        "",
                                        "Name",
                                        "rule ",
                                        "rpc-name-x",
                                        "x"};

inline constexpr const char *kValues[] = {"permit",
                                          "deny",
                                          "true",
                                          "false",
                                          "0",
                                          "1",
                                          "17",
                                          "*",
                                          "read",
                                          "exec",
                                          "read exec",
                                          "create update delete",
                                          "create read update delete exec",
                                          "create read update delete exec *",
                                          "read all",
                                          "Read",
                                          "all",
                                          "  read   exec  ",
                                          "read\texec",
                                          " ",
                                          "\t",
                                          "data-node",
                                          "protocol-operation",
                                          "notification",
                                          "/if:interfaces",
                                          "/nacm",
                                          "get",
                                          "admin",
                                          "ietf-netconf",
                                          "read read",
                                          "* *"};

// Pieces of composed and long values.
inline constexpr const char *kPieces[] = {
    "create", "read",    "update", "delete", "exec", "*", "all",       " ",
    "   ",    "\t",      "\n",     "x",      "1",    "0", "data-node", "protocol-operation",
    "/",      "\xc3\xa9"};

// Result codes a faulty framework call may return.
inline uint32_t read_code(Reader &in)
{
    static constexpr uint32_t kCodes[] = {
        YMAP_SUBTREE_DONE, 0x12340000u, YMAP_E_INTERNAL, YMAP_E_INVALID_ARG, 1u, 0xFFFFFFFFu, YMAP_E_KEY, 0};
    uint8_t b = in.byte();
    if (b % 8 == 7)
        return in.u32();
    return kCodes[b % 8];
}

// Target paths of both directions that a fault can be put on.
inline constexpr const char *kFaultPaths[] = {"/nacm",
                                              "/nacm/groups",
                                              "/nacm/groups/group",
                                              "/nacm/groups/group/name",
                                              "/nacm/groups/group/user-name",
                                              "/nacm/rule-list",
                                              "/nacm/rule-list/name",
                                              "/nacm/rule-list/group",
                                              "/nacm/rule-list/rule",
                                              "/nacm/rule-list/rule/name",
                                              "/nacm/rule-list/rule/access-operations",
                                              "/nacm/rule-list/rule/path",
                                              "/nacm/rule-list/rule/rpc-name",
                                              "/nacm/read-default",
                                              "/nacm/denied-operations",
                                              "/nacm/groups/group/group-name",
                                              "/nacm/rulelist-classes/rulelist-class",
                                              "/nacm/rulelist-classes/rulelist-class/rulelist-name",
                                              "/nacm/rulelist-classes/rulelist-class/ordering-index",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/type",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/rule-type/value",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/read",
                                              "/nacm/rulelist-classes/rulelist-class/rules/rule/access-operations/all",
                                              "/aaa-nacm/counters/denied-operations"};

// List paths whose add hands the walk itree instance nodes.
inline constexpr const char *kListPaths[] = {"/nacm/groups/group", "/nacm/rulelist-classes/rulelist-class",
                                             "/nacm/rulelist-classes/rulelist-class/rules/rule"};

// Owns every array and text of a fuzzed tree.  The host may give a node a new, larger child array
// (the key element a read adds); the arrays made here stay owned here all the same.
class Forest
{
  public:
    static constexpr unsigned kMaxDepth = 12;
    static constexpr size_t kMaxNodes = 2048;

    const char *keep(std::string s)
    {
        texts_.push_back(std::move(s));
        return texts_.back().c_str();
    }

    DataNode *array(size_t n)
    {
        arrays_.emplace_back(new DataNode[n]());
        nodes_ += n;
        return arrays_.back().get();
    }

    bool full() const { return nodes_ >= kMaxNodes; }

    // Nodes handed to the walk besides the root (itree instances); they must keep their children too.
    std::vector<DataNode *> extra_roots;

    // Whether a value was taken from raw input bytes, which need not be characters XML can hold.
    bool raw_values = false;

    // Node layout:
    //   tag byte    0xFF null, 0xFE a random tag (length, bytes), else a model tag
    //   attributes  bits 0-2 namespace (0 parent's, 1 IETF, 2 native cfg, 3 native oper, 4 foreign,
    //               5 null, 6 NETCONF base, 7 random text); bits 3-5 value (0 and 7 none, 1 a model
    //               value, 2 composed, 3 long, 4 empty, 5 random bytes, 6 null with the value flag);
    //               0x40 an op byte follows; 0x80 a raw flags byte follows
    //   [op] [flags] [value data]
    //   children    bits 0-4 count, bits 5-6: 1 null array with that count (or a huge one when 0),
    //               else an array; the children follow
    void read_node(Reader &in, DataNode &node, DataNode *parent, const char *parent_ns, unsigned depth)
    {
        node.parent = parent;
        uint8_t t = in.byte();
        if (t == 0xFF)
            node.tag = nullptr;
        else if (t == 0xFE)
            node.tag = keep(in.bytes(in.byte() % 24));
        else
            node.tag = pick(kTags, t);

        uint8_t a = in.byte();
        switch (a & 7) {
        case 0:
            node.ns = parent_ns;
            break;
        case 1:
            node.ns = YMAP_IETF_NACM_NS;
            break;
        case 2:
            node.ns = YMAP_NATIVE_CFG_NS;
            break;
        case 3:
            node.ns = YMAP_NATIVE_OPER_NS;
            break;
        case 4:
            node.ns = "urn:example:foreign";
            break;
        case 5:
            node.ns = nullptr;
            break;
        case 6:
            node.ns = yhost::NETCONF_BASE_NS;
            break;
        default:
            node.ns = keep(in.bytes(in.byte() % 48));
            break;
        }
        bool has_op = a & 0x40;
        bool raw_flags = a & 0x80;
        if (has_op)
            node.op = int32_t(int8_t(in.byte()));
        uint8_t flags = raw_flags ? in.byte() : 0;

        bool value_flag = true;
        switch ((a >> 3) & 7) {
        case 1:
            node.value = pick(kValues, in.byte());
            break;
        case 2: {
            std::string v;
            for (unsigned n = in.byte() % 9; n > 0; --n)
                v += pick(kPieces, in.byte());
            node.value = keep(std::move(v));
            break;
        }
        case 3: {
            std::string piece = pick(kPieces, in.byte());
            std::string v;
            for (unsigned n = 16 + in.u16() % 4096; n > 0; --n)
                v += piece;
            node.value = keep(std::move(v));
            break;
        }
        case 4:
            node.value = "";
            break;
        case 5:
            node.value = keep(in.bytes(in.byte()));
            raw_values = true;
            break;
        case 6:
            node.value = nullptr;
            break;
        default:
            node.value = nullptr;
            value_flag = false;
            break;
        }

        uint8_t c = in.byte();
        uint32_t count = c & 31;
        bool null_array = ((c >> 5) & 3) == 1;
        if (depth >= kMaxDepth || full())
            count = null_array ? count : 0;
        if (null_array) {
            node.children = nullptr;
            node.child_count = count != 0 ? count : 0xFFFFFFFFu;
        } else if (count != 0) {
            node.children = array(count);
            node.child_count = count;
            const char *ns = node.ns;
            for (uint32_t i = 0; i < count; ++i)
                read_node(in, node.children[i], &node, ns, depth + 1);
        }

        // Without a raw byte the flags say what the node holds, as a framework would set them.
        if (raw_flags)
            node.flags = flags;
        else
            node.flags = uint8_t((value_flag ? YMAP_FLAG_HAS_VALUE : 0) | (has_op ? YMAP_FLAG_EXPLICIT_OP : 0) |
                                 (node.child_count ? YMAP_FLAG_HAS_CHILDREN : 0));
        if (!(node.flags & YMAP_FLAG_HAS_CHILDREN))
            decoys.push_back({&node, node.children, node.child_count, node.flags, false, nullptr, {}});
    }

    // Nodes whose flags say they have no children, with whatever their child fields hold: the walk
    // must never read a child array there.
    struct Decoy {
        DataNode *node;
        DataNode *array;
        uint32_t count;
        uint8_t flags;
        bool poisoned;
        DataNode *root = nullptr;       // where the node stood before the call: its top node and
        std::vector<uint32_t> position; // the child indexes down from it
    };
    std::vector<Decoy> decoys;

    void poison_decoys(bool on)
    {
        if (on)
            for (Decoy &d : decoys)
                locate(d); // before any array is closed: the links are read here
#ifdef YFUZZ_ASAN
        // The parent links stay open: the library never reads them, and the host re-links them
        // when it gives a node a new child array.
        static_assert(offsetof(DataNode, parent) % 8 == 0 && sizeof(DataNode) % 8 == 0, "poisoning granularity");
        // A replace gives a node its child fields back as valid, flag included, whatever the flag
        // was: such a node's array may be read after the remove pass.  Decided for all before any
        // array is closed (a decoy may lie in another decoy's array).
        if (on)
            for (Decoy &d : decoys)
                d.poisoned = d.array != nullptr && d.node->op != YMAP_OP_REPLACE;
        for (const Decoy &d : decoys)
            for (uint32_t i = 0; d.poisoned && i < d.count; ++i) {
                if (on)
                    __asan_poison_memory_region(&d.array[i], offsetof(DataNode, parent));
                else
                    __asan_unpoison_memory_region(&d.array[i], offsetof(DataNode, parent));
            }
#endif
        (void)on;
    }

    // An itree instance hands the walk its children whatever its flags say.
    void not_a_decoy(const DataNode *node)
    {
        decoys.erase(std::remove_if(decoys.begin(), decoys.end(), [&](const Decoy &d) { return d.node == node; }),
                     decoys.end());
    }

    // A read that finds a list entry without valid children adds its key element "name" under it:
    // the entry then holds that one child in a new array.  Gives such an entry its child fields
    // back, so that the children check compares what the walk was handed.  The entry is found at
    // its old position too: when an entry above it was given its key afterwards, the host moved it
    // into that entry's new array, and the check walks the copy.
    void restore_decoys()
    {
        std::vector<const Decoy *> outer_first;
        for (const Decoy &d : decoys)
            outer_first.push_back(&d);
        std::stable_sort(outer_first.begin(), outer_first.end(),
                         [](const Decoy *a, const Decoy *b) { return a->position.size() < b->position.size(); });
        for (const Decoy *d : outer_first) {
            restore(*d, d->node);
            if (DataNode *now = at_position(*d); now != nullptr && now != d->node)
                restore(*d, now);
        }
    }

  private:
    static void restore(const Decoy &d, DataNode *n)
    {
        if (n->children != d.array && n->child_count == 1 && n->children != nullptr && n->children[0].tag != nullptr &&
            std::string(n->children[0].tag) == "name") {
            n->children = d.array;
            n->child_count = d.count;
            // Only the flag the host set goes back: the walk's own writes (an op's 0x10) are checked.
            n->flags = uint8_t((n->flags & ~YMAP_FLAG_HAS_CHILDREN) | (d.flags & YMAP_FLAG_HAS_CHILDREN));
        }
    }

    // Records the decoy's top node and child indexes, through the parent links as they are now.
    static void locate(Decoy &d)
    {
        d.position.clear();
        DataNode *n = d.node;
        while (n->parent != nullptr && n->parent->children != nullptr && n >= n->parent->children &&
               n < n->parent->children + n->parent->child_count) {
            d.position.push_back(uint32_t(n - n->parent->children));
            n = n->parent;
        }
        std::reverse(d.position.begin(), d.position.end());
        d.root = n;
    }

    static DataNode *at_position(const Decoy &d)
    {
        DataNode *n = d.root;
        for (uint32_t i : d.position) {
            if (n == nullptr || n->children == nullptr || i >= n->child_count)
                return nullptr;
            n = &n->children[i];
        }
        return n;
    }

    std::deque<std::string> texts_;
    std::vector<std::unique_ptr<DataNode[]>> arrays_;
    size_t nodes_ = 0;
};

// Which of the three entry points a case drives.
enum class Entry { NativeConfig, NativeCounters, IetfToNative };

inline const char *root_ns(Entry e)
{
    switch (e) {
    case Entry::NativeConfig:
        return YMAP_NATIVE_CFG_NS;
    case Entry::NativeCounters:
        return YMAP_NATIVE_OPER_NS;
    default:
        return YMAP_IETF_NACM_NS;
    }
}

inline yhost::Plugin::Walker walker(Entry e)
{
    static yhost::Plugin plugin(YMAP_PLUGIN_PATH);
    if (!plugin.ok()) {
        fprintf(stderr, "cannot load the plug-in: %s\n", plugin.error().c_str());
        abort();
    }
    yhost::Plugin::Walker w = e == Entry::NativeConfig     ? plugin.native_config_to_ietf()
                              : e == Entry::NativeCounters ? plugin.native_counters_to_ietf()
                                                           : plugin.ietf_to_native();
    if (w == nullptr) {
        fprintf(stderr, "the plug-in does not export the entry point\n");
        abort();
    }
    return w;
}

[[noreturn]] inline void fail(const char *what, const std::vector<std::string> &details)
{
    fprintf(stderr, "%s\n", what);
    for (const auto &d : details)
        fprintf(stderr, "  %s\n", d.c_str());
    abort();
}

// How libxml2 reads `data`: well-formed, with well-formed namespaces (declared prefixes, valid
// namespace names), and its last message.
struct Reading {
    bool well_formed = false;
    bool namespaces_well_formed = false;
    std::string message;
};

inline Reading read_back(const char *data, size_t size)
{
    Reading reading;
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr)
        fail("no libxml2 parser", {});
    xmlDocPtr doc = xmlCtxtReadMemory(parser, data, int(size), "written.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    reading.well_formed = doc != nullptr && parser->wellFormed;
    reading.namespaces_well_formed = reading.well_formed && parser->nsWellFormed;
    const xmlError *error = xmlCtxtGetLastError(parser);
    if (error != nullptr && error->message != nullptr)
        reading.message = error->message;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(parser);
    return reading;
}

// Fails the case unless `xml` (any number of top elements) reads as well-formed XML, with
// well-formed namespaces when `namespaces` is set.
inline void expect_well_formed(const char *what, const std::string &xml, bool namespaces)
{
    const std::string document = "<written>" + xml + "</written>";
    Reading reading = read_back(document.data(), document.size());
    if (!reading.well_formed || (namespaces && !reading.namespaces_well_formed))
        fail(what, {reading.message, xml.substr(0, 4000)});
}

// What the request part of an input asks for beyond the request's own settings.
struct Setup {
    unsigned null_args = 0;           // 1 null node, 2 null target, 3 both
    const char *itree_path = nullptr; // itree instances handed out on the add of this path
    DataNode *itree_nodes = nullptr;
    uint32_t itree_count = 0;
    bool itree_record = false;
};

// Reads the request part of an input into `req` and `setup`.
inline Setup read_request(Reader &in, yhost::Request &req, Forest &forest, const char *ns)
{
    static constexpr int32_t kKinds[] = {0, 1, 8, 10, 15};
    Setup setup;
    uint8_t k = in.byte();
    req.set_kind(k % 6 < 5 ? kKinds[k % 6] : int32_t(int8_t(in.byte())));

    uint8_t s = in.byte();
    req.set_trace(s & 0x01);
    req.set_log_levels(((s & 0x02) ? 1u : 0u) | ((s & 0x04) ? 8u : 0u));
    req.params().mode = (s & 0x08) ? 2 : 0;
    req.params().conditions = (s & 0x10) ? 1u : 0u;
    req.set_record(false);

    if (s & 0x20) {
        yhost::Faults &f = req.faults();
        uint8_t m = in.byte();
        if (m & 0x01) {
            f.fail_add_at = 1 + in.byte() % 64;
            f.fail_add_code = read_code(in);
        }
        if (m & 0x02) {
            const char *path = pick(kFaultPaths, in.byte());
            f.fail_path.push_back({path, read_code(in)});
        }
        if (m & 0x04)
            f.leafref_code = read_code(in);
        if (m & 0x08)
            f.update_list_code = read_code(in);
        f.refuse_output_list = m & 0x10;
        f.fail_strdup = m & 0x20;
        req.set_record(m & 0x40);
    }

    if (s & 0x40) {
        setup.itree_path = pick(kListPaths, in.byte());
        setup.itree_count = in.byte() % 4;
        setup.itree_record = in.byte() & 1;
        setup.itree_nodes = setup.itree_count ? forest.array(setup.itree_count) : nullptr;
        for (uint32_t i = 0; i < setup.itree_count; ++i) {
            forest.read_node(in, setup.itree_nodes[i], nullptr, ns, 1);
            forest.not_a_decoy(&setup.itree_nodes[i]);
            forest.extra_roots.push_back(&setup.itree_nodes[i]);
        }
    }

    if (s & 0x80)
        setup.null_args = in.byte() % 4;
    return setup;
}

// The framework hands itree instances only to IETF-to-native list walks (through the native list
// paths their handlers add); the native-to-IETF walks never use the itree stack.
inline void apply_itree(yhost::Request &req, const Setup &setup, Entry entry)
{
    if (entry == Entry::IetfToNative && setup.itree_path != nullptr)
        req.push_on_add(setup.itree_path, setup.itree_nodes, setup.itree_count, nullptr, setup.itree_record);
}

// Runs the entry point on `root` inside `req` and checks what the call leaves behind.
inline void call_and_check(yhost::Request &req, Entry entry, DataNode *root, unsigned null_args, Forest &forest)
{
    const std::vector<DataNode *> &extra_roots = forest.extra_roots;
    DataNode *node = (null_args & 1) ? nullptr : root;
    TargetTree *target = (null_args & 2) ? nullptr : req.target();
    yhost::Snapshot before = req.snapshot(node);
    std::vector<yhost::Snapshot> extra_before;
    for (DataNode *extra : extra_roots) // in a delete the walk may remove an instance before its children
        extra_before.push_back(req.snapshot(extra, /*itree_instance*/ true));

    forest.poison_decoys(true);
    uint32_t code = walker(entry)(req.ctx(), node, target);
    forest.poison_decoys(false);
    forest.restore_decoys();

    // The request's error element must be a text of the framework's, released exactly once.
    req.release_error_element();
    std::vector<std::string> broken = req.check_invariants(before, node);
    for (size_t i = 0; i < extra_roots.size(); ++i)
        for (std::string &b : req.check_invariants(extra_before[i], extra_roots[i]))
            if (std::find(broken.begin(), broken.end(), b) == broken.end())
                broken.push_back("itree instance " + std::to_string(i) + ": " + b);
    if (!broken.empty()) {
        fprintf(stderr, "result 0x%08X\n", code);
        fail("walk invariants broken:", broken);
    }
    if (null_args != 0 && code != YMAP_E_INVALID_ARG)
        fail("a null argument was not refused", {});
    // The writers must cope with whatever the walk added, and write XML that reads again when every
    // value is text XML can hold.
    const std::string written = req.target_tree().to_xml(true);
    if (!forest.raw_values)
        expect_well_formed("the target tree written out is not well-formed XML:", written, true);
    (void)req.target_tree().to_paths();
}

// Runs one case, whose request and trees are gone when it returns, and fails when a text made by
// yfw_strdup outlived them.
template <class Case> int without_leaked_texts(Case &&run_case)
{
    size_t texts_before = yhost::live_texts();
    run_case();
    size_t texts_after = yhost::live_texts();
    if (texts_after != texts_before)
        fail(("texts leaked: " + std::to_string(texts_after - texts_before)).c_str(), {});
    return 0;
}

// The whole case for one entry point.
inline int drive(const uint8_t *data, size_t size, Entry entry)
{
    return without_leaked_texts([&] {
        Reader in(data, size);
        Forest forest;
        yhost::Request req;
        Setup setup = read_request(in, req, forest, root_ns(entry));
        apply_itree(req, setup, entry);
        DataNode *root = forest.array(1);
        forest.read_node(in, *root, nullptr, root_ns(entry), 0);
        call_and_check(req, entry, root, setup.null_args, forest);
    });
}

} // namespace yfuzz
