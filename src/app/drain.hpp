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

// The balloons of one burst (the slices drained one after the other until the channel is empty):
// up to three as they are, more folded into one that counts them and names the newest (the last given).
std::vector<shell::BalloonRequest> fold_balloons(std::vector<shell::BalloonRequest> balloons);

// One tick: rows of a gap fill waiting to land, then the channel, until the tick's limits; live
// rows never wait for a fetch. Then the tray's reconnect request. True when the limits stopped
// it: more may be queued, and the caller lets the event loop run (input, painting) before the
// next slice instead of waiting for the next timer period. The balloons of the slices wait until
// a slice ends below its limits, and fold together.
bool drain_events(AppContext& ctx, gotify::RowReceiver& rows);
// One tick: the running stream's channel, or only the waiting rows when none runs.
bool drain_tick(AppContext& ctx);

// Asks for a drain on the UI thread: at most one is queued at a time, and a tick that stopped at
// its limits goes on after the event loop has had its turn (input and painting). The stream's
// channel calls it (through its wake hook, from the worker thread, by a post) when rows arrive
// into an emptied queue, a gap fill when its rows wait, the tray when it asks for a reconnect:
// nothing runs while nothing arrives. A request within 100 ms of the last drain runs once those
// 100 ms are over, so that rows arriving one by one land together (within a frame's time while a
// flood comes in). Call on the UI thread.
void request_drain(AppContext& ctx);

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

// Puts the taken rows in the lists, which stay newest first by id: rows above the top go on top
// with one insertion notice per list, others (a gap's) where their ids belong. The whole feed
// first, since the window reacts to the visible list at once and may ask for older rows, which
// start below the lowest row of the whole feed. The balloons stay.
void land_rows(AppContext& ctx, TakenRows& taken);

// Rows shown under a placeholder application name ("App #3") take the name the session now knows.
void rename_placeholder_rows(AppContext& ctx);

// The restart refetch (the tray's 重新连接, the empty list's 重试): the stream tries again at once
// when it waits, and the active server's newest messages are fetched off the UI thread and
// replace the feed on success.
void serve_restart(AppContext& ctx);

}  // namespace norvane::app
