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

// Whether a value below `node` holds a line break: its lines are then not all libyang's to indent.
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

// The entry printed with its ancestors, their lines cut off: for an entry whose values span lines,
// where only libyang knows which lines are its own.
std::string printed_in_place(const lyd_node *entry, int depth)
{
    lyd_node *copy = nullptr;
    if (lyd_dup_single(entry, nullptr, LYD_DUP_RECURSIVE | LYD_DUP_WITH_PARENTS, &copy) != LY_SUCCESS)
        return "";
    lyd_node *root = copy;
    while (lyd_parent(root) != nullptr)
        root = lyd_parent(root);
    std::string text = printed(root);
    lyd_free_all(root);
    size_t start = 0, end = text.size();
    for (int i = 1; i < depth; ++i) {
        start = text.find('\n', start) + 1;  // an ancestor's start tag
        end = text.rfind('\n', end - 2) + 1; // an ancestor's end tag
    }
    return start < end ? text.substr(start, end - start) : "";
}

std::string ConfigText::print_entry(const lyd_node *entry, int depth)
{
    if (depth > 1 && multi_line_value(entry))
        return printed_in_place(entry, depth);
    std::string text = printed(entry);
    drop_namespace(entry, &text);
    indent(&text, depth);
    return text;
}

void ConfigText::reset(const lyd_node *tree)
{
    entries_.clear();
    for (const lyd_node *top = tree; top != nullptr; top = top->next)
        for (const lyd_node *level = lyd_child(top); level != nullptr; level = level->next)
            for (const lyd_node *entry = lyd_child(level); entry != nullptr; entry = entry->next)
                if (written(entry))
                    entries_[entry] = print_entry(entry, kEntryDepth);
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
    if (depth == kEntryDepth) {
        if (auto made = fresh.find(node); made != fresh.end())
            *out += made->second;
        else if (auto kept = entries_.find(node); kept != entries_.end())
            *out += kept->second;
        else
            *out += print_entry(node, depth);
        return;
    }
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

void ConfigText::forget(const lyd_node *removed, int depth)
{
    if (depth == kEntryDepth)
        entries_.erase(removed);
    else if (depth < kEntryDepth)
        for (const lyd_node *child = lyd_child(removed); child != nullptr; child = child->next)
            forget(child, depth + 1);
}

} // namespace ymapd
