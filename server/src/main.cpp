// ymap-nacmd: a NETCONF device whose access-control configuration is served in ietf-netconf-acm
// terms and stored in the native model, every request translated by the mapping plug-in.
#include <csignal>
#include <cstdio>
#include <string>

#include "device.hpp"
#include "log.hpp"
#include "options.hpp"

namespace
{

volatile sig_atomic_t stop_requested = 0;
volatile int stop_flag = 0;

void on_stop(int)
{
    stop_requested = 1;
    stop_flag = 1;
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
