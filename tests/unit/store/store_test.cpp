// The store against real database files: writes in order and across restarts, read state, held
// ranges and the gap fill, deletions made elsewhere, resets of the server, retention and the
// applications.
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <set>

#include "unit/store/support.hpp"
#include "support/log_capture.hpp"

namespace norvane::store::testing {
namespace {

using Kind = StoreEvent::Kind;

TEST_F(StoreTest, WritesLandInOrderAndSurviveARestart) {
    {
        auto store = open_store();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->report().state, OpenState::created);
        for (int id = 1; id <= 3000; ++id) store->add_live("home", message(id));
        // Queued after the rows they name: applied after them although nothing waited.
        store->mark_read("home", {7, 3000});
        store->remove("home", {3});
        store->add_live("work", message(1, "Work one"));
        store->flush();
        EXPECT_EQ(store->message_count("home"), 2999);
        EXPECT_EQ(store->unread_count("home"), 2997);
    }
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::opened);
    const auto newest = store->newest("home", 50);
    EXPECT_EQ(ids_of(newest), id_sequence(3000, 2951));
    EXPECT_TRUE(newest.front().read);
    EXPECT_FALSE(newest[1].read);
    EXPECT_EQ(newest[1].title, "Message #2999");
    EXPECT_EQ(store->message_count("home"), 2999);
    EXPECT_EQ(store->unread_count("home"), 2997);
    EXPECT_EQ(ids_of(store->older("home", {0, 8}, 5)), (std::vector<std::int64_t>{7, 6, 5, 4, 2}));
    EXPECT_EQ(store->newest("work", 5).at(0).title, "Work one");
    EXPECT_TRUE(store->newest("nobody", 5).empty());
}

TEST_F(StoreTest, FilesArePrivateAndRowsRebuildTheCard) {
    auto store = open_store();
    ASSERT_TRUE(store);
    auto m = message(42, "Disk", "Line one\nline two", 7, 8, "2026-12-01T09:58:00Z");
    auto extras = json::parse(
        R"({"client::display":{"contentType":"text/markdown"},"client::notification":{"click":{"url":"https://example.org/x"}}})");
    ASSERT_TRUE(extras.ok());
    m.extras = *extras;
    store->add_live("home", m);
    store->put_applications("home", {{7, "Backups", "nightly", "image/7.png", ""}});
    store->flush();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        auto file = db_path().string() + suffix;
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    const auto stored = store->newest("home", 1).at(0);
    const auto row = row_of(stored, app_names(store->applications("home")), feed::parse_rfc3339(m.date).value() + 120);
    EXPECT_EQ(row, gotify::message_row(m, gotify::AppNames{{7, {7, "Backups", "nightly", 0}}},
                                       feed::parse_rfc3339(m.date).value() + 120));
    EXPECT_TRUE(row.markdown);
    EXPECT_EQ(row.link, "https://example.org/x");
    EXPECT_EQ(row.app_name, "Backups");
}

TEST_F(StoreTest, ReadStateCountsPerServerAndSurvivesARestart) {
    {
        auto store = open_store();
        ServerModel server;
        server.add_range(1, 40);
        // The first sync took what was there as read; what came while the program was closed
        // (stored on the next start) counts as new.
        auto first = server.page(std::nullopt, 100);
        first.read = true;
        store->record_page("home", first);
        for (int id = 41; id <= 45; ++id) store->add_live("home", message(id));
        for (int id = 1; id <= 3; ++id) store->add_live("work", message(id));
        store->flush();
        EXPECT_EQ(store->unread_count("home"), 5);
        EXPECT_EQ(store->unread_count("work"), 3);
        // Fetching a page again keeps the read state of what it holds.
        server.add_range(41, 45);
        store->record_page("home", server.page(std::nullopt, 100));
        store->mark_read("home", {45});
        store->mark_all_read("work");
        store->flush();
    }
    auto store = open_store();
    EXPECT_EQ(store->unread_count("home"), 4);
    EXPECT_EQ(store->unread_count("work"), 0);
    store->mark_all_read("home");
    store->flush();
    EXPECT_EQ(store->unread_count("home"), 0);
}

// 1,500 messages sent while the program was away, fetched 100 a page: all of them held once,
// in order, also when the program stops in the middle of the gap.
TEST_F(StoreTest, AnOutageOfFifteenHundredIsFilledAcrossARestart) {
    ServerModel server;
    server.add_range(1, 200);
    {
        auto store = open_store();
        fill_gaps(*store, "home", server, 100);
        fetch_history(*store, "home", server, 100);
        EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 200}}));
        server.add_range(201, 1700);
        // Three pages of the gap, then the program ends.
        fill_gaps(*store, "home", server, 100, 4);
        const auto holes = store->holes("home");
        ASSERT_EQ(holes.size(), 1u);
        EXPECT_EQ(holes[0].above, 200);
        EXPECT_EQ(holes[0].below, 1301);
        EXPECT_EQ(holes[0].id_span(), 1100);
    }
    auto store = open_store();
    ASSERT_EQ(store->holes("home").size(), 1u) << "the hole survives the restart";
    const int pages = fill_gaps(*store, "home", server, 100);
    // The newest page and eleven of the hole; one more where a page ended right above the held
    // range (the dense ids here make that likely), which makes the next page reach into it.
    EXPECT_GE(pages, 1 + 11);
    EXPECT_LE(pages, 1 + 11 + 1);
    EXPECT_TRUE(store->holes("home").empty());
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 1700}}));
    store->flush();
    EXPECT_EQ(store->message_count("home"), 1700);
    std::vector<std::int64_t> all;
    std::optional<MessageKey> cursor;
    for (;;) {
        auto page = cursor ? store->older("home", *cursor, 333) : store->newest("home", 333);
        if (page.empty()) break;
        for (const auto& m : page) all.push_back(m.id());
        cursor = page.back().key;
    }
    EXPECT_EQ(all, id_sequence(1700, 1));
}

TEST_F(StoreTest, MessagesDeletedElsewhereLeaveWhenAPageCoversThem) {
    auto store = open_store();
    ServerModel server;
    server.add_range(1, 300);
    fill_gaps(*store, "home", server, 100);
    store->record_page("home", server.page(201, 100));
    store->record_page("home", server.page(101, 100));
    store->flush();
    ASSERT_EQ(store->message_count("home"), 300);

    server.erase(150);
    server.erase(151);
    server.erase(50);
    store->record_page("home", server.page(201, 100));  // covers 101..200 only
    store->flush();
    auto deleted = events_.of(Kind::deleted);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].server, "home");
    EXPECT_EQ(deleted[0].keys, (std::vector<MessageKey>{{0, 150}, {0, 151}}));
    EXPECT_EQ(store->message_count("home"), 298);

    // The newest messages deleted elsewhere: the newest page's top is one we hold, so this is
    // no reset; what lay above it is gone.
    server.erase(300);
    server.erase(299);
    const auto outcome = store->record_page("home", server.page(std::nullopt, 100));
    store->flush();
    EXPECT_FALSE(outcome.reset);
    deleted = events_.of(Kind::deleted);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[1].keys, (std::vector<MessageKey>{{0, 299}, {0, 300}}));
    EXPECT_EQ(store->newest("home", 1).at(0).id(), 298);
    EXPECT_EQ(store->message_count("home"), 296);
}

TEST_F(StoreTest, AnIdFarBeyondTheServersNewestIsNoMark) {
    auto store = open_store();
    ServerModel server;
    server.add_range(1, 50);
    fill_gaps(*store, "home", server, 100);
    store->add_live("home", message(std::numeric_limits<std::int64_t>::max()));
    store->add_live("home", message(51));  // came while the page was fetched: kept
    store->flush();
    EXPECT_EQ(store->held_top("home"), 50);
    server.add_range(52, 60);
    server.add(message(51));
    const auto outcome = store->record_page("home", server.page(std::nullopt, 100));
    store->flush();
    EXPECT_FALSE(outcome.reset);
    EXPECT_EQ(store->held_top("home"), 60);
    EXPECT_EQ(store->newest("home", 1).at(0).id(), 60);
    const auto deleted = events_.of(Kind::deleted);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].keys, (std::vector<MessageKey>{{0, std::numeric_limits<std::int64_t>::max()}}));
}

// The server's database was reset: 500 new messages whose ids repeat those held. None of them
// is taken for one already held, the old ones stay marked, and the gap fill reaches all 500.
TEST_F(StoreTest, AServerWhoseIdsStartAgainKeepsTheOldMessagesMarked) {
    test::LogCapture logs;
    ServerModel server;
    server.add_range(1, 1500, "2026-11-01T08:00:00Z");
    auto store = open_store();
    fill_gaps(*store, "home", server, 100);
    store->record_page("home", server.page(1401, 100));
    store->mark_read("home", {1400});
    store->flush();
    EXPECT_EQ(store->unread_count("home"), 199);

    ServerModel reset;
    reset.add_range(1, 500, "2026-12-02T08:00:00Z");
    const auto outcome = store->record_page("home", reset.page(std::nullopt, 100));
    EXPECT_TRUE(outcome.reset);
    EXPECT_NE(outcome.reset_reason.find("below the highest held id 1500"), std::string::npos) << outcome.reset_reason;
    EXPECT_EQ(store->epoch("home"), 1);
    fill_gaps(*store, "home", reset, 100);
    store->flush();
    EXPECT_TRUE(store->holes("home").empty());
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 500}}));
    EXPECT_EQ(store->message_count("home"), 700);
    EXPECT_EQ(store->unread_count("home"), 500) << "the messages before the reset count as read";
    const auto all = store->newest("home", 1000);
    ASSERT_EQ(all.size(), 700u);
    EXPECT_EQ(all[0].id(), 500);
    EXPECT_FALSE(all[0].before_reset);
    EXPECT_EQ(all[0].date, "2026-12-02T08:00:00Z");
    EXPECT_EQ(all[499].id(), 1);
    EXPECT_EQ(all[500].id(), 1500);
    EXPECT_TRUE(all[500].before_reset);
    EXPECT_EQ(events_.of(Kind::reset).size(), 1u);
    EXPECT_EQ(logs.count({"store: server ids started again", "server=home"}), 1u) << logs.dump();

    // The epoch survives a restart.
    store.reset();
    store = open_store();
    EXPECT_EQ(store->epoch("home"), 1);
    EXPECT_TRUE(store->newest("home", 501).back().before_reset);
}

// The reset server has more messages than were held: its newest is above the held ones, and its
// pages join the held range at its top. The last page reaches into the held range, where the
// dates give the reset away; what was fetched before it from the new server is fetched again.
TEST_F(StoreTest, AResetServerWithMoreMessagesIsFoundWhereThePagesMeet) {
    ServerModel server;
    server.add_range(1, 300, "2026-11-01T08:00:00Z");
    auto store = open_store();
    fill_gaps(*store, "home", server, 100);
    fetch_history(*store, "home", server, 100);
    store->flush();  // the old messages have long been written when the server is reset
    ASSERT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 300}}));

    ServerModel reset;
    reset.add_range(1, 600, "2026-12-02T08:00:00Z");
    test::LogCapture logs;
    fill_gaps(*store, "home", reset, 100);
    store->flush();
    EXPECT_EQ(logs.count({"store: server ids started again", "came back with another date"}), 1u) << logs.dump();
    EXPECT_EQ(store->epoch("home"), 1);
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 600}}));
    const auto all = store->newest("home", 2000);
    ASSERT_EQ(all.size(), 900u);
    EXPECT_EQ(all[599].id(), 1);
    EXPECT_EQ(all[599].date, "2026-12-02T08:00:00Z");
    for (std::size_t i = 600; i < all.size(); ++i) {
        EXPECT_TRUE(all[i].before_reset);
        EXPECT_EQ(all[i].date, "2026-11-01T08:00:00Z") << all[i].id();
    }
}

TEST_F(StoreTest, AKnownIdWithAnotherDateIsAReset) {
    auto store = open_store();
    ServerModel server;
    server.add_range(1, 20, "2026-11-01T08:00:00Z");
    fill_gaps(*store, "home", server, 100);
    // The stream's date of a message may be written otherwise than the list's (fraction, zone):
    // the same instant is the same message.
    store->add_live("home", message(6, {}, {}, 1, 5, "2026-11-01T09:00:00.5+01:00"));
    store->flush();
    EXPECT_TRUE(events_.of(Kind::reset).empty());
    // From the stream: id 5 again, sent today.
    store->add_live("home", message(5, "New five", {}, 1, 5, "2026-12-02T08:00:00Z"));
    store->flush();
    ASSERT_EQ(events_.of(Kind::reset).size(), 1u);
    EXPECT_EQ(store->epoch("home"), 1);
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{0, 0}}));
    const auto newest = store->newest("home", 2);
    EXPECT_EQ(newest[0].title, "New five");
    EXPECT_FALSE(newest[0].before_reset);
    EXPECT_EQ(newest[1].id(), 20);
    EXPECT_TRUE(newest[1].before_reset);

    // The new ids fetched: id 5 is now known with its new date, so no second reset.
    ServerModel renewed;
    renewed.add_range(1, 20, "2026-12-02T08:00:00Z");
    EXPECT_FALSE(fill_gaps(*store, "home", renewed, 100) > 1);
    store->flush();
    EXPECT_EQ(store->message_count("home"), 40);
    EXPECT_EQ(store->epoch("home"), 1);

    // A lower page holding a known id with another date says the same at once.
    ServerModel again;
    again.add_range(1, 20, "2026-12-03T08:00:00Z");
    const auto outcome = store->record_page("home", again.page(11, 100));
    EXPECT_TRUE(outcome.reset);
    EXPECT_NE(outcome.reset_reason.find("came back with another date"), std::string::npos);
    EXPECT_EQ(store->epoch("home"), 2);
}

std::vector<std::int64_t> with_newest(std::int64_t newest, std::vector<std::int64_t> rest) {
    rest.insert(rest.begin(), newest);
    return rest;
}

// What the newest page says after the server changed: a server emptied by deleting all its
// messages keeps its ids (and its epoch), one whose ids start again is a reset.
TEST_F(StoreTest, AnEmptiedServerIsNoResetButNewIdsBelowTheHeldOnesAre) {
    struct Case {
        const char* name;
        std::function<void(ServerModel&)> change;
        bool reset;
        std::int64_t epoch;
        std::vector<std::int64_t> current;  // the current epoch's messages afterwards, newest first
        std::int64_t unread;
    };
    const std::vector<Case> cases = {
        {"emptied", [](ServerModel& s) { s.clear(); }, false, 0, {}, 0},
        {"emptied, then new messages",
         [](ServerModel& s) {
             s.clear();
             s.add_range(302, 304, "2026-12-02T08:00:00Z");
         },
         false,
         0,
         {304, 303, 302},
         3},
        {"emptied, ids start again",
         [](ServerModel& s) {
             s.clear();
             s.add_range(1, 3, "2026-12-02T08:00:00Z");
         },
         true,
         1,
         {3, 2, 1},
         3},
        {"two below the newest deleted",
         [](ServerModel& s) {
             s.erase(300);
             s.erase(299);
         },
         false, 0, with_newest(301, id_sequence(298, 1)), 0},
    };
    // One case after the other in the same folder: each starts from a fresh file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(db_path().string() + tail);
        auto store = open_store();
        ServerModel server;
        server.add_range(1, 300, "2026-11-01T08:00:00Z");
        fill_gaps(*store, "home", server, 100);
        fetch_history(*store, "home", server, 100);
        // From the stream, above what the pages held.
        store->add_live("home", message(301, {}, {}, 1, 5, "2026-11-01T08:00:00Z"));
        server.add(message(301, {}, {}, 1, 5, "2026-11-01T08:00:00Z"));
        store->mark_all_read("home");
        store->flush();
        ASSERT_EQ(store->message_count("home"), 301);

        c.change(server);
        test::LogCapture logs;
        fill_gaps(*store, "home", server, 100);
        store->flush();
        EXPECT_EQ(!events_.of(Kind::reset).empty(), c.reset);
        EXPECT_EQ(store->epoch("home"), c.epoch);
        EXPECT_TRUE(store->holes("home").empty());
        std::vector<std::int64_t> current;
        for (const auto& m : store->newest("home", 1000))
            if (!m.before_reset) current.push_back(m.id());
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(store->unread_count("home"), c.unread);
        // The window's and the tray's count follow the writer's report.
        const auto unread = events_.of(Kind::unread);
        ASSERT_FALSE(unread.empty());
        EXPECT_EQ(unread.back().count, c.unread);
        EXPECT_EQ(unread.back().server, "home");
        if (!c.reset && server.page(std::nullopt, 1).messages.empty()) {
            EXPECT_EQ(logs.count({"store: the server holds no messages", "server=home"}), 1u) << logs.dump();
            // The window takes every stored message out, the stream's one too.
            std::set<std::int64_t> gone;
            for (const auto& e : events_.of(Kind::deleted))
                for (const auto& k : e.keys) gone.insert(k.id);
            EXPECT_EQ(gone.size(), 301u);
            EXPECT_TRUE(gone.count(301));
        }
        if (!c.reset) EXPECT_EQ(store->message_count("home"), static_cast<std::int64_t>(c.current.size()));
        store.reset();
    }
}

TEST_F(StoreTest, RetentionKeepsTheNewestPerServer) {
    auto store = open_store(keeping(100));
    ServerModel server;
    server.add_range(1, 250);
    fill_gaps(*store, "home", server, 100);
    for (std::int64_t since = 151; since > 1; since -= 100) store->record_page("home", server.page(since, 100));
    for (int id = 1; id <= 30; ++id) store->add_live("work", message(id));
    store->flush();
    EXPECT_EQ(store->message_count("home"), 100);
    EXPECT_EQ(store->message_count("work"), 30);
    EXPECT_EQ(store->newest("home", 1000).back().id(), 151);
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{151, 250}}));
    std::size_t trimmed = 0;
    for (const auto& e : events_.of(Kind::trimmed)) trimmed += e.keys.size();
    EXPECT_EQ(trimmed, 150u);

    store->set_keep(keep_all);
    for (int id = 251; id <= 400; ++id) store->add_live("home", message(id));
    // Committed while everything is kept; the lower bound that follows trims them all the same.
    store->flush();
    store->set_keep(200);
    store->flush();
    EXPECT_EQ(store->message_count("home"), 200);
    EXPECT_EQ(store->newest("home", 1000).back().id(), 201);
    store.reset();
    store = open_store(keeping(200));
    EXPECT_EQ(store->held_ranges("home"), (std::vector<IdRange>{{201, 250}}));
}

TEST_F(StoreTest, ApplicationsKeepTheirIconUntilTheImageChanges) {
    auto store = open_store();
    store->put_applications("home", {{1, "Backups", "", "image/a.png", ""}, {2, "青龙", "签到", "image/b.png", ""}});
    store->set_icon_path("home", 1, "/cache/a.png");
    store->set_icon_path("home", 2, "/cache/b.png");
    store->flush();
    store->put_applications("home", {{1, "Backups 2", "", "image/a.png", ""}, {2, "青龙", "签到", "image/c.png", ""}});
    store->put_applications("work", {{1, "Other", "", "", ""}});
    store->flush();
    EXPECT_EQ(store->applications("home"),
              (std::vector<StoredApplication>{{1, "Backups 2", "", "image/a.png", "/cache/a.png"},
                                              {2, "青龙", "签到", "image/c.png", ""}}));
    store->put_applications("home", {{2, "青龙", "签到", "image/c.png", ""}});
    store->forget_server("work");
    store->flush();
    EXPECT_EQ(store->applications("home").size(), 1u);
    EXPECT_TRUE(store->applications("work").empty());
}

}  // namespace
}  // namespace norvane::store::testing
