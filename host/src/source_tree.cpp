// Source trees: DataNode records in contiguous child arrays with parent links, built from a NodeShape
// or read from XML with libxml2's SAX2 parser, all held in one arena per tree.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "internal.hpp"

namespace yhost
{

namespace
{

constexpr const char *kOperationNames[] = {"merge", "replace", "create", "delete", "remove"};

// Roots of the live source trees, so that an add under any of their nodes allocates in their arena.
std::mutex registry_mutex;
std::unordered_map<const DataNode *, SourceTree::Impl *> &registry()
{
    static std::unordered_map<const DataNode *, SourceTree::Impl *> roots;
    return roots;
}

void register_root(SourceTree::Impl *impl)
{
    if (impl->root == nullptr)
        return;
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry()[impl->root] = impl;
}

void unregister_root(SourceTree::Impl *impl)
{
    if (impl->root == nullptr)
        return;
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry().erase(impl->root);
}

// Points the parent links of `node`'s children at `node` (after the node itself has moved).
void adopt_children(DataNode *node)
{
    for (uint32_t i = 0; i < node->child_count && node->children != nullptr; ++i)
        node->children[i].parent = node;
}

void build(Arena &arena, SourceTree::Impl &impl, const NodeShape &shape, const char *parent_ns, DataNode *out,
           DataNode *parent)
{
    out->tag = arena.intern(shape.tag);
    out->ns = shape.ns.empty() ? parent_ns : arena.intern(shape.ns);
    out->parent = parent;
    if (shape.value) {
        out->value = arena.text(*shape.value);
        out->flags |= YMAP_FLAG_HAS_VALUE;
    }
    if (shape.op) {
        out->op = *shape.op;
        out->flags |= YMAP_FLAG_EXPLICIT_OP;
    }
    if (!shape.prefixes.empty())
        impl.set_prefixes(out, shape.prefixes);
    if (!shape.children.empty()) {
        out->children = arena.nodes(shape.children.size());
        out->child_count = static_cast<uint32_t>(shape.children.size());
        out->flags |= YMAP_FLAG_HAS_CHILDREN;
        for (size_t i = 0; i < shape.children.size(); ++i)
            build(arena, impl, shape.children[i], out->ns, &out->children[i], out);
    }
}

// ---------------------------------------------------------------- XML reading
// Documents are read with libxml2's push parser and our own SAX2 callbacks, which build the DataNode
// arrays directly.  Elements of the served modules are checked against the schema as they open:
// attributes other than the edit operation and the ordering attributes are refused, and a leaf's
// text is handed on in its lexical form.  A document type declaration is refused: NETCONF content
// has none, and its entities would change the text.
constexpr const char *kYangNs = "urn:ietf:params:xml:ns:yang:1";

struct ReadError {
    bool set = false;
    int code = 0; // libxml2's error code, 0 for the host's own
    std::string text;
};

std::string trimmed_message(const char *text)
{
    std::string message = text ? text : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

#if LIBXML_VERSION >= 21200
void on_xml_error(void *arg, const xmlError *error)
#else
void on_xml_error(void *arg, xmlErrorPtr error)
#endif
{
    auto *out = static_cast<ReadError *>(arg);
    if (out->set || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    out->set = true;
    out->code = error->code;
    out->text = "line " + std::to_string(error->line) + ", column " + std::to_string(error->int2) + ": " +
                trimmed_message(error->message);
}

std::string position_text(long line, long column)
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// The place of attribute `attribute` of element `element` (qualified names), whose start tag ends on
// line `line`: found in the input text, since the parser has read past it.
std::string attribute_position(std::string_view input, long line, const std::string &element,
                               const std::string &attribute, const std::string &fallback)
{
    size_t end = std::string_view::npos; // the end of that line
    for (long l = 0, from = 0; l < line; ++l) {
        end = input.find('\n', static_cast<size_t>(from));
        if (end == std::string_view::npos)
            break;
        from = static_cast<long>(end) + 1;
    }
    if (end == std::string_view::npos)
        end = input.size();
    size_t found = std::string_view::npos;
    if (line > 0) {
        size_t open = input.rfind("<" + element, end);
        size_t close = open == std::string_view::npos ? open : input.find('>', open);
        found = open == std::string_view::npos ? open : input.find(attribute, open);
        if (found == std::string_view::npos || found > close)
            found = open;
    }
    if (found == std::string_view::npos)
        return fallback;
    size_t line_start = input.rfind('\n', found);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t lines = 1;
    for (size_t i = 0; i < found; ++i)
        lines += input[i] == '\n';
    return position_text(static_cast<long>(lines), static_cast<long>(found - line_start + 1));
}

// The place just after the last character of the input.
std::string end_position(std::string_view input)
{
    size_t lines = 1;
    for (char c : input)
        lines += c == '\n';
    size_t last = input.rfind('\n');
    size_t column = last == std::string_view::npos ? input.size() + 1 : input.size() - last;
    return position_text(static_cast<long>(lines), static_cast<long>(column));
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// libxml2 hands namespace names over with their character references unresolved ("&#38;" where the
// declaration says "&amp;"): resolved here, so that the tree holds the name the document means.
std::string resolved_uri(std::string_view uri)
{
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t at = 0; at < uri.size(); ++at) {
        size_t end = uri[at] == '&' ? uri.find(';', at) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out += uri[at];
            continue;
        }
        std::string_view name = uri.substr(at + 1, end - at - 1);
        bool done = false;
        for (const auto &[entity, c] : kNamed)
            if (name == entity) {
                out += c;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            unsigned long code = std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
            if (code > 0 && code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            done = code > 0 && code <= 0x10FFFF;
        }
        if (!done) {
            out += uri[at];
            continue;
        }
        at = end;
    }
    return out;
}

bool is_blank(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (!is_space(text[i]))
            return false;
    return true;
}

// Where the text stops being well-formed UTF-8 (no overlong form, surrogate or code point past
// U+10FFFF), or its size when it is.  libxml2's push parser hands a CDATA section over unchecked.
size_t utf8_fault(const unsigned char *text, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const unsigned char c = text[at];
        size_t length = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (length == 0 || size - at < length)
            return at;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
        else if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
        for (size_t i = 1; i < length; ++i) {
            const unsigned char b = text[at + i];
            if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
                return at;
        }
        at += length;
    }
    return size;
}

// libxml2's words for a text that is not UTF-8, with the bytes where it stops being so.
std::string not_utf8_message(const unsigned char *text, size_t size)
{
    std::string message = "Input is not proper UTF-8, indicate encoding !\nBytes:";
    char byte[8];
    for (size_t i = 0; i < size && i < 4; ++i) {
        std::snprintf(byte, sizeof byte, " 0x%02X", text[i]);
        message += byte;
    }
    return message;
}

// A leaf's text in its lexical form.
std::string_view lexical(std::string_view text, Schema::Text form, std::string &scratch)
{
    if (form == Schema::Text::AsWritten)
        return text;
    size_t from = 0, to = text.size();
    while (from < to && is_space(text[from]))
        ++from;
    while (to > from && is_space(text[to - 1]))
        --to;
    text = text.substr(from, to - from);
    if (form == Schema::Text::Trimmed)
        return text;
    bool plain = true; // already single spaces between names
    for (size_t i = 0; i < text.size() && plain; ++i)
        plain = text[i] == ' ' ? !is_space(text[i + 1]) : !is_space(text[i]);
    if (plain)
        return text;
    scratch.clear();
    for (size_t i = 0; i < text.size();) {
        if (is_space(text[i])) {
            scratch += ' ';
            while (i < text.size() && is_space(text[i]))
                ++i;
        } else {
            scratch += text[i++];
        }
    }
    return scratch;
}

size_t page_size()
{
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t page_of(size_t offset, bool up)
{
    return (offset + (up ? page_size() - 1 : 0)) / page_size() * page_size();
}

// The pages of a mapped text from `from` to `to` (offsets, rounded in to whole pages) go back to the
// system: the file's own, so that a later read maps them again.  Returns where the next hand-back
// starts.
size_t give_back_pages(const char *text, size_t from, size_t to)
{
    const size_t first = page_of(from, true), end = page_of(to, false);
    if (end <= first)
        return from;
    madvise(const_cast<char *>(text) + first, end - first, MADV_DONTNEED);
    return end;
}

// Pages are handed back a mebibyte at a time.
constexpr size_t kHandBack = size_t(1) << 20;

// What the reader knows of an element as it opens.
struct ElementInfo {
    const char *tag;
    const char *ns;
    int32_t op;
    uint32_t line;
    const Schema::Node *schema; // its schema node, or null
    bool served;                // its namespace is one of the served modules'
    size_t ordinal;             // the elements opened before it
};

// The memory of a large tree, faulted in by a second thread a little ahead of the reader: the kernel's
// work on the first touch of every page (a fresh, zeroed page, charged to the process) runs beside
// the parse instead of inside it.  The memory is one mapping, room for the tree the input makes,
// lent to the tree's arena (whatever does not fit goes to the arena's own blocks); the thread keeps
// no more than kAhead faulted in past what the arena has used, and ends with the read.
class Prefaulter
{
  public:
    static constexpr size_t kMinInput = size_t(8) << 20; // smaller inputs are read without it
    static constexpr size_t kAhead = size_t(2) << 20;
    static constexpr size_t kStep = size_t(256) << 10;

    // Room for the tree read from `input_size` bytes, lent to `impl`'s arena (still empty); no thread
    // when the mapping cannot be made.
    Prefaulter(SourceTree::Impl &impl, size_t input_size) : impl_(impl)
    {
        size_t size = (input_size * kRoomPerByte + kStep - 1) / kStep * kStep;
        void *area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED)
            return;
        auto region = std::make_shared<Region>(area, size);
        region_ = region.get();
        impl.region = std::move(region);
        base_ = static_cast<unsigned char *>(area);
        end_ = base_ + size;
        impl.arena.lend(base_, size);
        target_ = std::min(kAhead, size);
        next_ = base_ + kStep;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: the reader's own touches fault the pages in.
        }
    }
    // Stops the thread; the room the tree has not used is given back.
    ~Prefaulter()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            wake_.notify_one();
            thread_.join();
        }
        if (base_ == nullptr)
            return;
        if (const unsigned char *used_end = impl_.arena.end_lent()) {
            size_t kept = page_of(static_cast<size_t>(used_end - base_), true);
            if (kept < region_->size) {
                munmap(base_ + kept, region_->size - kept);
                region_->size = kept; // what the tree releases in the end: the rest may be mapped anew
            }
        }
    }
    Prefaulter(const Prefaulter &) = delete;
    Prefaulter &operator=(const Prefaulter &) = delete;

    // The arena's allocations have come up to `top`.
    void reached(const unsigned char *top)
    {
        if (top < next_ || top >= end_)
            return;
        auto used = static_cast<size_t>(top - base_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            target_ = std::min((used + kAhead + kStep - 1) / kStep * kStep, static_cast<size_t>(end_ - base_));
        }
        wake_.notify_one();
        next_ = top + kStep;
    }

  private:
    // The mapping, unmapped with the tree.
    struct Region {
        Region(void *at, size_t bytes) : base(at), size(bytes) {}
        ~Region()
        {
            if (size > 0)
                munmap(base, size);
        }
        Region(const Region &) = delete;
        Region &operator=(const Region &) = delete;
        void *base;
        size_t size;
    };

    // A tree takes about twice the bytes of its XML (64-byte records for elements of 25 to 40
    // bytes, their lines and texts); room for three.
    static constexpr size_t kRoomPerByte = 3;

    void run()
    {
        size_t done = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || target_ > done; });
            if (stop_)
                return;
            size_t to = target_;
            lock.unlock();
            // Pages the reader has touched meanwhile are left as they are.
            bool ok = madvise(base_ + done, to - done, MADV_POPULATE_WRITE) == 0;
            lock.lock();
            if (!ok)
                return; // not supported here, or no memory: the reader's own touches fault them in
            done = to;
        }
    }

    SourceTree::Impl &impl_;
    Region *region_ = nullptr; // kept by the tree
    unsigned char *base_ = nullptr;
    unsigned char *end_ = nullptr;
    const unsigned char *next_ = nullptr; // the reader reports again from here
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t target_ = 0; // what is to be faulted in, from base_
    bool stop_ = false;
    std::thread thread_;
};

// Builds the DataNode arrays as elements open and close.  An element's record waits among the
// finished elements of its depth until its parent closes; then the parent's children move, in one
// copy, into an arena array.  The text of an element is kept until its first child element, which
// makes it a container without value.
class TreeBuilder
{
  public:
    explicit TreeBuilder(SourceTree::Impl &impl) : impl_(impl) {}
    void ahead(Prefaulter *prefaulter) { prefaulter_ = prefaulter; }

    void open(const ElementInfo &info)
    {
        if (!stack_.empty()) {
            Open &parent = stack_.back();
            parent.has_children = true;
            text_.resize(parent.text_from);
            pointed_depth_ = 0;
        }
        size_t depth = stack_.size();
        if (levels_.size() <= depth + 1)
            levels_.resize(depth + 2);
        Level &level = levels_[depth];
        DataNode &node = level.nodes.emplace_back();
        level.lines.push_back(info.line);
        level.schemas.push_back(info.schema);
        node.tag = info.tag;
        node.ns = info.ns;
        if (info.op >= 0) {
            node.op = info.op;
            node.flags |= YMAP_FLAG_EXPLICIT_OP;
        }
        stack_.push_back(
            Open{level.nodes.size() - 1, text_.size(), info.ordinal, info.schema, info.served, false, false});
    }

    // The xmlns:prefix declarations of the element just opened.
    void declare(Prefixes declared)
    {
        Level &level = levels_[stack_.size() - 1];
        level.prefixes.emplace_back(stack_.back().index, std::move(declared));
    }

    // The ordering attributes of the element just opened.
    void order(Insert insert)
    {
        Level &level = levels_[stack_.size() - 1];
        level.inserts.emplace_back(stack_.back().index, std::move(insert));
    }

    // The innermost open element: its schema node and whether it is in a served module.
    const Schema::Node *open_schema() const { return stack_.empty() ? nullptr : stack_.back().schema; }
    bool open_served() const { return !stack_.empty() && stack_.back().served; }
    bool any_open() const { return !stack_.empty(); }
    // The elements open, and the ordinal of the innermost (SIZE_MAX when none is).
    size_t open_count() const { return stack_.size(); }
    size_t open_ordinal() const { return stack_.empty() ? SIZE_MAX : stack_.back().ordinal; }

    // The finished children of `part`'s innermost open element go, in order, after those of this
    // builder's innermost open element: the entries a parser of their own read.  Their children
    // are in place already; their own parent links are set when this element closes.
    void take_children(TreeBuilder &part)
    {
        Level &into = levels_[stack_.size()];
        Level &from = part.levels_[part.stack_.size()];
        const size_t base = into.nodes.size();
        into.nodes.insert(into.nodes.end(), from.nodes.begin(), from.nodes.end());
        into.lines.insert(into.lines.end(), from.lines.begin(), from.lines.end());
        into.schemas.insert(into.schemas.end(), from.schemas.begin(), from.schemas.end());
        for (auto &[index, declared] : from.prefixes)
            into.prefixes.emplace_back(base + index, std::move(declared));
        for (auto &[index, insert] : from.inserts)
            into.inserts.emplace_back(base + index, std::move(insert));
        from = Level();
    }
    // The innermost element still open (a document that ends too soon), as "'tag' (line N)".
    std::string innermost_open() const
    {
        if (stack_.empty())
            return std::string();
        const Level &level = levels_[stack_.size() - 1];
        const DataNode &node = level.nodes[stack_.back().index];
        return std::string("'") + (node.tag ? node.tag : "") + "' (line " +
               std::to_string(level.lines[stack_.back().index]) + ")";
    }

    // Character data of the open element.  It makes a value when it is not all white space, or
    // when a CDATA section (even an empty one) is part of it, or when the element is a leaf.
    // `lasting`: the text stays where it is until the element closes (the document read in place),
    // so the first piece is only pointed at; it is copied when a second one comes.  Most texts come
    // in one piece, and the white space before a first child is dropped without ever being copied.
    void text(const char *data, size_t size, bool lasting)
    {
        if (stack_.empty() || stack_.back().has_children)
            return;
        if (lasting && !pointed() && text_.size() == stack_.back().text_from) {
            pointed_ = std::string_view(data, size);
            pointed_depth_ = stack_.size();
            return;
        }
        keep_pointed();
        text_.append(data, size);
    }
    void cdata(const char *data, size_t size)
    {
        if (stack_.empty() || stack_.back().has_children)
            return;
        keep_pointed();
        text_.append(data, size);
        stack_.back().has_cdata = true;
    }

    void close()
    {
        if (stack_.empty())
            return;
        size_t depth = stack_.size() - 1;
        const Open &element = stack_.back();
        DataNode &node = levels_[depth].nodes[element.index];
        Level &kids = levels_[depth + 1];
        if (!kids.nodes.empty()) {
            node.children = place(kids);
            node.child_count = static_cast<uint32_t>(kids.nodes.size());
            node.flags |= YMAP_FLAG_HAS_CHILDREN;
            kids.nodes.clear();
            kids.lines.clear();
            kids.schemas.clear();
            kids.prefixes.clear();
            kids.inserts.clear();
        } else {
            std::string_view text = pointed() ? pointed_ : std::string_view(text_).substr(element.text_from);
            const Schema::Node *schema = element.schema;
            bool leaf =
                schema != nullptr && (schema->kind == Schema::Kind::Leaf || schema->kind == Schema::Kind::LeafList);
            if (leaf && !element.has_cdata && text.empty() && schema->text == Schema::Text::Collapsed)
                ++impl_.empty_bits;
            if (leaf && (element.has_cdata || !text.empty())) {
                node.value = value_text(lexical(text, schema->text, scratch_));
                node.flags |= YMAP_FLAG_HAS_VALUE;
            } else if (element.has_cdata || !is_blank(text.data(), text.size())) {
                node.value = value_text(text);
                node.flags |= YMAP_FLAG_HAS_VALUE;
            }
        }
        text_.resize(element.text_from);
        pointed_depth_ = 0;
        stack_.pop_back();
    }

    // Before the innermost open element closes: the first of its children that is a leaf given a
    // second time, or data of another case of a choice than an earlier child's, is noted in the
    // tree (once).  Only the distinct schema nodes met are kept, so the check stays short.
    void check_children()
    {
        if (stack_.empty() || !impl_.instance_fault.empty())
            return;
        const Level &kids = levels_[stack_.size()];
        seen_.clear();
        for (size_t i = 0; i < kids.schemas.size(); ++i) {
            const Schema::Node *schema = kids.schemas[i];
            if (schema == nullptr || (schema->kind != Schema::Kind::Leaf && schema->choice == 0))
                continue;
            bool known = false;
            for (size_t j : seen_) {
                const Schema::Node *earlier = kids.schemas[j];
                known = known || earlier == schema;
                if (earlier == schema && schema->kind == Schema::Kind::Leaf)
                    return conflict(kids, i, j, "a leaf has one instance");
                if (schema->choice != 0 && earlier->choice == schema->choice && earlier->case_name != schema->case_name)
                    return conflict(kids, i, j,
                                    "they are of two cases of the choice '" + schema->choice_name + "' ('" +
                                        earlier->case_name + "' and '" + schema->case_name +
                                        "'), and only one case may be given");
            }
            if (!known)
                seen_.push_back(i);
        }
    }

    // The one root element, placed in the tree; false when there is none (or more than one).
    bool finish()
    {
        if (levels_.empty() || levels_[0].nodes.size() != 1 || !stack_.empty())
            return false;
        impl_.root = place(levels_[0]);
        return true;
    }

  private:
    struct Level {
        std::vector<DataNode> nodes;                       // finished (or still open) elements waiting for their parent
        std::vector<uint32_t> lines;                       // the input line of each
        std::vector<const Schema::Node *> schemas;         // the schema node of each, or null
        std::vector<std::pair<size_t, Prefixes>> prefixes; // by position in `nodes`
        std::vector<std::pair<size_t, Insert>> inserts;    // by position in `nodes`
    };
    struct Open {
        size_t index;     // in its level's nodes
        size_t text_from; // where its text starts in text_
        size_t ordinal;   // the elements opened before it
        const Schema::Node *schema;
        bool served;
        bool has_cdata;
        bool has_children;
    };

    // Moves a level's elements to their final addresses, an arena array, with their lines beside.
    DataNode *place(Level &level)
    {
        size_t count = level.nodes.size();
        uint32_t *lines = nullptr;
        DataNode *array = SourceTree::Impl::nodes_with_lines(impl_.arena, count, &lines, false);
        std::memcpy(static_cast<void *>(array), level.nodes.data(), sizeof(DataNode) * count);
        std::memcpy(lines, level.lines.data(), sizeof(uint32_t) * count);
        for (size_t i = 0; i < count; ++i)
            adopt_children(&array[i]);
        for (auto &[index, declared] : level.prefixes)
            impl_.set_prefixes(&array[index], std::move(declared));
        for (auto &[index, insert] : level.inserts)
            impl_.inserts[&array[index]] = std::move(insert);
        if (prefaulter_ != nullptr)
            prefaulter_->reached(impl_.arena.top());
        return array;
    }

    void conflict(const Level &kids, size_t second, size_t first, const std::string &why)
    {
        const DataNode &parent = levels_[stack_.size() - 1].nodes[stack_.back().index];
        const char *tag = kids.nodes[second].tag, *earlier = kids.nodes[first].tag;
        impl_.instance_fault = "line " + std::to_string(kids.lines[second]) + ": '" + tag + "' in '" +
                               (parent.tag ? parent.tag : "") + "' " +
                               (std::strcmp(tag, earlier) == 0 ? std::string("is given a second time")
                                                               : std::string("stands beside '") + earlier + "'") +
                               " (line " + std::to_string(kids.lines[first]) + "): " + why;
    }

    // A value's text in the arena.  Short values repeat on every entry ("0", "permit", a module
    // name): the last copy of each is kept in a small table and shared.  A value with a colon may
    // use namespace prefixes, bound where its element stands, and the walk finds that element by
    // the value's address: such a value keeps a copy of its own.
    const char *value_text(std::string_view text)
    {
        if (text.size() > kSharedValue || text.find(':') != std::string_view::npos)
            return impl_.arena.text(text);
        uint32_t hash = 2166136261u; // FNV-1a
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        SharedValue &slot = shared_values_[hash % kSharedValues];
        if (slot.text == nullptr || slot.size != text.size() || std::memcmp(slot.text, text.data(), text.size()) != 0)
            slot = SharedValue{impl_.arena.text(text), text.size()};
        return slot.text;
    }

    // Whether the innermost open element's text is pointed_ (and not yet in text_).
    bool pointed() const { return pointed_depth_ != 0 && pointed_depth_ == stack_.size(); }
    void keep_pointed()
    {
        if (pointed())
            text_.append(pointed_.data(), pointed_.size());
        pointed_depth_ = 0;
    }

    static constexpr size_t kSharedValue = 32; // longer values are copied each time
    static constexpr size_t kSharedValues = 1024;
    struct SharedValue {
        const char *text = nullptr;
        size_t size = 0;
    };
    SourceTree::Impl &impl_;
    Prefaulter *prefaulter_ = nullptr;
    std::vector<SharedValue> shared_values_ = std::vector<SharedValue>(kSharedValues);
    std::string_view pointed_; // the text of the element open at depth pointed_depth_ (0: none)
    size_t pointed_depth_ = 0;
    std::vector<size_t> seen_; // check_children's distinct children
    std::vector<Open> stack_;
    std::vector<Level> levels_; // per depth
    std::string text_;
    std::string scratch_;
};

constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

// Parses `text`, followed by a NUL, where it lies: an input without a buffer, as for an entity's
// text, which libxml2 reads up to the NUL after it and never grows or shrinks.  False when the input
// could not be set up.
bool parse_in_place(xmlParserCtxtPtr ctxt, std::string_view text)
{
    xmlParserInputPtr input = xmlNewInputStream(ctxt);
    if (input == nullptr)
        return false;
    input->base = input->cur = reinterpret_cast<const xmlChar *>(text.data());
    input->end = input->base + text.size();
    input->length = static_cast<int>(text.size());
    if (inputPush(ctxt, input) < 0)
        return false;
    xmlParseDocument(ctxt);
    return true;
}

std::string qualified(const xmlChar *prefix, const xmlChar *local)
{
    std::string name = prefix ? reinterpret_cast<const char *>(prefix) + std::string(":") : std::string();
    return name + reinterpret_cast<const char *>(local);
}

// One attribute of the SAX2 start-element callback.
struct Attribute {
    const char *local;
    const xmlChar *prefix;
    const char *uri; // null: no namespace
    std::string_view value;
};

} // namespace

// What the reader parses: pieces of the document in order, and its whole text where an error has to
// be placed in it.  An input that holds the whole document in memory, followed by a NUL, also hands
// it over in one (whole()), for the parser to read in place.
class SourceInput
{
  public:
    static constexpr size_t kPiece = 65536;
    virtual ~SourceInput() = default;
    // The next piece (empty at the end); false, with *error set, when it cannot be read.
    virtual bool next(std::string_view *piece, std::string *error) = 0;
    virtual std::string_view text() = 0;
    // The whole document, NUL after its last byte, or null when it is read in pieces only.
    virtual const char *whole() { return nullptr; }
    // The parser has passed `at` (in whole()): what lies well before it is not read again soon.
    virtual void passed(const char *) {}
    // The pieces start again from the beginning.
    virtual void rewind() {}
};

namespace
{

// A document in memory.
class TextInput : public SourceInput
{
  public:
    explicit TextInput(std::string_view text) : text_(text) {}
    bool next(std::string_view *piece, std::string *) override
    {
        *piece = text_.substr(at_, kPiece);
        at_ += piece->size();
        return true;
    }
    std::string_view text() override { return text_; }
    void rewind() override { at_ = 0; }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// A regular file, read in pieces into one buffer; its text is read again, once, only when asked for.
class FileInput : public SourceInput
{
  public:
    FileInput(int fd, const std::string &name) : fd_(fd), name_(name), buffer_(new char[kPiece]) {}
    bool next(std::string_view *piece, std::string *error) override
    {
        size_t size = 0;
        while (size < kPiece) { // a whole piece unless the file ends
            ssize_t got = pread(fd_, buffer_.get() + size, kPiece - size, offset_);
            if (got == 0)
                break;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                *error = "cannot read " + name_ + ": " + strerror(errno);
                return false;
            }
            size += static_cast<size_t>(got);
            offset_ += got;
        }
        *piece = std::string_view(buffer_.get(), size);
        return true;
    }
    std::string_view text() override
    {
        if (!text_) {
            text_.emplace();
            char chunk[kPiece];
            off_t at = 0;
            ssize_t got;
            while ((got = pread(fd_, chunk, sizeof chunk, at)) > 0 || (got < 0 && errno == EINTR))
                if (got > 0) {
                    text_->append(chunk, static_cast<size_t>(got));
                    at += got;
                }
        }
        return *text_;
    }
    void rewind() override { offset_ = 0; }

  private:
    int fd_;
    const std::string &name_;
    std::unique_ptr<char[]> buffer_;
    off_t offset_ = 0;
    std::optional<std::string> text_;
};

// A regular file mapped into memory, read only, with at least one zero byte after its end: the file's
// last page is filled with zeros past its end, and where the file ends on a page boundary a page of
// zeros is mapped behind it.  The pages the parser has passed are handed back as it goes (they are
// the file's, so a later read, to place an error, maps them again), which keeps the memory in use
// to about a megabyte and a half however large the file.
class MappedInput : public SourceInput
{
  public:
    // Null when the file cannot be mapped (empty, not regular, too large, or the mapping fails): then
    // it is read with FileInput.
    static std::unique_ptr<MappedInput> map(int fd)
    {
        struct stat info {
        };
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size >= INT_MAX)
            return nullptr;
        auto size = static_cast<size_t>(info.st_size);
        size_t page = page_size();
        size_t area = (size + 1 + page - 1) / page * page;
        void *zeros = mmap(nullptr, area, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (zeros == MAP_FAILED)
            return nullptr;
        void *file = mmap(zeros, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (file == MAP_FAILED) {
            munmap(zeros, area);
            return nullptr;
        }
        return std::unique_ptr<MappedInput>(new MappedInput(static_cast<const char *>(file), size, area));
    }
    ~MappedInput() override { munmap(const_cast<char *>(text_.data()), area_); }
    MappedInput(const MappedInput &) = delete;
    MappedInput &operator=(const MappedInput &) = delete;

    bool next(std::string_view *piece, std::string *) override
    {
        *piece = text_.substr(at_, kPiece);
        at_ += piece->size();
        passed(piece->data());
        return true;
    }
    std::string_view text() override { return text_; }
    const char *whole() override { return text_.data(); }
    void rewind() override { at_ = 0; }

    void passed(const char *at) override
    {
        size_t offset = static_cast<size_t>(at - text_.data());
        if (offset < given_back_ + kHandBack + kKept)
            return;
        given_back_ = give_back_pages(text_.data(), given_back_, offset - kKept);
    }

  private:
    static constexpr size_t kKept = size_t(256) << 10; // behind the parser
    MappedInput(const char *data, size_t size, size_t area) : text_(data, size), area_(area) {}

    std::string_view text_;
    size_t area_;
    size_t at_ = 0;
    size_t given_back_ = 0;
};

// Whether the text is UTF-8 as it stands, so that libxml2 converts nothing: no byte order mark
// but UTF-8's, and an XML declaration, if any, that names no encoding or UTF-8.  Anything else
// (other encodings, a declaration this check does not follow) is read in pieces.
bool plain_utf8(std::string_view text)
{
    if (text.size() < 4)
        return false;
    xmlCharEncoding found = xmlDetectCharEncoding(reinterpret_cast<const xmlChar *>(text.data()), 4);
    if (found != XML_CHAR_ENCODING_NONE && found != XML_CHAR_ENCODING_UTF8)
        return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.remove_prefix(3);
    if (text.compare(0, 5, "<?xml") != 0)
        return true; // no declaration: UTF-8
    if (text.size() > 5 && !is_space(text[5]))
        return false; // an instruction whose name begins with "xml"
    std::string_view declaration = text.substr(0, text.find("?>"));
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return true;
    std::string_view rest = declaration.substr(at + 8);
    while (!rest.empty() &&
           (is_space(rest.front()) || rest.front() == '=' || rest.front() == '"' || rest.front() == '\''))
        rest.remove_prefix(1);
    std::string name;
    for (char c : rest.substr(0, rest.find_first_of("\"' ?")))
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8";
}

// The usual reader: SAX2 callbacks on libxml2's parser.  Tags, namespaces and prefixes are the
// parser's dictionary strings; the dictionary is kept with the tree.
//
// A document held whole in memory is parsed in place, without a copy (run_in_place); any other, and
// any document that the parse in place does not take, goes to the push parser in pieces (run).  The
// push parser's answer is the one that counts: where the parse in place fails, or meets a construct
// long enough for the push parser's lookahead limit to matter, the document is read again in pieces
// into a fresh tree, so that every message and position is the push parser's.
class SaxReader
{
  public:
    SaxReader(SourceTree::Impl &impl, SourceInput &input) : impl_(impl), input_(input), builder_(impl) {}

    // The reader's own processing instruction `target`, fed so that the parser has read `at` bytes
    // once it has read it: `then` runs there (false stops the read).  One with the same target
    // anywhere else is the document's own.
    void mark(const char *target, long at, std::function<bool()> then = nullptr)
    {
        mark_ = target;
        mark_at_ = at;
        at_mark_ = std::move(then);
    }
    // Whether the reader took its mark, and met no construct too long for a part (see seen()).
    bool marked() const { return marked_ && !read_again_; }
    // Lines of the document before the text fed (a run of entries fed after start tags on one line).
    void set_line_base(uint32_t lines) { line_base_ = lines; }
    // The parser's line moves on by `lines` (those of the entries spliced in where it stands).
    void skip_lines(long lines)
    {
        ctxt_->input->line += lines;
        seen_line_ = ctxt_->input->line;
    }
    TreeBuilder &builder() { return builder_; }

    // Reads a run of entries fed after the start tags of the elements they stand in, up to the mark
    // fed after them, without closing those elements: true when the mark was read where it was fed,
    // without error, with exactly those `open` elements open and the last of them, the
    // entries' parent, the `ordinal`-th opened.  The entries wait in the builder for their parent.
    bool run_part(size_t open, size_t ordinal)
    {
        xmlSAXHandler sax = handler();
        std::string_view piece;
        std::string error;
        if (!input_.next(&piece, &error) || !start_push(&sax, &piece))
            return false;
        const bool ok = feed(piece, &error) && marked() && !failure_.set && ctxt_->wellFormed &&
                        builder_.open_count() == open && builder_.open_ordinal() == ordinal &&
                        impl_.instance_fault.empty() && keep_names();
        xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
        return ok;
    }

    bool run(std::string *error)
    {
        xmlSAXHandler sax = handler();
        std::string_view piece;
        if (!input_.next(&piece, error))
            return false;
        if (piece.empty()) {
            *error = "line 1, column 1: Document is empty";
            return false;
        }
        if (!start_push(&sax, &piece)) {
            *error = "line 1, column 1: cannot start the XML parser";
            return false;
        }
        bool fed = feed(piece, error); // everything handed over: what fails now is what is missing
        if (fed)
            xmlParseChunk(ctxt_, nullptr, 0, 1);
        bool ok = false;
        if (!fed && !failure_.set) {
            // *error says why the input could not be read
        } else if (fed && failure_.set && failure_.code != 0 && builder_.any_open()) {
            // The push parser names the construct it could not finish ("extra content" for an
            // element), not that the input stopped.
            *error = end_position(input_.text()) + "the document ends inside element " + builder_.innermost_open() +
                     ", before it is closed";
        } else if (failure_.set) {
            *error = failure_.text;
        } else if (!ctxt_->wellFormed) {
            *error = position() + "malformed XML";
        } else if (!builder_.finish()) {
            *error = position() + "no root element";
        } else {
            ok = keep_names();
        }
        xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
        return ok;
    }

    // Parses input_.whole() in place; true when the tree is complete, false when the document is to
    // be read again in pieces (see above).
    bool run_in_place()
    {
        const char *text = input_.whole();
        size_t size = input_.text().size();
        if (text == nullptr || !plain_utf8(std::string_view(text, size)))
            return false;
        ctxt_ = xmlNewParserCtxt();
        if (ctxt_ == nullptr)
            return false;
        *ctxt_->sax = handler();
        ctxt_->userData = this;
        xmlCtxtUseOptions(ctxt_, kReadOptions);
        std::optional<Prefaulter> ahead;
        if (size >= Prefaulter::kMinInput) {
            ahead.emplace(impl_, size);
            builder_.ahead(&*ahead);
        }
        in_place_ = last_at_ = hand_back_at_ = text;
        in_place_end_ = text + size;
        bool ok = parse_in_place(ctxt_, std::string_view(text, size));
        // libxml2 takes a NUL for the end of the text: one inside the document stops it short.
        ok = ok && ctxt_->input != nullptr && reinterpret_cast<const char *>(ctxt_->input->cur) == text + size &&
             !failure_.set && !read_again_ && ctxt_->wellFormed &&
             static_cast<size_t>(text + size - last_at_) <= kLongConstruct && builder_.finish() && keep_names();
        xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
        builder_.ahead(nullptr);
        return ok;
    }

  private:
    // A construct this long (or a text of this many bytes) may meet the push parser's lookahead
    // limit (XML_MAX_LOOKUP_LIMIT, checked on what it holds between two pieces): such a document
    // goes to the push parser.
    static constexpr size_t kLongConstruct = XML_MAX_LOOKUP_LIMIT / 2;

    // The push parser, handed the first bytes of `*piece` (enough to tell the encoding, or none),
    // which leaves the rest of it to be fed.
    bool start_push(xmlSAXHandler *sax, std::string_view *piece)
    {
        const size_t first = piece->size() >= 4 ? 4 : 0;
        ctxt_ = xmlCreatePushParserCtxt(sax, this, piece->data(), static_cast<int>(first), nullptr);
        if (ctxt_ == nullptr)
            return false;
        xmlCtxtUseOptions(ctxt_, kReadOptions);
        piece->remove_prefix(first);
        return true;
    }

    xmlSAXHandler handler()
    {
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = start_element;
        sax.endElementNs = end_element;
        sax.characters = characters;
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = cdata;
        sax.comment = comment;
        sax.processingInstruction = instruction;
        sax.internalSubset = doctype;
        sax.serror = on_error;
        return sax;
    }

    bool keep_names()
    {
        xmlDictReference(ctxt_->dict);
        impl_.names =
            std::shared_ptr<void>(ctxt_->dict, [](void *dict) { xmlDictFree(static_cast<xmlDictPtr>(dict)); });
        return true;
    }

    static SaxReader &self(void *ctx) { return *static_cast<SaxReader *>(ctx); }
    bool stopped() const { return failure_.set; }

    // Hands the input to the parser piece by piece, starting with `piece`; false when the parser
    // stopped first or the input could not be read.
    bool feed(std::string_view piece, std::string *error)
    {
        while (!failure_.set) {
            if (!piece.empty())
                xmlParseChunk(ctxt_, piece.data(), static_cast<int>(piece.size()), 0);
            if (failure_.set || !input_.next(&piece, error))
                return false;
            if (piece.empty())
                return true;
        }
        return false;
    }

    std::string position() const
    {
        long line = ctxt_->input ? ctxt_->input->line : 0;
        long column = ctxt_->input ? ctxt_->input->col : 0;
        return position_text(line, column);
    }

    // The line where the start tag just read begins: the parser stands at its end.  Unless a line
    // ended since the last callback, that is where the tag began, too.
    uint32_t start_line() const
    {
        const xmlParserInput *in = ctxt_->input;
        if (in == nullptr)
            return 0;
        long line = in->line;
        if (line == seen_line_ && line > 0)
            return static_cast<uint32_t>(line) + line_base_;
        const xmlChar *p = in->cur;
        if (p != nullptr && in->base != nullptr && p > in->base)
            do {
                --p;
                line -= *p == '\n' ? 1 : 0;
            } while (p > in->base && *p != '<');
        return line > 0 ? static_cast<uint32_t>(line) + line_base_ : 0;
    }

    void stop() { xmlStopParser(ctxt_); }

    // An element's namespace, its character references resolved.  The URI is a dictionary string,
    // so the last answer holds while the same pointer comes again.
    const char *element_ns(const char *uri)
    {
        if (uri == last_raw_uri_)
            return last_element_ns_;
        last_raw_uri_ = uri;
        last_element_ns_ =
            uri != nullptr && std::strchr(uri, '&') != nullptr ? impl_.arena.intern(resolved_uri(uri)) : uri;
        return last_element_ns_;
    }

    // The served namespace of an element's URI: the schema's own text, or null.  The URI is a
    // dictionary string, so the last answer holds while the same pointer comes again.
    const char *served_ns(const char *uri)
    {
        if (uri == last_uri_)
            return last_ns_;
        last_uri_ = uri;
        last_ns_ = uri != nullptr && impl_.schema != nullptr ? impl_.schema->ns_text(uri) : nullptr;
        return last_ns_;
    }

    // The schema node of an element: a child of its parent's, or a top node where the parent is
    // outside the served modules (NETCONF wrappers, other modules).
    const Schema::Node *schema_of(const char *tag, const char *ns) const
    {
        if (ns == nullptr)
            return nullptr;
        const Schema::Node *parent = builder_.open_schema();
        if (parent != nullptr)
            return parent->ns == ns ? child_of(parent, tag) : nullptr;
        if (builder_.open_served())
            return nullptr;
        return impl_.schema->top(ns, tag);
    }

    // A schema node's child by name.  Tags are dictionary strings, so (parent, tag pointer) pairs
    // repeat on every entry: the last answer for each is kept in a small table.
    const Schema::Node *child_of(const Schema::Node *parent, const char *tag) const
    {
        auto slot =
            (reinterpret_cast<uintptr_t>(parent) * 31u + reinterpret_cast<uintptr_t>(tag)) * 0x9E3779B97F4A7C15ull >>
            58;
        ChildSeen &seen = children_seen_[slot];
        if (seen.parent != parent || seen.tag != tag)
            seen = ChildSeen{parent, tag, parent->child(tag)};
        return seen.child;
    }

    static void start_element(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                              int namespace_count, const xmlChar **namespaces, int attribute_count, int,
                              const xmlChar **attributes)
    {
        SaxReader &r = self(ctx);
        if (r.stopped())
            return;
        r.text_run_ = 0;
        if (r.depth_ > xmlParserMaxDepth) {
            r.fail("Excessive depth in document: " + std::to_string(xmlParserMaxDepth) + " use XML_PARSE_HUGE option");
            return;
        }
        ++r.depth_;
        const char *tag = reinterpret_cast<const char *>(localname);
        const char *element_uri = r.element_ns(reinterpret_cast<const char *>(uri));
        const char *ns = r.served_ns(element_uri);
        ElementInfo info{tag,           element_uri, -1, r.start_line(), ns ? r.schema_of(tag, ns) : nullptr,
                         ns != nullptr, r.opened_++};
        std::optional<Insert> &insert = r.insert_; // made when an ordering attribute comes
        if (attribute_count > 0)
            r.take_attributes(localname, prefix, attribute_count, attributes, &info);
        if (r.stopped())
            return;
        r.builder_.open(info);
        r.seen();
        if (insert) {
            r.builder_.order(std::move(*insert));
            insert.reset();
        }
        if (namespace_count > 0) {
            Prefixes declared;
            for (int i = 0; i < namespace_count; ++i) {
                // libxml2's int counts.  NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result)
                auto *declared_prefix = reinterpret_cast<const char *>(namespaces[2 * i]);
                auto *declared_uri = reinterpret_cast<const char *>(namespaces[2 * i + 1]);
                // NOLINTEND(bugprone-implicit-widening-of-multiplication-result)
                if (declared_prefix == nullptr)
                    continue;
                std::string text = declared_uri ? declared_uri : "";
                declared.emplace_back(declared_prefix,
                                      text.find('&') == std::string::npos ? std::move(text) : resolved_uri(text));
            }
            if (!declared.empty())
                r.builder_.declare(std::move(declared));
        }
    }

    // The attributes of the element opening: its operation into *info, its ordering attributes
    // (checked) into insert_.
    void take_attributes(const xmlChar *local, const xmlChar *prefix, int count, const xmlChar **attributes,
                         ElementInfo *info)
    {
        for (int i = 0; i < count && !stopped(); ++i) {
            // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): libxml2's int counts
            const xmlChar **a = attributes + 5 * i; // local name, prefix, URI, value, value end
            Attribute attribute{
                reinterpret_cast<const char *>(a[0]), a[1], reinterpret_cast<const char *>(a[2]),
                std::string_view(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]))};
            take_attribute(local, prefix, attribute, info, &insert_);
        }
        if (!stopped() && insert_)
            check_order(local, prefix, *info, &*insert_);
    }

    // The edit operation in the NETCONF base namespace, anywhere; on elements of the served modules
    // also the ordering attributes, and nothing else.
    void take_attribute(const xmlChar *local, const xmlChar *prefix, const Attribute &a, ElementInfo *info,
                        std::optional<Insert> *order)
    {
        bool netconf = a.uri != nullptr && std::strcmp(a.uri, NETCONF_BASE_NS) == 0;
        if (netconf && std::strcmp(a.local, "operation") == 0) {
            auto known = op_from_name(a.value);
            if (!known)
                return attribute_error(local, prefix, a, "unknown operation '" + unescaped(a.value) + "'");
            info->op = *known;
            return;
        }
        if (!info->served)
            return; // NETCONF wrappers and other modules: read as they are
        if (a.uri != nullptr && std::strcmp(a.uri, kYangNs) == 0) {
            std::string_view name = a.local;
            Insert *insert = order->has_value() ? &**order : &order->emplace();
            if (name == "insert") {
                insert_prefix_ = a.prefix;
                return void(insert->where = unescaped(a.value));
            }
            if (name == "key") {
                insert->has_key = true;
                return void(insert->key_value = unescaped(a.value));
            }
            if (name == "value") {
                insert->has_value = true;
                return void(insert->value = unescaped(a.value));
            }
        }
        std::string where = a.uri ? std::string(" (namespace ") + a.uri + ")" : std::string(" (no namespace)");
        std::string hint = std::strcmp(a.local, "operation") == 0 && !netconf
                               ? std::string(": an edit operation is 'operation' in ") + NETCONF_BASE_NS
                               : std::string();
        attribute_error(local, prefix, a,
                        "attribute '" + qualified(a.prefix, reinterpret_cast<const xmlChar *>(a.local)) + "'" + where +
                            " on element '" + qualified(prefix, local) + "' is not understood" + hint);
    }

    // yang:insert and its companions (RFC 7950 7.8.6, 7.7.9): an entry of a list or leaf-list
    // ordered by user; before and after name the neighbour, by key for a list, by value otherwise.
    void check_order(const xmlChar *local, const xmlChar *prefix, const ElementInfo &info, Insert *insert)
    {
        const Schema::Node *schema = info.schema;
        std::string element = "'" + qualified(prefix, local) + "'";
        Attribute at{"insert", insert_prefix_, kYangNs, std::string_view()};
        const std::string &where = insert->where;
        if (where != "first" && where != "last" && where != "before" && where != "after")
            return attribute_error(local, prefix, at,
                                   "yang:insert on " + element + " is '" + where +
                                       "': it is first, last, before or after");
        if (schema == nullptr || !schema->is_list_like() || !schema->user_ordered)
            return attribute_error(
                local, prefix, at,
                "yang:insert on " + element +
                    ": only an entry of a list or leaf-list ordered by user has a place to insert at");
        bool list = schema->kind == Schema::Kind::List;
        bool neighbour = where == "before" || where == "after";
        const char *needed = list ? "yang:key" : "yang:value";
        bool given = list ? insert->has_key : insert->has_value;
        if ((list ? insert->has_value : insert->has_key))
            return attribute_error(local, prefix, at,
                                   std::string(list ? "yang:value" : "yang:key") + " on " + element +
                                       ": it belongs to an entry of a " + (list ? "leaf-list" : "list"));
        if (neighbour != given)
            return attribute_error(local, prefix, at,
                                   "yang:insert=\"" + where + "\" on " + element +
                                       (neighbour ? " needs " : " takes no ") + needed);
        if (list && insert->has_key && !key_predicate(schema, insert))
            return attribute_error(local, prefix, at,
                                   "yang:key=\"" + insert->key_value + "\" on " + element +
                                       " is not a predicate on its key: [" + schema->prefix + ":" +
                                       (schema->keys.empty() ? std::string() : schema->keys[0]) + "='...']");
        insert->schema = schema;
    }

    // A key predicate such as "[nacm:name='x']" for the list's one key; keeps the key value.  A
    // prefix must be bound here to the list's module.
    bool key_predicate(const Schema::Node *list, Insert *insert)
    {
        if (list->keys.size() != 1)
            return false;
        std::string_view p = insert->key_value;
        auto skip = [&] {
            while (!p.empty() && is_space(p.front()))
                p.remove_prefix(1);
        };
        auto take = [&](char c) {
            skip();
            if (p.empty() || p.front() != c)
                return false;
            p.remove_prefix(1);
            return true;
        };
        if (!take('['))
            return false;
        skip();
        size_t name_end = 0;
        while (name_end < p.size() && p[name_end] != '=' && p[name_end] != ']' && !is_space(p[name_end]))
            ++name_end;
        std::string_view name = p.substr(0, name_end);
        p.remove_prefix(name_end);
        size_t colon = name.find(':');
        if (colon != std::string_view::npos) {
            const char *bound = in_scope(std::string(name.substr(0, colon)));
            if (bound == nullptr || std::strcmp(bound, list->ns) != 0)
                return false;
            name.remove_prefix(colon + 1);
        }
        if (name != list->keys[0] || !take('='))
            return false;
        skip();
        if (p.empty() || (p.front() != '\'' && p.front() != '"'))
            return false;
        char quote = p.front();
        size_t close = p.find(quote, 1);
        if (close == std::string_view::npos)
            return false;
        std::string value(p.substr(1, close - 1));
        p.remove_prefix(close + 1);
        if (!take(']'))
            return false;
        skip();
        if (!p.empty())
            return false;
        insert->key_value = value;
        return true;
    }

    // The namespace bound to `prefix` where the parser stands, or null.
    const char *in_scope(const std::string &prefix) const
    {
        for (int i = ctxt_->nsNr - 2; i >= 0; i -= 2) {
            const xmlChar *p = ctxt_->nsTab[i];
            if (p != nullptr && prefix == reinterpret_cast<const char *>(p))
                return reinterpret_cast<const char *>(ctxt_->nsTab[i + 1]);
        }
        return nullptr;
    }

    // An '&' in an attribute value reaches the callbacks as a character reference.
    static std::string unescaped(std::string_view value)
    {
        std::string text(value);
        for (size_t at = text.find("&#38;"); at != std::string::npos; at = text.find("&#38;", at + 1))
            text.replace(at, 5, "&");
        return text;
    }

    void attribute_error(const xmlChar *local, const xmlChar *prefix, const Attribute &a, const std::string &message)
    {
        failure_.set = true;
        failure_.text =
            attribute_position(input_.text(), ctxt_->input ? ctxt_->input->line : 0, qualified(prefix, local),
                               qualified(a.prefix, reinterpret_cast<const xmlChar *>(a.local)), position()) +
            message;
        stop();
    }

    // The limits a DOM reader of the document would meet: nesting depth and the size of one text.
    void fail(const std::string &message)
    {
        failure_.set = true;
        failure_.text = position() + message;
        stop();
    }

#if LIBXML_VERSION >= 21200
    static void on_error(void *ctx, const xmlError *error)
#else
    static void on_error(void *ctx, xmlErrorPtr error)
#endif
    {
        on_xml_error(&self(ctx).failure_, error);
    }

    static void end_element(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        SaxReader &r = self(ctx);
        if (r.stopped())
            return;
        r.text_run_ = 0;
        --r.depth_;
        r.builder_.check_children();
        r.builder_.close();
        r.seen();
    }

    // Adjacent character data forms one text; comments, instructions, CDATA sections and tags end it.
    static void characters(void *ctx, const xmlChar *text, int size)
    {
        SaxReader &r = self(ctx);
        if (r.stopped())
            return;
        auto length = static_cast<size_t>(size);
        r.text_run_ += length;
        if (r.text_run_ > XML_MAX_TEXT_LENGTH) {
            r.fail("xmlSAX2Characters: huge text node");
            return;
        }
        auto *data = reinterpret_cast<const char *>(text);
        r.builder_.text(data, length,
                        r.in_place_ != nullptr && data >= r.in_place_ && data + length <= r.in_place_end_);
        r.seen();
    }

    static void cdata(void *ctx, const xmlChar *text, int size)
    {
        SaxReader &r = self(ctx);
        if (r.stopped())
            return;
        r.text_run_ = 0;
        const auto length = static_cast<size_t>(size);
        const size_t fault = utf8_fault(text, length);
        if (fault != length) {
            r.fail(not_utf8_message(text + fault, length - fault));
            return;
        }
        r.builder_.cdata(reinterpret_cast<const char *>(text), length);
        // The push parser hands a CDATA section over as written, a carriage return included; read in
        // place, it comes as a line feed.
        if (r.in_place_ != nullptr && r.ctxt_->input != nullptr &&
            std::memchr(r.last_at_, '\r',
                        static_cast<size_t>(reinterpret_cast<const char *>(r.ctxt_->input->cur) - r.last_at_)) !=
                nullptr)
            r.read_again_ = true;
        r.seen();
    }

    static void comment(void *ctx, const xmlChar *)
    {
        self(ctx).text_run_ = 0;
        self(ctx).seen();
    }
    // The reader's mark has no data: an instruction of the document with its name that opened before
    // it would take the mark's start as data and end where the mark ends.
    static void instruction(void *ctx, const xmlChar *target, const xmlChar *data)
    {
        SaxReader &r = self(ctx);
        r.text_run_ = 0;
        if (r.mark_ != nullptr && !r.stopped() && (data == nullptr || *data == '\0') &&
            xmlByteConsumed(r.ctxt_) == r.mark_at_ &&
            std::strcmp(reinterpret_cast<const char *>(target), r.mark_) == 0) {
            r.marked_ = true;
            if (r.at_mark_ && !r.at_mark_())
                r.fail("the runs of entries read on other threads do not fit here");
        }
        r.seen();
    }

    // Refused where it stands, before its entities are read.
    static void doctype(void *ctx, const xmlChar *name, const xmlChar *, const xmlChar *)
    {
        SaxReader &r = self(ctx);
        if (r.stopped())
            return;
        r.fail(std::string("a document type declaration (<!DOCTYPE ") +
               (name ? reinterpret_cast<const char *>(name) : "") +
               ">) is not accepted: NETCONF content has none, and its entities would change the text");
    }

    ReadError failure_;
    SourceTree::Impl &impl_;
    SourceInput &input_;
    TreeBuilder builder_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    unsigned depth_ = 0;  // elements open
    size_t text_run_ = 0; // length of the text being read
    const char *last_raw_uri_ = nullptr;
    const char *last_element_ns_ = nullptr;
    const char *last_uri_ = nullptr;
    const char *last_ns_ = nullptr;
    const xmlChar *insert_prefix_ = nullptr; // of the yang:insert attribute being checked
    std::optional<Insert> insert_;           // the ordering attributes of the element opening
    long seen_line_ = 0;                     // the parser's line at the end of the last callback
    uint32_t line_base_ = 0;                 // lines before the text the parser reads
    size_t opened_ = 0;                      // elements opened so far
    const char *mark_ = nullptr;             // the reader's own instruction (see mark())
    long mark_at_ = -1;
    std::function<bool()> at_mark_;
    bool marked_ = false;
    long last_consumed_ = 0; // in a part: the bytes the parser had read at the last callback
    void seen()
    {
        seen_line_ = ctxt_->input ? ctxt_->input->line : 0;
        if (in_place_ != nullptr && ctxt_->input != nullptr)
            passed(reinterpret_cast<const char *>(ctxt_->input->cur));
        else if (mark_ != nullptr)
            passed_in_part();
    }
    // A part of a document read on several threads is fed in pieces cut elsewhere than the one
    // parser's: a construct long enough for the lookahead limit to matter sends the document to one
    // parser.
    void passed_in_part()
    {
        const long at = xmlByteConsumed(ctxt_);
        if (static_cast<size_t>(at - last_consumed_) > kLongConstruct || text_run_ > kLongConstruct)
            read_again_ = true;
        last_consumed_ = at;
    }
    // In place: the parser stands at `at`, past everything since the last callback.
    void passed(const char *at)
    {
        if (static_cast<size_t>(at - last_at_) > kLongConstruct || text_run_ > kLongConstruct)
            read_again_ = true;
        last_at_ = at;
        if (at >= hand_back_at_) { // the input gives pages back by the MiB: told every 64 KiB
            input_.passed(at);
            hand_back_at_ = at + SourceInput::kPiece;
        }
    }
    const char *hand_back_at_ = nullptr;
    const char *in_place_ = nullptr; // the text parsed in place, or null
    const char *in_place_end_ = nullptr;
    const char *last_at_ = nullptr; // in place: where the parser stood at the last callback
    bool read_again_ = false;       // in place: the push parser may read the document otherwise
    struct ChildSeen {
        const Schema::Node *parent = nullptr;
        const char *tag = nullptr;
        const Schema::Node *child = nullptr;
    };
    mutable ChildSeen children_seen_[64];
};

// ---------------------------------------------------------------- reading on several threads
// A large document whose bulk is the entries of one list is read by several parsers at once.  A
// first, short read finds the first entry and the start tags of the elements it stands in.  The
// text from there is cut into runs at start tags of entries, found by their name as written.  Each
// run is read by a parser of its own, fed those start tags first (the same namespaces in scope, the
// same schema nodes, the same depth) and the reader's end mark after the run.  This thread reads
// the document's start, up to the first cut, then the reader's splice mark, then the text from the
// last cut on: at the splice mark the runs' entries join the ones read before it, and the parser's
// line moves on past the runs.  Every check the one reader makes is made by the reader of each run
// on its part; what holds between the parts is checked at both ends of every run: the run's reader
// took the end mark as the instruction fed, with the entries' parent innermost open (a cut inside a
// comment, a section, an instruction or a deeper element fails it), and this thread's reader stood
// in the entries' parent at the splice mark.  Anything else, an error anywhere included, and the
// document is read again by one parser, whose tree and messages are the ones that count.

constexpr const char *kSpliceMark = "ymap-splice-runs";
constexpr const char *kEndMark = "ymap-end-of-run";
constexpr unsigned kMaxParsers = 64;

// Line feeds in a text: counted in 16 lanes of bytes, which the compiler turns into vector code.
size_t line_feeds(std::string_view text)
{
    size_t total = 0;
    const char *p = text.data();
    for (size_t left = text.size(); left > 0;) {
        const size_t block = std::min<size_t>(left, 255 * 16); // a lane holds up to 255
        unsigned char lanes[16] = {};
        size_t i = 0;
        for (; i + 16 <= block; i += 16)
            for (size_t k = 0; k < 16; ++k)
                lanes[k] = static_cast<unsigned char>(lanes[k] + (p[i + k] == '\n'));
        for (size_t k = 0; k < 16; ++k)
            total += lanes[k];
        for (; i < block; ++i)
            total += p[i] == '\n';
        p += block;
        left -= block;
    }
    return total;
}

// Pieces of a mapped document and the reader's own texts, in the order added.  The pages of a
// mapped span go back to the system a mebibyte at a time once the parser has taken them (the push
// parser copies what it is fed).
class SpanInput : public SourceInput
{
  public:
    explicit SpanInput(std::string_view document) : document_(document) {}
    void add(std::string_view text, bool mapped) { spans_.push_back(Span{text, mapped, 0}); }

    bool next(std::string_view *piece, std::string *) override
    {
        while (span_ < spans_.size() && at_ == spans_[span_].text.size()) {
            give_back(true);
            ++span_;
            at_ = 0;
        }
        if (span_ == spans_.size()) {
            *piece = std::string_view();
            return true;
        }
        give_back(false);
        Span &span = spans_[span_];
        *piece = span.text.substr(at_, kPiece);
        at_ += piece->size();
        return true;
    }
    std::string_view text() override { return document_; }
    size_t size() const
    {
        size_t total = 0;
        for (const Span &span : spans_)
            total += span.text.size();
        return total;
    }

  private:
    struct Span {
        std::string_view text;
        bool mapped;
        size_t given; // bytes of it handed back, from a page boundary of the document
    };
    // What the parser has taken of the current span (all of it at its end) goes back, by whole
    // pages of the document, when there is a mebibyte of it or the span is done.
    void give_back(bool all)
    {
        Span &span = spans_[span_];
        if (!span.mapped)
            return;
        const auto start = static_cast<size_t>(span.text.data() - document_.data());
        if (all || at_ - span.given >= kHandBack)
            span.given = give_back_pages(document_.data(), start + span.given, start + at_) - start;
    }

    std::string_view document_;
    std::vector<Span> spans_;
    size_t span_ = 0;
    size_t at_ = 0;
};

// Where the entries of a plan's list begin: read by a parser of its own over the start of the
// document, which stops at the first entry.
struct EntriesStart {
    std::string ancestors; // the start tags of the elements the entries stand in, on one line
    size_t open = 0;       // how many those are
    size_t parent = 0;     // the ordinal of the last, the entries' parent
    std::string tag;       // "<" and the first entry's name as written
    size_t first = 0;      // where the first entry's start tag begins
};

class EntriesScan
{
  public:
    EntriesScan(std::string_view text, const SourceTree::ReadPlan &plan, size_t limit)
        : text_(text), plan_(plan), limit_(limit)
    {
    }

    // Null when no entry starts within the first `limit` bytes, or the start does not read as it must.
    std::optional<EntriesStart> run()
    {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (ctxt == nullptr)
            return std::nullopt;
        ctxt_ = ctxt;
        std::memset(ctxt->sax, 0, sizeof *ctxt->sax);
        ctxt->sax->initialized = XML_SAX2_MAGIC;
        ctxt->sax->startElementNs = start_element;
        ctxt->sax->endElementNs = end_element;
        ctxt->sax->internalSubset = doctype;
        ctxt->sax->serror = on_error;
        ctxt->userData = this;
        xmlCtxtUseOptions(ctxt, kReadOptions);
        parse_in_place(ctxt, text_);
        const bool version_1_0 = ctxt->version == nullptr || xmlStrEqual(ctxt->version, BAD_CAST "1.0");
        xmlFreeParserCtxt(ctxt);
        if (!found_ || failed_ || !version_1_0)
            return std::nullopt;
        return std::move(found_);
    }

  private:
    struct Frame {
        size_t from, to; // the start tag, '<' to '>'
        const char *local;
        const char *uri;
        size_t ordinal;
    };

    static void start_element(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri, int,
                              const xmlChar **, int, int, const xmlChar **)
    {
        EntriesScan &s = *static_cast<EntriesScan *>(ctx);
        const auto at = static_cast<size_t>(reinterpret_cast<const char *>(s.ctxt_->input->cur) - s.text_.data());
        size_t from = at;
        while (from > 0 && s.text_[from] != '<')
            --from;
        s.frames_.push_back(Frame{from, at, reinterpret_cast<const char *>(localname),
                                  reinterpret_cast<const char *>(uri), s.ordinal_++});
        if (s.is_entry())
            return s.take();
        if (at > s.limit_)
            s.stop(true);
    }
    static void end_element(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        EntriesScan &s = *static_cast<EntriesScan *>(ctx);
        if (!s.frames_.empty())
            s.frames_.pop_back();
    }
    static void doctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        static_cast<EntriesScan *>(ctx)->stop(true);
    }
#if LIBXML_VERSION >= 21200
    static void on_error(void *ctx, const xmlError *)
#else
    static void on_error(void *ctx, xmlErrorPtr)
#endif
    {
        static_cast<EntriesScan *>(ctx)->stop(true);
    }

    void stop(bool failed)
    {
        failed_ = failed_ || failed;
        xmlStopParser(ctxt_);
    }

    // Whether the element just opened is an entry of one of the plan's lists: the last open elements
    // are the list's path in its namespace, starting at a top element.
    bool is_entry() const
    {
        for (const SourceTree::ReadPlan::List &list : plan_.lists) {
            const size_t n = list.names.size();
            if (n == 0 || frames_.size() < n)
                continue;
            bool match = frames_.size() == n || frames_[frames_.size() - n - 1].uri == nullptr ||
                         list.ns != frames_[frames_.size() - n - 1].uri;
            for (size_t i = 0; match && i < n; ++i) {
                const Frame &frame = frames_[frames_.size() - n + i];
                match = frame.uri != nullptr && list.ns == frame.uri && list.names[i] == frame.local;
            }
            if (match)
                return true;
        }
        return false;
    }

    // The first entry: its name as written, and its ancestors' start tags, each written as it stands
    // with its line ends and tabs as spaces (as an attribute value reads them).
    void take()
    {
        const Frame &entry = frames_.back();
        EntriesStart found;
        size_t name_end = entry.from + 1;
        while (name_end < text_.size() && !is_space(text_[name_end]) && text_[name_end] != '>' &&
               text_[name_end] != '/')
            ++name_end;
        found.tag = std::string(text_.substr(entry.from, name_end - entry.from));
        found.first = entry.from;
        found.open = frames_.size() - 1;
        if (found.open == 0)
            return stop(true);
        found.parent = frames_[found.open - 1].ordinal;
        for (size_t i = 0; i < found.open; ++i) {
            const Frame &frame = frames_[i];
            if (frame.to >= text_.size() || text_[frame.to] != '>')
                return stop(true);
            std::string_view tag = text_.substr(frame.from, frame.to + 1 - frame.from);
            if (tag.find('\r') != std::string_view::npos)
                return stop(true); // a line end of two characters reads as one space
            for (char c : tag)
                found.ancestors += c == '\n' || c == '\t' ? ' ' : c;
        }
        found_ = std::move(found);
        stop(false);
    }

    std::string_view text_;
    const SourceTree::ReadPlan &plan_;
    size_t limit_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    std::vector<Frame> frames_;
    size_t ordinal_ = 0;
    bool failed_ = false;
    std::optional<EntriesStart> found_;
};

// One run of entries and its reader.
struct Run {
    std::string_view text; // its entries, in the document
    size_t line_feeds = 0;
    SourceTree::Impl impl;
    std::unique_ptr<SpanInput> input;
    std::unique_ptr<SaxReader> reader;
    bool read = false;
};

class SplitRead
{
  public:
    SplitRead(SourceTree::Impl &impl, std::string_view text, const SourceTree::ReadPlan &plan)
        : impl_(impl), text_(text), plan_(plan)
    {
    }
    // Threads still waiting for the counts (this thread stopped before its own) stop too.
    ~SplitRead()
    {
        abandon();
        join();
    }
    SplitRead(const SplitRead &) = delete;
    SplitRead &operator=(const SplitRead &) = delete;

    // True when the tree is complete; false when the document is to be read by one parser.
    bool run()
    {
        const unsigned parsers = std::min(plan_.threads, kMaxParsers);
        if (parsers < 2 || text_.size() < plan_.min_size || text_.size() < 16)
            return false;
        start_ = EntriesScan(text_, plan_, text_.size() / 8).run();
        if (!start_ || !cut(parsers))
            return false;
        start_runs();
        return read_rest() && spliced_;
    }

  private:
    // Cuts at start tags of entries: the last at the last such tag in the document, the others a
    // share apart from the first entry on.  This thread reads the text before the first cut (a share)
    // and from the last on (the last entry and what follows it), and one run lies between each two
    // cuts.
    bool cut(unsigned parsers)
    {
        const size_t last = last_entry();
        if (last == std::string_view::npos || last <= start_->first)
            return false;
        const size_t share = (last - start_->first) / parsers;
        if (share < 2)
            return false;
        for (size_t k = 1; k < parsers; ++k) {
            const size_t at = find_entry(start_->first + k * share);
            if (at == std::string_view::npos || at >= last)
                break;
            if (cuts_.empty() || at > cuts_.back())
                cuts_.push_back(at);
        }
        cuts_.push_back(last);
        if (cuts_.size() < 2)
            return false;
        runs_ = std::vector<Run>(cuts_.size() - 1);
        for (size_t k = 0; k + 1 < cuts_.size(); ++k)
            runs_[k].text = text_.substr(cuts_[k], cuts_[k + 1] - cuts_[k]);
        return true;
    }

    // Whether a tag's name ends at `at`.
    bool name_ends(size_t at) const
    {
        return at < text_.size() && (is_space(text_[at]) || text_[at] == '>' || text_[at] == '/');
    }

    // The last start tag with the first entry's name.
    size_t last_entry() const
    {
        const std::string &tag = start_->tag;
        for (size_t before = text_.size(); before > start_->first;) {
            const size_t at = text_.rfind(tag, before - 1);
            if (at == std::string_view::npos || at < start_->first)
                return std::string_view::npos;
            if (name_ends(at + tag.size()))
                return at;
            before = at;
        }
        return std::string_view::npos;
    }

    // The first start tag with the first entry's name at or after `from`.
    size_t find_entry(size_t from) const
    {
        const std::string &tag = start_->tag;
        while (from < text_.size()) {
            const size_t at = text_.find(tag, from);
            if (at == std::string_view::npos)
                return std::string_view::npos;
            if (name_ends(at + tag.size()))
                return at;
            from = at + 1;
        }
        return std::string_view::npos;
    }

    // One thread per run: each counts the line feeds of its run, then, once every run's and the
    // start's are counted, reads its run from the line it starts on.
    void start_runs()
    {
        for (Run &run : runs_) {
            run.impl.schema = impl_.schema;
            run.impl.has_lines = true;
            run.input = std::make_unique<SpanInput>(text_);
            run.input->add(start_->ancestors, false);
            run.input->add(run.text, true);
            run.input->add(end_mark_, false);
            run.reader = std::make_unique<SaxReader>(run.impl, *run.input);
        }
        threads_.reserve(runs_.size());
        for (size_t k = 0; k < runs_.size(); ++k) {
            try {
                threads_.emplace_back([this, k] { read_run(k); });
            } catch (const std::system_error &) {
                abandon(); // without a thread for every run, the document is read by one parser
                break;
            }
        }
    }

    void read_run(size_t k)
    {
        Run &run = runs_[k];
        run.line_feeds = line_feeds(run.text);
        if (!counted())
            return;
        size_t before = head_feeds_;
        for (size_t i = 0; i < k; ++i)
            before += runs_[i].line_feeds;
        run.reader->set_line_base(static_cast<uint32_t>(before));
        run.reader->mark(kEndMark, static_cast<long>(run.input->size()));
        run.read = run.reader->run_part(start_->open, start_->open - 1);
    }

    // One count done (a run's or the start's).
    void count_done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++counted_ == runs_.size() + 1)
            all_counted_.notify_all();
    }
    // A run's count done; waits for all of them.  False when the read on several threads was given up.
    bool counted()
    {
        count_done();
        std::unique_lock<std::mutex> lock(mutex_);
        all_counted_.wait(lock, [this] { return counted_ == runs_.size() + 1 || abandoned_; });
        return !abandoned_;
    }
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        all_counted_.notify_all();
    }
    void join()
    {
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    // This thread's part: the start up to the first cut, the splice mark, the text from the last cut.
    bool read_rest()
    {
        SpanInput input(text_);
        input.add(text_.substr(0, cuts_.front()), true);
        input.add(splice_mark_, false);
        input.add(text_.substr(cuts_.back()), true);
        head_feeds_ = line_feeds(text_.substr(0, cuts_.front()));
        if (threads_.size() != runs_.size())
            return false;
        count_done();
        SaxReader reader(impl_, input);
        reader.mark(kSpliceMark, static_cast<long>(cuts_.front() + splice_mark_.size()),
                    [this, &reader] { return splice(reader); });
        std::string error;
        return reader.run(&error) && reader.marked();
    }

    // At the splice mark: the runs' entries after those read so far, once every run is read and
    // stopped where it had to; the parser's line then moves past them.
    bool splice(SaxReader &reader)
    {
        join();
        TreeBuilder &builder = reader.builder();
        if (builder.open_count() != start_->open || builder.open_ordinal() != start_->parent)
            return false;
        long lines = 0;
        for (Run &run : runs_) {
            if (!run.read)
                return false;
            lines += static_cast<long>(run.line_feeds);
        }
        for (Run &run : runs_) {
            builder.take_children(run.reader->builder());
            take_over(run.impl);
        }
        reader.skip_lines(lines);
        spliced_ = true;
        return true;
    }

    // What a run's reader kept beside its entries becomes the tree's.
    void take_over(SourceTree::Impl &part)
    {
        impl_.arena.adopt(part.arena);
        for (auto &[node, declared] : part.prefixes)
            impl_.set_prefixes(node, std::move(declared));
        for (auto &[node, insert] : part.inserts)
            impl_.inserts.emplace(node, std::move(insert));
        impl_.empty_bits += part.empty_bits;
        impl_.part_names.push_back(std::move(part.names));
        ++impl_.parsers;
    }

    SourceTree::Impl &impl_;
    std::string_view text_;
    const SourceTree::ReadPlan &plan_;
    const std::string splice_mark_ = std::string("<?") + kSpliceMark + "?>";
    const std::string end_mark_ = std::string("<?") + kEndMark + "?>";
    std::optional<EntriesStart> start_;
    std::vector<size_t> cuts_;
    std::vector<Run> runs_;
    std::vector<std::thread> threads_;
    size_t head_feeds_ = 0;
    std::mutex mutex_;
    std::condition_variable all_counted_;
    size_t counted_ = 0;
    bool abandoned_ = false;
    bool spliced_ = false;
};

void init_libxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// ---------------------------------------------------------------- XML writing
void escape(std::string &out, const char *text, bool attribute)
{
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += *p;
            break;
        default:
            out += *p;
        }
    }
}

void write_source(std::string &out, const DataNode *node, const char *parent_ns, const SourceTree::Impl *owner)
{
    const char *tag = node->tag ? node->tag : "null";
    out += '<';
    out += tag;
    if (node->ns != nullptr && (parent_ns == nullptr || strcmp(node->ns, parent_ns) != 0)) {
        out += " xmlns=\"";
        escape(out, node->ns, true);
        out += '"';
    }
    bool nc_declared = false;
    if (owner != nullptr) {
        auto it = owner->prefixes.find(node);
        if (it != owner->prefixes.end())
            for (const auto &[prefix, uri] : it->second) {
                out += " xmlns:" + prefix + "=\"";
                escape(out, uri.c_str(), true);
                out += '"';
                nc_declared = nc_declared || prefix == "nc";
            }
    }
    if (node->flags & YMAP_FLAG_EXPLICIT_OP) {
        const char *op = op_name(node->op);
        if (!nc_declared)
            out += std::string(" xmlns:nc=\"") + NETCONF_BASE_NS + "\"";
        out += std::string(" nc:operation=\"") + (op ? op : std::to_string(node->op)) + "\"";
    }
    bool has_children = (node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr && node->child_count > 0;
    if (!has_children && node->value == nullptr) {
        out += "/>";
        return;
    }
    out += '>';
    if (has_children) {
        for (uint32_t i = 0; i < node->child_count; ++i)
            write_source(out, &node->children[i], node->ns, owner);
    } else if (*node->value == '\0') {
        out += "<![CDATA[]]>"; // keeps an empty value apart from no value
    } else {
        escape(out, node->value, false);
    }
    out += "</";
    out += tag;
    out += '>';
}

} // namespace

// ---------------------------------------------------------------- shared helpers
std::atomic<int> trees_with_inserts{0};

const char *op_name(int32_t op)
{
    if (op < 0 || op > 4)
        return nullptr;
    return kOperationNames[op];
}

std::optional<int32_t> op_from_name(std::string_view name)
{
    for (int32_t op = 0; op <= 4; ++op)
        if (name == kOperationNames[op])
            return op;
    return std::nullopt;
}

SourceTree::Impl *owner_of(const DataNode *node)
{
    if (node == nullptr)
        return nullptr;
    while (node->parent != nullptr)
        node = node->parent;
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(node);
    return it == registry().end() ? nullptr : it->second;
}

DataNode *append_child(Arena &arena, SourceTree::Impl *tree, DataNode *parent, std::string_view tag, const char *ns,
                       const char *value)
{
    bool has = (parent->flags & YMAP_FLAG_HAS_CHILDREN) && parent->children != nullptr;
    uint32_t count = has ? parent->child_count : 0;
    const uint32_t *old_lines = tree != nullptr && count > 0 ? tree->lines_of(parent->children, count) : nullptr;
    uint32_t *lines = nullptr; // the added element has no line of its own: 0
    DataNode *array = tree != nullptr && tree->has_lines ? SourceTree::Impl::nodes_with_lines(arena, count + 1, &lines)
                                                         : arena.nodes(count + 1);
    if (old_lines != nullptr)
        std::memcpy(lines, old_lines, sizeof(uint32_t) * count);
    for (uint32_t i = 0; i < count; ++i) {
        array[i] = parent->children[i];
        adopt_children(&array[i]);
        if (tree != nullptr) {
            auto it = tree->prefixes.find(&parent->children[i]);
            if (it != tree->prefixes.end()) {
                Prefixes moved = std::move(it->second);
                tree->prefixes.erase(it);
                tree->set_prefixes(&array[i], std::move(moved));
            }
            auto order = tree->inserts.find(&parent->children[i]);
            if (order != tree->inserts.end()) {
                Insert moved = std::move(order->second);
                tree->inserts.erase(order);
                tree->inserts[&array[i]] = std::move(moved);
            }
        }
    }

    DataNode *added = &array[count];
    added->tag = arena.intern(tag);
    added->ns = ns ? arena.intern(ns) : nullptr;
    added->parent = parent;
    if (value != nullptr) {
        added->value = arena.text(value);
        added->flags |= YMAP_FLAG_HAS_VALUE;
    }
    parent->children = array;
    parent->child_count = count + 1;
    parent->flags |= YMAP_FLAG_HAS_CHILDREN;
    return added;
}

DataNode *SourceTree::Impl::nodes_with_lines(Arena &arena, size_t count, uint32_t **lines, bool cleared)
{
    size_t size = sizeof(DataNode) * count + sizeof(uint32_t) * (count + 1);
    auto *array = static_cast<DataNode *>(arena.allocate(size, alignof(DataNode)));
    if (cleared)
        std::memset(static_cast<void *>(array), 0, size);
    auto *after = reinterpret_cast<uint32_t *>(array + count);
    after[0] = static_cast<uint32_t>(count);
    *lines = after + 1;
    return array;
}

const uint32_t *SourceTree::Impl::lines_of(const DataNode *nodes, uint32_t count) const
{
    if (!has_lines || nodes == nullptr || count == 0)
        return nullptr;
    const auto *after = reinterpret_cast<const uint32_t *>(nodes + count);
    return after[0] == count ? after + 1 : nullptr;
}

uint32_t SourceTree::Impl::line(const DataNode *node)
{
    if (node == nullptr)
        return 0;
    const DataNode *array = node->parent != nullptr ? node->parent->children : root;
    uint32_t count = node->parent != nullptr ? node->parent->child_count : 1;
    std::less<const DataNode *> before;
    if (array == nullptr || before(node, array) || !before(node, array + count))
        return 0;
    const uint32_t *values = lines_of(array, count);
    return values != nullptr ? values[node - array] : 0;
}

DataNode *SourceTree::Impl::append_child(DataNode *parent, std::string_view tag, const char *ns, const char *value)
{
    std::lock_guard<std::mutex> lock(grow_mutex);
    return yhost::append_child(arena, this, parent, tag, ns, value);
}

// ---------------------------------------------------------------- SourceTree
SourceTree::SourceTree() : impl_(std::make_unique<Impl>()) {}

SourceTree::SourceTree(const NodeShape &root) : impl_(std::make_unique<Impl>())
{
    impl_->root = impl_->arena.nodes(1);
    const char *ns = root.ns.empty() ? impl_->arena.intern(YMAP_IETF_NACM_NS) : nullptr;
    build(impl_->arena, *impl_, root, ns, impl_->root, nullptr);
    register_root(impl_.get());
}

SourceTree::~SourceTree()
{
    unregister_root(impl_.get());
    if (impl_->counts_inserts)
        --trees_with_inserts;
}

DataNode *SourceTree::root() const
{
    return impl_->root;
}

SourceTree::Impl &SourceTree::impl()
{
    return *impl_;
}

std::unique_ptr<SourceTree> SourceTree::from_xml(std::string_view xml, std::string *error)
{
    std::string reason;
    const Schema *schema = Schema::served(&reason);
    if (schema == nullptr) {
        if (error != nullptr)
            *error = "cannot load the YANG modules: " + reason;
        return nullptr;
    }
    return from_xml(xml, error, schema);
}

std::unique_ptr<SourceTree> SourceTree::from_xml(std::string_view xml, std::string *error, const Schema *schema)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    TextInput input(xml);
    return read(input, error, schema);
}

std::unique_ptr<SourceTree> SourceTree::read(SourceInput &input, std::string *error, const Schema *schema)
{
    init_libxml();
    std::unique_ptr<SourceTree> tree = to_read(schema);
    if (input.whole() == nullptr || !SaxReader(*tree->impl_, input).run_in_place()) {
        tree = to_read(schema);
        input.rewind();
        if (!SaxReader(*tree->impl_, input).run(error))
            return nullptr;
    } else {
        tree->impl_->in_place = true;
    }
    tree->registered();
    return tree;
}

std::unique_ptr<SourceTree> SourceTree::read_split(SourceInput &input, const Schema *schema, const ReadPlan &plan)
{
    init_libxml();
    const char *whole = input.whole();
    const std::string_view text = whole != nullptr ? std::string_view(whole, input.text().size()) : std::string_view();
    if (whole == nullptr || !plain_utf8(text))
        return nullptr;
    std::unique_ptr<SourceTree> tree = to_read(schema);
    if (!SplitRead(*tree->impl_, text, plan).run())
        return nullptr;
    tree->registered();
    return tree;
}

std::unique_ptr<SourceTree> SourceTree::to_read(const Schema *schema)
{
    std::unique_ptr<SourceTree> tree(new SourceTree());
    tree->impl_->schema = schema;
    tree->impl_->has_lines = true;
    return tree;
}

void SourceTree::registered()
{
    register_root(impl_.get());
    if (!impl_->inserts.empty()) {
        impl_->counts_inserts = true;
        ++trees_with_inserts;
    }
}

bool SourceTree::read_in_place() const
{
    return impl_->in_place;
}

SourceTree::ReadPlan SourceTree::ReadPlan::policy(unsigned threads)
{
    ReadPlan plan;
    plan.threads = threads;
    plan.lists = {{YMAP_IETF_NACM_NS, {"nacm", "rule-list"}},
                  {YMAP_NATIVE_CFG_NS, {"nacm", "rulelist-classes", "rulelist-class"}}};
    return plan;
}

unsigned SourceTree::parsers() const
{
    return impl_->parsers;
}

uint32_t SourceTree::line(const DataNode *node) const
{
    return impl_->line(node);
}

const Schema *SourceTree::schema() const
{
    return impl_->schema;
}

namespace
{
// The schema node of `node`, whose parent has `parent` (null outside the served modules).
const Schema::Node *schema_below(const Schema &schema, const Schema::Node *parent, const DataNode *node)
{
    if (node->tag == nullptr || node->ns == nullptr)
        return nullptr;
    if (parent != nullptr)
        return std::strcmp(parent->ns, node->ns) == 0 ? parent->child(node->tag) : nullptr;
    bool parent_served = node->parent != nullptr && node->parent->ns != nullptr && schema.serves(node->parent->ns);
    return parent_served ? nullptr : schema.top(node->ns, node->tag);
}

void give_empty_bits(SourceTree::Impl &impl, const Schema::Node *parent, DataNode *node)
{
    const Schema::Node *schema = schema_below(*impl.schema, parent, node);
    bool has_children = (node->flags & YMAP_FLAG_HAS_CHILDREN) && node->children != nullptr;
    if (schema != nullptr && schema->kind == Schema::Kind::Leaf && schema->text == Schema::Text::Collapsed &&
        node->value == nullptr && !has_children) {
        int32_t op = effective_op(node);
        if (op != YMAP_OP_DELETE && op != YMAP_OP_REMOVE) {
            node->value = impl.arena.text("");
            node->flags |= YMAP_FLAG_HAS_VALUE;
        }
        return;
    }
    for (uint32_t i = 0; has_children && i < node->child_count; ++i)
        give_empty_bits(impl, schema, &node->children[i]);
}
} // namespace

const std::string &SourceTree::instance_fault() const
{
    return impl_->instance_fault;
}

bool SourceTree::as_edit(std::string *error)
{
    if (!impl_->instance_fault.empty()) {
        if (error != nullptr)
            *error = impl_->instance_fault;
        return false;
    }
    give_empty_bits_values();
    return true;
}

void SourceTree::give_empty_bits_values()
{
    if (impl_->empty_bits == 0 || impl_->schema == nullptr || impl_->root == nullptr)
        return;
    give_empty_bits(*impl_, nullptr, impl_->root);
}

std::unique_ptr<SourceTree> SourceTree::from_file(const std::string &path, std::string *error, const Schema *schema)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path;
        return nullptr;
    }
    auto tree = from_fd(fd, path, error, schema);
    close(fd);
    return tree;
}

std::unique_ptr<SourceTree> SourceTree::from_fd(int fd, const std::string &name, std::string *error,
                                                const Schema *schema)
{
    return from_fd(fd, name, error, schema, ReadPlan());
}

std::unique_ptr<SourceTree> SourceTree::from_fd(int fd, const std::string &name, std::string *error,
                                                const Schema *schema, const ReadPlan &plan)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    if (schema == nullptr) {
        std::string reason;
        schema = Schema::served(&reason);
        if (schema == nullptr) {
            *error = "cannot load the YANG modules: " + reason;
            return nullptr;
        }
    }
    if (auto mapped = MappedInput::map(fd)) {
        if (plan.threads > 1)
            if (auto tree = read_split(*mapped, schema, plan))
                return tree;
        return read(*mapped, error, schema);
    }
    FileInput input(fd, name);
    return read(input, error, schema);
}

const std::vector<std::pair<std::string, std::string>> &SourceTree::prefixes(const DataNode *node) const
{
    static const Prefixes none;
    std::less<const DataNode *> before;
    if (node == nullptr || impl_->prefixes_to == nullptr || before(node, impl_->prefixes_from) ||
        before(impl_->prefixes_to, node))
        return none;
    auto it = impl_->prefixes.find(node);
    return it == impl_->prefixes.end() ? none : it->second;
}

namespace
{
DataNode *find_below(DataNode *node, std::string_view tag, std::string_view ns, int depth)
{
    if (node == nullptr)
        return nullptr;
    if (node->tag != nullptr && tag == node->tag && ns == (node->ns ? node->ns : ""))
        return node;
    if (depth == 2 || !(node->flags & YMAP_FLAG_HAS_CHILDREN) || node->children == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < node->child_count; ++i)
        if (DataNode *found = find_below(&node->children[i], tag, ns, depth + 1))
            return found;
    return nullptr;
}
} // namespace

DataNode *SourceTree::find(std::string_view tag, std::string_view ns) const
{
    return find_below(impl_->root, tag, ns, 0);
}

std::string source_to_xml(const DataNode *node)
{
    std::string out;
    if (node != nullptr)
        write_source(out, node, nullptr, owner_of(node));
    return out;
}

} // namespace yhost
