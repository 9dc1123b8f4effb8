#pragma once
// Hands the heap's free pages back to the system. The allocator keeps what a large list freed for
// later use; after a burst's rows have been replaced by one page of rows, that is megabytes the
// process holds for nothing.

namespace norvane::ui {

void return_free_memory();

// Called once at start: large blocks (a long message's body, a big stream frame) keep their own
// mappings and go back to the system when freed. glibc otherwise raises its mapping threshold
// after the first such block is freed and keeps every later one in the heap for good.
void keep_large_blocks_returnable();

}  // namespace norvane::ui
