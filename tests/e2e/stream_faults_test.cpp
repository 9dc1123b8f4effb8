// The real norvane binary against a fake_gotify that misbehaves: frames no parser should choke on,
// a config.json nested to crash a recursive reader, a close frame whose connection is never
// closed, a token taken back, a stream handshake left unanswered. Each fault costs only itself,
// and the window says what the connection is doing.
#include <gtest/gtest.h>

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
#include "e2e/screen_reader.hpp"

namespace norvane::e2e {
namespace {

namespace L = layout;
using namespace std::chrono_literals;
using test::Clock;
using test::Millis;

constexpr Millis wait_long = 25s;
constexpr const char* token = "e2e-Stream-Faults.Tok_9";
constexpr std::size_t frame_bound = 4 * 1024 * 1024;      // the program's bound on one stream frame
constexpr const char* server_name = "Local test server";  // as config_with_server names it

class StreamFaultsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = sandbox_for_this_test(NORVANE_E2E_WORK);
        // The desktop's bus starts the accessibility bus in this runtime folder: one per test.
        ::setenv("XDG_RUNTIME_DIR", sandbox_->runtime().c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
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

    NorvaneRun& start_norvane() {
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, "norvane");
        if (!run) throw std::runtime_error(run.error());
        runs_.push_back(std::move(*run));
        return *runs_.back();
    }
    FakeGotify& start_fake() {
        auto fake = FakeGotify::start(FAKE_GOTIFY_BIN, token, sandbox_->file("fake_gotify.log"));
        if (!fake) throw std::runtime_error(fake.error());
        fake_ = std::move(*fake);
        return *fake_;
    }
    // fake_gotify with one application and message 1, and norvane connected to it, showing it.
    NorvaneRun& start_connected() {
        FakeGotify& fake = start_fake();
        EXPECT_TRUE(fake.add_application(1, "Backups"));
        EXPECT_TRUE(fake.add_message({1, 1, "stored 1", "body", 5}));
        Sandbox::write_text(sandbox_->config_path(), config_with_server(fake.base_url(), token).dump(2));
        NorvaneRun& run = start_norvane();
        wait_log(run, "websocket: connected");
        wait_cards(run, 1, "the stored message", wait_long);
        return run;
    }
    static std::size_t wait_log(NorvaneRun& run, std::string_view needle, std::size_t from = 0,
                                Millis timeout = wait_long) {
        return expect_log_line(run, needle, from, timeout);
    }
    static bool wait_cards(NorvaneRun& run, std::size_t n, const std::string& what, Millis timeout) {
        auto img = run.wait_image([n](const Image& i) { return L::cards(i).size() == n; }, timeout);
        const bool shown = img && L::cards(*img).size() == n;
        EXPECT_TRUE(shown) << "the window did not show " << what << " within " << timeout.count() << " ms (" << n
                           << " cards; " << (img ? L::cards(*img).size() : 0) << " seen)";
        return shown;
    }
    std::vector<ScreenNode> wait_screen_for(NorvaneRun& run,
                                            const std::function<bool(const std::vector<ScreenNode>&)>& done,
                                            const std::string& what, Millis timeout = wait_long) {
        auto nodes = ScreenReader(ATSPI_NAMES, *desktop_).wait(run.process().pid(), done, timeout);
        EXPECT_TRUE(done(nodes)) << "the window never showed " << what << "; it shows:" << describe(nodes);
        return nodes;
    }
    static std::size_t count_lines(NorvaneRun& run, std::string_view needle, std::size_t from) {
        std::size_t n = 0;
        for (const auto& line : run.process().lines(from))
            if (line.text.find(needle) != std::string::npos) ++n;
        return n;
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<FakeGotify> fake_;
    std::vector<std::unique_ptr<NorvaneRun>> runs_;
};

// Each hostile frame is followed at once by a real message, which must be on the screen within
// 3 s: the frame neither kills the program nor holds the stream thread. A frame the program can
// read but not use is one warning and the stream stays open; one past the size bound is one read
// error and a reconnect, after which the gap fill brings the message the dropped stream missed.
TEST_F(StreamFaultsE2E, HostileFramesCostOnlyThemselves) {
    NorvaneRun& run = start_connected();
    struct Case {
        const char* kind;
        std::size_t size;
        bool reconnects;
    };
    const Case cases[] = {
        {"deep", 1'000'000, false},      // a million '[' then as many ']'
        {"keys", 100'000, false},        // one object of 100,000 keys
        {"big", frame_bound + 1, true},  // a valid message, one byte too many
    };
    long long id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t from = run.process().line_count();
        ASSERT_TRUE(fake_->hostile(c.kind, c.size));
        ASSERT_TRUE(fake_->push({++id, 1, std::string("after ") + c.kind, "body", 5}));
        const auto pushed = Clock::now();
        wait_cards(run, static_cast<std::size_t>(id), std::string("the message pushed after the ") + c.kind + " frame",
                   3s);
        EXPECT_LE(Clock::now() - pushed, 3500ms);
        EXPECT_TRUE(run.process().running());
        if (c.reconnects) {
            wait_log(run, "websocket: connected", from);
            EXPECT_EQ(count_lines(run, "websocket: read error", from), 1u) << run.process().all_output();
            EXPECT_EQ(count_lines(run, "websocket: malformed message JSON", from), 0u);
        } else {
            EXPECT_EQ(count_lines(run, "websocket: malformed message JSON, ignoring", from), 1u)
                << run.process().all_output();
            EXPECT_EQ(count_lines(run, "websocket: read error", from), 0u);
            EXPECT_EQ(count_lines(run, "websocket: connected", from), 0u) << "the stream was dropped for it";
        }
    }
    // The oversize message is not a row: the count stays.
    std::this_thread::sleep_for(1s);
    auto img = run.capture();
    ASSERT_TRUE(img);
    EXPECT_EQ(L::cards(*img).size(), static_cast<std::size_t>(id));
}

// Markdown bodies whose layout took minutes: each card opens its pane, which says the body is
// shown as plain text, and the window goes on taking live messages. Texts that would reorder
// what stands beside them read in their logical order.
TEST_F(StreamFaultsE2E, HostileMarkdownBodiesOpenTheirPaneAndSpoofedTextsReadInOrder) {
    FakeGotify& fake = start_fake();
    ASSERT_TRUE(fake.add_application(1, "\u202esppukcaB"));
    std::string table = "|a|b|\n|-|-|\n";
    while (table.size() < 1024 * 1024) table += "|1|2|\n";
    ASSERT_TRUE(fake.add_message({1, 1, "brackets", std::string(3 * 1024 * 1024, '['), 5, true}));
    ASSERT_TRUE(fake.add_message({2, 1, "table", table, 5, true}));
    ASSERT_TRUE(fake.add_message({3, 1, "pay to \u202e0987654321\u202c", "\u202eevil.exe\u202c txt.photo", 5}));
    Sandbox::write_text(sandbox_->config_path(), config_with_server(fake.base_url(), token).dump(2));
    NorvaneRun& run = start_norvane();
    wait_log(run, "websocket: connected");
    ASSERT_TRUE(wait_cards(run, 3, "the stored messages", wait_long));

    // Newest first: the spoofed one on top, then the table, then the brackets.
    auto holding = [](const std::vector<ScreenNode>& nodes, const std::string& part) {
        for (const auto& node : nodes)
            if (node.name.find(part) != std::string::npos) return true;
        return false;
    };
    auto spoofed = wait_screen_for(
        run, [&](const auto& n) { return holding(n, "pay to"); }, "the spoofed title");
    EXPECT_TRUE(holding(spoofed, "pay to 0987654321")) << describe(spoofed);
    for (const auto& node : spoofed)
        EXPECT_EQ(node.name.find("\u202e"), std::string::npos) << "an override reached the window: " << node.name;

    long long next = 3;
    for (long long id : {2, 1}) {
        SCOPED_TRACE(id);
        auto img = run.capture();
        ASSERT_TRUE(img);
        const auto cards = L::cards(*img);
        ASSERT_EQ(cards.size(), static_cast<std::size_t>(next));
        const std::size_t from = run.process().line_count();
        // Newest first: message `id` is `next - id` cards down.
        ASSERT_TRUE(run.click({L::page_x + 40, cards[static_cast<std::size_t>(next - id)].middle()}));
        wait_log(run, "message card clicked", from);
        wait_screen_for(
            run, [](const auto& n) { return shows(n, "正文过长，按纯文本显示"); }, "the pane's plain-text note", 5s);
        // The window still takes what arrives.
        ASSERT_TRUE(fake_->push({++next, 1, "after " + std::to_string(id), "body", 5}));
        wait_cards(run, static_cast<std::size_t>(next), "the message pushed after the pane opened", 3s);
    }
    EXPECT_TRUE(run.process().running());
}

// 300,000 levels crashed or stalled a recursive reader; bounded, it is one malformed file.
TEST_F(StreamFaultsE2E, AConfigNestedThreeHundredThousandDeepGivesTheWindowOnTheDefaults) {
    constexpr std::size_t depth = 300'000;
    Sandbox::write_text(sandbox_->config_path(), std::string(depth, '[') + std::string(depth, ']'));
    NorvaneRun& run = start_norvane();
    wait_log(run, "config.json malformed; using defaults", 0, 10s);
    ASSERT_TRUE(run.wait_window(20s)) << run.process().all_output();
    // No server on the defaults: the demonstration feed.
    auto img = run.wait_image([](const Image& i) { return L::cards(i).size() >= 6; }, wait_long);
    EXPECT_TRUE(img && L::cards(*img).size() >= 6) << "no demonstration feed";
    wait_screen_for(
        run, [](const auto& n) { return shows(n, said(Word::no_server_demo)); },
        "the status line of the demonstration feed");
    EXPECT_TRUE(run.process().running());
}

// The server sends a close frame and never closes the TCP connection: the program does not wait
// for it, but closes the connection itself after a short closing handshake and reconnects.
TEST_F(StreamFaultsE2E, ACloseFrameOnAConnectionKeptOpenIsFollowedByAReconnectWithinTenSeconds) {
    NorvaneRun& run = start_connected();
    const std::size_t from = run.process().line_count();
    ASSERT_TRUE(fake_->close_and_hold(1001));
    const auto closed = wait_log(run, "websocket: server closed connection", from, 10s);
    EXPECT_NE(run.process().lines(closed).front().text.find("1001"), std::string::npos)
        << "the close frame is not in the line: " << run.process().lines(closed).front().text;
    wait_log(run, "websocket: connected", from, 10s);
    EXPECT_EQ(count_lines(run, "websocket: read error", from), 0u) << run.process().all_output();

    ASSERT_TRUE(fake_->push({2, 1, "after the close", "body", 5}));
    wait_cards(run, 2, "a live message after the reconnect", 3s);
}

// The token is taken back while connected: the reconnect's handshake is refused with 401, and the
// sidebar says so, naming the wait; with the token accepted again it reads connected once more.
TEST_F(StreamFaultsE2E, ARefusedHandshakeShowsTheTokenRejectedAndTheServerName) {
    NorvaneRun& run = start_connected();
    auto connected = wait_screen_for(
        run, [](const auto& n) { return shows(n, said(Word::connected)) && shows(n, server_name); },
        "\"已连接\" and the server's name");

    const std::size_t from = run.process().line_count();
    ASSERT_TRUE(fake_->set_token("some-other-token"));
    wait_log(run, "websocket: connect failed", from);
    auto rejected = wait_screen_for(
        run, [](const auto& n) { return !text_starting(n, said(Word::token_refused)).empty(); }, "the token rejected",
        5s);
    EXPECT_FALSE(shows(rejected, said(Word::connected))) << describe(rejected);
    const std::string status = text_starting(rejected, said_then(Word::token_refused));
    EXPECT_NE(status.find(retry_tail()), std::string::npos) << "no wait in the status line:" << describe(rejected);
    EXPECT_TRUE(shows(rejected, server_name)) << "the server group lost the name:" << describe(rejected);

    ASSERT_TRUE(fake_->set_token(token));
    wait_log(run, "websocket: connected", from, 40s);
    wait_screen_for(
        run, [](const auto& n) { return shows(n, said(Word::connected)); }, "\"已连接\" after the token came back", 5s);
}

// A handshake the server takes and never answers: the opening bound (about 15 s) ends that try,
// and the next, answered normally, joins after the back-off wait: about 25 s from the drop.
TEST_F(StreamFaultsE2E, AnUnansweredHandshakeDoesNotHoldTheWorkerPastTheOpeningBound) {
    NorvaneRun& run = start_connected();
    const std::size_t from = run.process().line_count();
    const auto dropped = Clock::now();
    ASSERT_TRUE(fake_->stall(1));
    wait_log(run, "websocket: reconnecting", from);
    auto lost = run.wait_image([](const Image& i) { return !L::shows_connected(i); }, 3s);
    EXPECT_TRUE(lost && !L::shows_connected(*lost)) << "still shown as connected after the drop";

    const auto failed = wait_log(run, "websocket: connect failed", from, 20s);
    EXPECT_LE(Clock::now() - dropped, 20s) << "the unanswered try was not ended by the opening bound";
    wait_log(run, "websocket: connected", failed, 15s);
    const auto joined = Clock::now() - dropped;
    EXPECT_LE(joined, 25s) << "joined " << std::chrono::duration_cast<Millis>(joined).count() << " ms after the drop";
    auto back = run.wait_image([](const Image& i) { return L::shows_connected(i); }, 3s);
    EXPECT_TRUE(back && L::shows_connected(*back)) << "not shown as connected again";
    ASSERT_TRUE(fake_->push({2, 1, "after the stall", "body", 5}));
    wait_cards(run, 2, "a live message after the join", 3s);
}

}  // namespace
}  // namespace norvane::e2e
