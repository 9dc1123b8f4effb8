// Older pages below the list, against a Gotify-like server on 127.0.0.1 that pages as the real one
// does (newest first, `since` = the lowest id of the page, `since` 0 and no `next` on the last
// page), with the real window on the offscreen platform showing the footer's state.
#include <algorithm>

#include "app/connection.hpp"
#include "app/drain.hpp"
#include "app/finding.hpp"
#include "app/older_pages.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"
#include "unit/app/two_lists.hpp"

using namespace norvane;
using app::testing::AppFixture;
using ui::OlderState;
namespace t = norvane::window_hooks;

namespace {

// Priorities by id: normal, high and max in turn, so that every filter keeps some rows of a page.
int priority_of(int id) {
    return id % 3 == 0 ? 2 : id % 3 == 1 ? 5 : 9;
}

}  // namespace

class OlderPages : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        window_.reset();
        AppFixture::TearDown();
    }

    // A Gotify-like server under `base_path` of the local server holding the ids 1..count, one
    // application; its base URL.
    std::string serve(int count, const std::string& base_path) {
        test::GotifyLike gotify{kToken};
        gotify.install(server_, base_path);
        fill(gotify, count);
        return server_.base_url() + base_path;
    }
    static void fill(test::GotifyLike& gotify, int count, int (*priority)(int) = priority_of) {
        gotify.add_application(test::GotifyLike::application_json(1, "Backups"));
        for (int id = 1; id <= count; ++id) gotify.add_message(id, message(id, priority(id)));
    }
    // A paged answer holding the ids from..to (descending) that says more follow below `to`.
    static std::string page_body(int from, int to) {
        std::string list;
        for (int id = from; id >= to; --id) list += (list.empty() ? "" : ",") + message(id, priority_of(id));
        return R"({"paging":{"next":"http://127.0.0.1/message?limit=50\u0026since=)" + std::to_string(to) +
               R"(","size":)" + std::to_string(from - to + 1) + R"(,"since":)" + std::to_string(to) +
               R"(,"limit":50},"messages":[)" + list + "]}";
    }
    static std::string message(int id, int priority) {
        return test::GotifyLike::message_json(id, 1, "body " + std::to_string(id), "t" + std::to_string(id), priority,
                                              "2026-12-19T20:00:00Z");
    }
    // A fresh feed from the newest page of `base_url`, as start-up applies it.
    void catch_up(const std::string& base_url, std::int32_t filter = 0) {
        ctx_ = std::make_shared<app::AppContext>();
        ctx_->window = window_->weak();
        window_->set_messages(ctx_->rows.visible_messages);
        ctx_->session.server = app::ServerConnection{base_url, kToken, "Home"};
        ctx_->rows.current_filter = filter;
        auto fetched = gotify::catch_up(base_url, kToken, std::nullopt);
        ASSERT_TRUE(fetched);
        app::apply_refetch(*ctx_, *fetched);
        server_.clear_requests();
    }
    // Asks for older rows as the window does and waits until the footer leaves "loading".
    OlderState ask() {
        app::request_older(*ctx_);
        EXPECT_EQ(window_->older_state(), OlderState::loading);
        EXPECT_TRUE(t::wait_until([&] { return !ctx_->session.older.in_flight; }));
        EXPECT_EQ(window_->older_state(), ctx_->session.older.state);
        return window_->older_state();
    }
    static std::vector<std::int32_t> ids(const ui::RowModel& model) {
        std::vector<std::int32_t> out;
        for (const auto& r : model.rows()) out.push_back(r->id);
        return out;
    }
    static std::vector<std::int32_t> descending(int from, int to, std::int32_t filter = 0) {
        std::vector<std::int32_t> out;
        for (int id = from; id >= to; --id)
            if (filter == 0 || static_cast<int>(feed::priority_class_of(priority_of(id))) == filter - 1)
                out.push_back(id);
        return out;
    }
    std::vector<std::string> message_targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests())
            if (r.path().ends_with("/message")) out.push_back(r.target);
        return out;
    }

    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(OlderPages, PagesFollowBelowThroughTheFilterUntilTheServerHasNothingOlder) {
    // Stored, and the requests until the server's last page: a short one, a full one that the
    // server marks as its last (since 0, no next), and two pages.
    struct Case {
        int stored;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {60, {"/s60/message?since=11&limit=50"}},
        {100, {"/s100/message?since=51&limit=50"}},
        {120, {"/s120/message?since=71&limit=50", "/s120/message?since=21&limit=50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string base = "/s" + std::to_string(c.stored);
        catch_up(serve(c.stored, base), 3);  // high
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            const OlderState want = i + 1 == c.requests.size() ? OlderState::end : OlderState::idle;
            EXPECT_EQ(ask(), want);
        }
        EXPECT_EQ(message_targets(), c.requests);
        EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(c.stored, 1));
        EXPECT_EQ(ids(*ctx_->rows.visible_messages), descending(c.stored, 1, 3));
        // At the end a request changes nothing and asks nothing.
        app::request_older(*ctx_);
        EXPECT_EQ(window_->older_state(), OlderState::end);
        EXPECT_EQ(message_targets().size(), c.requests.size());
        // Every filter sees the paged rows like the fetched ones.
        app::filter_rows(*ctx_, 4);
        EXPECT_EQ(ids(*ctx_->rows.visible_messages), descending(c.stored, 1, 4));
    }
}

TEST_F(OlderPages, APageWithNothingThatPassesTheFilterIsFollowedByTheNextAtOnce) {
    // Only message 120 is of the highest class: the list under that filter grows only with its page.
    fill(gotify_, 250, [](int id) { return id == 120 ? 9 : 5; });
    catch_up(server_.base_url(), 4);
    EXPECT_EQ(ctx_->rows.visible_messages->size(), 0u);
    EXPECT_EQ(ask(), OlderState::idle);
    EXPECT_EQ(message_targets(),
              (std::vector<std::string>{"/message?since=201&limit=50", "/message?since=151&limit=50"}));
    EXPECT_EQ(ids(*ctx_->rows.visible_messages), (std::vector<std::int32_t>{120}));
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(250, 101));
}

TEST_F(OlderPages, APageShowsOnlyWhatTheSearchAndTheApplicationFilterLetThroughAsTheOtherRowsAre) {
    // 1..120 of "Backups", but 55 of "监控"; 52 has a markdown body.
    gotify_.add_application(test::GotifyLike::application_json(1, "Backups"));
    gotify_.add_application(test::GotifyLike::application_json(2, "监控"));
    for (int id = 1; id <= 120; ++id) {
        const std::string body = id == 52 ? "**body 52** done" : "body " + std::to_string(id);
        const std::string extras = id == 52 ? R"({"client::display":{"contentType":"text/markdown"}})" : "";
        gotify_.add_message(id, test::GotifyLike::message_json(id, id == 55 ? 2 : 1, body, "t" + std::to_string(id), 5,
                                                               "2026-12-19T20:00:00Z", extras));
    }
    catch_up(server_.base_url());
    app::app_filter_changed(*ctx_, 1);
    app::search_changed(*ctx_, "body 5");
    EXPECT_TRUE(ids(*ctx_->rows.visible_messages).empty());

    EXPECT_EQ(ask(), OlderState::idle);
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(120, 21));
    EXPECT_EQ(ids(*ctx_->rows.visible_messages), (std::vector<std::int32_t>{59, 58, 57, 56, 54, 53, 52, 51, 50}));
    EXPECT_TRUE(app::testing::visible_is_the_feed_filtered(*ctx_));
    const auto& markdown = *ctx_->rows.visible_messages->rows()[6];
    EXPECT_EQ(markdown.id, 52);
    EXPECT_EQ(markdown.excerpt, "body 52 done");
    // The sidebar counts the paged rows too.
    const auto apps = window_->applications();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].count, 99);
    EXPECT_EQ(apps[1].count, 1);
}

TEST_F(OlderPages, AFailedFetchKeepsTheFeedAndTheRetryAsksAgain) {
    fill(gotify_, 120);
    catch_up(server_.base_url());
    gotify_.set_token("revoked");
    EXPECT_EQ(ask(), OlderState::failed);
    EXPECT_TRUE(logged("older: page fetch failed"));
    EXPECT_TRUE(logged("/message?since=71&limit=50: HTTP 401 Unauthorized — token rejected"));
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(120, 71));

    gotify_.set_token(kToken);
    EXPECT_EQ(ask(), OlderState::idle);
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(120, 21));
    EXPECT_EQ(message_targets(), (std::vector<std::string>(2, "/message?since=71&limit=50")));
    for (const auto& l : log_->lines()) EXPECT_EQ(l.find(kToken), std::string::npos) << l;
}

TEST_F(OlderPages, AServerThatRepeatsRowsAddsEachIdOnceAndOneThatDoesNotPageDownwardsEnds) {
    struct Case {
        const char* what;
        int from, to;  // what the server answers to since=71
        OlderState state;
        std::vector<std::int32_t> feed;
    };
    const Case cases[] = {
        {"overlapping page", 75, 26, OlderState::idle, descending(120, 26)},
        // Asked again it would answer the same: under a filter that hides everything that would
        // be asked for ever.
        {"since ignored", 120, 71, OlderState::end, descending(120, 71)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = std::string("/") + (c.from == 120 ? "same" : "overlap");
        const std::string url = serve(120, base);
        server_.route(base + "/message?since=71&limit=50", test::Response::json(200, page_body(c.from, c.to)));
        catch_up(url, 4);
        app::filter_rows(*ctx_, 4);
        EXPECT_EQ(ask(), c.state);
        EXPECT_EQ(ids(*ctx_->rows.all_messages), c.feed);
        EXPECT_EQ(ctx_->rows.ids.size(), c.feed.size());
        if (c.state == OlderState::end) {
            EXPECT_EQ(message_targets().size(), 1u);
        }
    }
}

TEST_F(OlderPages, OneFetchAtATimeAndARefetchDropsThePageOfTheFeedItReplaced) {
    fill(gotify_, 120);
    catch_up(server_.base_url());
    auto slow = test::Response::json(200, page_body(70, 21));
    slow.stall_before_head = std::chrono::milliseconds(400);
    server_.route("/message?since=71&limit=50", slow);

    app::request_older(*ctx_);
    app::request_older(*ctx_);  // the list asks again while the page is on its way
    // The tray's reconnect meanwhile: a newer message, the newest 50 again.
    gotify_.add_message(121, message(121, 2));
    auto fetched = gotify::catch_up(server_.base_url(), kToken, std::nullopt);
    ASSERT_TRUE(fetched);
    app::apply_refetch(*ctx_, *fetched);
    EXPECT_EQ(window_->older_state(), OlderState::idle);
    app::request_older(*ctx_);  // the replaced list reaches its end again
    EXPECT_EQ(window_->older_state(), OlderState::loading);

    ASSERT_TRUE(t::wait_until(
        [&] { return !ctx_->session.older.in_flight && ctx_->session.older.state != OlderState::loading; }));
    EXPECT_EQ(window_->older_state(), OlderState::idle);
    // The first page was asked once and dropped; the next starts at the new feed's lowest id, 72.
    auto targets = message_targets();
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/message?limit=50", "/message?since=71&limit=50",
                                                 "/message?since=72&limit=50"}));
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(121, 22));
    EXPECT_TRUE(logged("older: page for a replaced feed dropped"));
}

TEST_F(OlderPages, AnEmptyFeedGetsTheNewestRowsAndTheStreamsCopiesOfThemLoseNoIdFromTheMark) {
    // The server held nothing at start-up; a burst lands on it before the stream delivers it.
    catch_up(server_.base_url());
    fill(gotify_, 60);
    EXPECT_EQ(ask(), OlderState::idle);
    EXPECT_EQ(ids(*ctx_->rows.all_messages), descending(60, 11));
    EXPECT_EQ(ctx_->app_state.last_message_id, 60);

    // The stream's copies are skipped; the mark saved at close covers every id seen.
    ctx_->app_state.last_message_id = 0;
    ctx_->session.highest_seen = 0;
    auto [tx, rx] = gotify::row_channel();
    for (int id = 11; id <= 60; ++id) {
        feed::MessageRow copy;
        copy.id = id;
        tx.send(std::move(copy));
    }
    app::drain_events(*ctx_, rx);
    EXPECT_EQ(ctx_->rows.all_messages->size(), 50u);
    EXPECT_EQ(ctx_->app_state.last_message_id, 60);
    EXPECT_EQ(ctx_->session.highest_seen, 60);
}

TEST_F(OlderPages, TheDemonstrationFeedAndNoServerHaveNothingOlder) {
    app::replace_feed(*ctx_, feed::mock_feed());
    app::request_older(*ctx_);  // no server at all
    EXPECT_EQ(window_->older_state(), OlderState::end);
    // A server whose catch-up failed at start: still the demonstration.
    ctx_->session.older = {};
    window_->set_older_state(OlderState::idle);
    ctx_->session.server = app::ServerConnection{server_.base_url(), kToken, "Home"};
    app::request_older(*ctx_);
    EXPECT_EQ(window_->older_state(), OlderState::end);
    EXPECT_EQ(ctx_->rows.all_messages->size(), 12u);
    EXPECT_EQ(server_.request_count(), 0u);
}
