// Every message and every setting within reach, in the real norvane binary on its own Xvfb desktop
// against fake_gotify holding 60 messages: the live message on top, the wheel over the list, the
// older page at its end, the keyboard's way to a card and its detail pane, and the settings page
// scrolled at the default window size. The window is read as a screen reader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/screen_reader.hpp"

namespace norvane::e2e {

using namespace std::chrono_literals;
namespace {

constexpr test::Millis wait_long = 20s;
constexpr const char* token = "Creach.Client-Token_4Zq";
constexpr int stored = 60;

class WithinReach : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = sandbox_for_this_test(NORVANE_E2E_WORK);
        // The desktop's bus starts the accessibility bus in this runtime folder: one per test.
        ::setenv("XDG_RUNTIME_DIR", sandbox_->runtime().c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        auto desktop = Desktop::start({true, true, "1280x800x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
        reader_ = std::make_unique<ScreenReader>(ATSPI_NAMES, *desktop_);
    }

    void TearDown() override {
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        if (run_) {
            EXPECT_TRUE(run_->process().matching(token).empty()) << "a log line holds the client token";
        }
        run_.reset();
        fake_.reset();
        reader_.reset();
        desktop_.reset();
    }

    NorvaneRun& start_norvane(const nlohmann::ordered_json& config) {
        Sandbox::write_text(sandbox_->config_path(), config.dump(2));
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, "norvane");
        if (!run) throw std::runtime_error(run.error());
        run_ = std::move(*run);
        EXPECT_TRUE(run_->wait_window(wait_long));
        return *run_;
    }

    std::size_t wait_log(std::string_view needle, std::size_t from = 0) {
        return expect_log_line(*run_, needle, from, wait_long);
    }

    Screen wait_screen(const std::function<bool(const Screen&)>& done, const std::string& what) {
        Screen last = reader_->wait(run_->process().pid(), done, wait_long);
        EXPECT_TRUE(done(last)) << "the window never showed " << what << "; it shows:" << describe(last);
        return last;
    }

    // The same, once the list has come to rest: a reading taken while it still glides after the
    // wheel may catch cards half way to their places.
    Screen wait_screen_at_rest(const std::function<bool(const Screen&)>& done, const std::string& what) {
        Screen last = wait_screen(done, what);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(250ms);
            Screen again = reader_->read(run_->process().pid());
            if (!done(again)) continue;
            if (visible_cards(again) == visible_cards(last)) return again;
            last = std::move(again);
        }
        return last;
    }

    // One step of the mouse wheel towards the end (button 5) at a point of the window.
    void wheel_down(layout::Point at) { ASSERT_TRUE(run_->click(at, 5)); }

    // The cards wholly inside the window, top to bottom (the list keeps its current card as an
    // item when it is scrolled out of view, and a screen reader still finds it there).
    std::vector<std::string> visible_cards(const Screen& s) {
        std::vector<std::string> out;
        auto box = window_box();
        if (!box) return out;
        for (const auto& c : cards(s))
            if (c.y >= box->y && c.y + c.height <= box->y + box->height) out.push_back(c.name);
        return out;
    }

    std::optional<WindowGeometry> window_box() {
        auto w = run_->window();
        return w ? desktop_->x11().geometry(*w) : std::nullopt;
    }

    void click_screen(const ScreenNode& node) {
        const auto c = node.centre();
        ASSERT_TRUE(desktop_->click(c.x, c.y));
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<ScreenReader> reader_;
    std::unique_ptr<FakeGotify> fake_;
    std::unique_ptr<NorvaneRun> run_;
};

// Stored message `id` as its card names it: its title and application (1 + id % 2).
std::string card_name(int id) {
    return "stored " + std::to_string(id) + (id % 2 ? ", Monitor" : ", Backups");
}

bool holds(const std::vector<std::string>& cards, const std::string& name) {
    return std::find(cards.begin(), cards.end(), name) != cards.end();
}

TEST_F(WithinReach, TheLiveMessageOnTopTheWheelToTheEndTheOlderPageAndTheKeyboard) {
    auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, token, sandbox_->file("fake_gotify.log"));
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    ASSERT_TRUE(fake_->add_application(1, "Backups"));
    ASSERT_TRUE(fake_->add_application(2, "Monitor"));
    for (int id = 1; id <= stored; ++id)
        ASSERT_TRUE(fake_->add_message({id, 1 + id % 2, "stored " + std::to_string(id), "body", 5}));
    start_norvane(config_with_server(fake_->base_url(), token, {{"close_to_tray", false}}));
    wait_log("gotify: HTTP catch-up ok");
    wait_log("websocket: connected");
    wait_screen([](const Screen& s) { return shows(s, "消息 · 50"); }, "the newest fifty");

    ASSERT_TRUE(fake_->push({61, 2, "live 61", "pushed", 5}));
    Screen top = wait_screen(
        [&](const Screen& s) {
            auto c = visible_cards(s);
            return shows(s, "消息 · 51") && !c.empty() && c.front() == "live 61, Monitor";
        },
        "the live message as the first card");
    const auto first_view = visible_cards(top);
    ASSERT_GE(first_view.size(), 3u);
    EXPECT_EQ(first_view[1], card_name(60));

    // A few wheel steps over the list: the cards below the fold come into view, in order.
    const layout::Point over_list{layout::page_x + 200, 400};
    for (int i = 0; i < 4; ++i) wheel_down(over_list);
    Screen scrolled = wait_screen_at_rest(
        [&](const Screen& s) {
            auto now = visible_cards(s);
            return !now.empty() && !holds(now, "live 61, Monitor") && !holds(first_view, now.back());
        },
        "older cards after the wheel");
    // Newest first without a gap: each card is the stored message one below the card above it.
    auto now = visible_cards(scrolled);
    ASSERT_FALSE(now.empty());
    const int top_id = std::stoi(now.front().substr(std::string("stored ").size()));
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i], card_name(top_id - static_cast<int>(i)));

    // On to the end of the list: it asks for the next older page, once, and shows it below.
    std::size_t asked = 0;
    for (int step = 0; step < 200 && run_->process().matching("older: page appended").empty(); ++step) {
        wheel_down(over_list);
        if (step % 10 == 9) (void)run_->process().wait_for_line("older: page appended", 100ms);
    }
    asked = wait_log("older: page appended");
    const std::string line = run_->process().lines(asked).front().text;
    // The page comes from the local history when the reconnect's fill already brought it, else
    // from the server; either way it is the last one.
    for (const char* field : {" msgs=10", " added=10", " end=true"})
        EXPECT_NE(line.find(field), std::string::npos) << line;
    for (int i = 0; i < 30; ++i) wheel_down(over_list);
    Screen end = wait_screen_at_rest(
        [&](const Screen& s) {
            auto c = visible_cards(s);
            return shows(s, "消息 · 61") && !c.empty() && c.back() == card_name(1) && shows(s, "没有更早的消息了");
        },
        "the last older card and the end of the list");
    auto tail = visible_cards(end);
    ASSERT_GE(tail.size(), 3u);
    for (std::size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(tail[i], card_name(static_cast<int>(tail.size() - i))) << "card " << i << " from the top";
    EXPECT_EQ(run_->process().matching("older: page appended").size(), 1u) << "no request after the last page";
    EXPECT_TRUE(run_->process().matching("older: page fetch failed").empty());

    // The keyboard: Tab moves to the list's current card, Return opens its detail pane, Escape closes it.
    std::string focused_card;
    for (int i = 0; i < 20 && focused_card.empty(); ++i) {
        ASSERT_TRUE(desktop_->key("Tab"));
        for (const auto& c : cards(reader_->read(run_->process().pid())))
            if (c.focused) focused_card = c.name;
    }
    ASSERT_FALSE(focused_card.empty()) << "Tab never reached a message card";
    // The pane's heading is the message's title alone; the card's name has the application too.
    const std::string heading = focused_card.substr(0, focused_card.find(','));
    ASSERT_TRUE(desktop_->key("Return"));
    wait_screen([&](const Screen& s) { return shows(s, heading); }, "the detail pane of " + focused_card);
    ASSERT_TRUE(desktop_->key("Escape"));
    wait_screen([&](const Screen& s) { return !s.empty() && !shows(s, heading); }, "the detail pane closed");
}

TEST_F(WithinReach, AtTheDefaultSizeTheSettingsPageScrollsToTheLightThemeWhichIsSavedOnClose) {
    // No server: the demonstration feed, and the window at its default 960 x 680.
    nlohmann::ordered_json config = {{"close_to_tray", false}};
    start_norvane(config);
    wait_log("no server configured; mock feed only");
    auto box = window_box();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->width, 960);
    ASSERT_EQ(box->height, 680);

    Screen feed = wait_screen([](const Screen& s) { return shows(s, "设置"); }, "the sidebar's settings entry");
    click_screen(named(feed, "设置").front());
    wait_screen([](const Screen& s) { return shows(s, "测试连接"); }, "the settings page");

    // Wheel over the page until the whole "浅色" option is inside the window.
    auto inside = [&](const Screen& s) {
        auto light = named(s, "浅色");
        return !light.empty() && light.front().y >= box->y &&
               light.front().y + light.front().height <= box->y + box->height;
    };
    Screen settings = reader_->read(run_->process().pid());
    for (int i = 0; i < 20 && !inside(settings); ++i) {
        wheel_down({layout::page_x + 200, 400});
        settings = reader_->read(run_->process().pid());
    }
    ASSERT_TRUE(inside(settings)) << "浅色 never scrolled into the window:" << describe(settings);
    click_screen(named(settings, "浅色").front());
    const auto changed = wait_log("settings: theme changed → persisting");
    EXPECT_NE(run_->process().lines(changed).front().text.find(" theme=light"), std::string::npos);

    ASSERT_TRUE(run_->request_close(X11_CLOSE_BIN));
    EXPECT_EQ(run_->process().wait_exit(wait_long), 0);
    auto state = Sandbox::read_json(sandbox_->state_path());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["last_theme"], "light");
}

}  // namespace
}  // namespace norvane::e2e
