// The real Gotify server (skipped without it) behind the test proxy, over plain http and over
// https with a self-signed certificate the client trusts by its fingerprint: the catch-up and a
// live message arrive, and only through the proxy, since only the proxy knows the server's name.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <fstream>

#include "e2e/real_gotify.hpp"
#include "e2e/sandbox.hpp"
#include "gotify/api.hpp"
#include "gotify/sign_in.hpp"
#include "support/certs.hpp"
#include "support/connect_proxy.hpp"
#include "support/stream_run.hpp"

namespace norvane::e2e {
namespace {

int free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST(RealGotifyBehindProxy, CatchUpAndALiveMessageThroughTheProxyOverHttpAndPinnedHttps) {
    auto folder = real_gotify_folder();
    if (!folder) GTEST_SKIP() << "NORVANE_REAL_GOTIFY names no real Gotify server folder: real-server tests skipped";
    const char* work = std::getenv("NORVANE_E2E_WORK");
    const std::filesystem::path base = work && *work ? work : NORVANE_E2E_WORK;
    RealGotify::stop_leftovers(*folder, base / "real_proxy" / "gotify");
    Sandbox box(base, "real_proxy");

    // The server answers https too, with a certificate for a name only the proxy resolves.
    const auto identity = test::make_tls_identity("gotify.test");
    std::filesystem::create_directories(box.file("tls"));
    std::ofstream(box.file("tls") / "cert.pem") << identity.cert_pem;
    std::ofstream(box.file("tls") / "key.pem") << identity.key_pem;
    const int tls_port = free_port();
    setenv("GOTIFY_SERVER_SSL_ENABLED", "true", 1);
    setenv("GOTIFY_SERVER_SSL_REDIRECTTOHTTPS", "false", 1);
    setenv("GOTIFY_SERVER_SSL_LISTENADDR", "127.0.0.1", 1);
    setenv("GOTIFY_SERVER_SSL_PORT", std::to_string(tls_port).c_str(), 1);
    setenv("GOTIFY_SERVER_SSL_CERTFILE", (box.file("tls") / "cert.pem").c_str(), 1);
    setenv("GOTIFY_SERVER_SSL_CERTKEY", (box.file("tls") / "key.pem").c_str(), 1);
    auto server = RealGotify::start(*folder, box.file("gotify"));
    ASSERT_TRUE(server) << server.error();
    for (const char* name :
         {"GOTIFY_SERVER_SSL_ENABLED", "GOTIFY_SERVER_SSL_REDIRECTTOHTTPS", "GOTIFY_SERVER_SSL_LISTENADDR",
          "GOTIFY_SERVER_SSL_PORT", "GOTIFY_SERVER_SSL_CERTFILE", "GOTIFY_SERVER_SSL_CERTKEY"})
        unsetenv(name);

    test::ConnectProxy proxy({.user = "office", .password = "pr0xy-pass", .hosts = {{"gotify.test", "127.0.0.1"}}});
    setenv("https_proxy", proxy.url().c_str(), 1);
    setenv("http_proxy", proxy.url().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);  // the test's own requests to the server go directly

    struct Leg {
        std::string base_url;
        ServerTrust trust;
    } legs[] = {
        {"http://gotify.test:" + std::to_string((*server)->port()), {}},
        {"https://gotify.test:" + std::to_string(tls_port), {identity.sha256, ""}},
    };
    int sent = 0;
    for (const auto& leg : legs) {
        SCOPED_TRACE(leg.base_url);
        if (!leg.trust.empty()) {
            auto info = gotify::probe_certificate(leg.base_url);
            ASSERT_TRUE(info) << info.error();
            EXPECT_EQ(info->sha256, identity.sha256);
            EXPECT_FALSE(info->verifies);
            EXPECT_FALSE(gotify::catch_up(leg.base_url, (*server)->client_token(), std::nullopt).has_value());
        }
        auto caught = gotify::catch_up(leg.base_url, (*server)->client_token(), std::nullopt, leg.trust);
        ASSERT_TRUE(caught.has_value());
        EXPECT_EQ(caught->msgs.size(), 50u);
        EXPECT_EQ(caught->apps.size(), 2u);

        test::Worker worker(
            {.base_url = leg.base_url, .sleeps = 1, .token = (*server)->client_token(), .trust = leg.trust});
        ASSERT_EQ(worker.channel(1).at(0), "connected");
        auto posted = (*server)->post_message(0, {{"title", "live " + std::to_string(++sent)}, {"message", "hi"}});
        ASSERT_TRUE(posted) << posted.error();
        auto rows = worker.rows(1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, posted->at("id").get<std::int64_t>());
    }
    std::size_t tunnels = 0, forwarded = 0;
    for (const auto& r : proxy.requests()) {
        EXPECT_EQ(r.answered, 200) << r.method << " " << r.target;
        tunnels += r.method == "CONNECT";
        forwarded += r.method == "GET";
    }
    EXPECT_GE(tunnels, 4u);    // https REST, its probe, and the two streams
    EXPECT_GE(forwarded, 3u);  // the plain catch-up's three requests
    for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) unsetenv(name);
}

}  // namespace
}  // namespace norvane::e2e
