// A guard on every NETCONF byte stream the SSH transport reads.  libnetconf2 2.0 crashes on a chunk
// header it cannot parse (a chunk size of 0 or no digits), and buffers a message of any size; this
// guard sits between it and libssh (the device defines ssh_channel_read, which libnetconf2 calls, and
// forwards to libssh's), checks the framing of each channel as it is read, and fails the read of a
// stream that breaks it: the session then ends as on any transport error.
#include <dlfcn.h>
#include <libssh/libssh.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "framing.hpp"

namespace ymapd
{

namespace
{

std::mutex streams_mutex;
std::unordered_map<const void *, FramingCheck> streams;

using ReadFn = int (*)(ssh_channel, void *, uint32_t, int);
using FreeFn = void (*)(ssh_channel);

template <typename Fn> Fn next_symbol(const char *name)
{
    void *found = dlvsym(RTLD_NEXT, name, "LIBSSH_4_5_0");
    if (found == nullptr)
        found = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<Fn>(found);
}

} // namespace

} // namespace ymapd

extern "C" int ssh_channel_read(ssh_channel channel, void *dest, uint32_t count, int is_stderr)
{
    static const ymapd::ReadFn real = ymapd::next_symbol<ymapd::ReadFn>("ssh_channel_read");
    int got = real(channel, dest, count, is_stderr);
    if (got <= 0 || is_stderr)
        return got;
    std::lock_guard<std::mutex> hold(ymapd::streams_mutex);
    ymapd::FramingCheck &check = ymapd::streams[channel];
    if (check.feed(static_cast<const char *>(dest), static_cast<size_t>(got)))
        return got;
    return SSH_ERROR;
}

extern "C" void ssh_channel_free(ssh_channel channel)
{
    static const ymapd::FreeFn real = ymapd::next_symbol<ymapd::FreeFn>("ssh_channel_free");
    {
        std::lock_guard<std::mutex> hold(ymapd::streams_mutex);
        ymapd::streams.erase(channel);
    }
    real(channel);
}
