// Log lines of the device, on standard error, one write per line so that threads never interleave.
#pragma once

#include <string>

namespace ymapd
{

void log_line(const std::string &text);

} // namespace ymapd
