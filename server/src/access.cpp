#include "access.hpp"

namespace ymapd
{

bool authorize_operation(const Caller &, const lyd_node *, Refusal *)
{
    return true;
}

bool authorize_edit(const Caller &, const lyd_node *, const std::string &, Refusal *)
{
    return true;
}

bool prunes_replies(const Caller &)
{
    return false;
}

void prune_reply(const Caller &, lyd_node **) {}

} // namespace ymapd
