#pragma once
// The arithmetic of held id ranges, kept apart from the database so that it is plain to test.
#include <cstdint>
#include <vector>

#include "store/store.hpp"

namespace norvane::store {

// Adds `range` to the ascending, disjoint `ranges`, joining it with every range it overlaps or
// touches (high + 1 == low).
void add_range(std::vector<IdRange>& ranges, IdRange range);

// What a server holds right after its ids started again: nothing below the first new message
// was fetched, and no id lies below 1, so the gap fill goes all the way down to the first one.
inline std::vector<IdRange> reset_ranges() {
    return {IdRange{0, 0}};
}

// The holes between neighbouring ranges, highest first.
std::vector<Hole> holes_of(const std::vector<IdRange>& ranges);

// Messages below `lowest_kept` are gone (retention): ranges below it are dropped and the one
// that reaches over it starts there. `lowest_kept` none: nothing is left, so nothing is held.
void cut_below(std::vector<IdRange>& ranges, const std::int64_t* lowest_kept);

}  // namespace norvane::store
