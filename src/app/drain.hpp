#pragma once
// Moves live rows from the stream worker into the feed on the UI thread (newest on top), applies
// the notification policy, follows the worker's status reports, and serves the tray's reconnect.
#include <memory>
#include <optional>
#include <vector>

#include "app/context.hpp"
#include "gotify/row_channel.hpp"

namespace norvane::app {

// The balloon a live row raises under the current flags, if any (flags read now).
std::optional<shell::BalloonRequest> balloon_for(const feed::MessageRow& row, const shell::TrayShared& flags);

// The balloons of one tick: up to three as they are, more folded into one that counts them and
// names the newest (the last given).
std::vector<shell::BalloonRequest> fold_balloons(std::vector<shell::BalloonRequest> balloons);

// One tick: rows left from earlier ticks, then the channel, until the tick's limits; rows wait
// while a fetch that changes the feed is under way. Then the tray's reconnect request. True when
// the limits stopped it: more may be queued, and the caller lets the event loop run (input,
// painting) before the next slice instead of waiting for the next timer period.
bool drain_events(AppContext& ctx, gotify::RowReceiver& rows);
// The timer's tick: the running stream's channel, or only the waiting rows when none runs.
bool drain_tick(AppContext& ctx);

// The rows a slice has taken and not yet put in the lists, in the order taken; one shared copy
// of each, in the visible list too when it passes the filters.
struct TakenRows {
    std::vector<feed::SharedRow> all;
    std::vector<feed::SharedRow> visible;
    std::vector<shell::BalloonRequest> balloons;
};

// One row through the live path: once per id, names, last_message_id, unread and balloon now;
// its place at the top of both lists waits in `taken` for land_rows. False when the feed held
// its id already.
bool take_row(AppContext& ctx, feed::MessageRow row, TakenRows& taken);

// Puts the taken rows on top of the lists, the last taken first, with one insertion notice per
// list: the whole feed first, since the window reacts to the visible list at once and may ask
// for older rows, which start below the lowest row of the whole feed. The balloons stay.
void land_rows(AppContext& ctx, TakenRows& taken);

// The restart refetch: the configuration from disk, a catch-up without `since` off the UI
// thread, and the feed replaced on success.
void serve_restart(AppContext& ctx);

}  // namespace norvane::app
