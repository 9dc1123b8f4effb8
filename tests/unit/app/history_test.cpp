// The local history as the program uses it: a real store file in the test's folder, a Gotify-like
// server on 127.0.0.1 that pages as the real one does, and the real window on the offscreen
// platform. What is checked is what the list shows.
#include <QAccessible>

#include <algorithm>

#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/handlers.hpp"
#include "app/history.hpp"
#include "app/older_pages.hpp"
#include "gotify/api.hpp"
#include "shell/tray.hpp"
#include "storage/config.hpp"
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

// The history knows of messages below the list that were never fetched: the list ends in a row
// that says about how many, and a click fetches them; then the older pages read them from the
// history.
TEST_F(History, AHoleBelowTheListShowsItsRowAndAClickFillsIt) {
    serve(30);
    connect();
    for (int id = 31; id <= 300; ++id)
        gotify_.add_message(
            id, test::GotifyLike::message_json(id, 1, "later " + std::to_string(id), "t", 5, "2026-12-19T21:00:00Z"));
    // Another start fetched only the newest three before it ended.
    auto client = gotify::GotifyClient::create(server_.base_url(), kToken);
    ASSERT_TRUE(client);
    auto newest = client->message_page(std::nullopt, 3);
    ASSERT_TRUE(newest);
    app::record_newest(ctx_->store.get(), *ctx_->session.server, {}, newest->messages, 3);
    ctx_->store->flush();
    ASSERT_EQ(ctx_->store->holes("home"), (std::vector<store::Hole>{{30, 298}}));

    restart();
    app::register_window_handlers(ctx_, *window_);
    // The older pages would fetch the hole from the server too, once the list reaches its end:
    // held off here, so that only the row fetches it.
    ctx_->session.older.state = ui::OlderState::end;
    window_->set_older_state(ui::OlderState::end);
    t::settle();
    // The first frame stops above the hole; the row stands for the 267 ids between.
    EXPECT_EQ(ctx_->rows.all_messages->size(), 3u);
    EXPECT_FALSE(loaded(30));
    EXPECT_EQ(window_->missing_count(), 267);
    auto* row = t::find_item(*window_, "missing_row");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(t::object_property(*window_, "missing_text", "text").toString(), QString("缺少约 267 条消息"));
    QAccessibleInterface* read_out = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(read_out);
    EXPECT_EQ(read_out->text(QAccessible::Name), QString("缺少约 267 条消息"));
    EXPECT_EQ(read_out->role(), QAccessible::Button);
    EXPECT_TRUE(row->property("activeFocusOnTab").toBool()) << "Tab reaches it";

    window_->show();
    t::settle();
    // Coming into view may have asked already; the click asks (again).
    t::click_object(*window_, "missing_row");
    // Filled page by page through the hole fill; once the range is held the row goes.
    ASSERT_TRUE(t::wait_until([&] { return ctx_->store->holes("home").empty() && !ctx_->session.gap_in_flight; }));
    ASSERT_TRUE(t::wait_until([&] { return window_->missing_count() == 0; }));
    ASSERT_TRUE(t::wait_until([&] {
        auto* row = t::find_item(*window_, "missing_row");
        return !row || !row->isVisible();
    }));
    EXPECT_TRUE(logged("store: fetching the missing messages below the list"));
    // The list goes on below from the history, in order, down to the first message.
    ctx_->session.older.state = ui::OlderState::idle;
    for (int i = 0; i < 10 && !loaded(1); ++i) {
        app::request_older(*ctx_);
        ASSERT_TRUE(t::wait_until([&] { return !ctx_->session.older.in_flight; }));
    }
    EXPECT_TRUE(loaded(297));
    EXPECT_TRUE(loaded(31));
    EXPECT_TRUE(loaded(1));
    EXPECT_EQ(ctx_->rows.all_messages->size(), 300u);
}

// Unread is what was not on the screen: cards the shown window shows are read, the rest of the
// list is not; 全部标为已读 reads the rest, and that lasts across a restart.
TEST_F(History, CardsOnTheScreenAreReadAndMarkAllReadSurvivesARestart) {
    serve(10);
    connect();
    for (int id = 11; id <= 70; ++id)
        gotify_.add_message(id, test::GotifyLike::message_json(id, 1, "later", "t", 5, "2026-12-19T21:00:00Z"));
    connect();
    ASSERT_EQ(ctx_->store->unread_count("home"), 60) << "what came during the outage is news";
    ctx_->tray_shared = std::make_shared<shell::TrayShared>();
    app::register_window_handlers(ctx_, *window_);
    app::show_stored_unread(*ctx_);
    EXPECT_EQ(window_->unread_count(), 60);
    EXPECT_EQ(ctx_->tray_shared->unread.load(), 60u);
    t::settle();
    ctx_->store->flush();
    EXPECT_EQ(ctx_->store->unread_count("home"), 60) << "a hidden window shows nothing";

    window_->show();
    t::settle();
    // A few cards fit the window: those are read, the others stay unread.
    ASSERT_TRUE(t::wait_until([&] { return ctx_->tray_shared->unread.load() < 60; }));
    ctx_->store->flush();
    t::settle();
    const auto unread = ctx_->store->unread_count("home");
    EXPECT_GT(unread, 40);
    EXPECT_LT(unread, 60);
    EXPECT_EQ(window_->unread_count(), unread);

    ASSERT_TRUE(t::click_object(*window_, "mark_all_read_button"));
    EXPECT_EQ(ctx_->tray_shared->unread.load(), 0u);
    EXPECT_EQ(window_->unread_count(), 0);
    ctx_->store->flush();
    EXPECT_EQ(ctx_->store->unread_count("home"), 0);
    t::settle();
    EXPECT_FALSE(t::find_item(*window_, "mark_all_read_button")->isVisible()) << "nothing left to mark";

    open();
    ctx_->tray_shared->unread = 99;
    app::show_stored_unread(*ctx_);
    EXPECT_EQ(ctx_->tray_shared->unread.load(), 0u);
    EXPECT_EQ(window_->unread_count(), 0);
}

// 保留消息 on the settings page: the choice is saved to config.json and the history trims to it
// at once; 全部 keeps everything again.
TEST_F(History, TheRetentionChoiceIsSavedAndTrimsTheHistory) {
    configure_local();
    const auto stream = [&](int from, int to) {
        for (int id = from; id <= to; ++id) {
            gotify::GotifyMessage m;
            m.id = id;
            m.appid = 1;
            m.date = "2026-12-19T20:00:00Z";
            ctx_->store->add_live("home", m);
        }
        ctx_->store->flush();
    };
    stream(1, 1200);
    ASSERT_EQ(ctx_->store->message_count("home"), 1200);
    app::register_window_handlers(ctx_, *window_);
    window_->set_keep_messages(storage::load_config().keep_messages);
    window_->set_page(ui::Page::settings);
    window_->show();
    t::settle();
    EXPECT_EQ(window_->keep_messages(), 10'000) << "the default";
    // The row is at the page's foot: scrolled into view.
    auto* scroll = t::find_item(*window_, "settings_scroll");
    ASSERT_TRUE(scroll);
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
    t::settle();
    EXPECT_TRUE(t::object_property(*window_, "keep_messages_1", "chosen").toBool());

    ASSERT_TRUE(t::click_object(*window_, "keep_messages_0"));
    EXPECT_EQ(storage::load_config().keep_messages, 1000u);
    EXPECT_EQ(window_->keep_messages(), 1000);
    ctx_->store->flush();
    EXPECT_EQ(ctx_->store->message_count("home"), 1000);
    EXPECT_EQ(ctx_->store->newest("home", 1000).back().id(), 201) << "the oldest go";
    EXPECT_TRUE(t::object_property(*window_, "keep_messages_0", "chosen").toBool());

    ASSERT_TRUE(t::click_object(*window_, "keep_messages_2"));
    EXPECT_EQ(storage::load_config().keep_messages, 0u);
    stream(1201, 1300);
    EXPECT_EQ(ctx_->store->message_count("home"), 1100) << "全部 keeps every message";
}
