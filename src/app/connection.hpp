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

// The newest messages of a server, or why they could not be fetched (English, for the log).
struct FetchOutcome {
    std::optional<gotify::CatchUp> fetched;
    std::string error;
    // Set when the server's certificate was refused (not trusted, or changed since it was).
    std::optional<gotify::CertificateRefusal> refusal;
};
// Blocking, for a worker thread. With a history, the page and the applications are written to it.
FetchOutcome fetch_newest(const ServerConnection& server, const std::shared_ptr<store::MessageStore>& history = {});
// How the window words a failed fetch of the newest messages: with the reason when the
// server's certificate was refused, and its fingerprints.
std::string fetch_failure_words(const FetchOutcome& failed);
// The window's words for a refused certificate: untrusted with its fingerprint, or changed with
// the trusted and the presented one.
std::string certificate_words(bool changed, const std::string& trusted_sha256, const std::string& presented_sha256);

// The active server's name, host and address in the window, or the texts of a program without one.
void show_active_server(AppContext& ctx);

// Shows the connecting state, then fetches the newest messages on a thread of its own; the result
// is applied on the UI thread as start-up would (feed, status, log lines) and the worker starts.
// A failed fetch leaves the list empty with its words; the stream's connection tries again.
void start_catch_up(AppContext& ctx);
void apply_startup_catch_up(AppContext& ctx, const FetchOutcome& fetched);

// Starts the worker for `server` (stopping one that serves another server); the system's
// reason when its thread cannot be started.
std::optional<std::string> start_stream(AppContext& ctx, const ServerConnection& server, gotify::AppNames names);

// One status report of the worker: the window follows it, and a `connected` either joins the
// server (its newest messages are not fetched yet; retried on the back-off table while that
// fails) or fills the gap above the highest id seen.
void on_stream_status(AppContext& ctx, const gotify::StreamStatus& status);

// The window's connection texts for the worker's last report.
void show_link(AppContext& ctx);
// What the tray icon's tooltip says: the status line.
std::string tooltip_text(const AppContext& ctx);
// Gives the tray icon the status line; called wherever the status line changes.
void refresh_tray_tooltip(AppContext& ctx);

// The newest messages (a catch-up without `since`) off the UI thread. Live rows keep landing
// meanwhile; `done` runs on the UI thread, while the server is still the active one, and applies
// the result. False when no thread could be started (`done` is then not called).
using RefetchDone = std::function<void(AppContext&, const FetchOutcome&)>;
bool refetch_async(AppContext& ctx, const ServerConnection& server, RefetchDone done);

// After a reconnect: with a history, every hole it knows of is fetched (app/history.hpp), in
// runs of a bounded number of pages; without one, the gap above the highest id seen.
void start_gap_fill(AppContext& ctx);
struct HoleFill;
void start_hole_fill(AppContext& ctx, const ServerConnection& server);
// The rows of a run of the hole fill wait for the drain, like a gap fill's, unless they lie below
// the list's lowest row: those the older pages read from the history.
void accept_hole_fill(AppContext& ctx, const HoleFill& fill);
// Gap rows wait for the drain, which lands them where their ids belong; live rows are not held.
void accept_gap_fill(AppContext& ctx, std::int64_t above, const gotify::GapFill& gap);

// A row named an application the session does not know: the list is fetched again, at most once
// per a few seconds, and rows shown under a placeholder name take the real one.
void refresh_application_list(AppContext& ctx);

// After sleep or a network change: the worker drops its connection and connects at once; the
// gap fill follows its `connected`.
void resume_from_sleep(AppContext& ctx);

}  // namespace norvane::app
