// The real norvane binary against the real Gotify server (skipped without it) on the networks its
// users are on: a server with its own self-signed certificate, trusted from the server dialog and
// then refused once it shows another certificate; and a server that only an HTTP proxy with a
// password reaches. What the window shows is read as a screen reader reads it (AT-SPI).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fixture.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/real_gotify.hpp"
#include "e2e/sandbox.hpp"
#include "e2e/screen_reader.hpp"
#include "gotify/tls_trust.hpp"
#include "support/certs.hpp"
#include "support/connect_proxy.hpp"

namespace norvane::e2e {

using namespace std::chrono_literals;
namespace {

constexpr test::Millis wait_long = 20s;
constexpr const char* kTlsVariables[] = {"GOTIFY_SERVER_SSL_ENABLED",    "GOTIFY_SERVER_SSL_REDIRECTTOHTTPS",
                                         "GOTIFY_SERVER_SSL_LISTENADDR", "GOTIFY_SERVER_SSL_PORT",
                                         "GOTIFY_SERVER_SSL_CERTFILE",   "GOTIFY_SERVER_SSL_CERTKEY"};

int free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The node whose name holds `part`; nullopt when none does.
std::optional<ScreenNode> holding(const Screen& nodes, const std::string& part) {
    for (const auto& n : nodes)
        if (n.name.find(part) != std::string::npos) return n;
    return std::nullopt;
}

class RealNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = real_gotify_folder();
        if (!folder_)
            GTEST_SKIP() << "NORVANE_REAL_GOTIFY names no real Gotify server folder: real-server tests skipped";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const char* work = std::getenv("NORVANE_E2E_WORK");
        const std::filesystem::path base = work && *work ? work : NORVANE_E2E_WORK;
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        RealGotify::stop_leftovers(*folder_, base / name / "gotify");
        sandbox_ = std::make_unique<Sandbox>(base, name);
        ::setenv("XDG_RUNTIME_DIR", sandbox_->runtime().c_str(), 1);
        auto desktop = Desktop::start({true, true, "1280x800x24", sandbox_->file("desktop")});
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        reader_ = std::make_unique<ScreenReader>(ATSPI_NAMES, *desktop_);
    }

    void TearDown() override {
        if (HasFailure() && desktop_) (void)desktop_->screenshot(sandbox_->file("failure.png"));
        if (server_) {
            // The tokens, the administrator's and the proxy's passwords go over the wire, never
            // into a log line.
            std::vector<std::string> secrets = {server_->client_token(), server_->password()};
            for (const auto& t : server_->app_tokens()) secrets.push_back(t);
            for (const auto& s : extra_secrets_) secrets.push_back(s);
            for (const auto& line : run_ ? run_->process().lines() : std::vector<test::OutputLine>{})
                for (const auto& secret : secrets)
                    EXPECT_EQ(line.text.find(secret), std::string::npos) << "a log line holds a secret: " << line.text;
        }
        run_.reset();
        reader_.reset();
        desktop_.reset();
        if (server_ && HasFailure()) server_->keep_data();
        server_.reset();
        for (const char* v : kTlsVariables) ::unsetenv(v);
    }

    // The real server, answering https on a port of its own as well, with `identity`'s certificate
    // (kept in files that a later restart reads again).
    void start_server_with_tls(const test::TlsIdentity& identity) {
        write_identity(identity);
        tls_port_ = free_port();
        ::setenv("GOTIFY_SERVER_SSL_ENABLED", "true", 1);
        ::setenv("GOTIFY_SERVER_SSL_REDIRECTTOHTTPS", "false", 1);
        ::setenv("GOTIFY_SERVER_SSL_LISTENADDR", "127.0.0.1", 1);
        ::setenv("GOTIFY_SERVER_SSL_PORT", std::to_string(tls_port_).c_str(), 1);
        ::setenv("GOTIFY_SERVER_SSL_CERTFILE", (sandbox_->file("tls") / "cert.pem").c_str(), 1);
        ::setenv("GOTIFY_SERVER_SSL_CERTKEY", (sandbox_->file("tls") / "key.pem").c_str(), 1);
        start_server();
    }
    void write_identity(const test::TlsIdentity& identity) {
        std::filesystem::create_directories(sandbox_->file("tls"));
        std::ofstream(sandbox_->file("tls") / "cert.pem", std::ios::trunc) << identity.cert_pem;
        std::ofstream(sandbox_->file("tls") / "key.pem", std::ios::trunc) << identity.key_pem;
    }
    void start_server() {
        auto server = RealGotify::start(*folder_, sandbox_->file("gotify"));
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
    }

    NorvaneRun& start_norvane(const nlohmann::ordered_json& config,
                              const std::map<std::string, std::string>& env = {}) {
        Sandbox::write_text(sandbox_->config_path(), config.dump(2));
        auto run = NorvaneRun::start(NORVANE_BIN, *sandbox_, *desktop_, "norvane", env);
        if (!run) throw std::runtime_error(run.error());
        run_ = std::move(*run);
        EXPECT_TRUE(run_->wait_window(wait_long));
        return *run_;
    }

    std::size_t wait_log(std::string_view needle, std::size_t from = 0) {
        return expect_log_line(*run_, needle, from, wait_long);
    }

    Screen wait_screen(const std::function<bool(const Screen&)>& done, const std::string& what) {
        Screen last = reader_->wait(run_->process().pid(), done, wait_long);
        EXPECT_TRUE(done(last)) << "the window never showed " << what << "; it shows:" << describe(last);
        return last;
    }

    void click_named(const Screen& s, const std::string& name) {
        auto nodes = named(s, name);
        ASSERT_FALSE(nodes.empty()) << "no \"" << name << "\":" << describe(s);
        const auto c = nodes.front().centre();
        ASSERT_TRUE(desktop_->click(c.x, c.y));
    }

    bool posted(std::size_t app, const nlohmann::json& message) {
        auto r = server_->post_message(app, message);
        EXPECT_TRUE(r) << r.error();
        return r.ok();
    }

    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<ScreenReader> reader_;
    std::unique_ptr<RealGotify> server_;
    std::unique_ptr<NorvaneRun> run_;
    std::vector<std::string> extra_secrets_;
    int tls_port_ = 0;
};

// No server yet. The dialog signs in to https://localhost with a self-signed certificate: the
// check is refused and the dialog shows the certificate; 信任此证书 and the password again save
// the server with its fingerprint, and its messages and live ones arrive over https and wss. The
// server then shows another certificate: the program refuses it and shows both fingerprints.
TEST_F(RealNetwork, ASelfSignedServerIsTrustedFromTheDialogAndASwappedCertificateIsRefused) {
    const auto first = test::make_tls_identity("localhost");
    const auto second = test::make_tls_identity("localhost");
    start_server_with_tls(first);
    if (!server_) return;
    const std::string base_url = "https://localhost:" + std::to_string(tls_port_);

    start_norvane({{"close_to_tray", false}});
    wait_log("no server configured");
    Screen s = wait_screen([](const Screen& n) { return shows(n, "设置"); }, "the sidebar's settings entry");
    click_named(s, "设置");
    s = wait_screen([](const Screen& n) { return shows(n, "添加服务器"); }, "the add button");
    click_named(s, "添加服务器");
    s = wait_screen([](const Screen& n) { return shows(n, "保存") && shows(n, "取消"); }, "the server dialog");
    auto window = run_->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop_->focus(*window));
    ASSERT_TRUE(desktop_->type(base_url));
    ASSERT_TRUE(desktop_->key("Tab Tab Tab Tab"));
    ASSERT_TRUE(desktop_->type("admin"));
    ASSERT_TRUE(desktop_->key("Tab"));
    ASSERT_TRUE(desktop_->type(server_->password()));
    ASSERT_TRUE(desktop_->key("Return"));

    wait_log("servers: check failed");
    const std::string fingerprint = gotify::fingerprint_text(first.sha256);
    s = wait_screen([&](const Screen& n) { return shows(n, "信任此证书") && holding(n, fingerprint); },
                    "the certificate and 信任此证书");
    EXPECT_TRUE(holding(s, "CN=localhost")) << describe(s);
    click_named(s, "信任此证书");
    // The password left with the first request: the dialog asks for it again, in its field.
    s = wait_screen([](const Screen& n) { return shows(n, "请填写密码"); }, "the request for the password");
    ASSERT_TRUE(desktop_->type(server_->password()));
    ASSERT_TRUE(desktop_->key("Return"));

    wait_log("servers: trusted certificate saved");
    const auto caught_up = wait_log("gotify: HTTP catch-up ok");
    const auto connected = wait_log("websocket: connected", caught_up);
    auto config = Sandbox::read_json(sandbox_->config_path());
    ASSERT_TRUE(config);
    ASSERT_EQ((*config)["servers"].size(), 1u);
    EXPECT_EQ((*config)["servers"][0]["base_url"], base_url);
    EXPECT_EQ((*config)["servers"][0]["trusted_certificate_sha256"], first.sha256);
    ASSERT_TRUE(posted(0, {{"title", "Over wss"}, {"message", "live"}, {"priority", 5}}));
    click_named(wait_screen([](const Screen& n) { return shows(n, "全部"); }, "the messages entry"), "全部");
    wait_screen([](const Screen& n) { return shows(n, "Over wss, Backups"); }, "the live message");

    // Another certificate for the same name: the stream's next connection is refused.
    write_identity(second);
    ASSERT_TRUE(server_->restart(1).ok());
    wait_log("websocket: ", connected + 1);
    const std::string old_fp = gotify::fingerprint_text(first.sha256);
    const std::string new_fp = gotify::fingerprint_text(second.sha256);
    s = wait_screen(
        [&](const Screen& n) {
            auto status = holding(n, "服务器证书已变更");
            // The sidebar says it too, once the stream's own attempt has been refused.
            return status && status->name.find(old_fp) != std::string::npos &&
                   status->name.find(new_fp) != std::string::npos && shows(n, said(Word::certificate_changed_short));
        },
        "the changed certificate with both fingerprints");
    EXPECT_TRUE(shows(s, said(Word::certificate_changed_short))) << describe(s);
    ASSERT_TRUE(posted(0, {{"title", "Must not arrive"}, {"message", "x"}, {"priority", 5}}));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(shows(reader_->read(run_->process().pid()), "Must not arrive, Backups"));
}

// The server's name resolves only at the proxy, which wants a password: the catch-up, live
// messages and the reconnect after the server restarts all go through it, and no log line
// holds the proxy's password.
TEST_F(RealNetwork, OnlyThroughTheProxyTheCatchUpLiveMessagesAndAReconnectWork) {
    start_server();
    if (!server_) return;
    const std::string proxy_password = "pr0xy-S3cret";
    extra_secrets_.push_back(proxy_password);
    test::ConnectProxy proxy({.user = "office", .password = proxy_password, .hosts = {{"gotify.test", "127.0.0.1"}}});
    const std::string base_url = "http://gotify.test:" + std::to_string(server_->port());
    auto config = config_with_server(base_url, server_->client_token(), {{"close_to_tray", false}});
    start_norvane(config, {{"https_proxy", proxy.url()}, {"http_proxy", proxy.url()}, {"no_proxy", ""}});

    const auto caught_up = wait_log("gotify: HTTP catch-up ok");
    const auto connected = wait_log("websocket: connected", caught_up);
    wait_screen([](const Screen& n) { return shows(n, "消息 · 50"); }, "the newest 50 messages");
    ASSERT_TRUE(posted(0, {{"title", "Through the tunnel"}, {"message", "live"}, {"priority", 5}}));
    wait_screen([](const Screen& n) { return shows(n, "Through the tunnel, Backups"); }, "the live message");

    ASSERT_TRUE(server_->restart(1).ok());
    wait_log("websocket: connected", connected + 1);
    ASSERT_TRUE(posted(1, {{"title", "After the reconnect"}, {"message", "live"}, {"priority", 5}}));
    wait_screen([](const Screen& n) { return shows(n, "After the reconnect, Home Monitor"); },
                "the live message after the reconnect");

    std::size_t tunnels = 0, forwarded = 0;
    for (const auto& r : proxy.requests()) {
        // While the server is down the proxy answers 502; it never has to ask for the password.
        EXPECT_NE(r.answered, 407) << r.method << " " << r.target;
        if (r.method == "CONNECT" && r.answered == 200) {
            ++tunnels;
            EXPECT_EQ(r.target, "gotify.test:" + std::to_string(server_->port()));
        }
        forwarded += r.method == "GET";
    }
    EXPECT_GE(tunnels, 2u) << "the stream and its reconnect";
    EXPECT_GE(forwarded, 3u) << "the catch-up's requests";
}

}  // namespace
}  // namespace norvane::e2e
