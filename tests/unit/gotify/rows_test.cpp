#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "feed/search.hpp"
#include "gotify/rows.hpp"
#include "json/strict.hpp"

using namespace norvane::gotify;
using norvane::feed::MessageRow;
using norvane::feed::PriorityClass;

namespace {

GotifyMessage message(std::int64_t id, std::int64_t appid, std::string date, std::int32_t priority = 5) {
    GotifyMessage m;
    m.id = id;
    m.appid = appid;
    m.message = "body " + std::to_string(id);
    m.title = "title " + std::to_string(id);
    m.priority = priority;
    m.date = std::move(date);
    return m;
}

constexpr std::int64_t may_first_10h = 1714557600;  // 2024-05-01T10:00:00Z

}  // namespace

TEST(Rows, MessageRowsFromServerMessages) {
    std::vector<GotifyApplication> apps = {{1, "Backups", "", 0}, {7, "监控", "", 5}, {1, "Backups v2", "", 0}};
    const AppNames names = app_names(apps);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(1).name, "Backups v2");

    const std::int64_t now = may_first_10h + 7200;
    MessageRow row = message_row(message(42, 7, "2024-05-01T10:00:00Z", 8), names, now);
    EXPECT_EQ(row.app_name, "监控");
    EXPECT_EQ(row.body, "body 42");
    EXPECT_EQ(row.title, "title 42");
    EXPECT_EQ(row.link, "");
    EXPECT_FALSE(row.has_link);
    EXPECT_EQ(row.app_id, 7);
    EXPECT_EQ(row.id, 42);
    EXPECT_EQ(row.timestamp, may_first_10h);
    EXPECT_EQ(row.priority_class, PriorityClass::max);

    MessageRow unknown = message_row(message(1, 17, "2024-05-01T10:00"), names, now);
    EXPECT_EQ(unknown.app_name, "App #17");
    EXPECT_EQ(unknown.timestamp, 0);

    // Ids beyond 32 bits are kept whole: the message's (deletes name it) and the application's,
    // which is not application 5.
    std::vector<GotifyApplication> big_apps = {{0x100000005LL, "Big", "", 0}};
    MessageRow big =
        message_row(message(0x1FFFFFFFFLL, 0x100000005LL, "2024-05-01T10:00:00Z"), app_names(big_apps), now);
    EXPECT_EQ(big.app_name, "Big");
    EXPECT_EQ(big.app_id, 0x100000005LL);
    EXPECT_EQ(big.id, 0x1FFFFFFFFLL);

    // 2106-02-07T06:28:16Z is 2^32 seconds: kept whole, not wrapped round to an old date.
    MessageRow future = message_row(message(2, 1, "2106-02-07T06:28:16Z"), names, now);
    EXPECT_EQ(future.timestamp, std::int64_t{1} << 32);
}

TEST(Rows, ExcerptIsTheFirstLineAndTheBodyStaysWhole) {
    GotifyMessage m = message(1, 1, "2024-05-01T10:00:00Z");
    m.message = "a\n" + std::string(1 << 20, 'b');
    const MessageRow row = message_row(m, {}, may_first_10h);
    EXPECT_EQ(row.excerpt, "a");
    EXPECT_EQ(row.body, m.message);
}

// The extras reach the row: the click URL becomes the row's link, markdown and picture are
// carried along; a message without extras stays a plain row without a link.
TEST(Rows, MessageRowsCarryTheirExtras) {
    const AppNames names;
    auto with_extras = [&](const char* extras) {
        GotifyMessage m = message(5, 1, "2024-05-01T10:00:00Z");
        m.extras = norvane::json::parse(extras).value();
        return message_row(m, names, may_first_10h);
    };
    MessageRow rich = with_extras(R"({"client::display":{"contentType":"text/markdown"},
        "client::notification":{"click":{"url":"https://gotify.net/docs"},"bigImageUrl":"https://gotify.net/logo.png"}})");
    EXPECT_TRUE(rich.markdown);
    EXPECT_TRUE(rich.has_link);
    EXPECT_EQ(rich.link, "https://gotify.net/docs");
    EXPECT_EQ(rich.image_url, "https://gotify.net/logo.png");

    MessageRow bad =
        with_extras(R"({"client::display":{"contentType":1},"client::notification":{"click":{"url":"javascript:x"}}})");
    MessageRow plain = message_row(message(5, 1, "2024-05-01T10:00:00Z"), names, may_first_10h);
    EXPECT_EQ(bad, plain);
    EXPECT_FALSE(plain.markdown);
    EXPECT_FALSE(plain.has_link);
    EXPECT_EQ(plain.link, "");
    EXPECT_EQ(plain.image_url, "");
}

TEST(Rows, BuildRowsKeepsServerOrderAndDuplicates) {
    std::vector<GotifyMessage> msgs = {message(9, 1, "2024-05-01T10:00:00Z"), message(3, 2, "2024-05-01T10:00:00Z"),
                                       message(9, 1, "2024-05-01T10:00:00Z")};
    std::vector<GotifyApplication> apps = {{1, "One", "", 0}};
    auto rows = build_rows(msgs, apps);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 9);
    EXPECT_EQ(rows[1].id, 3);
    EXPECT_EQ(rows[1].app_name, "App #2");
    EXPECT_EQ(rows[2], rows[0]);
    EXPECT_TRUE(build_rows({}, apps).empty());
}

// What the server sends cannot reorder the card or the pane: overrides leave title and body, the
// application's name shows its hidden characters, and the excerpt is isolated like the title.
TEST(Rows, ServerTextsAreMadeSafeToShow) {
    std::vector<GotifyApplication> apps = {{1, "\u202EsppukcaB", "", 0}, {2, "Back\u200Bups", "", 0}};
    GotifyMessage m = message(5, 1, "2024-05-01T10:00:00Z");
    m.title = "\u202Eevil.exe\u202C txt.photo";
    m.message = "pay to \u202E0987654321\u202C\nשלום";
    const MessageRow row = message_row(m, app_names(apps), may_first_10h);
    EXPECT_EQ(row.title, "evil.exe txt.photo");
    EXPECT_EQ(row.body, "pay to 0987654321\nשלום");
    EXPECT_EQ(norvane::feed::card_text(row), "pay to 0987654321");
    EXPECT_EQ(row.app_name, "[U+202E]sppukcaB");
    EXPECT_EQ(message_row(message(6, 2, "2024-05-01T10:00:00Z"), app_names(apps), may_first_10h).app_name,
              "Back[U+200B]ups");
    EXPECT_EQ(app_names(apps).at(2).name, "Back[U+200B]ups");  // as the sidebar lists it

    m.message = "\u05E9\u05DC\u05D5\u05DD 3 \u202Eitems";
    EXPECT_EQ(norvane::feed::card_text(message_row(m, app_names(apps), may_first_10h)),
              "\u2068\u05E9\u05DC\u05D5\u05DD 3 items\u2069");
}

// Application ids are compared whole: 4294967297 is not application 1, in the row and in the
// application filter.
TEST(Rows, ApplicationIdsPast32BitsStayApart) {
    std::vector<GotifyApplication> apps = {{1, "One", "", 0}, {4294967297LL, "Other", "", 0}};
    const auto rows =
        build_rows({message(1, 1, "2024-05-01T10:00:00Z"), message(2, 4294967297LL, "2024-05-01T10:00:00Z")}, apps);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].app_id, 1);
    EXPECT_EQ(rows[1].app_id, 4294967297LL);
    EXPECT_EQ(rows[1].app_name, "Other");
    norvane::feed::RowFilter only_one;
    only_one.app_id = 1;
    EXPECT_TRUE(norvane::feed::is_visible(rows[0], only_one));
    EXPECT_FALSE(norvane::feed::is_visible(rows[1], only_one));
    only_one.app_id = 4294967297LL;
    EXPECT_FALSE(norvane::feed::is_visible(rows[0], only_one));
    EXPECT_TRUE(norvane::feed::is_visible(rows[1], only_one));
}
