#pragma once
// A thin owner of SQLite connections and statements. Every value reaches SQL through a bound
// parameter; the SQL texts are constants of this module.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::store::sql {

// An error text that keeps SQLite's result code, so callers can tell a lock or a full disk.
struct Failure {
    int code = SQLITE_OK;
    std::string text;
};

class Db {
public:
    Db() = default;
    ~Db();
    Db(Db&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Db& operator=(Db&& o) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens (`create`: or creates) the file, read-write unless `read_only`.
    static Db open(const std::filesystem::path& file, bool create, bool read_only, Failure& failure);

    sqlite3* handle() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Runs SQL without parameters (schema, pragmas, BEGIN and COMMIT).
    int exec(const char* text, Failure* failure = nullptr);
    std::string error() const { return h_ ? sqlite3_errmsg(h_) : "no connection"; }
    std::int64_t changes() const { return sqlite3_changes64(h_); }
    void close();

private:
    sqlite3* h_ = nullptr;
};

class Stmt {
public:
    Stmt() = default;
    Stmt(const Db& db, std::string_view text);
    ~Stmt();
    Stmt(Stmt&& o) noexcept : s_(o.s_), rc_(o.rc_) { o.s_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    explicit operator bool() const { return s_ != nullptr; }
    int prepare_code() const { return rc_; }

    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, std::string_view value);  // copied by SQLite
    Stmt& bind_null(int index);
    Stmt& bind_text_or_null(int index, std::string_view value);  // empty text: NULL

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();  // also clears the bindings

    std::int64_t int64(int column) const { return sqlite3_column_int64(s_, column); }
    std::string text(int column) const;
    bool is_null(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_OK;
};

bool is_lock(int code);
bool is_corruption(int code);

}  // namespace norvane::store::sql
