#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "norvane/version.hpp"
#include "gotify/api.hpp"
#include "support/gotify_like.hpp"
#include "support/http_server.hpp"
#include "support/word.hpp"

using norvane::test::word;
using norvane::test::Word;
using namespace norvane::gotify;
using norvane::test::GotifyLike;
using norvane::test::HttpServer;
using norvane::test::Response;
using Outcome = GotifyClient::DeleteResult::Outcome;

namespace {
const std::string refused_401 = words::fill(Word::delete_not_allowed, {"401"});
}  // namespace

namespace {

const std::string token = "C-delete.t0ken_x";

class Delete : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
        gotify.add_application(GotifyLike::application_json(1, "Backups"));
        gotify.add_application(GotifyLike::application_json(2, "Home Monitor"));
        stock();
        gotify.install(server, "/gotify");
    }

    // Messages 1 to 4 of application 1, 5 and 6 of application 2.
    void stock() {
        for (int id = 1; id <= 6; ++id)
            gotify.add_message(id, GotifyLike::message_json(id, id <= 4 ? 1 : 2, "m", "t", 5, "2026-12-20T12:10:18Z"));
    }

    GotifyClient client(const std::string& tok = token) {
        auto c = GotifyClient::create(server.base_url() + "/gotify/", tok);
        if (!c) throw std::runtime_error(c.error());
        return std::move(c).value();
    }

    HttpServer server;
    GotifyLike gotify{token};
};

}  // namespace

// Each call against a server that answers as the real one does, from the same starting state.
TEST_F(Delete, AnswersOfTheServer) {
    struct Case {
        const char* name;
        std::function<GotifyClient::DeleteResult(GotifyClient&)> call;
        std::string tok;
        Outcome outcome;
        long status;
        std::string error;  // the whole English text, or empty
        std::string words_part;
        std::size_t messages_left;
    };
    const Case cases[] = {
        {"one", [](GotifyClient& c) { return c.delete_message(3); }, token, Outcome::deleted, 200, "", "", 5},
        {"one unknown", [](GotifyClient& c) { return c.delete_message(99); }, token, Outcome::already_gone, 404,
         "DELETE /message/99: HTTP 404 Not Found \xE2\x80\x94 message does not exist", word(Word::message_already_gone),
         6},
        {"one bad token", [](GotifyClient& c) { return c.delete_message(3); }, "wrong", Outcome::not_allowed, 401,
         "DELETE /message/3: HTTP 401 Unauthorized \xE2\x80\x94 you need to provide a valid access token or user "
         "credentials to access this api",
         refused_401, 6},
        {"one negative id", [](GotifyClient& c) { return c.delete_message(-3); }, token, Outcome::failed, 400,
         "DELETE /message/-3: HTTP 400 Bad Request \xE2\x80\x94 invalid id",
         words::joined(words::fill(Word::delete_failed_status, {"400 Bad Request"}), "invalid id"), 6},
        {"all", [](GotifyClient& c) { return c.delete_all_messages(); }, token, Outcome::deleted, 200, "", "", 0},
        {"all bad token", [](GotifyClient& c) { return c.delete_all_messages(); }, "Cwrong", Outcome::not_allowed, 401,
         "", refused_401, 6},
        {"application", [](GotifyClient& c) { return c.delete_application_messages(1); }, token, Outcome::deleted, 200,
         "", "", 2},
        {"application unknown", [](GotifyClient& c) { return c.delete_application_messages(9); }, token,
         Outcome::already_gone, 404,
         "DELETE /application/9/message: HTTP 404 Not Found \xE2\x80\x94 application does not exists",
         word(Word::app_already_gone), 6},
        {"application bad token", [](GotifyClient& c) { return c.delete_application_messages(1); }, "wrong",
         Outcome::not_allowed, 401, "", refused_401, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stock();
        server.clear_requests();

        GotifyClient cl = client(c.tok);
        const auto r = c.call(cl);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.status, c.status);
        if (!c.error.empty()) {
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_NE(r.words.find(c.words_part), std::string::npos) << r.words;
        EXPECT_EQ(r.gone(), c.outcome == Outcome::deleted || c.outcome == Outcome::already_gone);
        if (c.outcome == Outcome::deleted) {
            EXPECT_TRUE(r.words.empty() && r.error.empty());
        }
        EXPECT_EQ(gotify.message_count(), c.messages_left);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "DELETE");
        EXPECT_TRUE(requests[0].target.starts_with("/gotify/")) << requests[0].target;
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + c.tok);
        EXPECT_EQ(requests[0].header("User-Agent"), std::string("norvane/") + norvane::version);
        EXPECT_TRUE(r.error.find(token) == std::string::npos) << "the token is never part of an error";
    }
    // Deleting one application's messages leaves the other's in place.
    EXPECT_TRUE(client().delete_application_messages(2).gone());
    EXPECT_TRUE(gotify.has_message(1));
    EXPECT_FALSE(gotify.has_message(5));
}

// The same client goes on with ordinary GET requests after a delete.
TEST_F(Delete, TheClientStaysUsableForOtherRequests) {
    GotifyClient c = client();
    ASSERT_TRUE(c.delete_message(1).gone());
    auto msgs = c.messages(std::nullopt, 50);
    ASSERT_TRUE(msgs) << msgs.error();
    EXPECT_EQ(msgs->size(), 5u);
    EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(Delete, FailuresWithoutAKnownAnswer) {
    HttpServer other;
    other.route("/message", Response::json(500, "database locked"));
    other.route("/message/4", Response::json(503, R"({"error":"x","errorCode":503,"errorDescription":"maintenance"})"));
    auto c = GotifyClient::create(other.base_url(), token).value();

    auto all = c.delete_all_messages();
    EXPECT_EQ(all.outcome, Outcome::failed);
    EXPECT_EQ(all.error, "DELETE /message: HTTP 500 Internal Server Error \xE2\x80\x94 database locked");
    auto one = c.delete_message(4);
    EXPECT_EQ(one.words,
              words::joined(words::fill(Word::delete_failed_status, {"503 Service Unavailable"}), "maintenance"));
    EXPECT_FALSE(one.gone());

    // A 404 on deleting everything is no server of this kind: not taken as "already gone".
    HttpServer empty;
    auto none = GotifyClient::create(empty.base_url(), token).value().delete_all_messages();
    EXPECT_EQ(none.outcome, Outcome::failed);

    const std::string gone_url = other.base_url();
    other.stop();
    auto refused = GotifyClient::create(gone_url, token).value().delete_message(1);
    EXPECT_EQ(refused.outcome, Outcome::failed);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.error.starts_with("DELETE /message/1 request failed: ")) << refused.error;
    EXPECT_EQ(refused.words, word(Word::delete_cannot_reach));
}
