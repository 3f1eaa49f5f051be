// Source trees: DataNode records in contiguous child arrays with parent links, built from a NodeShape
// or read from XML with libxml2's SAX2 parser, all held in one arena per tree.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <mutex>

#include "internal.hpp"

namespace yhost {

namespace {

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
// arrays directly.  A document with a document type declaration (entities, defaulted attributes) is
// read again with libxml2's text reader instead, which leaves entity references unexpanded and
// reports what the declaration gets wrong.
struct ReadError {
    bool set = false;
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
    size_t end = std::string_view::npos;   // the end of that line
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

bool is_blank(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            return false;
    return true;
}

// Builds the DataNode arrays as elements open and close.  An element's record waits among the
// finished elements of its depth until its parent closes; then the parent's children move, in one
// copy, into an arena array.  The text of an element is kept until its first child element, which
// makes it a container without value.
class TreeBuilder {
public:
    explicit TreeBuilder(SourceTree::Impl &impl) : impl_(impl) {}

    void open(const char *tag, const char *ns, int32_t op)
    {
        if (!stack_.empty()) {
            Open &parent = stack_.back();
            parent.has_children = true;
            text_.resize(parent.text_from);
        }
        size_t depth = stack_.size();
        if (levels_.size() <= depth + 1)
            levels_.resize(depth + 2);
        Level &level = levels_[depth];
        DataNode &node = level.nodes.emplace_back();
        node.tag = tag;
        node.ns = ns;
        if (op >= 0) {
            node.op = op;
            node.flags |= YMAP_FLAG_EXPLICIT_OP;
        }
        stack_.push_back(Open{level.nodes.size() - 1, text_.size(), false, false});
    }

    // The xmlns:prefix declarations of the element just opened.
    void declare(Prefixes declared)
    {
        Level &level = levels_[stack_.size() - 1];
        level.prefixes.emplace_back(stack_.back().index, std::move(declared));
    }

    // Character data of the open element.  It makes a value when it is not all white space, or
    // when a CDATA section (even an empty one) is part of it.
    void text(const char *data, size_t size)
    {
        if (!stack_.empty() && !stack_.back().has_children)
            text_.append(data, size);
    }
    void cdata(const char *data, size_t size)
    {
        if (stack_.empty() || stack_.back().has_children)
            return;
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
            kids.prefixes.clear();
        } else {
            std::string_view text = std::string_view(text_).substr(element.text_from);
            if (element.has_cdata || !is_blank(text.data(), text.size())) {
                node.value = impl_.arena.text(text);
                node.flags |= YMAP_FLAG_HAS_VALUE;
            }
        }
        text_.resize(element.text_from);
        stack_.pop_back();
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
        std::vector<DataNode> nodes;      // finished (or still open) elements waiting for their parent
        std::vector<std::pair<size_t, Prefixes>> prefixes;   // by position in `nodes`
    };
    struct Open {
        size_t index;                     // in its level's nodes
        size_t text_from;                 // where its text starts in text_
        bool has_cdata;
        bool has_children;
    };

    // Moves a level's elements to their final addresses, an arena array.
    DataNode *place(Level &level)
    {
        size_t count = level.nodes.size();
        auto *array = static_cast<DataNode *>(impl_.arena.allocate(sizeof(DataNode) * count, alignof(DataNode)));
        std::memcpy(static_cast<void *>(array), level.nodes.data(), sizeof(DataNode) * count);
        for (size_t i = 0; i < count; ++i)
            adopt_children(&array[i]);
        for (auto &[index, declared] : level.prefixes)
            impl_.set_prefixes(&array[index], std::move(declared));
        return array;
    }

    SourceTree::Impl &impl_;
    std::vector<Open> stack_;
    std::vector<Level> levels_;           // per depth
    std::string text_;
};

constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

// The usual reader: SAX2 callbacks on the push parser, fed in pieces.  Tags, namespaces and prefixes
// are the parser's dictionary strings; the dictionary is kept with the tree.
class SaxReader {
public:
    enum class Outcome { Read, Failed, HasDoctype };

    SaxReader(SourceTree::Impl &impl, std::string_view input) : impl_(impl), input_(input), builder_(impl) {}

    Outcome run(std::string *error)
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
        size_t first = input_.size() >= 4 ? 4 : 0;   // enough to tell the encoding, or nothing
        ctxt_ = xmlCreatePushParserCtxt(&sax, this, input_.data(), static_cast<int>(first), nullptr);
        if (ctxt_ == nullptr) {
            *error = "line 1, column 1: cannot start the XML parser";
            return Outcome::Failed;
        }
        xmlCtxtUseOptions(ctxt_, kReadOptions);
        constexpr size_t kPiece = 65536;
        for (size_t at = first; at < input_.size() && !stopped(); at += kPiece)
            xmlParseChunk(ctxt_, input_.data() + at, static_cast<int>(std::min(kPiece, input_.size() - at)), 0);
        if (!stopped())
            xmlParseChunk(ctxt_, nullptr, 0, 1);
        Outcome outcome = Outcome::Read;
        if (has_doctype_) {
            outcome = Outcome::HasDoctype;
        } else if (failure_.set) {
            *error = failure_.text;
            outcome = Outcome::Failed;
        } else if (!ctxt_->wellFormed) {
            *error = position() + "malformed XML";
            outcome = Outcome::Failed;
        } else if (!builder_.finish()) {
            *error = position() + "no root element";
            outcome = Outcome::Failed;
        } else {
            xmlDictReference(ctxt_->dict);
            impl_.names = std::shared_ptr<void>(ctxt_->dict, [](void *dict) { xmlDictFree(static_cast<xmlDictPtr>(dict)); });
        }
        xmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
        return outcome;
    }

private:
    static SaxReader &self(void *ctx) { return *static_cast<SaxReader *>(ctx); }
    bool stopped() const { return failure_.set || has_doctype_; }

    std::string position() const
    {
        long line = ctxt_->input ? ctxt_->input->line : 0;
        long column = ctxt_->input ? ctxt_->input->col : 0;
        return position_text(line, column);
    }

    void stop() { xmlStopParser(ctxt_); }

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
        int32_t op = -1;
        for (int i = 0; i < attribute_count; ++i) {
            // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): libxml2's int counts
            const xmlChar **a = attributes + 5 * i;   // local name, prefix, URI, value, value end
            auto *local = reinterpret_cast<const char *>(a[0]);
            auto *attribute_uri = reinterpret_cast<const char *>(a[2]);
            if (local == nullptr || attribute_uri == nullptr || std::strcmp(local, "operation") != 0 ||
                std::strcmp(attribute_uri, NETCONF_BASE_NS) != 0)
                continue;
            std::string_view value(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
            auto known = op_from_name(value);
            if (!known) {
                r.unknown_operation(localname, prefix, a[0], a[1], value);
                return;
            }
            op = *known;
        }
        r.builder_.open(reinterpret_cast<const char *>(localname), reinterpret_cast<const char *>(uri), op);
        if (namespace_count > 0) {
            Prefixes declared;
            for (int i = 0; i < namespace_count; ++i) {
                // libxml2's int counts.  NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result)
                auto *declared_prefix = reinterpret_cast<const char *>(namespaces[2 * i]);
                auto *declared_uri = reinterpret_cast<const char *>(namespaces[2 * i + 1]);
                // NOLINTEND(bugprone-implicit-widening-of-multiplication-result)
                if (declared_prefix != nullptr)
                    declared.emplace_back(declared_prefix, declared_uri ? declared_uri : "");
            }
            if (!declared.empty())
                r.builder_.declare(std::move(declared));
        }
    }

    void unknown_operation(const xmlChar *local, const xmlChar *prefix, const xmlChar *attribute_local,
                           const xmlChar *attribute_prefix, std::string_view value)
    {
        auto qualified = [](const xmlChar *p, const xmlChar *l) {
            std::string name = p ? reinterpret_cast<const char *>(p) + std::string(":") : std::string();
            return name + reinterpret_cast<const char *>(l);
        };
        // An '&' in an attribute value reaches the callbacks as a character reference.
        std::string text(value);
        for (size_t at = text.find("&#38;"); at != std::string::npos; at = text.find("&#38;", at + 1))
            text.replace(at, 5, "&");
        failure_.set = true;
        failure_.text = attribute_position(input_, ctxt_->input ? ctxt_->input->line : 0, qualified(prefix, local),
                                           qualified(attribute_prefix, attribute_local), position()) +
                        "unknown operation '" + text + "'";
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
        r.builder_.close();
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
        r.builder_.text(reinterpret_cast<const char *>(text), length);
    }

    static void cdata(void *ctx, const xmlChar *text, int size)
    {
        SaxReader &r = self(ctx);
        r.text_run_ = 0;
        r.builder_.cdata(reinterpret_cast<const char *>(text), static_cast<size_t>(size));
    }

    static void comment(void *ctx, const xmlChar *) { self(ctx).text_run_ = 0; }
    static void instruction(void *ctx, const xmlChar *, const xmlChar *) { self(ctx).text_run_ = 0; }

    static void doctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        SaxReader &r = self(ctx);
        r.has_doctype_ = true;
        r.stop();
    }

    ReadError failure_;
    SourceTree::Impl &impl_;
    std::string_view input_;
    TreeBuilder builder_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    bool has_doctype_ = false;
    unsigned depth_ = 0;                  // elements open
    size_t text_run_ = 0;                 // length of the text being read
};

// The reader for documents with a document type declaration: libxml2's text reader, which leaves
// entity references unexpanded and reports what the declaration gets wrong.
class TextReader {
public:
    TextReader(SourceTree::Impl &impl, xmlTextReaderPtr reader, std::string_view input)
        : impl_(impl), reader_(reader), input_(input), builder_(impl)
    {
    }

    bool run(std::string *error)
    {
        ReadError failure;
        xmlTextReaderSetStructuredErrorHandler(reader_, on_xml_error, &failure);
        int ret;
        bool ok = true;
        while (ok && (ret = xmlTextReaderRead(reader_)) == 1) {
            switch (xmlTextReaderNodeType(reader_)) {
            case XML_READER_TYPE_ELEMENT:
                ok = open(&failure);
                break;
            case XML_READER_TYPE_END_ELEMENT:
                builder_.close();
                break;
            case XML_READER_TYPE_CDATA:
                append_text(true);
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                append_text(false);
                break;
            default:
                break;
            }
        }
        if (ok && ret != 0 && !failure.set) {
            failure.set = true;
            failure.text = position() + "malformed XML";
        }
        if (failure.set || !ok) {
            *error = failure.text;
            return false;
        }
        if (!builder_.finish()) {
            *error = position() + "no root element";
            return false;
        }
        return true;
    }

private:
    std::string position() const
    {
        return position_text(xmlTextReaderGetParserLineNumber(reader_), xmlTextReaderGetParserColumnNumber(reader_));
    }

    // Dictionary strings of the reader are stable for its lifetime: cache their arena copies.
    const char *name(const xmlChar *text)
    {
        if (text == nullptr)
            return nullptr;
        auto it = names_.find(text);
        if (it != names_.end())
            return it->second;
        const char *copy = impl_.arena.intern(reinterpret_cast<const char *>(text));
        names_.emplace(text, copy);
        return copy;
    }

    void append_text(bool cdata)
    {
        auto *text = reinterpret_cast<const char *>(xmlTextReaderConstValue(reader_));
        size_t size = text != nullptr ? std::strlen(text) : 0;
        if (cdata)
            builder_.cdata(text != nullptr ? text : "", size);
        else if (text != nullptr)
            builder_.text(text, size);
    }

    bool open(ReadError *failure)
    {
        const char *tag = name(xmlTextReaderConstLocalName(reader_));
        const char *ns = name(xmlTextReaderConstNamespaceUri(reader_));
        bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
        int32_t op = -1;
        Prefixes declared;
        if (xmlTextReaderHasAttributes(reader_) == 1) {
            while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
                auto *local = reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader_));
                auto *value = reinterpret_cast<const char *>(xmlTextReaderConstValue(reader_));
                if (xmlTextReaderIsNamespaceDecl(reader_) == 1) {
                    if (xmlTextReaderConstPrefix(reader_) != nullptr && local != nullptr)
                        declared.emplace_back(local, value ? value : "");
                    continue;
                }
                auto *uri = reinterpret_cast<const char *>(xmlTextReaderConstNamespaceUri(reader_));
                if (local == nullptr || uri == nullptr || strcmp(local, "operation") != 0 ||
                    strcmp(uri, NETCONF_BASE_NS) != 0)
                    continue;
                auto known = op_from_name(value ? value : "");
                if (!known) {
                    std::string attribute = reinterpret_cast<const char *>(xmlTextReaderConstName(reader_));
                    xmlTextReaderMoveToElement(reader_);
                    failure->set = true;
                    failure->text =
                        attribute_position(input_, xmlGetLineNo(xmlTextReaderCurrentNode(reader_)),
                                           reinterpret_cast<const char *>(xmlTextReaderConstName(reader_)),
                                           attribute, position()) +
                        "unknown operation '" + (value ? value : "") + "'";
                    return false;
                }
                op = *known;
            }
            xmlTextReaderMoveToElement(reader_);
        }
        builder_.open(tag, ns, op);
        if (!declared.empty())
            builder_.declare(std::move(declared));
        if (empty)
            builder_.close();
        return true;
    }

    SourceTree::Impl &impl_;
    xmlTextReaderPtr reader_;
    std::string_view input_;
    TreeBuilder builder_;
    std::unordered_map<const xmlChar *, const char *> names_;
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
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += *p;
            break;
        default: out += *p;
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
        out += "<![CDATA[]]>";            // keeps an empty value apart from no value
    } else {
        escape(out, node->value, false);
    }
    out += "</";
    out += tag;
    out += '>';
}

} // namespace

// ---------------------------------------------------------------- shared helpers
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
    DataNode *array = arena.nodes(count + 1);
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

SourceTree::~SourceTree() { unregister_root(impl_.get()); }

DataNode *SourceTree::root() const { return impl_->root; }

SourceTree::Impl &SourceTree::impl() { return *impl_; }

std::unique_ptr<SourceTree> SourceTree::from_xml(std::string_view xml, std::string *error)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    init_libxml();
    if (xml.empty()) {
        *error = "line 1, column 1: Document is empty";
        return nullptr;
    }
    std::unique_ptr<SourceTree> tree(new SourceTree());
    SaxReader::Outcome outcome = SaxReader(*tree->impl_, xml).run(error);
    if (outcome == SaxReader::Outcome::Failed)
        return nullptr;
    if (outcome == SaxReader::Outcome::HasDoctype) {
        tree.reset(new SourceTree());
        xmlTextReaderPtr reader =
            xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kReadOptions);
        if (reader == nullptr) {
            *error = "line 1, column 1: cannot start the XML reader";
            return nullptr;
        }
        bool ok = TextReader(*tree->impl_, reader, xml).run(error);
        xmlFreeTextReader(reader);
        if (!ok)
            return nullptr;
    }
    register_root(tree->impl_.get());
    return tree;
}

// The whole file is read first: positions of the host's own errors are found in the text.
std::unique_ptr<SourceTree> SourceTree::from_file(const std::string &path, std::string *error)
{
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return nullptr;
    }
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        *error = "cannot read " + path;
        return nullptr;
    }
    return from_xml(text, error);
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

namespace {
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
