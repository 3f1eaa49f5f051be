/*
 * Decides whether a request may run, what it may edit and what its reply may show. AccessControl
 * keeps one shared Enforced, rebuilt when the datastore hands out a different configuration
 * object, and guard() wraps it in a Guard for one request. The Guard takes a snapshot for the
 * caller's user, and its authorize and prune methods consult that snapshot. The shared pointer in
 * each Guard keeps its policy and tree alive even if another request replaces them meanwhile.
 */
#include "access.hpp"

#include "device.hpp"
#include "log.hpp"

namespace ymapd
{

namespace
{

Refusal denied(std::string path, bool protocol)
{
    Refusal refusal{"access-denied", std::move(path), "access denied"};
    refusal.protocol = protocol;
    return refusal;
}

} // namespace

// ---------------------------------------------------------------- one request
Guard::Guard(std::shared_ptr<const Enforced> enforced, const Caller &caller, bool recovery)
    : enforced_(std::move(enforced)), caller_(caller), recovery_(recovery)
{
    // The snapshot stays empty both for recovery and for an unreadable policy, so the methods
    // below must test recovery_ before they read a missing snapshot as a denial.
    if (!recovery_ && enforced_ && enforced_->policy)
        snapshot_.emplace(enforced_->policy->snapshot(caller_.user));
}

void Guard::log_denial(const std::string &what, const ymacm::Decision &decision) const
{
    log_line("session " + std::to_string(caller_.session) + " (" + caller_.user + "): access denied to " + what + ": " +
             (snapshot_ ? decision.describe() : "deny: the stored policy could not be read back"));
}

bool Guard::authorize_operation(const lyd_node *rpc, Refusal *refusal) const
{
    if (recovery_)
        return true;
    // An opaque node has no schema; its name becomes "", which never equals close-session, so it
    // is refused.
    const char *name = rpc->schema != nullptr ? rpc->schema->name : "";
    ymacm::Decision decision;
    if (snapshot_ && rpc->schema != nullptr)
        decision = snapshot_->authorize_operation(rpc->schema);
    else // no readable policy (or no operation): only close-session goes through
        decision.permit = std::string(name) == "close-session";
    if (decision.permit)
        return true;
    log_denial(std::string("operation ") + name, decision);
    *refusal = denied("", true);
    return false;
}

bool Guard::authorize_edit(const lyd_node *edit, const std::string &default_operation, Refusal *refusal) const
{
    if (recovery_)
        return true;
    ymacm::EditDecision decision;
    if (snapshot_)
        decision = snapshot_->authorize_edit(edit, enforced_->ietf, default_operation);
    if (decision.decision.permit)
        return true;
    log_denial(std::string(ymacm::access_name(decision.access)) + " of " +
                   (decision.path.empty() ? std::string("the configuration") : decision.path),
               decision.decision);
    *refusal = denied(decision.error_path, false);
    return false;
}

bool Guard::prunes_replies() const
{
    // The order matters: a missing snapshot can mean a null policy, and the short circuit keeps
    // enabled() from being called on it.
    return !recovery_ && (!snapshot_ || enforced_->policy->enabled());
}

// Call this only when prunes_replies() is true: a recovery guard has no snapshot either, and its
// whole reply would be freed here.
void Guard::prune_reply(lyd_node **reply) const
{
    if (snapshot_) {
        snapshot_->prune_unreadable(reply);
        return;
    }
    lyd_free_all(*reply);
    *reply = nullptr;
}

// ---------------------------------------------------------------- the policy in force
Guard AccessControl::guard(const Device &device, const Caller &caller)
{
    const std::string &recovery = device.options.recovery_user;
    // Without the empty check, a caller with an empty user name would match an unset recovery_user
    // and bypass the policy.
    if (!recovery.empty() && caller.user == recovery)
        return Guard(nullptr, caller, true);
    return Guard(enforced(device), caller, false);
}

bool AccessControl::current(const Device &device, const Guard &guard) const
{
    // This compares shared pointers, not text. Recovery is tested first because such a guard holds
    // a null enforced_.
    return guard.recovery() || device.datastore.config_text() == guard.enforced().stored;
}

void AccessControl::unload()
{
    std::lock_guard<std::mutex> one(mutex_);
    // Drops only this reference; a Guard still alive keeps the tree until it is destroyed.
    enforced_.reset();
}

std::shared_ptr<const Enforced> AccessControl::enforced(const Device &device)
{
    Prefixes prefixes;
    std::shared_ptr<const std::string> stored = device.datastore.config_text(&prefixes);
    std::lock_guard<std::mutex> one(mutex_);
    // Pointer identity again: a new string object triggers a read-back even if its text is equal.
    if (!enforced_ || enforced_->stored != stored)
        enforced_ = read_back(device, std::move(stored), prefixes);
    return enforced_;
}

// The stored configuration made IETF by the plug-in, as a get-config of everything would show it,
// and read by the engine.  What cannot be read back denies everything (and says so once).
std::shared_ptr<const Enforced> AccessControl::read_back(const Device &device,
                                                         std::shared_ptr<const std::string> stored,
                                                         const Prefixes &prefixes) const
{
    auto enforced = std::make_shared<Enforced>();
    // Set before anything can fail, so a failed result is cached under this configuration and is
    // neither retried nor logged again on the next request.
    enforced->stored = std::move(stored);
    std::string ietf;
    Refusal refusal;
    const std::string native = enforced->stored ? *enforced->stored : std::string();
    if (!device.bridge.to_ietf(native, kKindGetConfig, prefixes, &ietf, &refusal, true, &enforced->losses)) {
        log_line("access control: cannot read the stored policy back (" + refusal.message +
                 "): every request is denied");
        return enforced;
    }
    const uint32_t options = LYD_PARSE_ONLY | LYD_PARSE_OPAQ | LYD_PARSE_NO_STATE;
    // Empty IETF text skips parsing and leaves the tree null, which is a valid empty configuration
    // and still gets a policy.
    if (!ietf.empty() &&
        lyd_parse_data_mem(device.ietf_ctx, ietf.c_str(), LYD_XML, options, 0, &enforced->ietf) != LY_SUCCESS) {
        log_line("access control: the stored policy is not valid IETF data (" + libyang_error(device.ietf_ctx) +
                 "): every request is denied");
        lyd_free_all(enforced->ietf);
        // Cleared because ~Enforced() frees ietf too.
        enforced->ietf = nullptr;
        return enforced;
    }
    enforced->policy = ymacm::Policy::load(device.ietf_ctx, enforced->ietf);
    if (device.options.log)
        for (const std::string &warning : enforced->policy->warnings())
            log_line("access control: " + warning);
    return enforced;
}

} // namespace ymapd
