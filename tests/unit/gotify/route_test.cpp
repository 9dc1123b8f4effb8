// How REST and the stream reach the server: through a real HTTP proxy on 127.0.0.1 (tunnels,
// credentials, refusals), and with the trust a user gave one server (a pinned self-signed
// certificate, a private CA file), against real TLS servers with certificates made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gotify/api.hpp"
#include "gotify/sign_in.hpp"
#include "gotify/websocket.hpp"
#include "support/connect_proxy.hpp"
#include "support/gotify_like.hpp"
#include "support/http_server.hpp"
#include "support/log_capture.hpp"
#include "support/stream_run.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_server.hpp"

using namespace std::chrono_literals;
using namespace norvane;
using test::ConnectProxy;
using test::WsServer;

namespace {

constexpr const char* token = "Ctok.12-3_x";
constexpr const char* proxy_password = "pr0xy-s3cret";

// The proxy variables of this test process (each test case runs in a process of its own).
class ProxyEnvironment {
public:
    ProxyEnvironment(const std::string& https, const std::string& http, const std::string& no_proxy = "") {
        // The workers' log tap goes in first, so that a LogCapture made later sees every line.
        test::LogTap::get();
        for (const char* name :
             {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        if (!https.empty()) setenv("https_proxy", https.c_str(), 1);
        if (!http.empty()) setenv("http_proxy", http.c_str(), 1);
        if (!no_proxy.empty()) setenv("no_proxy", no_proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) unsetenv(name);
    }
};

void serve_gotify(test::HttpServer& server) {
    static test::GotifyLike gotify(token);
    gotify.add_application(test::GotifyLike::application_json(1, "app"));
    gotify.install(server);
}

std::string open_text(const std::string& sha256) {
    return gotify::fingerprint_text(sha256);
}

}  // namespace

TEST(ProxyRoute, RestAndStreamReachTheServerOnlyThroughTheProxyWithItsCredentials) {
    // "gotify.test" resolves nowhere but in the proxy: every answer below came through it.
    test::HttpServer rest;
    serve_gotify(rest);
    WsServer stream;
    ConnectProxy proxy({.user = "alice", .password = proxy_password, .hosts = {{"gotify.test", "127.0.0.1"}}});
    ProxyEnvironment env(proxy.url(), proxy.url());
    test::LogCapture log;

    auto caught_up = gotify::catch_up(rest.base_url("gotify.test"), token, std::nullopt);
    ASSERT_TRUE(caught_up.has_value());
    EXPECT_EQ(caught_up->apps.size(), 1u);

    stream.set_on_open([](test::WsConnection& c) { c.drop(); });
    {
        test::Worker worker({.base_url = "http://gotify.test:" + std::to_string(stream.port()), .sleeps = 1});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.channel(2).at(0), "connected");
    }
    ASSERT_EQ(stream.handshakes().size(), 1u);
    EXPECT_EQ(stream.handshakes()[0].header("Authorization"), std::string("Bearer ") + token);

    const std::string expected_authorization = "Basic YWxpY2U6cHIweHktczNjcmV0";  // alice:pr0xy-s3cret
    bool saw_connect = false, saw_rest = false;
    for (const auto& r : proxy.requests()) {
        EXPECT_EQ(r.authorization, expected_authorization) << r.method << " " << r.target;
        EXPECT_EQ(r.answered, 200);
        if (r.method == "CONNECT") saw_connect = r.target == "gotify.test:" + std::to_string(stream.port());
        if (r.method == "GET") saw_rest = true;
    }
    EXPECT_TRUE(saw_connect);
    EXPECT_TRUE(saw_rest);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(proxy_password), std::string::npos) << line;
        EXPECT_EQ(line.find("YWxpY2U6cHIweHktczNjcmV0"), std::string::npos) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }

    // no_proxy sends both around the proxy; "gotify.test" then cannot be reached at all.
    ProxyEnvironment around(proxy.url(), proxy.url(), ".test");
    const auto before = proxy.requests().size();
    EXPECT_FALSE(gotify::catch_up(rest.base_url("gotify.test"), token, std::nullopt).has_value());
    EXPECT_EQ(proxy.requests().size(), before);
}

TEST(ProxyRoute, WssTunnelsAndTheServerNotTheProxyIsVerified) {
    auto identity = test::make_tls_identity("gotify.test");
    WsServer stream({.tls = identity});
    stream.set_on_open([](test::WsConnection& c) { c.drop(); });
    ConnectProxy proxy({.hosts = {{"gotify.test", "127.0.0.1"}}});
    ProxyEnvironment env(proxy.url(), "");
    test::Worker worker({.base_url = stream.base_url("", "gotify.test"), .sleeps = 1, .roots = {identity.cert_der}});
    ASSERT_TRUE(worker.wait_finished());
    EXPECT_EQ(worker.channel(2).at(0), "connected");
    ASSERT_EQ(stream.handshakes().size(), 1u);
    EXPECT_EQ(stream.handshakes()[0].sni, "gotify.test");
    EXPECT_EQ(proxy.connects(), 1u);
}

TEST(ProxyRoute, ARefusedTunnelIsLoggedWithItsStatusAndReportedToTheWindow) {
    struct Case {
        const char* name;
        ConnectProxy::Options options;
        bool credentials;  // the variables name the proxy with them
        int status;
    } cases[] = {
        {"no credentials", {.user = "alice", .password = proxy_password}, false, 407},
        {"wrong credentials", {.user = "alice", .password = "other"}, false, 407},
        {"forbidden", {.refuse_with = 403}, true, 403},
        {"bad gateway", {.refuse_with = 502}, true, 502},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxy proxy(c.options);
        std::string named = proxy.url(false);
        if (c.options.password == "other")
            named = "http://alice:" + std::string(proxy_password) + "@127.0.0.1:" + std::to_string(proxy.port());
        ProxyEnvironment env(named, named);
        test::LogCapture log;
        test::Worker worker({.base_url = "https://gotify.test:1", .sleeps = 1});
        ASSERT_TRUE(worker.wait_finished());
        const std::string display = "http://127.0.0.1:" + std::to_string(proxy.port());
        const std::string line =
            test::event("websocket: proxy refused the tunnel", {{"proxy", display}, {"status", c.status}});
        EXPECT_EQ(log.count({line}), 1u) << log.dump();
        EXPECT_EQ(worker.channel(1).at(0), "lost 1");  // the usual back-off follows

        // REST over https tunnels too and says who refused.
        auto client = gotify::GotifyClient::create("https://gotify.test:1", token);
        ASSERT_TRUE(client);
        auto health = client->health();
        ASSERT_FALSE(health);
        EXPECT_NE(
            health.error().find("proxy refused the tunnel: HTTP " + std::to_string(c.status) + " from " + display),
            std::string::npos)
            << health.error();
        // The server dialog's checks tell the proxy's refusal from the server's.
        EXPECT_EQ(gotify::check_health("https://gotify.test:1").failure, gotify::SetupFailure::proxy_refused);
        if (c.status == 407) {
            EXPECT_EQ(gotify::check_health("http://gotify.test:1").failure, gotify::SetupFailure::proxy_refused);
        }
        for (const auto& line : log.lines()) EXPECT_EQ(line.find(proxy_password), std::string::npos) << line;
    }
}

TEST(ProxyRoute, TheWindowLearnsTheProxysStatus) {
    ConnectProxy proxy({.refuse_with = 407});
    ProxyEnvironment env(proxy.url(), proxy.url());
    auto [tx, rx] = gotify::row_channel();
    gotify::StreamHooks hooks;
    int sleeps = 0;
    hooks.sleep = [&](std::chrono::seconds) { ++sleeps; };
    hooks.keep_running = [&] { return sleeps < 1; };
    gotify::stream_worker(std::move(tx), "http://gotify.test:1", token, {}, hooks);
    auto event = rx.try_recv_event();
    ASSERT_TRUE(event.has_value());
    auto status = std::get<gotify::StreamStatus>(*event);
    EXPECT_EQ(status.state, gotify::LinkState::lost);
    EXPECT_EQ(status.problem, gotify::LinkProblem::proxy_refused);
    EXPECT_EQ(status.proxy_status, 407);
}

TEST(ServerTrust, SelfSignedIsRefusedThenTrustedByItsFingerprintAndRefusedWhenItChanges) {
    ProxyEnvironment env("", "");
    auto first = test::make_tls_identity("localhost");
    auto second = test::make_tls_identity("localhost");

    // The probe says what the certificate is and never sends a request.
    test::HttpServer server({.identity = first});
    serve_gotify(server);
    const std::string base = server.base_url("localhost");
    auto info = gotify::probe_certificate(base);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->subject, "CN=localhost");
    EXPECT_EQ(info->issuer, "CN=localhost");
    EXPECT_EQ(info->sha256, first.sha256);
    EXPECT_FALSE(info->verifies);
    EXPECT_EQ(info->problem, "self-signed certificate");
    EXPECT_NE(info->not_before.find(" UTC"), std::string::npos);
    EXPECT_EQ(server.request_count(), 0u);

    auto untrusted = gotify::check_health(base);
    EXPECT_EQ(untrusted.failure, gotify::SetupFailure::certificate_untrusted);
    ASSERT_TRUE(untrusted.certificate);
    EXPECT_EQ(untrusted.certificate->presented_sha256, first.sha256);

    const ServerTrust pinned{gotify::fingerprint_text(first.sha256), ""};  // the window's form works too
    EXPECT_TRUE(gotify::check_health(base, pinned).ok());
    ASSERT_TRUE(gotify::catch_up(base, token, std::nullopt, pinned).has_value());

    // The server shows another certificate now: refused with both fingerprints.
    test::HttpServer swapped({.identity = second});
    serve_gotify(swapped);
    const std::string swapped_base = swapped.base_url("localhost");
    auto changed = gotify::check_health(swapped_base, pinned);
    EXPECT_EQ(changed.failure, gotify::SetupFailure::certificate_changed);
    ASSERT_TRUE(changed.certificate);
    EXPECT_EQ(changed.certificate->trusted_sha256, first.sha256);
    EXPECT_EQ(changed.certificate->presented_sha256, second.sha256);
    EXPECT_NE(changed.detail.find(open_text(first.sha256)), std::string::npos) << changed.detail;
    EXPECT_NE(changed.detail.find(open_text(second.sha256)), std::string::npos) << changed.detail;
    std::optional<gotify::CertificateRefusal> refusal;
    EXPECT_FALSE(gotify::catch_up(swapped_base, token, std::nullopt, pinned, &refusal).has_value());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, gotify::CertificateRefusal::Kind::changed);
    EXPECT_EQ(refusal->presented_sha256, second.sha256);
    auto client = gotify::GotifyClient::create(swapped_base, token, pinned);
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->health());
    ASSERT_TRUE(client->certificate_refusal());
    EXPECT_EQ(client->certificate_refusal()->kind, gotify::CertificateRefusal::Kind::changed);
    EXPECT_EQ(swapped.request_count(), 0u);
}

TEST(ServerTrust, TheStreamTakesThePinAndReportsAChangedCertificate) {
    ProxyEnvironment env("", "");
    auto first = test::make_tls_identity("localhost");
    auto second = test::make_tls_identity("localhost");
    WsServer trusted({.tls = first});
    trusted.set_on_open([](test::WsConnection& c) { c.drop(); });
    const ServerTrust pin{first.sha256, ""};
    {
        test::LogCapture log;
        test::Worker refused({.base_url = trusted.base_url("", "localhost"), .sleeps = 1});
        ASSERT_TRUE(refused.wait_finished());
        EXPECT_EQ(refused.channel(1).at(0), "lost 1");
        EXPECT_EQ(log.count({"websocket: connect failed", "certificate verify failed: self-signed certificate"}), 1u)
            << log.dump();
    }
    {
        test::Worker worker({.base_url = trusted.base_url("", "localhost"), .sleeps = 1, .trust = pin});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.channel(2).at(0), "connected");
    }
    WsServer other({.tls = second});
    auto [tx, rx] = gotify::row_channel();
    gotify::StreamHooks hooks;
    int sleeps = 0;
    hooks.sleep = [&](std::chrono::seconds) { ++sleeps; };
    hooks.keep_running = [&] { return sleeps < 1; };
    test::LogCapture log;
    gotify::stream_worker(std::move(tx), other.base_url("", "localhost"), token, {}, hooks, nullptr, {}, pin);
    auto event = rx.try_recv_event();
    ASSERT_TRUE(event.has_value());
    auto status = std::get<gotify::StreamStatus>(*event);
    EXPECT_EQ(status.problem, gotify::LinkProblem::certificate_changed);
    EXPECT_EQ(status.trusted_sha256, first.sha256);
    EXPECT_EQ(status.presented_sha256, second.sha256);
    EXPECT_EQ(log.count({"websocket: connect failed", "certificate changed", open_text(second.sha256)}), 1u)
        << log.dump();
    EXPECT_EQ(other.handshakes().size(), 0u);
}

TEST(ServerTrust, APinnedCertificateForAnotherHostIsStillRefused) {
    ProxyEnvironment env("", "");
    auto elsewhere = test::make_tls_identity("other.example");
    const ServerTrust pin{elsewhere.sha256, ""};
    test::HttpServer server({.identity = elsewhere});
    serve_gotify(server);
    auto outcome = gotify::check_health(server.base_url("localhost"), pin);
    EXPECT_EQ(outcome.failure, gotify::SetupFailure::certificate_untrusted);
    EXPECT_NE(outcome.detail.find("hostname mismatch"), std::string::npos) << outcome.detail;

    WsServer stream({.tls = elsewhere});
    test::LogCapture log;
    test::Worker worker({.base_url = stream.base_url("", "localhost"), .sleeps = 1, .trust = pin});
    ASSERT_TRUE(worker.wait_finished());
    EXPECT_EQ(log.count({"websocket: connect failed", "hostname mismatch"}), 1u) << log.dump();
    EXPECT_EQ(stream.handshakes().size(), 0u);
}

TEST(ServerTrust, APrivateCaFileVouchesForItsServersOnly) {
    ProxyEnvironment env("", "");
    test::TempDir dir;
    auto ca = test::make_ca_identity("home");
    auto served = test::issue_identity(ca, "localhost");
    const std::string ca_path = (dir.path() / "home-ca.pem").string();
    std::ofstream(ca_path) << ca.cert_pem;
    const ServerTrust with_ca{"", ca_path};

    test::HttpServer server({.identity = served});
    serve_gotify(server);
    const std::string base = server.base_url("localhost");
    EXPECT_EQ(gotify::check_health(base).failure, gotify::SetupFailure::certificate_untrusted);
    EXPECT_TRUE(gotify::check_health(base, with_ca).ok());

    // Another CA's server is not vouched for by this file.
    auto stranger = test::issue_identity(test::make_ca_identity("stranger"), "localhost");
    test::HttpServer foreign({.identity = stranger});
    serve_gotify(foreign);
    EXPECT_EQ(gotify::check_health(foreign.base_url("localhost"), with_ca).failure,
              gotify::SetupFailure::certificate_untrusted);

    WsServer stream({.tls = served});
    stream.set_on_open([](test::WsConnection& c) { c.drop(); });
    test::Worker worker({.base_url = stream.base_url("", "localhost"), .sleeps = 1, .trust = with_ca});
    ASSERT_TRUE(worker.wait_finished());
    EXPECT_EQ(worker.channel(2).at(0), "connected");

    // A CA file that cannot be read is named in the error.
    auto missing = gotify::GotifyClient::create(base, token, ServerTrust{"", (dir.path() / "gone.pem").string()});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("gone.pem cannot be read"), std::string::npos) << missing.error();
}

TEST(ProxyRoute, AProxyThatStallsOrAnswersTooMuchCostsOneAttempt) {
    // The "proxy" here is the plain HTTP test server: it reads the CONNECT like any request.
    test::HttpServer stalling;
    test::Response never;
    never.stall_before_head = 10s;
    stalling.route("gotify.test:1", never);
    test::HttpServer chatty;
    test::Response huge;
    huge.headers.emplace_back("X-Padding", std::string(32 * 1024, 'x'));
    chatty.route("gotify.test:1", huge);
    struct Case {
        const char* name;
        test::HttpServer& proxy;
        const char* error;
    } cases[] = {
        {"no answer within the opening deadline", stalling, "no connection within 1s (TCP, TLS and upgrade)"},
        {"an answer head past the bound", chatty, "header limit exceeded"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment env(c.proxy.base_url(), "");
        test::LogCapture log;
        test::Worker worker({.base_url = "https://gotify.test:1", .sleeps = 1, .open_limit = 1s});
        ASSERT_TRUE(worker.wait_finished(5s));
        EXPECT_EQ(worker.channel(1).at(0), "lost 1");
        EXPECT_EQ(log.count({"websocket: connect failed", c.error}), 1u) << log.dump();
    }
}
