#pragma once
// Whole pages straight from the system, outside the heap: what is given back with unmap_pages
// leaves the process at once, whatever else the heap holds around it.
#include <cstddef>

namespace norvane::feed {

// `bytes` (a power of two, at least 64 KiB) of zeroed, readable and writable pages starting at a
// multiple of `bytes`, or nullptr when the system has none to give.
void* map_aligned_pages(std::size_t bytes);
void unmap_pages(void* pages, std::size_t bytes);

}  // namespace norvane::feed
