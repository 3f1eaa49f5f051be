/*
 * Puts a UTC timestamp and the program's name before a message and writes it to standard error.
 */
#include "log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace ymapd
{

void log_line(const std::string &text)
{
    char stamp[32];
    time_t now = time(nullptr);
    struct tm parts {
    };
    gmtime_r(&now, &parts);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::string line = std::string(stamp) + " ymap-nacmd: " + text + "\n";
    const char *at = line.data();
    size_t left = line.size();
    // A short write sends the rest on the next turn; after an error other than EINTR the rest is
    // dropped.
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace ymapd
