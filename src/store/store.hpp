#pragma once
// The local message history: one SQLite database for all servers, keyed by the server's id in
// config.json and the message id. Writes are queued and committed by one background thread in
// batched transactions, so a caller never waits on the disk; reads run on their own connections
// and see what has been committed. It holds no token and no password.
//
// A server whose database was reset hands out its ids again. Each server therefore has an epoch:
// a reset starts a new one, and the messages of older epochs stay, marked `before_reset`. Ids
// given to the functions below mean the current epoch's messages.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "feed/feed.hpp"
#include "gotify/extras.hpp"
#include "gotify/records.hpp"
#include "gotify/rows.hpp"

namespace norvane::store {

inline constexpr std::string_view database_name = "messages.sqlite3";

// How many messages a server keeps ("保留消息"); `keep_all` keeps every one.
inline constexpr std::int64_t keep_all = 0;
inline constexpr std::int64_t default_keep = 10'000;

// A stored id above the server's newest by more than this is not believed: it is dropped when the
// newest page is recorded, and no stored id ever serves as a mark unless a fetched page covered it.
inline constexpr std::int64_t untrusted_above_newest = 10'000;

// The schema this program writes (`PRAGMA user_version`).
inline constexpr int schema_version = 1;

// Where a message sits in the newest-first order: epochs first, then ids.
struct MessageKey {
    std::int64_t epoch = 0;
    std::int64_t id = 0;
    auto operator<=>(const MessageKey&) const = default;
};

struct StoredMessage {
    MessageKey key;
    std::int64_t appid = 0;
    std::string title;
    std::string message;
    std::int32_t priority = 0;
    std::string date;              // as the server wrote it (RFC 3339)
    gotify::MessageExtras extras;  // what the row takes from the extras
    bool read = false;
    bool before_reset = false;  // from an older epoch of the server

    std::int64_t id() const { return key.id; }
};

struct StoredApplication {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string image;      // the server's `image` path or URL
    std::string icon_path;  // the fetched icon on disk, empty until it is cached
    bool operator==(const StoredApplication&) const = default;
};

// Ids low..high (inclusive) whose messages the store holds completely: every message the server
// had in them when they were fetched.
struct IdRange {
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool operator==(const IdRange&) const = default;
};

// Ids strictly between `above` and `below` were never fetched, while both sides were. The server
// returns them for `GET /message?since=below`; `id_span` bounds how many messages they can be
// (ids are counted over all users of the server, so usually fewer are).
struct Hole {
    std::int64_t above = 0;
    std::int64_t below = 0;
    std::int64_t since() const { return below; }
    std::int64_t id_span() const { return below - above - 1; }
    bool operator==(const Hole&) const = default;
};

// One answer of `GET /message`, as fetched.
struct FetchedPage {
    std::vector<gotify::GotifyMessage> messages{};
    std::optional<std::int64_t> since{};  // the request's `since`; none: the newest page
    bool last = false;                    // the server said that nothing older follows
    bool read = false;                    // store the messages not yet stored as read
};

// What recording a page decided at once. On a reset the gap fill starts again at the newest page.
struct PageOutcome {
    bool reset = false;
    std::string reset_reason;  // English, for the log and the window's note
};

struct SearchRequest {
    std::string text{};                             // empty: every message
    std::optional<std::int64_t> app_id{};           // none: every application
    std::optional<feed::PriorityClass> priority{};  // none: every priority
    std::optional<MessageKey> before{};             // none: from the newest
    std::size_t limit = 50;
};

struct SearchPage {
    std::vector<StoredMessage> rows;
    // Where the next page starts; none when nothing older can match. Queries of one or two
    // characters examine a bounded number of messages per call, so a short page with `next` set
    // means "not finished yet", not "nothing more".
    std::optional<MessageKey> next;
};

// What the writer thread found out; delivered on that thread, in order.
struct StoreEvent {
    enum class Kind {
        deleted,       // the server no longer has these messages (deleted elsewhere, or untrusted)
        reset,         // the server's ids started again; older messages are now before_reset and
                       // read; the gap fill should start again at the newest page
        trimmed,       // retention dropped the oldest messages
        write_failed,  // a batch could not be committed (disk full, ...); its writes are lost
        damaged,       // the background quick check failed: the next start sets the file aside
        held,          // the held ranges changed (a page, a reset, retention): the holes are others
        unread,        // the server's unread messages are now `count`
    };
    Kind kind = Kind::deleted;
    std::string server;
    std::vector<MessageKey> keys;  // deleted and trimmed
    std::string text;              // reset and write_failed: the reason, English
    std::int64_t count = 0;        // unread
};
// Called on the writer thread after the batch committed; it must not call flush() or stop() (the
// writer would wait for itself). Post the event to the UI thread and return.
using EventSink = std::function<void(const StoreEvent&)>;

// How opening went. Anything but `opened` and `created` means the old file was set aside.
enum class OpenState { opened, created, set_aside_corrupt, set_aside_newer, set_aside_locked };
const char* open_state_name(OpenState state);  // "opened", "set_aside_corrupt", ...

struct OpenReport {
    OpenState state = OpenState::created;
    std::filesystem::path set_aside;  // the old file's new name, when it was set aside
    std::string detail;               // English: why it was set aside
    bool checked = false;             // the quick check ran while opening
};

struct StoreOptions {
    std::int64_t keep = default_keep;
    EventSink on_event{};  // may be empty
    // A batch commits what is queued, up to this many writes, after waiting this long for more.
    std::size_t batch_limit = 2'000;
    std::chrono::milliseconds batch_wait{4};
    // Live messages with nothing else queued wait this long for the next ones: a steady stream
    // commits a few times a second rather than once per message. Any other write ends the wait.
    std::chrono::milliseconds live_wait{100};
    // How long opening waits for another process's lock before setting the file aside.
    std::chrono::milliseconds lock_wait{2'000};
    // The quick check of the whole file runs while opening after a crash, or always with this;
    // otherwise the writer thread runs it right after opening, and a failure leaves a mark that
    // makes the next start set the file aside (and a `damaged` event now).
    bool check_at_open = false;
};

class MessageStore {
public:
    // Opens or creates the database. A file that is not a database, fails the quick check (see
    // StoreOptions::check_at_open), was written by a newer program, or stays locked is renamed,
    // with its -wal and -shm, to "<name>.corrupt-<UTC time>" (".newer-", ".locked-"); a warning
    // is logged, a fresh one is built and `report()` says so. An error only when not even a
    // fresh database can be made (the program then goes on without a history).
    static Result<std::unique_ptr<MessageStore>> open(const std::filesystem::path& file, StoreOptions options = {});
    ~MessageStore();  // stop()
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    const OpenReport& report() const;
    const std::filesystem::path& file() const;

    // ---- Writes: any thread, never wait. Committed in order by the writer thread.

    // A message from the stream. Stored unread; a stored id that comes back with another date is
    // a reset of the server (reported as an event).
    void add_live(std::string_view server, gotify::GotifyMessage message);
    // A fetched page: its messages stored, the ids it covers held, stored ids inside them that the
    // server no longer has removed (reported as `deleted`). The reset check reads the stored dates
    // of the page's ids, so call it from a background thread, not the UI thread.
    PageOutcome record_page(std::string_view server, const FetchedPage& page);
    // The server's application list, replacing the stored one; cached icon paths are kept for
    // applications whose image did not change.
    void put_applications(std::string_view server, std::vector<StoredApplication> apps);
    void set_icon_path(std::string_view server, std::int64_t app_id, std::string path);
    void mark_read(std::string_view server, std::vector<std::int64_t> ids);
    void mark_all_read(std::string_view server);
    // After the server agreed to a delete from the window.
    void remove(std::string_view server, std::vector<std::int64_t> ids);
    void remove_all(std::string_view server);     // after "delete all" succeeded on the server
    void forget_server(std::string_view server);  // the server was removed from the configuration
    void set_keep(std::int64_t keep);             // retention, applied in the background

    // Blocks until everything queued before it is committed (tests, shutdown, benchmarks).
    void flush();
    // Commits what is queued and ends the writer thread; later writes are ignored.
    void stop();

    // ---- Reads: any thread; they see committed writes. Indexed, so fast enough for start-up.

    // The newest `count` messages, newest first, with their read state.
    std::vector<StoredMessage> newest(std::string_view server, std::size_t count) const;
    // The `count` messages after `before` in newest-first order.
    std::vector<StoredMessage> older(std::string_view server, MessageKey before, std::size_t count) const;
    std::int64_t unread_count(std::string_view server) const;
    std::int64_t message_count(std::string_view server) const;
    std::vector<StoredApplication> applications(std::string_view server) const;
    // Title, body or application name contains the text, case folded as the window folds it
    // (for texts of one or two characters only ASCII letters fold); filters combine with it.
    SearchPage search(std::string_view server, const SearchRequest& request) const;

    // ---- Held ranges: exact at once (kept in memory, saved with the writes).

    std::vector<IdRange> held_ranges(std::string_view server) const;  // ascending
    // The highest id a fetched page covered; none before the first page.
    std::optional<std::int64_t> held_top(std::string_view server) const;
    // The holes between held ranges, highest first: what the gap fill fetches until none is left.
    std::vector<Hole> holes(std::string_view server) const;
    std::int64_t epoch(std::string_view server) const;

    struct Impl;

private:
    explicit MessageStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The default place of the database: the configuration folder's messages.sqlite3 (made when
// missing); none when there is no such folder.
std::optional<std::filesystem::path> default_database_path();

// A stored message as the feed shows it.
feed::MessageRow row_of(const StoredMessage& message, const gotify::AppNames& names, std::int64_t now);
gotify::AppNames app_names(const std::vector<StoredApplication>& apps);

}  // namespace norvane::store
