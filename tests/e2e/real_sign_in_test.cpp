// The server checks and signing in against the real Gotify server (skipped without it): the
// answers it really gives map to the same words as the test server's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/server_setup.hpp"
#include "e2e/real_gotify.hpp"
#include "e2e/sandbox.hpp"
#include "gotify/api.hpp"

namespace norvane::e2e {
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

}  // namespace
}  // namespace norvane::e2e
