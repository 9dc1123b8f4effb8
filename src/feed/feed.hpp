#pragma once
// The feed's rows: what a card shows, priority classes, times in words, the demonstration feed
// and the priority filter. Knows nothing of the server; gotify/rows.hpp turns its messages into rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::feed {

enum class PriorityClass : std::int32_t { low = 0, normal = 1, high = 2, max = 3 };

struct MessageRow {
    std::string app_name;
    std::string body;
    std::string link;
    std::string title;
    // The server's application id, all 64 bits of it: an id past 2^32 is not the one it would
    // wrap to. (long long rather than std::int64_t: the same width everywhere, and the type the
    // window's toolkit takes for 64-bit numbers without a cast.)
    long long app_id = 0;
    std::int64_t id = 0;
    // The message's instant in seconds since 1970 UTC, 0 when its date did not parse. Its words
    // ("3 分钟前") are not stored: they change as time passes and are made when shown (time_label).
    std::int64_t timestamp = 0;
    PriorityClass priority_class = PriorityClass::low;
    bool has_link = false;
    // What the card shows of the body: its first line, at most `excerpt_chars` characters. The
    // card and the list read only this; the full body is read by the detail pane. Read it with
    // card_text: when it would be the body itself (a short one-line body, most messages) it is
    // not stored twice, and `excerpt_is_body` says so.
    std::string excerpt;
    bool excerpt_is_body = false;
    // From the message's extras; a row without extras keeps the defaults.
    bool markdown = false;  // the body is markdown (see feed/markdown.hpp)
    std::string image_url;  // the message's picture, an http(s) URL, or empty

    bool operator==(const MessageRow&) const = default;
};

// A row once it is in the feed: never changed again, and shared by every list that shows it.
using SharedRow = std::shared_ptr<const MessageRow>;

inline constexpr std::size_t excerpt_chars = 300;

// The first line of a body (without a carriage return before its line feed), cut at
// `excerpt_chars` characters with "…" appended when cut; never splits a UTF-8 character.
std::string body_excerpt(std::string_view body);

// A long body in pieces of at most `max_bytes` (at least 4), cut after a line break where one is
// in the second half of a piece, else after a space there, else at a character boundary: a view
// over them (a list that lays out only what is on screen) shows a body of any length at the cost
// of the pieces in sight. Together the pieces are the body, byte for byte.
inline constexpr std::size_t text_chunk_bytes = 8 * 1024;
std::vector<std::string_view> text_chunks(std::string_view body, std::size_t max_bytes = text_chunk_bytes);

// Sets the row's excerpt to the excerpt of `text` (its body, or what the body reads as), kept
// only when it differs from the body: one copy of a short body instead of two. The excerpt is
// isolated (common/display_text.hpp): it stands on a card beside the program's own texts.
void set_excerpt(MessageRow& row, std::string_view text);

// What the card shows: the excerpt, or the body when that is its own excerpt.
inline const std::string& card_text(const MessageRow& row) {
    return row.excerpt_is_body ? row.body : row.excerpt;
}

PriorityClass priority_class_of(std::int32_t priority);

// Seconds since 1970 UTC of an RFC 3339 date-time, or nullopt when it does not parse.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Seconds east of UTC of the local time at the instant `ts`, summer time included: the system's
// time zone (src/{linux,windows}/local_time.cpp). 0 where the system cannot say.
std::int64_t local_utc_offset(std::int64_t ts);
using UtcOffset = std::int64_t (*)(std::int64_t ts);

// When `ts` was, seen at `now`, as a card shows it, in local time: 刚刚 under a minute (and for
// an instant in the future: a server clock a little ahead), "N 分钟前", "N 小时前" under a day,
// then "昨天 HH:mm" for the day before today, "M月D日 HH:mm" in this year, "YYYY年M月D日" for
// another year. A timestamp of 0 (a date that did not parse) reads "时间未知".
std::string time_label(std::int64_t ts, std::int64_t now, UtcOffset offset = local_utc_offset);

// The exact local date and time of `ts`: "YYYY年M月D日 HH:mm:ss" (the detail pane, a card's tip).
std::string exact_time_label(std::int64_t ts, UtcOffset offset = local_utc_offset);

// The system clock in whole seconds since 1970, 0 before that.
std::int64_t now_seconds();

// The low 32 bits of a server id or instant, as a row stores them.
std::int32_t low32(std::int64_t v);

std::vector<MessageRow> mock_feed();
std::vector<MessageRow> mock_feed(std::int64_t now);

// Filter 0 and values outside 1..4 pass every row; 1..4 pass the class value - 1.
bool passes_filter(const MessageRow& row, std::int32_t filter);

}  // namespace norvane::feed
