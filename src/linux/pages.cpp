#include "feed/pages.hpp"

#include <sys/mman.h>

namespace norvane::feed {

void* map_pages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmap_pages(void* pages, std::size_t bytes) {
    munmap(pages, bytes);
}

}  // namespace norvane::feed
