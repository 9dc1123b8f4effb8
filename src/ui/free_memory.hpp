#pragma once
// Hands the heap's free pages back to the system. The allocator keeps what a large list freed for
// later use; after a burst's rows have been replaced by one page of rows, that is megabytes the
// process holds for nothing.

namespace norvane::ui {

void return_free_memory();

}  // namespace norvane::ui
