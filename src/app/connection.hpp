#pragma once
// The core's side of the live connection: the start-up catch-up off the UI thread, the worker's
// start, what each of its status reports changes in the window, joining a server that was down
// at start, filling the gap after every reconnect, and waking up after sleep.
#include <functional>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "gotify/gap_fill.hpp"

namespace norvane::app {

// Shows the connecting state, then fetches the newest messages on a thread of its own; the result
// is applied on the UI thread as start-up would (feed, status, log lines) and the worker starts.
void start_catch_up(AppContext& ctx);
void apply_startup_catch_up(AppContext& ctx, const std::optional<gotify::CatchUp>& fetched);

// Starts the worker for `server` (stopping one that serves another server); the system's
// reason when its thread cannot be started.
std::optional<std::string> start_stream(AppContext& ctx, const ServerConnection& server, gotify::AppNames names);

// One status report of the worker: the window follows it, and a `connected` either joins the
// server (the feed is still the demonstration) or fills the gap above the highest id seen.
void on_stream_status(AppContext& ctx, const gotify::StreamStatus& status);

// The window's connection texts for the worker's last report.
void show_link(AppContext& ctx);
// What the tray icon's tooltip says: the status line.
std::string tooltip_text(const AppContext& ctx);
// Gives the tray icon the status line; called wherever the status line changes.
void refresh_tray_tooltip(AppContext& ctx);

// The newest messages (a catch-up without `since`) off the UI thread. Rows that arrive meanwhile
// are held and follow the result through the live path; `done` runs on the UI thread and applies
// the result. False when no thread could be started (`done` is then not called).
using RefetchDone = std::function<void(AppContext&, const std::optional<gotify::CatchUp>&)>;
bool refetch_async(AppContext& ctx, const ServerConnection& server, RefetchDone done);

void start_gap_fill(AppContext& ctx);
// Gap rows join the rows waiting for the feed, before those that arrived after the reconnect.
void accept_gap_fill(AppContext& ctx, std::int64_t above, std::size_t insert_at, const gotify::GapFill& gap);

// After sleep or a network change: the worker drops its connection and connects at once; the
// gap fill follows its `connected`.
void resume_from_sleep(AppContext& ctx);

}  // namespace norvane::app
