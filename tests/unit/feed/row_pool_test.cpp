#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "feed/row_pool.hpp"

using namespace norvane::feed;

namespace {

// Long texts as well as short ones: the long ones live in the heap, the short ones inside the row.
MessageRow numbered(std::int64_t id) {
    MessageRow row;
    row.id = id;
    row.app_id = id % 7;
    row.title = "title " + std::to_string(id);
    row.body = std::string(static_cast<std::size_t>(40 + id % 90), static_cast<char>('a' + id % 26));
    row.app_name = "app";
    return row;
}

void expect_intact(const std::vector<SharedRow>& rows) {
    for (const auto& row : rows) {
        if (!row) continue;
        ASSERT_EQ(*row, numbered(row->id)) << "row " << row->id;
    }
}

}  // namespace

// Freed slots are taken again by later rows: every row keeps its own content throughout, and
// the pool counts what lives.
TEST(RowPool, RowsKeepTheirContentWhileFreedSlotsAreTakenAgain) {
    const RowPoolUse before = row_pool_use();
    std::vector<SharedRow> rows;
    for (std::int64_t id = 0; id < 3000; ++id) rows.push_back(share_row(numbered(id)));
    EXPECT_EQ(row_pool_use().rows, before.rows + 3000);
    for (std::size_t i = 0; i < rows.size(); i += 2) rows[i].reset();
    for (std::int64_t id = 3000; id < 4500; ++id) rows.push_back(share_row(numbered(id)));
    EXPECT_EQ(row_pool_use().rows, before.rows + 3000);
    expect_intact(rows);
    // A copy keeps its row: the slot is freed with the last holder.
    SharedRow kept = rows[1];
    rows.clear();
    EXPECT_EQ(row_pool_use().rows, before.rows + 1);
    EXPECT_EQ(*kept, numbered(1));
}

// Once every row on them is gone the pages are handed back, whichever thread drops the rows;
// a pool that kept them would hold a burst's megabytes after the list was emptied.
TEST(RowPool, ThePagesOfDroppedRowsAreHandedBackFromAnyThread) {
    const RowPoolUse before = row_pool_use();
    std::vector<std::vector<SharedRow>> parts(4);
    for (std::int64_t id = 0; id < 20000; ++id)
        parts[static_cast<std::size_t>(id % 4)].push_back(share_row(numbered(id)));
    const RowPoolUse full = row_pool_use();
    EXPECT_EQ(full.rows, before.rows + 20000);
    EXPECT_GE(full.bytes, before.bytes + 20000 * sizeof(MessageRow));
    for (const auto& part : parts) expect_intact(part);

    std::vector<std::thread> droppers;
    for (auto& part : parts) droppers.emplace_back([&part] { part.clear(); });
    for (auto& t : droppers) t.join();
    EXPECT_EQ(row_pool_use().rows, before.rows);
    EXPECT_EQ(row_pool_use().bytes, before.bytes);

    // And the pool serves again after it gave everything back.
    SharedRow again = share_row(numbered(42));
    EXPECT_EQ(*again, numbered(42));
}
