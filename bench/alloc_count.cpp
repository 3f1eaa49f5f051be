/*
 * Counts heap allocations by standing in for the C allocation functions and the global operator
 * new and delete, then handing the work to glibc's `__libc_` entry points. Each allocating
 * replacement passes its own return address to note(), which tests it against the registered code
 * range. start() zeroes the counters and raises the flag; stop() lowers it and returns them. The
 * range must be set before start() for the library count to mean anything. Frees are forwarded
 * uncounted.
 */
#include "alloc_count.hpp"

#include <atomic>
#include <cstddef>
#include <new>

extern "C" {
// Calling plain malloc from the replacements would enter them again without end; these names reach
// the allocator directly.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
}

namespace alloc
{
namespace
{

// Constant-initialized, so allocations made by static constructors before main already find
// counting off.
std::atomic<bool> counting{false};
std::atomic<uint64_t> total{0}, library{0};
// Half-open and empty at first: no address is both >= 0 and < 0, so nothing counts as the
// library's until the range is set. Not atomic, so set it while nothing is being counted.
uintptr_t library_begin = 0, library_end = 0;

// Runs inside every allocation and so must not allocate. The caller is a parameter because a
// return address taken here would depend on whether note() was inlined.
inline void note(void *caller)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    total.fetch_add(1, std::memory_order_relaxed);
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    if (at >= library_begin && at < library_end)
        library.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void set_library_range(uintptr_t begin, uintptr_t end)
{
    library_begin = begin;
    library_end = end;
}

void start()
{
    // Cleared before the flag goes up, so no allocation of the new period is wiped.
    total = 0;
    library = 0;
    counting = true;
}

Counts stop()
{
    counting = false;
    return Counts{total.load(), library.load()};
}

} // namespace alloc

// ---------------------------------------------------------------- the C allocator
extern "C" {

void *malloc(size_t size) noexcept
{
    // Level 0 is the address this function returns to, in the immediate caller. Memory obtained
    // through a helper such as strdup is therefore attributed to the C library.
    alloc::note(__builtin_return_address(0));
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}

void *realloc(void *p, size_t size) noexcept
{
    // Counts one per call, even when the block is resized in place.
    alloc::note(__builtin_return_address(0));
    return __libc_realloc(p, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) noexcept
{
    alloc::note(__builtin_return_address(0));
    // Needs a power of two no smaller than a pointer: 24 & 23 is 16, refused; 16 & 15 is 0,
    // accepted. A refused call has already been counted, and *out stays untouched on failure.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void *p) noexcept
{
    __libc_free(p);
}

} // extern "C"

// ---------------------------------------------------------------- operator new and delete
namespace
{

// The operator passes its caller in; an address taken here would point back into the operator.
void *allocate(size_t size, void *caller)
{
    alloc::note(caller);
    // Zero becomes one byte, so a null result can only mean failure.
    void *p = __libc_malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void *allocate_aligned(size_t size, std::align_val_t alignment, void *caller)
{
    alloc::note(caller);
    void *p = __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

void *operator new(size_t size)
{
    return allocate(size, __builtin_return_address(0));
}
void *operator new[](size_t size)
{
    return allocate(size, __builtin_return_address(0));
}
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    // Does not go through allocate(), whose exception would terminate the program on leaving a
    // noexcept function.
    alloc::note(__builtin_return_address(0));
    return __libc_malloc(size != 0 ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_malloc(size != 0 ? size : 1);
}
void *operator new(size_t size, std::align_val_t a)
{
    return allocate_aligned(size, a, __builtin_return_address(0));
}
void *operator new[](size_t size, std::align_val_t a)
{
    return allocate_aligned(size, a, __builtin_return_address(0));
}
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_memalign(static_cast<size_t>(a), size != 0 ? size : 1);
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    alloc::note(__builtin_return_address(0));
    return __libc_memalign(static_cast<size_t>(a), size != 0 ? size : 1);
}

// All the delete forms ignore size and alignment: the allocator releases a block from its pointer
// alone, aligned ones included.
void operator delete(void *p) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p) noexcept
{
    __libc_free(p);
}
void operator delete(void *p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    __libc_free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    __libc_free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    __libc_free(p);
}
