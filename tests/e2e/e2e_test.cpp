// The real norvane binary, each test on its own Xvfb desktop with a tray and a notification
// daemon, its own APPDATA, and (where it needs one) its own fake_gotify server. What is checked
// is what a user meets: the window's pixels, the log on standard output, config.json, state.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/layout.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/silent_port.hpp"
#include "store/store.hpp"

namespace norvane::e2e {

using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;
namespace L = layout;

constexpr test::Millis wait_long = 20s;
constexpr const char* token = "Ce2e.Client-Token_7Qx";  // real tokens hold . - _ too

class E2E : public ::testing::Test {
protected:
    virtual bool with_tray() const { return true; }

    void SetUp() override {
        sandbox_ = sandbox_for_this_test(NORVANE_E2E_WORK);
        auto desktop = Desktop::start({with_tray(), true, "1280x800x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
    }

    void TearDown() override {
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        // The token is in config.json and goes over the wire, but never into a log line.
        for (const auto& run : runs_) {
            EXPECT_TRUE(run->process().matching(token).empty()) << "a log line holds the client token";
        }
        runs_.clear();
        fake_.reset();
        desktop_.reset();
    }

    NorvaneRun& start_norvane(const std::string& transcript = "norvane") {
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, transcript);
        EXPECT_TRUE(run) << run.error();
        if (!run) throw std::runtime_error(run.error());
        runs_.push_back(std::move(*run));
        return *runs_.back();
    }

    FakeGotify& start_fake(const std::string& accepted_token = token) {
        auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, accepted_token, sandbox_->file("fake_gotify.log"));
        if (!fake) throw std::runtime_error(fake.error());
        fake_ = std::move(*fake);
        return *fake_;
    }

    // Two applications and `count` stored messages with ids 1..count.
    FakeGotify& start_fake_with_messages(int count, const std::string& accepted_token = token) {
        FakeGotify& fake = start_fake(accepted_token);
        EXPECT_TRUE(fake.add_application(1, "Backups"));
        EXPECT_TRUE(fake.add_application(2, "Monitor"));
        for (int id = 1; id <= count; ++id) {
            EXPECT_TRUE(fake.add_message({id, 1 + id % 2, "stored " + std::to_string(id), "body", 5}));
        }
        return fake;
    }

    // norvane against `fake`, with its tray installed and the `stored` messages on screen.
    NorvaneRun& start_caught_up(FakeGotify& fake, std::size_t stored) {
        write_config(config_with_server(fake.base_url(), token));
        NorvaneRun& run = start_norvane();
        wait_log(run, "gotify: HTTP catch-up ok");
        wait_log(run, "tray: installed");
        EXPECT_TRUE(run.wait_window(wait_long));
        wait_image(
            run, [stored](const Image& i) { return L::cards(i).size() == stored; }, "the stored messages");
        return run;
    }

    void write_config(const nlohmann::ordered_json& config) {
        Sandbox::write_text(sandbox_->config_path(), config.dump(2));
    }

    static std::size_t wait_log(NorvaneRun& run, std::string_view needle, std::size_t from = 0) {
        return expect_log_line(run, needle, from, wait_long);
    }

    static std::string line_at(NorvaneRun& run, std::size_t index) {
        auto lines = run.process().lines(index);
        return lines.empty() ? std::string() : lines.front().text;
    }

    void expect_window_size(NorvaneRun& run, int width, int height) {
        auto w = run.window();
        auto g = w ? desktop_->x11().geometry(*w) : std::nullopt;
        ASSERT_TRUE(g) << "the window is not on the screen";
        EXPECT_EQ(g->width, width);
        EXPECT_EQ(g->height, height);
    }

    // The window manager's close button; with close-to-tray off, or without a tray, the program ends.
    static void close_and_expect_exit(NorvaneRun& run) {
        ASSERT_TRUE(run.request_close(X11_CLOSE_BIN));
        EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    }

    nlohmann::json saved_state() const {
        auto state = Sandbox::read_json(sandbox_->state_path());
        EXPECT_TRUE(state) << "no readable state.json";
        return state.value_or(nlohmann::json::object());
    }

    void shot(const std::string& name) { EXPECT_TRUE(desktop_->screenshot(sandbox_->file(name + ".png"))); }

    static Image wait_image(NorvaneRun& run, const std::function<bool(const Image&)>& done, const char* what) {
        auto img = run.wait_image(done, wait_long);
        EXPECT_TRUE(img && done(*img)) << "the window never showed " << what;
        return img.value_or(Image{});
    }

    // Clicks the sidebar's "设置" and waits for the settings page's button.
    Image open_settings(NorvaneRun& run) {
        Image img = wait_image(
            run, [](const Image& i) { return L::selected_nav_entry(i).has_value(); }, "a selected sidebar entry");
        auto all_entry = L::selected_nav_entry(img);
        auto entry = all_entry ? L::settings_entry(img, *all_entry) : std::nullopt;
        EXPECT_TRUE(entry) << "no room for the settings entry";
        if (!entry) return img;
        EXPECT_TRUE(run.click(*entry));
        return wait_image(
            run, [](const Image& i) { return L::test_connection_button(i).has_value(); }, "the settings page");
    }

    // Clicks the switch of the settings page's toggle row `index` and waits until it moved.
    void flip_toggle(NorvaneRun& run, std::size_t index) {
        auto img = run.capture();
        ASSERT_TRUE(img);
        auto rows = L::toggle_rows(*img);
        ASSERT_GT(rows.size(), index) << "toggle rows on the page: " << rows.size();
        auto before = L::switch_of(*img, rows[index]);
        ASSERT_TRUE(before);
        ASSERT_TRUE(run.click(before->centre));
        wait_image(
            run,
            [&](const Image& i) {
                auto now = L::switch_of(i, rows[index]);
                return now && now->on != before->on;
            },
            "the switch flipped");
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<FakeGotify> fake_;
    std::vector<std::unique_ptr<NorvaneRun>> runs_;
};

bool has_field(const std::string& line, const std::string& key, const std::string& value) {
    return line.find(" " + key + "=" + value) != std::string::npos;
}

TEST_F(E2E, WithoutAServerTheDemonstrationFeedShows) {
    NorvaneRun& run = start_norvane();
    const auto loaded = wait_log(run, "loaded state.json");
    for (auto [k, v] : {std::pair{"width", "960"}, {"height", "680"}, {"theme", "dark"}, {"last_message_id", "0"}}) {
        EXPECT_TRUE(has_field(line_at(run, loaded), k, v)) << line_at(run, loaded);
    }
    wait_log(run, "no server configured; mock feed only");
    ASSERT_TRUE(run.wait_window(wait_long));
    expect_window_size(run, 960, 680);

    // Twelve demonstration cards; as many as fit above the bottom edge are drawn.
    Image img = wait_image(
        run, [](const Image& i) { return L::cards(i).size() >= 6; }, "the demonstration cards");
    EXPECT_FALSE(L::shows_connected(img));
    shot("demonstration-feed");
    EXPECT_TRUE(run.process().matching("websocket").empty()) << "no stream without a server";
}

TEST_F(E2E, ASavedSizeLargerThanTheScreenOpensAtTheDefaultSizeOnTheScreen) {
    Sandbox::write_text(sandbox_->state_path(), state_json(32767, 32767, "dark", 0).dump(2));
    NorvaneRun& run = start_norvane();
    wait_log(run, "loaded state.json");
    ASSERT_TRUE(run.wait_window(wait_long));
    expect_window_size(run, 960, 680);
    const auto g = desktop_->x11().geometry(*run.window());
    ASSERT_TRUE(g);
    // The desktop is 1280×800: the whole window lies on it.
    EXPECT_GE(g->x, 0);
    EXPECT_GE(g->y, 0);
    EXPECT_LE(g->x + g->width, 1280);
    EXPECT_LE(g->y + g->height, 800);
}

TEST_F(E2E, CatchUpFillsTheFeedAndShowsConnected) {
    FakeGotify& fake = start_fake_with_messages(3);
    write_config(config_with_server(fake.base_url(), token));
    NorvaneRun& run = start_norvane();

    const auto ok = wait_log(run, "gotify: HTTP catch-up ok");
    EXPECT_TRUE(has_field(line_at(run, ok), "msgs", "3")) << line_at(run, ok);
    EXPECT_TRUE(has_field(line_at(run, ok), "apps", "2")) << line_at(run, ok);
    EXPECT_TRUE(has_field(line_at(run, ok), "server", fake.base_url())) << line_at(run, ok);
    ASSERT_TRUE(run.wait_window(wait_long));
    Image img = wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 3; }, "three cards");
    EXPECT_TRUE(L::shows_connected(img));
    shot("caught-up");
}

TEST_F(E2E, PushedMessagesBecomeCardsAndTheirIdIsSavedOnClose) {
    FakeGotify& fake = start_fake_with_messages(2);
    write_config(config_with_server(fake.base_url(), token, {{"close_to_tray", false}}));
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 2; }, "the two stored messages");
    wait_log(run, "websocket: connected");

    // Pushed one after the other, with ids above the stored ones; each arrives as a new card.
    for (int id = 40; id < 43; ++id) {
        ASSERT_TRUE(fake.push({id, 2, "live " + std::to_string(id), "pushed", 2}));
        const std::size_t want = static_cast<std::size_t>(id - 40 + 3);
        wait_image(
            run, [&](const Image& i) { return L::cards(i).size() == want; }, "the pushed card");
    }
    shot("pushed");

    close_and_expect_exit(run);
    EXPECT_EQ(saved_state()["last_message_id"], 42);
}

TEST_F(E2E, AServerThatIsDownAtStartShowsItsStoredMessagesAndNoDemonstration) {
    {
        FakeGotify& fake = start_fake_with_messages(3);
        write_config(config_with_server(fake.base_url(), token, {{"close_to_tray", false}}));
        NorvaneRun& run = start_norvane("first");
        wait_log(run, "gotify: HTTP catch-up ok");
        ASSERT_TRUE(run.wait_window(wait_long));
        wait_image(
            run, [](const Image& i) { return L::cards(i).size() == 3; }, "the three fetched messages");
        close_and_expect_exit(run);
    }
    // The server is gone; the history on disk is all there is.
    fake_.reset();
    ASSERT_TRUE(fs::exists(sandbox_->config_path().parent_path() / "messages.sqlite3"));
    NorvaneRun& run = start_norvane("second");
    wait_log(run, "gotify: HTTP fetch failed");
    ASSERT_TRUE(run.wait_window(wait_long));
    Image img = wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 3; }, "the three stored messages");
    EXPECT_FALSE(L::shows_connected(img));
    EXPECT_TRUE(run.process().matching("mock feed only").empty()) << "the demonstration feed came up";
    shot("stored-while-down");
}

// The field `key` of the log line at `index`, as the program wrote it.
std::string field_of(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return {};
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

TEST_F(E2E, AnOutageOfThreeThousandMessagesIsFetchedWholeAndUnreadAcrossACrashInTheMiddle) {
    FakeGotify& fake = start_fake_with_messages(10);
    write_config(config_with_server(fake.base_url(), token, {{"close_to_tray", false}}));
    {
        NorvaneRun& run = start_norvane("before");
        wait_log(run, "gotify: HTTP catch-up ok");
        wait_log(run, "connection: hole fill");
        ASSERT_TRUE(run.wait_window(wait_long));
        close_and_expect_exit(run);
    }
    // While the program is not running, 3,000 messages come: more than one run of the fill.
    ASSERT_TRUE(fake.burst(3000, 2));
    {
        NorvaneRun& run = start_norvane("crashed");
        const auto first = wait_log(run, "connection: hole fill");
        EXPECT_EQ(field_of(line_at(run, first), "more"), "true") << line_at(run, first);
        run.process().kill_now();
        (void)run.process().wait_exit(wait_long);
    }
    {
        NorvaneRun& run = start_norvane("after");
        const auto unread = wait_log(run, "store: unread messages from the history");
        // What the crashed run had committed is still unread: at least the newest page, which
        // its tray counted before the fill began.
        EXPECT_GE(std::stoll("0" + field_of(line_at(run, unread), "unread")), 50) << line_at(run, unread);
        for (std::size_t at = 0;; ++at) {
            auto found = run.process().wait_for_line("connection: hole fill", wait_long, at);
            ASSERT_TRUE(found) << run.process().all_output();
            at = *found;
            if (field_of(line_at(run, at), "more") == "false") break;
        }
        close_and_expect_exit(run);
    }
    auto opened = store::MessageStore::open(sandbox_->config_path().parent_path() / "messages.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    auto& st = *opened.value();
    EXPECT_TRUE(st.holes("local").empty());
    EXPECT_EQ(st.message_count("local"), 3010);
    // Only the messages of the outage are unread (the first fetch of an account is taken as read),
    // less the cards the window had on the screen while it ran.
    const auto unread = st.unread_count("local");
    EXPECT_LE(unread, 3000);
    EXPECT_GE(unread, 3000 - 20);
    // Newest first, page by page as the list pages, every id once and none left out.
    std::vector<std::int64_t> ids;
    for (auto page = st.newest("local", 50); !page.empty(); page = st.older("local", page.back().key, 50))
        for (const auto& m : page) ids.push_back(m.id());
    ASSERT_EQ(ids.size(), 3010u);
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<std::int64_t>(3010 - i)) << i;
}

TEST_F(E2E, ACorruptHistoryIsSetAsideAndRebuiltAndTheConfigurationStays) {
    FakeGotify& fake = start_fake_with_messages(2);
    write_config(config_with_server(fake.base_url(), token, {{"close_to_tray", false}}));
    const auto folder = sandbox_->config_path().parent_path();
    Sandbox::write_text(folder / "messages.sqlite3", std::string(8192, 'x'));
    const auto config_before = Sandbox::read_json(sandbox_->config_path());
    NorvaneRun& run = start_norvane();
    wait_log(run, "store: the message history was set aside and built anew");
    wait_log(run, "gotify: HTTP catch-up ok");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 2; }, "the fetched messages");
    close_and_expect_exit(run);
    bool set_aside = false;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("messages.sqlite3.corrupt-")) set_aside = true;
    EXPECT_TRUE(set_aside) << "the corrupt file was not kept aside";
    EXPECT_EQ(Sandbox::read_json(sandbox_->config_path()), config_before);
}

TEST_F(E2E, CloseSavesTheWindowSizeAndTheChosenTheme) {
    FakeGotify& fake = start_fake_with_messages(7);
    write_config(config_with_server(fake.base_url(), token, {{"close_to_tray", false}}));
    Sandbox::write_text(sandbox_->state_path(), state_json(1000, 740, "dark", 3).dump(2));
    const auto config_before = Sandbox::read_text(sandbox_->config_path());
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    ASSERT_TRUE(run.wait_window(wait_long));
    expect_window_size(run, 1000, 740);

    // The user makes the window larger, then picks "浅色" on the settings page.
    auto resize = test::Process::start({{"xdotool", "windowsize", std::to_string(*run.window()), "1040", "760"},
                                        test::environment_with(desktop_->env_overrides()),
                                        "",
                                        ""});
    ASSERT_TRUE(resize);
    EXPECT_EQ((*resize)->wait_exit(wait_long), 0);
    // Drawn at the new size before the next click, which a window still re-laying out may miss.
    wait_image(
        run, [](const Image& i) { return i.width == 1040 && i.height == 760 && close_to(i.at(1036, 756), L::dark_bg); },
        "the page at its new size");
    Image settings = open_settings(run);
    auto options = L::appearance_options(settings);
    ASSERT_EQ(options.size(), 3u) << "the appearance options are not on the screen";
    ASSERT_TRUE(run.click(options[1]));
    const auto changed = wait_log(run, "settings: theme changed → persisting");
    EXPECT_TRUE(has_field(line_at(run, changed), "theme", "light"));
    wait_image(
        run, [](const Image& i) { return close_to(i.at(i.width - 4, i.height - 4), L::light_bg); },
        "the light page background");
    shot("light-settings");

    close_and_expect_exit(run);
    const auto state = saved_state();
    EXPECT_EQ(state["last_window_width"], 1040);
    EXPECT_EQ(state["last_window_height"], 760);
    EXPECT_EQ(state["last_theme"], "light");
    EXPECT_EQ(state["last_message_id"], 7);
    EXPECT_EQ(Sandbox::read_text(sandbox_->config_path()), config_before) << "a theme change is no configuration";
}

TEST_F(E2E, TrayQuitIsAnOrderlyEndThatKeepsTheStateAndJoinsItsThreads) {
    Sandbox::write_text(sandbox_->state_path(), state_json(900, 600, "light", 77).dump(2));
    // A server that cannot be reached: the stream worker waits out its back-off when quit comes.
    write_config(config_with_server("http://127.0.0.1:9", token));
    NorvaneRun& run = start_norvane();
    wait_log(run, "tray: installed");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_log(run, "websocket: connect failed");

    ASSERT_TRUE(run.pick_tray_entry(1));
    wait_log(run, "tray: Quit → exit");
    wait_log(run, "saved state.json on quit");
    EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    const auto state = saved_state();
    EXPECT_EQ(state["last_theme"], "light");
    EXPECT_EQ(state["last_message_id"], 77);
    EXPECT_EQ(state["last_window_width"], 900);
}

TEST_F(E2E, ASecondStartBringsTheFirstWindowBackAndExits) {
    NorvaneRun& first = start_norvane("first");
    wait_log(first, "tray: installed");
    ASSERT_TRUE(first.wait_window(wait_long));

    // Closed to the tray: the window goes, the program stays.
    ASSERT_TRUE(first.request_close(X11_CLOSE_BIN));
    wait_log(first, "close: window hidden (close-to-tray)");
    ASSERT_TRUE(test::poll_until([&] { return !first.window().has_value(); }, wait_long));
    EXPECT_TRUE(first.process().running());

    NorvaneRun& second = start_norvane("second");
    EXPECT_EQ(second.process().wait_exit(wait_long), 0);
    EXPECT_EQ(second.process().all_output(), "") << "the second start writes no log";
    wait_log(first, "tray: Open → window shown");
    EXPECT_TRUE(first.wait_window(wait_long));
    EXPECT_TRUE(first.process().running());
    EXPECT_EQ(desktop_->x11().find_windows(window_title, true).size(), 1u);
}

TEST_F(E2E, TheConnectionTestAfterAFailedStartReplacesTheFeed) {
    // The server runs but refuses the configured token: the list stays empty and says so; no
    // samples stand in under the server's name.
    FakeGotify& fake = start_fake_with_messages(3, "some-other-token");
    write_config(config_with_server(fake.base_url(), token));
    NorvaneRun& run = start_norvane();
    const auto failed = wait_log(run, "gotify: HTTP fetch failed");
    EXPECT_TRUE(has_field(line_at(run, failed), "server", fake.base_url()));
    ASSERT_TRUE(run.wait_window(wait_long));
    Image feed = wait_image(
        run, [](const Image& i) { return L::shows_empty_state(i) && L::cards(i).empty(); }, "the empty list");
    const auto all_entry = L::selected_nav_entry(feed);
    ASSERT_TRUE(all_entry);

    Image settings = open_settings(run);
    EXPECT_FALSE(L::server_dot_online(settings));
    auto button = L::test_connection_button(settings);
    ASSERT_TRUE(button);
    ASSERT_TRUE(run.click(*button));
    wait_log(run, "Test Connection: failed");

    ASSERT_TRUE(fake.set_token(token));
    ASSERT_TRUE(run.click(*button));
    const auto ok = wait_log(run, "Test Connection: ok");
    EXPECT_TRUE(has_field(line_at(run, ok), "msgs", "3")) << line_at(run, ok);
    Image online = wait_image(
        run, [](const Image& i) { return L::server_dot_online(i) && L::shows_connected(i); }, "the server online");
    shot("connection-test-ok");

    // Back on the list: the server's three messages.
    ASSERT_TRUE(run.click({20 + 96, all_entry->middle()}));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 3; }, "the server's three messages");
}

TEST_F(E2E, TogglesAreWrittenToTheConfiguration) {
    auto config = config_with_server("http://127.0.0.1:9", token);
    write_config(config);
    NorvaneRun& run = start_norvane();
    wait_log(run, "tray: installed");
    ASSERT_TRUE(run.wait_window(wait_long));
    open_settings(run);

    flip_toggle(run, 1);  // "播放声音"
    const auto sound = wait_log(run, "settings: toggle persisted");
    EXPECT_TRUE(has_field(line_at(run, sound), "key", "sound")) << line_at(run, sound);
    EXPECT_TRUE(has_field(line_at(run, sound), "value", "false")) << line_at(run, sound);
    auto saved = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["sound"], false);
    EXPECT_EQ((*saved)["servers"][0]["token"], token) << "the server list survives the save";

    flip_toggle(run, 6);  // "关闭按钮最小化到托盘"
    wait_log(run, "settings: toggle persisted", sound + 1);
    saved = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["close_to_tray"], false);
    shot("toggled");

    // The close button follows the switch at once: the window closes instead of hiding.
    close_and_expect_exit(run);
    EXPECT_TRUE(run.process().matching("close: window hidden").empty());
}

TEST_F(E2E, AMalformedConfigIsKeptAsBackupAtTheFirstToggle) {
    const std::string hand_written =
        "{\n  \"servers\": [ {\"id\": \"home\", \"token\": \"" + std::string(token) + "\"\n";
    Sandbox::write_text(sandbox_->config_path(), hand_written);
    NorvaneRun& run = start_norvane();
    wait_log(run, "config.json malformed; using defaults");
    ASSERT_TRUE(run.wait_window(wait_long));
    open_settings(run);

    flip_toggle(run, 0);  // "启用桌面通知"
    wait_log(run, "settings: toggle persisted");
    EXPECT_EQ(Sandbox::read_text(fs::path(sandbox_->config_path()).concat(".bak")), hand_written);
    EXPECT_FALSE(run.process().matching("config.json.bak").empty()) << "a warning names the backup";
    auto saved = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["desktop_notifications"], false);
    EXPECT_EQ((*saved)["servers"], nlohmann::json::array());
}

TEST_F(E2E, TheTraysReconnectRefetchesTheFeed) {
    FakeGotify& fake = start_fake_with_messages(2);
    NorvaneRun& run = start_caught_up(fake, 2);

    // A message the stream never carried: only a refetch can show it.
    ASSERT_TRUE(fake.add_message({3, 1, "stored later", "body", 5}));
    ASSERT_TRUE(run.pick_tray_entry(2));
    wait_log(run, "tray: Restart connection requested");
    wait_log(run, "drain: restart_requested set → refetching");
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 3; }, "the refetched feed");
}

// What the notification daemon of this desktop has shown so far; `dunstctl` speaks
// to it over the desktop's own session bus.
// Waits up to `limit` for `at_least` of them to be on screen.
std::vector<std::string> shown_notification_titles(Desktop& desktop, std::size_t at_least, test::Millis limit = 20s) {
    auto dunstctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "dunstctl");
        auto p = test::Process::start({args, test::environment_with(desktop.env_overrides()), "", ""});
        if (!p) return std::string();
        (void)(*p)->wait_exit(20s);
        std::string out;
        for (const auto& l : (*p)->lines())
            if (!l.is_stderr) out += l.text + "\n";
        return out;
    };
    (void)test::poll_until(
        [&] {
            auto count = dunstctl({"count", "displayed"});
            return !count.empty() && std::stoul(count) >= at_least;
        },
        limit, 100ms);
    dunstctl({"close-all"});
    std::vector<std::string> titles;
    auto history = nlohmann::json::parse(dunstctl({"history"}), nullptr, false);
    if (history.is_discarded()) return titles;
    for (const auto& n : history["data"][0]) titles.insert(titles.begin(), n["summary"]["data"].get<std::string>());
    return titles;
}

TEST_F(E2E, OnlyHighAndHighestPriorityRaiseBalloonsAndPauseStopsThem) {
    FakeGotify& fake = start_fake_with_messages(1);
    NorvaneRun& run = start_caught_up(fake, 1);
    wait_log(run, "websocket: connected");

    ASSERT_TRUE(fake.push({10, 1, "Routine", "normal body", 2}));
    ASSERT_TRUE(fake.push({11, 1, "Disk almost full", "high body", 5}));
    ASSERT_TRUE(fake.push({12, 2, "", "max body", 9}));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 4; }, "the three pushed cards");
    // An untitled balloon is titled with the application's name. (dunst's history is ordered by
    // its own rules, urgency first, so the titles are compared as a set.)
    auto shown = shown_notification_titles(*desktop_, 2);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Disk almost full", "Monitor"}));

    // The menu from the bottom: 退出, 重新连接, 设置..., 暂停通知.
    ASSERT_TRUE(run.pick_tray_entry(4));
    wait_log(run, "tray: Pause notifications toggled paused=true");
    ASSERT_TRUE(fake.push({13, 1, "While paused", "max body", 9}));
    ASSERT_TRUE(fake.push({14, 1, "Marker", "normal body", 1}));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 6; }, "the cards pushed while paused");
    // Nothing is to come: a short look is enough, since the marker's card came after the paused one.
    auto after = shown_notification_titles(*desktop_, 1, 3s);
    EXPECT_EQ(after.size(), 2u) << "a balloon was shown while paused";
    auto config = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["notifications_paused"], true);
}

TEST_F(E2E, AFloodOfUrgentMessagesFoldsIntoOneBalloonPerBurstNotPerSlice) {
    FakeGotify& fake = start_fake_with_messages(1);
    NorvaneRun& run = start_caught_up(fake, 1);
    wait_log(run, "websocket: connected");
    // More rows than three drain slices: folded per slice, this would be four balloons.
    ASSERT_TRUE(fake.burst(1600, 1, 9));
    // Every message of the flood is counted in some balloon once all have landed.
    std::vector<std::string> shown;
    long total = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (total < 1600 && std::chrono::steady_clock::now() < until) {
        shown = shown_notification_titles(*desktop_, 1, 1s);
        total = 0;
        for (const auto& title : shown) {
            const auto space = title.find(" 条新消息");
            ASSERT_NE(space, std::string::npos) << "an unfolded balloon: " << title;
            total += std::stol(title.substr(0, space));
        }
    }
    EXPECT_EQ(total, 1600);
    EXPECT_LE(shown.size(), 2u) << "the burst was folded in slices";
}

// A sign-in to a server that never answers, cancelled by closing the dialog: the transfer is
// cut off at once and config.json stays byte for byte as it was.
TEST_F(E2E, CancellingASignInThatHangsLeavesTheConfigurationAsItWas) {
    Sandbox::write_text(sandbox_->config_path(), R"({"close_to_tray": false, "x_user_note": "mine"})");
    const auto before = Sandbox::read_text(sandbox_->config_path());
    ASSERT_TRUE(before);
    SilentPort silent;
    NorvaneRun& run = start_norvane();
    wait_log(run, "no server configured");
    ASSERT_TRUE(run.wait_window(wait_long));
    Image settings = open_settings(run);
    auto add = L::add_server_button(settings);
    ASSERT_TRUE(add);
    ASSERT_TRUE(run.click(*add));
    const auto window = run.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop_->focus(*window));
    ASSERT_TRUE(desktop_->type(silent.base_url()));
    ASSERT_TRUE(desktop_->key("Tab Tab Tab Tab"));
    ASSERT_TRUE(desktop_->type("alice"));
    ASSERT_TRUE(desktop_->key("Tab"));
    ASSERT_TRUE(desktop_->type("Corr3ct-Horse-Battery"));
    ASSERT_TRUE(desktop_->key("Return"));
    const auto checking = wait_log(run, "servers: checking the server");

    // Escape closes the dialog the way its 取消 does.
    ASSERT_TRUE(desktop_->key("Escape"));
    wait_log(run, "servers: check cancelled", checking);
    // The hanging request ends with the cancel, not at its time-out.
    expect_log_line(run, "servers: cancelled check ended", checking, 5s);
    EXPECT_EQ(Sandbox::read_text(sandbox_->config_path()), before);
    EXPECT_TRUE(run.process().matching("servers: server added").empty());
    close_and_expect_exit(run);
    EXPECT_EQ(Sandbox::read_text(sandbox_->config_path()), before);
}

TEST_F(E2E, SigningInFromTheDialogBringsTheServersMessagesAndLiveOnesWithoutARestart) {
    // No server configured; the user's own settings and a key this program does not know.
    Sandbox::write_text(sandbox_->config_path(), R"({"close_to_tray": false, "x_user_note": "mine"})");
    constexpr const char* user = "alice";
    constexpr const char* password = "Corr3ct-Horse-Battery";
    auto started = FakeGotify::start(FAKE_GOTIFY_BIN, "e2e-preexisting-client-token", sandbox_->file("fake_gotify.log"),
                                     {"--user", user, "--password", password});
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    ASSERT_TRUE(fake_->add_application(1, "Backups"));
    ASSERT_TRUE(fake_->add_message({41, 1, "stored before", "m", 5}));

    NorvaneRun& run = start_norvane();
    wait_log(run, "no server configured");
    ASSERT_TRUE(run.wait_window(wait_long));
    Image feed = wait_image(
        run, [](const Image& i) { return L::cards(i).size() >= 6; }, "the demonstration cards");
    const auto all_entry = L::selected_nav_entry(feed);
    ASSERT_TRUE(all_entry);
    Image settings = open_settings(run);
    auto add = L::add_server_button(settings);
    ASSERT_TRUE(add);
    ASSERT_TRUE(run.click(*add));
    // The dialog opens with the address field focused; the rest is typed as a user would.
    const auto window = run.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop_->focus(*window));
    ASSERT_TRUE(desktop_->type(fake_->base_url()));
    // Name (left empty), the two ways in (sign-in is chosen), then the user name.
    ASSERT_TRUE(desktop_->key("Tab Tab Tab Tab"));
    ASSERT_TRUE(desktop_->type(user));
    ASSERT_TRUE(desktop_->key("Tab"));
    ASSERT_TRUE(desktop_->type(password));
    ASSERT_TRUE(desktop_->key("Return"));

    wait_log(run, "servers: server added by signing in");
    const auto caught_up = wait_log(run, "gotify: HTTP catch-up ok");
    wait_log(run, "websocket: connected", caught_up);
    // Back on the list: the server's stored message instead of the samples, then a live one.
    ASSERT_TRUE(run.click({20 + 96, all_entry->middle()}));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 1; }, "the server's stored message");
    ASSERT_TRUE(fake_->push({42, 1, "live after sign-in", "pushed", 8}));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() == 2; }, "the live message");
    shot("signed-in");

    // config.json holds the server with the token the server made, and the user's own keys.
    auto tokens = fake_->client_tokens();
    ASSERT_TRUE(tokens) << tokens.error();
    ASSERT_EQ(tokens->size(), 1u);
    auto config = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(config);
    ASSERT_EQ((*config)["servers"].size(), 1u);
    EXPECT_EQ((*config)["servers"][0]["token"], tokens->front());
    EXPECT_EQ((*config)["servers"][0]["base_url"], fake_->base_url());
    EXPECT_EQ((*config)["selected_server"], (*config)["servers"][0]["id"]);
    EXPECT_EQ((*config)["x_user_note"], "mine");
    EXPECT_EQ((*config)["close_to_tray"], false);
    // Neither the password nor the new token is in the log.
    EXPECT_TRUE(run.process().matching(password).empty()) << run.process().all_output();
    EXPECT_TRUE(run.process().matching(tokens->front()).empty()) << run.process().all_output();
    // The password is in no file the program wrote (the test server's own transcript aside).
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_->root())) {
        if (!entry.is_regular_file() || entry.path().filename() == "fake_gotify.log") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.find(password), std::string::npos) << entry.path();
    }
}

class E2ENoTray : public E2E {
protected:
    bool with_tray() const override { return false; }
};

TEST_F(E2ENoTray, WithoutATrayTheProgramGoesOnAndCloseEndsIt) {
    NorvaneRun& run = start_norvane();
    wait_log(run, "tray: failed to install, continuing without it");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_image(
        run, [](const Image& i) { return L::cards(i).size() >= 6; }, "the demonstration cards");

    // close_to_tray is on by default, but a hidden window without an icon could never come back.
    close_and_expect_exit(run);
    const auto saved = wait_log(run, "saved state.json on close");
    EXPECT_TRUE(has_field(line_at(run, saved), "width", "960")) << line_at(run, saved);
    EXPECT_EQ(saved_state()["last_window_width"], 960);
}

}  // namespace
}  // namespace norvane::e2e
