#pragma once
// Older messages below the list. The window asks when its list reaches the end (or when the
// footer's retry is pressed); the page older than the lowest id held is fetched off the UI thread
// and appended at the end of the feed, each id once, and the footer follows: loading, then idle,
// end (the server holds nothing older) or failed.
#include <cstdint>
#include <optional>
#include <vector>

#include "feed/feed.hpp"

#include "common/result.hpp"
#include "gotify/records.hpp"
#include "ui/main_window.hpp"

namespace norvane::app {

struct AppContext;
struct Ticket;

// The server allows up to 200; one page is what the catch-up shows at first.
inline constexpr std::uint32_t OLDER_PAGE = 50;

// The paging's state, held in the context.
struct OlderPaging {
    ui::OlderState state = ui::OlderState::idle;
    bool in_flight = false;
    // Asked while a fetch for an earlier feed was still under way: it starts when that one ends.
    bool again = false;
};

// The window's request for older rows. Without the server's feed (the demonstration, or no
// server) there is nothing older: the state is end. One fetch runs at a time.
void request_older(AppContext& ctx);

// The feed was replaced by a fetch of the newest messages: paging starts afresh.
void reset_older_pages(AppContext& ctx);

// A fetched page (or the reason it failed) arriving on the UI thread for the server and feed of
// `ticket`, asked with `since` (none: the newest page, when the feed held no row).
void accept_older_page(AppContext& ctx, const Ticket& ticket, std::optional<std::int64_t> since,
                       Result<gotify::MessagePage> page);

// Rows the history held below the list, arriving on the UI thread for the feed of `ticket`;
// `at_end` when they reach the server's oldest message.
void accept_stored_page(AppContext& ctx, const Ticket& ticket, std::vector<feed::MessageRow> rows, bool at_end);

}  // namespace norvane::app
