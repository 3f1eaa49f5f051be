// The device: its two YANG contexts, the plug-in, the datastore, and the live sessions.
#pragma once

#include <libyang/libyang.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "access.hpp"
#include "bridge.hpp"
#include "datastore.hpp"
#include "options.hpp"

struct nc_session;
struct nc_server_reply;

namespace ymapd
{

// The live sessions by id, so that kill-session can find another session.  A session leaves the map
// before it is freed, under the same mutex, so a kill never touches a freed session.
class Sessions
{
  public:
    void add(uint32_t id, nc_session *session);
    void remove(uint32_t id);
    // Ends session `id` on behalf of `by`; false when there is no such session.
    bool kill(uint32_t id, uint32_t by);

  private:
    std::mutex mutex_;
    std::map<uint32_t, nc_session *> sessions_;
};

struct Device {
    Options options;
    ly_ctx *ietf_ctx = nullptr;   // what clients see: ietf-netconf, ietf-netconf-acm
    ly_ctx *native_ctx = nullptr; // the native models the datastore holds
    Bridge bridge;
    Datastore datastore;
    Sessions sessions;
    AccessControl access;
};

// Loads the modules, the plug-in and the datastore; false with the reason and the exit status.
bool open_device(Device *device, std::string *error, int *status);
void close_device(Device *device);

// Answers one RPC of `session` (the one place every operation is dispatched).
nc_server_reply *dispatch(Device &device, lyd_node *rpc, nc_session *session);

// Serves NETCONF over SSH until `stop` is set; false with the reason when it cannot start.
bool serve(Device &device, const std::atomic<bool> *stop, std::string *error);

} // namespace ymapd
