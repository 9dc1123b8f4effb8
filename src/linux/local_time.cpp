/*
 * Finds the local zone's UTC offset, in seconds, at a given moment.
 */
#include "feed/feed.hpp"

#include <ctime>

namespace norvane::feed {

std::int64_t local_utc_offset(std::int64_t ts) {
    const auto t = static_cast<std::time_t>(ts);
    std::tm local{};
    // A time whose year overflows `tm_year` gets offset 0, as UTC.
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

}  // namespace norvane::feed
