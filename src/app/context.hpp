#pragma once
// What start-up creates and shares with the drain and the command handlers. Everything here
// belongs to the UI thread; only the tray's flags and the stream's control block are shared
// with other threads (atomics).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_error.hpp"
#include "app/app_icons.hpp"
#include "app/older_pages.hpp"
#include "app/resolve_config.hpp"
#include "feed/feed.hpp"
#include "feed/pictures.hpp"
#include "feed/search.hpp"
#include "gotify/api.hpp"
#include "gotify/row_channel.hpp"
#include "gotify/rows.hpp"
#include "gotify/sign_in.hpp"
#include "gotify/websocket.hpp"
#include "shell/system_theme.hpp"
#include "shell/tray.hpp"
#include "storage/state.hpp"
#include "ui/main_window.hpp"
#include "ui/row_model.hpp"

namespace norvane::store {
class MessageStore;
}

namespace norvane::app {

// The ids of the feed's rows, kept sorted: 8 bytes an id where a hash set node takes 32, and
// live rows, the newest, land at the end.
class IdSet {
public:
    // False when the id was there already.
    bool insert(std::int64_t id);
    // Replaces every id; duplicates count once.
    void assign(std::vector<std::int64_t> ids);
    void erase(std::int64_t id);
    // Takes out all of `ids` in one pass: a delete of many rows does not move the rest once per row.
    void erase_all(std::vector<std::int64_t> ids);
    bool contains(std::int64_t id) const;
    std::size_t size() const { return ids_.size(); }
    // The storage goes too: a replaced feed does not keep room for the largest one held.
    void clear();

private:
    std::vector<std::int64_t> ids_;
};

// The running stream worker: its server, its control block and the drain's end of its channel.
struct LiveStream {
    std::string base_url;
    std::string token;
    std::shared_ptr<gotify::StreamControl> control;
    std::shared_ptr<gotify::RowReceiver> rows;
};

// How much one drain tick may do before it hands the UI thread back to input and painting.
struct DrainLimits {
    std::size_t rows = 500;
    std::chrono::microseconds time{std::chrono::milliseconds(10)};
};

// The rows the window shows: the whole feed, the visible list, and what chooses between them.
struct FeedRows {
    std::shared_ptr<ui::RowModel> all_messages = ui::make_row_model();
    std::shared_ptr<ui::RowModel> visible_messages = ui::make_row_model();
    // Ids in all_messages: a message that comes both from a fetch and the stream is shown once.
    IdSet ids;
    std::int32_t current_filter = 0;
    // The sidebar's application filter (none: every application) and the search field's text;
    // with `current_filter` they choose the visible rows.
    std::optional<std::int64_t> app_filter;
    feed::SearchQuery search;
};

// Everything that belongs to the active server. A switch of servers replaces it whole
// (reset_for), so nothing of the old server's work can linger in it.
struct ServerSession {
    // The active server; none without one.
    std::optional<ServerConnection> server;
    std::optional<LiveStream> stream;
    // The last thing the worker said of its connection; nothing before its first report.
    std::optional<gotify::StreamStatus> link;
    // The status line of the server's last successful answer; empty while the feed is not the server's.
    std::string server_status;
    // True once the feed holds the server's rows rather than nothing (or the demonstration).
    bool server_feed = false;
    // Why the last fetch of the newest messages failed, in the window's words; empty after a success.
    std::string fetch_failure;
    // The highest message id this session has taken from the server: where a gap fill starts.
    std::int64_t highest_seen = 0;
    // Application names for rows whose worker did not know the application.
    gotify::AppNames app_names;
    // The applications' pictures: cached, settled, failed for now (app/app_icons.hpp).
    AppIcons icons;
    // Rows of a gap fill waiting for the feed; the drain lands them by id in bounded slices.
    std::deque<feed::MessageRow> pending;
    bool gap_in_flight = false;
    bool gap_again = false;
    bool test_in_flight = false;
    // Joining the server once its stream connects while the feed is not yet its own: one fetch
    // at a time, retried on the stream's back-off table while it fails.
    bool join_in_flight = false;
    std::size_t join_failures = 0;
    // The application list asked for again (an unknown application id arrived), at most once
    // per a few seconds.
    bool apps_in_flight = false;
    std::optional<std::chrono::steady_clock::time_point> apps_asked_at;
    // The pages older than the feed's lowest id, below the list.
    OlderPaging older;
    // One delete on the server at a time; the window's delete buttons show it.
    bool delete_in_flight = false;
    // The search field's matches in the whole local history, not only in the loaded rows: on
    // while the field has text and a history is open. `found` is newest first; `found_next` is
    // where the next page starts (epoch, id), none when nothing older can match.
    bool history_search = false;
    std::vector<feed::SharedRow> found;
    std::optional<std::pair<std::int64_t, std::int64_t>> found_next;
    bool search_in_flight = false;
    // Raised with every new search text: a page for an earlier text is dropped.
    std::uint64_t search_round = 0;
    // Messages whose card was on the screen this session: marked read in the history once.
    IdSet shown;
};

// Which server and which feed a piece of background work was asked for. Its result is applied
// only while both are still current.
struct Ticket {
    std::uint64_t server_epoch = 0;
    std::uint64_t feed_generation = 0;
};

struct AppContext : std::enable_shared_from_this<AppContext> {
    storage::AppState app_state;
    // The local message history (app/history.hpp); empty when it could not be opened. Shared
    // with the background work that writes fetched pages to it.
    std::shared_ptr<store::MessageStore> store;
    // The history file could not be used and was set aside at start: the window says so.
    bool history_set_aside = false;
    FeedRows rows;
    ServerSession session;
    std::weak_ptr<ui::MainWindow> window;
    // Filled once the tray is installed; empty when installation failed.
    std::shared_ptr<shell::TrayShared> tray_shared;
    std::shared_ptr<shell::TrayHandle> tray;
    // The tray's installation while it waits for the window's first frame (see install_pending_tray).
    std::function<void()> pending_tray;
    // The desktop's light or dark setting, watched while the program runs (follow_system_theme).
    std::unique_ptr<shell::SystemSchemeWatch> system_theme;

    // Raised whenever the active server changes: an answer that comes back under an older value
    // belongs to a server that is no longer shown and is dropped.
    std::uint64_t server_epoch = 0;
    // Raised whenever the feed is replaced as a whole (a refetch, a switch, a clear).
    std::uint64_t feed_generation = 0;
    // A check of the server dialog is running (one at a time).
    bool server_check_in_flight = false;
    // The running check's cancel flag, shared with its worker; null when none runs.
    std::shared_ptr<gotify::CancelFlag> server_check_cancel;
    // The certificate the dialog's last check was refused for, and whether the user chose to
    // trust it: the next check of that address then trusts exactly it. Forgotten when a dialog opens.
    struct DialogCertificate {
        std::string base_url;
        std::string sha256;
        bool trusted = false;
    };
    std::optional<DialogCertificate> dialog_certificate;
    DrainLimits limits;
    // A drain is queued on the event loop (request_drain).
    bool drain_continues = false;
    // When the last drain ran and how many rows it landed: arrivals soon after it wait for the
    // pace, a frame's while a flood comes in (drain.cpp).
    std::chrono::steady_clock::time_point last_drain{};
    std::size_t last_drain_rows = 0;
    // The balloons of a burst that is still arriving: they fold together once it has been quiet
    // for a moment (drain.cpp), counted from when it started and by a mark per arrival.
    std::vector<shell::BalloonRequest> burst_balloons;
    std::optional<std::chrono::steady_clock::time_point> burst_started;
    std::uint64_t burst_mark = 0;

    // Pictures fetched this session, by URL, as the server sent them; and those on their way.
    feed::PictureCache pictures;
    std::map<std::string, bool> pictures_in_flight;

    // A failure after the window was shown that ends the program (the stream thread not started).
    std::optional<AppError> fatal;

    Ticket ticket() const { return {server_epoch, feed_generation}; }
    bool current(const Ticket& t) const { return t.server_epoch == server_epoch; }
    bool current_feed(const Ticket& t) const { return current(t) && t.feed_generation == feed_generation; }
};

// Makes `server` (none: no server) the active one: stops the old stream, drops every piece of
// the old server's session and its rows; results of work asked for before are dropped on arrival.
// Nothing is fetched or started here.
void reset_for(AppContext& ctx, std::optional<ServerConnection> server);

// Installs the tray if it still waits: after the window's first frame, so that setting it up
// does not delay that frame, and at the latest before the first live row, which it counts and
// may show a balloon for.
void install_pending_tray(AppContext& ctx);

// Replaces the visible rows with those of `all_messages` that pass `filter`, as one reset.
void filter_rows(AppContext& ctx, std::int32_t filter);

// Replaces the whole feed and rebuilds the visible rows under the current filter.
void replace_feed(AppContext& ctx, std::vector<feed::MessageRow> rows);

// Applies a successful catch-up that replaces the feed: rows, names, the mark, the status line
// shown as connected. Rows held while it ran follow it through the live path.
void apply_refetch(AppContext& ctx, const gotify::CatchUp& fetched);

}  // namespace norvane::app
