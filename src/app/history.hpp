#pragma once
// The local history as the program uses it: opened before the window is made, the active
// server's stored rows for the first frame, fetched pages and live messages written to it, the
// holes it knows of fetched until none is left, and what its writer thread found out (messages
// deleted elsewhere, a reset of the server's ids) applied to the lists. Without a history (the
// file could not be made) every function here does nothing and the program runs as before.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "common/result.hpp"
#include "feed/feed.hpp"
#include "gotify/records.hpp"

namespace norvane::store {
class MessageStore;
struct StoreEvent;
}  // namespace norvane::store

namespace norvane::app {

// How many messages the first frame shows of the stored ones, like one fetched page.
inline constexpr std::size_t STORED_FIRST_ROWS = 50;
// What a catch-up asks for of the newest messages (gotify::catch_up).
inline constexpr std::uint32_t CATCH_UP_PAGE = 50;
// One request of the hole fill; the server allows up to 200.
inline constexpr std::uint32_t HOLE_PAGE = 100;
// Pages one background run of the hole fill fetches before it hands its rows to the window; a
// longer gap goes on with the next run, so the window takes it in slices.
inline constexpr std::size_t HOLE_PAGES_PER_RUN = 20;

// Opens the history in the configuration folder with the configured retention; its events come
// to the UI thread. A file set aside is logged and noted in `ctx.history_note`; a history that
// cannot be opened leaves `ctx.store` empty.
void open_history(AppContext& ctx, std::uint32_t keep_messages);

// The words the window shows while the history was set aside and built anew; empty otherwise.
std::string history_note_words(const AppContext& ctx);

// The server's newest stored messages as rows, newest first (empty without a history or an id).
std::vector<feed::MessageRow> stored_rows(const AppContext& ctx, const ServerConnection& server);

// The newest page (a catch-up) written to the history: on a background thread. Messages not
// yet stored are stored unread when the history already held a page of the server, and read
// the first time (an existing account does not start with everything unread).
void record_newest(store::MessageStore* store, const ServerConnection& server,
                   const std::vector<gotify::GotifyApplication>& apps, const std::vector<gotify::GotifyMessage>& msgs,
                   std::uint32_t limit);
// An older page asked for with `since`, stored as read.
void record_older(store::MessageStore* store, const ServerConnection& server, std::optional<std::int64_t> since,
                  const gotify::MessagePage& page);

// What one run of the hole fill brought: the messages the holes held, newest first.
struct HoleFill {
    std::vector<gotify::GotifyApplication> apps;
    std::vector<gotify::GotifyMessage> msgs;
    std::size_t pages = 0;
    bool more = false;  // holes are left: another run follows
    std::size_t resets = 0;
};

// Fetches the newest page and then every hole the history knows of, highest first, each page
// recorded as it comes; on a reset of the server's ids it starts again at the newest page. On a
// background thread.
Result<HoleFill> fill_holes(store::MessageStore& store, const ServerConnection& server);

// The writer thread's findings, on the UI thread: deleted and trimmed messages leave the lists,
// a reset starts the hole fill again.
void apply_store_event(AppContext& ctx, const store::StoreEvent& event);

// The search field's text changed: with a history, its first page of matches in the whole
// history is searched for in the background (the in-memory filter stays for a program without
// one, and for the demonstration feed).
void search_history(AppContext& ctx);
// The list reached its end during a history search: the next page of matches. False when there
// is no history search (the older pages go on as usual).
bool search_history_further(AppContext& ctx);

// The message's pane was opened: it is read.
void mark_shown(AppContext& ctx, std::int64_t id);
// The cards at places first..last of the visible list were on the screen: they are read.
void mark_rows_shown(AppContext& ctx, int first, int last);
// Every message of the active server is read.
void mark_all_shown(AppContext& ctx);
// 全部标为已读: every message of the active server read, in the history and in the window; the
// tray's count goes to 0 at once.
void mark_all_read(AppContext& ctx);
// The tray's and the window's unread count from the history (after a restart, what is still
// unread); the history keeps them up to date from then on (its `unread` events).
void show_stored_unread(AppContext& ctx);
// With a history the unread count is the history's: the drain does not count live rows itself,
// and a window brought to the front reads only what it shows.
bool history_counts_unread(const AppContext& ctx);

// Below the list's last row: about how many messages the history knows are missing there (the
// nearest hole below the lowest loaded row), shown by the window while the list has no search.
// Follows the loaded rows and the history's held ranges.
std::int64_t missing_below(const AppContext& ctx);
void show_missing_rows(AppContext& ctx);
// The row of missing messages came into view or was clicked: the hole fill runs (the rows it
// brings below the list are read from the history by the older pages).
void load_missing(AppContext& ctx);

// 保留消息 changed: the history trims to it in the background.
void apply_retention(AppContext& ctx, std::int64_t keep);

// After the server agreed to a delete.
void forget_messages(AppContext& ctx, std::vector<std::int64_t> ids);
void forget_all_messages(AppContext& ctx);

// The server was removed from the configuration: its messages leave the history.
void forget_server_history(AppContext& ctx, const std::string& id);

// Commits what is queued and ends the writer thread: after the stream worker and the background
// work have stopped, so nothing writes after it.
void stop_history(AppContext& ctx);

}  // namespace norvane::app
