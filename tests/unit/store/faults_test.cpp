// A database that cannot be used is set aside and replaced, and a crash leaves one that opens.
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "unit/store/support.hpp"

namespace norvane::store::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty string,
// the same as an empty file.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The stream closes on return, so the bytes are handed over before a
// store opens the path.
void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A SQL statement on its own connection, for preparing files as another program would.
void raw_sql(const fs::path& file, const char* text) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // SQLite allocates the error text, so it is released with sqlite3_free, which accepts null
    // when there was no error.
    EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class FaultTest : public StoreTest {
protected:
    // The fresh database works: a message goes in and comes back.
    void expect_usable(MessageStore& store) {
        store.add_live("fresh", message(1, "After"));
        store.flush();
        // Five are asked for and exactly one must come back, so "fresh" has to be empty
        // beforehand: call this once per database. The assertion also guards the index below.
        ASSERT_EQ(store.newest("fresh", 5).size(), 1u);
        EXPECT_EQ(store.newest("fresh", 5)[0].title, "After");
    }

    // Leaves about 600,000 bytes of message text, far above the 40,000 bytes damage_pages asks
    // for. The store is destroyed on return, so callers can edit the file with no connection of
    // this process open.
    void fill_some() {
        auto store = open_store();
        for (int id = 1; id <= 2000; ++id) store->add_live("home", message(id, {}, std::string(300, 'b')));
        store->flush();
    }
};

TEST_F(FaultTest, AFileThatIsNoDatabaseIsSetAsideAndReplaced) {
    test::LogCapture logs;
    // Two 4096-byte blocks of one letter lack the header every SQLite file starts with.
    write_all(db_path(), std::string(8192, 'Z'));
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::set_aside_corrupt);
    EXPECT_EQ(store->report().set_aside.parent_path(), db_path().parent_path());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(store->report().set_aside.filename().string().rfind("messages.sqlite3.corrupt-", 0), 0u);
    EXPECT_EQ(read_all(store->report().set_aside), std::string(8192, 'Z')) << "the old file is kept as it was";
    EXPECT_EQ(logs.count({"store: database set aside", "reason=corrupt"}), 1u) << logs.dump();
    expect_usable(*store);
}

// Damage after an orderly stop: pages after the schema's, the roots of tables and indexes.
void damage_pages(const fs::path& file) {
    auto bytes = read_all(file);
    // The loop writes up to byte 24,575, so a shorter file would be indexed past its end.
    ASSERT_GT(bytes.size(), 40'000u);
    // Bytes 8192 to 24,575 are overwritten. The first 8192, with the SQLite header, stay intact,
    // so the file still opens and only a check of its pages finds the damage.
    for (std::size_t i = 2 * 4096; i < 6 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
    write_all(file, bytes);
}

TEST_F(FaultTest, APageThatFailsTheQuickCheckIsSetAside) {
    fill_some();
    damage_pages(db_path());
    {
        // The check runs behind the opening: it reports now, and the next start acts on it.
        test::LogCapture logs;
        auto store = open_store();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->report().state, OpenState::opened);
        EXPECT_FALSE(store->report().checked);
        // The check has not finished when open_store returns, so the event and the log line are
        // looked for only after this wait.
        store->flush();
        EXPECT_EQ(events_.of(StoreEvent::Kind::damaged).size(), 1u);
        EXPECT_EQ(logs.count({"store: database failed its quick check"}), 1u) << logs.dump();
    }
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::set_aside_corrupt) << store->report().detail;
    expect_usable(*store);
    // Closed first, because the assignment below would otherwise open the new store while the old
    // one still held the file.
    store.reset();
    store = open_store();
    EXPECT_EQ(store->report().state, OpenState::opened) << "the mark went with the old file";
}

TEST_F(FaultTest, WithTheCheckAtOpeningADamagedFileIsSetAsideAtOnce) {
    fill_some();
    damage_pages(db_path());
    StoreOptions options;
    options.check_at_open = true;
    auto store = open_store(options);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::set_aside_corrupt) << store->report().detail;
    // The detail must name the check, which tells this case from a file that failed to open for
    // another reason.
    EXPECT_NE(store->report().detail.find("quick_check"), std::string::npos) << store->report().detail;
    expect_usable(*store);
}

TEST_F(FaultTest, ADatabaseOfANewerProgramIsSetAside) {
    fill_some();
    // The rows stay intact, so the version number alone is the reason for setting the file aside.
    raw_sql(db_path(), "PRAGMA user_version = 99");
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::set_aside_newer);
    EXPECT_NE(store->report().detail.find("99"), std::string::npos);
    EXPECT_EQ(store->message_count("home"), 0);
    expect_usable(*store);
    EXPECT_TRUE(fs::exists(store->report().set_aside));
}

TEST_F(FaultTest, ADatabaseThatStaysLockedIsSetAside) {
    raw_sql(db_path(), "CREATE TABLE other(x)");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().string().c_str(), &holder), SQLITE_OK);
    // A plain BEGIN takes no lock until the first read or write; EXCLUSIVE takes it at once,
    // before the store tries to open the file.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    StoreOptions options;
    // The lock is released only after open_store returns, so this wait has to run out; a short one
    // keeps the test quick.
    options.lock_wait = std::chrono::milliseconds(100);
    auto store = open_store(options);
    // Released before the assertion below, which would leave the test early and keep the
    // connection open.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::set_aside_locked);
    expect_usable(*store);
}

TEST_F(FaultTest, AnOldSchemaIsMigratedInPlace) {
    // A database from before the store's first version: an empty file with user_version 0.
    raw_sql(db_path(), "PRAGMA user_version = 0");
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::opened);
    expect_usable(*store);
}

TEST_F(FaultTest, AFolderThatCannotHoldTheFileIsAnError) {
    write_all(dir_.path() / "blocker", "a file, not a folder");
    // Opened directly, since the test needs the error text. A path below a regular file cannot be
    // created whatever the user's rights are.
    auto opened = MessageStore::open(dir_.path() / "blocker" / "messages.sqlite3");
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().find("store: cannot open"), std::string::npos) << opened.error();
}

TEST_F(FaultTest, ACrashMidBatchLeavesADatabaseThatOpens) {
    auto child = test::Process::start(
        {.argv = {NORVANE_STORE_WRITER_CHILD, db_path().string()}, .env = test::environment_with({})});
    ASSERT_TRUE(child.ok()) << child.error();
    // From here on at least 4000 messages are committed, so the kill cannot hit an empty database.
    auto at = (*child)->wait_for_line("committed 4000", std::chrono::seconds(60));
    ASSERT_TRUE(at) << (*child)->all_output();
    // Somewhere inside a later batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + std::rand() % 20));
    (*child)->kill_now();
    (*child)->wait_exit(std::chrono::seconds(10));
    // The last matching line wins. The prefix is ten characters long, so "committed 4000" leaves
    // "4000" to convert.
    std::int64_t committed = 0;
    for (const auto& line : (*child)->lines())
        if (line.text.rfind("committed ", 0) == 0) committed = std::stoll(line.text.substr(10));

    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::opened) << store->report().detail;
    EXPECT_TRUE(store->report().checked) << "the log left behind by the crash makes the opening check the file";
    const auto count = store->message_count("home");
    // More rows than reported are fine: the child can be killed after a commit but before it
    // prints the line.
    EXPECT_GE(count, committed) << "a committed batch was lost";
    // What was written is whole and in order: no row without its predecessors.
    const auto newest = store->newest("home", 1);
    ASSERT_EQ(newest.size(), 1u);
    // With ids counting up from 1, the newest id equals the row count only if none is missing:
    // 4500 rows must end at id 4500.
    EXPECT_EQ(newest[0].id(), count);
    expect_usable(*store);
}

TEST_F(FaultTest, AFullDiskFailsABatchAndLeavesADatabaseThatOpens) {
    auto child = test::Process::start(
        {.argv = {NORVANE_STORE_WRITER_CHILD, db_path().string(), "full"}, .env = test::environment_with({})});
    ASSERT_TRUE(child.ok()) << child.error();
    // The child must end normally: the failed write shows up as one reported line, and reading
    // still works after it.
    EXPECT_EQ((*child)->wait_exit(std::chrono::seconds(60)), 0) << (*child)->all_output();
    EXPECT_EQ((*child)->matching("write_failed").size(), 1u) << (*child)->all_output();
    EXPECT_EQ((*child)->matching("still reads 10").size(), 1u) << (*child)->all_output();

    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->report().state, OpenState::opened) << store->report().detail;
    // Batches committed before the disk filled up are still there.
    EXPECT_GT(store->message_count("home"), 0);
    expect_usable(*store);
}

}  // namespace
}  // namespace norvane::store::testing
