// The C runtime allocates from the process heap; compacting it decommits its large free blocks.
#include <windows.h>

#include "ui/free_memory.hpp"

namespace norvane::ui {

void return_free_memory() {
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace norvane::ui
