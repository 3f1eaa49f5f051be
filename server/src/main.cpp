// ymap-nacmd: a NETCONF device whose access-control configuration is served in ietf-netconf-acm
// terms and stored in the native model, every request translated by the mapping plug-in.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "device.hpp"
#include "log.hpp"
#include "options.hpp"

namespace
{

// Set by SIGTERM or SIGINT, read by the accepting and polling threads (lock-free, so safe in a handler).
std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set in a signal handler");

void on_stop(int)
{
    stop_flag = true;
}

void install_signals()
{
    struct sigaction action {
    };
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a file-size limit fails the write instead of killing the device
}

} // namespace

int main(int argc, char **argv)
{
    ymapd::Device device;
    int status = ymapd::parse_options(argc, argv, &device.options);
    if (status >= 0)
        return status;
    install_signals();
    std::string error;
    if (!ymapd::open_device(&device, &error, &status)) {
        ymapd::log_line("cannot start: " + error);
        ymapd::close_device(&device);
        return status;
    }
    if (!ymapd::serve(device, &stop_flag, &error)) {
        ymapd::log_line("cannot start: " + error);
        ymapd::close_device(&device);
        return ymapd::kExitStart;
    }
    ymapd::close_device(&device);
    return ymapd::kExitOk;
}
