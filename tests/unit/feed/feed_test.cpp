/*
 * Checks the functions behind a message feed: priority classes, date parsing, time labels,
 * excerpts, filters and the cutting of long text. Tables pair inputs with expected results, and
 * the failure messages mostly carry the input so that a broken case can be told from its
 * neighbours. Labels are computed from an instant, a "now" and a function giving the offset from
 * UTC, which keeps them independent of the machine's clock and zone. The local offset test instead
 * changes the process's TZ variable and restores it at the end. The mock feed is shared input for
 * the excerpt, table and filter tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "feed/feed.hpp"
#include "words/words.hpp"

using namespace norvane::feed;
using words::fill;
using words::Word;

namespace {
// Expected labels are built from the word table, here or through fill, so the tests spell out no
// wording of their own.
std::string word(Word w) {
    return std::string(words::text(w));
}
}  // namespace

namespace {

constexpr std::int64_t may_first_10h = 1714557600;  // 2024-05-01T10:00:00Z

}  // namespace

TEST(Feed, PriorityClasses) {
    // Both sides of each boundary are listed: 0 and below is low, 1 to 3 normal, 4 to 7 high, 8
    // and above max. The 32-bit extremes show that out-of-range priorities fall into the end
    // classes instead of being rejected.
    const std::pair<std::int32_t, PriorityClass> cases[] = {
        {std::numeric_limits<std::int32_t>::min(), PriorityClass::low},
        {-1, PriorityClass::low},
        {0, PriorityClass::low},
        {1, PriorityClass::normal},
        {3, PriorityClass::normal},
        {4, PriorityClass::high},
        {7, PriorityClass::high},
        {8, PriorityClass::max},
        {10, PriorityClass::max},
        {std::numeric_limits<std::int32_t>::max(), PriorityClass::max},
    };
    for (auto [priority, cls] : cases) EXPECT_EQ(priority_class_of(priority), cls) << priority;
}

TEST(Feed, Rfc3339Dates) {
    struct Case {
        const char* text;
        // Empty means the text was refused. A number could not say that, since 0 and -1 are both
        // real instants in the table.
        std::optional<std::int64_t> ts;
    };
    // The offset is subtracted from the written time: 05:30 at -04:30 is 10:00 UTC, and 10:00 at
    // +23:59 lies 86340 seconds before 10:00 UTC. Fractions are dropped, and second 60 counts as
    // second 59. The literal with the Unicode minus sign is split in two because a hex escape
    // would otherwise swallow the digits 04 that follow it.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", may_first_10h},
        {"2024-05-01 12:00:00+02:00", may_first_10h},
        {"2024-05-01t10:00:00z", may_first_10h},
        {"2024-05-01T05:30:00-04:30", may_first_10h},
        {"2024-05-01T05:30:00\xE2\x88\x92"
         "04:30",
         may_first_10h},
        {"2024-05-01T10:00:00.5Z", may_first_10h},
        {"2024-05-01T10:00:00.123456789123+00:00", may_first_10h},
        {"2024-05-01T10:59:00+00:59", may_first_10h},
        {"2024-05-01T10:00:00+23:59", may_first_10h - 86340},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2016-12-31T23:59:60Z", 1483228799},  // a leap second
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-05-01T10:00:00-24:00", std::nullopt},
        {"2024-05-01T10:00:00+01:60", std::nullopt},
        {"2024-05-01T10:00", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00+0100", std::nullopt},
        {"2024-05-01T10:00:00Z ", std::nullopt},
        {"2024-05-01_10:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-5-01T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.ts) << c.text;
}

// Fixed zones, so that the calendar words do not depend on the machine's.
std::int64_t utc(std::int64_t) {
    return 0;
}
// The instant is ignored because the offset is fixed; the parameter is there to fit what
// time_label and exact_time_label call.
std::int64_t beijing(std::int64_t) {
    return 8 * 3600;
}

TEST(Feed, TimeLabelsInWordsAndLocalDates) {
    const std::int64_t noon = 1'781'496'000;  // 2026-06-15 12:00 in Beijing, 04:00 UTC
    struct Case {
        std::int64_t age;
        std::string label;
    };
    // Under 24 hours the age decides, rounded down: 3599 seconds is 59 minutes, and 86399 is 23
    // hours although that instant already carries yesterday's date. From 24 hours on the local
    // calendar date decides: yesterday, then month and day, and for another year the date without
    // a time. 400 days before 2026-06-15 is 2025-05-11.
    const Case cases[] = {
        {-5, word(Word::just_now)},  // a server clock a little ahead
        {0, word(Word::just_now)},
        {59, word(Word::just_now)},
        {60, fill(Word::minutes_ago, {"1"})},
        {3599, fill(Word::minutes_ago, {"59"})},
        {3600, fill(Word::hours_ago, {"1"})},
        {23 * 3600, fill(Word::hours_ago, {"23"})},
        {86399, fill(Word::hours_ago, {"23"})},
        {86400 + 1800, fill(Word::yesterday_at, {"11:30"})},
        {2 * 86400, fill(Word::month_day_at, {"6", "13", "12:00"})},
        {6 * 86400, fill(Word::month_day_at, {"6", "9", "12:00"})},
        {8 * 86400, fill(Word::month_day_at, {"6", "7", "12:00"})},
        {165 * 86400 + 3 * 3600, fill(Word::month_day_at, {"1", "1", "09:00"})},
        {400 * 86400, fill(Word::year_month_day, {"2025", "5", "11"})},
    };
    for (const auto& c : cases) EXPECT_EQ(time_label(noon - c.age, noon, beijing), c.label) << c.age;

    // The words move on with the clock: a minute later, a minute older.
    EXPECT_EQ(time_label(noon - 59, noon + 60, beijing), fill(Word::minutes_ago, {"1"}));
    EXPECT_EQ(time_label(noon - 3599, noon + 60, beijing), fill(Word::hours_ago, {"1"}));

    // Yesterday is the day before today's date, not 24 to 48 hours: at 00:30 a message of 25
    // hours ago was the day before yesterday.
    const std::int64_t half_past_midnight = 1'781'454'600;  // 2026-06-15 00:30 in Beijing
    EXPECT_EQ(time_label(half_past_midnight - 25 * 3600, half_past_midnight, beijing),
              fill(Word::month_day_at, {"6", "13", "23:30"}));
    // Exactly 24 hours is the first age past the hour labels, and it lands on the 14th, the day
    // before today's date.
    EXPECT_EQ(time_label(half_past_midnight - 24 * 3600, half_past_midnight, beijing),
              fill(Word::yesterday_at, {"00:30"}));
    // The same instants in another zone fall on other dates.
    EXPECT_EQ(time_label(noon - 30 * 3600, noon, beijing), fill(Word::yesterday_at, {"06:00"}));
    // Noon in Beijing is 04:00 UTC on the 15th, so 30 hours earlier is 22:00 on the 13th in UTC
    // but 06:00 on the 14th in Beijing.
    EXPECT_EQ(time_label(noon - 30 * 3600, noon, utc), fill(Word::month_day_at, {"6", "13", "22:00"}));
    // Last year's December, six days before the 3rd of January.
    const std::int64_t january_third = 1'767'412'800;  // 2026-01-03 12:00 in Beijing
    // The change of year outweighs the short distance: six days back still gets the form with the
    // year.
    EXPECT_EQ(time_label(january_third - 6 * 86400, january_third, beijing),
              fill(Word::year_month_day, {"2025", "12", "28"}));

    // A date that did not parse is not 1970.
    EXPECT_EQ(time_label(0, noon, beijing), word(Word::unknown_time));
    // Zero stands for the unknown date, while its neighbour -1, tested below, is labelled as an
    // ordinary instant.
    EXPECT_EQ(exact_time_label(0, beijing), word(Word::unknown_time));
    // The difference saturates instead of wrapping round into the past.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(time_label(max, min, beijing), word(Word::just_now));
    // The oldest instant is labelled as the first day of year 0, not with a year billions back.
    EXPECT_EQ(time_label(min, max, utc), fill(Word::year_month_day, {"0", "1", "1"}));

    EXPECT_EQ(exact_time_label(noon - 3599, beijing), fill(Word::exact_time, {"2026", "6", "15", "11:00:01"}));
    EXPECT_EQ(exact_time_label(noon, utc), fill(Word::exact_time, {"2026", "6", "15", "04:00:00"}));
    EXPECT_EQ(exact_time_label(-1, utc), fill(Word::exact_time, {"1969", "12", "31", "23:59:59"}));
    // Past 2038, where 32 bits of seconds end.
    EXPECT_EQ(exact_time_label(4'102'444'800, utc), fill(Word::exact_time, {"2100", "1", "1", "00:00:00"}));
}

#ifndef _WIN32
TEST(Feed, LocalOffsetFollowsTheZoneAndItsSummerTime) {
    const char* saved = std::getenv("TZ");
    // Copied before the loop, since setenv may invalidate the text getenv returned. The pointer
    // itself is used later just to tell an unset variable from an empty one.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* zone;
        std::int64_t ts, offset;
    };
    const Case cases[] = {
        {"Asia/Shanghai", 1'781'496'000, 8 * 3600},
        {"Europe/Berlin", 1'781'496'000, 2 * 3600},  // June: summer time
        {"Europe/Berlin", 1'767'412'800, 3600},      // January
        {"America/New_York", 1'767'412'800, -5 * 3600},
        {"UTC", 1'767'412'800, 0},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library read TZ again, so that the new zone is in force before the offset is
        // asked for.
        tzset();
        EXPECT_EQ(local_utc_offset(c.ts), c.offset) << c.zone;
    }
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // Without an offset function the label follows the machine's zone, hence TZ is set first. 24.5
    // hours before noon in Shanghai is 11:30 yesterday.
    EXPECT_EQ(time_label(1'781'496'000 - 86400 - 1800, 1'781'496'000), fill(Word::yesterday_at, {"11:30"}));
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
#endif

TEST(Feed, BodyExcerpts) {
    std::string han;
    for (int i = 0; i < 301; ++i) han += "京";
    const std::string ascii(400, 'a');
    // An excerpt is the first line without its line ending, cut to 300 characters. The ellipsis
    // marks a cut within the line, not lines left out. Each 京 takes three bytes, so 900 bytes are
    // 300 characters; the emoji counts as one, leaving room for 299 letters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"first\nsecond\nthird", "first"},
        {"first\r\nsecond", "first"},
        {"\nafter an empty first line", ""},
        {ascii.substr(0, 300), ascii.substr(0, 300)},
        {ascii, ascii.substr(0, 300) + "…"},
        // Characters, not bytes: 300 CJK characters and the ellipsis, never half a character.
        {han, han.substr(0, 900) + "…"},
        {han.substr(0, 900) + "\nmore", han.substr(0, 900)},
        {"😀" + ascii, "😀" + ascii.substr(0, 299) + "…"},
    };
    for (const auto& [body, excerpt] : cases) {
        EXPECT_EQ(body_excerpt(body), excerpt) << body.substr(0, 40);
        // A row keeps one copy when the excerpt is the body; the card reads the same either way.
        MessageRow row;
        row.body = body;
        set_excerpt(row, row.body);
        EXPECT_EQ(card_text(row), excerpt) << body.substr(0, 40);
        // The flag is needed because an empty excerpt is ambiguous: a body starting with a line
        // break has a truly empty excerpt, and its card must not fall back to the whole body.
        EXPECT_EQ(row.excerpt_is_body, excerpt == body);
        if (row.excerpt_is_body) {
            EXPECT_TRUE(row.excerpt.empty());
        }
    }

    // Holds while the mock bodies stay on one line of at most 300 characters.
    for (const auto& mock : mock_feed()) EXPECT_EQ(card_text(mock), mock.body) << mock.id;
}

TEST(Feed, MockFeedAsTabled) {
    // 2027-01-15 08:00 UTC, so ages of one and two whole days give labels at 08:00 on the 14th and
    // 13th.
    const std::int64_t now = 1'800'000'000;
    auto rows = mock_feed(now);
    // Stops the test here on a wrong count, because the loop below indexes twelve rows.
    ASSERT_EQ(rows.size(), 12u);
    struct Expect {
        std::int32_t app_id;
        const char* app_name;
        const char* title;
        PriorityClass cls;
        std::int64_t age;
        std::string label;
        const char* link;
    };
    using enum PriorityClass;
    const Expect table[] = {
        {1, "GitLab Runner", "Build succeeded", normal, 90, fill(Word::minutes_ago, {"1"}),
         "https://ci.example.com/pipelines/123"},
        {2, "Gotify SMS", "Incoming SMS", normal, 600, fill(Word::minutes_ago, {"10"}), ""},
        {3, "青龙", "签到失败", high, 1400, fill(Word::minutes_ago, {"23"}), ""},
        {4, "Airflow", "DAG \"dsa-daily-report\" failed", max, 1900, fill(Word::minutes_ago, {"31"}),
         "https://airflow.example.com/dags/dsa-daily-report"},
        {5, "Galaxy S9", "Low battery", low, 3600, fill(Word::hours_ago, {"1"}), ""},
        {4, "Airflow", "DAG \"stock-analysis\" completed", low, 7200, fill(Word::hours_ago, {"2"}), ""},
        {2, "Gotify SMS", "Incoming SMS", normal, 14400, fill(Word::hours_ago, {"4"}), ""},
        {1, "GitLab Runner", "Build failed", high, 22000, fill(Word::hours_ago, {"6"}),
         "https://ci.example.com/pipelines/124"},
        {3, "青龙", "脚本运行成功", low, 43200, fill(Word::hours_ago, {"12"}), ""},
        {4, "Airflow", "DAG \"backup-nas\" completed", normal, 64800, fill(Word::hours_ago, {"18"}), ""},
        {5, "Galaxy S20", "New SMS", low, 86400, fill(Word::yesterday_at, {"08:00"}), ""},
        {4, "Airflow", "DAG \"weekly-report\" completed", normal, 172800,
         fill(Word::month_day_at, {"1", "13", "08:00"}), ""},
    };
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& r = rows[i];
        const auto& e = table[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(r.id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(r.app_id, e.app_id);
        EXPECT_EQ(r.app_name, e.app_name);
        EXPECT_EQ(r.title, e.title);
        EXPECT_EQ(r.priority_class, e.cls);
        EXPECT_EQ(r.timestamp, now - e.age);
        EXPECT_EQ(time_label(r.timestamp, now, utc), e.label);
        EXPECT_EQ(r.link, e.link);
        // Wrapped in a string to compare the text; two bare pointers would compare addresses.
        EXPECT_EQ(r.has_link, std::string(e.link) != "");
    }
    EXPECT_EQ(rows[2].body, "JD 任务 \"摇京豆\" 返回 -1: cookie 已过期。");
    EXPECT_EQ(rows[3].body, "Task `fetch_quotes` exited 137 (OOM killed).");
    EXPECT_NE(rows[7].body.find("142"), std::string::npos);
    EXPECT_TRUE(rows[7].body.ends_with("mismatched types"));
    EXPECT_EQ(rows[10].body, "运营商: 您本月流量已使用 80%. ");
}

TEST(Feed, FilterOverTheMockFeed) {
    const auto rows = mock_feed(1'800'000'000);
    auto visible_ids = [&](std::int32_t filter) {
        std::vector<std::int32_t> ids;
        for (const auto& r : rows)
            if (passes_filter(r, filter)) ids.push_back(r.id);
        return ids;
    };
    const std::vector<std::int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Filters 1 to 4 pick low, normal, high and max. Zero and numbers outside that range show the
    // whole feed rather than an empty list.
    EXPECT_EQ(visible_ids(0), all);
    EXPECT_EQ(visible_ids(1), (std::vector<std::int32_t>{5, 6, 9, 11}));
    EXPECT_EQ(visible_ids(2), (std::vector<std::int32_t>{1, 2, 7, 10, 12}));
    EXPECT_EQ(visible_ids(3), (std::vector<std::int32_t>{3, 8}));
    EXPECT_EQ(visible_ids(4), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(visible_ids(5), all);
    EXPECT_EQ(visible_ids(9), all);
    EXPECT_EQ(visible_ids(-1), all);
}

TEST(Feed, ClockReadsPlausibly) {
    // After 2024-01-01 and before 2100: the clock is read in seconds, not milliseconds.
    const std::int64_t now = now_seconds();
    EXPECT_GT(now, 1704067200);
    EXPECT_LT(now, 4102444800);
    EXPECT_EQ(mock_feed().size(), 12u);
}

// A long body in pieces for a view that lays out only those on screen: nothing lost or doubled,
// none too long, cut after line breaks where there are some, never inside a character.
TEST(TextChunks, PiecesMakeTheWholeBody) {
    using norvane::feed::text_chunks;
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + " of the log\n";
    std::string chinese;
    while (chinese.size() < 50000) chinese += "磁盘空间不足";
    // The Chinese text has three bytes to a character and no line breaks, so 4096 bytes hold 1365
    // whole characters, 4095 bytes, and a cut at the full limit would split one. The run of x has
    // no natural place to cut at all.
    const std::string bodies[] = {lines, chinese, std::string(20000, 'x'), "short", ""};
    for (const auto& body : bodies) {
        const auto chunks = text_chunks(body, 4096);
        std::string joined;
        for (auto c : chunks) {
            EXPECT_LE(c.size(), 4096u);
            EXPECT_TRUE(norvane::is_valid_utf8(c));
            joined += c;
        }
        EXPECT_EQ(joined, body);
    }
    // Lines here are far shorter than 4096 bytes, so there is a break to cut after in each piece,
    // and the last piece ends with the body's own final line break.
    for (auto c : text_chunks(lines, 4096)) EXPECT_EQ(c.back(), '\n');
}
