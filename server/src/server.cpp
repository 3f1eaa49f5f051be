// The NETCONF transport: the YANG contexts, SSH with public keys only, one accepting loop and a few
// threads polling the sessions.
#include <libnetconf2/log.h>
#include <libnetconf2/messages_server.h>
#include <libnetconf2/session_server.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device.hpp"
#include "log.hpp"

namespace ymapd
{

namespace
{

// The endpoint calls in set_up_ssh all find the same endpoint by this name, so address, port, host
// key and login method must keep using this one constant.
constexpr const char *kEndpoint = "ssh";
// An RPC is answered on the thread that polled it, so a slow one occupies a single poller while
// the others go on serving other sessions.
constexpr int kPollThreads = 4;

Device *serving = nullptr; // the device the libnetconf2 callbacks answer for

// ---------------------------------------------------------------- modules
bool load(ly_ctx *ctx, const char *name, const char *revision, const char **features, std::string *error)
{
    // A null `revision` takes the newest one found, and null `features` enables none.
    if (ly_ctx_load_module(ctx, name, revision, features) != nullptr)
        return true;
    *error = std::string("cannot load the module ") + name + ": " + libyang_error(ctx);
    return false;
}

// Fills two separate contexts: `ietf_ctx` is what serve gives the NETCONF server, `native_ctx`
// what open_device gives the datastore. The first failure stops the chain and leaves its reason in
// `*error`; contexts already made stay in `device` for close_device to destroy.
bool load_contexts(Device *device, std::string *error)
{
    const char *dir = device->options.yang_dir.c_str();
    // The flag keeps libyang from also searching the working directory, so where the daemon is
    // started does not change which modules load.
    if (ly_ctx_new(dir, LY_CTX_DISABLE_SEARCHDIR_CWD, &device->ietf_ctx) != LY_SUCCESS ||
        ly_ctx_new(dir, LY_CTX_DISABLE_SEARCHDIR_CWD, &device->native_ctx) != LY_SUCCESS) {
        *error = std::string("cannot make a YANG context on ") + dir;
        return false;
    }
    static const char *netconf_features[] = {"writable-running", "rollback-on-error", "validate", nullptr};
    return load(device->ietf_ctx, "ietf-netconf", "2011-06-01", netconf_features, error) &&
           load(device->ietf_ctx, "ietf-netconf-acm", "2018-02-14", nullptr, error) &&
           load(device->native_ctx, "Tarsel-ZEPH-QM-aaa-nacm-cfg", nullptr, nullptr, error) &&
           load(device->native_ctx, "Tarsel-ZEPH-QM-aaa-nacm-oper", nullptr, nullptr, error);
}

// ---------------------------------------------------------------- libnetconf2 callbacks
nc_server_reply *on_rpc(lyd_node *rpc, nc_session *session)
{
    // The callback receives no Device, hence the global `serving`, which serve sets before any
    // session can exist.
    return dispatch(*serving, rpc, session);
}

// serve sets the verbosity to warnings, so "note" only appears if that level is raised. `session`
// is null for messages that belong to no session.
void on_message(const nc_session *session, NC_VERB_LEVEL level, const char *message)
{
    const char *kind = level == NC_VERB_ERROR ? "error" : level == NC_VERB_WARNING ? "warning" : "note";
    std::string text = std::string("netconf ") + kind + ": ";
    if (session != nullptr)
        text += "session " + std::to_string(nc_session_get_id(session)) + ": ";
    log_line(text + message);
}

// libnetconf2 frees the path it is given, so it gets a copy and never the string inside the
// options. A failed copy is reported by the nonzero return.
int host_key(const char *, void *user_data, char **path, char **data, NC_SSH_KEY_TYPE *type)
{
    *path = strdup(static_cast<const std::string *>(user_data)->c_str());
    *data = nullptr;
    *type = NC_SSH_KEY_UNKNOWN;
    return *path == nullptr ? 1 : 0;
}

bool set_up_ssh(Device &device, std::string *error)
{
    const Options &o = device.options;
    // Checked at start because the callback merely hands over a path; an unreadable key would
    // otherwise show up only when a client connects.
    if (access(o.host_key.c_str(), R_OK) != 0) {
        *error = "cannot read the host key " + o.host_key + ": " + strerror(errno);
        return false;
    }
    // The pointer is kept and read at later handshakes, so `device.options` must outlive the
    // server. The const_cast only fits the `void *` parameter: host_key reads the string as const.
    nc_server_ssh_set_hostkey_clb(host_key, const_cast<std::string *>(&o.host_key), nullptr);
    if (nc_server_add_endpt(kEndpoint, NC_TI_LIBSSH) != 0 ||
        nc_server_endpt_set_address(kEndpoint, o.address.c_str()) != 0 ||
        nc_server_endpt_set_port(kEndpoint, static_cast<uint16_t>(o.port)) != 0) {
        *error = "cannot listen on " + o.address + ":" + std::to_string(o.port);
        return false;
    }
    if (nc_server_ssh_endpt_add_hostkey(kEndpoint, "host-key", -1) != 0 ||
        nc_server_ssh_endpt_set_auth_methods(kEndpoint, NC_SSH_AUTH_PUBLICKEY) != 0) {
        *error = "cannot set up SSH on the endpoint";
        return false;
    }
    for (const auto &[user, key] : o.users)
        if (access(key.c_str(), R_OK) != 0 || nc_server_ssh_add_authkey_path(key.c_str(), user.c_str()) != 0) {
            *error = "cannot use the public key " + key + " of user " + user;
            return false;
        }
    return true;
}

// ---------------------------------------------------------------- sessions
void end_session(Device &device, nc_pollsession *ps, nc_session *session)
{
    uint32_t id = nc_session_get_id(session);
    device.sessions.remove(id);
    device.datastore.release(id);
    nc_ps_del_session(ps, session);
    log_line("session " + std::to_string(id) + " closed");
    nc_session_free(session, nullptr);
}

void poll_sessions(Device &device, nc_pollsession *ps, const std::atomic<bool> *stop)
{
    while (!*stop) {
        nc_session *session = nullptr;
        // Waits at most 100 ms, which bounds how long an idle poller takes to notice `*stop`.
        int result = nc_ps_poll(ps, 100, &session);
        if (result & (NC_PSPOLL_SESSION_TERM | NC_PSPOLL_SESSION_ERROR))
            end_session(device, ps, session);
        else if (result & (NC_PSPOLL_NOSESSIONS | NC_PSPOLL_ERROR))
            usleep(20 * 1000);
    }
}

void accept_sessions(Device &device, nc_pollsession *ps, const std::atomic<bool> *stop)
{
    while (!*stop) {
        nc_session *session = nullptr;
        NC_MSG_TYPE result = nc_accept(200, &session);
        // A timeout or a failed handshake also ends up here; the loop then just looks at `*stop`
        // again.
        if (result != NC_MSG_HELLO || session == nullptr)
            continue;
        uint32_t id = nc_session_get_id(session);
        const char *user = nc_session_get_username(session);
        // Registered before it joins the poll set: from then on a poller may end the session at
        // any moment, and its removal must find the entry. Added afterwards, the entry could
        // outlast the session.
        device.sessions.add(id, session);
        if (nc_ps_add_session(ps, session) != 0) {
            device.sessions.remove(id);
            nc_session_free(session, nullptr);
            continue;
        }
        log_line("session " + std::to_string(id) + " opened for user " + (user ? user : "?"));
    }
}

} // namespace

void Sessions::add(uint32_t id, nc_session *session)
{
    std::lock_guard<std::mutex> hold(mutex_);
    sessions_[id] = session;
}

void Sessions::remove(uint32_t id)
{
    std::lock_guard<std::mutex> hold(mutex_);
    sessions_.erase(id);
}

// Only marks the session; a poller then sees it as terminated and frees it through end_session.
// Holding the mutex throughout keeps the pointer valid, since end_session must pass
// Sessions::remove before freeing. False when no session has that id.
bool Sessions::kill(uint32_t id, uint32_t by)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end())
        return false;
    nc_session_set_term_reason(it->second, NC_SESSION_TERM_KILLED);
    nc_session_set_killed_by(it->second, by);
    nc_session_set_status(it->second, NC_STATUS_INVALID);
    return true;
}

// `*status` is set to the code of the stage about to run, so each early return already carries the
// right exit code: kExitStart for contexts and plugin, kExitDatastore for the datastore, 0 at the
// end.
bool open_device(Device *device, std::string *error, int *status)
{
    // libyang keeps only its last error and prints nothing itself; the text reaches the user
    // through `*error`.
    ly_log_options(LY_LOSTORE_LAST);
    *status = kExitStart;
    if (!load_contexts(device, error) || !device->bridge.load(device->options.plugin, error))
        return false;
    device->bridge.set_log(device->options.log);
    *status = kExitDatastore;
    if (!device->datastore.open(device->native_ctx, device->options.datastore, error))
        return false;
    *status = 0;
    return true;
}

void close_device(Device *device)
{
    // Unloading comes before the contexts are destroyed, because libyang data points into the
    // schema of its context.
    device->access.unload();
    device->datastore.unload();
    ly_ctx_destroy(device->ietf_ctx);
    ly_ctx_destroy(device->native_ctx);
    device->ietf_ctx = device->native_ctx = nullptr;
}

bool serve(Device &device, const std::atomic<bool> *stop, std::string *error)
{
    serving = &device;
    nc_verbosity(NC_VERB_WARNING);
    nc_set_print_clb_session(on_message);
    if (nc_server_init(device.ietf_ctx) != 0) {
        *error = "cannot start the NETCONF server";
        return false;
    }
    nc_set_global_rpc_clb(on_rpc);
    if (!set_up_ssh(device, error)) {
        nc_server_destroy();
        return false;
    }
    nc_pollsession *ps = nc_ps_new();
    log_line("listening on " + device.options.address + ":" + std::to_string(device.options.port) + ", datastore " +
             device.datastore.path());
    std::vector<std::thread> pollers;
    for (int i = 0; i < kPollThreads; ++i)
        pollers.emplace_back(poll_sessions, std::ref(device), ps, stop);
    // Runs on the calling thread until `*stop` is set. Once it returns no session can be added,
    // and after the joins nothing else uses `ps`.
    accept_sessions(device, ps, stop);
    for (std::thread &t : pollers)
        t.join();
    // Every RPC in progress has been answered (its commit is whole on disk); close what is left.
    for (uint16_t i = nc_ps_session_count(ps); i > 0; --i) {
        // Nothing leaves `ps` in this loop, so the indexes hold: with three sessions it visits 2,
        // 1, 0.
        nc_session *session = nc_ps_get_session(ps, static_cast<uint16_t>(i - 1));
        if (session != nullptr)
            device.sessions.remove(nc_session_get_id(session));
    }
    // The 1 asks for all sessions to be freed, not just the invalid ones; nc_ps_free alone would
    // not free them.
    nc_ps_clear(ps, 1, nullptr);
    nc_ps_free(ps);
    nc_server_destroy();
    log_line("stopped");
    return true;
}

} // namespace ymapd
