#pragma once
// The store's inside, shared by its source files: the per-server bookkeeping kept in memory, the
// write queue and the connections.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "log/log.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"

namespace norvane::store {

inline constexpr log::Logger logger{"norvane::store"};

// One server as the store knows it; guarded by Impl::state_mutex.
struct ServerState {
    std::int64_t sid = 0;    // the servers table's key
    std::int64_t epoch = 0;  // the current epoch
    std::vector<IdRange> ranges;
    bool has_old = false;  // messages of an older epoch may exist
};

// A message as it is written.
struct Row {
    std::int64_t id = 0;
    std::int64_t appid = 0;
    std::int32_t priority = 0;
    std::string date;
    std::string title;
    std::string body;
    gotify::MessageExtras extras;
};
Row row_from(const gotify::GotifyMessage& m);

// Two dates of one message id name the same message. The stream sends the date the server made
// and the list the one its database gave back, which may differ in fraction, rounding or time
// zone; a reset's new message with a reused id was made at another time. Texts that do not
// parse are compared as they are.
bool same_instant(std::string_view a, std::string_view b);
inline constexpr std::int64_t same_instant_seconds = 2;

namespace op {
struct Server {  // the server's first use: its row in the servers table
    std::int64_t sid;
    std::string name;
};
struct Live {
    std::int64_t sid;
    // As the stream sent it: turned into a row on the writer thread, not on the stream's.
    gotify::GotifyMessage message;
};
struct Page {
    std::int64_t sid;
    std::int64_t epoch;  // the epoch the caller's decisions were made in
    std::vector<Row> rows;
    bool read;
    std::optional<IdRange> cover;
    std::optional<std::int64_t> drop_above;
};
struct Reset {
    std::int64_t sid;
    std::int64_t epoch;  // the new one
    std::string reason;
};
struct Apps {
    std::int64_t sid;
    std::vector<StoredApplication> apps;
};
struct Icon {
    std::int64_t sid;
    std::int64_t app_id;
    std::string path;
};
struct MarkRead {
    std::int64_t sid;
    std::vector<std::int64_t> ids;  // empty: all
    bool all;
};
struct Remove {
    std::int64_t sid;
    std::vector<std::int64_t> ids;
    bool all;
};
struct Forget {
    std::int64_t sid;
};
struct Keep {};
struct Flush {
    std::shared_ptr<std::promise<void>> done;
};
}  // namespace op

using Op = std::variant<op::Server, op::Live, op::Page, op::Reset, op::Apps, op::Icon, op::MarkRead, op::Remove,
                        op::Forget, op::Keep, op::Flush>;

// A read connection and the lock that keeps it to one caller at a time.
struct Reader {
    std::mutex mutex;
    sql::Db db;
};

struct MessageStore::Impl {
    std::filesystem::path file;
    OpenReport report;
    StoreOptions options;
    std::atomic<std::int64_t> keep{default_keep};

    // Start-up reads (newest, counts, applications) and the slower background ones (search,
    // older pages) each have their own connection, so a search never holds up the first frame.
    mutable Reader quick;
    mutable Reader slow;

    mutable std::mutex state_mutex;
    std::map<std::string, ServerState, std::less<>> servers;
    std::int64_t next_sid = 1;

    std::mutex queue_mutex;
    std::condition_variable queue_wake;
    std::deque<Op> queue;
    std::size_t queued_other = 0;  // writes in the queue that are not live messages
    bool stopping = false;
    bool accepting = true;
    std::thread writer;
    sql::Db writer_db;  // the writer thread's own once it runs
    // The ranges as committed, per server: the writer adds each page's cover when it writes the
    // page, so what is on disk never claims rows that are not. The writer thread's own.
    std::map<std::int64_t, std::vector<IdRange>> persisted_ranges;
    // The unread count last reported per server, so that a batch that changed nothing of it
    // reports nothing. The writer thread's own.
    std::map<std::int64_t, std::int64_t> reported_unread;
    // At least as many messages as each server has stored (the last count, plus every row inserted
    // since), so that retention counts them only when the bound passes what it keeps. The writer
    // thread's own; dropped when a batch fails.
    std::map<std::int64_t, std::int64_t> stored_bound;

    // Memory bookkeeping (any thread).
    ServerState& server_locked(std::string_view name);  // made on first use
    const ServerState* find_locked(std::string_view name) const;
    std::optional<std::int64_t> sid_of(std::string_view name) const;
    std::optional<std::string> name_of_locked(std::int64_t sid) const;
    void enqueue(Op op);

    // writer.cpp
    void start_writer();
    void writer_loop();
};

// open.cpp: the schema and the checks at opening.
Result<sql::Db> open_database(const std::filesystem::path& file, const StoreOptions& options, OpenReport& report);
Result<sql::Db> open_reader(const std::filesystem::path& file);
int quick_check(sql::Db& db, std::string& result);
// Left beside the database when the background check fails: the next start sets it aside.
std::filesystem::path damage_marker(const std::filesystem::path& file);

}  // namespace norvane::store
