// Paging what the server holds above a mark, against a Gotify-like server that pages backwards
// from `since` as the real one does (a paging object; the last page has since 0 and no next).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gotify/gap_fill.hpp"
#include "support/gotify_like.hpp"
#include "support/http_server.hpp"

using namespace norvane::gotify;
using norvane::test::GotifyLike;
using norvane::test::HttpServer;
using norvane::test::Response;

namespace {

const std::string token = "T0k3n-secret";

std::string data_file(const std::string& name) {
    std::ifstream in(std::string(NORVANE_TEST_DATA) + "/gotify/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::int64_t> ids_of(const std::vector<GotifyMessage>& msgs) {
    std::vector<std::int64_t> out;
    for (const auto& m : msgs) out.push_back(m.id);
    return out;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (auto i = first; i <= last; ++i) out.push_back(i);
    return out;
}

class GapFillTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    std::vector<std::string> message_targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests())
            if (r.path() == "/message") out.push_back(r.target);
        return out;
    }
    HttpServer server_;
};

TEST_F(GapFillTest, PagesBackwardsToTheMarkAndHandsBackOldestFirst) {
    GotifyLike gotify(token);
    gotify.install(server_);
    gotify.add_application(GotifyLike::application_json(1, "Backups"));
    for (int id = 1; id <= 250; ++id)
        gotify.add_message(id, GotifyLike::message_json(id, 1, "m", "t", 5, "2026-12-19T20:00:00Z"));

    struct Case {
        std::int64_t above;
        std::size_t bound;
        std::vector<std::int64_t> ids;
        bool cut_off;
        std::vector<std::string> targets;
    };
    const Case cases[] = {
        // Three pages; the last is short, and nothing is asked after it.
        {0,
         1000,
         range(1, 250),
         false,
         {"/message?limit=100", "/message?since=151&limit=100", "/message?since=51&limit=100"}},
        // The mark lies inside the second page: the paging stops there.
        {120, 1000, range(121, 250), false, {"/message?limit=100", "/message?since=151&limit=100"}},
        {240, 1000, range(241, 250), false, {"/message?limit=100"}},
        {250, 1000, {}, false, {"/message?limit=100"}},
        // The bound keeps the newest and says that it cut.
        {0, 130, range(121, 250), true, {"/message?limit=100", "/message?since=151&limit=100"}},
        // Exactly the bound above the mark is no cut.
        {120, 130, range(121, 250), false, {"/message?limit=100", "/message?since=151&limit=100"}},
    };
    for (const auto& c : cases) {
        server_.clear_requests();
        auto got = gap_fill(server_.base_url(), token, c.above, c.bound, 100);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(ids_of(got->msgs), c.ids) << "above " << c.above << " bound " << c.bound;
        EXPECT_EQ(got->cut_off, c.cut_off) << "above " << c.above << " bound " << c.bound;
        EXPECT_EQ(message_targets(), c.targets) << "above " << c.above << " bound " << c.bound;
        ASSERT_EQ(got->apps.size(), 1u);
        EXPECT_EQ(got->apps[0].name, "Backups");
    }
}

TEST_F(GapFillTest, TheServersOwnPagesWithAnIdRepeatedAcrossThemGiveEachMessageOnce) {
    server_.route("/application", Response::json(200, data_file("applications.json")));
    // The recorded first page (42, 41, 40, next since=40), then a page that repeats 40.
    server_.route("/message?limit=3", Response::json(200, data_file("messages_page.json")));
    server_.route(
        "/message?since=40&limit=3",
        Response::json(
            200, R"({"paging":{"size":3,"since":0,"limit":3},"messages":[)"
                 R"({"id":40,"appid":1,"message":"again","title":"","priority":0,"date":"2026-12-19T19:56:48Z"},)"
                 R"({"id":2,"appid":1,"message":"second","title":"","priority":5,"date":"2026-12-18T08:00:00Z"},)"
                 R"({"id":1,"appid":3,"message":"first","title":"","priority":-1,"date":"2026-12-18T00:00:00Z"}]})"));
    server_.route("/message?since=1&limit=3",
                  Response::json(200, R"({"paging":{"size":0,"since":0,"limit":3},"messages":[]})"));
    auto got = gap_fill(server_.base_url(), token, 0, 1000, 3);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(ids_of(got->msgs), (std::vector<std::int64_t>{1, 2, 40, 41, 42}));
    EXPECT_EQ(got->msgs.back().title, "磁盘空间不足");
    EXPECT_FALSE(got->cut_off);
}

TEST_F(GapFillTest, AFailedRequestIsAnErrorWithItsText) {
    server_.route("/application", Response::json(200, "[]"));
    server_.route("/message?limit=100", Response::json(401, data_file("error_401.json")));
    auto got = gap_fill(server_.base_url(), token, 5);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "/message?limit=100: HTTP 401 Unauthorized — token rejected");

    // The second page fails: what came before is not handed out as if it were all.
    server_.route("/message?limit=100",
                  Response::json(
                      200, R"({"paging":{"size":100,"since":0,"limit":100},"messages":[)" + [] {
                          std::string list;
                          for (int id = 300; id > 200; --id)
                              list +=
                                  (list.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) +
                                  R"(,"appid":1,"message":"m","title":"t","priority":1,"date":"2026-12-19T20:00:00Z"})";
                          return list;
                      }() + "]}"));
    server_.route("/message?since=201&limit=100", Response::json(500, "boom"));
    got = gap_fill(server_.base_url(), token, 5);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind("/message?since=201&limit=100: HTTP 500", 0), 0u) << got.error();
}

}  // namespace
