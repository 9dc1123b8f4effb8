// The local history as the program uses it: a real store file in the test's folder, a Gotify-like
// server on 127.0.0.1 that pages as the real one does, and the real window on the offscreen
// platform. What is checked is what the list shows.
#include <algorithm>

#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/history.hpp"
#include "app/older_pages.hpp"
#include "gotify/api.hpp"
#include "store/store.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/app/attached_window.hpp"

using namespace norvane;
using app::testing::AppFixture;
namespace t = norvane::window_hooks;

class History : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window_ = app::testing::attached_window(*ctx_);
        ASSERT_TRUE(window_);
        ctx_->session.server = app::ServerConnection{server_.base_url(), kToken, "Home", "home"};
        open();
    }
    void TearDown() override {
        if (ctx_->store) ctx_->store->stop();
        window_.reset();
        AppFixture::TearDown();
    }
    void open() {
        if (ctx_->store) ctx_->store->stop();
        ctx_->store.reset();
        app::open_history(*ctx_, 10'000);
        ASSERT_TRUE(ctx_->store);
    }

    // Ids 1..count; `special` gets its own body.
    void serve(int count, int special = 0, const std::string& special_body = "") {
        gotify_.add_application(test::GotifyLike::application_json(1, "Backups"));
        for (int id = 1; id <= count; ++id)
            gotify_.add_message(
                id, test::GotifyLike::message_json(id, 1, id == special ? special_body : "body " + std::to_string(id),
                                                   "t" + std::to_string(id), id % 2 ? 5 : 8, "2026-12-19T20:00:00Z"));
    }
    // Start-up's catch-up, written to the history, then the reconnect's hole fill.
    void connect() {
        auto got = app::fetch_newest(*ctx_->session.server, ctx_->store);
        ASSERT_TRUE(got.fetched) << got.error;
        app::apply_refetch(*ctx_, *got.fetched);
        app::start_gap_fill(*ctx_);
        ASSERT_TRUE(t::wait_until([&] { return !ctx_->session.gap_in_flight; }));
        ctx_->store->flush();
    }
    // What a new start has: the same history, a fresh context showing its stored rows.
    void restart() {
        auto history = std::move(ctx_->store);
        ctx_ = std::make_shared<app::AppContext>();
        ctx_->window = window_->weak();
        window_->set_messages(ctx_->rows.visible_messages);
        ctx_->session.server = app::ServerConnection{server_.base_url(), kToken, "Home", "home"};
        ctx_->store = std::move(history);
        app::replace_feed(*ctx_, app::stored_rows(*ctx_, *ctx_->session.server));
    }
    bool shows(std::int64_t id) const {
        const auto& rows = ctx_->rows.visible_messages->rows();
        return std::any_of(rows.begin(), rows.end(), [id](const auto& r) { return r->id == id; });
    }
    bool loaded(std::int64_t id) const { return ctx_->rows.ids.contains(id); }
    void search(const std::string& text) {
        app::search_changed(*ctx_, text);
        ASSERT_TRUE(t::wait_until([&] { return !ctx_->session.search_in_flight; }));
    }

    std::shared_ptr<ui::MainWindow> window_;
    std::shared_ptr<app::AppContext> ctx_ = std::make_shared<app::AppContext>();
};

TEST_F(History, SearchFindsAChineseWordInAStoredMessageThatIsNotLoadedWithTheFilters) {
    serve(120, 60, "今天的数据库备份已经完成");
    connect();
    // The end of the list brings ids 70..21 from the server, into the history too.
    app::request_older(*ctx_);
    ASSERT_TRUE(t::wait_until([&] { return !ctx_->session.older.in_flight; }));
    ctx_->store->flush();
    ASSERT_EQ(ctx_->store->message_count("home"), 100);
    // A new start shows the newest fifty of the history; the one with the word is not among them.
    restart();
    ASSERT_FALSE(loaded(60));
    ASSERT_TRUE(loaded(71));

    search("备份");
    EXPECT_TRUE(shows(60));
    EXPECT_EQ(ctx_->rows.visible_messages->size(), 1u);
    // Id 60 has priority 8 (the highest class): the filter for high ones leaves it out, the one
    // for the highest keeps it.
    app::filter_rows(*ctx_, 3);
    EXPECT_FALSE(shows(60));
    app::filter_rows(*ctx_, 4);
    EXPECT_TRUE(shows(60));
    app::filter_rows(*ctx_, 0);

    search("没有这样的词");
    EXPECT_EQ(ctx_->rows.visible_messages->size(), 0u);
    // Cleared, the list is the loaded rows again, without the found one.
    search("");
    EXPECT_FALSE(shows(60));
    EXPECT_EQ(ctx_->rows.visible_messages->size(), ctx_->rows.all_messages->size());
}

TEST_F(History, AMessageDeletedByAnotherClientLeavesTheListAtTheNextFetchThatCoversIt) {
    serve(30);
    connect();
    ASSERT_TRUE(shows(17));
    auto other = gotify::GotifyClient::create(server_.base_url(), kToken);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->delete_message(17).gone());
    ASSERT_TRUE(shows(17)) << "nothing has fetched yet";
    // The next newest page covers it: the history finds it gone and the list follows.
    auto got = app::fetch_newest(*ctx_->session.server, ctx_->store);
    ASSERT_TRUE(got.fetched);
    EXPECT_TRUE(t::wait_until([&] { return !shows(17) && !loaded(17); }));
    EXPECT_TRUE(shows(16));
    EXPECT_TRUE(shows(18));
}

TEST_F(History, ReadMarksAndTheMessagesOfAnOutageSurviveARestartAndTheFirstFrameShowsThem) {
    serve(10);
    connect();
    // The first fetch of an account is read; what comes afterwards is new.
    EXPECT_EQ(ctx_->store->unread_count("home"), 0);
    for (int id = 11; id <= 15; ++id)
        gotify_.add_message(id, test::GotifyLike::message_json(id, 1, "later", "t", 5, "2026-12-19T21:00:00Z"));
    connect();
    EXPECT_EQ(ctx_->store->unread_count("home"), 5);
    app::mark_shown(*ctx_, 13);
    ctx_->store->flush();

    open();
    EXPECT_EQ(ctx_->store->unread_count("home"), 4);
    auto rows = app::stored_rows(*ctx_, *ctx_->session.server);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.front().id, 15);
    EXPECT_EQ(rows.back().id, 1);
    app::mark_all_shown(*ctx_);
    ctx_->store->flush();
    EXPECT_EQ(ctx_->store->unread_count("home"), 0);
}

TEST_F(History, AServerWhoseIdsStartAgainShowsItsNewMessagesWithTheOldIds) {
    serve(30);
    connect();
    ASSERT_TRUE(shows(30));
    // The server's database was reset: five new messages, with ids the old ones had.
    test::GotifyLike reset{kToken};
    reset.install(server_, "/again");
    reset.add_application(test::GotifyLike::application_json(1, "Backups"));
    for (int id = 1; id <= 5; ++id)
        reset.add_message(id, test::GotifyLike::message_json(id, 1, "new", "after the reset " + std::to_string(id), 5,
                                                             "2026-12-20T08:00:00Z"));
    ctx_->session.server->base_url = server_.base_url() + "/again";
    connect();
    // The reset is found and the list starts again from the new messages, none taken for an old one.
    ASSERT_TRUE(t::wait_until([&] { return ctx_->rows.all_messages->size() == 5; })) << ctx_->rows.all_messages->size();
    for (const auto& row : ctx_->rows.all_messages->rows()) EXPECT_EQ(row->title.rfind("after the reset", 0), 0u);
    EXPECT_TRUE(logged("ids started again"));
}
