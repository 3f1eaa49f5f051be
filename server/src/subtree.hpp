// NETCONF subtree filtering (RFC 6241 section 6) on XML text.
#pragma once

#include <string>

struct ly_ctx;

namespace ymapd
{

// Selects from `data` (zero or more top elements) what the subtree filter `filter` (the content of a
// <filter type="subtree">: zero or more top elements) selects: containment nodes descend, selection
// nodes (empty elements) take the whole subtree, content-match nodes (leaves with text) keep a sibling
// set only when they all match, and beside selection or containment nodes select only the data leaves
// they match (so of a leaf-list, only the entries of that value); a set of content-match nodes alone
// keeps all of its siblings.  A filter element without a namespace matches any.  The result is the
// selected top elements one after another.  False with the reason when either text is not XML.
//
// With a schema `widen_by` the selection is wider, never narrower: a container node whose filter
// holds content-match leaves only (say <rule-type><type>protocol-operation</type><value>get</value>
// </rule-type>) also counts as a content match of its sibling set, so that a list entry it matches
// in is selected whole.  That is the form the native model gives an IETF content match on one leaf
// of an entry (rpc-name, path, access-operations, a rule list's group); the IETF filter applied
// afterwards then finds all the entry's siblings it must return.
bool subtree_filter(const std::string &data, const std::string &filter, std::string *out, std::string *error,
                    const ly_ctx *widen_by = nullptr);

} // namespace ymapd
