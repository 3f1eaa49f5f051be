// Source trees: DataNode records in contiguous child arrays with parent links, built from a NodeSpec
// or read from XML with libxml2's streaming reader, all held in one arena per tree.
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

void build(Arena &arena, SourceTree::Impl &impl, const NodeSpec &spec, const char *parent_ns, DataNode *out,
           DataNode *parent)
{
    out->tag = arena.intern(spec.tag);
    out->ns = spec.ns.empty() ? parent_ns : arena.intern(spec.ns);
    out->parent = parent;
    if (spec.value) {
        out->value = arena.text(*spec.value);
        out->flags |= 0x02;
    }
    if (spec.op) {
        out->op = *spec.op;
        out->flags |= 0x10;
    }
    if (!spec.prefixes.empty())
        impl.prefixes[out] = spec.prefixes;
    if (!spec.children.empty()) {
        out->children = arena.nodes(spec.children.size());
        out->child_count = static_cast<uint32_t>(spec.children.size());
        out->flags |= 0x40;
        for (size_t i = 0; i < spec.children.size(); ++i)
            build(arena, impl, spec.children[i], out->ns, &out->children[i], out);
    }
}

// ---------------------------------------------------------------- XML reading
struct ReadError {
    bool set = false;
    std::string text;
};

#if LIBXML_VERSION >= 21200
void on_xml_error(void *arg, const xmlError *error)
#else
void on_xml_error(void *arg, xmlErrorPtr error)
#endif
{
    auto *out = static_cast<ReadError *>(arg);
    if (out->set || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    out->set = true;
    out->text = "line " + std::to_string(error->line) + ", column " + std::to_string(error->int2) + ": " + message;
}

struct Pending {
    DataNode node;
    int prefixes;                         // index into Reader::prefix_lists, or -1
};

struct Open {
    DataNode node{};
    int prefixes = -1;
    bool has_text = false;
    std::string text;
};

class Reader {
public:
    Reader(SourceTree::Impl &impl, xmlTextReaderPtr reader, std::string_view input)
        : impl_(impl), reader_(reader), input_(input)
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
                close();
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
                if (!stack_.empty()) {
                    append_text();
                    stack_.back().has_text = true;
                }
                break;
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                if (!stack_.empty())
                    append_text();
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
        if (level(0).size() != 1 || !stack_.empty()) {
            *error = position() + "no root element";
            return false;
        }
        DataNode *root = impl_.arena.nodes(1);
        place(root, level(0)[0]);
        impl_.root = root;
        return true;
    }

private:
    std::string position() const
    {
        return "line " + std::to_string(xmlTextReaderGetParserLineNumber(reader_)) + ", column " +
               std::to_string(xmlTextReaderGetParserColumnNumber(reader_)) + ": ";
    }

    // The place of attribute `attribute` of the element just read.  The parser has read ahead, so it
    // is looked up in the input: the element's start tag ends on the node's line.
    std::string attribute_position(const std::string &element, const std::string &attribute) const
    {
        long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader_));
        size_t end = std::string_view::npos;   // the end of that line
        for (long l = 0, from = 0; l < line; ++l) {
            end = input_.find('\n', static_cast<size_t>(from));
            if (end == std::string_view::npos)
                break;
            from = static_cast<long>(end) + 1;
        }
        if (end == std::string_view::npos)
            end = input_.size();
        size_t found = std::string_view::npos;
        if (line > 0) {
            size_t open = input_.rfind("<" + element, end);
            size_t close = open == std::string_view::npos ? open : input_.find('>', open);
            found = open == std::string_view::npos ? open : input_.find(attribute, open);
            if (found == std::string_view::npos || found > close)
                found = open;
        }
        if (found == std::string_view::npos)
            return position();
        size_t line_start = input_.rfind('\n', found);
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        size_t lines = 1;
        for (size_t i = 0; i < found; ++i)
            lines += input_[i] == '\n';
        return "line " + std::to_string(lines) + ", column " + std::to_string(found - line_start + 1) + ": ";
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

    std::vector<Pending> &level(size_t depth)
    {
        if (levels_.size() <= depth)
            levels_.resize(depth + 1);
        return levels_[depth];
    }

    void append_text()
    {
        const xmlChar *value = xmlTextReaderConstValue(reader_);
        if (value != nullptr)
            stack_.back().text += reinterpret_cast<const char *>(value);
    }

    bool open(ReadError *failure)
    {
        Open element;
        element.node.tag = name(xmlTextReaderConstLocalName(reader_));
        element.node.ns = name(xmlTextReaderConstNamespaceUri(reader_));
        bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
        if (xmlTextReaderHasAttributes(reader_) == 1) {
            Prefixes declared;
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
                auto op = op_from_name(value ? value : "");
                if (!op) {
                    std::string attribute = reinterpret_cast<const char *>(xmlTextReaderConstName(reader_));
                    xmlTextReaderMoveToElement(reader_);
                    failure->set = true;
                    failure->text =
                        attribute_position(reinterpret_cast<const char *>(xmlTextReaderConstName(reader_)), attribute) +
                        "unknown operation '" + (value ? value : "") + "'";
                    return false;
                }
                element.node.op = *op;
                element.node.flags |= 0x10;
            }
            xmlTextReaderMoveToElement(reader_);
            if (!declared.empty()) {
                element.prefixes = static_cast<int>(prefix_lists_.size());
                prefix_lists_.push_back(std::move(declared));
            }
        }
        stack_.push_back(std::move(element));
        if (empty)
            close();
        return true;
    }

    void close()
    {
        if (stack_.empty())
            return;
        size_t depth = stack_.size() - 1;
        Open &element = stack_.back();
        std::vector<Pending> &kids = level(depth + 1);
        if (!kids.empty()) {
            DataNode *array = impl_.arena.nodes(kids.size());
            for (size_t i = 0; i < kids.size(); ++i)
                place(&array[i], kids[i]);
            element.node.children = array;
            element.node.child_count = static_cast<uint32_t>(kids.size());
            element.node.flags |= 0x40;
            kids.clear();
        } else if (element.has_text) {
            element.node.value = impl_.arena.text(element.text);
            element.node.flags |= 0x02;
        }
        level(depth).push_back(Pending{element.node, element.prefixes});
        stack_.pop_back();
    }

    // Puts a finished element at its final address.
    void place(DataNode *slot, Pending &pending)
    {
        *slot = pending.node;
        adopt_children(slot);
        if (pending.prefixes >= 0)
            impl_.prefixes.emplace(slot, std::move(prefix_lists_[pending.prefixes]));
    }

    SourceTree::Impl &impl_;
    xmlTextReaderPtr reader_;
    std::string_view input_;
    std::vector<Open> stack_;
    std::vector<std::vector<Pending>> levels_;   // finished elements waiting for their parent, per depth
    std::vector<Prefixes> prefix_lists_;
    std::unordered_map<const xmlChar *, const char *> names_;
};

void init_libxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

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
    if (node->flags & 0x10) {
        const char *op = op_name(node->op);
        if (!nc_declared)
            out += std::string(" xmlns:nc=\"") + NETCONF_BASE_NS + "\"";
        out += std::string(" nc:operation=\"") + (op ? op : std::to_string(node->op)) + "\"";
    }
    bool has_children = (node->flags & 0x40) && node->children != nullptr && node->child_count > 0;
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

int32_t effective_op(const DataNode *node)
{
    for (; node != nullptr; node = node->parent)
        if (node->flags & 0x10)
            return node->op;
    return -1;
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

DataNode *append_child(Arena &arena, std::unordered_map<const DataNode *, Prefixes> *prefixes, DataNode *parent,
                       std::string_view tag, const char *ns, const char *value)
{
    bool has = (parent->flags & 0x40) && parent->children != nullptr;
    uint32_t count = has ? parent->child_count : 0;
    DataNode *array = arena.nodes(count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        array[i] = parent->children[i];
        adopt_children(&array[i]);
        if (prefixes != nullptr) {
            auto it = prefixes->find(&parent->children[i]);
            if (it != prefixes->end()) {
                Prefixes moved = std::move(it->second);
                prefixes->erase(it);
                (*prefixes)[&array[i]] = std::move(moved);
            }
        }
    }
    DataNode *added = &array[count];
    added->tag = arena.intern(tag);
    added->ns = ns ? arena.intern(ns) : nullptr;
    added->parent = parent;
    if (value != nullptr) {
        added->value = arena.text(value);
        added->flags |= 0x02;
    }
    parent->children = array;
    parent->child_count = count + 1;
    parent->flags |= 0x40;
    return added;
}

DataNode *SourceTree::Impl::append_child(DataNode *parent, std::string_view tag, const char *ns, const char *value)
{
    std::lock_guard<std::mutex> lock(grow_mutex);
    return yhost::append_child(arena, &prefixes, parent, tag, ns, value);
}

// ---------------------------------------------------------------- SourceTree
SourceTree::SourceTree() : impl_(std::make_unique<Impl>()) {}

SourceTree::SourceTree(const NodeSpec &root) : impl_(std::make_unique<Impl>())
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
    xmlTextReaderPtr reader =
        xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kReadOptions);
    if (reader == nullptr) {
        *error = "line 1, column 1: cannot start the XML reader";
        return nullptr;
    }
    std::unique_ptr<SourceTree> tree(new SourceTree());
    bool ok = Reader(*tree->impl_, reader, xml).run(error);
    xmlFreeTextReader(reader);
    if (!ok)
        return nullptr;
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
    if (depth == 2 || !(node->flags & 0x40) || node->children == nullptr)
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
