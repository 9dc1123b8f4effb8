// Every text the window draws, in both themes and in each of its states, against the background
// it sits on: the contrast ratio reaches 4.5:1 (WCAG AA). Dimmed, disabled rows are exempt.
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>

#include <cmath>
#include <sstream>

#include <QTest>

#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

using feed::PriorityClass;
namespace t = norvane::window_hooks;

double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

struct Drawn {
    std::string text;
    QColor colour, background;
};

// The nearest opaque rectangle behind an item, or the window's colour.
QColor background_of(QQuickItem* item, const QColor& window_colour) {
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickRectangle")) {
            const QColor c = up->property("color").value<QColor>();
            if (c.alpha() == 255) return c;
        }
    }
    return window_colour;
}

bool dimmed(QQuickItem* item) {
    double opacity = 1;
    for (QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
    return opacity < 0.99;
}

std::vector<Drawn> texts(const MainWindow& window) {
    std::vector<Drawn> out;
    QQuickWindow& qw = t::quick_window(window);
    for (QQuickItem* item : t::items_with_prefix(window, "")) {
        if (!item->inherits("QQuickText")) continue;
        const QString text = item->property("text").toString();
        if (!item->isVisible() || text.isEmpty() || dimmed(item)) continue;
        out.push_back({text.toStdString(), item->property("color").value<QColor>(), background_of(item, qw.color())});
    }
    return out;
}

TEST_F(WindowTest, EveryTextReadsOnItsBackgroundInBothThemes) {
    // The window's states that between them show every text: the feed with a detail pane, the
    // footer, the settings page with the server and the advanced section, About, the empty state.
    const std::function<void()> states[] = {
        [&] {
            fill_mock_feed();
            window->select_message(model->at(0).id);
            window->set_older_state(OlderState::failed);
        },
        [&] {
            window->set_connected(true);
            window->set_older_state(OlderState::loading);
        },
        [&] {
            window->set_page(Page::settings);
            window->resize(960, 1100);
            t::settle();
            click("advanced_header");
        },
        [&] {
            window->set_servers({{"a", "Home", "push.example.org", "https://push.example.org", true, true},
                                 {"b", "Work", "gotify.work.lan", "http://gotify.work.lan", false, false}});
            window->set_server_online(true);
            window->set_server_check(ServerCheckState::failed, "无法保存配置文件：disk full");
        },
        [&] {
            click("add_server_button");
            window->set_server_address_warning("地址使用 http");
            window->set_server_check(ServerCheckState::failed, "用户名或密码错误");
        },
        [&] {
            QTest::keyClick(&t::quick_window(*window), Qt::Key_Escape);
            window->set_server_check(ServerCheckState::idle, "");
        },
        [&] { window->set_show_about(true); },
        [&] {
            window->set_show_about(false);
            window->set_page(Page::messages);
            model->reset({});
        },
    };
    int checked = 0;
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        model->reset({});
        window->set_page(Page::messages);
        window->set_connected(false);
        window->set_servers({});
        window->resize(960, 680);
        for (const auto& state : states) {
            state();
            t::settle();
            for (const Drawn& d : texts(*window)) {
                ++checked;
                const double ratio = contrast(d.colour, d.background);
                EXPECT_GE(ratio, 4.5) << (theme == ThemeMode::dark ? "dark: " : "light: ") << d.text << " "
                                      << hex(d.colour.rgb() & 0xFFFFFF) << " on " << hex(d.background.rgb() & 0xFFFFFF)
                                      << " = " << ratio;
            }
        }
    }
    // The walk found the texts it is meant to judge.
    EXPECT_GT(checked, 100);
}

TEST_F(WindowTest, MarkdownLinksReadOnTheDetailPaneInBothThemes) {
    // Qt draws the links of a markdown body in the application palette's link colour.
    fill_mock_feed();
    window->select_message(model->at(0).id);
    window->set_detail(model->at(0).id, "[发布说明](https://example.org/notes)");
    t::settle();
    QQuickItem* body = t::find_item(*window, "detail_markdown");
    ASSERT_NE(body, nullptr);
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        t::settle();
        const QColor link = QGuiApplication::palette().color(QPalette::Link);
        const QColor behind = background_of(body, t::quick_window(*window).color());
        EXPECT_GE(contrast(link, behind), 4.5) << (theme == ThemeMode::dark ? "dark: " : "light: ")
                                               << hex(link.rgb() & 0xFFFFFF) << " on " << hex(behind.rgb() & 0xFFFFFF);
    }
}

}  // namespace
}  // namespace norvane::ui
