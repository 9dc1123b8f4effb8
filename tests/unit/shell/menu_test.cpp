/*
 * Runs the tray's menu and icon logic without a real tray: `TrayShared` holds the state,
 * `tray_menu` turns it into entries, and the dispatch functions turn ids and icon events into
 * state changes and command calls. `CommandRecorder` stands in for the commands and keeps their
 * names in call order. Its commands point back to the recorder, so it has to outlive them. The
 * last test covers cutting text to a number of UTF-16 units.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf16.hpp"
#include "shell/menu.hpp"
#include "unit/shell/recorder.hpp"
#include "support/word.hpp"

using norvane::test::word;
using norvane::test::Word;
using namespace norvane;
using namespace norvane::shell;

namespace {

using Recorder = norvane::test::CommandRecorder;

}  // namespace

// Positions matter as much as ids, because the tests here index the menu directly. The entries
// without text count too, which puts pause at index 3 although its id is 3 for a different reason:
// ids skip those entries.
TEST(TrayMenu, EightPositionsFromTheSharedState) {
    TrayShared shared;
    std::vector<MenuEntry> expected = {
        {word(Word::menu_open), 1},
        {words::fill(Word::tray_unread, {"0"}), 2, false, true},
        {"", 0, true},
        {word(Word::menu_pause), 3},
        {word(Word::menu_settings), 4},
        {word(Word::menu_reconnect), 5},
        {"", 0, true},
        {word(Word::menu_quit), 6},
    };
    EXPECT_EQ(tray_menu(shared), expected);

    shared.unread = 3;
    shared.paused = true;
    auto menu = tray_menu(shared);
    ASSERT_EQ(menu.size(), 8u);
    EXPECT_EQ(menu[1].text, words::fill(Word::tray_unread, {"3"}));
    EXPECT_TRUE(menu[1].grayed);
    EXPECT_TRUE(menu[3].checked);
    // The largest uint32 must appear as it is, not as -1 or a shortened count.
    EXPECT_EQ(unread_text(4294967295u), words::fill(Word::tray_unread, {"4294967295"}));
}

TEST(TrayMenu, EachIdRunsItsCommand) {
    struct Case {
        std::uint32_t id;
        std::vector<std::string> calls;
        std::uint32_t unread_after;
        bool paused_after;
    };
    // The count starts at 7 so that clearing it is visible. Just id 1, opening the window, brings
    // it to 0. Ids with no command behind them, such as 0, 2 and 7, must change nothing and call
    // nothing.
    const std::vector<Case> cases = {
        {0, {}, 7, false},  // menu dismissed (Escape)
        {1, {"open"}, 0, false},
        {2, {}, 7, false},  // the grayed count line
        {3, {"pause:true"}, 7, true},
        {4, {"settings"}, 7, false},
        {5, {"restart"}, 7, false},
        {6, {"quit"}, 7, false},
        {7, {}, 7, false},
        {0xFFFF, {}, 7, false},
    };
    for (const auto& c : cases) {
        // Fresh state and a fresh recorder for each case keep a pause or a cleared count from
        // leaking into the next one.
        TrayShared shared;
        shared.unread = 7;
        Recorder r;
        dispatch_menu_id(c.id, shared, r.commands());
        EXPECT_EQ(r.calls, c.calls) << "id " << c.id;
        EXPECT_EQ(shared.unread.load(), c.unread_after) << "id " << c.id;
        EXPECT_EQ(shared.paused.load(), c.paused_after) << "id " << c.id;
        EXPECT_FALSE(shared.restart_requested.load()) << "the reconnect command sets it, not the tray";
    }
}

// Pausing flips whatever the shared state says at that moment, and the command is handed the new
// value. The first call turns false into true and reports `pause:true`.
TEST(TrayMenu, PauseTwiceReturnsToTheFirstValue) {
    TrayShared shared;
    Recorder r;
    dispatch_menu_id(menu_id_pause, shared, r.commands());
    EXPECT_TRUE(tray_menu(shared)[3].checked);
    dispatch_menu_id(menu_id_pause, shared, r.commands());
    EXPECT_FALSE(shared.paused.load());
    EXPECT_EQ(r.calls, (std::vector<std::string>{"pause:true", "pause:false"}));

    shared.paused = true;  // started paused, as configured
    dispatch_menu_id(menu_id_pause, shared, r.commands());
    EXPECT_EQ(r.calls.back(), "pause:false");
}

// Double click and activation share one effect: the unread count drops to 0 and `open` runs. The
// context menu event just returns `show_menu`, leaving it to the caller to display the menu.
TEST(TrayMenu, IconEventsAndActivation) {
    TrayShared shared;
    shared.unread = 5;
    Recorder r;
    EXPECT_EQ(dispatch_icon_event(IconEvent::other, shared, r.commands()), IconAction::none);
    EXPECT_EQ(dispatch_icon_event(IconEvent::context_menu, shared, r.commands()), IconAction::show_menu);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(shared.unread.load(), 5u) << "a single click or the menu does not count as opening";

    EXPECT_EQ(dispatch_icon_event(IconEvent::double_click, shared, r.commands()), IconAction::none);
    EXPECT_EQ(shared.unread.load(), 0u);
    EXPECT_EQ(tray_menu(shared)[1].text, words::fill(Word::tray_unread, {"0"}));

    shared.unread = 2;
    dispatch_activation(shared, r.commands());
    EXPECT_EQ(shared.unread.load(), 0u);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"open", "open"}));

    // Commands left empty are skipped, not called.
    dispatch_menu_id(menu_id_quit, shared, TrayCommands{});
    dispatch_activation(shared, TrayCommands{});
}

TEST(TrayMenu, InitialStateFollowsTheFlags) {
    // The flags are, in order, paused, desktop notifications, high priority and maximum priority.
    // Alternating values expose two neighbours that were swapped.
    auto shared = make_tray_shared({true, false, true, false});
    EXPECT_EQ(shared->unread.load(), 0u);
    EXPECT_TRUE(shared->paused.load());
    EXPECT_FALSE(shared->desktop_notifications.load());
    EXPECT_TRUE(shared->notify_high.load());
    EXPECT_FALSE(shared->notify_max.load());
    EXPECT_FALSE(shared->restart_requested.load());
}

TEST(ShellText, TruncationKeepsSurrogatePairsWhole) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two code units
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t units;
    };
    // With 62 letters and the emoji the text has 64 units. A plain cut at 63 would keep the first
    // half of the pair, so the whole pair goes and 62 remain. With 61 letters the pair fills units
    // 62 and 63 and stays.
    const std::vector<Case> cases = {
        {std::string(100, 'a'), balloon_title_limit, 63},
        {std::string(62, 'a') + emoji, balloon_title_limit, 62},        // the pair would straddle the cut
        {std::string(61, 'a') + emoji + "b", balloon_title_limit, 63},  // the pair ends exactly at the cut
        {std::string(63, 'a'), balloon_title_limit, 63},
        {"", balloon_title_limit, 0},
        {"Norvane", tooltip_limit, 7},
    };
    for (const auto& c : cases) {
        auto out = utf16_limited(c.text, c.limit);
        EXPECT_EQ(out.size(), c.units) << c.text.size();
        // `back()` on an empty string is undefined, and the empty text is one of the cases.
        if (!out.empty()) {
            // Units from D800 to DBFF open a surrogate pair, so one at the end would be half a
            // character.
            EXPECT_FALSE(out.back() >= 0xD800 && out.back() <= 0xDBFF);
        }
    }

    // 300 CJK characters (one unit each) and a text of pairs only.
    std::string cjk;
    for (int i = 0; i < 300; ++i) cjk += "消";
    EXPECT_EQ(utf16_limited(cjk, balloon_text_limit), std::u16string(255, u'消'));
    std::string pairs;
    for (int i = 0; i < 200; ++i) pairs += emoji;
    // The limit of 255 is odd and each pair takes two units, so 127 pairs fit, 254 units in all.
    // Back in UTF-8 each emoji takes four bytes.
    EXPECT_EQ(utf16_limited(pairs, balloon_text_limit).size(), 254u);
    EXPECT_EQ(to_utf8(utf16_limited(pairs, balloon_text_limit)).size(), 127u * 4);
}
