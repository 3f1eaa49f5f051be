// Where access control takes part in a request.  Each hook gets the session and its user name; today
// every hook permits everything and prunes nothing.  A denial is a Refusal with tag "access-denied";
// the caller counts it in the native counters (Datastore::count_denied_operation / _data_write).
#pragma once

#include <libyang/libyang.h>

#include <cstdint>
#include <string>

#include "refusal.hpp"

namespace ymapd
{

struct Caller {
    uint32_t session = 0;
    std::string user;
};

// Before any protocol operation runs (`rpc` is the operation node, e.g. get-config).
bool authorize_operation(const Caller &caller, const lyd_node *rpc, Refusal *refusal);

// The IETF edit of an edit-config, before it is translated or stored.  `edit` is the IETF config
// parsed against ietf-netconf-acm (null when it does not parse, in which case the translation refuses
// it); `xml` is the config as the client sent it, with its operation attributes.
bool authorize_edit(const Caller &caller, const lyd_node *edit, const std::string &xml, Refusal *refusal);

// Whether the replies of this caller's reads go through prune_reply.  Those that do not are sent as
// the XML the translation made, without being parsed into a tree (a large reply costs about half).
bool prunes_replies(const Caller &caller);

// The IETF reply of a get or get-config as a tree, after the client's filter and before it is sent:
// may remove what the caller may not read.
void prune_reply(const Caller &caller, lyd_node **reply);

} // namespace ymapd
