// The list, the settings page and the sidebar when their content is taller than the window:
// scrolling, the request for older rows, rows arriving at the top, and the keyboard.
#include <map>

#include <QTest>
#include <QWheelEvent>

#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

using feed::PriorityClass;
namespace t = norvane::window_hooks;

std::vector<feed::MessageRow> numbered_rows(int n, int first_id = 1) {
    std::vector<feed::MessageRow> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back(make_row("row " + std::to_string(first_id + i), "b", "a", PriorityClass::normal));
    }
    return rows;
}

class ScrollTest : public WindowTest {
protected:
    QQuickItem* list() { return t::find_item(*window, "message_list"); }
    double content_y() { return list()->property("contentY").toDouble(); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&t::quick_window(*window), k, mods);
        t::settle();
    }
    // One notch of a mouse wheel over a window position.
    void wheel(QPointF at, int notches) {
        QWheelEvent e(at, at, QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(&t::quick_window(*window), &e);
        // A wheel step starts a short flick: let it run out.
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(20);
            bool moving = false;
            for (QQuickItem* f : flickables()) moving |= f->property("moving").toBool();
            if (!moving) break;
        }
        t::settle();
    }
    std::vector<QQuickItem*> flickables() {
        std::vector<QQuickItem*> out;
        for (const char* name : {"message_list", "settings_scroll", "sidebar_scroll"}) {
            if (QQuickItem* f = t::find_item(*window, name)) out.push_back(f);
        }
        return out;
    }
    // The name of the focused item or of its nearest named ancestor.
    std::string focused() {
        for (QQuickItem* i = t::quick_window(*window).activeFocusItem(); i; i = i->parentItem()) {
            if (!i->objectName().isEmpty()) return i->objectName().toStdString();
        }
        return {};
    }
    // The first card whose top edge is inside the list, and where it is drawn.
    std::pair<std::string, double> first_visible_card() {
        const QRectF view = t::item_rect(*window, "message_list");
        std::pair<std::string, double> best{"", 1e9};
        for (QQuickItem* card : t::items_with_prefix(*window, "card_")) {
            if (!card->isVisible()) continue;
            const double y = card->mapToScene(QPointF(0, 0)).y();
            if (y >= view.top() - 0.5 && y < best.second) best = {card->property("line1").toString().toStdString(), y};
        }
        return best;
    }
};

TEST_F(ScrollTest, WheelBringsLaterCardsIntoViewAndTheEndAsksForOlderRowsOnce) {
    model->reset(share_rows(numbered_rows(200)));
    t::settle();
    EXPECT_EQ(got.older, 0);
    const QPointF over_list = t::item_rect(*window, "message_list").center();
    wheel(over_list, 3);
    EXPECT_GT(content_y(), 0);
    EXPECT_NE(first_visible_card().first, "row 1");
    EXPECT_EQ(got.older, 0);

    QMetaObject::invokeMethod(list(), "positionViewAtEnd");
    t::settle();
    ASSERT_TRUE(list()->property("atYEnd").toBool());
    EXPECT_TRUE(exists("card_199"));
    EXPECT_EQ(got.older, 1);
    wheel(over_list, 3);  // still at the end: no second request
    EXPECT_EQ(got.older, 1);

    // The footer follows the core's state; a failure offers a retry that asks again.
    struct Shown {
        OlderState state;
        const char* text;
        bool retry;
    };
    const Shown states[] = {{OlderState::loading, "正在加载更早的消息…", false},
                            {OlderState::failed, "加载更早的消息失败", true},
                            {OlderState::end, "没有更早的消息了", false}};
    for (const Shown& s : states) {
        SCOPED_TRACE(s.text);
        window->set_older_state(s.state);
        t::settle();
        EXPECT_EQ(window->older_state(), s.state);
        EXPECT_EQ(prop("older_text", "text").toString(), QString::fromUtf8(s.text));
        EXPECT_EQ(prop("older_retry", "visible").toBool(), s.retry);
        if (s.retry) {
            list()->setProperty("contentY", list()->property("contentY").toDouble() + 1000);
            t::settle();
            ASSERT_TRUE(click("older_retry"));
            EXPECT_EQ(got.older, 2);
        }
    }

    // A page of older rows arrives below: the next arrival at the end asks again.
    window->set_older_state(OlderState::idle);
    for (const auto& row : numbered_rows(50, 201)) model->append(share_row(row));
    t::settle();
    key(Qt::Key_Tab);  // focus on the list, then End
    while (focused().rfind("card_", 0) != 0 && focused() != "") key(Qt::Key_Tab);
    key(Qt::Key_End);
    EXPECT_TRUE(exists("card_249"));
    EXPECT_EQ(got.older, 3);
}

TEST_F(ScrollTest, RowArrivingAtTheTopKeepsAScrolledListInPlace) {
    model->reset(share_rows(numbered_rows(200)));
    t::settle();
    // At the top the new row shows as the first card.
    model->prepend(share_row(make_row("live 1", "b", "a", PriorityClass::high)));
    t::settle();
    EXPECT_EQ(content_y() - list()->property("originY").toDouble(), 0);
    EXPECT_EQ(first_visible_card().first, "live 1");

    // Scrolled down, what the user reads stays where it is.
    wheel(t::item_rect(*window, "message_list").center(), 10);
    const auto before = first_visible_card();
    ASSERT_NE(before.first, "live 1");
    model->prepend(share_row(make_row("live 2", "b", "a", PriorityClass::high)));
    t::settle();
    const auto after = first_visible_card();
    EXPECT_EQ(after.first, before.first);
    EXPECT_NEAR(after.second, before.second, 0.5);
    EXPECT_EQ(prop("page_title", "text").toString(), QStringLiteral("消息 · 202"));
}

// Cards that left the view are used again for the rows scrolled into it: each must show, mark
// and act on its new row only, never on the one it showed before.
TEST_F(ScrollTest, CardsUsedAgainAfterScrollingShowAndActOnTheirNewRow) {
    std::vector<feed::MessageRow> rows = numbered_rows(200);
    for (int i = 0; i < 200; ++i) {
        rows[i].id = 1000 + i;
        if (i % 2 == 0) {
            rows[i].has_link = true;
            rows[i].link = "https://example.com/" + std::to_string(i);
        }
    }
    model->reset(share_rows(rows));
    t::settle();
    // The cards drawn inside the list (the current card is kept even when scrolled away).
    const auto visible_cards = [&] {
        const QRectF view = t::item_rect(*window, "message_list");
        std::vector<QQuickItem*> out;
        for (QQuickItem* card : t::items_with_prefix(*window, "card_")) {
            const QRectF at = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            if (card->isVisible() && card->property("index").toInt() >= 0 && view.intersects(at)) out.push_back(card);
        }
        return out;
    };
    const auto center_of = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, 20)); };
    std::map<QQuickItem*, QString> shown_before;
    for (QQuickItem* card : visible_cards()) shown_before[card] = card->property("line1").toString();
    ASSERT_GT(shown_before.size(), 2u);
    // The top card chosen: it is selected, then scrolled out of view.
    QQuickItem* first = nullptr;
    for (auto& [card, line] : shown_before)
        if (line == QStringLiteral("row 1")) first = card;
    ASSERT_NE(first, nullptr);
    t::click_at(*window, center_of(first));
    ASSERT_EQ(got.cards, std::vector<std::int64_t>{1000});

    list()->setProperty("contentY", content_y() + 3 * list()->height());
    t::settle();
    bool used_again = false;
    for (QQuickItem* card : visible_cards()) {
        const int index = card->property("index").toInt();
        SCOPED_TRACE(index);
        ASSERT_LT(index, 200);
        const auto& row = rows[static_cast<std::size_t>(index)];
        EXPECT_EQ(card->property("line1").toString().toStdString(), row.title);
        EXPECT_EQ(card->property("has_link").toBool(), row.has_link);
        EXPECT_FALSE(card->property("selected").toBool());
        const auto was = shown_before.find(card);
        if (was != shown_before.end() && was->second != card->property("line1").toString()) used_again = true;
    }
    ASSERT_TRUE(used_again) << "no card was used again for another row";

    // A click and the link mark on a card used again name the row it shows now.
    const QRectF view = t::item_rect(*window, "message_list");
    int acted_on = 0;
    for (QQuickItem* card : visible_cards()) {
        if (!view.contains(card->mapRectToScene(QRectF(0, 0, card->width(), card->height())))) continue;
        const auto was = shown_before.find(card);
        if (was == shown_before.end() || was->second == card->property("line1").toString()) continue;
        const auto& row = rows[static_cast<std::size_t>(card->property("index").toInt())];
        t::click_at(*window, center_of(card));
        ++acted_on;
        EXPECT_EQ(got.cards.back(), row.id);
        EXPECT_TRUE(card->property("selected").toBool());
        int selected = 0;
        for (QQuickItem* other : visible_cards()) selected += other->property("selected").toBool() ? 1 : 0;
        EXPECT_EQ(selected, 1);
        if (row.has_link) {
            QQuickItem* mark = nullptr;
            for (QQuickItem* child : card->childItems())
                if (child->objectName() == QStringLiteral("link_mark_area")) mark = child;
            ASSERT_NE(mark, nullptr);
            t::click_at(*window, mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)));
            ASSERT_FALSE(got.message_links.empty());
            EXPECT_EQ(got.message_links.back(), row.id);
        }
    }
    EXPECT_GT(acted_on, 1);
}

TEST_F(ScrollTest, SettingsPageAndSidebarScrollInASmallWindow) {
    window->resize(760, 520);
    t::settle();
    // The sidebar's last entry lies below the window until the sidebar scrolls.
    const QRectF about = t::item_rect(*window, "nav_about");
    ASSERT_GT(about.bottom(), 520);
    wheel(QPointF(100, 300), 5);
    EXPECT_LE(t::item_rect(*window, "nav_about").bottom(), 520);
    ASSERT_TRUE(click("nav_about"));
    EXPECT_TRUE(window->show_about());
    window->set_show_about(false);

    window->resize(960, 680);
    window->set_page(Page::settings);
    t::settle();
    ASSERT_GT(t::item_rect(*window, "appearance_1").bottom(), 680);
    for (int i = 0; i < 20 && t::item_rect(*window, "appearance_1").bottom() > 680; ++i) {
        wheel(QPointF(600, 400), 2);
    }
    ASSERT_TRUE(click("appearance_1"));
    EXPECT_EQ(got.themes, std::vector<int>{1});
    EXPECT_EQ(window->theme(), ThemeMode::light);
}

TEST_F(ScrollTest, KeyboardReachesEveryControlInReadingOrder) {
    fill_mock_feed();
    t::settle();
    std::vector<std::string> order;
    window->set_total_count(12);
    window->set_server_feed(true);
    t::settle();
    for (int i = 0; i < 11; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    const std::vector<std::string> expected = {"nav_all",          "nav_max",      "nav_high",  "nav_normal",
                                               "nav_low",          "nav_settings", "nav_about", "search_input",
                                               "clear_all_button", "card_0",       "nav_all"};
    EXPECT_EQ(order, expected);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "card_0");

    // The focus ring in the accent colour marks the focused card.
    const QRectF card = t::item_rect(*window, "card_0");
    EXPECT_EQ(hex(t::pixel(*window, int(card.center().x()), int(card.top()) + 1)), "#4EA1FF");

    // Up and Down move between cards; Return opens the detail pane and Escape closes it.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "card_2");
    key(Qt::Key_Return);
    EXPECT_EQ(got.cards, std::vector<std::int64_t>{3});
    EXPECT_TRUE(exists("detail_pane"));
    key(Qt::Key_Tab);
    key(Qt::Key_Escape);
    EXPECT_FALSE(exists("detail_pane"));
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    EXPECT_EQ(got.cards, (std::vector<std::int64_t>{3, 2}));

    // Space on a sidebar entry chooses it; Escape closes About.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "clear_all_button");
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "search_input");
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "nav_about");
    key(Qt::Key_Space);
    EXPECT_TRUE(window->show_about());
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->show_about());

    // Settings: switches flip with Space.
    window->set_page(Page::settings);
    t::settle();
    std::vector<std::string> settings_order;
    for (int i = 0; i < 40 && focused() != "toggle_6"; ++i) {
        key(Qt::Key_Tab);
        settings_order.push_back(focused());
    }
    ASSERT_EQ(focused(), "toggle_6");
    key(Qt::Key_Space);
    EXPECT_FALSE(window->close_to_tray());
    EXPECT_NE(std::find(settings_order.begin(), settings_order.end(), "test_connection_button"), settings_order.end());
}

}  // namespace
}  // namespace norvane::ui
