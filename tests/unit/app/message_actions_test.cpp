// Deleting from the window against a local Gotify-like server, off the UI thread, and what the
// filters and the search leave visible.
#include <QSignalSpy>

#include "ui/row_model_qt.hpp"

#include <future>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include "app/drain.hpp"
#include "app/finding.hpp"
#include "app/older_pages.hpp"
#include "app/message_actions.hpp"
#include "app/window_rows.hpp"
#include "gotify/rows.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"
#include "unit/app/two_lists.hpp"

using namespace norvane;
using app::testing::AppFixture;
using app::testing::visible_is_the_feed_filtered;
namespace t = norvane::window_hooks;

namespace {

// Each row gets the body "body" and the high priority class, so a test that needs another class
// sets it afterwards. Pass `app_name` for rows of a second application: the search matches that
// name too, and the default "Backups" would then count as a hit.
feed::MessageRow row(std::int64_t id, std::int32_t app_id, std::string title, std::string app_name = "Backups") {
    feed::MessageRow r;
    r.id = id;
    r.app_id = app_id;
    r.title = std::move(title);
    r.body = "body";
    r.app_name = std::move(app_name);
    r.priority_class = feed::PriorityClass::high;
    return r;
}

// Keeps the order of the model, so comparing the result checks the sequence of the rows as well as
// which ones are there.
std::vector<std::int64_t> ids_of(const ui::RowModel& m) {
    std::vector<std::int64_t> ids;
    for (const auto& r : m.rows()) ids.push_back(r->id);
    return ids;
}

}  // namespace

// Runs each action against the fixture's server with a real window attached to the context. The
// deletes end later than the call that starts them, so the tests wait for a log line and then
// check the lists, the pane and the requests the server recorded.
class MessageActions : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        ctx_->session.server = app::ServerConnection{server_.base_url(), kToken, "test"};
        // Marks the rows as coming from the server. With this false, `delete_message` sends
        // nothing and puts an error in the pane instead.
        ctx_->session.server_feed = true;
        add_messages(10, 3);
        // Id 99 is in the list but not among the messages added to the server, which gives the
        // delete test its 404 case. All four rows belong to application 1, so deleting that
        // application's messages empties the list.
        app::replace_feed(*ctx_, {row(12, 1, "gamma"), row(11, 1, "beta"), row(10, 1, "alpha"), row(99, 1, "local")});
    }
    void TearDown() override {
        window_.reset();
        AppFixture::TearDown();
    }
    // The log line is the signal that background work has ended, so the wording of these lines is
    // part of what the tests depend on. The id or application in the text tells one operation from
    // the next within a test.
    bool wait_log(const std::string& part) {
        return t::wait_until([&] { return logged(part); });
    }
    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(MessageActions, DeleteRemovesTheRowOnSuccessAndWhenGoneAndKeepsItWhenRefused) {
    auto& ctx = *ctx_;
    // The pane shows "beta" (id 11): deleted on the server, it leaves both lists and the pane closes.
    window_->select_message(11);
    window_->set_detail(11, "");
    app::delete_message(ctx, 11);
    // Checked straight after the call, before any wait: the flag has to go up when the request
    // starts, not when its answer comes.
    EXPECT_TRUE(window_->deleting());
    ASSERT_TRUE(wait_log("delete: message removed id=11"));
    EXPECT_EQ(count_requests("/message/11"), 1u);
    EXPECT_EQ(ids_of(*ctx.rows.visible_messages), (std::vector<std::int64_t>{12, 10, 99}));
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{12, 10, 99}));
    EXPECT_FALSE(ctx.rows.ids.contains(11));
    // The deleted row was the selected one, so the selection is cleared instead of passing to the
    // row that takes its place.
    EXPECT_EQ(window_->selected_index(), -1);
    EXPECT_FALSE(window_->deleting());

    // Not on the server (404): removed all the same; a selection below it moves up with its row.
    window_->select_message(10);   // "alpha"
    app::delete_message(ctx, 99);  // "local"
    ASSERT_TRUE(wait_log("delete: message removed id=99"));
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{12, 10}));
    // The list was 12, 10, 99, with "alpha" at index 1. Row 99 stood after it, so the index is
    // still 1 once 99 is gone.
    EXPECT_EQ(window_->selected_index(), 1);
    EXPECT_TRUE(visible_is_the_feed_filtered(ctx));

    // A token that may not delete: the row stays and the pane says why.
    ctx.session.server->token = "not-the-token";
    // Row 12 is first in the list, so after the refused delete both the row and selected index 0
    // must be as they were.
    window_->select_message(12);
    window_->set_detail(12, "");
    app::delete_message(ctx, 12);
    ASSERT_TRUE(wait_log("delete: message failed id=12"));
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{12, 10}));
    EXPECT_FALSE(window_->detail_error().empty());
    EXPECT_EQ(window_->selected_index(), 0);
    // Both tokens have been used for requests by now, the wrong one in a request that failed, and
    // neither may appear in the log.
    EXPECT_FALSE(logged("not-the-token"));
    EXPECT_FALSE(logged(kToken));
}

TEST_F(MessageActions, DeletingAllOrOneApplicationEmptiesWhatTheServerEmptied) {
    auto& ctx = *ctx_;
    app::delete_application_messages(ctx, 1);
    ASSERT_TRUE(wait_log("delete: application messages removed app_id=1"));
    EXPECT_EQ(count_requests("/application/1/message"), 1u);
    EXPECT_TRUE(ctx.rows.all_messages->rows().empty());

    // The first delete left the list empty, so a row is put back for the second one to remove.
    app::replace_feed(ctx, {row(12, 1, "gamma")});
    app::delete_all_messages(ctx);
    ASSERT_TRUE(wait_log("delete: all messages removed"));
    EXPECT_EQ(count_requests("/message"), 1u);
    EXPECT_TRUE(ctx.rows.visible_messages->rows().empty());
    EXPECT_EQ(window_->total_count(), 0);

    // The demonstration feed is on no server: nothing is sent, the pane says so.
    ctx.session.server_feed = false;
    app::replace_feed(ctx, feed::mock_feed());
    app::delete_message(ctx, 1);
    // There is no wait before this check: the refusal is decided inside the call, before any
    // request, and the twelve rows of the mock feed stay.
    EXPECT_FALSE(window_->detail_error().empty());
    EXPECT_EQ(ctx.rows.all_messages->size(), 12u);
}

TEST_F(MessageActions, AnswersOfAServerNoLongerShownChangeNothingOfTheNewOne) {
    auto& ctx = *ctx_;
    // Server A answers only when the test lets it: its clear and its older page come back after
    // the switch to B.
    test::HttpServer a;
    std::promise<void> release;
    // The clear and the older page both ask for /message, so two handler calls wait on the same
    // gate. A shared future lets each of them wait and lets one `set_value` release both. The
    // handler's 30 second limit keeps it from blocking without end.
    auto released = release.get_future().share();
    a.handle("/message", [released](const test::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(30));
        return test::Response::json(200, R"({"paging":{"size":0,"since":0,"limit":50},"messages":[]})");
    });
    ctx.session.server = app::ServerConnection{a.base_url(), kToken, "A"};
    app::delete_all_messages(ctx);
    app::request_older(ctx);
    // Both requests must have reached A before the switch. Otherwise their answers would not be
    // late ones, and the test would not exercise the case it is for.
    ASSERT_TRUE(t::wait_until([&] { return a.request_count() >= 2; }));

    app::reset_for(ctx, app::ServerConnection{server_.base_url(), kToken, "B"});
    ctx.session.server_feed = true;
    // B gets rows of its own before A is released. If A's clear were applied to the current lists,
    // these two would vanish.
    app::replace_feed(ctx, {row(2, 1, "b two"), row(1, 1, "b one")});
    EXPECT_FALSE(window_->deleting()) << "the new server has no delete under way";
    release.set_value();
    ASSERT_TRUE(wait_log("background: result for a server or feed no longer shown, dropped work=delete"));
    ASSERT_TRUE(wait_log("older: page for another server dropped"));
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(ids_of(*ctx.rows.visible_messages), (std::vector<std::int64_t>{2, 1}));
    // The delete must be dropped before its success path runs, so the line that reports a finished
    // clear may not appear either.
    EXPECT_FALSE(logged("delete: all messages removed"));
    a.stop();
}

TEST_F(MessageActions, ManyRowsLeaveEachListWithOneNotice) {
    auto& ctx = *ctx_;
    std::vector<feed::MessageRow> rows;
    // Odd ids go to application 1 and even ids to application 2, so no two rows to be removed are
    // neighbours. Removing them one by one would send 1000 notices.
    for (int id = 2000; id >= 1; --id) rows.push_back(row(id, id % 2 ? 1 : 2, "r"));
    app::replace_feed(ctx, std::move(rows));
    auto& visible = ctx.rows.visible_messages->impl().model;
    // The spies are attached after `replace_feed`, so the notices from filling the list are not
    // counted.
    QSignalSpy removed(&visible, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&visible, &QAbstractItemModel::modelReset);
    app::delete_application_messages(ctx, 1);  // every other row
    ASSERT_TRUE(wait_log("delete: application messages removed app_id=1"));
    // A single removal notice or a single model reset both pass; what matters is that the view is
    // told once for the whole batch.
    EXPECT_EQ(removed.count() + reset.count(), 1);
    EXPECT_EQ(ctx.rows.visible_messages->size(), 1000u);
    EXPECT_TRUE(visible_is_the_feed_filtered(ctx));
    // The id set has to follow the lists: 1999 is odd and went with application 1, 2000 is even
    // and stays.
    EXPECT_FALSE(ctx.rows.ids.contains(1999));
    EXPECT_TRUE(ctx.rows.ids.contains(2000));
}

TEST_F(MessageActions, ClearingAllLeavesTheMessagesThatArrivedAfterTheRequest) {
    auto& ctx = *ctx_;
    app::delete_all_messages(ctx);
    // A live message lands while the clear is on its way: the server's clear did not cover it.
    feed::MessageRow live = row(100, 1, "after the clear");
    app::TakenRows taken;
    // A live row arrives in two steps: `take_row` collects it in `taken`, and `land_rows` puts
    // what was collected into the lists. Both run before the wait for the clear's result.
    app::take_row(ctx, live, taken);
    app::land_rows(ctx, taken);
    ASSERT_TRUE(wait_log("delete: all messages removed"));
    // Rows 12, 11, 10 and 99 were there when the clear was requested and are gone. Row 100 came
    // later, so a successful clear cannot simply empty the lists.
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{100}));
}

TEST_F(MessageActions, PriorityApplicationAndSearchMustAllPassAndTheSidebarCountsTheFeed) {
    auto& ctx = *ctx_;
    ctx.session.app_names = gotify::app_names({{1, "Backups", "", 0}, {2, "监控", "", 0}});
    // This is the one row below the high class. Filter 3 must drop it although its application and
    // the word "beta" both match.
    auto low = row(3, 2, "磁盘 beta", "监控");
    low.priority_class = feed::PriorityClass::low;
    app::replace_feed(ctx, {row(1, 1, "Beta backup"), row(2, 2, "CPU beta", "监控"), low, row(4, 2, "内存", "监控")});

    struct Case {
        int priority;
        int app;
        const char* search;
        std::vector<std::int64_t> visible;
    };
    const Case cases[] = {
        {0, -1, "", {1, 2, 3, 4}}, {0, -1, "BETA", {1, 2, 3}},
        {0, 2, "beta", {2, 3}},    {3, 2, "beta", {2}},        // high only
        {0, 2, "监控", {2, 3, 4}},                             // the application's name matches too
        {0, 1, "磁盘", {}},        {0, -1, "", {1, 2, 3, 4}},  // all cleared: everything back
    };
    for (const auto& c : cases) {
        ctx.rows.current_filter = c.priority;
        // Choosing the chosen application again clears the choice: choose only a change.
        if (ctx.rows.app_filter.value_or(-1) != c.app) app::app_filter_changed(ctx, c.app);
        // `current_filter` is a plain assignment, so this call is what applies it. From the third
        // case to the fourth only the priority changes: the search text is again "beta" and the
        // application is still 2, yet the list must shrink from 2, 3 to 2. An unchanged text must
        // therefore still filter again.
        app::search_changed(ctx, c.search);
        EXPECT_EQ(ids_of(*ctx.rows.visible_messages), c.visible) << c.priority << " " << c.app << " " << c.search;
        EXPECT_TRUE(visible_is_the_feed_filtered(ctx));
    }
    const auto apps = window_->applications();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[1].name, "监控");
    EXPECT_EQ(apps[1].count, 3);
    EXPECT_EQ(window_->total_count(), 4);
    EXPECT_FALSE(logged("磁盘"));  // what is searched for stays out of the log

    // A delete under the filters takes the row out of both lists, and what stays visible is still
    // the feed's own rows.
    ctx.rows.current_filter = 0;
    app::app_filter_changed(ctx, 2);
    app::search_changed(ctx, "beta");
    // Application 2 with "beta" shows rows 2 and 3 at this point. The predicate picks row 2, which
    // must leave the full list as well as the filtered one.
    app::remove_rows(ctx, [](const feed::MessageRow& r) { return r.id == 2; });
    EXPECT_EQ(ids_of(*ctx.rows.visible_messages), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ids_of(*ctx.rows.all_messages), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_TRUE(visible_is_the_feed_filtered(ctx));
    app::search_changed(ctx, "");
    EXPECT_EQ(ids_of(*ctx.rows.visible_messages), (std::vector<std::int64_t>{3, 4}));
    EXPECT_TRUE(visible_is_the_feed_filtered(ctx));
    // The application filter is still on, so the list shows only 3 and 4, but the total counts the
    // whole feed: 1, 3 and 4.
    EXPECT_EQ(window_->total_count(), 3);
}

TEST(WindowRows, AMarkdownCardShowsItsTextWithoutMarkup) {
    feed::MessageRow r;
    r.body = "**构建** 完成 `v1.2`";
    feed::set_excerpt(r, r.body);
    // Copied before `markdown` is set, so the two rows differ in that flag alone. The same body
    // must lose its marks in one and keep them in the other.
    feed::MessageRow plain = r;
    r.markdown = true;
    app::prepare_for_window(r);
    app::prepare_for_window(plain);
    EXPECT_EQ(r.excerpt, "构建 完成 v1.2");
    EXPECT_EQ(feed::card_text(plain), "**构建** 完成 `v1.2`");
}

TEST_F(MessageActions, TheDetailPaneGetsABoundedBody) {
    // `because_of_size` is for a markdown body that is shown as plain text because it is too
    // large. A long plain body is also split into pieces but leaves that flag false, since nothing
    // was given up.
    struct Case {
        const char* what;
        bool markdown;
        std::string body;
        bool as_markdown, in_pieces, because_of_size;
    };
    const Case cases[] = {
        {"short markdown", true, "**done** in 3 s", true, false, false},
        {"brackets beyond the bounds", true, std::string(100 * 1024, '['), false, true, true},
        {"a 4 MiB markdown body", true, std::string(4 * 1024 * 1024, 'a'), false, true, true},
        {"short plain", false, "done in 3 s", false, false, false},
        {"a long plain body", false, std::string(1024 * 1024, 'x'), false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses id 50 again, so the pane must drop the markdown, pieces and flag left by
        // the case before, even though the id is the same.
        feed::MessageRow r = row(50, 1, "pane");
        r.markdown = c.markdown;
        r.body = c.body;
        app::replace_feed(*ctx_, {r});
        window_->select_message(50);
        app::show_detail(*ctx_, 50);
        EXPECT_EQ(window_->detail_id(), 50);
        EXPECT_EQ(!window_->detail_markdown().empty(), c.as_markdown);
        EXPECT_EQ(window_->detail_chunk_count() > 0, c.in_pieces);
        // The division rounds down, so this is a lower bound: a shorter last piece may add one
        // more.
        if (c.in_pieces) EXPECT_GE(window_->detail_chunk_count(), c.body.size() / feed::text_chunk_bytes);
        EXPECT_EQ(window_->detail_plain_because_of_size(), c.because_of_size);
    }
}

TEST_F(MessageActions, TheSidebarListsApplicationsWithLoadedMessagesFirstInAStableOrder) {
    auto& ctx = *ctx_;
    ctx.session.app_names = gotify::app_names({{1, "A", "", 0}, {2, "B", "", 0}, {3, "C", "", 0}, {4, "D", "", 0}});
    app::replace_feed(ctx, {row(5, 3, "c"), row(4, 1, "a"), row(3, 3, "c")});
    auto names = [&] {
        std::string out;
        for (const auto& a : window_->applications()) out += a.name + std::to_string(a.count) + " ";
        return out;
    };
    // C is the newest in the feed and has more messages, yet A comes first: neither arrival nor
    // count decides the order. B and D have no loaded messages and follow with 0.
    EXPECT_EQ(names(), "A1 C2 B0 D0 ");
    // More messages of the same applications change the counts only, never the order.
    app::replace_feed(ctx, {row(9, 3, "c"), row(8, 3, "c"), row(7, 3, "c"), row(4, 1, "a")});
    EXPECT_EQ(names(), "A1 C3 B0 D0 ");
}

TEST_F(MessageActions, PicturesStayWithinTheCacheBudgetAndTheFetchBound) {
    QImage drawn(400, 200, QImage::Format_RGB32);
    drawn.fill(QColor("#2E7D32"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "PNG"));
    // A megabyte each: what follows the picture's end is read and kept, not drawn.
    const std::string picture = png.toStdString() + std::string(1024 * 1024, '\0');
    test::HttpServer pictures;
    const test::Headers as_png = {{"Content-Type", "image/png"}};
    for (int i = 0; i < 40; ++i) pictures.route("/p" + std::to_string(i) + ".png", {200, picture, as_png});
    pictures.route("/endless.png", {200, std::string(17 * 1024 * 1024, 'x'), as_png});
    pictures.route("/broken.png", {200, "not a picture at all", as_png});
    window_->set_switch("load_remote_images", true);

    // Puts the row straight into the visible list, leaving the full feed alone, and returns the
    // picture's address, which is the key for looking it up in the cache.
    auto show = [&](std::int64_t id, const std::string& path) {
        feed::MessageRow r = row(id, 1, "picture");
        r.image_url = pictures.base_url() + path;
        ctx_->rows.visible_messages->reset({ui::share_row(r)});
        window_->select_message(id);
        app::show_detail(*ctx_, id);
        return r.image_url;
    };
    for (int i = 0; i < 40; ++i) {
        // Each picture has its own id, from 100 to 139, so the wait cannot be satisfied by the log
        // line of an earlier one.
        show(100 + i, "/p" + std::to_string(i) + ".png");
        ASSERT_TRUE(wait_log("picture: fetched id=" + std::to_string(100 + i)));
        EXPECT_TRUE(window_->detail_image_shown()) << i;
        // Checked after each picture, so the budget has to hold while the cache fills and not just
        // at the end.
        EXPECT_LE(ctx_->pictures.bytes(), ctx_->pictures.budget()) << i;
    }
    EXPECT_LT(ctx_->pictures.count(), 40u) << "the oldest pictures were never let go";

    const std::string endless = show(200, "/endless.png");
    // The padded pictures of about 1 MiB were fetched, and this one of 17 MiB fails, so the fetch
    // bound lies between the two.
    ASSERT_TRUE(wait_log("picture: fetch failed id=200"));
    EXPECT_FALSE(ctx_->pictures.find(endless));
    EXPECT_FALSE(window_->detail_image_shown());

    const std::string broken = show(201, "/broken.png");
    ASSERT_TRUE(wait_log("picture: fetched id=201"));
    // The fetch of the broken picture succeeds, because its bytes do arrive. That it cannot be
    // drawn comes out later, so the window gets time to handle it before the cache is checked.
    t::settle();
    EXPECT_FALSE(ctx_->pictures.find(broken)) << "a picture that shows nothing is kept";
    EXPECT_FALSE(window_->detail_image_shown());
    EXPECT_LE(ctx_->pictures.bytes(), ctx_->pictures.budget());

    // A markdown body's pictures: fetched by the program, at most eight, decoded no wider than
    // the window, and one past the fetch bound is none.
    QImage wide(4000, 1000, QImage::Format_RGB32);
    wide.fill(QColor("#1565C0"));
    QByteArray wide_png;
    QBuffer wide_buffer(&wide_png);
    wide_buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&wide_buffer, "PNG"));
    pictures.route("/wide.png", {200, wide_png.toStdString(), as_png});
    std::string body =
        "![wide](" + pictures.base_url() + "/wide.png)\n\n![endless](" + pictures.base_url() + "/endless.png)\n\n";
    // The body now holds twelve pictures: index 0 is the wide one, 1 the endless one, and p0 to p9
    // follow from index 2. The first eight are therefore wide, endless and p0 to p5; the one that
    // fails still takes a place.
    for (int i = 0; i < 10; ++i)
        body += "![" + std::to_string(i) + "](" + pictures.base_url() + "/p" + std::to_string(i) + ".png)\n\n";
    // The loop above already requested p6 and p9, so the record is emptied before the check that
    // this body requests neither.
    pictures.clear_requests();
    auto count_requests_on = [](const test::HttpServer& server, const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path() == path ? 1 : 0;
        return n;
    };
    feed::MessageRow marked = row(300, 1, "pictures");
    marked.markdown = true;
    marked.body = body;
    ctx_->rows.visible_messages->reset({ui::share_row(marked)});
    window_->select_message(300);
    app::show_detail(*ctx_, 300);
    // The log lines can come from the first picture that finishes, so the sizes are awaited too:
    // index 0 is the wide picture and index 7 is p5, the last one allowed.
    ASSERT_TRUE(t::wait_until([&] {
        return logged("picture: fetched id=300") && logged("picture: fetch failed id=300") &&
               window_->pane_picture_size(0).first > 0 && window_->pane_picture_size(7).first > 0;
    }));
    // The source is 4000 by 1000, a ratio of 4, which scaling has to keep: 2560 by 640, for
    // example, meets both checks.
    const auto [width, height] = window_->pane_picture_size(0);
    EXPECT_LE(width, 1280 * 2) << "decoded at its full 4000 px";
    EXPECT_EQ(width / height, 4) << "the aspect ratio was lost";
    EXPECT_EQ(window_->pane_picture_size(1), (std::pair<int, int>{0, 0})) << "the endless picture";
    // Index 8 is p6, the first picture past the limit. A size of 0 by 0 means that nothing was
    // loaded for it.
    EXPECT_EQ(window_->pane_picture_size(8), (std::pair<int, int>{0, 0})) << "more than eight pictures";
    EXPECT_EQ(count_requests_on(pictures, "/p6.png") + count_requests_on(pictures, "/p9.png"), 0u)
        << "a ninth picture was fetched";
    EXPECT_LE(ctx_->pictures.bytes(), ctx_->pictures.budget());
}
