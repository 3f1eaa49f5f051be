// Replies to reads that access control prunes.
#pragma once

#include <string>

#include "access.hpp"
#include "refusal.hpp"

namespace ymapd
{

struct Device;

// The IETF data of a get (`with_state`) or get-config of everything, less every node the caller may
// not read, as XML.  It is made from the IETF tree of the configuration that the request's policy
// was read from (kept once per committed change), copied, with the counters added for a get: a
// pruned read translates only the counters.  With `whole` (no filter), the warnings for stored data
// that has no IETF form are logged, as for any read of everything.
bool pruned_read(const Device &device, const Guard &guard, bool with_state, bool whole, std::string *ietf,
                 Refusal *refusal);

} // namespace ymapd
