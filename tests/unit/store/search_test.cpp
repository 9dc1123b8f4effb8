// Search over the stored history, checked against the window's own matching rule
// (feed::matches_search and the filters) over the same messages.
#include "feed/search.hpp"
#include "unit/store/support.hpp"

namespace norvane::store::testing {
namespace {

class SearchTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = open_store();
        ASSERT_TRUE(store_);
        const char* const titles[] = {"Disk almost full",    "磁盘空间不足", "Build FAILED on main",
                                      "Температура высокая", "签到成功",     "Nightly backup completed"};
        const char* const bodies[] = {
            "Filesystem /volume1 is at 95% (1.8 TB of 1.9 TB used). Consider removing old snapshots.",
            "JD 任务 \"摇京豆\" 返回 -1: cookie 已过期，请重新登录后再试。",
            "src/report/render.cpp:142: error: mismatched types 'std::string' and 'std::string_view'",
            "Ölstand im Tank niedrig: noch 12 % verfügbar. 100%_done",
            "家里的路由器重启了，网络恢复正常。",
        };
        store_->put_applications("home", {{1, "Backups", "", "", ""},
                                          {2, "Home Monitor", "", "", ""},
                                          {3, "青龙面板", "", "", ""},
                                          {4, "Überwachung", "", "", ""}});
        for (int i = 1; i <= 600; ++i) {
            auto m = message(i, std::string(titles[i % 6]) + " #" + std::to_string(i), bodies[(i / 3) % 5], i % 4 + 1,
                             i % 11);
            store_->add_live("home", m);
            all_.push_back(m);
        }
        store_->add_live("work", message(1, "Disk almost full at work"));
        store_->flush();
        names_ = app_names(store_->applications("home"));
    }

    // The ids the window would show, newest first.
    std::vector<std::int64_t> expected(const SearchRequest& r) const {
        std::vector<std::int64_t> out;
        const feed::SearchQuery query(r.text);
        for (auto it = all_.rbegin(); it != all_.rend(); ++it) {
            const auto row = gotify::message_row(*it, names_, 0);
            if (!feed::matches_search(row, query)) continue;
            if (r.app_id && it->appid != *r.app_id) continue;
            if (r.priority && !feed::passes_filter(row, static_cast<std::int32_t>(*r.priority) + 1)) continue;
            out.push_back(it->id);
        }
        return out;
    }

    // Every page of a search, followed to its end.
    std::vector<std::int64_t> all_pages(SearchRequest r, int* pages = nullptr) const {
        std::vector<std::int64_t> out;
        for (int n = 1;; ++n) {
            auto page = store_->search("home", r);
            for (const auto& m : page.rows) out.push_back(m.id());
            if (!page.next) {
                if (pages) *pages = n;
                return out;
            }
            r.before = page.next;
        }
    }

    std::unique_ptr<MessageStore> store_;
    std::vector<gotify::GotifyMessage> all_;
    gotify::AppNames names_;
};

TEST_F(SearchTest, FindsWhatTheListWouldShowInEveryScript) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> app;
        std::optional<feed::PriorityClass> priority;
    };
    const Case cases[] = {
        {"disk", {}, {}},                          // Latin word
        {"DISK ALMOST", {}, {}},                   // other case, with a space
        {"磁盘空间", {}, {}},                      // Chinese, three and more characters
        {"磁盘", {}, {}},                          // Chinese, two characters
        {"盘", {}, {}},                            // one character
        {"路由器重启", {}, {}},                    // inside a body, not on the first page
        {"ТЕМПЕРАТУРА", {}, {}},                   // Cyrillic, folded
        {"100%_", {}, {}},                         // LIKE's wild cards taken literally
        {"\"摇京豆\"", {}, {}},                    // quotes inside the phrase
        {"%", {}, {}},                             // one wild card alone
        {"zzqx", {}, {}},                          // no hit
        {"backups", {}, {}},                       // the application's name
        {"青龙", {}, {}},                          // a Chinese application name, two characters
        {"backup", 1, feed::PriorityClass::high},  // with both filters
        {"", 3, {}},                               // filters alone
        {"", {}, feed::PriorityClass::low},
        {"  ", {}, feed::PriorityClass::max},  // blank text as typed, as the window takes it
    };
    for (const auto& c : cases) {
        SearchRequest r = text_query(c.text, 1000);
        r.app_id = c.app;
        r.priority = c.priority;
        const auto want = expected(r);
        const auto page = store_->search("home", r);
        EXPECT_EQ(ids_of(page.rows), want) << "query \"" << c.text << "\"";
        EXPECT_FALSE(page.next) << c.text;
    }
    EXPECT_EQ(ids_of(store_->search("work", text_query("disk")).rows), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(store_->search("nobody", text_query("disk")).rows.empty());
}

TEST_F(SearchTest, PagesNewestFirstWithoutRepeats) {
    for (const char* text : {"disk", "盘", ""}) {
        SearchRequest r = text_query(text, 7);
        int pages = 0;
        const auto got = all_pages(r, &pages);
        const auto want = expected(r);
        EXPECT_EQ(got, want) << text;
        EXPECT_GE(pages, static_cast<int>(want.size() / 7)) << text;
    }
}

// One or two characters cannot use the trigram index: each call scans a bounded stretch, and a
// short page with a cursor means "go on", so the only hit far below is still found.
TEST_F(StoreTest, AShortQueryScansInBoundedStepsToTheEnd) {
    auto store = open_store(keeping(keep_all));
    store->add_live("home", message(1, "Oldest", "含有龘字"));
    for (int id = 2; id <= 26'000; ++id) store->add_live("home", message(id));
    store->flush();
    SearchRequest r = text_query("龘");
    auto first = store->search("home", r);
    EXPECT_TRUE(first.rows.empty());
    ASSERT_TRUE(first.next) << "a bounded scan that found nothing yet says where to go on";
    std::vector<std::int64_t> found;
    int calls = 1;
    for (auto next = first.next; next && calls < 100; ++calls) {
        r.before = next;
        auto page = store->search("home", r);
        for (const auto& m : page.rows) found.push_back(m.id());
        next = page.next;
    }
    EXPECT_EQ(found, (std::vector<std::int64_t>{1}));
    EXPECT_GE(calls, 3);
}

}  // namespace
}  // namespace norvane::store::testing
