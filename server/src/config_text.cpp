#include "config_text.hpp"

#include <cstdlib>
#include <cstring>

namespace ymapd
{

namespace
{

std::string printed(const lyd_node *node)
{
    char *text = nullptr;
    if (lyd_print_mem(&text, node, LYD_XML, 0) != LY_SUCCESS || text == nullptr)
        return "";
    std::string out(text);
    free(text);
    return out;
}

// Whether a value below `node` holds a line break: its lines are then not all libyang's to indent,
// and the entry is joined from its children each time instead of kept.
bool multi_line_value(const lyd_node *node)
{
    const lyd_node *elem;
    LYD_TREE_DFS_BEGIN(node, elem)
    {
        if (elem->schema != nullptr && (elem->schema->nodetype & LYD_NODE_TERM) &&
            strpbrk(lyd_get_value(elem), "\r\n") != nullptr)
            return true;
        LYD_TREE_DFS_END(node, elem);
    }
    return false;
}

// Drops the namespace declaration libyang writes on the element printed alone, when its parent
// already declares it.
void drop_namespace(const lyd_node *node, std::string *text)
{
    const lyd_node *parent = lyd_parent(node);
    if (parent == nullptr || node->schema == nullptr || parent->schema == nullptr ||
        parent->schema->module != node->schema->module)
        return;
    std::string declaration = std::string(" xmlns=\"") + node->schema->module->ns + "\"";
    size_t tag_end = text->find('>');
    size_t at = text->find(declaration);
    if (at != std::string::npos && at < tag_end)
        text->erase(at, declaration.size());
}

// Indents every line (no value of the text spans lines).
void indent(std::string *text, int depth)
{
    std::string pad(static_cast<size_t>(2 * (depth - 1)), ' ');
    if (pad.empty() || text->empty())
        return;
    std::string out;
    out.reserve(text->size() + text->size() / 8);
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        end = end == std::string::npos ? text->size() : end + 1;
        out += pad;
        out.append(*text, start, end - start);
        start = end;
    }
    text->swap(out);
}

// A container that stands only for its children is not written without them.
bool written(const lyd_node *node)
{
    if (node->flags & LYD_DEFAULT)
        return false;
    return !(node->schema->nodetype & LYD_NODE_INNER) || lyd_child(node) != nullptr ||
           (node->schema->nodetype == LYS_CONTAINER && (node->schema->flags & LYS_PRESENCE));
}

} // namespace

int ConfigText::depth(const lyd_node *node)
{
    int depth = 0;
    for (; node != nullptr; node = lyd_parent(node))
        ++depth;
    return depth;
}

std::string ConfigText::print_entry(const lyd_node *node, int depth)
{
    std::string text = printed(node);
    drop_namespace(node, &text);
    if (node->schema->nodetype & LYD_NODE_TERM)
        text.insert(0, static_cast<size_t>(2 * (depth - 1)), ' '); // one element: its line breaks are its value's
    else
        indent(&text, depth);
    return text;
}

bool ConfigText::is_entry(const lyd_node *node)
{
    return node->schema != nullptr && node->schema->nodetype == LYS_LIST && lyd_parent(node) != nullptr;
}

void ConfigText::reset(const lyd_node *tree)
{
    entries_.clear();
    for (const lyd_node *top = tree; top != nullptr; top = top->next) {
        const lyd_node *node;
        LYD_TREE_DFS_BEGIN(top, node)
        {
            if (is_entry(node) && written(node) && !multi_line_value(node))
                entries_[node] = print_entry(node, depth(node));
            LYD_TREE_DFS_END(top, node);
        }
    }
}

std::string ConfigText::join(const lyd_node *node, const EntryTexts &fresh) const
{
    std::string out;
    assemble(node, depth(node), fresh, &out);
    return out;
}

void ConfigText::text(const lyd_node *tree, const EntryTexts &fresh, std::string *out)
{
    out->clear();
    out->reserve(size_hint_ + size_hint_ / 64 + 4096); // one allocation, not a copy at each doubling
    for (const lyd_node *top = tree; top != nullptr; top = top->next)
        append(top, 1, fresh, out);
    size_hint_ = out->size();
}

void ConfigText::append(const lyd_node *node, int depth, const EntryTexts &fresh, std::string *out) const
{
    if (!written(node))
        return;
    if (is_entry(node)) {
        if (auto made = fresh.find(node); made != fresh.end()) {
            *out += made->second;
            return;
        }
        if (auto kept = entries_.find(node); kept != entries_.end()) {
            *out += kept->second;
            return;
        }
    }
    assemble(node, depth, fresh, out);
}

// A term, or an inner node without children, as libyang prints it; any other inner node as its tags
// around its children's texts.
void ConfigText::assemble(const lyd_node *node, int depth, const EntryTexts &fresh, std::string *out) const
{
    if (!(node->schema->nodetype & LYD_NODE_INNER) || lyd_child(node) == nullptr) {
        *out += print_entry(node, depth);
        return;
    }
    std::string pad(static_cast<size_t>(2 * (depth - 1)), ' ');
    const lyd_node *parent = lyd_parent(node);
    *out += pad + "<" + node->schema->name;
    if (parent == nullptr || parent->schema->module != node->schema->module)
        *out += std::string(" xmlns=\"") + node->schema->module->ns + "\"";
    *out += ">\n";
    for (const lyd_node *child = lyd_child(node); child != nullptr; child = child->next)
        append(child, depth + 1, fresh, out);
    *out += pad + "</" + node->schema->name + ">\n";
}

void ConfigText::keep(EntryTexts fresh)
{
    for (auto &[node, text] : fresh)
        entries_[node] = std::move(text);
}

void ConfigText::forget(const lyd_node *removed)
{
    const lyd_node *node;
    LYD_TREE_DFS_BEGIN(removed, node)
    {
        if (is_entry(node) || node == removed)
            entries_.erase(node);
        LYD_TREE_DFS_END(removed, node);
    }
}

} // namespace ymapd
