// The fake_gotify process as end-to-end tests use it: started, read for its address, controlled
// over HTTP, with the real stream worker connected to it.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/stream_run.hpp"

using namespace std::chrono_literals;
using namespace norvane;
using test::connect_failed;
using test::event;
using test::reconnecting;
using test::Worker;

namespace {

// Owns the server's child process and learns its address from the first line it prints. When the
// start fails, base_url_ stays empty and first_line_ holds the error or the output so far, so a
// test first asserts that base_url() is not empty and prints first_line() as the reason.
class FakeGotify {
public:
    explicit FakeGotify(std::vector<std::string> args) {
        // The program goes in front because argv[0] names the executable; the caller's options
        // follow in their own order.
        args.insert(args.begin(), FAKE_GOTIFY_EXE);
        auto started = test::Process::start({.argv = std::move(args), .env = test::environment_with({})});
        if (!started) {
            first_line_ = started.error();
            return;
        }
        process_ = std::move(*started);
        if (!process_->wait_for_lines(1, 20s)) {
            first_line_ = process_->all_output();
            return;
        }
        first_line_ = process_->lines().front().text;
        constexpr std::string_view prefix = "listening on ";
        // rfind with position 0 looks only at the start of the line, so this is a prefix test. Any
        // other first line leaves base_url_ empty and stays readable through first_line().
        if (first_line_.rfind(prefix, 0) == 0) base_url_ = first_line_.substr(prefix.size());
    }

    const std::string& base_url() const { return base_url_; }
    const std::string& first_line() const { return first_line_; }

    // Status and body of one request to the fake.
    std::pair<long, std::string> request(const std::string& method, const std::string& path,
                                         const std::string& body = "", const std::string& token = "",
                                         const std::string& user_password = "") const {
        // A new handle for each request keeps options, credentials and connections from leaking
        // into the next one.
        CURL* curl = curl_easy_init();
        std::string answer;
        std::string url = base_url_ + path;
        curl_slist* headers = nullptr;
        std::string auth = "Authorization: Bearer " + token;
        // With an empty token no bearer header is sent, which leaves Authorization free for the
        // basic credentials below. curl does not copy this list, so it is freed only after the
        // transfer.
        if (!token.empty()) headers = curl_slist_append(headers, auth.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // The wildcard turns proxies off for every host, so a proxy set in the environment cannot
        // take over requests to the local server.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        if (!user_password.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, user_password.c_str());
        // CUSTOMREQUEST changes only the verb; this option is what makes curl send a body, even an
        // empty one. curl keeps the pointer and measures the text with strlen, so body must
        // outlive the transfer and hold no null byte.
        if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // The unary plus turns the lambda into a plain function pointer, which a variadic call
        // like this needs. Returning a count other than n would make curl abort the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
                static_cast<std::string*>(out)->append(data, n);
                return n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        long status = 0;
        // When the transfer itself fails, status stays 0, which no HTTP answer uses, so a check
        // for 200 or 401 fails plainly.
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return {status, answer};
    }

    // Polls the fake until `open` streams are open after `handshakes` opening handshakes in all
    // (bounded). Counting handshakes tells a reconnected stream from one whose drop is still under way.
    bool wait_open(int open, int handshakes) const {
        // 2000 rounds with 10 ms sleeps bound the wait to about 20 seconds plus the time the
        // requests take.
        for (int i = 0; i < 2000; ++i) {
            auto [status, body] = request("GET", "/_control/streams");
            auto streams = nlohmann::json::parse(body, nullptr, false);
            // The status is tested first because value() throws on anything but an object, which
            // is what a failed request's empty body parses to. The default of -1 matches no real
            // count, so a missing key means another round.
            if (status == 200 && streams.value("open", -1) == open && streams.value("handshakes", -1) == handshakes)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::unique_ptr<test::Process> process_;  // stopped with SIGTERM when the test ends
    std::string first_line_;
    std::string base_url_;
};

}  // namespace

// Follows one worker through a push, a forced drop with a reconnect, and a token change that locks
// it out, then checks the events it logged on the way.
TEST(FakeGotify, ServesRestAndStreamAndObeysItsControls) {
    FakeGotify fake({"--token", "good", "--ping-every-ms", "100"});
    ASSERT_FALSE(fake.base_url().empty()) << fake.first_line();
    ASSERT_EQ(
        fake.request("POST", "/_control/application", R"({"id":1,"name":"CI","description":"","defaultPriority":0})")
            .first,
        200);

    Worker worker({.base_url = fake.base_url(), .sleeps = 3, .token = "good"});
    // The push must wait for the open stream, or the message could be sent before the worker is
    // there to receive it.
    ASSERT_TRUE(fake.wait_open(1, 1));
    auto [status, pushed] =
        fake.request("POST", "/_control/push", R"({"appid":1,"message":"hello","title":"t","priority":8})");
    ASSERT_EQ(status, 200) << pushed;
    auto rows = worker.rows(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].body, "hello");

    // What was pushed is also on the REST side, with the token checked there too.
    auto [page_status, page] = fake.request("GET", "/message?limit=50", "", "good");
    EXPECT_EQ(page_status, 200);
    EXPECT_NE(page.find(R"("message":"hello")"), std::string::npos) << page;
    EXPECT_EQ(fake.request("GET", "/message?limit=50", "", "bad").first, 401);

    ASSERT_EQ(fake.request("POST", "/_control/drop").first, 200);
    ASSERT_TRUE(fake.wait_open(1, 2));  // reconnected
    // The body is the bare new token, not JSON. The worker still holds "good", so its next connect
    // is refused; that is the 401 in events[6].
    ASSERT_EQ(fake.request("POST", "/_control/token", "changed").first, 200);
    ASSERT_TRUE(worker.wait_finished());

    const std::string connected = event("websocket: connected", {{"server", fake.base_url()}});
    auto events = worker.events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], connected);
    EXPECT_EQ(events[1], event("websocket: closed"));
    EXPECT_EQ(events[3], connected);
    EXPECT_EQ(events[4], event("websocket: closed"));
    EXPECT_EQ(events[5], reconnecting(1, 1));
    // Dropping the first 4 characters removes "http" and keeps "://host:port", so putting "ws" in
    // front gives the stream address.
    EXPECT_EQ(events[6], connect_failed("websocket connect to ws" + fake.base_url().substr(4) +
                                        "/stream: HTTP error: 401 Unauthorized"));
    EXPECT_EQ(events[7], reconnecting(2, 2));
}

TEST(FakeGotify, SignInMakesAClientWhoseTokenWorksOnRestAndStreamLikeTheRealServer) {
    // The password contains a colon on purpose: a basic pair must be split at its first colon
    // only, giving "alice" and "pw:with colon".
    FakeGotify fake({"--token", "good", "--user", "alice", "--password", "pw:with colon"});
    ASSERT_FALSE(fake.base_url().empty()) << fake.first_line();

    // Wrong credentials, none, or no name: the real server's answers.
    const std::string unauthorized =
        R"({"error":"Unauthorized","errorCode":401,"errorDescription":"you need to provide a valid access token or user credentials to access this api"})";
    EXPECT_EQ(fake.request("POST", "/client", R"({"name":"x"})", "", "alice:wrong"),
              std::make_pair(401L, unauthorized));
    EXPECT_EQ(fake.request("POST", "/client", R"({"name":"x"})", "", "bob:pw:with colon").first, 401);
    EXPECT_EQ(fake.request("POST", "/client", R"({"name":"x"})").first, 401);
    EXPECT_EQ(fake.request("POST", "/client", R"({"name":"x"})", "bad").first, 401);
    // The credentials are right here, so the answer moves on from 401 to the complaint about the
    // missing name.
    EXPECT_EQ(
        fake.request("POST", "/client", "{}", "", "alice:pw:with colon"),
        std::make_pair(
            400L,
            std::string(R"({"error":"Bad Request","errorCode":400,"errorDescription":"Field 'name' is required"})")));

    auto [status, body] = fake.request("POST", "/client", R"({"name":"Norvane · box"})", "", "alice:pw:with colon");
    ASSERT_EQ(status, 200) << body;
    auto client = nlohmann::json::parse(body);
    EXPECT_EQ(client["id"], 1);
    EXPECT_EQ(client["name"], "Norvane · box");
    EXPECT_TRUE(client["lastUsed"].is_null());
    const std::string token = client["token"];
    ASSERT_EQ(token.front(), 'C');
    // A client token may make clients too, as on the real server.
    auto [again_status, again] = fake.request("POST", "/client", R"({"name":"again"})", "good");
    ASSERT_EQ(again_status, 200);
    EXPECT_NE(nlohmann::json::parse(again)["token"], token) << "every client gets a fresh token";
    // Only the two successful sign-ins left a token; the refused requests above added nothing. The
    // list is oldest first, so the first client's token leads.
    auto listed = nlohmann::json::parse(fake.request("GET", "/_control/clients").second);
    EXPECT_EQ(listed["tokens"].size(), 2u);
    EXPECT_EQ(listed["tokens"][0], token);

    EXPECT_EQ(fake.request("GET", "/message?limit=50", "", token).first, 200);
    Worker worker({.base_url = fake.base_url(), .sleeps = 1, .token = token});
    ASSERT_TRUE(fake.wait_open(1, 1));
    ASSERT_EQ(
        fake.request("POST", "/_control/push", R"({"appid":1,"message":"to the new client","title":"t","priority":5})")
            .first,
        200);
    auto rows = worker.rows(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].body, "to the new client");
    // Changing the accepted token revokes the clients too, as deleting them on the server would.
    ASSERT_EQ(fake.request("POST", "/_control/token", "changed").first, 200);
    // The same request answered 200 before the token change, so the 401 can only come from the
    // revocation.
    EXPECT_EQ(fake.request("GET", "/message?limit=50", "", token).first, 401);
    ASSERT_TRUE(worker.wait_finished());
}

// The fields the real server fills in (tests/data/gotify/real/stream_frames.txt shows them), and
// its paging text.
TEST(FakeGotify, FillsMessagesAndPagesAsTheRealServer) {
    FakeGotify fake({"--token", "C.tok-en_1"});
    ASSERT_FALSE(fake.base_url().empty()) << fake.first_line();
    ASSERT_EQ(fake.request("POST", "/_control/application", R"({"id":1,"name":"Backups","defaultPriority":4})").first,
              200);

    // One message as sent, with the title and priority expected in the stored record.
    struct Case {
        const char* sent;
        const char* title;
        int priority;
    };
    // The cases separate missing from empty. Without title and priority the application's
    // "Backups" and 4 step in; an explicit priority of 0 stays 0 and empty extras vanish; an
    // explicit empty title stays empty.
    for (const Case& c : {Case{R"({"appid":1,"message":"m"})", "Backups", 4},
                          Case{R"({"appid":1,"message":"m","priority":0,"extras":{}})", "Backups", 0},
                          Case{R"({"appid":1,"message":"m","title":"","priority":9})", "", 9}}) {
        auto [status, text] = fake.request("POST", "/_control/store", c.sent);
        ASSERT_EQ(status, 200) << text;
        auto stored = nlohmann::json::parse(text);
        EXPECT_EQ(stored["title"], c.title) << c.sent;
        EXPECT_EQ(stored["priority"], c.priority) << c.sent;
        EXPECT_FALSE(stored.contains("extras")) << c.sent;
        // Nanoseconds without their trailing zeros: 1 to 9 fractional digits, or none.
        EXPECT_TRUE(std::regex_match(stored["date"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)")))
            << stored["date"];
    }

    // Three messages are stored and two fit the page, so a next link must appear. It continues
    // below the last id served, 2, and its ampersand arrives in escaped form.
    auto [status, page] = fake.request("GET", "/message?limit=2", "", "C.tok-en_1");
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find(R"(/message?limit=2\u0026since=2")"), std::string::npos) << page;
}
