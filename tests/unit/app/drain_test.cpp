#include <gtest/gtest.h>

#include "app/drain.hpp"

using namespace norvane;
using feed::MessageRow;
using feed::PriorityClass;

namespace {

MessageRow row(std::int32_t id, PriorityClass cls, std::string title = "t") {
    MessageRow r;
    r.id = id;
    r.priority_class = cls;
    r.title = std::move(title);
    r.body = "body " + std::to_string(id);
    r.app_name = "App";
    return r;
}

}  // namespace

TEST(NotificationPolicy, DecidesBalloonLevelAndTitle) {
    struct Case {
        PriorityClass cls;
        bool desktop, paused, high, max;
        std::optional<std::uint32_t> level;
    };
    const Case cases[] = {
        {PriorityClass::high, true, false, true, true, 2u},
        {PriorityClass::high, true, false, false, true, std::nullopt},
        {PriorityClass::max, true, false, false, true, 3u},
        {PriorityClass::max, true, false, true, false, std::nullopt},
        {PriorityClass::max, true, true, true, true, std::nullopt},
        {PriorityClass::max, false, false, true, true, std::nullopt},
        {PriorityClass::low, true, false, true, true, std::nullopt},
        {PriorityClass::normal, true, false, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        shell::TrayShared flags;
        flags.desktop_notifications = c.desktop;
        flags.paused = c.paused;
        flags.notify_high = c.high;
        flags.notify_max = c.max;
        auto b = app::balloon_for(row(1, c.cls, "Disk full"), flags);
        ASSERT_EQ(b.has_value(), c.level.has_value()) << static_cast<int>(c.cls) << c.desktop << c.paused;
        if (b) {
            EXPECT_EQ(b->level, *c.level);
            EXPECT_EQ(b->title, "Disk full");
            EXPECT_EQ(b->body, "body 1");
        }
    }
    shell::TrayShared flags;
    auto untitled = app::balloon_for(row(2, PriorityClass::max, ""), flags);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->title, "App");
}

TEST(Drain, AppendsUnderTheFilterAndCountsUnread) {
    app::AppContext ctx;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    ctx.app_state.last_message_id = 50;
    ctx.all_messages->reset({row(1, PriorityClass::low)});
    ctx.current_filter = 4;  // max only
    app::filter_rows(ctx, 4);
    auto [tx, rx] = gotify::row_channel();
    tx.send(row(60, PriorityClass::normal));
    tx.send(row(40, PriorityClass::max));
    tx.send(row(61, PriorityClass::max));
    app::drain_events(ctx, rx);

    EXPECT_EQ(ctx.all_messages->size(), 4u);
    ASSERT_EQ(ctx.visible_messages->size(), 2u);
    EXPECT_EQ(ctx.visible_messages->at(0).id, 40);
    EXPECT_EQ(ctx.visible_messages->at(1).id, 61);
    EXPECT_EQ(ctx.app_state.last_message_id, 61);
    EXPECT_EQ(ctx.tray_shared->unread.load(), 3u);

    // Filter back to all: the normal row shows, after the earlier rows.
    app::filter_rows(ctx, 0);
    ASSERT_EQ(ctx.visible_messages->size(), 4u);
    EXPECT_EQ(ctx.visible_messages->at(1).id, 60);

    // A lower id never lowers the mark; an empty or closed channel ends the pass quietly.
    tx.send(row(7, PriorityClass::low));
    { auto gone = std::move(tx); }
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.app_state.last_message_id, 61);
    EXPECT_EQ(ctx.all_messages->size(), 5u);
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.all_messages->size(), 5u);
}

TEST(Drain, WithoutTrayAddsRowsAndIgnoresRestart) {
    app::AppContext ctx;
    auto [tx, rx] = gotify::row_channel();
    tx.send(row(3, PriorityClass::max));
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.visible_messages->size(), 1u);
    EXPECT_EQ(ctx.app_state.last_message_id, 3);
}
