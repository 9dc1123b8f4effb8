// What the core drives besides properties: the close request, the event loop, show/hide and
// size, the weak handle, the repeating timer and posting to the UI thread.
#include <QThread>

#include <thread>

#include "ui/repeating_timer.hpp"
#include "ui/ui_thread.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

namespace t = norvane::window_hooks;

void press_close(MainWindow& w) {
    post_to_ui_thread([&w] { t::quick_window(w).close(); });
}

TEST_F(WindowTest, CloseHandlerDecidesBetweenHidingAndClosing) {
    int asked = 0;
    window->on_close_requested([&] {
        ++asked;
        window->hide();
        return false;
    });
    press_close(*window);
    // Kept: the loop goes on until something else ends it.
    post_to_ui_thread([&] {
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(window->visible());
        window->quit_event_loop();
    });
    ASSERT_TRUE(window->run_event_loop());

    // Shown again from the tray: same page and selection; this time the close is let through.
    window->set_page(Page::settings);
    window->show();
    EXPECT_TRUE(window->visible());
    window->on_close_requested([&] {
        ++asked;
        return true;
    });
    press_close(*window);
    ASSERT_TRUE(window->run_event_loop());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window->visible());
    EXPECT_EQ(window->page(), Page::settings);
}

TEST_F(WindowTest, WithoutCloseHandlerTheWindowCloses) {
    press_close(*window);
    ASSERT_TRUE(window->run_event_loop());
    EXPECT_FALSE(window->visible());
    // Shown again, it works as before.
    window->show();
    model->append(share_row(make_row("x", "y", "z", feed::PriorityClass::low)));
    t::settle();
    EXPECT_TRUE(click("card_0"));
}

TEST_F(WindowTest, ResizeUsesLogicalPixelsAndKeepsTheMinimum) {
    window->resize(1200, 800);
    t::settle();
    EXPECT_EQ(window->size(), std::make_pair(1200, 800));
    window->resize(300, 200);
    t::settle();
    EXPECT_EQ(window->size(), std::make_pair(760, 520));
    EXPECT_NE(window->native_handle(), nullptr);
}

TEST_F(WindowTest, WeakHandleSeesTheWindowGo) {
    std::weak_ptr<MainWindow> weak = window->weak();
    EXPECT_EQ(weak.lock(), window);
    window.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(WindowTest, CallbacksWithoutHandlersDoNothing) {
    auto created = MainWindow::create();
    ASSERT_TRUE(created);
    MainWindow& bare = **created;
    bare.messages()->reset(share_rows(feed::mock_feed()));
    bare.resize(960, 1100);
    bare.show();
    t::settle();
    for (const char* name : {"card_0", "nav_low", "nav_about", "about_close", "nav_settings", "toggle_0",
                             "appearance_1", "test_connection_button"}) {
        EXPECT_TRUE(t::click_object(bare, name)) << name;
    }
    // Without the core nothing answers the requests: the window shows what it was given.
    EXPECT_EQ(bare.theme(), ThemeMode::dark);
    EXPECT_EQ(bare.selected_index(), -1);
}

TEST_F(WindowTest, RepeatingTimerTicksOnTheUiThreadUntilStopped) {
    using std::chrono::milliseconds;
    const auto ui_thread = std::this_thread::get_id();
    int ticks = 0;
    bool off_thread = false;
    std::unique_ptr<RepeatingTimer> timer, quit;
    timer = std::make_unique<RepeatingTimer>(milliseconds(1), [&] {
        off_thread |= std::this_thread::get_id() != ui_thread;
        if (++ticks == 3) {
            timer->stop();
            // Ends the loop long after further ticks would have been due.
            quit = std::make_unique<RepeatingTimer>(milliseconds(30), [&] { window->quit_event_loop(); });
        }
    });
    ASSERT_TRUE(window->run_event_loop());
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(off_thread);
}

TEST_F(WindowTest, PostedWorkRunsOnTheUiThreadInOrder) {
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> order;
    bool off_thread = false;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            post_to_ui_thread([&, i] {
                off_thread |= std::this_thread::get_id() != ui_thread;
                order.push_back(i);
            });
        }
        post_to_ui_thread([&] { window->quit_event_loop(); });
    });
    ASSERT_TRUE(window->run_event_loop());
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(off_thread);
}

}  // namespace
}  // namespace norvane::ui
