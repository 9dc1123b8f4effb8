#pragma once
// The shared list of message rows behind the window's `messages`. The core owns a handle and
// changes the list in place; the window follows the change notifications (rows inserted at the
// top, one row at the end, rows removed, or the whole content replaced). The list holds
// shared rows: the whole feed and the visible list point at the same copy of each row.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "feed/feed.hpp"
#include "feed/row_pool.hpp"
#include "ui/top_first_rows.hpp"

namespace norvane::ui {

class RowModel {
public:
    RowModel();
    ~RowModel();
    RowModel(const RowModel&) = delete;
    RowModel& operator=(const RowModel&) = delete;

    // Rows are never null. One row after the last; the window creates one card for it.
    void append(feed::SharedRow row);
    // One row before the first (the newest on top); a list scrolled down keeps what it shows.
    void prepend(feed::SharedRow row);
    // Rows in the order they arrived, each put on top as prepend would (the last ends up first),
    // with one insertion notice for all of them: a drain tick's rows cost the window one update.
    void prepend_many(std::vector<feed::SharedRow> rows);
    // Replaces every row; the window rebuilds the list once.
    void reset(std::vector<feed::SharedRow> rows);
    // Rows for a list kept newest first by id (a gap's rows below the live ones), each where its
    // id belongs; rows arriving together land with one notice per run.
    void insert_by_id(std::vector<feed::SharedRow> rows);
    // `change` returns a new copy (same id) of a row to replace, or null to keep it.
    void update(const std::function<feed::SharedRow(const feed::SharedRow&)>& change);
    std::optional<std::size_t> index_of(std::int64_t id) const;
    // Takes out the row at `i` (nothing when there is none); the other cards stay as they are.
    void remove_at(std::size_t i);

    // What remove_if took out.
    struct Removal {
        std::vector<std::int64_t> ids;       // of the rows taken out, in list order
        std::vector<std::size_t> positions;  // where they were, ascending
        // Where the row that was at `index` is now; -1 when it was taken out (or was -1).
        int index_after(int index) const;
    };
    // Takes out every row for which `gone` holds, with one notice for the window however many
    // go: one ranged removal when they lie together (a single row, or the top of the list), else
    // one reset to the rows that stay (all of them gone, or one application's rows spread through
    // the list). Removing thousands of rows one by one would make the window follow each; a large
    // removal hands the freed heap back as a reset that drops a burst does.
    Removal remove_if(const std::function<bool(const feed::MessageRow&)>& gone);

    // The cached picture of each application, by application id: the rows of those applications
    // show it (their `app_icon`, a file: URL), the others none. Replaces the earlier table.
    void set_app_icons(const std::map<std::int64_t, std::filesystem::path>& files);

    std::size_t size() const;
    const feed::MessageRow& at(std::size_t i) const;
    // The row at `i` as the list holds it, for another list to hold the same copy.
    const feed::SharedRow& shared_at(std::size_t i) const;
    const TopFirstRows& rows() const;

    // The toolkit side of the model, for the window adapter; defined in row_model_qt.hpp.
    struct Impl;
    Impl& impl() const;

private:
    std::unique_ptr<Impl> impl_;
};

std::shared_ptr<RowModel> make_row_model();

// Rows made shareable, for a caller that holds rows by value (a fetched page, a test's rows).
using feed::share_row;
std::vector<feed::SharedRow> share_rows(std::vector<feed::MessageRow> rows);

}  // namespace norvane::ui
