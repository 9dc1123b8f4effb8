// The server dialog's requests against a local server that answers too much or too slowly.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "gotify/api.hpp"
#include "gotify/sign_in.hpp"
#include "support/http_server.hpp"

using namespace norvane;
using namespace norvane::gotify;
using norvane::test::HttpServer;
using norvane::test::Response;

namespace {

const std::string green = R"({"health":"green","database":"green"})";

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// An answer past the REST client's bound is cut off while it arrives, for every request of the
// dialog, and names the bound.
TEST(SignIn, AnswersAreReadUpToTheBound) {
    HttpServer server;
    const std::string endless(max_body_bytes + 1, ' ');
    server.route("/health", Response::json(200, endless));
    auto health = check_health(server.base_url());
    EXPECT_EQ(health.failure, SetupFailure::not_gotify);
    EXPECT_TRUE(has(health.detail, "/health body read failed: body larger than 16777216 bytes")) << health.detail;

    server.route("/client", Response::json(200, endless));
    auto signed_in = sign_in(server.base_url(), "admin", Secret("pw"), "Norvane · test");
    EXPECT_EQ(signed_in.outcome.failure, SetupFailure::not_gotify);
    EXPECT_TRUE(has(signed_in.outcome.detail, "body larger than")) << signed_in.outcome.detail;
    EXPECT_TRUE(signed_in.token.empty());

    server.route("/application", Response::json(200, endless));
    EXPECT_EQ(check_token(server.base_url(), "t").failure, SetupFailure::not_gotify);
}

// 取消 stops the transfer: a server that answers after 30 s does not hold the check, whether it
// stalls before its head or in the middle of its body, and what it would have sent is not used.
TEST(SignIn, ACancelStopsTheTransfer) {
    HttpServer server;
    Response late_head = Response::json(200, green);
    late_head.stall_before_head = std::chrono::seconds(30);
    server.route("/health", late_head);
    Response late_body = Response::json(200, R"({"id":1,"name":"n","token":"CnewT0ken"})");
    late_body.stall_mid_body = std::chrono::seconds(30);
    server.route("/client", late_body);

    auto cancel_soon = [](CancelFlag& flag) {
        return std::thread([&flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            flag.cancel();
        });
    };
    {
        CancelFlag flag;
        auto t = cancel_soon(flag);
        auto health = check_health(server.base_url(), {}, &flag);
        t.join();
        EXPECT_EQ(health.failure, SetupFailure::cancelled) << health.detail;
    }
    {
        CancelFlag flag;
        auto t = cancel_soon(flag);
        auto signed_in = sign_in(server.base_url(), "admin", Secret("pw"), "Norvane · test", {}, &flag);
        t.join();
        EXPECT_EQ(signed_in.outcome.failure, SetupFailure::cancelled) << signed_in.outcome.detail;
        EXPECT_TRUE(signed_in.token.empty());
    }
    // Cancelled before it starts: nothing is sent.
    server.clear_requests();
    CancelFlag flag;
    flag.cancel();
    EXPECT_EQ(check_token(server.base_url(), "t", {}, &flag).failure, SetupFailure::cancelled);
    EXPECT_TRUE(server.requests().empty());
}
