/*
 * Wraps SQLite handles so that each has one owner, which releases it on destruction or when
 * another is moved in. A statement is prepared from an open connection, bound, stepped and read,
 * then reset for the next round. Errors travel as SQLite result codes, which the helpers at the
 * end sort into locks and corruption.
 */
#include "store/sqlite.hpp"

#include <utility>

namespace norvane::store::sql {

Db::~Db() {
    close();
}

Db& Db::operator=(Db&& o) noexcept {
    if (this != &o) {
        close();
        h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
}

Db Db::open(const std::filesystem::path& file, bool create, bool read_only, Failure& failure) {
    Db db;
    // NOMUTEX leaves out SQLite's own connection lock, so callers must not use one connection from
    // two threads at once.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    flags |= read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !read_only) flags |= SQLITE_OPEN_CREATE;
    // SQLite takes file names as UTF-8 on every platform.
    const auto name = file.u8string();
    const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db.h_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle; it holds the message, so the text is copied
        // before the close.
        failure = {rc, db.h_ ? sqlite3_errmsg(db.h_) : sqlite3_errstr(rc)};
        db.close();
    }
    return db;
}

int Db::exec(const char* text, Failure* failure) {
    char* message = nullptr;
    const int rc = sqlite3_exec(h_, text, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && failure) *failure = {rc, message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return rc;
}

void Db::close() {
    // With close_v2, a connection that still has unfinalized statements lingers until the last is
    // finalized.
    if (h_) sqlite3_close_v2(std::exchange(h_, nullptr));
}

Stmt::Stmt(const Db& db, std::string_view text) {
    rc_ = sqlite3_prepare_v3(db.handle(), text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &s_,
                             nullptr);
    if (rc_ != SQLITE_OK) {
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
}

Stmt::~Stmt() {
    sqlite3_finalize(s_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(s_);
        s_ = std::exchange(o.s_, nullptr);
        rc_ = o.rc_;
    }
    return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(s_, index, value);
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view value) {
    sqlite3_bind_text64(s_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Stmt& Stmt::bind_null(int index) {
    sqlite3_bind_null(s_, index);
    return *this;
}

Stmt& Stmt::bind_text_or_null(int index, std::string_view value) {
    return value.empty() ? bind_null(index) : bind(index, value);
}

int Stmt::step() {
    // A failed prepare surfaces here as its own code, so a loop waiting for SQLITE_ROW simply
    // ends.
    return s_ ? sqlite3_step(s_) : rc_;
}

void Stmt::reset() {
    if (!s_) return;
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

std::string Stmt::text(int column) const {
    const auto* p = sqlite3_column_text(s_, column);
    // The text is fetched before its size, since that call may convert the value and change its
    // byte count.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
             : std::string();
}

bool is_lock(int code) {
    // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // SQLITE_BUSY.
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool is_corruption(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace norvane::store::sql
