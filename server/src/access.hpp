// Access control of the device: the ietf-netconf-acm policy it enforces is its stored native
// configuration read back through the plug-in, loaded into the engine once per committed change.
// Every request takes a Guard, the policy in force when it began seen as the caller's; a change
// committed by any session applies from the next request of every session, the author's included.
#pragma once

#include <libyang/libyang.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datastore.hpp"
#include "refusal.hpp"
#include "ymap_acm/acm.hpp"

namespace ymapd
{

struct Device;

struct Caller {
    uint32_t session = 0;
    std::string user;
};

// The policy as of one committed configuration.
struct Enforced {
    Enforced() = default;
    Enforced(const Enforced &) = delete;
    Enforced &operator=(const Enforced &) = delete;
    ~Enforced() { lyd_free_all(ietf); }

    std::shared_ptr<const std::string> stored; // the committed native configuration it was read from
    lyd_node *ietf = nullptr;                  // that configuration in IETF form (null: empty); the
                                               // source of every pruned reply, read only
    std::vector<std::string> losses;           // warnings for what of it has no IETF form
    std::unique_ptr<ymacm::Policy> policy;     // null when it could not be read back: all is denied
};

// One request's access control.  A recovery session passes everything.
class Guard
{
  public:
    Guard(std::shared_ptr<const Enforced> enforced, const Caller &caller, bool recovery);

    bool recovery() const { return recovery_; }
    const Enforced &enforced() const { return *enforced_; } // not for a recovery session

    // A protocol operation (`rpc` is the operation node, e.g. get-config), before it runs: refused with
    // access-denied (error-type protocol).  The rule that denied it is logged.
    bool authorize_operation(const lyd_node *rpc, Refusal *refusal) const;

    // An IETF edit (parsed with its operation attributes), node by node against the IETF form of the
    // running configuration: refused with access-denied and the path of the first denied node.
    bool authorize_edit(const lyd_node *edit, const std::string &default_operation, Refusal *refusal) const;

    // Whether reads must be pruned (false for a recovery session and a disabled policy).
    bool prunes_replies() const;
    // Removes from an IETF reply every node the caller may not read.
    void prune_reply(lyd_node **reply) const;

  private:
    void log_denial(const std::string &what, const ymacm::Decision &decision) const;

    std::shared_ptr<const Enforced> enforced_;
    Caller caller_;
    bool recovery_;
    std::optional<ymacm::Snapshot> snapshot_; // none for a recovery session or an unreadable policy
};

class AccessControl
{
  public:
    // The guard of one request of `caller`; reads the policy back first when the stored
    // configuration changed since it was last read.
    Guard guard(const Device &device, const Caller &caller);

    // Whether `guard` still holds the policy of the stored configuration.
    bool current(const Device &device, const Guard &guard) const;

    // Frees the policy (before the context of its tree goes).
    void unload();

  private:
    std::shared_ptr<const Enforced> enforced(const Device &device);
    std::shared_ptr<const Enforced> read_back(const Device &device, std::shared_ptr<const std::string> stored,
                                              const Prefixes &prefixes) const;

    std::mutex mutex_; // one read-back at a time; guards enforced_
    std::shared_ptr<const Enforced> enforced_;
};

} // namespace ymapd
