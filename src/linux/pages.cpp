#include "feed/pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace norvane::feed {

void* map_aligned_pages(std::size_t bytes) {
    // Twice the size, then the parts before and after the aligned run go back.
    void* p = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + bytes - 1) & ~(static_cast<std::uintptr_t>(bytes) - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (const std::uintptr_t tail = start + 2 * bytes - (aligned + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    return reinterpret_cast<void*>(aligned);
}

void unmap_pages(void* pages, std::size_t bytes) {
    munmap(pages, bytes);
}

}  // namespace norvane::feed
