// The local history as the program uses it: a real store file in the test's folder, a Gotify-like
// server on 127.0.0.1 that pages as the real one does, and the real window on the offscreen
// platform. What is checked is what the list shows.
#include <algorithm>

#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/history.hpp"
#include "gotify/api.hpp"
#include "store/store.hpp"
#include "support/window_hooks.hpp"
#include "unit/app/app_fixture.hpp"

using namespace norvane;
using app::testing::AppFixture;
namespace t = norvane::window_hooks;

class History : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        t::init_offscreen_application();
        auto w = ui::MainWindow::create();
        ASSERT_TRUE(w.ok()) << w.error();
        window_ = std::move(w.value());
        ctx_->window = window_->weak();
        window_->set_messages(ctx_->rows.visible_messages);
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
    ASSERT_FALSE(loaded(60)) << "the first page should not hold it";
    // The hole fill's newest page of 100 is in the history: ids 21..120.
    ASSERT_EQ(ctx_->store->message_count("home"), 100);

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
