#pragma once
// What the server holds above the newest message this program has seen, fetched after the
// stream comes back so that messages sent while it was down are not missed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "gotify/api.hpp"

namespace norvane::gotify {

// More than this many missed messages are not worth a card each; the newest of them are kept.
inline constexpr std::size_t GAP_FILL_BOUND = 1000;
// The server allows 1..200 per page.
inline constexpr std::uint32_t GAP_FILL_PAGE = 100;

struct GapFill {
    std::vector<GotifyApplication> apps;
    // Ids above the mark, each once, oldest first: the order in which they would have arrived.
    std::vector<GotifyMessage> msgs;
    // True when the bound stopped the paging before the mark was reached.
    bool cut_off = false;
};

// Pages `GET /message` backwards from the newest (`since` = lowest id of the previous page) until
// an id at or below `above_id`, a short page, or `bound` messages.
Result<std::vector<GotifyMessage>> messages_above(GotifyClient& client, std::int64_t above_id, std::size_t bound,
                                                  std::uint32_t page_size, bool& cut_off);

// The application list (for the cards' names) and the messages above `above_id`; `trust` as for
// GotifyClient::create.
Result<GapFill> gap_fill(const std::string& base_url, const std::string& token, std::int64_t above_id,
                         std::size_t bound = GAP_FILL_BOUND, std::uint32_t page_size = GAP_FILL_PAGE,
                         const ServerTrust& trust = {});

}  // namespace norvane::gotify
