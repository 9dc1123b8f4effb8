// The core's side of the live connection, with the real window on the offscreen platform and a
// Gotify-like server on 127.0.0.1: a start-up that does not wait for the server, the status that
// follows the worker's reports, joining a server after a failed start, and the gap fill.
#include <future>

#include "app/background.hpp"
#include "app/connection.hpp"
#include "app/drain.hpp"
#include "common/display_text.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"
#include "support/word.hpp"

using norvane::test::word;
using norvane::test::Word;
using namespace norvane;
using app::testing::AppFixture;
namespace t = norvane::window_hooks;

namespace {
// The status line of a lost link: why, and when the next try comes.
std::string retrying(const std::string& why, const char* seconds) {
    return words::joined(why, words::fill(Word::reconnect_in, {seconds}));
}
}  // namespace

class Connection : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        ctx_->tray_shared = std::make_shared<shell::TrayShared>();
    }
    void TearDown() override {
        if (ctx_->session.stream) ctx_->session.stream->control->request_stop();
        window_.reset();
        AppFixture::TearDown();
    }
    void serve_local() { ctx_->session.server = app::ServerConnection{server_.base_url(), kToken, "Home"}; }
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> out;
        for (const auto& r : ctx_->rows.all_messages->rows()) out.push_back(r->id);
        return out;
    }
    // Drains until `done`, as the timer would.
    bool drain_until(gotify::RowReceiver& rx, const std::function<bool()>& done) {
        return t::wait_until([&] {
            app::drain_events(*ctx_, rx);
            return done();
        });
    }
    // A lost stream with the reason the worker found.
    static gotify::StreamStatus refused(gotify::LinkProblem problem) {
        gotify::StreamStatus s{gotify::LinkState::lost, 8};
        s.problem = problem;
        if (problem == gotify::LinkProblem::proxy_refused) s.proxy_status = 407;
        if (problem == gotify::LinkProblem::certificate_changed) s.trusted_sha256 = std::string(64, 'b');
        if (problem != gotify::LinkProblem::proxy_refused) s.presented_sha256 = std::string(64, 'c');
        return s;
    }
    static feed::MessageRow live_row(std::int32_t id) {
        feed::MessageRow r;
        r.id = id;
        r.app_id = 1;
        r.app_name = "Backups";
        r.title = "secret title";
        r.body = "secret body";
        return r;
    }

    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(Connection, StartUpShowsTheConnectingStateAndDoesNotWaitForTheServer) {
    // A server whose health answer waits until the test lets it go: a start-up that waited for
    // it would never get here while it still waits.
    test::HttpServer slow;
    std::promise<void> release;
    auto released = release.get_future().share();
    serve_held_catch_up(slow, released);
    ctx_->session.server = app::ServerConnection{slow.base_url(), kToken, ""};

    app::start_catch_up(*ctx_);
    EXPECT_TRUE(window_->connecting());
    EXPECT_EQ(window_->status_text(), words::joined(word(Word::connecting), slow.base_url()));
    EXPECT_EQ(window_->link_status(), word(Word::connecting));
    EXPECT_EQ(ctx_->rows.all_messages->size(), 0u);
    release.set_value();

    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP catch-up ok"); }));
    EXPECT_FALSE(window_->connecting());
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(ctx_->session.server_status, slow.base_url());
    EXPECT_TRUE(window_->server_feed());
    EXPECT_EQ(ctx_->app_state.last_message_id, 7);
    ASSERT_TRUE(ctx_->session.stream) << "the live stream starts after the catch-up";
    slow.stop();
}

TEST_F(Connection, AFailedStartShowsNoSamplesUnderTheServersNameAndStillStartsTheStream) {
    ctx_->session.server = app::ServerConnection{"http://user:pw@127.0.0.1:9", kToken, ""};
    app::start_catch_up(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP fetch failed"); }));
    EXPECT_EQ(ctx_->rows.all_messages->size(), 0u) << "no demonstration rows under a real server's name";
    EXPECT_EQ(ctx_->session.fetch_failure, word(Word::fetch_failed));
    // The window's line says so, until the stream's own report (it cannot connect either) follows.
    EXPECT_TRUE(window_->status_text() == words::joined(word(Word::fetch_failed), "http://127.0.0.1:9") ||
                window_->status_text().starts_with(word(Word::connection_lost)))
        << window_->status_text();
    // Failed, or lost once the stream's own report (it cannot connect either) has followed.
    EXPECT_TRUE(window_->link() == ui::LinkKind::failed || window_->link() == ui::LinkKind::lost);
    EXPECT_FALSE(window_->server_feed());
    EXPECT_FALSE(window_->connected());
    EXPECT_FALSE(window_->connecting());
    EXPECT_TRUE(ctx_->session.stream);
    // The address's user information reaches no log line.
    EXPECT_TRUE(logged("server=http://127.0.0.1:9"));
    for (const auto& l : log_->lines()) EXPECT_EQ(l.find("user:pw"), std::string::npos) << l;
}

TEST_F(Connection, TheStatusFollowsTheStreamWithinATick) {
    serve_local();
    ctx_->session.server_feed = true;
    ctx_->session.server_status = server_.base_url();
    auto [tx, rx] = gotify::row_channel();
    struct Step {
        gotify::StreamStatus status;
        bool connected;
        std::string link;
        std::string text;
    };
    const Step steps[] = {
        {{gotify::LinkState::connected, 0}, true, word(Word::connected), ctx_->session.server_status},
        {{gotify::LinkState::lost, 4}, false, word(Word::connection_lost), retrying(word(Word::connection_lost), "4")},
        {{gotify::LinkState::token_rejected, 30},
         false,
         word(Word::token_refused),
         retrying(word(Word::token_refused), "30")},
        {{gotify::LinkState::connected, 0}, true, word(Word::connected), ctx_->session.server_status},
        {refused(gotify::LinkProblem::proxy_refused), false, word(Word::proxy_refused_short),
         retrying(words::fill(Word::proxy_refused, {"407"}), "8")},
        {refused(gotify::LinkProblem::certificate_untrusted), false, word(Word::certificate_untrusted_short),
         retrying(words::fill(Word::certificate_untrusted, {gotify::fingerprint_text(std::string(64, 'c'))}), "8")},
        {refused(gotify::LinkProblem::certificate_changed), false, word(Word::certificate_changed_short),
         retrying(words::fill(Word::certificate_changed, {gotify::fingerprint_text(std::string(64, 'b')),
                                                          gotify::fingerprint_text(std::string(64, 'c'))}),
                  "8")},
        {{gotify::LinkState::connected, 0}, true, word(Word::connected), ctx_->session.server_status},
    };
    for (const auto& s : steps) {
        tx.send(s.status);
        app::drain_events(*ctx_, rx);
        EXPECT_EQ(window_->connected(), s.connected) << s.link;
        EXPECT_EQ(window_->link_status(), s.link);
        EXPECT_EQ(window_->status_text(), s.text);
    }
}

TEST_F(Connection, AReconnectFillsTheGapOnceEachOldestFirstBelowNewerLiveRows) {
    add_messages(1, 15);
    serve_local();
    std::vector<feed::MessageRow> known;
    for (int id = 10; id >= 1; --id) known.push_back(live_row(id));
    app::replace_feed(*ctx_, known);
    ctx_->session.server_feed = true;
    ctx_->session.highest_seen = 10;
    auto [tx, rx] = gotify::row_channel();

    tx.send(gotify::StreamStatus{gotify::LinkState::connected, 0});
    tx.send(live_row(14));  // also in the gap's answer
    tx.send(live_row(16));  // sent after the reconnect
    ASSERT_TRUE(drain_until(rx, [&] { return ctx_->rows.all_messages->size() == 16; })) << ids().size();
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(ctx_->tray_shared->unread.load(), 6u);
    EXPECT_EQ(ctx_->app_state.last_message_id, 16);
    EXPECT_TRUE(logged("connection: gap fill above=10 msgs=5"));
    for (const auto& r : server_.requests())
        if (r.path() == "/message") {
            EXPECT_EQ(r.target, "/message?limit=100");
        }
    // One debug line per message from the stream, without its texts.
    EXPECT_TRUE(logged("drain: message received id=16 appid=1"));
    for (const auto& l : log_->lines()) EXPECT_EQ(l.find("secret"), std::string::npos) << l;

    // The next reconnect starts above the newest now seen.
    server_.clear_requests();
    tx.send(gotify::StreamStatus{gotify::LinkState::connected, 0});
    app::drain_events(*ctx_, rx);
    ASSERT_TRUE(t::wait_until([&] { return logged("connection: gap fill above=16 msgs=0"); }));
}

TEST_F(Connection, AStreamThatConnectsAfterAFailedStartJoinsTheServerRetryingAFailedJoin) {
    add_messages(1, 3);
    serve_local();
    // The REST side still fails when the stream joins: the join is tried again on the back-off.
    gotify_.set_health(500, R"({"health":"orange","database":"red"})");
    auto [tx, rx] = gotify::row_channel();

    tx.send(gotify::StreamStatus{gotify::LinkState::connected, 0});
    // A live message with a low id lands at once: nothing stands in for it.
    tx.send(live_row(2));
    app::drain_events(*ctx_, rx);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{2}));
    ASSERT_TRUE(drain_until(rx, [&] { return logged("connection: join refetch failed → trying again delay=1"); }));
    EXPECT_FALSE(ctx_->session.server_feed);
    gotify_.set_health(200, R"({"health":"green","database":"green"})");
    ASSERT_TRUE(drain_until(rx, [&] { return logged("connection: joined the server"); }));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{3, 2, 1}));
    EXPECT_EQ(ctx_->session.server_status, server_.base_url());
    EXPECT_TRUE(window_->connected());
    EXPECT_TRUE(window_->server_online());
    EXPECT_EQ(ctx_->app_state.last_message_id, 3);
    EXPECT_EQ(count_requests("/health"), 2u) << "a join is a refetch, not a gap fill";
}

TEST_F(Connection, AnApplicationMadeAfterTheConnectionIsNamedOnceTheListIsFetchedAgain) {
    serve_local();
    ctx_->session.server_feed = true;
    gotify_.add_application(test::GotifyLike::application_json(3, "Made later"));
    auto [tx, rx] = gotify::row_channel();
    auto unknown = [](std::int32_t id) {
        feed::MessageRow r = live_row(id);
        r.app_id = 3;
        r.app_name = "App #3";  // what the worker names an application it does not know
        return r;
    };
    tx.send(unknown(20));
    tx.send(unknown(21));
    ASSERT_TRUE(drain_until(rx, [&] {
        return ctx_->rows.all_messages->size() == 2 && ctx_->rows.all_messages->at(1).app_name == "Made later";
    }));
    EXPECT_EQ(ctx_->rows.all_messages->at(0).app_name, "Made later");
    EXPECT_EQ(ctx_->rows.visible_messages->at(0).app_name, "Made later");
    const auto apps = window_->applications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "Made later");
    EXPECT_EQ(apps[0].count, 2);
    // Another unknown one right after: named from what is known now, no second fetch.
    tx.send(unknown(22));
    app::drain_events(*ctx_, rx);
    EXPECT_EQ(ctx_->rows.all_messages->at(0).app_name, "Made later");
    EXPECT_EQ(count_requests("/application"), 1u);
}

TEST_F(Connection, FetchedApplicationNamesShowWhatWouldDisguiseThem) {
    serve_local();
    ctx_->session.server_feed = true;
    // Read right to left, the first would pass for "Backupps"; the second looks like "Backups".
    const std::string reversed = "\u202esppukcaB";
    const std::string hidden_space = "Back\u200bups";
    gotify_.add_application(test::GotifyLike::application_json(3, reversed));
    gotify_.add_application(test::GotifyLike::application_json(4, hidden_space));
    auto [tx, rx] = gotify::row_channel();
    for (std::int32_t app : {3, 4}) {
        feed::MessageRow r = live_row(20 + app);
        r.app_id = app;
        r.app_name = "App #" + std::to_string(app);
        tx.send(r);
    }
    ASSERT_TRUE(drain_until(rx, [&] { return window_->applications().size() == 2; }));
    const auto apps = window_->applications();
    for (const auto& a : apps) {
        EXPECT_EQ(a.name.find("\u202e"), std::string::npos) << a.name;
        EXPECT_EQ(a.name.find("\u200b"), std::string::npos) << a.name;
    }
    EXPECT_EQ(ctx_->session.app_names.at(3).name, visible_name(reversed));
    EXPECT_EQ(ctx_->session.app_names.at(4).name, visible_name(hidden_space));
    EXPECT_NE(visible_name(hidden_space), "Backups");
    for (const auto& row : ctx_->rows.all_messages->rows())
        EXPECT_EQ(row->app_name, ctx_->session.app_names.at(row->app_id).name);
}

// The server's trust travels with its connection: a pinned self-signed server is caught up with,
// and once it shows another certificate the list says so with both fingerprints.
TEST_F(Connection, APinnedServerIsReachedAndAChangedCertificateIsWordedWithBothFingerprints) {
    const auto first = test::make_tls_identity("localhost");
    const auto second = test::make_tls_identity("localhost");
    const ServerTrust pin{first.sha256, ""};
    test::HttpServer pinned({.identity = first});
    test::GotifyLike pinned_gotify(kToken);
    pinned_gotify.install(pinned);
    pinned_gotify.add_application(test::GotifyLike::application_json(1, "Backups"));
    pinned_gotify.add_message(3, test::GotifyLike::message_json(3, 1, "pinned", "t", 5, "2026-12-19T20:00:00Z"));
    ctx_->session.server = app::ServerConnection{pinned.base_url("localhost"), kToken, "", "", pin};
    app::start_catch_up(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP catch-up ok"); }));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{3}));

    test::HttpServer swapped({.identity = second});
    test::GotifyLike swapped_gotify(kToken);
    swapped_gotify.install(swapped);
    app::reset_for(*ctx_, app::ServerConnection{swapped.base_url("localhost"), kToken, "", "", pin});
    app::start_catch_up(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return logged("gotify: HTTP fetch failed"); }));
    EXPECT_EQ(
        window_->status_text(),
        words::joined(words::joined(word(Word::fetch_failed),
                                    words::fill(Word::certificate_changed, {gotify::fingerprint_text(first.sha256),
                                                                            gotify::fingerprint_text(second.sha256)})),
                      swapped.base_url("localhost")));
    EXPECT_EQ(swapped.request_count(), 0u) << "nothing is sent to a server whose certificate is refused";
    // The stream is refused the same way, and says so.
    ASSERT_TRUE(t::wait_until([&] {
        if (ctx_->session.stream) app::drain_events(*ctx_, *ctx_->session.stream->rows);
        return window_->link_status() == word(Word::certificate_changed_short);
    }));
    EXPECT_NE(window_->status_text().find(gotify::fingerprint_text(second.sha256)), std::string::npos);
    // The worker is in a TLS handshake with a server of this test: it ends before the server does.
    ctx_->session.stream->control->request_stop();
    app::join_background_threads();
}
