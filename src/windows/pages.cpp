#include "feed/pages.hpp"

#include <cstdint>

#include <windows.h>

namespace norvane::feed {

void* map_aligned_pages(std::size_t bytes) {
    // The system places a reservation on a 64 KiB boundary only: find a free run twice the size,
    // let it go and take the aligned part of it. Another thread may take that address meanwhile,
    // so try again a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        void* probe = VirtualAlloc(nullptr, 2 * bytes, MEM_RESERVE, PAGE_NOACCESS);
        if (!probe) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(probe);
        const std::uintptr_t aligned = (start + bytes - 1) & ~(static_cast<std::uintptr_t>(bytes) - 1);
        VirtualFree(probe, 0, MEM_RELEASE);
        if (void* p = VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
            return p;
    }
    return nullptr;
}

void unmap_pages(void* pages, std::size_t) {
    VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace norvane::feed
