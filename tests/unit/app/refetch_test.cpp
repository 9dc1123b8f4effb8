// The two paths that replace the feed from the server while running: the tray's reconnect
// request (served by the drain) and the settings page's connection test.
#include "app/drain.hpp"
#include "app/handlers.hpp"
#include "unit/app/app_fixture.hpp"

using namespace norvane;
using app::testing::AppFixture;

namespace {
feed::MessageRow live_row(std::int32_t id) {
    feed::MessageRow r;
    r.id = id;
    r.title = "live";
    return r;
}
}  // namespace

class Refetch : public AppFixture {};

TEST_F(Refetch, ManyReconnectRequestsBeforeATickCauseOneRefetch) {
    configure_local();
    add_messages(10, 3);
    app::AppContext ctx;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    ctx.all_messages->reset(feed::mock_feed());
    ctx.current_filter = 3;  // high: the fetched priority-5 rows
    auto [tx, rx] = gotify::row_channel();
    tx.send(live_row(99));
    for (int i = 0; i < 3; ++i) ctx.tray_shared->restart_requested = true;

    app::drain_events(ctx, rx);
    EXPECT_EQ(count_requests("/health"), 1u);
    EXPECT_FALSE(ctx.tray_shared->restart_requested.load());
    // Exactly the fetched rows, in server order (newest first); the live row is gone.
    ASSERT_EQ(ctx.all_messages->size(), 3u);
    EXPECT_EQ(ctx.all_messages->at(0).id, 12);
    EXPECT_EQ(ctx.all_messages->at(2).id, 10);
    EXPECT_EQ(ctx.visible_messages->size(), 3u);
    EXPECT_TRUE(logged("drain: restart_requested set → refetching"));
    // The catch-up asks for the newest messages, not for those before the mark.
    for (const auto& r : server_.requests())
        if (r.path() == "/message") EXPECT_FALSE(r.query_param("since")) << r.target;

    app::drain_events(ctx, rx);
    EXPECT_EQ(count_requests("/health"), 1u);
}

TEST_F(Refetch, RestartWithTheServerDownOrNoServerChangesNothing) {
    app::AppContext ctx;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    ctx.all_messages->reset(feed::mock_feed());
    app::filter_rows(ctx, 0);
    auto [tx, rx] = gotify::row_channel();

    ctx.tray_shared->restart_requested = true;
    app::drain_events(ctx, rx);  // no config.json at all
    EXPECT_TRUE(logged("drain: restart → no server configured"));

    gotify_.set_health(500, R"({"health":"orange","database":"red"})");
    configure_local();
    ctx.tray_shared->restart_requested = true;
    app::drain_events(ctx, rx);
    EXPECT_TRUE(logged("drain: restart → fetch failed"));
    EXPECT_EQ(ctx.all_messages->size(), 12u);
    EXPECT_EQ(ctx.visible_messages->size(), 12u);
}

TEST_F(Refetch, ConnectionTestReplacesTheFeedOnlyOnSuccess) {
    app::AppContext ctx;
    ctx.all_messages->reset(feed::mock_feed());
    app::filter_rows(ctx, 0);

    app::test_connection(ctx);  // no server: nothing happens
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_TRUE(logged("settings: Test Connection clicked"));

    configure(server_.base_url(), "wrong");
    app::test_connection(ctx);
    EXPECT_TRUE(logged("Test Connection: failed"));
    EXPECT_EQ(ctx.all_messages->size(), 12u);

    configure_local();
    add_messages(1, 2);
    ctx.app_state.last_message_id = 0;
    app::test_connection(ctx);
    EXPECT_TRUE(logged("Test Connection: ok msgs=2"));
    EXPECT_EQ(ctx.all_messages->size(), 2u);
    EXPECT_EQ(ctx.app_state.last_message_id, 0);
    for (const auto& l : lines_) EXPECT_EQ(l.find(kToken), std::string::npos) << l;
}
