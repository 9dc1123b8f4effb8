// The real window with the demonstration feed and the few handlers a core would register, for
// looking at it: screenshots of the main states, and the screen-reader check under AT-SPI.
//   norvane_ui_demo [--empty] [--select N] [--theme system|light|dark] [--page settings|about]
//   norvane_ui_demo --screenshots DIR
//   norvane_ui_demo --tour DIR   (every page in both themes at 760x520, 1280x900 and 1920x1080)
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "feed/feed.hpp"
#include "feed/markdown.hpp"
#include "ui/main_window.hpp"
#include "support/window_hooks.hpp"

namespace ui = norvane::ui;
namespace feed = norvane::feed;
namespace window_hooks = norvane::window_hooks;

namespace {

// `all` keeps the whole feed and `visible` is the model the window shows. A filter rebuilds
// `visible` from `all`, so going from a narrow filter back to a wider one brings rows back without
// loading the feed again.
struct Demo {
    std::shared_ptr<ui::MainWindow> window;
    std::shared_ptr<ui::RowModel> all = ui::make_row_model();
    std::shared_ptr<ui::RowModel> visible = ui::make_row_model();

    // The rows that pass are collected in their order in `all` and replace `visible` in a single
    // reset. The model object stays the same, so the window that holds it needs no second
    // set_messages.
    void filter(int value) {
        std::vector<feed::SharedRow> kept;
        for (const auto& row : all->rows()) {
            if (feed::passes_filter(*row, value)) kept.push_back(row);
        }
        visible->reset(std::move(kept));
    }
};

// A failed write is printed and returned as false rather than ending the run, so the callers can
// go on to the next picture.
bool save(ui::MainWindow& window, const QString& dir, const char* name) {
    const QString path = QDir(dir).filePath(QString::fromLatin1(name) + ".png");
    const bool ok = window_hooks::grab(window).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

// One window is walked through its states, and each step starts from what the step before left
// behind, so moving a block changes the later pictures. The result is the exit code: 1 if at least
// one picture could not be written.
int screenshots(Demo& demo, const QString& dir) {
    QDir().mkpath(dir);
    ui::MainWindow& w = *demo.window;
    bool ok = true;
    // `&=` still calls save() when an earlier picture failed. With `ok = ok && save(...)` the
    // first failure would skip the rest.
    ok &= save(w, dir, "dark");
    w.set_theme(ui::ThemeMode::light);
    ok &= save(w, dir, "light");
    w.set_theme(ui::ThemeMode::dark);
    // With an empty feed there is no row 0, and -1 selects nothing, so the picture is taken
    // without a detail pane instead of reading past the end.
    w.select_message(demo.visible->size() > 0 ? demo.visible->at(0).id : -1);
    ok &= save(w, dir, "detail");
    w.set_page(ui::Page::settings);
    ok &= save(w, dir, "settings");
    // The two entries differ in their flags, scheme and path, so that the list shows both kinds of
    // row. The second one is opened later through server_edit_1.
    w.set_servers({{"home", "Home", "push.example.org", "https://push.example.org", true, true},
                   {"work", "Work", "gotify.work.lan:8080", "http://gotify.work.lan:8080/gotify", false, false}});
    window_hooks::settle();
    ok &= save(w, dir, "servers");
    window_hooks::click_object(w, "add_server_button");
    // The click has to take effect before the address field is looked up. If the dialog is not
    // there yet, find_item gives null and the address is left out.
    window_hooks::settle();
    if (QQuickItem* address = window_hooks::find_item(w, "server_address_input"))
        address->setProperty("text", QStringLiteral("http://gotify.lan:8080"));
    // No handler in this program checks an address or a login, so the warning and the failed check
    // are written straight into the window.
    w.set_server_address_warning("此地址未加密（http）：令牌将以明文在网络上传输");
    w.set_server_check(ui::ServerCheckState::failed, "用户名或密码错误");
    window_hooks::settle();
    ok &= save(w, dir, "server_dialog");
    window_hooks::click_object(w, "server_mode_token");
    window_hooks::settle();
    ok &= save(w, dir, "server_dialog_token");
    window_hooks::click_object(w, "server_dialog_cancel");
    // The suffix counts from zero, so this edits "Work", the second entry passed to set_servers
    // above.
    window_hooks::click_object(w, "server_edit_1");
    window_hooks::settle();
    ok &= save(w, dir, "server_dialog_edit");
    window_hooks::click_object(w, "server_dialog_cancel");
    // Without this the sample servers would stay in the window's state for the pictures that
    // follow.
    w.set_servers({});
    w.set_page(ui::Page::about);
    w.set_show_about(true);
    ok &= save(w, dir, "about");
    w.set_show_about(false);
    w.set_page(ui::Page::messages);
    w.select_message(-1);
    // Both models are emptied: if only `visible` were, the next filter() would refill it from
    // `all`. The feed is gone after this, so the empty state comes last.
    demo.all->reset({});
    demo.visible->reset({});
    ok &= save(w, dir, "empty");
    return ok ? 0 : 1;
}

// Every page and dialog in both themes at the sizes a desktop gives a window, for looking at.
int tour(Demo& demo, const QString& dir) {
    QDir().mkpath(dir);
    ui::MainWindow& w = *demo.window;
    // One message holds a heading, a quote, a list, inline code, a code block, a table and a link,
    // so a single picture shows how each of them is drawn.
    const std::string markdown =
        "## 发布说明 v1.5\n\n> 这一版加快了启动。\n\n- **更快** 的启动\n- 新的 `--quiet` 选项\n\n"
        "```\nmake install\n```\n\n| 步骤 | 用时 |\n|---|---|\n| 构建 | 3 分 |\n| 测试 | 12 分 |\n\n"
        "[更新日志](https://example.org/changelog)";
    bool ok = true;
    // Two themes, three sizes and six shots make 36 files. Each pass ends on the messages page
    // with the servers cleared and the dialogs closed, so the next one starts from the same state.
    for (auto theme : {ui::ThemeMode::dark, ui::ThemeMode::light}) {
        w.set_theme(theme);
        const char* t = theme == ui::ThemeMode::dark ? "dark" : "light";
        for (auto [width, height] : {std::pair{760, 520}, std::pair{1280, 900}, std::pair{1920, 1080}}) {
            w.resize(width, height);
            // Settling first lets the resize and the state changes reach the layout before the
            // picture. The name joins theme, size and page, as in "light-1280x900-detail".
            auto shot = [&](const char* page) {
                window_hooks::settle();
                const std::string name =
                    std::string(t) + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + page;
                ok &= save(w, dir, name.c_str());
            };
            w.set_page(ui::Page::messages);
            w.select_message(-1);
            w.set_switch("compact_cards", false);
            shot("feed");
            const std::int64_t id = demo.visible->at(0).id;
            w.select_message(id);
            // The sample replaces the feed's own text in the pane, once as prepared markdown and
            // once as plain text. Both calls carry the id of the message just selected.
            w.set_detail(id, norvane::feed::pane_body(markdown, false, id).markdown,
                         norvane::feed::markdown_plain_text(markdown));
            shot("detail");
            w.set_switch("compact_cards", true);
            shot("compact");
            w.set_switch("compact_cards", false);
            w.select_message(-1);
            w.set_page(ui::Page::settings);
            w.set_servers(
                {{"home", "Home", "push.example.org", "https://push.example.org", true, true},
                 {"work", "Work", "gotify.work.lan:8080", "http://gotify.work.lan:8080/gotify", false, false}});
            shot("settings");
            window_hooks::click_object(w, "add_server_button");
            w.set_server_check(ui::ServerCheckState::failed, "用户名或密码错误");
            shot("server_dialog");
            window_hooks::click_object(w, "server_dialog_cancel");
            // The failed check is taken back by hand, so that it is not carried into the next
            // theme or size.
            w.set_server_check(ui::ServerCheckState::idle, "");
            w.set_servers({});
            w.set_show_about(true);
            shot("about");
            w.set_show_about(false);
            w.set_page(ui::Page::messages);
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The loop stops one short of the end, so a flag given last has no value and reads as absent.
    // The first match wins: for "--page about" the result is "about".
    auto value_of = [&](const char* flag) -> std::string {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == flag) return args[i + 1];
        }
        return {};
    };
    auto has = [&](const char* flag) {
        for (const auto& a : args) {
            if (a == flag) return true;
        }
        return false;
    };

    auto created = ui::MainWindow::create();
    if (!created) {
        std::fprintf(stderr, "Error: %s\n", created.error().c_str());
        return 1;
    }
    Demo demo;
    demo.window = *created;
    ui::MainWindow& w = *demo.window;

    // With --empty both models stay empty and everything after this runs unchanged, which shows
    // the window's empty state.
    if (!has("--empty")) demo.all->reset(ui::share_rows(feed::mock_feed()));
    demo.filter(0);
    w.set_messages(demo.visible);
    w.set_status_text("演示数据 · 未连接服务器");
    // Going to the messages page first makes a filter chosen from the settings page show its list.
    // The references stay valid because `demo` lives in main until the event loop has returned.
    w.on_filter_changed([&demo, &w](int value) {
        w.set_page(ui::Page::messages);
        w.set_priority_filter(value);
        demo.filter(value);
    });
    // The demonstration answers the window's requests as the program's core would.
    w.on_card_clicked([&w](std::int64_t id) { w.select_message(id); });
    w.on_detail_closed([&w] { w.select_message(-1); });
    w.on_toggle_changed([&w](const std::string& key, bool on) { w.set_switch(key, on); });
    // The index is used as the ThemeMode value itself, so the order of the choices in the window
    // and of the enumerators must agree.
    w.on_theme_changed([&w](int index) { w.set_theme(static_cast<ui::ThemeMode>(index)); });
    // The text is only written back to the window; `demo.filter` does not look at it.
    w.on_search_changed([&w](const std::string& text) { w.set_search_text(text); });

    // "dark", an unknown word or no option at all leaves the theme the window was created with.
    const std::string theme = value_of("--theme");
    if (theme == "light") {
        w.set_theme(ui::ThemeMode::light);
    } else if (theme == "system") {
        w.set_theme(ui::ThemeMode::system);
    }
    // The number is a place in the filtered list, not a message id: "--select 2" takes the third
    // row. A place past the end is ignored, and so is -1, which turns into a huge unsigned value.
    if (const std::string sel = value_of("--select"); !sel.empty()) {
        const auto at = static_cast<std::size_t>(std::stoi(sel));
        if (at < demo.visible->size()) w.select_message(demo.visible->at(at).id);
    }
    const std::string page = value_of("--page");
    if (page == "settings") w.set_page(ui::Page::settings);
    if (page == "about") {
        w.set_page(ui::Page::about);
        w.set_show_about(true);
    }

    w.show();
    // The pictures and the "ready" line both need a window that is really on screen, so a window
    // that is never exposed ends the run with 1.
    if (!QTest::qWaitForWindowExposed(&window_hooks::quick_window(w))) {
        std::fprintf(stderr, "Error: the window was never exposed\n");
        return 1;
    }

    // The tour is looked at first, so with both options given only the tour runs. Neither picture
    // mode enters the event loop.
    if (const std::string dir = value_of("--tour"); !dir.empty()) return tour(demo, QString::fromStdString(dir));
    if (const std::string dir = value_of("--screenshots"); !dir.empty()) {
        return screenshots(demo, QString::fromStdString(dir));
    }
    std::printf("ready\n");
    // Output to a pipe is usually buffered, and the event loop blocks next. Without the flush a
    // process waiting for "ready" might not see it while the window is open.
    std::fflush(stdout);
    return w.run_event_loop() ? 0 : 1;
}
