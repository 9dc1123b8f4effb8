#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "feed/feed.hpp"

using namespace norvane::feed;

namespace {

constexpr std::int64_t may_first_10h = 1714557600;  // 2024-05-01T10:00:00Z

}  // namespace

TEST(Feed, PriorityClasses) {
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
        std::optional<std::int64_t> ts;
    };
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

TEST(Feed, RelativeTimeLabels) {
    const std::int64_t ts = 1'000'000'000;
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "just now"},      {0, "just now"},        {59, "just now"},        {60, "1 min ago"},
        {3599, "59 min ago"},  {3600, "1 hours ago"},  {86399, "23 hours ago"}, {86400, "Yesterday"},
        {172799, "Yesterday"}, {172800, "2 days ago"}, {604799, "6 days ago"},  {604800, "0"},
    };
    for (auto [age, label] : cases) EXPECT_EQ(relative_time_label(ts, ts + age), label) << age;

    EXPECT_EQ(relative_time_label(1714557600, 1714557600 + 604800), "14557600");
    EXPECT_EQ(relative_time_label(0, 1714557600), "0");
    EXPECT_EQ(relative_time_label(-123456789, 1714557600), "-23456789");
    // The difference saturates instead of wrapping round into the future.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(relative_time_label(min, max), std::to_string(min % 100000000));
    EXPECT_EQ(relative_time_label(max, min), "just now");
}

TEST(Feed, BodyExcerpts) {
    std::string han;
    for (int i = 0; i < 301; ++i) han += "京";
    const std::string ascii(400, 'a');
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
        EXPECT_EQ(row.excerpt_is_body, excerpt == body);
        if (row.excerpt_is_body) {
            EXPECT_TRUE(row.excerpt.empty());
        }
    }

    for (const auto& mock : mock_feed()) EXPECT_EQ(card_text(mock), mock.body) << mock.id;
}

TEST(Feed, MockFeedAsTabled) {
    const std::int64_t now = 1'800'000'000;
    auto rows = mock_feed(now);
    ASSERT_EQ(rows.size(), 12u);
    struct Expect {
        std::int32_t app_id;
        const char* app_name;
        const char* title;
        PriorityClass cls;
        std::int64_t age;
        const char* label;
        const char* link;
    };
    using enum PriorityClass;
    const Expect table[] = {
        {1, "GitLab Runner", "Build succeeded", normal, 90, "1 min ago", "https://ci.example.com/pipelines/123"},
        {2, "Gotify SMS", "Incoming SMS", normal, 600, "10 min ago", ""},
        {3, "青龙", "签到失败", high, 1400, "23 min ago", ""},
        {4, "Airflow", "DAG \"dsa-daily-report\" failed", max, 1900, "31 min ago",
         "https://airflow.example.com/dags/dsa-daily-report"},
        {5, "Galaxy S9", "Low battery", low, 3600, "1 hours ago", ""},
        {4, "Airflow", "DAG \"stock-analysis\" completed", low, 7200, "2 hours ago", ""},
        {2, "Gotify SMS", "Incoming SMS", normal, 14400, "4 hours ago", ""},
        {1, "GitLab Runner", "Build failed", high, 22000, "6 hours ago", "https://ci.example.com/pipelines/124"},
        {3, "青龙", "脚本运行成功", low, 43200, "12 hours ago", ""},
        {4, "Airflow", "DAG \"backup-nas\" completed", normal, 64800, "18 hours ago", ""},
        {5, "Galaxy S20", "New SMS", low, 86400, "Yesterday", ""},
        {4, "Airflow", "DAG \"weekly-report\" completed", normal, 172800, "2 days ago", ""},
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
        EXPECT_EQ(r.time_ago, e.label);
        EXPECT_EQ(r.link, e.link);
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
    for (auto c : text_chunks(lines, 4096)) EXPECT_EQ(c.back(), '\n');
}
