// Heap allocations counted while a walk runs: this executable replaces malloc and the global
// operator new, forwarding to the C library's allocator.  An allocation is the library's when its
// immediate caller lies in the library's code.
#pragma once

#include <cstdint>

namespace alloc
{

struct Counts {
    uint64_t total = 0;   // every allocation made while counting (host and library)
    uint64_t library = 0; // those called from the library's own code
};

// The address range of the library's code.
void set_library_range(uintptr_t begin, uintptr_t end);
void start();
Counts stop();

} // namespace alloc
