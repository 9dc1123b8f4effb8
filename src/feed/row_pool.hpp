#pragma once
// The feed's rows live in pages of their own rather than in the heap. A list of tens of thousands
// of rows otherwise spreads them over megabytes of heap between the window's own small blocks,
// and once they are removed those pages stay the process's for good (each still holds a live
// block of someone else's); here the pages of removed rows go back to the system as soon as the
// last row on them goes.
#include <cstddef>

#include "feed/feed.hpp"

namespace norvane::feed {

// The row, shared, in the pool. Any thread may make or drop one.
SharedRow share_row(MessageRow row);

// What the pool holds now: live rows, and the bytes of the pages they take.
struct RowPoolUse {
    std::size_t rows = 0;
    std::size_t bytes = 0;
};
RowPoolUse row_pool_use();

}  // namespace norvane::feed
