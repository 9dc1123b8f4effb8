// The smallest window and large scales (the ctest entries rerun this with QT_SCALE_FACTOR 1.25,
// 1.5 and 2): nothing overlaps, the cards keep their titles, every control can be reached.
#include <QFontMetricsF>
#include <QQuickItem>

#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

namespace t = norvane::window_hooks;

class LayoutTest : public WindowTest {
protected:
    void check_cards(const char* state) {
        SCOPED_TRACE(state);
        const QRectF card = t::item_rect(*window, "card_0");
        const QRectF title = t::item_rect(*window, "line1");
        const QRectF time = t::item_rect(*window, "time_ago");
        ASSERT_FALSE(card.isEmpty());
        // The title keeps room for 24 characters of an ordinary title and stays left of the time.
        const QFont font = t::find_item(*window, "line1")->property("font").value<QFont>();
        EXPECT_GE(title.width(), QFontMetricsF(font).horizontalAdvance(QStringLiteral("Nightly backup completed")));
        EXPECT_LE(title.right(), time.left());
        EXPECT_LE(time.right(), card.right());
        // The search field's hint is shown whole, never cut at the field's edge.
        QQuickItem* hint = t::find_item(*window, "search_hint");
        ASSERT_NE(hint, nullptr);
        EXPECT_LE(hint->property("contentWidth").toDouble(), hint->width());
        if (exists("detail_pane")) {
            const QRectF pane = t::item_rect(*window, "detail_pane");
            EXPECT_GE(pane.left(), card.right());
            EXPECT_LE(pane.right(), 760);
            // The link button fits the narrowed pane.
            const QRectF link = t::item_rect(*window, "link_button");
            EXPECT_GE(link.left(), pane.left());
            EXPECT_LE(link.right(), pane.right());
        }
    }
    // A Flickable lets its content reach `item`: the content is tall enough to scroll it in.
    void reachable(const char* flickable, const char* item) {
        QQuickItem* f = t::find_item(*window, flickable);
        QQuickItem* i = t::find_item(*window, item);
        ASSERT_TRUE(f && i) << item;
        const QQuickItem* content = f->property("contentItem").value<QQuickItem*>();
        const double bottom = i->mapToItem(content, QPointF(0, i->height())).y();
        EXPECT_LE(bottom, f->property("contentHeight").toDouble()) << item;
    }
};

TEST_F(LayoutTest, SmallestWindowWithAndWithoutTheDetailPane) {
    window->resize(760, 520);
    fill_mock_feed();
    t::settle();
    check_cards("list alone");
    window->select_message(model->at(0).id);
    t::settle();
    check_cards("with the detail pane");

    reachable("sidebar_scroll", "nav_about");
    window->set_page(Page::settings);
    t::settle();
    // Scrolled to its end, the page shows its last row for a click.
    QQuickItem* page = t::find_item(*window, "settings_scroll");
    page->setProperty("contentY", page->property("contentHeight").toDouble() - page->height());
    t::settle();
    ASSERT_LE(t::item_rect(*window, "toggle_row_11").bottom(), 520);
    for (const char* item : {"appearance_2", "toggle_row_11"}) reachable("settings_scroll", item);
    // The three appearance options stay side by side within the page.
    EXPECT_LE(t::item_rect(*window, "appearance_2").right(), 760);
}

// On a wide window the cards stop at a width that reads at a glance instead of running across it.
TEST_F(LayoutTest, CardsKeepAReadableWidthOnAWideWindow) {
    window->resize(1920, 1080);
    fill_mock_feed();
    t::settle();
    const QRectF card = t::item_rect(*window, "card_0");
    EXPECT_LE(card.width(), 960);
    EXPECT_GE(card.width(), 900);
    // The link mark stays at the card's right, where the card ends.
    EXPECT_LE(t::item_rect(*window, "link_mark_area").right(), card.right() + 6);
}

}  // namespace
}  // namespace norvane::ui
