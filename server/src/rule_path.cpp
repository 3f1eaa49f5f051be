#include "rule_path.hpp"

#include <cstddef>

namespace ymapd
{

namespace
{

bool name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool name_char(char c)
{
    return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A YANG identifier from `at`; the position after it, or npos when there is none.
size_t identifier(std::string_view text, size_t at)
{
    if (at >= text.size() || !name_start(text[at]))
        return std::string_view::npos;
    while (++at < text.size() && name_char(text[at])) {
    }
    return at;
}

// `*` or `[prefix:]name` from `at`; the position after it, or npos.
size_t node_name(std::string_view text, size_t at)
{
    if (at < text.size() && text[at] == '*')
        return at + 1;
    size_t end = identifier(text, at);
    if (end != std::string_view::npos && end < text.size() && text[end] == ':')
        end = identifier(text, end + 1);
    return end;
}

// A predicate `[...]` from `at` (on its `[`), with quoted literals and nested brackets balanced and
// something inside; the position after its `]`, or npos.
size_t predicate(std::string_view text, size_t at)
{
    size_t depth = 0;
    bool empty = true;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos)
                return i;
            empty = false;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0)
                return empty ? std::string_view::npos : i + 1;
        } else if (c != ' ' && c != '\t') {
            empty = false;
        }
    }
    return std::string_view::npos;
}

} // namespace

bool rule_path_form(std::string_view text)
{
    if (text == "/")
        return true;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '/')
            return false;
        at = node_name(text, at + 1);
        while (at != std::string_view::npos && at < text.size() && text[at] == '[')
            at = predicate(text, at);
        if (at == std::string_view::npos)
            return false;
    }
    return !text.empty();
}

} // namespace ymapd
