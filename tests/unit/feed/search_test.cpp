#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/search.hpp"

using namespace norvane::feed;

namespace {

MessageRow row(std::string app, std::string title, std::string body, std::int32_t app_id = 1,
               PriorityClass cls = PriorityClass::normal) {
    MessageRow r;
    r.app_name = std::move(app);
    r.title = std::move(title);
    r.body = std::move(body);
    r.app_id = app_id;
    r.priority_class = cls;
    return r;
}

}  // namespace

TEST(Search, MatchesTitleBodyOrAppIgnoringCase) {
    const MessageRow r =
        row("Home Monitor", "Disk ALMOST full", "Ölstand niedrig · Температура высокая · 今晚回家吃饭吗?");
    struct Case {
        const char* query;
        bool match;
    };
    const Case cases[] = {
        {"", true},
        {"home mon", true},  // application name
        {"almost", true},    // title, other case
        {"DISK almost FULL", true},
        {"ölstand", true},  // Latin-1
        {"ÖLSTAND NIEDRIG", true},
        {"ТЕМПЕРАТУРА", true},  // Cyrillic
        {"吃饭", true},         // Chinese as typed
        {"回家吃饭吗?", true},
        {"吃 饭", false},
        {"disk full", false},     // words must be adjacent as typed
        {"monitor disk", false},  // no match across fields
        {"Ö", true},
        {"x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches_search(r, c.query), c.match) << c.query;
}

TEST(Search, FoldsOtherCasedScripts) {
    const std::pair<const char*, const char*> cases[] = {
        {"ΣΟΦΊΑ", "σοφία"},                      // Greek with tonos
        {"ΟΔΟΣ", "οδοσ"},                        // and final sigma ς folds like σ: see below
        {"ŁÓDŹ", "łódź"},                        // Latin Extended-A
        {"ĞÜNEŞ", "ğüneş"},   {"ԱՐԵՎ", "արեվ"},  // Armenian
        {"ＡＢＣ", "ａｂｃ"},                    // full-width
        {"ẠẢ", "ạả"},                            // Vietnamese
        {"ẞ", "ß"},           {"中文 123 ×", "中文 123 ×"},
    };
    for (auto [upper, lower] : cases) EXPECT_EQ(fold_case(upper), fold_case(lower)) << upper;
    EXPECT_EQ(fold_case("οδος"), fold_case("ΟΔΟΣ"));
    EXPECT_EQ(fold_case("ABC\xFFz"), "abc\xFFz");  // a stray byte is kept, not dropped
}

// Priority, application and search all have to pass; an absent part passes every row.
TEST(Search, FiltersCombine) {
    const std::vector<MessageRow> rows = {
        row("Backups", "nightly ok", "done", 1, PriorityClass::normal),
        row("Backups", "nightly FAILED", "disk", 1, PriorityClass::max),
        row("Monitor", "disk warning", "92%", 2, PriorityClass::high),
        row("Monitor", "back online", "", 2, PriorityClass::normal),
    };
    struct Case {
        std::int32_t priority;
        std::optional<std::int32_t> app;
        const char* query;
        std::vector<int> visible;
    };
    const Case cases[] = {
        {0, std::nullopt, "", {0, 1, 2, 3}},
        {2, std::nullopt, "", {0, 3}},
        {0, 1, "", {0, 1}},
        {2, 2, "", {3}},
        {4, 2, "", {}},
        {0, std::nullopt, "disk", {1, 2}},
        {0, 2, "disk", {2}},
        {3, 1, "disk", {}},
        {0, std::nullopt, "back", {0, 1, 3}},  // app name "Backups", title "back online"
        {9, 7, "", {}},                        // an application with no rows
    };
    for (const auto& c : cases) {
        RowFilter f{c.priority, c.app, SearchQuery(c.query)};
        std::vector<int> got;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (is_visible(rows[i], f)) got.push_back(i);
        EXPECT_EQ(got, c.visible) << c.priority << " " << c.app.value_or(-1) << " " << c.query;
    }
}
