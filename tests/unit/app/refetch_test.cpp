// The paths that replace the feed from the server while running, off the UI thread: the tray's
// reconnect request (served by the drain) and the settings page's connection test.
#include "app/drain.hpp"
#include "app/handlers.hpp"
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
feed::MessageRow live_row(std::int32_t id) {
    feed::MessageRow r;
    r.id = id;
    r.title = "live";
    return r;
}
}  // namespace

class Refetch : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        app::replace_feed(*ctx_, feed::mock_feed());
    }
    void TearDown() override {
        if (ctx_->session.stream) ctx_->session.stream->control->request_stop();
        window_.reset();
        AppFixture::TearDown();
    }
    bool wait_log(const std::string& part) {
        return t::wait_until([&] { return logged(part); });
    }
    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(Refetch, ManyReconnectRequestsBeforeATickCauseOneRefetchAndLiveRowsSurviveIt) {
    configure_local();
    add_messages(10, 3);
    auto& ctx = *ctx_;
    ctx.session.server = app::resolve_config().server;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    ctx.rows.current_filter = 3;  // high: the fetched priority-5 rows
    auto [tx, rx] = gotify::row_channel();
    for (int i = 0; i < 3; ++i) ctx.tray_shared->restart_requested = true;

    app::drain_events(ctx, rx);
    EXPECT_TRUE(logged("drain: restart_requested set → refetching"));
    EXPECT_FALSE(ctx.tray_shared->restart_requested.load());
    // Sent while the fetch runs: not in its answer, so it must follow it.
    tx.send(live_row(99));
    tx.send(live_row(11));  // in its answer as well: shown once
    ASSERT_TRUE(t::wait_until([&] {
        app::drain_events(ctx, rx);
        return ctx.rows.all_messages->size() == 4;
    }));
    EXPECT_EQ(count_requests("/health"), 1u);
    // The fetched rows in server order (newest first), the live one above them.
    EXPECT_EQ(ctx.rows.all_messages->at(0).id, 99);
    EXPECT_EQ(ctx.rows.all_messages->at(1).id, 12);
    EXPECT_EQ(ctx.rows.all_messages->at(3).id, 10);
    EXPECT_EQ(ctx.rows.visible_messages->size(), 3u);
    EXPECT_EQ(ctx.session.server_status, server_.base_url());
    // The catch-up asks for the newest messages, not for those before the mark.
    for (const auto& r : server_.requests())
        if (r.path() == "/message") {
            EXPECT_FALSE(r.query_param("since")) << r.target;
        }

    app::drain_events(ctx, rx);
    EXPECT_EQ(count_requests("/health"), 1u);
}

TEST_F(Refetch, RestartWithTheServerDownOrNoServerChangesNothing) {
    auto& ctx = *ctx_;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    auto [tx, rx] = gotify::row_channel();

    ctx.tray_shared->restart_requested = true;
    app::drain_events(ctx, rx);  // no config.json at all
    EXPECT_TRUE(logged("drain: restart → no server configured"));

    gotify_.set_health(500, R"({"health":"orange","database":"red"})");
    configure_local();
    ctx.session.server = app::resolve_config().server;
    ctx.tray_shared->restart_requested = true;
    app::drain_events(ctx, rx);
    ASSERT_TRUE(wait_log("drain: restart → fetch failed"));
    EXPECT_EQ(ctx.rows.all_messages->size(), 12u);
    EXPECT_EQ(ctx.rows.visible_messages->size(), 12u);
}

TEST_F(Refetch, ConnectionTestRunsOnceAtATimeAndReplacesTheFeedOnlyOnSuccess) {
    auto& ctx = *ctx_;
    app::test_connection(ctx);  // no server: nothing happens
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_TRUE(logged("settings: Test Connection clicked"));
    EXPECT_FALSE(window_->testing_connection());

    configure(server_.base_url(), "wrong");
    app::test_connection(ctx);
    EXPECT_TRUE(window_->testing_connection());
    ASSERT_TRUE(wait_log("Test Connection: failed"));
    EXPECT_FALSE(window_->testing_connection());
    // The test adopted the configured server: no demonstration row stays under its name.
    EXPECT_EQ(ctx.rows.all_messages->size(), 0u);
    EXPECT_EQ(window_->status_text(), words::joined(words::text(words::Word::fetch_failed), server_.base_url()));
    // The settings page says why: at once that the messages could not be fetched, then what the
    // server's own checks found.
    ASSERT_TRUE(t::wait_until([&] {
        return window_->test_failure() == words::fill(Word::test_failed, {word(Word::setup_token_rejected)});
    })) << window_->test_failure();

    configure_local();
    add_messages(1, 2);
    server_.clear_requests();
    app::test_connection(ctx);
    app::test_connection(ctx);  // a second click while the first runs
    ASSERT_TRUE(wait_log("Test Connection: ok msgs=2"));
    EXPECT_EQ(count_requests("/health"), 1u);
    EXPECT_EQ(ctx.rows.all_messages->size(), 2u);
    EXPECT_EQ(ctx.app_state.last_message_id, 0);
    EXPECT_TRUE(ctx.session.server_feed);
    EXPECT_TRUE(window_->server_online());
    EXPECT_EQ(window_->test_failure(), "");
    // No stream ran: the test starts one for the server that answered.
    ASSERT_TRUE(ctx.session.stream);
    EXPECT_EQ(ctx.session.stream->base_url, server_.base_url());
    EXPECT_TRUE(logged("Test Connection: live stream started"));
    EXPECT_EQ(window_->server_name(), "test");
    for (const auto& l : log_->lines()) EXPECT_EQ(l.find(kToken), std::string::npos) << l;
}
