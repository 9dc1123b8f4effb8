#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gotify/records.hpp"

using namespace norvane::gotify;

namespace {

std::string data_file(const std::string& name) {
    std::ifstream in(std::string(NORVANE_TEST_DATA) + "/gotify/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A valid message with one field's text replaced, so each case shows just the rule it breaks.
std::string message_with(const std::string& field, const std::string& json_value) {
    std::string fields[][2] = {{"id", "1"},        {"appid", "2"},    {"message", "\"m\""},
                               {"title", "\"t\""}, {"priority", "5"}, {"date", "\"2024-05-01T10:00:00Z\""}};
    std::string out = "{";
    for (auto& f : fields) {
        std::string value = f[0] == field ? json_value : f[1];
        if (value == "<absent>") continue;
        if (out.size() > 1) out += ",";
        out += "\"" + f[0] + "\":" + value;
    }
    if (field == "extras") out += ",\"extras\":" + json_value;
    if (field == "unknown") out += ",\"icon\":" + json_value;
    return out + "}";
}

}  // namespace

TEST(GotifyRecords, ServerFixturesRead) {
    auto health = parse_health(data_file("health_down.json"));
    ASSERT_TRUE(health.ok()) << health.error();
    EXPECT_EQ(health->health, "orange");
    EXPECT_EQ(health->database, "red");

    auto apps = parse_applications(data_file("applications.json"));
    ASSERT_TRUE(apps.ok()) << apps.error();
    ASSERT_EQ(apps->size(), 2u);
    EXPECT_EQ((*apps)[1].id, 7);
    EXPECT_EQ((*apps)[1].name, "监控");
    EXPECT_EQ((*apps)[1].default_priority, 5);
    EXPECT_EQ((*apps)[0].image, "static/defaultapp.png");
    EXPECT_EQ((*apps)[1].image, "image/Jq1m4l-wB2Ck.png");

    auto page = parse_messages(data_file("messages_page.json"));
    ASSERT_TRUE(page.ok()) << page.error();
    ASSERT_EQ(page->size(), 3u);
    EXPECT_EQ((*page)[0].id, 42);
    EXPECT_EQ((*page)[0].title, "磁盘空间不足");
    EXPECT_EQ((*page)[0].date, "2026-12-19T22:41:07.5045044+01:00");
    ASSERT_TRUE((*page)[0].extras.is_object());
    EXPECT_TRUE((*page)[0].extras.find("client::notification").has_value());
    EXPECT_EQ((*page)[1].title, "");
    EXPECT_TRUE((*page)[1].extras.is_object());
    EXPECT_TRUE((*page)[1].extras.members().empty());
    EXPECT_EQ((*page)[2].id, 40);

    auto last = parse_messages(data_file("messages_last_page.json"));
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(last->size(), 2u);
    EXPECT_EQ((*last)[1].priority, -1);
}

TEST(GotifyRecords, StreamFramesReadOneMessageEach) {
    std::istringstream frames(data_file("stream_frames.txt"));
    std::string line;
    std::vector<std::int64_t> ids;
    while (std::getline(frames, line)) {
        auto m = parse_message(line + "\n");
        ASSERT_TRUE(m.ok()) << m.error();
        ids.push_back(m->id);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{43, 44}));
}

// Bodies captured from a Gotify 2.9.1 server (tests/data/gotify/real/README.md): the keys it adds
// (`sortKey`, `lastUsed`, paging), dates of 8 and 9 fractional digits, frames ending in "\n".
TEST(GotifyRecords, RealServerAnswersRead) {
    auto apps = parse_applications(data_file("real/applications.json"));
    ASSERT_TRUE(apps.ok()) << apps.error();
    ASSERT_EQ(apps->size(), 2u);
    EXPECT_EQ((*apps)[1].name, "Home Monitor");
    EXPECT_EQ((*apps)[1].default_priority, 7);

    struct Page {
        const char* file;
        std::int64_t first, last;
        std::size_t size;
        bool last_page;  // the server's paging says nothing older follows
    };
    for (const Page& p :
         {Page{"real/messages_limit50.json", 60, 11, 50, false}, Page{"real/messages_page3.json", 29, 27, 3, false},
          Page{"real/messages_last_page.json", 10, 1, 10, true}}) {
        auto paged = parse_message_page(data_file(p.file));
        ASSERT_TRUE(paged.ok()) << p.file << ": " << paged.error();
        EXPECT_EQ(paged->last, p.last_page) << p.file;
        auto page = parse_messages(data_file(p.file));
        ASSERT_TRUE(page.ok()) << p.file << ": " << page.error();
        ASSERT_EQ(page->size(), p.size) << p.file;
        EXPECT_EQ(page->front().id, p.first) << p.file;
        EXPECT_EQ(page->back().id, p.last) << p.file;
        for (std::size_t i = 1; i < page->size(); ++i) EXPECT_LT((*page)[i].id, (*page)[i - 1].id) << p.file;
    }
    auto page = parse_messages(data_file("real/messages_limit50.json"));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ((*page)[0].date, "2026-12-20T12:10:07.612025831Z");
    EXPECT_TRUE((*page)[0].extras.find("custom::tag").has_value());

    std::istringstream frames(data_file("real/stream_frames.txt"));
    std::vector<std::pair<std::string, int>> seen;
    for (std::string line; std::getline(frames, line);) {
        auto m = parse_message(line + "\n");
        ASSERT_TRUE(m.ok()) << m.error();
        seen.emplace_back(m->title, m->priority);
    }
    // Posted without a title and priority, then with priority 0 and empty extras.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int>>{{"Live", 5}, {"Backups", 4}, {"Backups", 0}, {"标题", 8}}));
}

TEST(GotifyRecords, MessageFieldRules) {
    struct Case {
        const char* field;
        const char* value;
        bool valid;
        const char* error_part;
    };
    const Case cases[] = {
        {"priority", "2147483647", true, ""},
        {"priority", "-2147483648", true, ""},
        {"priority", "2147483648", false, "i32"},
        {"priority", "5.0", false, "floating point `5.0`"},
        {"priority", "5e0", false, "floating point"},
        {"priority", "\"5\"", false, "invalid type: string"},
        {"priority", "null", false, "null"},
        {"id", "9223372036854775807", true, ""},
        {"id", "9223372036854775808", false, "i64"},
        {"appid", "-1", true, ""},
        {"title", "\"\"", true, ""},
        {"title", "<absent>", false, "missing field `title`"},
        {"message", "null", false, "expected a string"},
        {"date", "<absent>", false, "missing field `date`"},
        {"extras", "{}", true, ""},
        {"extras", "{\"k\":[1,{\"x\":null}]}", true, ""},
        {"extras", "null", false, "expected a map"},
        {"extras", "[]", false, "expected a map"},
        {"extras", "\"x\"", false, "expected a map"},
        {"unknown", "{\"url\":\"x\",\"deep\":[1.5,null]}", true, ""},
    };
    for (const auto& c : cases) {
        const std::string text = message_with(c.field, c.value);
        auto m = parse_message(text);
        EXPECT_EQ(m.ok(), c.valid) << text;
        if (!m.ok() && !c.valid) {
            EXPECT_NE(m.error().find(c.error_part), std::string::npos) << text << " -> " << m.error();
        }
    }
}

TEST(GotifyRecords, WholeAnswerRules) {
    struct Case {
        const char* what;
        bool (*parse)(const std::string&);
        std::string text;
        bool valid;
    };
    auto health = [](const std::string& t) { return parse_health(t).ok(); };
    auto apps = [](const std::string& t) { return parse_applications(t).ok(); };
    auto msgs = [](const std::string& t) { return parse_messages(t).ok(); };
    const std::string good = message_with("", "");
    const Case cases[] = {
        {"health green, database red", health, R"({"health":"green","database":"red"})", true},
        {"health without database", health, R"({"health":"green"})", false},
        {"health duplicate key", health, R"({"health":"green","database":"x","health":"red"})", false},
        {"health trailing text", health, R"({"health":"green","database":"x"} {})", false},
        {"health trailing blanks", health, "{\"health\":\"green\",\"database\":\"x\"}\r\n\t ", true},
        {"health array", health, "[]", false},
        {"app defaults", apps, R"([{"id":3,"name":"a"}])", true},
        {"app without name", apps, R"([{"id":3,"name":"a"},{"id":4}])", false},
        {"app name is Name", apps, R"([{"id":3,"Name":"a"}])", false},
        {"apps as object", apps, R"({"id":3,"name":"a"})", false},
        {"apps null", apps, "null", false},
        {"apps empty", apps, "[]", true},
        {"app priority fraction", apps, R"([{"id":3,"name":"a","defaultPriority":1.5}])", false},
        {"app image not a text", apps, R"([{"id":3,"name":"a","image":{"path":"x.png"}}])", true},
        {"app image null", apps, R"([{"id":3,"name":"a","image":null}])", true},
        {"bare message array", msgs, "[" + good + "," + good + "]", true},
        {"paging object", msgs, R"({"paging":{"size":1},"messages":[)" + good + "]}", true},
        {"paging object, messages first", msgs, R"({"messages":[],"paging":{"size":0}})", true},
        {"object without messages", msgs, R"({"paging":{"size":0}})", false},
        {"messages not an array", msgs, R"({"messages":{}})", false},
        {"messages null", msgs, R"({"messages":null})", false},
        {"one bad message spoils the list", msgs, "[" + good + "," + message_with("title", "<absent>") + "]", false},
        {"duplicate messages key", msgs, R"({"messages":[],"messages":[]})", false},
        {"top-level string", msgs, R"("messages")", false},
        {"top-level null", msgs, "null", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.text), c.valid) << c.what << ": " << c.text;
}

// The picture's path is kept as written; one of another type leaves the application without it.
TEST(GotifyRecords, ApplicationImageIsTextOrNothing) {
    auto apps = parse_applications(
        R"([{"id":1,"name":"a","image":"image/x y.png"},{"id":2,"name":"b","image":5},{"id":3,"name":"c"}])");
    ASSERT_TRUE(apps.ok()) << apps.error();
    ASSERT_EQ(apps->size(), 3u);
    EXPECT_EQ((*apps)[0].image, "image/x y.png");
    EXPECT_EQ((*apps)[1].image, "");
    EXPECT_EQ((*apps)[2].image, "");
}

TEST(GotifyRecords, ErrorsNameWhereTheyAre) {
    auto r = parse_applications("[{\"id\":1,\"name\":\"a\"},\n {\"id\":\"2\",\"name\":\"b\"}]");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("line 2"), std::string::npos) << r.error();
    auto top = parse_applications("{}");
    ASSERT_FALSE(top.ok());
    EXPECT_NE(top.error().find("invalid type: object"), std::string::npos) << top.error();
}

TEST(GotifyRecords, DeepExtrasFailTheMessageAndShallowOnesAreKeptAsACopy) {
    // 200,000 levels inside extras: a parse error with its place, not a crash in a copy.
    const std::string deep =
        message_with("extras", "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}");
    auto bad = parse_message(deep);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("nesting deeper than 128 levels at line 1 column "), std::string::npos) << bad.error();

    // Just inside the limit (the message is level 1, extras 2, "x" 3 and on).
    const std::size_t inner = norvane::json::max_depth - 2;
    GotifyMessage kept;
    {
        auto m = parse_message(
            message_with("extras", "{\"x\":" + std::string(inner, '[') + "7" + std::string(inner, ']') + "}"));
        ASSERT_TRUE(m.ok()) << m.error();
        kept = *m;
    }
    auto v = *kept.extras.find("x");
    for (std::size_t i = 0; i < inner; ++i) v = *v.items().begin();
    EXPECT_EQ(v.integer(), 7);
}
