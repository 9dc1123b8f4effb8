// Servers from the window: the checks before a save and their words, against real local servers;
// the root's callbacks that add, choose and remove servers; and the switch to the new active server
// (old stream stopped, a new one started, the feed refetched, the sidebar and status following).
#include <QMetaObject>
#include <QQuickWindow>
#include <QVariant>

#include <fstream>
#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/connection.hpp"
#include "app/server_setup.hpp"
#include "app/servers.hpp"
#include "storage/paths.hpp"
#include "gotify/api.hpp"
#include "ui/main_window_qt.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"
#include "support/word.hpp"

using norvane::test::word;
using norvane::test::Word;
using namespace norvane;
using app::testing::AppFixture;
using gotify::SetupFailure;
namespace t = norvane::window_hooks;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pa55-w0rd-that-must-not-leak";

app::Credentials with_token(std::string token) {
    app::Credentials c;
    c.token = std::move(token);
    return c;
}
app::Credentials signing_in(std::string user, std::string password) {
    app::Credentials c;
    c.sign_in = true;
    c.user = std::move(user);
    c.password = Secret(std::move(password));
    return c;
}

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class ServerChecks : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        gotify_.add_user(kUser, kPassword);
    }
};

TEST_F(ServerChecks, EachOutcomeIsWordedForTheUser) {
    test::HttpServer not_gotify;  // answers everything with 404, like a web server at that address
    test::HttpServer tls({.tls = true});
    test::GotifyLike tls_gotify(kToken);
    tls_gotify.install(tls);
    test::HttpServer sick;
    test::GotifyLike sick_gotify(kToken);
    sick_gotify.set_health(200, R"({"health":"orange","database":"red"})");
    sick_gotify.install(sick);
    test::HttpServer gone;
    const std::string gone_url = gone.base_url();
    gone.stop();

    struct Case {
        const char* what;
        std::string base_url;
        std::function<app::Credentials()> credentials;
        SetupFailure failure;
        std::string words;
    };
    const Case cases[] = {
        {"token accepted", server_.base_url() + "/", [] { return with_token(kToken); }, SetupFailure::none, ""},
        {"nobody listening", gone_url, [] { return with_token(kToken); }, SetupFailure::unreachable,
         word(Word::setup_unreachable)},
        {"no Gotify there", not_gotify.base_url(), [] { return with_token(kToken); }, SetupFailure::not_gotify,
         word(Word::setup_not_gotify)},
        {"unhealthy", sick.base_url(), [] { return with_token(kToken); }, SetupFailure::unhealthy,
         word(Word::setup_unhealthy)},
        {"wrong password", server_.base_url(), [] { return signing_in(kUser, "wrong"); }, SetupFailure::bad_credentials,
         word(Word::setup_bad_credentials)},
        {"unknown user", server_.base_url(), [] { return signing_in("nobody", kPassword); },
         SetupFailure::bad_credentials, word(Word::setup_bad_credentials)},
        {"wrong token", server_.base_url(), [] { return with_token("Cwrong"); }, SetupFailure::token_rejected,
         word(Word::setup_token_rejected)},
        {"self-signed https", tls.base_url(), [] { return with_token(kToken); }, SetupFailure::certificate_untrusted,
         word(Word::setup_certificate_untrusted)},
        {"bare host", "push.example.org", [] { return with_token(kToken); }, SetupFailure::invalid_address,
         word(Word::setup_invalid_address)},
        {"other scheme", "ftp://127.0.0.1/", [] { return with_token(kToken); }, SetupFailure::invalid_address,
         word(Word::setup_invalid_address)},
    };
    for (const auto& c : cases) {
        auto v = app::verify_server(c.base_url, c.credentials());
        EXPECT_EQ(v.outcome.failure, c.failure) << c.what << ": " << v.outcome.detail;
        EXPECT_EQ(app::setup_words(v.outcome), c.words) << c.what;
        EXPECT_EQ(v.token.empty(), c.failure != SetupFailure::none) << c.what;
        EXPECT_EQ(v.outcome.detail.find(kPassword), std::string::npos) << c.what;
    }
}

TEST_F(ServerChecks, SigningInMakesAClientForThisComputerWhoseTokenWorks) {
    add_messages(1, 3);
    auto v = app::verify_server(server_.base_url(), signing_in(kUser, kPassword));
    ASSERT_TRUE(v.outcome.ok()) << v.outcome.detail;
    ASSERT_EQ(gotify_.client_tokens(), std::vector<std::string>{v.token});
    EXPECT_NE(v.token, kToken);

    std::vector<test::RecordedRequest> posts;
    for (const auto& r : server_.requests())
        if (r.path() == "/client") posts.push_back(r);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(nlohmann::json::parse(posts[0].body), (nlohmann::json{{"name", "Norvane · " + app::computer_name()}}));
    EXPECT_EQ(posts[0].header("Authorization").rfind("Basic ", 0), 0u);
    // The check after signing in uses the new token, and so does the catch-up.
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer " + v.token);
    auto caught = gotify::catch_up(server_.base_url(), v.token, std::nullopt);
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->msgs.size(), 3u);
}

// 取消 during the checks: whichever request runs stops, and no token comes back to be saved.
TEST_F(ServerChecks, ACancelledCheckHandsBackNoToken) {
    gotify::CancelFlag cancel;
    cancel.cancel();
    auto v = app::verify_server(server_.base_url(), signing_in(kUser, kPassword), &cancel);
    EXPECT_EQ(v.outcome.failure, SetupFailure::cancelled);
    EXPECT_TRUE(v.token.empty());
    EXPECT_TRUE(gotify_.client_tokens().empty()) << "no client was made on the server";
    EXPECT_EQ(app::setup_words(v.outcome), word(Word::setup_cancelled));
}

TEST(PlainHttpWarning, OnlyForPlainHttpToAnotherComputer) {
    const std::string warning = word(Word::plain_http_warning);
    const std::pair<const char*, bool> cases[] = {
        {"http://push.example.org", true},   {"http://192.168.1.4:8080/gotify", true},
        {"HTTP://Push.Example.org", true},   {"http://127.0.0.1:8080", false},
        {"http://127.8.9.1", false},         {"http://localhost:80/g", false},
        {"http://LOCALHOST", false},         {"http://[::1]:8080", false},
        {"https://push.example.org", false}, {"not a url", false},
    };
    for (const auto& [url, warns] : cases) EXPECT_EQ(app::plain_http_warning(url), warns ? warning : "") << url;
}

TEST(SameServerAddress, TheURLRulesDecideWhatIsOneServer) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"https://push.example.org", "https://push.example.org/", true},
        {"https://Push.Example.org:443", "https://push.example.org", true},
        {"http://push.example.org:80/gotify/", "http://push.example.org/gotify", true},
        {"http://push.example.org", "https://push.example.org", false},
        {"https://push.example.org:8443", "https://push.example.org", false},
        {"https://push.example.org/a", "https://push.example.org/b", false},
        {"https://push.example.org", "https://other.example.org", false},
    };
    for (const auto& [a, b, same] : cases) {
        EXPECT_EQ(app::same_server_address(a, b), same) << a << " | " << b;
        EXPECT_EQ(app::same_server_address(b, a), same) << b << " | " << a;
    }
}

// The whole path from the window's root signals, with two local servers.
class ServerSwitch : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        gotify_.add_user(kUser, kPassword);
        add_messages(1, 2);
        second_gotify_.install(second_);
        second_gotify_.add_application(test::GotifyLike::application_json(1, "Second"));
        second_gotify_.add_message(
            100, test::GotifyLike::message_json(100, 1, "from the second", "t", 5, "2026-12-19T20:00:00Z"));
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        app::register_server_handlers(ctx_, *window_);
    }
    void TearDown() override {
        if (ctx_->session.stream) ctx_->session.stream->control->request_stop();
        window_.reset();
        second_.stop();
        AppFixture::TearDown();
    }

    // The window's server requests, raised as the dialog and the list raise them.
    ui::ServersState& servers() { return window_->impl().servers; }
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> out;
        for (const auto& r : ctx_->rows.all_messages->rows()) out.push_back(r->id);
        return out;
    }
    bool check_ends() {
        return t::wait_until([&] {
            auto s = window_->server_check_state();
            return s == ui::ServerCheckState::saved || s == ui::ServerCheckState::failed;
        });
    }
    // Waits until the feed and the stream belong to `base_url`.
    bool serving(const std::string& base_url, std::vector<std::int32_t> feed) {
        return t::wait_until(
            [&] { return ctx_->session.stream && ctx_->session.stream->base_url == base_url && ids() == feed; });
    }

    test::HttpServer second_;
    test::GotifyLike second_gotify_{"second-token"};
    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(ServerSwitch, AddChooseAndRemoveTakeEffectAtOnce) {
    // No server yet: the first one is added by signing in and becomes the active one.
    emit servers().sign_in_requested(QString::fromStdString(server_.base_url()), QString("Home"), QString(kUser),
                                     QString(kPassword));
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::checking);
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    ASSERT_TRUE(serving(server_.base_url(), {2, 1}));
    EXPECT_EQ(window_->server_name(), "Home");
    EXPECT_EQ(ctx_->session.server_status, server_.base_url());
    auto config = storage::load_config();
    ASSERT_EQ(config.servers.size(), 1u);
    EXPECT_EQ(config.servers[0].token, gotify_.client_tokens().at(0));
    EXPECT_EQ(config.selected_server, config.servers[0].id);
    const std::string home_id = config.servers[0].id;

    // A second server with a pasted token: the first stream is stopped, the second one serves.
    auto first_control = ctx_->session.stream->control;
    emit servers().token_requested(QString::fromStdString(second_.base_url()), QString(""), QString("second-token"));
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    ASSERT_TRUE(serving(second_.base_url(), {100}));
    EXPECT_TRUE(first_control->stop_requested());
    EXPECT_EQ(window_->server_name(), "127.0.0.1");  // no name given: the host
    EXPECT_EQ(window_->server_url(), second_.base_url());
    EXPECT_EQ(ctx_->session.server_status, second_.base_url());
    auto listed = window_->servers();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].active);
    EXPECT_TRUE(listed[1].active);

    // "设为当前" on the first one, then removing it: the second is active again.
    emit servers().select_requested(QString::fromStdString(home_id));
    ASSERT_TRUE(serving(server_.base_url(), {2, 1}));
    emit servers().remove_requested(QString::fromStdString(home_id));
    ASSERT_TRUE(serving(second_.base_url(), {100}));
    EXPECT_EQ(window_->servers().size(), 1u);

    // Removing the last one leaves the demonstration, with no stream.
    emit servers().remove_requested(QString::fromStdString(window_->servers().at(0).id));
    EXPECT_FALSE(ctx_->session.stream);
    EXPECT_EQ(window_->status_text(), words::text(words::Word::no_server_demo));
    EXPECT_EQ(window_->server_name(), words::text(words::Word::no_server));
    EXPECT_EQ(ctx_->rows.all_messages->size(), 12u);

    // The password went nowhere: no log line, no file.
    for (const auto& line : log_->lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(file_text(entry.path()).find(kPassword), std::string::npos) << entry.path();
        }
    }
}

TEST_F(ServerSwitch, AFailedCheckSavesNothingAndSaysWhy) {
    configure_local();
    emit servers().sign_in_requested(QString::fromStdString(second_.base_url()), QString("x"), QString(kUser),
                                     QString("wrong"));
    ASSERT_TRUE(check_ends());
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::failed);
    EXPECT_EQ(window_->server_check_message(), word(Word::setup_bad_credentials));
    EXPECT_EQ(storage::load_config().servers.size(), 1u);

    emit servers().address_edited(QString("http://push.example.org"));
    EXPECT_FALSE(window_->server_address_warning().empty());
    emit servers().address_edited(QString("https://push.example.org"));
    EXPECT_TRUE(window_->server_address_warning().empty());
}

TEST_F(ServerSwitch, CancellingASlowSignInLeavesTheConfigurationAsItWas) {
    configure_local();
    const std::string before = file_text(*storage::config_path());
    second_gotify_.add_user(kUser, kPassword);
    // The second server answers its health check late; it would then sign in and be saved.
    test::Response slow_health = test::Response::json(200, R"({"health":"green","database":"green"})");
    slow_health.stall_before_head = std::chrono::milliseconds(1500);
    second_.route("/health", slow_health);
    emit servers().sign_in_requested(QString::fromStdString(second_.base_url()), QString("x"), QString(kUser),
                                     QString(kPassword));
    ASSERT_TRUE(t::wait_until([&] { return second_.request_count() >= 1; }));
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::checking);
    emit servers().cancel_requested();
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::idle);
    ASSERT_TRUE(t::wait_until([&] { return logged("servers: cancelled check ended"); }));
    // Past the stall: an answer that came after all would have been saved by now.
    t::wait_until([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(file_text(*storage::config_path()), before);
    EXPECT_TRUE(second_gotify_.client_tokens().empty()) << "the sign-in went on after 取消";
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::idle);

    // The next check runs as usual.
    emit servers().sign_in_requested(QString::fromStdString(second_.base_url()), QString("x"), QString(kUser),
                                     QString("wrong"));
    ASSERT_TRUE(check_ends());
    EXPECT_EQ(window_->server_check_message(), word(Word::setup_bad_credentials));
}

TEST_F(ServerSwitch, EditingTheActiveServerFollowsItsNewAddressAndTheOldAnswerIsDropped) {
    // The first server answers slowly: its answer arrives after the switch and must not land.
    test::HttpServer slow;
    std::promise<void> release;
    auto released = release.get_future().share();
    serve_held_catch_up(slow, released);
    storage::AppConfig config;
    config.servers.push_back({"s1", "Slow", slow.base_url(), "second-token", true, {}});
    ASSERT_TRUE(storage::save_config(config).ok());
    app::follow_active_server(*ctx_);
    EXPECT_TRUE(window_->connecting());

    // Editing the active entry to the second server's address (the token is kept).
    emit servers().edit_requested("s1", QString::fromStdString(second_.base_url()), "Moved", "", true);
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    ASSERT_TRUE(serving(second_.base_url(), {100}));
    EXPECT_EQ(window_->server_name(), "Moved");
    EXPECT_EQ(storage::load_config().servers.at(0).token, "second-token");

    release.set_value();
    ASSERT_TRUE(t::wait_until([&] { return slow.request_count() >= 3; }));
    t::settle();
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{100})) << "the old server's late answer replaced the feed";
    EXPECT_EQ(ctx_->session.server_status, second_.base_url());
    slow.stop();
}

// 信任此证书 end to end in the core: the refused check shows the certificate, trusting it checks
// again with exactly that certificate, and the server is saved with it and reached with it.
TEST_F(ServerSwitch, TrustingTheShownCertificateSavesItWithTheServer) {
    const auto identity = test::make_tls_identity("localhost");
    test::HttpServer tls({.identity = identity});
    test::GotifyLike tls_gotify(kToken);
    tls_gotify.install(tls);
    tls_gotify.add_application(test::GotifyLike::application_json(1, "Backups"));
    tls_gotify.add_message(9, test::GotifyLike::message_json(9, 1, "over tls", "t", 5, "2026-12-19T20:00:00Z"));
    const QString base = QString::fromStdString(tls.base_url("localhost"));

    // A trust that names no certificate shown is ignored.
    emit servers().certificate_trusted(QString::fromStdString(identity.sha256));
    emit servers().token_requested(base, QString("Home"), QString::fromStdString(kToken));
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::failed);
    EXPECT_EQ(tls.request_count(), 0u);
    auto shown = window_->server_certificate();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->changed);
    EXPECT_EQ(shown->subject, "CN=localhost");
    EXPECT_EQ(shown->sha256, identity.sha256);
    EXPECT_EQ(shown->fingerprint, gotify::fingerprint_text(identity.sha256));
    EXPECT_EQ(shown->problem, "self-signed certificate");
    EXPECT_TRUE(storage::load_config().servers.empty());

    emit servers().certificate_trusted(QString::fromStdString(gotify::fingerprint_text(identity.sha256)));
    emit servers().token_requested(base, QString("Home"), QString::fromStdString(kToken));
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    EXPECT_FALSE(window_->server_certificate());
    auto config = storage::load_config();
    ASSERT_EQ(config.servers.size(), 1u);
    EXPECT_EQ(config.servers[0].trust, (ServerTrust{identity.sha256, ""}));
    ASSERT_TRUE(serving(base.toStdString(), {9}));
    EXPECT_EQ(ctx_->session.server->trust, config.servers[0].trust);

    // A new dialog forgets the choice: the next server at that address is checked afresh.
    emit servers().dialog_opened();
    EXPECT_FALSE(ctx_->dialog_certificate);
    // The worker is in a TLS handshake with a server of this test: it ends before the server does.
    ctx_->session.stream->control->request_stop();
    app::join_background_threads();
}

// The stream refuses the active server's new certificate: editing the server checks it again
// even with nothing changed, the dialog shows both fingerprints, and trusting the new one
// replaces the stored fingerprint and reconnects with it.
TEST_F(ServerSwitch, AChangedCertificateIsTrustedAgainByEditingTheServer) {
    const auto old_identity = test::make_tls_identity("localhost");
    const auto identity = test::make_tls_identity("localhost");
    test::HttpServer tls({.identity = identity});
    test::GotifyLike tls_gotify(kToken);
    tls_gotify.install(tls);
    const std::string base = tls.base_url("localhost");
    storage::AppConfig config;
    config.servers.push_back({"home", "Home", base, kToken, true, {old_identity.sha256, ""}});
    ASSERT_TRUE(storage::save_config(config).ok());
    app::follow_active_server(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP fetch failed"); }));
    gotify::StreamStatus refused{gotify::LinkState::lost, 1};
    refused.problem = gotify::LinkProblem::certificate_changed;
    ctx_->session.link = refused;

    emit servers().edit_requested("home", QString::fromStdString(base), "Home", "", true);
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::failed);
    EXPECT_EQ(window_->server_check_message(), word(Word::setup_certificate_changed));
    auto shown = window_->server_certificate();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->changed);
    EXPECT_EQ(shown->trusted_fingerprint, gotify::fingerprint_text(old_identity.sha256));
    EXPECT_EQ(shown->fingerprint, gotify::fingerprint_text(identity.sha256));

    emit servers().certificate_trusted(QString::fromStdString(identity.sha256));
    emit servers().edit_requested("home", QString::fromStdString(base), "Home", "", true);
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    EXPECT_EQ(storage::load_config().servers.at(0).trust, (ServerTrust{identity.sha256, ""}));
    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP catch-up ok"); }));
    EXPECT_EQ(ctx_->session.server->trust, (ServerTrust{identity.sha256, ""}));
    ctx_->session.stream->control->request_stop();
    app::join_background_threads();
}

// 重新登录: a new client token replaces the entry's own in place (same id, so its history stays)
// and the connection starts over with it; adding the same account of the same server again is
// refused before anything reaches the server.
TEST_F(ServerSwitch, SigningInAgainReplacesTheTokenInPlaceAndOneAccountIsAddedOnce) {
    const QString url = QString::fromStdString(server_.base_url());
    emit servers().sign_in_requested(url, QString("Home"), QString(kUser), QString(kPassword));
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    ASSERT_TRUE(serving(server_.base_url(), {2, 1}));
    auto config = storage::load_config();
    ASSERT_EQ(config.servers.size(), 1u);
    const storage::ServerEntry first = config.servers[0];
    EXPECT_EQ(first.user, kUser);
    EXPECT_EQ(window_->servers().at(0).user, kUser);

    // The same account again, written another way: refused at once, no second client made.
    emit servers().sign_in_requested(url + "/", QString("Again"), QString(kUser), QString(kPassword));
    EXPECT_EQ(window_->server_check_state(), ui::ServerCheckState::failed);
    EXPECT_EQ(window_->server_check_message(), words::fill(Word::server_already_added, {"Home"}));
    EXPECT_EQ(gotify_.client_tokens().size(), 1u);
    // A pasted token is refused the same way, once the check has found whose it is.
    emit servers().token_requested(url, QString(""), QString::fromStdString(first.token));
    ASSERT_TRUE(check_ends());
    EXPECT_EQ(window_->server_check_message(), words::fill(Word::server_already_added, {"Home"}));
    EXPECT_EQ(storage::load_config().servers.size(), 1u);

    emit servers().sign_in_again_requested(QString::fromStdString(first.id), url, QString("Home"), QString(kUser),
                                           QString(kPassword), true);
    ASSERT_TRUE(check_ends());
    ASSERT_EQ(window_->server_check_state(), ui::ServerCheckState::saved) << window_->server_check_message();
    config = storage::load_config();
    ASSERT_EQ(config.servers.size(), 1u);
    EXPECT_EQ(config.servers[0].id, first.id);
    EXPECT_EQ(config.servers[0].user, kUser);
    ASSERT_EQ(gotify_.client_tokens().size(), 2u);
    EXPECT_EQ(config.servers[0].token, gotify_.client_tokens().at(1));
    EXPECT_NE(config.servers[0].token, first.token);
    ASSERT_TRUE(t::wait_until([&] {
        return ctx_->session.stream && ctx_->session.stream->token == config.servers[0].token &&
               ids() == std::vector<std::int32_t>{2, 1};
    }));
    EXPECT_EQ(ctx_->session.server->id, first.id);

    // Signing in again for an entry that is gone says so and makes nothing.
    emit servers().sign_in_again_requested("gone", url, QString("x"), QString(kUser), QString(kPassword), true);
    EXPECT_EQ(window_->server_check_message(), word(Word::server_gone));
    EXPECT_EQ(gotify_.client_tokens().size(), 2u);
    for (const auto& line : log_->lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}
