// The text of an access-control rule's path, checked for its form only.
#pragma once

#include <string_view>

namespace ymapd
{

// True when `text` reads as an absolute node-instance-identifier: `/` alone, or `/`-separated steps
// each `[prefix:]name` or `*`, each followed by any number of predicates `[...]` whose quotes and
// brackets are balanced.  Whether the names exist in some module is not looked at.
bool rule_path_form(std::string_view text);

} // namespace ymapd
