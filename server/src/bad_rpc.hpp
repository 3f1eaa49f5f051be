// Why a well-formed RPC did not parse, told from the message itself and the YANG context's schema,
// as the NETCONF error a client expects: an operation the device does not serve, an unknown element
// or namespace inside one, a datastore other than running, a parameter of a value its type refuses.
#pragma once

#include <string>

#include "refusal.hpp"

struct ly_ctx;
struct lyd_node;

namespace ymapd
{

// The operations of ietf-netconf the device answers (every other one is operation-not-supported).
bool serves_operation(const std::string &name);

// The message-id of the rpc message `xml` (NUL-terminated) read as plain XML (`*has_id` false when
// the <rpc> has none); false when it is not well-formed XML or not an <rpc> of the base namespace.
bool rpc_message_id(const char *xml, std::string *message_id, bool *has_id);

// Looks at the rpc message `xml` (NUL-terminated) against the modules of `ctx` and describes the
// first fault it finds in `*refusal`.  False when it finds none it can name (the text is not XML,
// not an rpc, or its fault is of another kind): the NETCONF library's own answer then stands.
bool classify_bad_rpc(const ly_ctx *ctx, const char *xml, Refusal *refusal);

// A parameter of the parsed operation `operation` that its schema makes mandatory and the request
// leaves out (missing-element), or one given more than once (bad-element), named in `*refusal`;
// the operation's parser checks neither.
bool missing_or_repeated(const lyd_node *operation, Refusal *refusal);

} // namespace ymapd
