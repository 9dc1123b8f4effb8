// The C runtime allocates from the process heap; compacting it decommits its large free blocks.
#include <windows.h>

#include "ui/free_memory.hpp"

namespace norvane::ui {

void return_free_memory() {
    HeapCompact(GetProcessHeap(), 0);
}

// The Windows heap gives large blocks their own virtual allocations by itself.
void keep_large_blocks_returnable() {}

}  // namespace norvane::ui
