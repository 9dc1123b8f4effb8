/*
 * Turns a message's raw date, body and priority into what a card shows. A date text becomes UTC
 * seconds in parse_rfc3339, by way of days_from_civil; when a row is shown, time_label and
 * exact_time_label take those seconds back to a local calendar date through local_civil, the
 * inverse calculation. A timestamp of 0 stands for an unknown time and is answered before any
 * calendar work. Nothing here keeps state between calls, but set_excerpt compares against the
 * row's body, so the body has to be in place first.
 */
#include "feed/feed.hpp"

#include "common/display_text.hpp"
#include "words/words.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace norvane::feed {
namespace {

// Reads exactly `n` ASCII digits at `pos`, advancing it.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // The length is checked before any byte is read. On failure both `pos` and `out` keep their
    // old values, since they are set only after the last digit.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// 2000 and 2024 are leap years, 1900 is not.
bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, because it indexes the table unchecked; parse_rfc3339 tests the month
// first.
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so a leap day falls at its end; January and February belong
    // to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // 153 is the number of days in five months from March, which gives each month's start without
    // a table: March 0, April 155 / 5 = 31, May 308 / 5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

MessageRow mock_row(std::int64_t now, std::int32_t id, std::int32_t app_id, std::string app_name, std::string title,
                    std::string body, PriorityClass cls, std::int64_t age, std::string link = {}) {
    MessageRow row;
    row.app_name = std::move(app_name);
    row.body = std::move(body);
    // Must follow the move into `row.body`, which set_excerpt compares with; reading the parameter
    // `body` here would see a moved-from string.
    set_excerpt(row, row.body);
    row.has_link = !link.empty();
    row.link = std::move(link);
    const std::int64_t ts = now - age;
    row.title = std::move(title);
    row.app_id = app_id;
    row.id = id;
    row.timestamp = ts;
    row.priority_class = cls;
    return row;
}

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::int64_t days;  // since 1970-01-01, local
};

// The local calendar date and clock time of an instant (Howard Hinnant's civil_from_days).
Civil local_civil(std::int64_t ts, UtcOffset offset) {
    // Years 0 to 9999, what a date the server sends can name; the sum below cannot overflow.
    constexpr std::int64_t first = -62'167'219'200, last = 253'402'300'799;
    ts = std::clamp(ts, first, last);
    const std::int64_t local = ts + std::clamp<std::int64_t>(offset(ts), -86'400, 86'400);
    // Rounds down for instants before 1970 too: local = -1 gives day -1 and, below, second 86399,
    // which is 23:59:59 of 1969-12-31.
    const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const auto secs = static_cast<unsigned>(local - days * 86400);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400, a year outside the
    // era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // `mp` counts months from March as 0, so 10 and 11 are January and February, and the year
    // returned below is one higher for them.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {era * 400 + yoe + (m <= 2), m, d, secs / 3600, secs / 60 % 60, secs % 60, days};
}

std::string two_digits(unsigned v) {
    return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string clock_time(const Civil& c) {
    return two_digits(c.hour) + ":" + two_digits(c.minute);
}

// Also takes the 64-bit year of a Civil; local_civil's clamping keeps that small enough for an
// int.
std::string num(int v) {
    return std::to_string(v);
}

}  // namespace

std::string body_excerpt(std::string_view body) {
    std::string_view line = body.substr(0, body.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Continuation bytes are not counted, so `chars` counts characters and a cut can only fall
        // where one starts.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // The comparison uses the count before the increment: a line of exactly 300 characters is
        // returned whole, and the 301st triggers the cut in front of itself.
        if (chars++ == excerpt_chars) return std::string(line.substr(0, i)) + "\xE2\x80\xA6";
    }
    return std::string(line);
}

std::vector<std::string_view> text_chunks(std::string_view body, std::size_t max_bytes) {
    // A UTF-8 character takes up to four bytes, so a smaller piece might not hold one.
    max_bytes = std::max<std::size_t>(max_bytes, 4);
    std::vector<std::string_view> chunks;
    while (body.size() > max_bytes) {
        // The search ends at max_bytes - 1 so that the piece still fits once the break is
        // included. With max_bytes 10, a line feed at index 5 gives a piece of 6 bytes; one at
        // index 4 is too early, and a space is tried instead.
        std::size_t cut = body.rfind('\n', max_bytes - 1);
        if (cut == std::string_view::npos || cut < max_bytes / 2) cut = body.rfind(' ', max_bytes - 1);
        if (cut == std::string_view::npos || cut < max_bytes / 2) {
            cut = max_bytes;  // after a whole UTF-8 character
            while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        } else {
            ++cut;  // the break stays with the piece it ends
        }
        chunks.push_back(body.substr(0, cut));
        body.remove_prefix(cut);
    }
    // An empty body gives one empty piece, so the result always has at least one element.
    if (!body.empty() || chunks.empty()) chunks.push_back(body);
    return chunks;
}

void set_excerpt(MessageRow& row, std::string_view text) {
    std::string excerpt = isolated_text(body_excerpt(text));
    // The comparison is made after isolation, so an excerpt that isolated_text altered is stored
    // even when the body is a single short line.
    row.excerpt_is_body = excerpt == row.body;
    row.excerpt = row.excerpt_is_body ? std::string() : std::move(excerpt);
}

// Going through the unsigned type keeps the value modulo 2^32: 4294967301 becomes 5, and
// 2147483648 becomes -2147483648.
std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

PriorityClass priority_class_of(std::int32_t priority) {
    if (priority <= 0) return PriorityClass::low;
    if (priority <= 3) return PriorityClass::normal;
    if (priority <= 7) return PriorityClass::high;
    return PriorityClass::max;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
    // 19 is the length of "YYYY-MM-DDTHH:MM:SS". The zone is still required: a text that ends
    // there is refused further down.
    if (s.size() < 19) return std::nullopt;
    std::size_t p = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, p, 4, year) || !expect(s, p, '-') || !digits(s, p, 2, month) || !expect(s, p, '-') ||
        !digits(s, p, 2, day))
        return std::nullopt;
    if (p >= s.size() || (s[p] != 'T' && s[p] != 't' && s[p] != ' ')) return std::nullopt;
    ++p;
    if (!digits(s, p, 2, hour) || !expect(s, p, ':') || !digits(s, p, 2, minute) || !expect(s, p, ':') ||
        !digits(s, p, 2, second))
        return std::nullopt;
    // The order matters: the month's range is tested before days_in_month uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    // Second 60 is a leap second; it counts as the last second of its minute.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (second == 60) second = 59;

    // A fraction needs at least one digit and is then dropped, so 12:00:00.999 counts as 12:00:00.
    if (p < s.size() && s[p] == '.') {
        ++p;
        const std::size_t first = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        if (p == first) return std::nullopt;
    }

    std::int64_t offset = 0;
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
        ++p;
    } else {
        int sign = 0;
        static constexpr std::string_view minus_sign = "\xE2\x88\x92";  // U+2212
        if (p < s.size() && s[p] == '+') {
            sign = 1;
            ++p;
        } else if (p < s.size() && s[p] == '-') {
            sign = -1;
            ++p;
        } else if (s.substr(p, minus_sign.size()) == minus_sign) {
            sign = -1;
            p += minus_sign.size();
        } else {
            return std::nullopt;
        }
        int oh = 0, om = 0;
        if (!digits(s, p, 2, oh) || !expect(s, p, ':') || !digits(s, p, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // Positive east of UTC, and subtracted at the end: 12:00:00+08:00 is 04:00:00 UTC.
        offset = sign * (oh * 3600 + om * 60);
    }
    // Anything left after the zone, even a space, makes the whole text invalid.
    if (p != s.size()) return std::nullopt;

    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string time_label(std::int64_t ts, std::int64_t now, UtcOffset offset) {
    if (ts == 0) return std::string(words::text(words::Word::unknown_time));
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // A subtraction that saturates instead of overflowing. Each test is itself free of overflow,
    // because it adds a negative `ts` to the maximum or a positive one to the minimum.
    std::int64_t d = 0;
    if (ts < 0 && now > max + ts)
        d = max;
    else if (ts > 0 && now < min + ts)
        d = min;
    else
        d = now - ts;

    using words::Word;
    // A negative difference, an instant in the future, ends here as well. Division rounds down, so
    // 3599 seconds read as 59 minutes.
    if (d < 60) return std::string(words::text(Word::just_now));
    if (d < 3600) return words::fill(Word::minutes_ago, {std::to_string(d / 60)});
    if (d < 86400) return words::fill(Word::hours_ago, {std::to_string(d / 3600)});
    // Each instant gets its own offset, so a change to or from summer time between them is
    // respected.
    const Civil then = local_civil(ts, offset);
    const Civil today = local_civil(now, offset);
    // Goes by calendar days, not elapsed hours: seen at 09:00, 25 hours ago is yesterday at 08:00,
    // but 47 hours ago is 10:00 two days back and gets the month and day.
    if (then.days == today.days - 1) return words::fill(Word::yesterday_at, {clock_time(then)});
    if (then.year == today.year)
        return words::fill(Word::month_day_at, {num(then.month), num(then.day), clock_time(then)});
    return words::fill(Word::year_month_day, {num(then.year), num(then.month), num(then.day)});
}

std::string exact_time_label(std::int64_t ts, UtcOffset offset) {
    if (ts == 0) return std::string(words::text(words::Word::unknown_time));
    const Civil c = local_civil(ts, offset);
    return words::fill(words::Word::exact_time,
                       {num(c.year), num(c.month), num(c.day), clock_time(c) + ":" + two_digits(c.second)});
}

std::int64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::vector<MessageRow> mock_feed() {
    return mock_feed(now_seconds());
}

std::vector<MessageRow> mock_feed(std::int64_t now) {
    using enum PriorityClass;
    // Newest first, with ages from 90 seconds to two days, so the rows run through time_label's
    // wordings from minutes to a date.
    std::vector<MessageRow> rows;
    rows.reserve(12);
    rows.push_back(mock_row(now, 1, 1, "GitLab Runner", "Build succeeded",
                            "Deploy v1.4.2 to production completed in 3m 12s.", normal, 90,
                            "https://ci.example.com/pipelines/123"));
    rows.push_back(mock_row(now, 2, 2, "Gotify SMS", "Incoming SMS", "Mom: 今晚回家吃饭吗?", normal, 600));
    rows.push_back(mock_row(now, 3, 3, "青龙", "签到失败", "JD 任务 \"摇京豆\" 返回 -1: cookie 已过期。", high, 1400));
    rows.push_back(mock_row(now, 4, 4, "Airflow", "DAG \"dsa-daily-report\" failed",
                            "Task `fetch_quotes` exited 137 (OOM killed).", max, 1900,
                            "https://airflow.example.com/dags/dsa-daily-report"));
    rows.push_back(
        mock_row(now, 5, 5, "Galaxy S9", "Low battery", "Battery is at 15%, charger recommended.", low, 3600));
    rows.push_back(mock_row(now, 6, 4, "Airflow", "DAG \"stock-analysis\" completed",
                            "20 symbols processed, results in /reports/2026-09-19/.", low, 7200));
    rows.push_back(mock_row(now, 7, 2, "Gotify SMS", "Incoming SMS", "快递员: 您的包裹已放在驿站。", normal, 14400));
    rows.push_back(mock_row(now, 8, 1, "GitLab Runner", "Build failed",
                            "src/report/render.cpp:142: error: mismatched types", high, 22000,
                            "https://ci.example.com/pipelines/124"));
    rows.push_back(mock_row(now, 9, 3, "青龙", "脚本运行成功", "jd_bean_sign.js 已完成，获得 12 京豆。", low, 43200));
    rows.push_back(mock_row(now, 10, 4, "Airflow", "DAG \"backup-nas\" completed",
                            "Backup of /volume1 to /volume2 finished, 142 GB transferred.", normal, 64800));
    rows.push_back(mock_row(now, 11, 5, "Galaxy S20", "New SMS", "运营商: 您本月流量已使用 80%. ", low, 86400));
    rows.push_back(mock_row(now, 12, 4, "Airflow", "DAG \"weekly-report\" completed",
                            "Weekly summary exported to /reports/weekly/2026-W38.pdf.", normal, 172800));
    return rows;
}

bool passes_filter(const MessageRow& row, std::int32_t filter) {
    if (filter < 1 || filter > 4) return true;
    // Relies on the numeric values of PriorityClass: filter 1 selects low (0) and filter 4 selects
    // max (3). Renumbering the enum would change what the filters select.
    return static_cast<std::int32_t>(row.priority_class) == filter - 1;
}

}  // namespace norvane::feed
