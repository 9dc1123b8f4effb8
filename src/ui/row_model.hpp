#pragma once
// The shared list of message rows behind the window's `messages`. The core owns a handle and
// changes the rows in place; the window follows the change notifications (one row inserted at
// the top or at the end, one row removed, or the whole content replaced).
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "feed/feed.hpp"

namespace norvane::ui {

class RowModel {
public:
    RowModel();
    ~RowModel();
    RowModel(const RowModel&) = delete;
    RowModel& operator=(const RowModel&) = delete;

    // One row after the last; the window creates one card for it.
    void append(const feed::MessageRow& row);
    // One row before the first (the newest on top); a list scrolled down keeps what it shows.
    void prepend(const feed::MessageRow& row);
    // Rows in the order they arrived, each put on top as prepend would (the last ends up first),
    // with one insertion notice for all of them: a drain tick's rows cost the window one update.
    void prepend_many(std::vector<feed::MessageRow> rows);
    // Replaces every row; the window rebuilds the list once.
    void reset(std::vector<feed::MessageRow> rows);
    // Takes out the row at `i` (nothing when there is none); the other cards stay as they are.
    void remove_at(std::size_t i);

    std::size_t size() const;
    const feed::MessageRow& at(std::size_t i) const;
    const std::deque<feed::MessageRow>& rows() const;

    // The toolkit side of the model, for the window adapter; defined in row_model_qt.hpp.
    struct Impl;
    Impl& impl() const;

private:
    std::unique_ptr<Impl> impl_;
};

std::shared_ptr<RowModel> make_row_model();

}  // namespace norvane::ui
