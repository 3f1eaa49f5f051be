/*
 * Moves whole buffers through file descriptors, retrying calls that a signal interrupts, and can
 * enlarge a pipe's buffer.
 */
#include "ymap_host/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace yhost
{

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may be partial: 10 bytes taken of 16 leave 6 for the next round.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void widen_pipe(int fd, size_t size)
{
    // Widening is best effort, so its failures must not disturb the caller's errno.
    const int saved = errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int now = fcntl(fd, F_GETPIPE_SZ);
        if (now >= 0 && static_cast<size_t>(now) < size)
            (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)); // refused beyond the system's bound: kept as it is
    }
    errno = saved;
}

// Appends; bytes read before a failure stay in the text.
bool read_all(int fd, std::string *text)
{
    char chunk[1 << 16];
    while (true) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0)
            text->append(chunk, static_cast<size_t>(got));
        else if (got == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

} // namespace yhost
