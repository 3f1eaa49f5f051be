// Target trees: the tree the plug-in builds through its adds, written out as NETCONF XML or as a flat
// listing.  Each node keeps, through one hash map, the newest child of every name, so an add costs
// the length of its path whatever the size of the tree.
#include "internal.hpp"

namespace yhost {

namespace {

void escape(std::string &out, const std::string &text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
}

std::string op_text(int32_t op)
{
    const char *name = op_name(op);
    return name ? name : std::to_string(op);
}

bool has_operation(const TargetNode &node)
{
    if (node.op)
        return true;
    for (const auto &child : node.children)
        if (has_operation(*child))
            return true;
    return false;
}

struct XmlWriter {
    std::string out;
    bool indent;
    const std::vector<std::pair<std::string, std::string>> &extra;

    void newline()
    {
        if (indent)
            out += '\n';
    }

    void write(const TargetNode &node, const std::string &parent_ns, int depth)
    {
        if (indent)
            out.append(static_cast<size_t>(depth) * 2, ' ');
        out += '<';
        out += node.name;
        if (!node.ns.empty() && node.ns != parent_ns) {
            out += " xmlns=\"";
            escape(out, node.ns, true);
            out += '"';
        }
        if (depth == 0) {
            bool nc_declared = false;
            for (const auto &[prefix, uri] : extra) {
                out += " xmlns:" + prefix + "=\"";
                escape(out, uri, true);
                out += '"';
                nc_declared = nc_declared || prefix == "nc";
            }
            if (!nc_declared && has_operation(node))
                out += std::string(" xmlns:nc=\"") + NETCONF_BASE_NS + "\"";
        }
        if (node.op)
            out += " nc:operation=\"" + op_text(*node.op) + "\"";
        if (node.children.empty()) {
            if (!node.value) {
                out += "/>";
            } else {
                out += '>';
                escape(out, *node.value, false);
                out += "</" + node.name + ">";
            }
            newline();
            return;
        }
        out += '>';
        newline();
        const std::string &ns = node.ns.empty() ? parent_ns : node.ns;
        for (const auto &child : node.children)
            write(*child, ns, depth + 1);
        if (indent)
            out.append(static_cast<size_t>(depth) * 2, ' ');
        out += "</" + node.name + ">";
        newline();
    }
};

void list_paths(std::string &out, std::string &path, const TargetNode &node)
{
    size_t mark = path.size();
    path += '/';
    path += node.name;
    out += path;
    if (node.value)
        out += " = " + *node.value;
    if (node.op)
        out += " [" + op_text(*node.op) + "]";
    out += '\n';
    for (const auto &child : node.children)
        list_paths(out, path, *child);
    path.resize(mark);
}

} // namespace

TargetNode *Target::Impl::find_child(const TargetNode *parent, std::string_view name) const
{
    const auto &children = parent->children;
    if (children.size() <= kScan) {
        for (size_t i = children.size(); i > 0; --i)
            if (children[i - 1]->name == name)
                return children[i - 1].get();
        return nullptr;
    }
    auto it = newest.find(Key{parent, name});
    return it == newest.end() ? nullptr : it->second;
}

TargetNode *Target::Impl::make_child(TargetNode *parent, std::string_view name, const char *ns)
{
    auto node = std::make_unique<TargetNode>();
    node->name.assign(name.data(), name.size());
    if (ns != nullptr)
        node->ns = ns;
    node->parent = parent;
    TargetNode *added = node.get();
    auto &children = parent->children;
    children.push_back(std::move(node));
    if (children.size() == kScan + 1) {
        for (const auto &child : children)   // in order: the newest of a name wins
            newest[Key{parent, child->name}] = child.get();
    } else if (children.size() > kScan + 1) {
        newest[Key{parent, added->name}] = added;
    }
    return added;
}

uint32_t Target::Impl::add(std::string_view path, const char *ns, const char *value, int32_t op, bool list_flag)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.find("//") != std::string_view::npos)
        return E_BAD_PATH;
    TargetNode *at = &root;
    size_t pos = 1;
    while (true) {
        size_t slash = path.find('/', pos);
        bool last = slash == std::string_view::npos;
        std::string_view segment = path.substr(pos, last ? std::string_view::npos : slash - pos);
        TargetNode *existing = find_child(at, segment);
        if (!last) {
            at = existing ? existing : make_child(at, segment, ns);
            pos = slash + 1;
            continue;
        }
        TargetNode *node = (existing && !list_flag) ? existing : make_child(at, segment, ns);
        if (list_flag)
            node->list_entry = true;
        if (value != nullptr)
            node->value = value;
        if (op >= 0)
            node->op = op;
        return 0;
    }
}

void Target::Impl::clear()
{
    newest.clear();
    root.children.clear();
}

Target::Target() : impl_(std::make_unique<Impl>()) {}
Target::~Target() = default;

TargetTree *Target::handle() { return reinterpret_cast<TargetTree *>(impl_.get()); }
const TargetNode &Target::root() const { return impl_->root; }
bool Target::empty() const { return impl_->root.children.empty(); }
void Target::clear() { impl_->clear(); }
Target::Impl &Target::impl() { return *impl_; }

std::string Target::to_xml(bool indent, const std::vector<std::pair<std::string, std::string>> &extra_prefixes) const
{
    XmlWriter writer{std::string(), indent, extra_prefixes};
    for (const auto &top : impl_->root.children)
        writer.write(*top, std::string(), 0);
    return writer.out;
}

std::string Target::to_paths() const
{
    std::string out, path;
    for (const auto &top : impl_->root.children)
        list_paths(out, path, *top);
    return out;
}

} // namespace yhost
