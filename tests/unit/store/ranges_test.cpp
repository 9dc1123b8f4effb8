/*
 * Tests the arithmetic on lists of held message ids: merging in a range, finding the holes and
 * cutting at the retention bound. A range includes both its ends, while a hole is named by the
 * held ids on either side of it. add_range and cut_below change the list in place; holes_of
 * returns its own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "store/ranges.hpp"

namespace norvane::store {
namespace {

struct AddCase {
    const char* name;
    std::vector<IdRange> before;
    IdRange added;
    std::vector<IdRange> after;
};

TEST(HeldRanges, AddingJoinsOverlappingAndTouchingRanges) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    // Ranges join when no id lies between them: 19 and 20 touch, while 30 and 32 leave out 31. In
    // the last case, adding one to the upper end would overflow.
    const AddCase cases[] = {
        {"into nothing", {}, {5, 9}, {{5, 9}}},
        {"apart below", {{20, 30}}, {5, 9}, {{5, 9}, {20, 30}}},
        {"apart above", {{20, 30}}, {40, 50}, {{20, 30}, {40, 50}}},
        {"touching below", {{20, 30}}, {10, 19}, {{10, 30}}},
        {"touching above", {{20, 30}}, {31, 35}, {{20, 35}}},
        {"one id apart stays apart", {{20, 30}}, {32, 35}, {{20, 30}, {32, 35}}},
        {"bridging two", {{1, 10}, {20, 30}, {50, 60}}, {11, 19}, {{1, 30}, {50, 60}}},
        {"swallowing all", {{3, 4}, {8, 9}}, {0, 100}, {{0, 100}}},
        {"inside one", {{0, 100}}, {10, 20}, {{0, 100}}},
        {"between two", {{1, 2}, {50, 60}}, {20, 30}, {{1, 2}, {20, 30}, {50, 60}}},
        {"empty range ignored", {{1, 2}}, {9, 3}, {{1, 2}}},
        {"at the top of the id range", {{top - 5, top}}, {top - 10, top - 6}, {{top - 10, top}}},
    };
    for (const auto& c : cases) {
        auto ranges = c.before;
        add_range(ranges, c.added);
        EXPECT_EQ(ranges, c.after) << c.name;
    }
}

TEST(HeldRanges, HolesLieBetweenRangesHighestFirst) {
    EXPECT_TRUE(holes_of({}).empty());
    EXPECT_TRUE(holes_of({{1, 100}}).empty());
    // The upper hole misses ids 31 to 99, hence a span of 100 - 30 - 1 = 69.
    const auto holes = holes_of({{0, 10}, {20, 30}, {100, 200}});
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_EQ(holes[0], (Hole{30, 100}));
    EXPECT_EQ(holes[0].since(), 100);
    EXPECT_EQ(holes[0].id_span(), 69);
    EXPECT_EQ(holes[1], (Hole{10, 20}));
}

TEST(HeldRanges, RetentionCutsWhatLiesBelowTheOldestKept) {
    std::vector<IdRange> ranges{{0, 10}, {20, 30}, {40, 50}};
    // The bound itself is kept: {0, 10} goes and {20, 30} shrinks to {25, 30}.
    const std::int64_t lowest = 25;
    cut_below(ranges, &lowest);
    EXPECT_EQ(ranges, (std::vector<IdRange>{{25, 30}, {40, 50}}));
    // A null bound means no message is kept, so every range goes.
    cut_below(ranges, nullptr);
    EXPECT_TRUE(ranges.empty());
}

}  // namespace
}  // namespace norvane::store
