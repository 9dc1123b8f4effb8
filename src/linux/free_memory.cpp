// glibc returns only the top of its heaps by itself; malloc_trim also releases the free pages in
// the middle of every arena (the stream worker's rows are freed into its own arena).
#include <malloc.h>

#include "ui/free_memory.hpp"

namespace norvane::ui {

void return_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keep_large_blocks_returnable() {
#if defined(__GLIBC__)
    // Fixing the threshold (at glibc's own starting value) also stops it from moving.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace norvane::ui
