#include "feed/feed.hpp"

#include <ctime>

namespace norvane::feed {

std::int64_t local_utc_offset(std::int64_t ts) {
    // The C runtime's local time follows the system's time zone and its summer-time rules; the
    // difference to the same fields read as UTC is the offset. Before 1970 it cannot say.
    const auto t = static_cast<std::time_t>(ts);
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return 0;
    local.tm_isdst = 0;
    const std::time_t as_utc = _mkgmtime(&local);
    return as_utc == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(as_utc - t);
}

}  // namespace norvane::feed
