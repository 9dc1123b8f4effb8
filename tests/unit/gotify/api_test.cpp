/*
 * Exercises the Gotify HTTP client over real loopback connections. A typical test starts an
 * HttpServer, gives it single routes or a GotifyLike that imitates the service, calls a client
 * method or catch_up, and then compares both the result and the requests the server recorded.
 * Single client calls report failures as texts that name the path and the stage that failed, so
 * those texts are checked exactly or by prefix, while catch_up reduces a failure to nullopt. Proxy
 * settings come from the process environment, which the fixture clears before each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "norvane/version.hpp"
#include "gotify/api.hpp"
#include "support/gotify_like.hpp"
#include "support/http_server.hpp"

using namespace norvane::gotify;
using norvane::test::GotifyLike;
using norvane::test::HttpServer;
using norvane::test::Response;

namespace {

const std::string token = "CT0k3n.sec-ret_9";  // the letters of a real token: . - _ too

// Binary mode keeps the bytes as stored, which matters where a file's content is compared inside
// an error text. A file that cannot be opened gives an empty string, so the mistake shows up later
// as an unexpected body.
std::string data_file(const std::string& name) {
    std::ifstream in(std::string(NORVANE_TEST_DATA) + "/gotify/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives the targets in recorded order, query included, so one comparison checks which requests
// were sent, how many and in what order.
std::vector<std::string> targets(const HttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
}

// Throws when the client cannot be created, which fails the test with the client's own error text.
// Tests that expect creation to fail call GotifyClient::create themselves.
GotifyClient client_for(const std::string& base, const std::string& tok = token) {
    auto c = GotifyClient::create(base, tok);
    if (!c) throw std::runtime_error(c.error());
    return std::move(c).value();
}

// A Gotify-like server with two applications and `count` messages (ids 1..count).
void fill(GotifyLike& g, int count) {
    g.add_application(GotifyLike::application_json(1, "Backups", "nightly jobs"));
    g.add_application(GotifyLike::application_json(7, "监控", "", 5));
    // Odd ids belong to application 1 and even ids to application 7, and only the newest message
    // carries extras. With a count of 60, message 60 is in application 7 with priority 60 % 11 =
    // 5.
    for (int id = 1; id <= count; ++id)
        g.add_message(
            id, GotifyLike::message_json(id, id % 2 ? 1 : 7, "body " + std::to_string(id), "", id % 11,
                                         "2026-12-19T22:41:07.5045044+01:00",
                                         id == count ? R"({"client::display":{"contentType":"text/plain"}})" : ""));
}

// An https proxy on 127.0.0.1: answers each CONNECT with "200 Connection established" and then
// passes the bytes both ways between the client and the target it names.
class ConnectProxy {
public:
    // Port 0 lets the system pick a free port. The acceptor is already listening when its
    // constructor returns, so url() is usable before the thread reaches its first accept.
    ConnectProxy() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        // Started in the body rather than the initializer list: thread_ is declared before
        // stopping_, mutex_ and requests_, and serve() uses all three, so they must exist before
        // it runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectProxy() {
        // A blocking accept does not notice a close from another thread: wake it with a connection.
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket wake(io_);
        // The flag is set before this connection is made, so the accept it completes sees
        // stopping_ and serve() returns. If a tunnel is still open, the connection waits in the
        // backlog and the join below lasts until that tunnel ends.
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    // The scheme is http although the traffic is https: the client speaks plain HTTP to the proxy
    // and runs TLS inside the tunnel.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    // Returns a copy made under the lock, because the proxy thread may append while a test reads.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    using tcp = boost::asio::ip::tcp;

    // Handles one client at a time: the next accept comes only after both directions of the
    // current tunnel have ended. A failed accept ends the loop, while a failed read or connect
    // only drops that client.
    void serve() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket client(io_);
            acceptor_.accept(client, ec);
            if (ec || stopping_) return;
            boost::asio::streambuf head;
            boost::asio::read_until(client, head, "\r\n\r\n", ec);
            if (ec) continue;
            std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
            {
                std::lock_guard lock(mutex_);
                // Keeps the request line without its headers, and does so before connecting to the
                // target, so a CONNECT whose target refuses is recorded too.
                requests_.push_back(text.substr(0, text.find("\r\n")));
            }
            // "CONNECT 127.0.0.1:PORT HTTP/1.1"
            const auto host_start = text.find(' ') + 1;
            const auto colon = text.find(':', host_start);
            const auto port = text.substr(colon + 1, text.find(' ', colon) - colon - 1);
            tcp::socket target(io_);
            boost::asio::connect(target, tcp::resolver(io_).resolve(text.substr(host_start, colon - host_start), port),
                                 ec);
            // Leaving the iteration closes the client socket without any reply, so the client sees
            // a dropped connection and no "200".
            if (ec) continue;
            boost::asio::write(client, boost::asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")),
                               ec);
            // A tunnel needs both directions at once, and each pipe blocks in its read, so one
            // runs on a second thread. That thread holds the two sockets by reference and must be
            // joined before they go out of scope.
            std::thread up([&] { pipe(client, target); });
            pipe(target, client);
            up.join();
        }
    }
    // Copies one direction until a read or write fails, end of stream included. It then shuts down
    // both sockets completely, which wakes the opposite pipe from its blocking read; without that,
    // the join in serve() could wait forever.
    static void pipe(tcp::socket& from, tcp::socket& to) {
        char buf[16384];
        boost::system::error_code ec;
        for (;;) {
            const std::size_t n = from.read_some(boost::asio::buffer(buf), ec);
            // The write reuses ec, so the code is tested once for the read and again after the
            // write.
            if (ec || boost::asio::write(to, boost::asio::buffer(buf, n), ec) != n || ec) break;
        }
        // Errors are ignored here: the opposite pipe may already have shut down the same sockets.
        to.shutdown(tcp::socket::shutdown_both, ec);
        from.shutdown(tcp::socket::shutdown_both, ec);
    }

    // Declared first because the acceptor is built on it, and members are destroyed in reverse
    // order, so the context outlives the acceptor.
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    // Atomic because the destructor's thread writes it while the serving thread reads it.
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Shared by the tests of this suite. There is no TearDown: a variable one test sets stays in the
// process until the next SetUp removes it.
class Api : public ::testing::Test {
protected:
    // Requests must reach the local servers, whatever proxy the machine is set up with.
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
};

}  // namespace

TEST_F(Api, CatchUpAgainstAGotifyLikeServer) {
    HttpServer server;
    GotifyLike gotify(token);
    // Ten more messages than the 50 that catch_up asks for, so the page has to end early: newest
    // first, it runs from id 60 down to 60 - 50 + 1 = 11.
    fill(gotify, 60);
    gotify.install(server);

    auto result = catch_up(server.base_url(), token, std::nullopt);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->apps.size(), 2u);
    EXPECT_EQ(result->apps[1].name, "监控");
    ASSERT_EQ(result->msgs.size(), 50u);
    EXPECT_EQ(result->msgs.front().id, 60);
    EXPECT_EQ(result->msgs.back().id, 11);
    EXPECT_EQ(result->msgs.front().extras.members().size(), 1u);
    EXPECT_EQ(result->status_line, server.base_url());
    // Order matters here: health is asked first, then the applications, then the messages. With no
    // starting id the message query has no "since".
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/health", "/application", "/message?limit=50"}));

    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
        EXPECT_EQ(r.header("User-Agent"), std::string("norvane/") + norvane::version);
        EXPECT_EQ(r.header("Accept"), "*/*");
    }
}

TEST_F(Api, BaseUrlTrailingSlashesAndBasePath) {
    HttpServer server;
    GotifyLike gotify(token);
    fill(gotify, 2);
    gotify.install(server);
    // The same service answers at the root and under /sub, so only the recorded targets tell
    // whether the base path was kept.
    gotify.install(server, "/sub");

    // Every trailing slash is dropped, not just one: "/sub////" must give "/sub/health", and "///"
    // must give "/health" rather than a path with doubled slashes.
    const std::pair<std::string, std::string> cases[] = {{"", ""},         {"/", ""},         {"///", ""},
                                                         {"/sub", "/sub"}, {"/sub/", "/sub"}, {"/sub////", "/sub"}};
    for (const auto& [suffix, path] : cases) {
        // The server accumulates requests, so each case starts from an empty record.
        server.clear_requests();
        const std::string base = server.base_url() + suffix;
        auto result = catch_up(base, token, std::nullopt);
        ASSERT_TRUE(result.has_value()) << base;
        EXPECT_EQ(result->status_line, server.base_url() + path);
        EXPECT_EQ(targets(server),
                  (std::vector<std::string>{path + "/health", path + "/application", path + "/message?limit=50"}))
            << base;
        EXPECT_EQ(client_for(base).base_url(), server.base_url() + path);
    }
}

TEST_F(Api, MessagePathAndSince) {
    HttpServer server;
    GotifyLike gotify(token);
    fill(gotify, 30);
    gotify.install(server);
    auto client = client_for(server.base_url());

    // Only a positive id is sent as "since"; an absent, zero or negative one asks for the newest
    // page.
    const std::pair<std::optional<std::int64_t>, std::string> cases[] = {
        {std::nullopt, "/message?limit=50"},
        {0, "/message?limit=50"},
        {-5, "/message?limit=50"},
        {17, "/message?since=17&limit=50"},
    };
    for (const auto& [since, path] : cases) {
        server.clear_requests();
        auto msgs = client.messages(since, 50);
        ASSERT_TRUE(msgs.ok()) << msgs.error();
        EXPECT_EQ(targets(server), std::vector<std::string>{path});
    }
    // The server pages backwards: since 17 gives the messages below 17, newest first.
    auto older = client.messages(17, 50);
    ASSERT_TRUE(older.ok());
    // The id itself is excluded, so ids 16 down to 1 remain: 16 messages, fewer than the limit.
    ASSERT_EQ(older->size(), 16u);
    EXPECT_EQ(older->front().id, 16);
    // The largest 64-bit id and 32-bit limit must be printed in full, with no wrap or sign change.
    EXPECT_EQ(message_path(9223372036854775807LL, 4294967295u), "/message?since=9223372036854775807&limit=4294967295");
    // A limit of 201 is sent as given, and the refusal comes from the server. rfind with position
    // 0 can match only at the start, so a result of 0 means that the text begins with this prefix;
    // later tests use the same check.
    EXPECT_EQ(client.messages(std::nullopt, 201).error().rfind("/message?limit=201: HTTP 400 Bad Request body=", 0),
              0u);
}

TEST_F(Api, MessageListForms) {
    HttpServer server;
    const std::string one = GotifyLike::message_json(5, 1, "m", "t", 1, "2026-12-18T00:00:00Z");
    auto client = client_for(server.base_url());
    // A bare array is accepted, even with the same message in it twice. An object that has paging
    // but no messages, a plain null, and text after a complete document are parse errors.
    const std::pair<std::string, bool> cases[] = {
        {"[" + one + "," + one + "]", true},
        {data_file("messages_page.json"), true},
        {data_file("messages_last_page.json"), true},
        {R"({"paging":{"size":0,"since":0,"limit":50}})", false},
        {"null", false},
        {"{\"messages\":[" + one + "]} trailing", false},
    };
    for (const auto& [body, valid] : cases) {
        server.route("/message?limit=50", Response::json(200, body));
        auto msgs = client.messages(std::nullopt, 50);
        EXPECT_EQ(msgs.ok(), valid) << body;
        if (!valid) {
            EXPECT_EQ(msgs.error().rfind("/message?limit=50 parse: ", 0), 0u) << msgs.error();
        }
    }
}

TEST_F(Api, StatusErrorTexts) {
    HttpServer server;
    auto client = client_for(server.base_url());
    const std::string unauthorized(GotifyLike::unauthorized_body);
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string error;
    };
    // A 401 or 403 means "token rejected" for applications and messages, and the body is left out.
    // For /health the same statuses are reported like any other, with the body. A code without a
    // standard name still gives a complete text.
    const Case cases[] = {
        {"/health", 401, unauthorized, "/health: HTTP 401 Unauthorized body=" + unauthorized},
        {"/health", 403, "no", "/health: HTTP 403 Forbidden body=no"},
        {"/health", 500, data_file("health_down.json"),
         "/health: HTTP 500 Internal Server Error body=" + data_file("health_down.json")},
        {"/health", 503, "", "/health: HTTP 503 Service Unavailable body="},
        {"/health", 599, "x", "/health: HTTP 599 <unknown status code> body=x"},
        {"/health", 302, "moved", "/health: HTTP 302 Found body=moved"},  // a redirect without Location
        {"/application", 401, unauthorized, "/application: HTTP 401 Unauthorized — token rejected"},
        {"/application", 403, unauthorized, "/application: HTTP 403 Forbidden — token rejected"},
        {"/application", 404, "nope", "/application: HTTP 404 Not Found body=nope"},
        {"/message?limit=50", 401, "", "/message?limit=50: HTTP 401 Unauthorized — token rejected"},
        {"/message?limit=50", 400, data_file("error_400_limit.json"),
         "/message?limit=50: HTTP 400 Bad Request body=" + data_file("error_400_limit.json")},
    };
    for (const auto& c : cases) {
        server.route(c.target, Response::json(c.status, c.body));
        // Starts empty, so a case whose target matches none of the calls below fails the
        // comparison instead of passing unnoticed.
        std::string error;
        if (c.target == "/health") error = client.health().error();
        if (c.target == "/application") error = client.applications().error();
        if (c.target == "/message?limit=50") error = client.messages(std::nullopt, 50).error();
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(Api, ParseErrorTexts) {
    HttpServer server;
    auto client = client_for(server.base_url());
    server.route("/health", Response::json(200, R"({"health":"green"})"));
    EXPECT_EQ(client.health().error().rfind("/health parse: missing field `database`", 0), 0u);
    server.route("/health", Response::json(200, "<html>ok</html>"));
    EXPECT_EQ(client.health().error().rfind("/health parse: ", 0), 0u);
    server.route("/application", Response::json(200, R"({"id":1,"name":"a"})"));
    EXPECT_EQ(client.applications().error().rfind("/application parse: invalid type: object", 0), 0u);
    server.route("/application", Response::json(200, R"([{"id":1}])"));
    EXPECT_EQ(client.applications().error().rfind("/application parse: missing field `name`", 0), 0u);
    // The parser has to give up at its depth limit instead of descending 300000 levels. The 129th
    // bracket is the first one too deep, and the reported column, 130, is just after it.
    server.route("/health", Response::json(200, std::string(300000, '[') + std::string(300000, ']')));
    EXPECT_EQ(client.health().error(), "/health parse: nesting deeper than 128 levels at line 1 column 130");
}

TEST_F(Api, ErrorExcerpts) {
    HttpServer server;
    auto client = client_for(server.base_url());
    const std::string ellipsis = "…";
    const std::string two_byte = "é";
    // The excerpt holds at most 200 bytes, is cut only between characters, and gets the ellipsis
    // only when something was cut. After 198 bytes the two-byte é ends exactly at 200 and stays.
    // The three-byte 监 fits after 197 bytes, but after 198 it would reach 201, so the cut falls
    // back to 198. In the last case each of the two bad bytes gets its own replacement character.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'b'), std::string(200, 'b') + ellipsis},
        {std::string(1000, 'c'), std::string(200, 'c') + ellipsis},
        // é would take bytes 200 and 201: the cut falls before it.
        {std::string(199, 'd') + two_byte + "tail", std::string(199, 'd') + ellipsis},
        {std::string(198, 'e') + two_byte + "tail", std::string(198, 'e') + two_byte + ellipsis},
        {std::string(197, 'f') + "监" + "tail", std::string(197, 'f') + "监" + ellipsis},
        {std::string(198, 'g') + "监" + "tail", std::string(198, 'g') + ellipsis},
        // Bytes that are no UTF-8 are shown as U+FFFD, never passed on raw.
        {"bad \xFF\xC3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
    };
    for (const auto& [body, excerpt] : cases) {
        server.route("/health", Response::json(500, body));
        EXPECT_EQ(client.health().error(), "/health: HTTP 500 Internal Server Error body=" + excerpt);
    }
}

TEST_F(Api, BodyReadFailureWinsOverStatus) {
    HttpServer server;
    auto client = client_for(server.base_url());
    // The server announces more than it sends. Although the status is already known to be 500, the
    // error must speak of the broken body, not of the status.
    Response cut = Response::json(500, "partial");
    cut.truncate_body = true;
    server.route("/health", cut);
    EXPECT_EQ(client.health().error().rfind("/health body read failed: ", 0), 0u) << client.health().error();
    cut.status = 200;
    server.route("/application", cut);
    EXPECT_EQ(client.applications().error().rfind("/application body read failed: ", 0), 0u);
}

TEST_F(Api, RequestFailures) {
    // The inner block destroys its server, which leaves an address where nothing should be
    // listening.
    std::string closed_base;
    {
        HttpServer gone;
        closed_base = gone.base_url();
    }
    HttpServer server;
    server.route("/health", Response::json(200, data_file("health_green.json")));
    const std::string host_port = "127.0.0.1:" + std::to_string(server.port());
    const std::string cases[] = {closed_base, "", host_port, "ftp://" + host_port, "file:///etc", "http://"};
    for (const auto& base : cases) {
        auto client = GotifyClient::create(base, token);
        // Creation does not reject an unusable base URL; the fault appears at the first request,
        // as a failed request.
        ASSERT_TRUE(client.ok()) << base;
        auto health = client->health();
        ASSERT_FALSE(health.ok()) << base;
        EXPECT_EQ(health.error().rfind("/health request failed: ", 0), 0u) << base << " -> " << health.error();
        EXPECT_EQ(catch_up(base, token, std::nullopt), std::nullopt);
    }
    // Two of the bases name this live server, without a scheme and with ftp. A count of zero shows
    // that neither was quietly tried as http.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Api, InvalidTokenFailsBeforeAnyRequest) {
    // The length is given for the token with a zero byte because a plain literal would end at that
    // byte and become the harmless "sec".
    const std::string bad[] = {"sec\nret",   "sec\rret",   std::string("sec\0ret", 7),
                               "sec\x7Fret", "sec\x01ret", "secret\r\n"};
    HttpServer server;
    GotifyLike gotify(token);
    gotify.install(server);
    for (const auto& t : bad) {
        auto client = GotifyClient::create(server.base_url(), t);
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().rfind("invalid token: ", 0), 0u) << client.error();
        // Each bad token begins with "sec", so finding these letters in the message would mean
        // that part of the token was printed.
        EXPECT_EQ(client.error().find("sec"), std::string::npos) << "the token leaks: " << client.error();
        EXPECT_EQ(catch_up(server.base_url(), t, std::nullopt), std::nullopt);
    }
    EXPECT_EQ(server.request_count(), 0u);
    // A tab and non-ASCII letters are accepted, unlike the other control characters above, and an
    // empty token is no creation error either.
    EXPECT_TRUE(GotifyClient::create(server.base_url(), "with\ttab and ünïcode").ok());
    EXPECT_TRUE(GotifyClient::create(server.base_url(), "").ok());
}

TEST_F(Api, CatchUpStopsAtTheFirstFailure) {
    HttpServer server;
    GotifyLike gotify(token);
    fill(gotify, 3);
    gotify.install(server);
    struct Case {
        const char* what;
        int health_status;
        std::string health_body;
        std::string token;
        std::vector<std::string> sent;
    };
    const std::vector<std::string> health_only = {"/health"};
    // Only the exact word "green" in the health field lets the catch-up go on; a 200 status is not
    // enough. The wrong token gets past /health and is refused at /application, so that case
    // records two requests.
    const Case cases[] = {
        {"database down", 500, data_file("health_down.json"), token, health_only},
        {"orange with 200", 200, R"({"health":"orange","database":"green"})", token, health_only},
        {"Green in another case", 200, R"({"health":"Green","database":"green"})", token, health_only},
        {"health unreadable", 200, R"({"health":"green"})", token, health_only},
        {"wrong token", 200, data_file("health_green.json"), "wrong", {"/health", "/application"}},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        gotify.set_health(c.health_status, c.health_body);
        EXPECT_EQ(catch_up(server.base_url(), c.token, std::nullopt), std::nullopt) << c.what;
        EXPECT_EQ(targets(server), c.sent) << c.what;
    }

    // A broken message list fails the whole catch-up even after health and applications passed.
    gotify.set_health(200, R"({"health":"green","database":"red"})");
    server.route("/message?limit=50", Response::json(200, R"([{"id":1}])"));
    EXPECT_EQ(catch_up(server.base_url(), token, std::nullopt), std::nullopt);
}

TEST_F(Api, CatchUpWithNoMessages) {
    HttpServer server;
    GotifyLike gotify(token);
    gotify.install(server, "/gotify");
    // An account without applications or messages is a successful catch-up with empty lists,
    // distinct from nullopt. The base path and the starting id must both reach the message query.
    auto result = catch_up(server.base_url() + "/gotify/", token, 17);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->apps.empty());
    EXPECT_TRUE(result->msgs.empty());
    EXPECT_EQ(result->status_line, server.base_url() + "/gotify");
    EXPECT_EQ(targets(server).back(), "/gotify/message?since=17&limit=50");
}

TEST_F(Api, RedirectsAreFollowedWithoutCarryingTheTokenAway) {
    HttpServer server;
    HttpServer elsewhere;
    GotifyLike gotify(token);
    gotify.install(server, "/real");
    gotify.install(elsewhere);
    server.route("/health", Response::redirect("/real/health", 301));
    // The second server differs only in its port, which is enough to make it another origin.
    server.route("/application", Response::redirect(elsewhere.base_url() + "/application", 307));

    auto client = client_for(server.base_url());
    ASSERT_TRUE(client.health().ok());
    EXPECT_EQ(targets(server), (std::vector<std::string>{"/health", "/real/health"}));
    // Within the same origin the token is sent again after the redirect.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + token);

    // Another origin is not given the token; this server then rejects the request.
    EXPECT_EQ(client.applications().error(), "/application: HTTP 401 Unauthorized — token rejected");
    // Fatal on mismatch, because the next line indexes the first request.
    ASSERT_EQ(elsewhere.request_count(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].has_header("Authorization"));

    // A target that redirects to itself must end in an error. It counts as a failed request,
    // unlike a redirect without Location, which is reported by its status.
    server.route("/loop", Response::redirect("/loop"));
    server.route("/health", Response::redirect("/loop"));
    EXPECT_EQ(client.health().error().rfind("/health request failed: ", 0), 0u);
}

TEST_F(Api, SelfSignedHttpsIsRejected) {
    HttpServer server(HttpServer::Options{.tls = true});
    GotifyLike gotify(token);
    gotify.install(server);
    auto client = client_for(server.base_url());
    auto health = client.health();
    ASSERT_FALSE(health.ok());
    EXPECT_EQ(health.error().rfind("/health request failed: ", 0), 0u) << health.error();
    EXPECT_NE(health.error().find("certificate"), std::string::npos) << health.error();
    // The TLS handshake fails before any HTTP is sent, so the server has seen neither a request
    // nor the token.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Api, ProxyFromTheEnvironment) {
    HttpServer proxy;
    proxy.handle("/health", [](const norvane::test::RecordedRequest&) { return Response::json(500, "x"); });
    // The reserved .invalid domain does not resolve, so a good answer can only have come through
    // the proxy. A proxied request carries the whole URL as its target, hence this route beside
    // the plain "/health".
    proxy.route("http://gotify.invalid/health", Response::json(200, R"({"health":"green","database":"green"})"));
    setenv("http_proxy", proxy.base_url().c_str(), 1);
    auto client = client_for("http://gotify.invalid");
    auto health = client.health();
    ASSERT_TRUE(health.ok()) << health.error();
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://gotify.invalid/health");

    // Straight to the proxy's own address: once through the proxy, once past it by no_proxy.
    proxy.clear_requests();
    (void)client_for(proxy.base_url()).health();
    setenv("no_proxy", "127.0.0.1", 1);
    (void)client_for(proxy.base_url()).health();
    // The form of the target tells the two routes apart: the full URL went through the proxy, the
    // bare path went directly. Both answers are 500 and are ignored.
    EXPECT_EQ(targets(proxy), (std::vector<std::string>{proxy.base_url() + "/health", "/health"}));
}

// The three time-out cases wait for the 10 s bound; each is its own ctest test so they overlap.
TEST_F(Api, TimeoutBeforeTheHead) {
    HttpServer server;
    Response slow = Response::json(200, data_file("health_green.json"));
    // Well beyond the 10 s bound, so the client gives up first. With no head received, the timeout
    // counts as a failed request.
    slow.stall_before_head = std::chrono::seconds(30);
    server.route("/health", slow);
    auto health = client_for(server.base_url()).health();
    ASSERT_FALSE(health.ok());
    EXPECT_EQ(health.error().rfind("/health request failed: ", 0), 0u) << health.error();
    EXPECT_NE(health.error().find("timed out"), std::string::npos) << health.error();
}

TEST_F(Api, TimeoutInTheBody) {
    HttpServer server;
    Response slow = Response::json(200, "[" + GotifyLike::application_json(1, "a") + "]");
    // Here the head has arrived before the stall, so the same timeout is reported as a failed body
    // read.
    slow.stall_mid_body = std::chrono::seconds(30);
    server.route("/application", slow);
    auto apps = client_for(server.base_url()).applications();
    ASSERT_FALSE(apps.ok());
    EXPECT_EQ(apps.error().rfind("/application body read failed: ", 0), 0u) << apps.error();
    EXPECT_NE(apps.error().find("timed out"), std::string::npos) << apps.error();
}

TEST_F(Api, HeadAndBodyEachHaveTheirOwnBound) {
    // 6 s to the head and 6 s more in the body: past 10 s in all, within each bound.
    HttpServer server;
    Response slow = Response::json(200, data_file("health_green.json"));
    slow.stall_before_head = std::chrono::seconds(6);
    slow.stall_mid_body = std::chrono::seconds(6);
    server.route("/health", slow);
    auto health = client_for(server.base_url()).health();
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_EQ(health->health, "green");
}

TEST_F(Api, HttpsProxyStatusLineIsNotTheAnswer) {
    // The proxy's "200 Connection established" comes first; the failure after it (here the
    // server's untrusted certificate) is a failed request, not a failed body read.
    HttpServer server(HttpServer::Options{.tls = true});
    GotifyLike gotify(token);
    gotify.install(server);
    ConnectProxy proxy;
    setenv("https_proxy", proxy.url().c_str(), 1);
    auto health = client_for(server.base_url()).health();
    ASSERT_FALSE(health.ok());
    EXPECT_EQ(health.error().rfind("/health request failed: ", 0), 0u) << health.error();
    EXPECT_NE(health.error().find("certificate"), std::string::npos) << health.error();
    // Exactly one CONNECT shows that the request really went through the proxy and was not
    // repeated after the certificate was refused.
    EXPECT_EQ(proxy.requests(),
              (std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"}));
}

TEST_F(Api, BodiesAreBoundedWhileTheyArrive) {
    HttpServer server;
    auto client = client_for(server.base_url());
    const std::string bound = std::to_string(max_body_bytes);
    struct Case {
        std::size_t size;
        bool truncated;  // announced longer than sent
        const char* error_start;
    };
    // A body of exactly the bound, 16 * 1024 * 1024 = 16777216 bytes, is read whole and fails only
    // as JSON, being all spaces; one byte more is refused. In the third case the size error must
    // win over the early end of the body, which shows that the bound applies before the end is
    // reached.
    const Case cases[] = {
        {max_body_bytes, false, "/message?limit=50 parse: "},
        {max_body_bytes + 1, false, "/message?limit=50 body read failed: body larger than 16777216 bytes"},
        {3 * max_body_bytes, true, "/message?limit=50 body read failed: body larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        // The resize below cuts the "x" off again, so the body sent is c.size spaces.
        Response big = Response::json(200, std::string(c.size, ' ') + "x");
        big.body.resize(c.size);
        big.truncate_body = c.truncated;
        server.route("/message?limit=50", big);
        auto msgs = client.messages(std::nullopt, 50);
        ASSERT_FALSE(msgs.ok()) << c.size;
        EXPECT_EQ(msgs.error().rfind(c.error_start, 0), 0u) << c.size << ": " << msgs.error();
    }
    // The bound holds for an error status too, whose excerpt would otherwise need the body whole.
    server.route("/health", Response::json(503, std::string(max_body_bytes + 1, 'x')));
    EXPECT_EQ(client.health().error(), "/health body read failed: body larger than " + bound + " bytes");
}
