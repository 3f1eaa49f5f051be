// Writing whole buffers to a file descriptor, for the programs built on the host.
#pragma once

#include <cstddef>
#include <string>

namespace yhost
{

// Writes all `size` bytes of `data` to `fd`, again after an interrupted or short write; false (with
// errno set) when a write fails.
bool write_all(int fd, const char *data, size_t size);

// Lets the pipe at `fd` hold `size` bytes where it holds fewer and the system allows it, so that a
// large output passes in a few large steps rather than many small ones (each a switch to the reader
// and back); nothing when `fd` is not a pipe.  errno is left as it was.
void widen_pipe(int fd, size_t size);

// Appends everything `fd` holds from where it stands to its end onto `text`, again after an
// interrupted read; false (with errno set) when a read fails.
bool read_all(int fd, std::string *text);

} // namespace yhost
