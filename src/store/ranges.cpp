/*
 * Merges id ranges into a list, finds the gaps in it and trims its low end, with both ends of a
 * range held and the ascending order kept.
 */
#include "store/ranges.hpp"

#include <algorithm>

namespace norvane::store {

void add_range(std::vector<IdRange>& ranges, IdRange range) {
    if (range.high < range.low) return;
    std::vector<IdRange> out;
    out.reserve(ranges.size() + 1);
    bool placed = false;
    for (const auto& r : ranges) {
        // Touching counts: high + 1 == low leaves no id between them. Written without the + 1 so
        // that an id at the top of the 64-bit range does not overflow.
        const bool apart_below = r.high < range.low && range.low - r.high > 1;
        const bool apart_above = r.low > range.high && r.low - range.high > 1;
        if (apart_below) {
            out.push_back(r);
        } else if (apart_above) {
            if (!placed) out.push_back(range), placed = true;
            out.push_back(r);
        } else {
            // The range grows as it absorbs neighbours, so later ones are tested against the wider
            // bounds: 4-6 added to 1-3 and 8-9 becomes 1-6, and 8-9 stays apart.
            range.low = std::min(range.low, r.low);
            range.high = std::max(range.high, r.high);
        }
    }
    if (!placed) out.push_back(range);
    ranges = std::move(out);
}

std::vector<Hole> holes_of(const std::vector<IdRange>& ranges) {
    std::vector<Hole> out;
    // A hole's ends are the held ids around it: 0-3 and 7-9 give {3, 7}. Fewer than two ranges
    // give none.
    for (std::size_t i = ranges.size(); i-- > 1;) out.push_back(Hole{ranges[i - 1].high, ranges[i].low});
    return out;
}

void cut_below(std::vector<IdRange>& ranges, const std::int64_t* lowest_kept) {
    if (!lowest_kept) {
        ranges.clear();
        return;
    }
    std::vector<IdRange> out;
    for (auto r : ranges) {
        if (r.high < *lowest_kept) continue;
        r.low = std::max(r.low, *lowest_kept);
        out.push_back(r);
    }
    ranges = std::move(out);
}

}  // namespace norvane::store
