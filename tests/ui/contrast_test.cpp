// Every text the window draws, in both themes and in each of its states, against what is drawn
// behind it: the contrast ratio reaches 4.5:1 (WCAG AA). Every control's outline, a switch's
// track and the focus ring reach 3:1 against what lies around them. Dimmed, disabled rows are
// exempt. What lies behind is read from the drawn window, not from the items' properties, so that
// a sibling drawn underneath or a surface that does not follow the theme is seen as it is.
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>

#include <cmath>
#include <functional>
#include <map>

#include <QTest>

#include "feed/markdown.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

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

std::string hex_of(QColor c) {
    return hex(c.rgb() & 0xFFFFFF);
}

bool dimmed(QQuickItem* item) {
    double opacity = 1;
    for (QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
    return opacity < 0.99;
}

bool inside(QQuickItem* item, QQuickItem* root) {
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up == root) return true;
    return false;
}

// The part of an item the window shows: its scene rectangle cut by every clipping ancestor.
QRectF shown_rect(QQuickItem* item) {
    QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip()) r &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return r;
}

QRect device(const QImage& image, const QRectF& r) {
    const double s = image.devicePixelRatio();
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s).toAlignedRect();
}

// The colour drawn most often in some regions of the grabbed window. Behind a text it is the
// surface the text stands on: glyphs cover less of their box than the surface does, and their
// edges are blended.
QColor commonest(const QImage& image, const std::vector<QRect>& regions) {
    std::map<QRgb, int> count;
    for (const QRect& region : regions) {
        const QRect r = region & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) ++count[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto [c, n] : count) {
        if (n > most) {
            best = c;
            most = n;
        }
    }
    return QColor::fromRgb(best);
}

// A band of three pixels around a rectangle, outside it.
std::vector<QRect> band_around(const QImage& image, const QRectF& r) {
    const QRect d = device(image, r);
    const int b = 3;
    return {QRect(d.left() - b, d.top() - b, d.width() + 2 * b, b),
            QRect(d.left() - b, d.bottom() + 1, d.width() + 2 * b, b), QRect(d.left() - b, d.top(), b, d.height()),
            QRect(d.right() + 1, d.top(), b, d.height())};
}

QColor colour(QObject* object, const char* property) {
    return object->property(property).value<QColor>();
}

QObject* group(QObject* object, const char* name) {
    return object->property(name).value<QObject*>();
}

QQuickItem* child_named(QQuickItem* item, const char* name) {
    for (QQuickItem* c : item->childItems())
        if (c->objectName() == QLatin1String(name)) return c;
    return nullptr;
}

// A rectangle that is a control: it takes Tab itself, or it is the frame of a text input.
bool control_frame(QQuickItem* item) {
    if (!item->inherits("QQuickRectangle")) return false;
    if (item->activeFocusOnTab()) return true;
    for (QQuickItem* c : item->childItems())
        if (c->inherits("QQuickTextInput") && c->activeFocusOnTab()) return true;
    return false;
}

struct Judged {
    std::vector<std::string> failures;
    int checked = 0;

    void need(double ratio, double needed, const std::string& what) {
        ++checked;
        if (ratio < needed)
            failures.push_back(what + " = " + std::to_string(ratio) + " (needs " + std::to_string(needed) + ")");
    }
};

void judge_text(Judged& j, const QImage& image, QQuickItem* item, const QRectF& rect) {
    const QString words = item->property("text").toString();
    // A password field draws dots, not its text.
    if (words.isEmpty() || item->property("echoMode").toInt() == 2) return;
    const QColor fg = colour(item, "color");
    const QColor bg = commonest(image, {device(image, rect)});
    j.need(contrast(fg, bg), 4.5, "text \"" + words.left(40).toStdString() + "\" " + hex_of(fg) + " on " + hex_of(bg));
}

void judge_control(Judged& j, const QImage& image, QQuickItem* item, const QRectF& rect) {
    const QColor around = commonest(image, band_around(image, rect));
    const QColor fill = colour(item, "color");
    QObject* border = group(item, "border");
    const int border_width = border->property("width").toInt();
    const std::string name =
        item->objectName().isEmpty() ? std::string(item->metaObject()->className()) : item->objectName().toStdString();
    // The outline is the border, or the fill of a control without one and without words (a
    // switch's track). A navigation entry is told by its text, and when chosen by its bar.
    bool worded = false;
    for (QQuickItem* c : item->childItems()) worded = worded || c->inherits("QQuickText");
    if (border_width > 0 || (fill.alpha() == 255 && !worded)) {
        const QColor edge = border_width > 0 ? colour(border, "color") : fill;
        j.need(contrast(edge, around), 3, "outline of " + name + " " + hex_of(edge) + " on " + hex_of(around));
    }
    if (QQuickItem* ring = child_named(item, "focus_ring")) {
        const QColor ring_colour = colour(group(ring, "border"), "color");
        const double margin = group(ring, "anchors")->property("margins").toDouble();
        // Over the control's edge the ring meets its fill and what lies around; further in, the
        // fill alone; around the control, only what lies around.
        if (margin >= 0 && fill.alpha() == 255)
            j.need(contrast(ring_colour, fill), 3,
                   "focus ring of " + name + " " + hex_of(ring_colour) + " on its fill " + hex_of(fill));
        if (margin <= 0)
            j.need(contrast(ring_colour, around), 3,
                   "focus ring of " + name + " " + hex_of(ring_colour) + " on " + hex_of(around));
    }
    // A text field shows its focus in its frame.
    for (QQuickItem* c : item->childItems()) {
        if (!c->inherits("QQuickTextInput")) continue;
        c->forceActiveFocus();
        t::settle();
        const QColor focused = colour(border, "color");
        j.need(contrast(focused, around), 3,
               "focused frame of " + name + " " + hex_of(focused) + " on " + hex_of(around));
    }
}

// What marks a choice: the selected card's frame against the page, a navigation entry's bar
// against the entry.
void judge_selection(Judged& j, const QImage& image, QQuickItem* item, const QRectF& rect) {
    if (item->objectName() == QLatin1String("nav_bar")) {
        const QColor bar = colour(item, "color");
        const QColor entry = colour(item->parentItem(), "color");
        j.need(contrast(bar, entry), 3, "selection bar " + hex_of(bar) + " on " + hex_of(entry));
    } else if (item->objectName().startsWith(QLatin1String("card_")) && item->property("selected").toBool()) {
        const QColor frame = colour(group(item, "border"), "color");
        const QColor around = commonest(image, band_around(image, rect));
        j.need(contrast(frame, around), 3, "selected card's frame " + hex_of(frame) + " on " + hex_of(around));
    }
}

// Everything the window shows in its current state; `scope` limits the walk to an open dialog,
// since what lies under its backdrop is not being read.
Judged judge(const MainWindow& window, QQuickItem* scope) {
    Judged j;
    const QImage image = t::grab(window);
    QQuickItem* root = scope ? scope : t::quick_window(window).contentItem();
    for (QQuickItem* item : t::items_with_prefix(window, "")) {
        if (!item->isVisible() || dimmed(item) || !inside(item, root)) continue;
        const QRectF rect = shown_rect(item);
        if (rect.width() < 1 || rect.height() < 1) continue;
        if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            judge_text(j, image, item, rect);
        else if (control_frame(item))
            judge_control(j, image, item, rect);
        else
            judge_selection(j, image, item, rect);
    }
    return j;
}

TEST_F(WindowTest, EveryTextAndControlReadsOnWhatIsBehindItInBothThemes) {
    // The window's states that between them show every text and control, each with the dialog
    // it opens (whose box alone is read then).
    struct State {
        const char* name;
        std::function<void()> enter;
        const char* dialog;
    };
    const std::vector<State> states = {
        {"feed with the detail pane",
         [&] {
             fill_mock_feed();
             window->select_message(model->at(0).id);
             window->set_detail(model->at(0).id,
                                "## 发布说明\n\n> 引用的话\n\n- **粗体** 与 `代码`\n\n```\nmake all\n```\n\n"
                                "| 步骤 | 用时 |\n|---|---|\n| 构建 | 3 分 |\n\n[链接](https://example.org)",
                                "发布说明 引用的话 粗体 与 代码 make all 步骤 用时 构建 3 分 链接");
             window->set_detail_error("删除失败：令牌无权删除");
             window->set_older_state(OlderState::failed);
         },
         nullptr},
        {"a card with the keyboard",
         [&] {
             QTest::keyClick(&t::quick_window(*window), Qt::Key_Down);
             window->set_connected(true);
             window->set_older_state(OlderState::loading);
         },
         nullptr},
        {"compact cards of a server's feed",
         [&] {
             window->set_switch("compact_cards", true);
             window->set_server_feed(true);
             window->set_total_count(12);
         },
         nullptr},
        {"清空全部 asked", [&] { click("clear_all_button"); }, "confirm_dialog"},
        {"settings with servers and every row",
         [&] {
             QTest::keyClick(&t::quick_window(*window), Qt::Key_Escape);
             window->set_switch("compact_cards", false);
             window->set_page(Page::settings);
             window->resize(960, 1300);
             window->set_servers({{"a", "Home", "push.example.org", "https://push.example.org", true, true},
                                  {"b", "Work", "gotify.work.lan", "http://gotify.work.lan", false, false}});
             window->set_server_online(true);
             window->set_server_check(ServerCheckState::failed, "无法保存配置文件：disk full");
             window->set_switch("load_remote_images", true);
             t::settle();
             click("server_remove_1");
         },
         nullptr},
        {"the server dialog signing in",
         [&] {
             click("server_remove_cancel_1");
             click("add_server_button");
             t::settle();
             window->set_server_address_warning("地址使用 http");
             window->set_server_check(ServerCheckState::failed, "用户名或密码错误");
         },
         "server_dialog"},
        {"the server dialog with a certificate",
         [&] {
             click("server_mode_token");
             ServerCertificate c;
             c.subject = "CN=push.example.org";
             c.issuer = "CN=Home CA";
             c.not_before = "2026-01-01";
             c.not_after = "2027-01-01";
             c.sha256 = std::string(64, 'a');
             c.fingerprint = "AA:AA";
             c.problem = "self-signed certificate";
             window->set_server_certificate(c);
             window->set_server_check(ServerCheckState::failed, "服务器的证书不受系统信任");
         },
         "server_dialog"},
        {"About",
         [&] {
             QTest::keyClick(&t::quick_window(*window), Qt::Key_Escape);
             window->set_server_check(ServerCheckState::idle, "");
             window->set_show_about(true);
         },
         "about_dialog"},
        {"no messages",
         [&] {
             window->set_show_about(false);
             window->set_page(Page::messages);
             window->set_servers({});
             window->set_server_feed(false);
             window->resize(960, 680);
             model->reset({});
         },
         nullptr},
        {"a search that finds nothing", [&] { window->set_search_text("无此消息"); }, nullptr},
    };
    int checked = 0;
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        model->reset({});
        window->set_search_text("");
        window->set_page(Page::messages);
        window->set_connected(false);
        window->set_servers({});
        window->resize(960, 680);
        for (const State& state : states) {
            state.enter();
            t::settle();
            QQuickItem* scope = nullptr;
            if (state.dialog) {
                scope = t::find_item(*window, state.dialog);
                ASSERT_NE(scope, nullptr) << state.name;
            }
            const Judged j = judge(*window, scope);
            checked += j.checked;
            for (const std::string& f : j.failures)
                ADD_FAILURE() << (theme == ThemeMode::dark ? "dark, " : "light, ") << state.name << ": " << f;
        }
    }
    // The walk found the texts and controls it is meant to judge.
    EXPECT_GT(checked, 300);
}

TEST_F(WindowTest, MarkdownLinksReadOnTheDetailPaneInBothThemes) {
    // Qt draws the links of a markdown body in the application palette's link colour.
    fill_mock_feed();
    window->select_message(model->at(0).id);
    window->set_detail(model->at(0).id, feed::pane_body("[发布说明](https://example.org/notes)", false).markdown);
    t::settle();
    QQuickItem* body = t::find_item(*window, "detail_markdown");
    ASSERT_NE(body, nullptr);
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        window->set_theme(theme);
        t::settle();
        const QColor link = QGuiApplication::palette().color(QPalette::Link);
        const QImage image = t::grab(*window);
        const QColor behind = commonest(image, {device(image, shown_rect(body))});
        EXPECT_GE(contrast(link, behind), 4.5)
            << (theme == ThemeMode::dark ? "dark: " : "light: ") << hex_of(link) << " on " << hex_of(behind);
    }
}

}  // namespace
}  // namespace norvane::ui
