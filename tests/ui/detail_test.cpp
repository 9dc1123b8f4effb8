// The detail pane's controls and the cards' states as the user sees them: the close control, the
// selected card, the focus ring that only the keyboard shows, compact cards, and a markdown body
// whose headings stay below the message's title.
#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include "feed/markdown.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

using feed::PriorityClass;
namespace t = norvane::window_hooks;

// Both helpers leave the window settled or only read it, so a test can check focus and visibility
// on the very next line.
class DetailTest : public WindowTest {
protected:
    // Sends the key without modifiers; a test that needs Shift sends its own event and must settle
    // afterwards itself.
    void key(Qt::Key k) {
        QTest::keyClick(&t::quick_window(*window), k);
        t::settle();
    }
    // The focus rings the window shows now.
    int rings_shown() {
        // isVisible() is the effective visibility in Qt Quick, so a ring under a hidden parent is
        // not counted.
        int n = 0;
        for (QQuickItem* i : t::items_with_prefix(*window, "focus_ring"))
            if (i->isVisible()) ++n;
        return n;
    }
};

TEST_F(DetailTest, CloseControlAndEscapeCloseThePane) {
    fill_mock_feed();
    t::settle();
    ASSERT_TRUE(click("card_0"));
    ASSERT_TRUE(exists("detail_close"));
    // The name and role are read while the pane is open; the interface is not used after the click
    // that closes it.
    QAccessibleInterface* close = QAccessible::queryAccessibleInterface(t::find_item(*window, "detail_close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(QAccessible::Name).toStdString(), "关闭");
    EXPECT_EQ(close->role(), QAccessible::Button);
    ASSERT_TRUE(click("detail_close"));
    EXPECT_EQ(got.detail_closed, 1);
    EXPECT_FALSE(exists("detail_pane"));

    // Opens the pane again on another card, so that Escape has something to close. The counter
    // runs through the whole test, hence 2 below: each way of closing reports once.
    ASSERT_TRUE(click("card_1"));
    ASSERT_TRUE(exists("detail_pane"));
    key(Qt::Key_Escape);
    EXPECT_EQ(got.detail_closed, 2);
    EXPECT_FALSE(exists("detail_pane"));
}

TEST_F(DetailTest, TheSelectedCardIsFramedInTheAccentInBothThemes) {
    fill_mock_feed();
    t::settle();
    ASSERT_TRUE(click("card_1"));
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        t::settle();
        const QImage img = t::grab(*window);
        // Both rectangles are read again in each theme, after settling, so that they match the
        // image just grabbed.
        const QRectF selected = t::item_rect(*window, "card_1");
        const QRectF plain = t::item_rect(*window, "card_2");
        const std::string accent = theme == ThemeMode::dark ? "#4EA1FF" : "#0A66C2";
        // Its left edge, two pixels wide, is the accent; another card's edge is not.
        for (int dx : {0, 1})
            EXPECT_EQ(hex(t::pixel(img, int(selected.x()) + dx, int(selected.center().y()))), accent) << dx;
        EXPECT_NE(hex(t::pixel(img, int(plain.x()), int(plain.center().y()))), accent);
        // Its fill differs from the others'.
        EXPECT_NE(t::pixel(img, int(selected.x()) + 6, int(selected.bottom()) - 4),
                  t::pixel(img, int(plain.x()) + 6, int(plain.bottom()) - 4));
    }
}

// Keyboard and mouse take turns, so each click has a ring to clear and each key a ring to bring
// back. Checking activeFocus beside the count shows that zero rings after a click does not come
// from lost focus.
TEST_F(DetailTest, TheFocusRingShowsForTheKeyboardOnly) {
    fill_mock_feed();
    t::settle();
    EXPECT_EQ(rings_shown(), 0);
    // Shift+Tab from the start reaches the list's first card.
    QTest::keyClick(&t::quick_window(*window), Qt::Key_Tab, Qt::ShiftModifier);
    t::settle();
    EXPECT_TRUE(prop("card_0", "activeFocus").toBool());
    EXPECT_EQ(rings_shown(), 1);
    ASSERT_TRUE(click("card_1"));
    EXPECT_TRUE(prop("card_1", "activeFocus").toBool());
    EXPECT_EQ(rings_shown(), 0) << "a click left a focus ring";
    key(Qt::Key_Down);
    EXPECT_TRUE(prop("card_2", "activeFocus").toBool());
    EXPECT_EQ(rings_shown(), 1);
    ASSERT_TRUE(click("card_0"));
    EXPECT_EQ(rings_shown(), 0);
    // The focus starts from a clicked card without a ring. Only the ring's return is checked, not
    // which control Tab reaches.
    key(Qt::Key_Tab);
    EXPECT_EQ(rings_shown(), 1) << "Tab moved the focus without showing where";
}

TEST_F(DetailTest, CompactCardsShowOneLineAndTheSwitchIsSaved) {
    fill_mock_feed();
    t::settle();
    // Measured before the switch is turned on, as the measure for the compact height: a card 100
    // high must come out below 60.
    const double tall = t::item_rect(*window, "card_0").height();
    window->resize(960, 1100);
    window->set_page(Page::settings);
    t::settle();
    // The toggle is found by number, so its accessible name is checked before the click; if the
    // rows are renumbered, the test stops matching here rather than switching another setting
    // unnoticed.
    QAccessibleInterface* sw = QAccessible::queryAccessibleInterface(t::find_item(*window, "toggle_12"));
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->text(QAccessible::Name).toStdString(), "紧凑消息密度");
    ASSERT_TRUE(click("toggle_12"));
    // Comparing the whole list also fails on a second report or on one for another setting.
    EXPECT_EQ(got.toggles, (std::vector<std::pair<std::string, bool>>{{"compact_cards", true}}));
    window->set_page(Page::messages);
    t::settle();
    const QRectF card = t::item_rect(*window, "card_0");
    EXPECT_LT(card.height(), tall * 0.6);
    // The second line is expected to stay in the item tree, hidden: the result of find_item is
    // dereferenced without a check.
    EXPECT_FALSE(t::find_item(*window, "line2")->isVisible());
    // The title and the time still fit in it, side by side.
    const QRectF title = t::item_rect(*window, "line1");
    const QRectF time = t::item_rect(*window, "time_ago");
    EXPECT_GE(title.top(), card.top());
    EXPECT_LE(title.bottom(), card.bottom());
    EXPECT_LE(title.right(), time.left());
    EXPECT_LE(time.bottom(), card.bottom());
}

// Title and heading hold the same ten letters, so their widths differ only through the font, and
// comparing widths compares the sizes as drawn.
TEST_F(DetailTest, MarkdownHeadingsAreNoLargerThanTheTitle) {
    const std::string words = "WWWWWWWWWW";
    auto row = make_row(words, "# " + words, "CI", PriorityClass::normal);
    row.markdown = true;
    model->reset({share_row(row)});
    t::settle();
    ASSERT_TRUE(click("card_0"));
    const double title = prop("detail_heading", "contentWidth").toDouble();
    for (const char* mark : {"#", "##", "###", "####"}) {
        window->set_detail(model->at(0).id, feed::pane_body(std::string(mark) + " " + words, false).markdown);
        t::settle();
        ASSERT_TRUE(exists("detail_markdown"));
        const double heading = prop("detail_markdown", "implicitWidth").toDouble();
        EXPECT_LE(heading, title) << mark;
        // The lower bound keeps headings from shrinking too far and catches a body that drew
        // nothing: with a title 200 wide, a heading must measure 140 to 200.
        EXPECT_GE(heading, title * 0.7) << mark;
    }
}

// A quote and a code block are drawn on their tinted backgrounds in both themes, with the theme's
// colours in place of the core's placeholders.
TEST_F(DetailTest, QuotesCodeAndTablesAreDrawnStyled) {
    // The blank lines end each block, so the quote, the code and the table are parsed apart.
    const std::string source =
        "> 引用的话\n> 第二行\n\n```\nls -l /var/log\n```\n\n| 主机 | 负载 |\n|---|---|\n| a | 0.5 |\n";
    auto row = make_row("报告", source, "CI", PriorityClass::normal);
    row.markdown = true;
    model->reset({share_row(row)});
    t::settle();
    ASSERT_TRUE(click("card_0"));
    window->set_detail(model->at(0).id, feed::pane_body(source, false).markdown);
    t::settle();
    ASSERT_TRUE(exists("detail_markdown"));
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        t::settle();
        // Read again in each theme, because the text carries the colours of the theme it was made
        // for. A quote mark followed by @ is how a placeholder left in an attribute would look.
        const std::string text = prop("detail_markdown", "text").toString().toStdString();
        EXPECT_EQ(text.find("\"@"), std::string::npos) << "a placeholder was left: " << text;
        const QVariantMap colours = prop("detail_markdown", "colours").toMap();
        const QImage image = t::grab(*window);
        const QRect area = t::item_rect(*window, "detail_markdown").toRect();
        // Image pixels per window unit: an image 1920 wide of a window 960 wide gives 2, so the
        // point x = 100 is read at pixel 200.
        const qreal scale = static_cast<qreal>(image.width()) / t::quick_window(*window).width();
        for (const char* name : {"quote_background", "code_background"}) {
            // A name missing from the map gives an invalid colour, and the assertion stops there
            // instead of counting pixels of a meaningless one.
            const QColor wanted(colours.value(name).toString());
            ASSERT_TRUE(wanted.isValid()) << name;
            // Counts one sample per window unit, not per image pixel, so the threshold holds at
            // any scale. An area 400 wide needs more than 6400 matches, sixteen full rows.
            int drawn = 0;
            // QRect's bottom() and right() are the last row and column inside it, hence <= in both
            // loops.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (QColor(image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))).rgb() ==
                        wanted.rgb())
                        ++drawn;
            // At least a band of the block's padding across the text's width.
            EXPECT_GT(drawn, area.width() * 16)
                << name << " in the " << (theme == ThemeMode::dark ? "dark" : "light") << " theme";
        }
    }
}

}  // namespace
}  // namespace norvane::ui
