// The real norvane binary against the real Gotify server (NORVANE_REAL_GOTIFY), each test on its
// own desktop, APPDATA, server port and database. What the window shows is read as a screen reader
// reads it (AT-SPI): the list header's count and the cards in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/layout.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/real_gotify.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/screen_reader.hpp"
#include "gotify/api.hpp"

namespace norvane::e2e {

using namespace std::chrono_literals;
namespace {

constexpr test::Millis wait_long = 20s;

struct Node {
    std::string role;
    std::string name;
    int y = 0;  // top on the screen
};

class RealGotifyE2E : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = real_gotify_folder();
        if (!folder)
            GTEST_SKIP() << "NORVANE_REAL_GOTIFY names no real Gotify server folder: real-server tests skipped";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const char* work = std::getenv("NORVANE_E2E_WORK");
        const std::filesystem::path base = work && *work ? work : NORVANE_E2E_WORK;
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        RealGotify::stop_leftovers(*folder, base / name / "gotify");
        sandbox_ = std::make_unique<Sandbox>(base, name);
        auto server = RealGotify::start(*folder, sandbox_->file("gotify"));
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        // The desktop's bus starts the accessibility bus with this runtime folder: one per test, so
        // that parallel tests do not share its socket.
        ::setenv("XDG_RUNTIME_DIR", sandbox_->runtime().c_str(), 1);
        auto desktop = Desktop::start({true, true, "1280x800x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
        // The window is read through the accessibility bus of the desktop's session bus.
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    }

    void TearDown() override {
        if (!server_) return;
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        // The client token and the administrator's password go over the wire, never into a log line.
        std::vector<std::string> secrets = {server_->client_token(), server_->password()};
        for (const auto& t : server_->app_tokens()) secrets.push_back(t);
        for (const auto& run : runs_) {
            for (const auto& line : run->process().lines()) {
                for (const auto& secret : secrets) {
                    EXPECT_EQ(line.text.find(secret), std::string::npos) << "a log line holds a secret: " << line.text;
                }
            }
        }
        runs_.clear();
        desktop_.reset();
        if (HasFailure()) server_->keep_data();
        server_.reset();
    }

    void write_config(const nlohmann::ordered_json& overrides = nlohmann::ordered_json::object()) {
        Sandbox::write_text(sandbox_->config_path(),
                            config_with_server(server_->base_url(), server_->client_token(), overrides).dump(2));
    }

    NorvaneRun& start_norvane(const std::map<std::string, std::string>& extra_env = {}) {
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, "norvane", extra_env);
        EXPECT_TRUE(run) << run.error();
        if (!run) throw std::runtime_error(run.error());
        runs_.push_back(std::move(*run));
        return *runs_.back();
    }

    // A message posted with an application's token; false (and the reason as a failure) when refused.
    bool posted(std::size_t app, const nlohmann::json& message) {
        auto r = server_->post_message(app, message);
        EXPECT_TRUE(r) << r.error();
        return r.ok();
    }

    static std::size_t wait_log(NorvaneRun& run, std::string_view needle, std::size_t from = 0,
                                test::Millis timeout = wait_long) {
        return expect_log_line(run, needle, from, timeout);
    }

    static std::string line_at(NorvaneRun& run, std::size_t index) {
        auto lines = run.process().lines(index);
        return lines.empty() ? std::string() : lines.front().text;
    }

    static bool has_field(const std::string& line, const std::string& key, const std::string& value) {
        return line.find(" " + key + "=" + value) != std::string::npos;
    }

    // What a screen reader finds in the program now; empty until it is on the accessibility bus.
    std::vector<Node> screen(NorvaneRun& run) {
        auto p = test::Process::start({{"/usr/bin/python3", ATSPI_NAMES, std::to_string(run.process().pid())},
                                       test::environment_with(desktop_->env_overrides()),
                                       "",
                                       ""});
        std::vector<Node> nodes;
        if (!p || (*p)->wait_exit(20s) != 0) return nodes;
        for (const auto& line : (*p)->lines()) {
            if (line.is_stderr) continue;
            auto j = nlohmann::json::parse(line.text, nullptr, false);
            if (j.is_object()) nodes.push_back({j["role"], j["name"], j.value("y", 0)});
        }
        return nodes;
    }

    // Polls the screen until `done` holds; the last reading either way.
    std::vector<Node> wait_screen(NorvaneRun& run, const std::function<bool(const std::vector<Node>&)>& done,
                                  const std::string& what) {
        std::vector<Node> last;
        const bool ok = test::poll_until([&] { return done(last = screen(run)); }, wait_long, 200ms);
        std::string seen;
        for (const auto& n : last) seen += "\n  " + n.role + ": " + n.name;
        EXPECT_TRUE(ok) << "the window never showed " << what << "; it shows:" << seen;
        return last;
    }

    static bool shows_text(const std::vector<Node>& nodes, const std::string& text) {
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name == text; });
    }

    // The cards on the screen, top to bottom, as "title, application".
    // The cards top to bottom as the user sees them.
    static std::vector<std::string> cards(const std::vector<Node>& nodes) {
        std::vector<Node> found;
        for (const auto& n : nodes)
            if (n.role == "push button" && n.name.find(", ") != std::string::npos) found.push_back(n);
        std::stable_sort(found.begin(), found.end(), [](const Node& a, const Node& b) { return a.y < b.y; });
        std::vector<std::string> out;
        for (const auto& n : found) out.push_back(n.name);
        return out;
    }

    // The server's messages (as its administrator sees them), newest first, as card names.
    std::vector<std::string> server_cards() {
        auto apps = rest_names();
        std::vector<std::string> out;
        auto page = server_->messages();
        EXPECT_TRUE(page) << page.error();
        if (!page) return out;
        for (const auto& m : (*page)["messages"])
            out.push_back(m["title"].get<std::string>() + ", " + apps[m["appid"].get<long long>()]);
        return out;
    }

    std::map<long long, std::string> rest_names() {
        std::map<long long, std::string> names;
        auto apps = server_->applications();
        EXPECT_TRUE(apps) << apps.error();
        if (apps)
            for (const auto& a : *apps) names[a["id"].get<long long>()] = a["name"].get<std::string>();
        return names;
    }

    // The "websocket: reconnecting" lines from `from` on, as (delay, attempt).
    static std::vector<std::pair<std::string, std::string>> reconnects(NorvaneRun& run, std::size_t from) {
        static const std::regex fields(" delay=(\\S+) attempt=(\\S+)");
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& line : run.process().lines(from)) {
            std::smatch m;
            if (line.text.find("websocket: reconnecting") != std::string::npos &&
                std::regex_search(line.text, m, fields))
                out.emplace_back(m[1], m[2]);
        }
        return out;
    }

    // Seconds since the epoch of a log line's leading time stamp ("2026-12-20T12:29:10.405129Z ..."),
    // the date included, so that a run across midnight compares its times rightly.
    static std::optional<double> time_of(const std::string& line) {
        static const std::regex stamp("^(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d(?:\\.\\d+)?)Z");
        std::smatch m;
        if (!std::regex_search(line, m, stamp)) return std::nullopt;
        const std::chrono::year_month_day date{std::chrono::year(std::stoi(m[1])),
                                               std::chrono::month(static_cast<unsigned>(std::stoi(m[2]))),
                                               std::chrono::day(static_cast<unsigned>(std::stoi(m[3])))};
        const double days = std::chrono::sys_days(date).time_since_epoch().count();
        return days * 86400.0 + std::stoi(m[4]) * 3600.0 + std::stoi(m[5]) * 60.0 + std::stod(m[6]);
    }

    // For every "websocket: reconnecting" line from `from` on: the seconds until the next try's
    // outcome ("connect failed" or "connected") was logged.
    static std::vector<double> waited_seconds(NorvaneRun& run, std::size_t from) {
        std::vector<double> out;
        std::optional<double> since;
        for (const auto& line : run.process().lines(from)) {
            const auto& t = line.text;
            if (t.find("websocket: reconnecting") != std::string::npos) {
                since = time_of(t);
            } else if (since && (t.find("websocket: connect failed") != std::string::npos ||
                                 t.find("websocket: connected") != std::string::npos)) {
                if (auto now = time_of(t)) out.push_back(*now - *since);
                since.reset();
            }
        }
        return out;
    }

    // A text on the screen that starts with `head` and ends with `tail` ("连接中断 · 4 秒后重连").
    static bool shows_shaped(const std::vector<Node>& nodes, const std::string& head, const std::string& tail) {
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) {
            return n.name.size() >= head.size() + tail.size() && n.name.compare(0, head.size(), head) == 0 &&
                   n.name.compare(n.name.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

    // Seconds since the epoch now, as time_of reads a log line's stamp.
    static double seconds_now() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<RealGotify> server_;
    std::unique_ptr<Desktop> desktop_;
    std::vector<std::unique_ptr<NorvaneRun>> runs_;
};

TEST_F(RealGotifyE2E, TheCatchUpShowsTheNewestFiftyOfSixtyInOrder) {
    write_config({{"close_to_tray", false}});
    NorvaneRun& run = start_norvane();
    const auto ok = wait_log(run, "gotify: HTTP catch-up ok");
    EXPECT_TRUE(has_field(line_at(run, ok), "msgs", "50")) << line_at(run, ok);
    EXPECT_TRUE(has_field(line_at(run, ok), "apps", "2")) << line_at(run, ok);
    EXPECT_TRUE(has_field(line_at(run, ok), "server", server_->base_url())) << line_at(run, ok);
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));

    auto nodes = wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 50") && cards(n).size() >= 5; },
        "the fifty messages");
    EXPECT_TRUE(shows_text(nodes, server_->base_url()));
    // The cards on the screen are the server's newest, newest first, with none left out.
    const auto expected = server_cards();
    ASSERT_EQ(expected.size(), 60u);
    const auto shown = cards(nodes);
    ASSERT_LE(shown.size(), expected.size());
    EXPECT_EQ(shown, std::vector<std::string>(expected.begin(), expected.begin() + shown.size()));

    ASSERT_TRUE(run.request_close(X11_CLOSE_BIN));
    EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    auto state = Sandbox::read_json(sandbox_->state_path());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["last_message_id"], 60) << "the newest message is the last seen";
}

// A picture uploaded for an application is fetched once and cached as a private file; the next
// start finds it on the disk. The server's default picture, which this server (built without its
// web pages) does not serve, is simply not shown.
TEST_F(RealGotifyE2E, AnUploadedApplicationPictureIsFetchedOnceAndKeptForTheNextStart) {
    static const unsigned char red_png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b,
        0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0x80, 0x15, 0x61, 0x17, 0x1d, 0xb4, 0x12, 0x00, 0x28, 0xff, 0x3f, 0xc1, 0x6e,
        0xec, 0xdf, 0x61, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const auto picture = sandbox_->file("backups.png");
    Sandbox::write_text(picture, std::string(reinterpret_cast<const char*>(red_png), sizeof red_png));
    auto uploaded = server_->upload_app_image(1, picture);
    ASSERT_TRUE(uploaded) << uploaded.error();
    ASSERT_EQ((*uploaded)["image"].get<std::string>().rfind("image/", 0), 0u) << uploaded->dump();

    write_config({{"close_to_tray", false}});
    const auto icons = sandbox_->config_path().parent_path() / "icons";
    auto cached = [&] {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(icons, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        return files;
    };
    {
        NorvaneRun& run = start_norvane();
        const auto line = wait_log(run, "icons: application pictures looked for");
        EXPECT_TRUE(has_field(line_at(run, line), "fetched", "1")) << line_at(run, line);
        EXPECT_TRUE(has_field(line_at(run, line), "refused", "1")) << line_at(run, line);
        const auto files = cached();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename().string().rfind("1-", 0), 0u) << files[0];
        EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        ASSERT_TRUE(run.request_close(X11_CLOSE_BIN));
        EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    }
    NorvaneRun& again = start_norvane();
    const auto line = wait_log(again, "icons: application pictures looked for");
    EXPECT_TRUE(has_field(line_at(again, line), "cached", "1")) << line_at(again, line);
    EXPECT_TRUE(has_field(line_at(again, line), "fetched", "0")) << line_at(again, line);
    EXPECT_EQ(cached().size(), 1u);
}

TEST_F(RealGotifyE2E, LiveMessagesGoOnTopNewestFirst) {
    write_config();
    NorvaneRun& run = start_norvane();
    const auto ok = wait_log(run, "gotify: HTTP catch-up ok");
    EXPECT_TRUE(has_field(line_at(run, ok), "msgs", "50")) << line_at(run, ok);
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_log(run, "tray: installed");

    // From both applications, one without a title (the server names it after the application)
    // and one without a priority (the application's default, 7: a balloon).
    ASSERT_TRUE(posted(0, {{"title", "第一条"}, {"message", "one"}, {"priority", 2}}));
    ASSERT_TRUE(posted(1, {{"message", "two, untitled"}, {"priority", 0}}));
    ASSERT_TRUE(posted(0, {{"title", "third"},
                           {"message", "three"},
                           {"priority", 9},
                           {"extras", {{"client::display", {{"contentType", "text/markdown"}}}}}}));
    ASSERT_TRUE(posted(1, {{"title", "fourth"}, {"message", "four"}}));

    // Above the fifty caught-up messages, where the user sees them without scrolling.
    auto nodes = wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 54") && cards(n).size() >= 4; },
        "the four live messages");
    const auto shown = cards(nodes);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
              (std::vector<std::string>{"fourth, Home Monitor", "third, Backups", "Home Monitor, Home Monitor",
                                        "第一条, Backups"}));
}

TEST_F(RealGotifyE2E, TheEndOfTheListPagesInTheTenOlderMessagesOnce) {
    write_config({{"close_to_tray", false}});
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 50"); }, "the fifty messages");
    auto window = run.window();
    auto box = window ? desktop_->x11().geometry(*window) : std::nullopt;
    ASSERT_TRUE(box);
    // The cards wholly in the window: the list keeps its current card as an item out of view too.
    auto in_view = [&](const std::vector<Node>& nodes) {
        std::vector<Node> inside;
        for (const auto& n : nodes)
            if (n.y >= box->y && n.y + 76 <= box->y + box->height) inside.push_back(n);
        return cards(inside);
    };

    // The wheel over the list down to its end: the page below the lowest id held (11) is asked once,
    // of the local history when the first connection's fill already brought it, else of the server.
    const layout::Point over_list{232 + 24 + 200, 400};
    for (int step = 0; step < 200 && run.process().matching("older: page appended").empty(); ++step) {
        ASSERT_TRUE(run.click(over_list, 5));
        if (step % 10 == 9) (void)run.process().wait_for_line("older: page appended", 100ms);
    }
    const auto appended = wait_log(run, "older: page appended");
    const std::string line = line_at(run, appended);
    for (const char* field : {" msgs=10", " added=10", " end=true"})
        EXPECT_NE(line.find(field), std::string::npos) << line;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(run.click(over_list, 5));

    // Messages 10 to 1 follow below, in the server's order, and the list says that it ends there.
    const auto expected = server_cards();
    ASSERT_EQ(expected.size(), 60u);
    auto nodes = wait_screen(
        run,
        [&](const std::vector<Node>& n) {
            auto shown = in_view(n);
            return shows_text(n, "消息 · 60") && shows_text(n, "没有更早的消息了") && !shown.empty() &&
                   shown.back() == expected.back();
        },
        "the oldest message at the end of the list");
    const auto shown = in_view(nodes);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown,
              std::vector<std::string>(expected.end() - static_cast<std::ptrdiff_t>(shown.size()), expected.end()));

    // The server saw at most one request for older messages, exactly as the paging asked, and none
    // after it.
    std::size_t older_requests = 0;
    std::istringstream log(server_->server_log());
    for (std::string l; std::getline(log, l);)
        if (l.find("/message?since=") != std::string::npos) {
            ++older_requests;
            EXPECT_NE(l.find("/message?since=11&limit=50"), std::string::npos) << l;
        }
    EXPECT_LE(older_requests, 1u) << server_->server_log();
    EXPECT_EQ(older_requests == 0, line.find("from the history") != std::string::npos) << line;
    EXPECT_EQ(run.process().matching("older: page appended").size(), 1u);
}

TEST_F(RealGotifyE2E, AServerRestartIsFollowedByReconnectsOnTheBackOffTable) {
    write_config();
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    const auto first = wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));

    // Down for five seconds (plus the stop and the start): tries after 1 and 2 more seconds fail,
    // the one 4 seconds after those succeeds.
    const std::size_t before = run.process().line_count();
    ASSERT_TRUE(server_->restart(5));
    const auto back = wait_log(run, "websocket: connected", first + 1, 40s);
    const auto waits = reconnects(run, before);
    ASSERT_GE(waits.size(), 3u) << run.process().all_output();
    const std::pair<std::string, std::string> table[] = {{"1s", "1"}, {"2s", "2"},  {"4s", "3"},
                                                         {"8s", "4"}, {"16s", "5"}, {"30s", "6"}};
    for (std::size_t i = 0; i < waits.size() && i < 6; ++i) EXPECT_EQ(waits[i], table[i]) << "wait " << i;
    // Each wait lasts its delay: the next try's outcome is logged that long after the wait's line.
    const auto slept = waited_seconds(run, before);
    ASSERT_EQ(slept.size(), waits.size());
    for (std::size_t i = 0; i < slept.size(); ++i) {
        const double delay = std::stod(waits[i].first);
        EXPECT_GE(slept[i], delay - 0.05) << "wait " << i;
        EXPECT_LT(slept[i], delay + 3.0) << "wait " << i;
    }
    const auto failures = run.process().matching("websocket: connect failed");
    EXPECT_EQ(failures.size(), waits.size() - 1) << "every wait but the last follows a failed try";
    EXPECT_EQ(run.process().matching("websocket: server closed connection").size(), 0u)
        << "a stopping server sends no close frame";

    // Connected again: live messages arrive, and the next loss starts the table from its beginning.
    ASSERT_TRUE(posted(1, {{"title", "after the restart"}, {"message", "m"}, {"priority", 2}}));
    wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 51"); }, "the message after the restart");
    const std::size_t second = run.process().line_count();
    ASSERT_TRUE(server_->restart(0));
    wait_log(run, "websocket: connected", back + 1, 40s);
    const auto again = reconnects(run, second);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), (std::pair<std::string, std::string>{"1s", "1"}));
}

TEST_F(RealGotifyE2E, AMessageDeletedByAnotherClientLeavesTheListAtTheNextFetchThatCoversIt) {
    write_config();
    NorvaneRun& run = start_norvane();
    const auto first = wait_log(run, "websocket: connected");
    // The first connection's hole fill has run; the newest fifty are in the history.
    wait_log(run, "connection: hole fill", first);
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 50"); }, "the newest fifty");
    const auto before = server_cards();
    const std::string second = before[1];

    // Another client deletes the newest but one; nothing tells this one until a fetch covers its id.
    auto other = gotify::GotifyClient::create(server_->base_url(), server_->client_token());
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(other->delete_message(59).gone());
    ASSERT_TRUE(server_->restart(0));
    const auto gone = wait_log(run, "store: messages gone from the server leave the list", first, 40s);
    EXPECT_TRUE(has_field(line_at(run, gone), "count", "1")) << line_at(run, gone);
    auto nodes = wait_screen(
        run,
        [&](const std::vector<Node>& n) {
            const auto shown = cards(n);
            return shows_text(n, "消息 · 49") && std::find(shown.begin(), shown.end(), second) == shown.end();
        },
        "the list without the deleted message");
    EXPECT_TRUE(run.process().matching("ids started again").empty()) << "a delete is no reset";
}

TEST_F(RealGotifyE2E, ARevokedClientIsRefusedAtEveryAttempt) {
    write_config();
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    const auto connected = wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));

    auto clients = server_->clients();
    ASSERT_TRUE(clients) << clients.error();
    ASSERT_EQ(clients->size(), 1u);
    ASSERT_TRUE(server_->delete_client((*clients)[0]["id"].get<long long>()));

    // The server ends the stream without a close frame; then every handshake is a 401.
    const auto closed = wait_log(run, "websocket: closed", connected);
    EXPECT_TRUE(run.process().matching("websocket: server closed connection").empty());
    // Attempts 1 to 3 (1 + 2 + 4 seconds): each refused, none connected.
    std::size_t at = closed;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        at = wait_log(run, "websocket: connect failed", at + 1);
        EXPECT_NE(line_at(run, at).find("401 Unauthorized"), std::string::npos) << line_at(run, at);
    }
    auto lines = run.process().lines(connected + 1);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const test::OutputLine& l) {
        return l.text.find("websocket: connected") != std::string::npos;
    }));
    const auto waits = reconnects(run, closed);
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(waits[0], (std::pair<std::string, std::string>{"1s", "1"}));
    EXPECT_EQ(waits[1], (std::pair<std::string, std::string>{"2s", "2"}));
    EXPECT_EQ(waits[2], (std::pair<std::string, std::string>{"4s", "3"}));
}

TEST_F(RealGotifyE2E, MessagesPostedWhileTheClientWaitsToReconnectAppearOnceEachInOrder) {
    write_config({{"close_to_tray", false}});
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP catch-up ok");
    const auto first = wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));
    wait_log(run, "tray: installed");
    wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 50"); }, "the fifty messages");

    // Down for eight seconds: the tries after 1, 2 and 4 seconds fail and the next one waits 8, so the
    // server is back for a few seconds before the client is. What is posted then reaches the client
    // only through the gap fill after its reconnect.
    ASSERT_TRUE(server_->restart(8));
    const std::vector<std::string> titles = {"gap 1", "gap 2", "缺口 3", "gap 4", "gap 5"};
    for (std::size_t i = 0; i < titles.size(); ++i)
        ASSERT_TRUE(
            posted(i % 2, {{"title", titles[i]}, {"message", "while away " + std::to_string(i)}, {"priority", 2}}));
    const auto after_posts = run.process().lines(first + 1);
    ASSERT_TRUE(std::none_of(
        after_posts.begin(), after_posts.end(),
        [](const test::OutputLine& l) { return l.text.find("websocket: connected") != std::string::npos; }))
        << "the client was back before the posts, so there was no gap to fill:\n"
        << run.process().all_output();

    const auto back = wait_log(run, "websocket: connected", first + 1, 40s);
    // The newest page (the five of the gap above 45 held ones) closes it: nothing else to fetch.
    const auto fill = wait_log(run, "connection: hole fill", back);
    EXPECT_TRUE(has_field(line_at(run, fill), "pages", "1")) << line_at(run, fill);
    EXPECT_TRUE(has_field(line_at(run, fill), "msgs", "50")) << line_at(run, fill);
    EXPECT_TRUE(has_field(line_at(run, fill), "more", "false")) << line_at(run, fill);
    // A live message after the reconnect goes above the gap's.
    ASSERT_TRUE(posted(1, {{"title", "live after the gap"}, {"message", "m"}, {"priority", 2}}));

    auto nodes = wait_screen(
        run, [](const std::vector<Node>& n) { return shows_text(n, "消息 · 56") && cards(n).size() >= 6; },
        "the five messages of the gap and the live one");
    const auto shown = cards(nodes);
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 6),
              (std::vector<std::string>{"live after the gap, Home Monitor", "gap 5, Backups", "gap 4, Home Monitor",
                                        "缺口 3, Backups", "gap 2, Home Monitor", "gap 1, Backups"}));
    // Each once, and nothing of the server's left out between them and the caught-up ones.
    const auto expected = server_cards();
    ASSERT_LE(shown.size(), expected.size());
    EXPECT_EQ(shown, std::vector<std::string>(expected.begin(), expected.begin() + shown.size()));

    // Still once each a moment later, when a late copy from the stream would have arrived.
    EXPECT_TRUE(shows_text(screen(run), "消息 · 56"));

    ASSERT_TRUE(run.request_close(X11_CLOSE_BIN));
    EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    auto state = Sandbox::read_json(sandbox_->state_path());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["last_message_id"], 66) << "the live message is the newest seen";
}

TEST_F(RealGotifyE2E, AServerDownAtStartIsJoinedWithinOneBackOffStepOfComingUp) {
    write_config();
    auto restart = server_->restart_in_background(6);
    ASSERT_TRUE(restart) << restart.error();
    ASSERT_TRUE(test::poll_until([&] { return !server_->accepting(); }, 10s)) << "the server did not stop";
    NorvaneRun& run = start_norvane();
    wait_log(run, "gotify: HTTP fetch failed");
    ASSERT_TRUE(run.wait_window(wait_long));
    ASSERT_EQ((*restart)->wait_exit(40s), 0) << (*restart)->all_output();
    const double up = seconds_now();  // restart.sh ends once /health answers

    const auto connected = wait_log(run, "websocket: connected", 0, 40s);
    const auto joined = wait_log(run, "connection: joined the server", connected);
    EXPECT_TRUE(has_field(line_at(run, joined), "msgs", "50")) << line_at(run, joined);
    // The wait that was running when the server came up is the last one: the try after it connects.
    const auto waits = reconnects(run, 0);
    ASSERT_FALSE(waits.empty()) << run.process().all_output();
    const double step = std::stod(waits.back().first);
    const auto at = time_of(line_at(run, connected));
    ASSERT_TRUE(at) << line_at(run, connected);
    EXPECT_LT(*at - up, step + 1.5) << "connected " << (*at - up) << " s after the server came up, with a " << step
                                    << " s wait:\n"
                                    << run.process().all_output();
    for (const auto& line : run.process().matching("websocket: connect failed")) {
        const auto failed = time_of(line);
        ASSERT_TRUE(failed) << line;
        EXPECT_LT(*failed, up + 0.5) << "a try failed after the server was up: " << line;
    }

    // The server's own feed fills the list, which showed no samples meanwhile.
    EXPECT_TRUE(run.process().matching("no server configured").empty());
    auto nodes = wait_screen(
        run,
        [&](const std::vector<Node>& n) {
            return shows_text(n, "消息 · 50") && shows_text(n, said(Word::connected)) && cards(n).size() >= 5;
        },
        "the server's fifty messages");
    EXPECT_TRUE(shows_text(nodes, server_->base_url()));
    const auto expected = server_cards();
    const auto shown = cards(nodes);
    ASSERT_LE(shown.size(), expected.size());
    EXPECT_EQ(shown, std::vector<std::string>(expected.begin(), expected.begin() + shown.size()));
}

TEST_F(RealGotifyE2E, TheStatusFollowsTheStreamThroughARestartAndARevokedClient) {
    write_config();
    NorvaneRun& run = start_norvane();
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));
    const std::string server_line = server_->base_url();
    wait_screen(
        run,
        [&](const std::vector<Node>& n) { return shows_text(n, said(Word::connected)) && shows_text(n, server_line); },
        "the connected status");

    // Through a restart: lost with the wait to the next try, then connected with the server's line again.
    auto restart = server_->restart_in_background(5);
    ASSERT_TRUE(restart) << restart.error();
    wait_screen(
        run,
        [](const std::vector<Node>& n) {
            return shows_text(n, said(Word::connection_lost)) &&
                   shows_shaped(n, said_then(Word::connection_lost), retry_tail()) &&
                   !shows_text(n, said(Word::connected));
        },
        "the lost connection");
    ASSERT_EQ((*restart)->wait_exit(40s), 0) << (*restart)->all_output();
    wait_screen(
        run,
        [&](const std::vector<Node>& n) { return shows_text(n, said(Word::connected)) && shows_text(n, server_line); },
        "the connection after the restart");

    // A revoked client: every handshake is a 401, and the window says the token is refused.
    auto clients = server_->clients();
    ASSERT_TRUE(clients) << clients.error();
    ASSERT_EQ(clients->size(), 1u);
    ASSERT_TRUE(server_->delete_client((*clients)[0]["id"].get<long long>()));
    wait_screen(
        run,
        [](const std::vector<Node>& n) {
            return shows_text(n, said(Word::token_refused)) &&
                   shows_shaped(n, said_then(Word::token_refused), retry_tail()) &&
                   !shows_text(n, said(Word::connected));
        },
        "the refused token");
}

// What a screen reader finds in the sidebar's server group.
TEST_F(RealGotifyE2E, TheSidebarNamesTheServerByItsNameOrElseItsHost) {
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    const std::pair<std::string, std::string> cases[] = {{"家里的 Gotify", "家里的 Gotify"}, {"  ", host}};
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE("name \"" + name + "\"");
        write_config({{"close_to_tray", false},
                      {"servers", nlohmann::ordered_json::array({{{"id", "local"},
                                                                  {"name", name},
                                                                  {"base_url", server_->base_url()},
                                                                  {"token", server_->client_token()},
                                                                  {"enabled", true}}})}});
        NorvaneRun& run = start_norvane();
        wait_log(run, "websocket: connected");
        ASSERT_TRUE(run.wait_window(wait_long));
        auto nodes = wait_screen(
            run,
            [&](const std::vector<Node>& n) { return shows_text(n, said(Word::connected)) && shows_text(n, shown); },
            "the server's name in the sidebar");
        EXPECT_FALSE(shows_text(nodes, said(Word::no_server)));
        ASSERT_TRUE(run.request_close(X11_CLOSE_BIN));
        EXPECT_EQ(run.process().wait_exit(wait_long), 0);
    }
}

// The links the program opened, one a line, as the opener script of the test records them.
class LinkRecord {
public:
    explicit LinkRecord(const Sandbox& sandbox)
        : script_(sandbox.file("opener.sh")), record_(sandbox.file("opened.txt")) {
        Sandbox::write_text(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_.string() + "'\n");
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }
    std::string script() const { return script_.string(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(record_);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Waits until `n` links were recorded (the opener runs apart from the program).
    std::vector<std::string> wait(std::size_t n) const {
        (void)test::poll_until([&] { return lines().size() >= n; }, wait_long, 100ms);
        return lines();
    }

private:
    std::filesystem::path script_;
    std::filesystem::path record_;
};

// The node whose name holds `part`; nullopt when none does.
std::optional<ScreenNode> holding(const Screen& nodes, const std::string& part) {
    for (const auto& n : nodes)
        if (n.name.find(part) != std::string::npos) return n;
    return std::nullopt;
}

// Message 46 of the seed: markdown with a click URL, below the first screen. The search field
// brings it up alone; a click on its card opens the detail pane and not the link, and 打开链接
// there opens it, through the link rules.
TEST_F(RealGotifyE2E, ASeededMessagesClickUrlOpensFromTheDetailPaneNotFromACardClick) {
    write_config({{"close_to_tray", false}});
    const LinkRecord links(*sandbox_);
    NorvaneRun& run = start_norvane({{"NORVANE_URL_OPENER", links.script()}});
    wait_log(run, "websocket: connected");
    auto window = run.wait_window(wait_long);
    ASSERT_TRUE(window);
    ScreenReader reader(ATSPI_NAMES, *desktop_);
    const long pid = run.process().pid();
    const std::string title = "Home Monitor #46 (prio 1)";
    auto nodes = reader.wait(
        pid, [](const Screen& n) { return shows(n, "消息 · 50"); }, wait_long);
    ASSERT_TRUE(shows(nodes, "消息 · 50")) << describe(nodes);

    // Keys sent while the window is not yet taking input are lost: typed again until the field
    // holds the whole text (Escape empties it between tries).
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        const std::size_t from = run.process().line_count();
        ASSERT_TRUE(desktop_->focus(*window));
        ASSERT_TRUE(desktop_->key("ctrl+f"));
        ASSERT_TRUE(desktop_->type("#46 "));
        typed = run.process().wait_for_line("search: text changed chars=4", 5s, from).has_value();
        if (!typed) ASSERT_TRUE(desktop_->key("ctrl+f Escape"));
    }
    ASSERT_TRUE(typed) << run.process().all_output();
    nodes = reader.wait(
        pid, [](const Screen& n) { return e2e::cards(n).size() == 1 && shows(n, "消息 · 1"); }, wait_long);
    const auto found = e2e::cards(nodes);
    ASSERT_EQ(found.size(), 1u) << describe(nodes);
    ASSERT_EQ(found[0].name, title + ", Home Monitor");
    EXPECT_TRUE(links.lines().empty()) << "a link opened before any click";

    const std::string url = "https://gotify.net/docs/msgextras";
    ASSERT_TRUE(desktop_->click(found[0].centre().x, found[0].centre().y));
    nodes = reader.wait(
        pid, [&](const Screen& n) { return shows(n, title) && shows(n, "打开链接 ↗"); }, wait_long);
    EXPECT_TRUE(links.lines().empty()) << "a card click opened the link";
    const auto button = named(nodes, "打开链接 ↗");
    ASSERT_EQ(button.size(), 1u) << "no link button in the detail pane:" << describe(nodes);
    ASSERT_TRUE(desktop_->click(button[0].centre().x, button[0].centre().y));
    EXPECT_EQ(links.wait(1), (std::vector<std::string>{url}));
    EXPECT_TRUE(run.process().matching("refused the URL").empty()) << run.process().all_output();
}

// The same message's body as a screen reader reads it in the detail pane: the words, none of the
// markdown's marks.
TEST_F(RealGotifyE2E, ASeededMarkdownBodyReadsWithoutItsMarks) {
    write_config({{"close_to_tray", false}});
    const LinkRecord links(*sandbox_);
    NorvaneRun& run = start_norvane({{"NORVANE_URL_OPENER", links.script()}});
    wait_log(run, "websocket: connected");
    auto window = run.wait_window(wait_long);
    ASSERT_TRUE(window);
    ScreenReader reader(ATSPI_NAMES, *desktop_);
    const long pid = run.process().pid();
    const std::string title = "Home Monitor #46 (prio 1)";
    auto nodes = reader.wait(
        pid, [](const Screen& n) { return shows(n, "消息 · 50"); }, wait_long);
    ASSERT_TRUE(desktop_->focus(*window));
    ASSERT_TRUE(desktop_->key("ctrl+f"));
    ASSERT_TRUE(desktop_->type("#46 "));
    nodes = reader.wait(
        pid, [](const Screen& n) { return e2e::cards(n).size() == 1; }, wait_long);
    const auto found = e2e::cards(nodes);
    ASSERT_EQ(found.size(), 1u) << describe(nodes);
    ASSERT_TRUE(desktop_->click(found[0].centre().x, found[0].centre().y));
    nodes = reader.wait(
        pid, [&](const Screen& n) { return shows(n, title) && holding(n, "Report 46"); }, wait_long);
    const auto body = holding(nodes, "Report 46");
    ASSERT_TRUE(body) << "the markdown body is not named for screen readers:" << describe(nodes);
    for (const char* word : {"bold", "italic", "code", "link", "item one", "item two"})
        EXPECT_NE(body->name.find(word), std::string::npos) << word << " missing from: " << body->name;
    for (const char* mark : {"##", "**", "_italic_", "`", "[link]", "](https", "|---|", "- item"})
        EXPECT_EQ(body->name.find(mark), std::string::npos) << "raw \"" << mark << "\" in: " << body->name;
}

// The newest message (id 60, no link) deleted from its detail pane: gone on the server and from the list.

// The newest message (id 60, no link) deleted from its detail pane: gone on the server and from the list.
TEST_F(RealGotifyE2E, DeleteRemovesTheChosenMessageEvenWhenALiveOneArrivesAboveIt) {
    write_config({{"close_to_tray", false}});
    const LinkRecord links(*sandbox_);
    NorvaneRun& run = start_norvane({{"NORVANE_URL_OPENER", links.script()}});
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(run.wait_window(wait_long));
    ScreenReader reader(ATSPI_NAMES, *desktop_);
    const long pid = run.process().pid();
    auto nodes = reader.wait(
        pid, [](const Screen& n) { return shows(n, "消息 · 50") && e2e::cards(n).size() >= 2; }, wait_long);
    auto shown = e2e::cards(nodes);
    ASSERT_GE(shown.size(), 2u) << describe(nodes);
    // The second card: the newest but one on the server.
    const auto expected_before = server_cards();
    ASSERT_EQ(shown[1].name, expected_before[1]);
    const std::string title = expected_before[1].substr(0, expected_before[1].find(", "));
    ASSERT_TRUE(desktop_->click(shown[1].centre().x, shown[1].centre().y));
    nodes = reader.wait(
        pid, [&](const Screen& n) { return shows(n, title) && shows(n, "删除"); }, wait_long);

    // A live message lands on top while the pane is open: the pane keeps its message.
    ASSERT_TRUE(posted(0, {{"title", "Arrived while reading"}, {"message", "live"}, {"priority", 5}}));
    nodes = reader.wait(
        pid, [&](const Screen& n) { return shows(n, "消息 · 51") && shows(n, "Arrived while reading, Backups"); },
        wait_long);
    ASSERT_TRUE(shows(nodes, title)) << "the detail pane changed message:" << describe(nodes);
    const auto del = named(nodes, "删除");
    ASSERT_EQ(del.size(), 1u) << describe(nodes);
    ASSERT_TRUE(desktop_->click(del[0].centre().x, del[0].centre().y));

    const auto removed = wait_log(run, "delete: message removed");
    EXPECT_TRUE(has_field(line_at(run, removed), "id", "59")) << line_at(run, removed);
    nodes = reader.wait(
        pid, [&](const Screen& n) { return shows(n, "消息 · 50") && !shows(n, title); }, wait_long);
    EXPECT_TRUE(shows(nodes, "消息 · 50")) << describe(nodes);
    EXPECT_FALSE(shows(nodes, title)) << "the detail pane stayed open:" << describe(nodes);

    // The server no longer lists it; the list shows the server's newest in its order, nothing else gone.
    auto page = server_->messages();
    ASSERT_TRUE(page) << page.error();
    const auto& messages = (*page)["messages"];
    EXPECT_EQ(messages.size(), 60u);
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const auto& m) { return m["id"] == 59; }));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) { return m["id"] == 60; }));
    const auto expected = server_cards();
    shown = e2e::cards(nodes);
    ASSERT_FALSE(shown.empty());
    ASSERT_LE(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].name, expected[i]) << "card " << i;
    EXPECT_TRUE(links.lines().empty()) << "a message without a link opened one";
}

}  // namespace
}  // namespace norvane::e2e
