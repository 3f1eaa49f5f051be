// The arena's blocks: small ones from the heap, large ones mapped from the kernel.
#include <sys/mman.h>

#include "internal.hpp"

namespace yhost
{

namespace
{
// `size` bytes (a multiple of Arena::kMapped) at an address aligned to Arena::kMapped, or null.
unsigned char *map_aligned(size_t size)
{
    const size_t align = Arena::kMapped;
    void *area = mmap(nullptr, size + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto begin = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (begin + align - 1) & ~(uintptr_t)(align - 1);
    if (aligned > begin)
        munmap(area, aligned - begin);
    if (aligned + size < begin + size + align)
        munmap(reinterpret_cast<void *>(aligned + size), begin + size + align - aligned - size);
    auto *data = reinterpret_cast<unsigned char *>(aligned);
    madvise(data, size, MADV_HUGEPAGE); // a hint: refused where huge pages are off, which is fine
    return data;
}
} // namespace

size_t Arena::add_block(size_t size, size_t align)
{
    size_t capacity = std::max(size + align, next_block_);
    if (next_block_ < kMaxBlock)
        next_block_ *= 2;
    Block block{nullptr, capacity, false};
    if (capacity >= kMapped) {
        block.size = (capacity + kMapped - 1) / kMapped * kMapped;
        block.data = map_aligned(block.size);
        block.mapped = block.data != nullptr;
    }
    if (block.data == nullptr) {
        block.size = capacity;
        block.data = new unsigned char[capacity];
    }
    blocks_.push_back(block);
    capacity_ = block.size;
    auto base = reinterpret_cast<uintptr_t>(block.data);
    return ((base + align - 1) & ~(uintptr_t)(align - 1)) - base;
}

void Arena::reset()
{
    for (const Block &block : blocks_) {
        if (block.mapped)
            munmap(block.data, block.size);
        else
            delete[] block.data;
    }
    blocks_.clear();
    capacity_ = used_ = 0;
    next_block_ = 4096;
    interned_.clear();
}

} // namespace yhost
