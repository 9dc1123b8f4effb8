#pragma once
// A list's rows, newest on top, kept in one array stored bottom first: a row landing on top is
// an append to the array, so a flood never moves the rows already held, and the array of a long
// list is one block the allocator maps by itself — when the list is emptied it leaves the process
// at once, instead of thousands of small blocks spread through the heap among the window's own.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "feed/feed.hpp"

namespace norvane::ui {

class TopFirstRows {
public:
    using Storage = std::vector<feed::SharedRow>;
    using const_iterator = Storage::const_reverse_iterator;

    TopFirstRows() = default;
    // From rows in list order, the top first.
    explicit TopFirstRows(std::vector<feed::SharedRow> top_first) : rows_(std::move(top_first)) {
        std::reverse(rows_.begin(), rows_.end());
    }

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // `i` counts from the top.
    const feed::SharedRow& operator[](std::size_t i) const { return rows_[rows_.size() - 1 - i]; }
    feed::SharedRow& operator[](std::size_t i) { return rows_[rows_.size() - 1 - i]; }
    const feed::SharedRow& at(std::size_t i) const { return rows_.at(rows_.size() - 1 - i); }
    const feed::SharedRow& front() const { return rows_.back(); }
    const_iterator begin() const { return rows_.rbegin(); }
    const_iterator end() const { return rows_.rend(); }

    void push_top(feed::SharedRow row) { rows_.push_back(std::move(row)); }
    void push_bottom(feed::SharedRow row) { rows_.insert(rows_.begin(), std::move(row)); }
    // Puts the rows [first, last), in list order, so that the first of them lands at `at`.
    void insert(std::size_t at, std::vector<feed::SharedRow>::iterator first,
                std::vector<feed::SharedRow>::iterator last) {
        const auto pos = rows_.begin() + static_cast<std::ptrdiff_t>(rows_.size() - at);
        rows_.insert(pos, std::make_move_iterator(std::make_reverse_iterator(last)),
                     std::make_move_iterator(std::make_reverse_iterator(first)));
    }
    // Takes out the rows at [first, last).
    void erase(std::size_t first, std::size_t last) {
        const auto n = static_cast<std::ptrdiff_t>(rows_.size());
        rows_.erase(rows_.begin() + (n - static_cast<std::ptrdiff_t>(last)),
                    rows_.begin() + (n - static_cast<std::ptrdiff_t>(first)));
    }
    // Takes out the rows at [first, last) and hands them over, in list order.
    std::vector<feed::SharedRow> take(std::size_t first, std::size_t last) {
        std::vector<feed::SharedRow> taken;
        taken.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) taken.push_back(std::move((*this)[i]));
        erase(first, last);
        return taken;
    }
    // All the rows, in no particular order, leaving the list empty: for whoever frees them.
    std::vector<feed::SharedRow> release() && { return std::move(rows_); }
    // Hands back the room of rows no longer held.
    void shrink_to_fit() { rows_.shrink_to_fit(); }

private:
    Storage rows_;
};

}  // namespace norvane::ui
