#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "app/connection.hpp"
#include "app/drain.hpp"
#include "ui/row_model_qt.hpp"
#include "unit/app/two_lists.hpp"
#include "words/words.hpp"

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
    EXPECT_EQ(untitled->url, "") << "a row without a link gives a balloon that opens nothing";

    MessageRow linked = row(3, PriorityClass::high);
    linked.link = "https://example.org/run/3";
    linked.has_link = true;
    auto with_link = app::balloon_for(linked, flags);
    ASSERT_TRUE(with_link);
    EXPECT_EQ(with_link->url, "https://example.org/run/3");

    // A markdown body reads as its text, not its marks; a text that could reorder what stands
    // beside it is isolated.
    MessageRow marked = row(4, PriorityClass::max, "");
    marked.markdown = true;
    marked.body = "**Disk** [full](https://example.org)";
    auto plain = app::balloon_for(marked, flags);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "Disk full");
    MessageRow hebrew = row(5, PriorityClass::max, "\u05e9\u05dc\u05d5\u05dd 1234");
    auto isolated = app::balloon_for(hebrew, flags);
    ASSERT_TRUE(isolated);
    EXPECT_EQ(isolated->title, "\u2068\u05e9\u05dc\u05d5\u05dd 1234\u2069");
}

std::vector<std::int32_t> ids(const ui::RowModel& m) {
    std::vector<std::int32_t> out;
    for (const auto& r : m.rows()) out.push_back(r->id);
    return out;
}

TEST(Drain, PutsLiveRowsOnTopUnderTheFilterOnceEachAndCountsUnread) {
    app::AppContext ctx;
    ctx.tray_shared = std::make_shared<shell::TrayShared>();
    ctx.app_state.last_message_id = 50;
    app::replace_feed(ctx, {row(1, PriorityClass::low)});
    ctx.rows.current_filter = 4;  // max only
    app::filter_rows(ctx, 4);
    auto [tx, rx] = gotify::row_channel();
    tx.send(row(60, PriorityClass::normal));
    tx.send(row(40, PriorityClass::max));
    tx.send(row(61, PriorityClass::max));
    tx.send(row(40, PriorityClass::max));  // the same message again (a fetch and the stream)
    tx.send(row(1, PriorityClass::low));   // already in the fetched feed
    app::drain_events(ctx, rx);

    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{61, 60, 40, 1}));
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{61, 40}));
    EXPECT_EQ(ctx.app_state.last_message_id, 61);
    EXPECT_EQ(ctx.tray_shared->unread.load(), 3u);

    // Filter back to all: the normal row shows in its place.
    app::filter_rows(ctx, 0);
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{61, 60, 40, 1}));

    // A lower id never lowers the mark; an empty or closed channel ends the pass quietly.
    tx.send(row(7, PriorityClass::low));
    { auto gone = std::move(tx); }
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.app_state.last_message_id, 61);
    EXPECT_EQ(ctx.rows.all_messages->size(), 5u);
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.rows.all_messages->size(), 5u);
}

TEST(Drain, WithoutTrayAddsRowsAndIgnoresRestart) {
    app::AppContext ctx;
    auto [tx, rx] = gotify::row_channel();
    tx.send(row(3, PriorityClass::max));
    app::drain_events(ctx, rx);
    EXPECT_EQ(ctx.rows.visible_messages->size(), 1u);
    EXPECT_EQ(ctx.app_state.last_message_id, 3);
}

TEST(Drain, AFloodIsTakenInBoundedSlicesInOrderWithNothingLost) {
    app::AppContext ctx;
    ctx.limits.rows = 4;
    auto [tx, rx] = gotify::row_channel();
    for (int id = 1; id <= 10; ++id) tx.send(row(id, PriorityClass::normal));
    app::drain_events(ctx, rx);
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{4, 3, 2, 1}));
    // Rows that come while older ones still wait queue behind them.
    tx.send(row(11, PriorityClass::normal));
    app::drain_events(ctx, rx);
    app::drain_events(ctx, rx);
    app::drain_events(ctx, rx);
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(ctx.session.pending.empty());
}

TEST(Drain, LiveRowsLandAtOnceWhileAGapFillRunsAndGapRowsTakeTheirPlaceById) {
    app::AppContext ctx;
    app::replace_feed(ctx, {row(3, PriorityClass::low)});
    auto [tx, rx] = gotify::row_channel();
    // The stream came back and a gap fill runs; live rows do not wait for it.
    ctx.session.gap_in_flight = true;
    tx.send(row(9, PriorityClass::low));  // sent after the reconnect, and also in the gap's answer
    tx.send(row(10, PriorityClass::low));
    app::drain_events(ctx, rx);
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{10, 9, 3}));

    gotify::GapFill gap;
    for (int id : {4, 5, 6, 7, 8, 9}) gap.msgs.push_back({id, 1, "gap", "gap", 5, "2026-12-19T20:00:00Z", {}});
    ctx.session.gap_in_flight = false;
    app::accept_gap_fill(ctx, 3, gap);
    app::drain_events(ctx, rx);
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{10, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{10, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(ctx.rows.all_messages->at(2).app_name, "App #1");
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(ctx));
}

// What the window is told of the two lists, in the order it is told.
struct Notices {
    struct Insert {
        const char* list;
        int first, last;
        std::size_t feed_rows;  // the whole feed's size when the list said so
    };
    std::vector<Insert> inserts;
    Notices(const app::AppContext& ctx) {
        auto watch = [&](const ui::RowModel& model, const char* list) {
            QObject::connect(&model.impl().model, &QAbstractItemModel::rowsInserted,
                             [this, list, &ctx](const QModelIndex&, int first, int last) {
                                 inserts.push_back({list, first, last, ctx.rows.all_messages->size()});
                             });
        };
        watch(*ctx.rows.all_messages, "all");
        watch(*ctx.rows.visible_messages, "visible");
    }
};

TEST(Drain, ATicksRowsLandWithOneInsertionPerListTheFeedFirstAndOneCopyEach) {
    app::AppContext ctx;
    app::replace_feed(ctx, {row(1, PriorityClass::max)});
    ctx.rows.current_filter = 4;  // max only
    app::filter_rows(ctx, 4);
    Notices notices(ctx);
    auto [tx, rx] = gotify::row_channel();
    for (int id : {5, 6, 7, 6, 8}) tx.send(row(id, id % 2 ? PriorityClass::max : PriorityClass::low));
    app::drain_events(ctx, rx);

    ASSERT_EQ(notices.inserts.size(), 2u);
    EXPECT_STREQ(notices.inserts[0].list, "all");
    EXPECT_EQ(notices.inserts[0].first, 0);
    EXPECT_EQ(notices.inserts[0].last, 3);
    // The window may ask for older rows as soon as the visible list grows: the feed holds them by then.
    EXPECT_STREQ(notices.inserts[1].list, "visible");
    EXPECT_EQ(notices.inserts[1].first, 0);
    EXPECT_EQ(notices.inserts[1].last, 1);
    EXPECT_EQ(notices.inserts[1].feed_rows, 5u);
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{8, 7, 6, 5, 1}));
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{7, 5, 1}));
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(ctx));

    // The next tick's rows land the same way; a tick with nothing to land tells the window nothing.
    notices.inserts.clear();
    app::drain_events(ctx, rx);
    EXPECT_TRUE(notices.inserts.empty());
    for (int id : {9, 10, 11}) tx.send(row(id, PriorityClass::max));
    app::drain_events(ctx, rx);
    ASSERT_EQ(notices.inserts.size(), 2u);
    EXPECT_EQ(notices.inserts[0].last, 2);
    EXPECT_EQ(notices.inserts[1].last, 2);
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{11, 10, 9, 7, 5, 1}));
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(ctx));

    // A filter change rebuilds the visible list from the same copies.
    ctx.rows.current_filter = 1;  // low only
    app::filter_rows(ctx, 1);
    EXPECT_EQ(ids(*ctx.rows.visible_messages), (std::vector<std::int32_t>{8, 6}));
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(ctx));
}

TEST(Balloons, MoreThanThreeAtOnceFoldIntoOneThatCountsThem) {
    auto balloons = [](int n) {
        std::vector<shell::BalloonRequest> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(
                {"title " + std::to_string(i), "body", i == 2 ? 3u : 2u, "https://example.org/" + std::to_string(i)});
        return out;
    };
    EXPECT_TRUE(app::fold_balloons({}).empty());
    auto three = app::fold_balloons(balloons(3));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].title, "title 3");
    auto four = app::fold_balloons(balloons(4));
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].title, words::fill(words::Word::new_messages, {"4"}));
    EXPECT_EQ(four[0].body, "title 4");  // the newest
    EXPECT_EQ(four[0].level, 3u);        // the most urgent of them
    EXPECT_EQ(four[0].url, "");          // no one link for several messages
}

TEST(IdSet, HoldsEachIdOnceInAnyOrderOfArrival) {
    app::IdSet ids;
    // Live rows come newest last, older pages lower, gap rows in between.
    for (std::int64_t id : {10LL, 11LL, 12LL, 3LL, 11LL, 7LL, 12LL, 5'000'000'005LL}) ids.insert(id);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_FALSE(ids.insert(7));
    EXPECT_TRUE(ids.insert(8));
    for (std::int64_t id : {3LL, 7LL, 8LL, 10LL, 11LL, 12LL, 5'000'000'005LL}) EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_FALSE(ids.contains(9));

    ids.erase(10);
    ids.erase(9);  // not there: nothing happens
    ids.erase_all({12, 3, 4});
    EXPECT_EQ(ids.size(), 4u);
    for (std::int64_t id : {7LL, 8LL, 11LL, 5'000'000'005LL}) EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_FALSE(ids.contains(12));
    EXPECT_TRUE(ids.insert(12));

    ids.assign({5, 2, 5, 9});
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(ids.contains(2));
    EXPECT_FALSE(ids.contains(11));
    EXPECT_FALSE(ids.insert(9));
    ids.clear();
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_TRUE(ids.insert(9));
}

TEST(Drain, AFeedThatListsAnIdTwiceShowsItsFirstCopyOnce) {
    app::AppContext ctx;
    app::replace_feed(
        ctx, {row(5, PriorityClass::low, "first"), row(4, PriorityClass::low), row(5, PriorityClass::low, "again")});
    EXPECT_EQ(ids(*ctx.rows.all_messages), (std::vector<std::int32_t>{5, 4}));
    EXPECT_EQ(ctx.rows.all_messages->at(0).title, "first");
    EXPECT_EQ(ctx.rows.ids.size(), 2u);
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(ctx));
}

// Rows that come one after the other, each waking the drain as the stream's channel does, land
// together a moment after the first instead of once each; the first after a quiet spell lands at
// once, and a flood taken in slices goes on slice after slice until it is all in.
TEST(Drain, AStreamOfSingleRowsLandsInFewSlicesWithNothingLost) {
    int argc = 1;
    char name[] = "drain_test";
    char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    auto ctx = std::make_shared<app::AppContext>();
    ctx->limits.rows = 4;
    auto [tx, rx] = gotify::row_channel();
    ctx->session.stream = app::LiveStream{"", "", nullptr, std::make_shared<gotify::RowReceiver>(std::move(rx))};
    Notices notices(*ctx);
    auto run_until = [&](std::size_t rows) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ctx->rows.all_messages->size() < rows && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ctx->rows.all_messages->size();
    };
    auto all_inserts = [&] {
        return std::count_if(notices.inserts.begin(), notices.inserts.end(),
                             [](const Notices::Insert& i) { return std::string_view(i.list) == "all"; });
    };

    tx.send(row(1, PriorityClass::normal));
    app::request_drain(*ctx);
    ASSERT_EQ(run_until(1), 1u);
    // Five more, each waking the drain, all sent before the first one's pace has run out.
    for (int id = 2; id <= 6; ++id) {
        tx.send(row(id, PriorityClass::normal));
        app::request_drain(*ctx);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(run_until(6), 6u);
    EXPECT_LE(all_inserts(), 3);
    EXPECT_EQ(ids(*ctx->rows.all_messages), (std::vector<std::int32_t>{6, 5, 4, 3, 2, 1}));

    // A flood of ten, four rows a slice: every slice follows without another wake.
    for (int id = 7; id <= 16; ++id) tx.send(row(id, PriorityClass::normal));
    app::request_drain(*ctx);
    ASSERT_EQ(run_until(16), 16u);
    EXPECT_EQ(ids(*ctx->rows.all_messages),
              (std::vector<std::int32_t>{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}
