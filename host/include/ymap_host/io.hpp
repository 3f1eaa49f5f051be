// Writing whole buffers to a file descriptor, for the programs built on the host.
#pragma once

#include <cstddef>
#include <string>

namespace yhost
{

// Writes all `size` bytes of `data` to `fd`, again after an interrupted or short write; false (with
// errno set) when a write fails.
bool write_all(int fd, const char *data, size_t size);

// Appends everything `fd` holds from where it stands to its end onto `text`, again after an
// interrupted read; false (with errno set) when a read fails.
bool read_all(int fd, std::string *text);

} // namespace yhost
