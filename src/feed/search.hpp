#pragma once
// Which rows the list shows: the priority filter, the application filter and the search text,
// all of which must pass.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feed/feed.hpp"

namespace norvane::feed {

// The typed text, case-folded once so that each keystroke folds it only once for all rows.
class SearchQuery {
public:
    SearchQuery() = default;
    explicit SearchQuery(std::string_view typed);

    bool empty() const { return folded_.empty(); }
    const std::string& folded() const { return folded_; }

private:
    std::string folded_;
};

// Simple case folding of UTF-8 text: ASCII, Latin-1 and Latin Extended, Greek, Cyrillic,
// Armenian and full-width Latin fold to lower case; everything else (Chinese, Japanese, digits)
// stays as it is. Bytes that are not UTF-8 are kept, so folding never loses text.
std::string fold_case(std::string_view text);

// The title, the body or the application name contains the query, ignoring case. An empty
// query matches every row.
bool matches_search(const MessageRow& row, const SearchQuery& query);
bool matches_search(const MessageRow& row, std::string_view query);

struct RowFilter {
    std::int32_t priority = 0;           // the sidebar's value, as passes_filter reads it
    std::optional<std::int64_t> app_id;  // none: every application
    SearchQuery query;
};

bool is_visible(const MessageRow& row, const RowFilter& filter);

}  // namespace norvane::feed
