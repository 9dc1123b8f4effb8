/*
 * Gives the window tests a row builder, colour helpers and a fixture that stores or counts what
 * the window asks for. SetUp installs the log capture, creates the window with an empty model,
 * registers the handlers and only then shows it. Some handlers also write the answer back into the
 * window, so a test can check both the request in `got` and the state that follows. TearDown turns
 * each captured log line into a failure.
 */
#pragma once
// A fresh real window per test, on the offscreen platform, with the callbacks recorded.
#include <gtest/gtest.h>

#include <QColor>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "feed/feed.hpp"
#include "log/log.hpp"
#include "ui/main_window.hpp"
#include "support/window_hooks.hpp"

namespace norvane::ui {

// Id, app id and time are the same for each row built here, so a test that tells rows apart by id
// must set its own.
inline feed::MessageRow make_row(std::string title, std::string body, std::string app_name, feed::PriorityClass cls,
                                 std::string link = {}) {
    feed::MessageRow r;
    r.title = std::move(title);
    r.body = std::move(body);
    // Read from `r.body`, because the parameter has already been moved from. For the same reason
    // `has_link` is worked out before `link` is moved.
    r.excerpt = feed::body_excerpt(r.body);
    r.app_name = std::move(app_name);
    r.priority_class = cls;
    r.has_link = !link.empty();
    r.link = std::move(link);
    r.id = 42;
    r.app_id = 7;
    r.timestamp = 1'700'000'000;
    return r;
}

// The mask drops the alpha byte: "#4EA1FF" is 0xFF4EA1FF as a QRgb and 0x4EA1FF here.
inline std::uint32_t rgb(const char* hex) {
    return QColor(QString::fromLatin1(hex)).rgb() & 0xFFFFFFu;
}

// The buffer fits "#", six digits and the terminator exactly, so `v` must have no alpha bits.
// Digits are upper case and zero-padded: 0x0A66C2 gives "#0A66C2", and expected colours must be
// written that way.
inline std::string hex(std::uint32_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", v);
    return buf;
}

// Lists keep the values in the order they were raised, and plain counters serve the requests
// without a value. Assigning `{}` clears the record between the steps of a test.
struct Recorded {
    std::vector<std::int64_t> cards, app_filters, deletes, clear_apps, message_links;
    std::vector<int> filters, themes;
    std::vector<std::pair<std::string, bool>> toggles;
    std::vector<std::string> searches, links;
    int about = 0, tests = 0, test_notifications = 0, older = 0, clear_all = 0, retries = 0, detail_closed = 0;
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window_hooks::init_offscreen_application(); }

    void SetUp() override {
        // QML warnings (type errors, binding loops) reach the log: none may occur.
        log::install_capture(log::Filter{}, [this](const std::string& line) { log_lines.push_back(line); });
        auto created = MainWindow::create();
        ASSERT_TRUE(created) << created.error();
        window = *created;
        model = make_row_model();
        window->set_messages(model);
        // Each request is recorded and, where the program's core would answer it by writing the
        // window's state, answered the same way, so that the window shows what the core decided.
        window->on_card_clicked([this](std::int64_t id) {
            got.cards.push_back(id);
            window->select_message(id);
        });
        window->on_detail_closed([this] {
            ++got.detail_closed;
            window->select_message(-1);
        });
        window->on_filter_changed([this](int f) {
            got.filters.push_back(f);
            window->set_page(Page::messages);
            window->set_priority_filter(f);
            // Choosing filter 0 also lifts the app filter; the other values leave it in place, so
            // the two can combine.
            if (f == 0) window->set_app_filter(-1);
        });
        window->on_about_clicked([this] { ++got.about; });
        window->on_theme_changed([this](int i) {
            got.themes.push_back(i);
            window->set_theme(static_cast<ThemeMode>(i));
        });
        window->on_toggle_changed([this](const std::string& key, bool v) {
            got.toggles.emplace_back(key, v);
            window->set_switch(key, v);
        });
        window->on_test_connection([this] { ++got.tests; });
        window->on_retry([this] { ++got.retries; });
        window->on_send_test_notification([this] { ++got.test_notifications; });
        window->on_older_requested([this] { ++got.older; });
        window->on_app_filter_changed([this](std::int64_t id) {
            got.app_filters.push_back(id);
            window->set_page(Page::messages);
            // Choosing the app that is already filtered turns the filter off: with 7 set, another
            // 7 gives -1.
            window->set_app_filter(window->app_filter() == id ? -1 : id);
        });
        window->on_search_changed([this](const std::string& text) {
            got.searches.push_back(text);
            window->set_search_text(text);
        });
        window->on_delete_requested([this](std::int64_t id) { got.deletes.push_back(id); });
        window->on_clear_all_requested([this] { ++got.clear_all; });
        window->on_clear_app_requested([this](std::int64_t id) { got.clear_apps.push_back(id); });
        window->on_link_activated([this](const std::string& url) { got.links.push_back(url); });
        window->on_message_link_requested([this](std::int64_t id) { got.message_links.push_back(id); });
        window->show();
        window_hooks::settle();
    }

    void TearDown() override {
        // The window goes while the capture is still installed, so warnings raised during its
        // destruction count too. The capture is removed before the fixture dies, because its
        // callback writes to `log_lines` through `this`.
        window.reset();
        window_hooks::settle();
        log::uninstall();
        for (const std::string& line : log_lines) ADD_FAILURE() << line;
    }

    void fill_mock_feed() { model->reset(share_rows(feed::mock_feed())); }

    bool click(const char* name) { return window_hooks::click_object(*window, name); }
    QVariant prop(const char* name, const char* property) {
        return window_hooks::object_property(*window, name, property);
    }
    // This tells whether the item is in the tree, not whether it can be seen: a hidden item still
    // counts.
    bool exists(const char* name) { return window_hooks::find_item(*window, name) != nullptr; }

    std::shared_ptr<MainWindow> window;
    std::shared_ptr<RowModel> model;
    Recorded got;
    std::vector<std::string> log_lines;
};

}  // namespace norvane::ui
