/*
 * Checks that `message_balloon` strips direction overrides and outer blanks from server texts,
 * then cuts and isolates them to fit the UTF-16 limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/utf16.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"

using namespace norvane;

// A balloon shows the server's texts in their logical order, within the platform's fields, with
// the isolate's closing mark inside the limit.
TEST(Balloon, ServerTextsAreCutThenIsolated) {
    auto b = shell::message_balloon("\u202EsppukcaB", "pay to \u202E0987654321\u202C", 3, "https://a.org/");
    // The letters stay in stored order. Removing the override keeps them from being displayed as
    // "Backups".
    EXPECT_EQ(b.title, "sppukcaB");
    EXPECT_EQ(b.body, "pay to 0987654321");
    EXPECT_EQ(b.level, 3u);
    EXPECT_EQ(b.url, "https://a.org/");

    b = shell::message_balloon("  Backups \n", "\u202Eevil.exe\u202C txt.photo\nsecond line", 2, {});
    EXPECT_EQ(b.title, "Backups");
    EXPECT_EQ(b.body, "evil.exe txt.photo\nsecond line");

    std::string hebrew;
    // Each of the 400 letters takes one UTF-16 unit, which exceeds both limits, so title and body
    // are both cut.
    for (int i = 0; i < 400; ++i) hebrew += "\u05D0";
    b = shell::message_balloon(hebrew, hebrew, 2, {});
    const std::u16string title = to_utf16(b.title), body = to_utf16(b.body);
    EXPECT_LE(title.size(), shell::balloon_title_limit);
    EXPECT_LE(body.size(), shell::balloon_text_limit);
    EXPECT_EQ(title.front(), u'\u2068');
    EXPECT_EQ(title.back(), u'\u2069');
    EXPECT_EQ(body.back(), u'\u2069');
    EXPECT_NE(b.body.find("\u2026"), std::string::npos);
}
