// The server checks and signing in against the real Gotify server (skipped without it): the
// answers it really gives map to the same words as the test server's; and the real program, whose
// client the server's administrator revoked, signing in again into the same server entry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/server_setup.hpp"
#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/real_gotify.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/screen_reader.hpp"
#include "gotify/api.hpp"

namespace norvane::e2e {
using namespace std::chrono_literals;
namespace {

using gotify::SetupFailure;

TEST(RealGotifySignIn, ChecksAndSignInMeetTheRealServer) {
    auto folder = real_gotify_folder();
    if (!folder) GTEST_SKIP() << "NORVANE_REAL_GOTIFY names no real Gotify server folder: real-server tests skipped";
    const char* work = std::getenv("NORVANE_E2E_WORK");
    const std::filesystem::path base = work && *work ? work : NORVANE_E2E_WORK;
    RealGotify::stop_leftovers(*folder, base / "real_sign_in" / "gotify");
    Sandbox box(base, "real_sign_in");
    auto server = RealGotify::start(*folder, box.file("gotify"));
    ASSERT_TRUE(server) << server.error();
    const std::string url = (*server)->base_url();

    auto sign_in = [](std::string user, std::string password) {
        app::Credentials c;
        c.sign_in = true;
        c.user = std::move(user);
        c.password = Secret(std::move(password));
        return c;
    };
    auto token = [](std::string t) {
        app::Credentials c;
        c.token = std::move(t);
        return c;
    };

    auto wrong = app::verify_server(url, sign_in("admin", "not-the-password"));
    EXPECT_EQ(wrong.outcome.failure, SetupFailure::bad_credentials) << wrong.outcome.detail;
    EXPECT_EQ(app::setup_words(wrong.outcome), "用户名或密码错误");
    auto rejected = app::verify_server(url, token("Cnot-a-client"));
    EXPECT_EQ(rejected.outcome.failure, SetupFailure::token_rejected) << rejected.outcome.detail;
    // An application token is no client token: the server refuses it for reading.
    auto app_token = app::verify_server(url, token((*server)->app_tokens().at(0)));
    EXPECT_EQ(app_token.outcome.failure, SetupFailure::token_rejected) << app_token.outcome.detail;
    auto pasted = app::verify_server(url, token((*server)->client_token()));
    EXPECT_TRUE(pasted.outcome.ok()) << pasted.outcome.detail;

    auto made = app::verify_server(url + "/", sign_in("admin", (*server)->password()));
    ASSERT_TRUE(made.outcome.ok()) << made.outcome.detail;
    ASSERT_EQ(made.token.front(), 'C');
    auto clients = (*server)->clients();
    ASSERT_TRUE(clients) << clients.error();
    bool listed = false;
    for (const auto& c : *clients) listed = listed || c.value("name", "") == app::client_name();
    EXPECT_TRUE(listed) << clients->dump();
    auto caught = gotify::catch_up(url, made.token, std::nullopt);
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->msgs.size(), 50u);
    EXPECT_EQ((*server)->server_log().find((*server)->password()), std::string::npos);
}

// Signed in from the window, the program's client is revoked on the server: the window says the
// token is refused and offers 重新登录, which signs in again with the password only. The entry
// stays the one entry (same id) with a new token, and messages arrive again.
TEST(RealGotifySignIn, ARevokedClientSignsInAgainIntoTheSameEntry) {
    auto folder = real_gotify_folder();
    if (!folder) GTEST_SKIP() << "NORVANE_REAL_GOTIFY names no real Gotify server folder: real-server tests skipped";
    auto box = sandbox_for_this_test(NORVANE_E2E_WORK);
    RealGotify::stop_leftovers(*folder, box->file("gotify"));
    auto started = RealGotify::start(*folder, box->file("gotify"));
    ASSERT_TRUE(started) << started.error();
    auto& server = **started;
    ::setenv("XDG_RUNTIME_DIR", box->runtime().c_str(), 1);
    auto desktop = Desktop::start({true, true, "1280x800x24", box->file("desktop")});
    ASSERT_TRUE(desktop) << desktop.error();
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ScreenReader reader(ATSPI_NAMES, **desktop);
    Sandbox::write_text(box->config_path(), nlohmann::ordered_json{{"close_to_tray", false}}.dump(2));
    auto launched = NorvaneRun::start(NORVANE_BIN, *box, **desktop, "norvane", {});
    ASSERT_TRUE(launched) << launched.error();
    NorvaneRun& run = **launched;
    ASSERT_TRUE(run.wait_window(20s));
    auto screen = [&](const std::function<bool(const Screen&)>& done, const std::string& what) {
        Screen last = reader.wait(run.process().pid(), done, 20s);
        EXPECT_TRUE(done(last)) << "the window never showed " << what << "; it shows:" << describe(last);
        return last;
    };
    auto click = [&](const Screen& s, const std::string& name) {
        auto nodes = named(s, name);
        if (nodes.empty()) return false;
        const auto c = nodes.front().centre();
        return (*desktop)->click(c.x, c.y).ok();
    };
    auto config = [&] {
        auto read = Sandbox::read_json(box->config_path());
        return read ? *read : nlohmann::json::object();
    };

    // Signed in from the dialog.
    expect_log_line(run, "no server configured", 0, 20s);
    ASSERT_TRUE(click(screen([](const Screen& n) { return shows(n, "设置"); }, "the settings entry"), "设置"));
    ASSERT_TRUE(click(screen([](const Screen& n) { return shows(n, "添加服务器"); }, "the add button"), "添加服务器"));
    screen([](const Screen& n) { return shows(n, "保存") && shows(n, "取消"); }, "the server dialog");
    auto window = run.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE((*desktop)->focus(*window));
    ASSERT_TRUE((*desktop)->type(server.base_url()));
    ASSERT_TRUE((*desktop)->key("Tab Tab Tab Tab"));
    ASSERT_TRUE((*desktop)->type("admin"));
    ASSERT_TRUE((*desktop)->key("Tab"));
    ASSERT_TRUE((*desktop)->type(server.password()));
    ASSERT_TRUE((*desktop)->key("Return"));
    const auto added = expect_log_line(run, "servers: server added by signing in", 0, 20s);
    const auto connected = expect_log_line(run, "websocket: connected", added, 20s);
    auto before = config();
    ASSERT_EQ(before["servers"].size(), 1u) << before.dump();
    const std::string id = before["servers"][0]["id"];
    const std::string old_token = before["servers"][0]["token"];
    EXPECT_EQ(before["servers"][0]["user"], "admin");

    // The administrator revokes the program's client: its stream is closed, and refused after.
    auto clients = server.clients();
    ASSERT_TRUE(clients) << clients.error();
    long long client_id = -1;
    for (const auto& c : *clients)
        if (c.value("token", "") == old_token) client_id = c.value("id", -1LL);
    ASSERT_NE(client_id, -1) << clients->dump();
    ASSERT_TRUE(server.delete_client(client_id).ok());
    expect_log_line(run, "websocket: ", connected + 1, 20s);
    // The window is still on the settings page: the server's row says it and offers 重新登录.
    const std::string again = "重新登录：127.0.0.1";
    Screen s = screen(
        [&](const Screen& n) {
            return shows(n, "令牌被拒绝") && shows(n, "令牌被服务器拒绝：请重新登录") && shows(n, again);
        },
        "令牌被拒绝 and 重新登录");
    ASSERT_TRUE(click(s, again));
    // The dialog signs in again for the entry: only the password is typed, and it has the keyboard.
    screen([](const Screen& n) { return shows(n, "保存") && shows(n, "取消"); }, "the dialog signing in again");
    ASSERT_TRUE((*desktop)->type(server.password()));
    ASSERT_TRUE((*desktop)->key("Return"));
    const auto replaced = expect_log_line(run, "servers: token replaced by signing in again", added, 20s);
    expect_log_line(run, "websocket: connected", replaced, 20s);

    auto after = config();
    ASSERT_EQ(after["servers"].size(), 1u) << after.dump();
    EXPECT_EQ(after["servers"][0]["id"], id);
    EXPECT_EQ(after["selected_server"], id);
    const std::string new_token = after["servers"][0]["token"];
    EXPECT_NE(new_token, old_token);
    ASSERT_TRUE(gotify::catch_up(server.base_url(), new_token, std::nullopt)) << "the saved token works";
    ASSERT_TRUE(click(screen([](const Screen& n) { return shows(n, "全部"); }, "the messages entry"), "全部"));
    ASSERT_TRUE(server.post_message(0, {{"title", "After signing in again"}, {"message", "live"}, {"priority", 5}}));
    screen([](const Screen& n) { return shows(n, "After signing in again, Backups"); }, "the live message");
    EXPECT_FALSE(shows(reader.read(run.process().pid()), "令牌被拒绝"));

    // No token and no password in a log line, of the program or of the server's.
    for (const auto& line : run.process().lines())
        for (const std::string& secret : {old_token, new_token, server.password()})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << "a log line holds a secret: " << line.text;
    if (::testing::Test::HasFailure()) {
        (void)(*desktop)->screenshot(box->file("failure.png"));
        server.keep_data();
    }
}

}  // namespace
}  // namespace norvane::e2e
