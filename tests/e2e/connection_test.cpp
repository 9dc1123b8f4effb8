// The real norvane binary against fake_gotify when the connection is not simply there: a server
// that comes up after the program, one that never answers, messages sent while the stream is
// refused, a connection test after a failed start, a start minimised to the tray, and the status
// line through a drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/layout.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/silent_port.hpp"

namespace norvane::e2e {

using namespace std::chrono_literals;
namespace {

namespace L = layout;

constexpr test::Millis wait_long = 25s;
constexpr const char* token = "e2e-Client-Token-7Qx";

class ConnectionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = sandbox_for_this_test(NORVANE_E2E_WORK);
        // Tall enough for every card these tests count.
        auto desktop = Desktop::start({true, true, "1280x1200x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
        Sandbox::write_text(sandbox_->state_path(), state_json(960, 1150, "dark", 0).dump(2));
    }
    void TearDown() override {
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        for (const auto& run : runs_)
            EXPECT_TRUE(run->process().matching(token).empty()) << "a log line holds the client token";
        runs_.clear();
        fake_.reset();
        desktop_.reset();
    }

    NorvaneRun& start_norvane(const std::string& transcript = "norvane") {
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, transcript);
        if (!run) throw std::runtime_error(run.error());
        runs_.push_back(std::move(*run));
        return *runs_.back();
    }
    FakeGotify& start_fake(const std::string& accepted = token, std::vector<std::string> args = {}) {
        auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, accepted, sandbox_->file("fake_gotify.log"), args);
        if (!fake) throw std::runtime_error(fake.error());
        fake_ = std::move(*fake);
        return *fake_;
    }
    static void store(FakeGotify& fake, int first, int last) {
        for (int id = first; id <= last; ++id)
            EXPECT_TRUE(fake.add_message({id, 1, "stored " + std::to_string(id), "body", 5}));
    }
    void write_config(const nlohmann::ordered_json& config) {
        Sandbox::write_text(sandbox_->config_path(), config.dump(2));
    }
    static std::size_t wait_log(NorvaneRun& run, std::string_view needle, std::size_t from = 0) {
        return expect_log_line(run, needle, from, wait_long);
    }
    static Image wait_cards(NorvaneRun& run, std::size_t n, const char* what) {
        auto img = run.wait_image([n](const Image& i) { return L::cards(i).size() == n; }, wait_long);
        EXPECT_TRUE(img && L::cards(*img).size() == n) << "the window never showed " << what << " (" << n << " cards; "
                                                       << (img ? L::cards(*img).size() : 0) << " seen)";
        return img.value_or(Image{});
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<FakeGotify> fake_;
    std::vector<std::unique_ptr<NorvaneRun>> runs_;
};

TEST_F(ConnectionE2E, AServerDownAtStartIsJoinedWhenItComesUp) {
    SilentPort reserved;  // an address with nothing behind it once closed
    const int port = reserved.port();
    reserved.close();
    write_config(config_with_server("http://127.0.0.1:" + std::to_string(port), token));
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP fetch failed");
    ASSERT_TRUE(run.wait_window(wait_long));
    // No samples under the server's name: the empty list says what the connection does.
    auto down = run.wait_image([](const Image& i) { return L::shows_empty_state(i); }, wait_long);
    ASSERT_TRUE(down) << "no empty list while the server is down";
    EXPECT_TRUE(L::cards(*down).empty());

    std::this_thread::sleep_for(3s);
    FakeGotify& fake = start_fake(token, {"--port", std::to_string(port)});
    EXPECT_TRUE(fake.add_application(1, "Backups"));
    store(fake, 1, 3);
    wait_log(run, "websocket: connected");
    wait_log(run, "connection: joined the server");
    wait_cards(run, 3, "the server's messages");

    ASSERT_TRUE(fake.push({4, 1, "live", "after the join", 2}));
    Image img = wait_cards(run, 4, "the live message");
    EXPECT_TRUE(L::shows_connected(img));
}

TEST_F(ConnectionE2E, MessagesSentWhileTheStreamIsRefusedAppearOnceEachAfterTheReconnect) {
    FakeGotify& fake = start_fake();
    EXPECT_TRUE(fake.add_application(1, "Backups"));
    store(fake, 1, 1);
    write_config(config_with_server(fake.base_url(), token));
    NorvaneRun& run = start_norvane();
    const auto first = wait_log(run, "websocket: connected");
    wait_cards(run, 1, "the stored message");
    // The first connection's own hole fill must be over, or on a loaded machine it may be the one
    // that brings the messages stored below.
    wait_log(run, "connection: hole fill", first);

    ASSERT_TRUE(fake.outage(2));
    store(fake, 2, 6);  // nobody is connected to see them pushed
    const auto again = wait_log(run, "websocket: connected", first + 1);
    // The newest page holds the five missed ones and the one held before; only the missed land.
    const auto gap = wait_log(run, "connection: hole fill", again);
    EXPECT_NE(run.process().lines(gap).front().text.find("pages=1 msgs=6 more=false"), std::string::npos)
        << run.process().lines(gap).front().text;
    wait_cards(run, 6, "the five missed messages");

    ASSERT_TRUE(fake.push({7, 1, "live", "after the gap", 2}));
    wait_cards(run, 7, "the live message after them");
    // Nothing comes twice: the count stays.
    std::this_thread::sleep_for(1s);
    auto img = run.capture();
    ASSERT_TRUE(img);
    EXPECT_EQ(L::cards(*img).size(), 7u);
}

TEST_F(ConnectionE2E, AServerThatNeverAnswersDoesNotHoldBackTheWindow) {
    SilentPort silent;
    write_config(config_with_server(silent.base_url(), token));
    NorvaneRun& run = start_norvane();
    // Within 2 s of the start although the catch-up waits out its 10 s bound.
    EXPECT_TRUE(run.wait_window(2s)) << run.process().all_output();
    auto img = run.wait_image([](const Image& i) { return L::shows_empty_state(i); }, wait_long);
    EXPECT_TRUE(img && L::shows_empty_state(*img)) << "no connecting state in the empty list";
    EXPECT_TRUE(run.process().matching("gotify: HTTP fetch failed").empty()) << "the catch-up is still waiting";
}

TEST_F(ConnectionE2E, AConnectionTestAfterAFailedStartBringsLiveMessages) {
    FakeGotify& fake = start_fake("some-other-token");
    EXPECT_TRUE(fake.add_application(1, "Backups"));
    store(fake, 1, 2);
    write_config(config_with_server(fake.base_url(), token));
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP fetch failed");
    ASSERT_TRUE(run.wait_window(wait_long));
    Image feed = run.wait_image([](const Image& i) { return L::selected_nav_entry(i).has_value(); }, wait_long)
                     .value_or(Image{});
    auto all_entry = L::selected_nav_entry(feed);
    ASSERT_TRUE(all_entry);
    auto settings_entry = L::settings_entry(feed, *all_entry);
    ASSERT_TRUE(settings_entry);
    ASSERT_TRUE(run.click(*settings_entry));
    auto settings = run.wait_image([](const Image& i) { return L::test_connection_button(i).has_value(); }, wait_long);
    ASSERT_TRUE(settings);

    ASSERT_TRUE(fake.set_token(token));
    ASSERT_TRUE(run.click(*L::test_connection_button(*settings)));
    wait_log(run, "Test Connection: ok");
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.click({20 + 96, all_entry->middle()}));
    wait_cards(run, 2, "the server's messages");
    ASSERT_TRUE(fake.push({3, 1, "live", "after the test", 2}));
    wait_cards(run, 3, "a live message");
}

TEST_F(ConnectionE2E, StartedMinimisedWithATrayTheWindowWaitsForOpen) {
    write_config({{"start_minimized", true}});
    NorvaneRun& run = start_norvane();
    wait_log(run, "tray: installed");
    wait_log(run, "startup: started minimised to the tray");
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(run.window().has_value()) << "a window was shown";

    // The menu from the bottom: 退出, 重新连接, 设置..., 暂停通知, then (past the disabled count) 打开.
    ASSERT_TRUE(run.pick_tray_entry(5));
    wait_log(run, "tray: Open → window shown");
    EXPECT_TRUE(run.wait_window(wait_long));
}

// The tray draws its picture as a square in the middle of the icon's window: a point of that square
// by its fractions of the side.
Rgb tray_point(const Image& i, double fx, double fy) {
    const int side = std::min(i.width, i.height);
    return i.at((i.width - side) / 2 + int(side * fx), (i.height - side) / 2 + int(side * fy));
}

// Whether the tray's picture is the lost connection's: the grey square with the amber badge at its
// bottom right (the connected pictures have the blue square).
bool tray_shows_lost(const Image& i) {
    const Rgb badge = tray_point(i, 0.66, 0.84);
    return close_to(tray_point(i, 0.14, 0.5), 0x6F737A, 24) && (badge >> 16) > 0xE0 && ((badge >> 8) & 0xFF) > 0x80 &&
           ((badge >> 8) & 0xFF) < 0xC0 && (badge & 0xFF) < 0x60;
}
bool tray_shows_connected(const Image& i) {
    return close_to(tray_point(i, 0.14, 0.5), 0x0A66C2, 24);
}

std::string tray_described(const std::optional<Image>& i) {
    if (!i) return "no tray icon";
    char text[96];
    std::snprintf(text, sizeof text, "%dx%d, square #%06X, badge #%06X", i->width, i->height, tray_point(*i, 0.14, 0.5),
                  tray_point(*i, 0.66, 0.84));
    return text;
}

std::optional<Image> wait_tray(NorvaneRun& run, bool (*done)(const Image&), test::Millis timeout) {
    std::optional<Image> last;
    test::poll_until(
        [&] {
            if (auto img = run.tray_picture()) last = std::move(img);
            return last && last->width > 4 && done(*last);
        },
        timeout, 50ms);
    return last;
}

TEST_F(ConnectionE2E, TheStatusReadsConnectedThenLostAfterADropThenConnectedAgain) {
    FakeGotify& fake = start_fake();
    EXPECT_TRUE(fake.add_application(1, "Backups"));
    store(fake, 1, 1);
    write_config(config_with_server(fake.base_url(), token));
    NorvaneRun& run = start_norvane();
    const auto first = wait_log(run, "websocket: connected");
    auto connected = run.wait_image([](const Image& i) { return L::shows_connected(i); }, wait_long);
    EXPECT_TRUE(connected && L::shows_connected(*connected));
    auto tray = wait_tray(run, tray_shows_connected, wait_long);
    EXPECT_TRUE(tray && tray_shows_connected(*tray))
        << "the tray's picture is not the connected one: " << tray_described(tray);

    // Dropped and refused for a while: "已连接" goes within a drain tick of the worker noticing, and the
    // tray's picture turns to the lost connection's.
    ASSERT_TRUE(fake.outage(3));
    wait_log(run, "websocket: reconnecting", first);
    auto lost = run.wait_image([](const Image& i) { return !L::shows_connected(i); }, 3s);
    EXPECT_TRUE(lost && !L::shows_connected(*lost)) << "still shown as connected after the drop";
    tray = wait_tray(run, tray_shows_lost, 3s);
    EXPECT_TRUE(tray && tray_shows_lost(*tray))
        << "the tray does not show the lost connection: " << tray_described(tray);

    wait_log(run, "websocket: connected", first + 1);
    auto back = run.wait_image([](const Image& i) { return L::shows_connected(i); }, 3s);
    EXPECT_TRUE(back && L::shows_connected(*back)) << "not shown as connected again";
    tray = wait_tray(run, tray_shows_connected, 3s);
    EXPECT_TRUE(tray && tray_shows_connected(*tray))
        << "the tray still shows the lost connection: " << tray_described(tray);
}

}  // namespace
}  // namespace norvane::e2e
