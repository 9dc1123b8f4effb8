// Opening the database: the schema and its migrations, and what happens to a file that cannot
// be used (set aside and replaced by a fresh one, so that the program goes on).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "storage/file_io.hpp"
#include "store/impl.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvane::store {

namespace fs = std::filesystem;

namespace {

// New messages enter the full-text index once per batch, in one statement, from the writer
// (index_new_rows): through a trigger, every insert would be a statement of its own, and FTS5
// writes its pending terms out at every statement, which makes a burst ten times slower.
// Deletes keep their trigger; the writer indexes what is new before it deletes anything.
//
// Each step takes the schema from version i to i + 1 and runs in one transaction with the
// version change, so a crash leaves either the old or the new schema.
constexpr const char* migrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE servers(
  sid INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  epoch INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE messages(
  rid INTEGER PRIMARY KEY,
  server INTEGER NOT NULL,
  epoch INTEGER NOT NULL,
  id INTEGER NOT NULL,
  appid INTEGER NOT NULL,
  priority INTEGER NOT NULL,
  read INTEGER NOT NULL DEFAULT 0,
  date TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  markdown INTEGER NOT NULL DEFAULT 0,
  click_url TEXT,
  image_url TEXT,
  UNIQUE(server, epoch, id)
);
CREATE INDEX messages_by_app ON messages(server, appid, epoch, id);
CREATE INDEX messages_unread ON messages(server) WHERE read = 0;
CREATE TABLE applications(
  server INTEGER NOT NULL,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  image TEXT NOT NULL,
  icon_path TEXT,
  PRIMARY KEY(server, id)
) WITHOUT ROWID;
CREATE TABLE ranges(
  server INTEGER NOT NULL,
  low INTEGER NOT NULL,
  high INTEGER NOT NULL,
  PRIMARY KEY(server, low)
) WITHOUT ROWID;
CREATE VIRTUAL TABLE messages_fts USING fts5(
  title, body, content='messages', content_rowid='rid', tokenize='trigram'
);
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, title, body) VALUES ('delete', old.rid, old.title, old.body);
END;
CREATE TRIGGER messages_fts_update AFTER UPDATE OF title, body ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, title, body) VALUES ('delete', old.rid, old.title, old.body);
  INSERT INTO messages_fts(rowid, title, body) VALUES (new.rid, new.title, new.body);
END;
)sql",
};
static_assert(std::size(migrations) == schema_version);

enum class Verdict { ok, corrupt, newer, locked, fatal };

struct Attempt {
    Verdict verdict = Verdict::ok;
    std::string detail;
    bool created = false;
};

Verdict verdict_of(int code) {
    if (sql::is_corruption(code)) return Verdict::corrupt;
    if (sql::is_lock(code)) return Verdict::locked;
    return Verdict::fatal;
}

// Made by this program's user only: the database holds the user's messages. SQLite gives its
// -wal and -shm files the mode of the database file.
void make_private(const fs::path& file) {
#ifndef _WIN32
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(file.c_str(), 0600);
#else
    (void)file;
#endif
}

int user_version(sql::Db& db, int& version) {
    sql::Stmt s(db, "PRAGMA user_version");
    if (!s) return s.prepare_code();
    const int rc = s.step();
    if (rc == SQLITE_ROW) version = static_cast<int>(s.int64(0));
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace

// "ok", or the first problem quick_check reports.
int quick_check(sql::Db& db, std::string& result) {
    sql::Stmt s(db, "PRAGMA quick_check(1)");
    if (!s) return s.prepare_code();
    const int rc = s.step();
    if (rc != SQLITE_ROW) return rc;
    result = s.text(0);
    return SQLITE_OK;
}

namespace {

// A log left behind means the last session did not stop in order (or another one runs).
bool ended_unclean(const fs::path& file) {
    std::error_code ec;
    fs::path wal = file;
    wal += "-wal";
    return fs::exists(wal, ec) && fs::file_size(wal, ec) > 0;
}

Attempt try_open(const fs::path& file, const StoreOptions& options, sql::Db& out, bool& checked) {
    Attempt a;
    std::error_code ec;
    a.created = !fs::exists(file, ec);
    if (fs::exists(damage_marker(file), ec))
        return {Verdict::corrupt, "the quick check of the last session failed", a.created};
    // The whole-file check costs about a millisecond per thousand messages, too much for every
    // start: it runs here after a crash, and otherwise on the writer thread once the store is open.
    const bool check_now = options.check_at_open || ended_unclean(file);
    make_private(file);
    sql::Failure failure;
    sql::Db db = sql::Db::open(file, true, false, failure);
    if (!db) return {verdict_of(failure.code), failure.text, a.created};
    sqlite3_busy_timeout(db.handle(), static_cast<int>(options.lock_wait.count()));

    int version = 0;
    if (int rc = user_version(db, version); rc != SQLITE_OK) return {verdict_of(rc), db.error(), a.created};
    if (version > schema_version)
        return {Verdict::newer,
                "schema version " + std::to_string(version) + " is newer than " + std::to_string(schema_version),
                a.created};
    if (int rc = db.exec("PRAGMA journal_mode=WAL", &failure); rc != SQLITE_OK)
        return {verdict_of(rc), failure.text, a.created};
    checked = check_now || version == 0;
    if (version > 0 && check_now) {
        std::string check;
        if (int rc = quick_check(db, check); rc != SQLITE_OK) return {verdict_of(rc), db.error(), a.created};
        if (check != "ok") return {Verdict::corrupt, "quick_check: " + check, a.created};
    }
    db.exec("PRAGMA synchronous=NORMAL");
    // Takes the write lock once: a file that another process keeps locked shows here, not at the
    // first batch.
    if (int rc = db.exec("BEGIN IMMEDIATE", &failure); rc != SQLITE_OK)
        return {verdict_of(rc), failure.text, a.created};
    for (int v = version; v < schema_version; ++v) {
        if (int rc = db.exec(migrations[v], &failure); rc != SQLITE_OK) {
            db.exec("ROLLBACK");
            return {verdict_of(rc), "migration to " + std::to_string(v + 1) + ": " + failure.text, a.created};
        }
    }
    if (version < schema_version) {
        // A pragma takes no parameter; the number is this program's own constant.
        const std::string set = "PRAGMA user_version=" + std::to_string(schema_version);
        db.exec(set.c_str());
    }
    if (int rc = db.exec("COMMIT", &failure); rc != SQLITE_OK) {
        db.exec("ROLLBACK");
        return {verdict_of(rc), failure.text, a.created};
    }
    out = std::move(db);
    return a;
}

std::string utc_stamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Renames the file and its -wal and -shm out of the way; a name already taken gets a number.
Result<fs::path> set_aside(const fs::path& file, std::string_view why) {
    const std::string base = storage::path_text(file.filename()) + "." + std::string(why) + "-" + utc_stamp();
    fs::path target = file.parent_path() / fs::u8path(base);
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n)
        target = file.parent_path() / fs::u8path(base + "-" + std::to_string(n));
    fs::rename(file, target, ec);
    if (ec) return Err("rename " + storage::path_text(file) + ": " + ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path side = file;
        side += suffix;
        fs::path side_target = target;
        side_target += suffix;
        if (fs::exists(side, ec)) fs::rename(side, side_target, ec);
    }
    return target;
}

}  // namespace

Result<sql::Db> open_database(const fs::path& file, const StoreOptions& options, OpenReport& report) {
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    sql::Db db;
    bool checked = false;
    Attempt first = try_open(file, options, db, checked);
    if (first.verdict == Verdict::ok) {
        report = {first.created ? OpenState::created : OpenState::opened, {}, {}, checked};
        return db;
    }
    if (first.verdict == Verdict::fatal)
        return Err("store: cannot open " + storage::path_text(file) + ": " + first.detail);

    const char* why = first.verdict == Verdict::corrupt ? "corrupt"
                      : first.verdict == Verdict::newer ? "newer"
                                                        : "locked";
    auto moved = set_aside(file, why);
    if (!moved.ok()) return Err("store: cannot set aside " + storage::path_text(file) + ": " + moved.error());
    logger.warn("store: database set aside, starting a fresh one", {{"file", storage::path_text(file)},
                                                                    {"reason", why},
                                                                    {"detail", first.detail},
                                                                    {"moved_to", storage::path_text(*moved)}});
    fs::remove(damage_marker(file), ec);
    Attempt second = try_open(file, options, db, checked);
    if (second.verdict != Verdict::ok)
        return Err("store: cannot create " + storage::path_text(file) + ": " + second.detail);
    report.state = first.verdict == Verdict::corrupt ? OpenState::set_aside_corrupt
                   : first.verdict == Verdict::newer ? OpenState::set_aside_newer
                                                     : OpenState::set_aside_locked;
    report.set_aside = *moved;
    report.detail = first.detail;
    report.checked = true;
    return db;
}

fs::path damage_marker(const fs::path& file) {
    fs::path marker = file;
    marker += ".damaged";
    return marker;
}

Result<sql::Db> open_reader(const fs::path& file) {
    sql::Failure failure;
    // Read-write but query-only: a read-only connection to a WAL database depends on how the
    // -shm file may be opened, which differs between platforms.
    sql::Db db = sql::Db::open(file, false, false, failure);
    if (!db) return Err("store: cannot open a reader on " + storage::path_text(file) + ": " + failure.text);
    sqlite3_busy_timeout(db.handle(), 2000);
    db.exec("PRAGMA query_only=1");
    return db;
}

}  // namespace norvane::store
