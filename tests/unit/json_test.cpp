#include <gtest/gtest.h>

#include "json/strict.hpp"
#include "json/writer.hpp"

using norvane::json::Fields;
using norvane::json::parse;
using norvane::json::Value;

TEST(StrictJson, RejectsWhatALenientReaderWouldAccept) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    const Case cases[] = {
        {"", "line 1"},
        {"   \n ", "line 2"},
        {"{\"a\":1} x", "line 1 column 9"},
        {"{\"a\":1,\n \"a\":2}", "duplicate field `a` at line 2"},
        {"{\"a\":[1,2,}", "line 1"},
        {"\"\xff\"", "line 1"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
}

TEST(StrictJson, ErrorsDoNotQuoteTheTextTheyStoppedIn) {
    // A half-edited file: the client token is inside an unterminated string or a bad literal.
    const char* texts[] = {"{\"token\": \"Secr3tTok", "{\"token\": Secr3tTok}", "[1, \"Secr3tTok\\u12\"]"};
    for (const char* t : texts) {
        auto r = parse(t);
        ASSERT_FALSE(r.ok()) << t;
        EXPECT_EQ(r.error().find("Secr3t"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
    }
}

TEST(StrictJson, KeepsIntegersApartFromFractionsAndExponents) {
    auto r = parse(R"({"a":5,"b":5.0,"c":5e0,"d":-7,"e":18446744073709551615,"f":99999999999999999999})");
    ASSERT_TRUE(r.ok()) << r.error();
    const Value& v = *r;
    EXPECT_EQ(v.find("a")->kind, Value::Kind::integer);
    EXPECT_EQ(v.find("b")->kind, Value::Kind::floating);
    EXPECT_EQ(v.find("c")->kind, Value::Kind::floating);
    EXPECT_EQ(v.find("d")->integer, -7);
    EXPECT_EQ(v.find("e")->kind, Value::Kind::unsigned_integer);
    EXPECT_NE(v.find("f")->kind, Value::Kind::integer);
}

TEST(StrictJson, FieldsCheckTypesAndRanges) {
    auto r = parse(R"({"i32":2147483648,"u32":4294967295,"neg":-1,"f":1.0,"s":"x","n":null,"b":true})");
    ASSERT_TRUE(r.ok());
    Fields f(*r);
    std::int32_t i = 0;
    std::uint32_t u = 0;
    std::string s;
    bool b = false;
    EXPECT_FALSE(f.i32("i32", i, Fields::required));
    EXPECT_NE(f.error().find("line 1"), std::string::npos);
    EXPECT_TRUE(f.u32("u32", u, Fields::required));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(f.u32("neg", u, Fields::required));
    EXPECT_FALSE(f.i32("f", i, Fields::required));
    EXPECT_FALSE(f.text("n", s, Fields::required));
    EXPECT_FALSE(f.boolean("n", b, Fields::optional));
    EXPECT_TRUE(f.boolean("b", b, Fields::required));
    EXPECT_TRUE(b);
    s = "kept";
    EXPECT_TRUE(f.text("absent", s, Fields::optional));
    EXPECT_EQ(s, "kept");
    EXPECT_FALSE(f.text("absent", s, Fields::required));
    EXPECT_NE(f.error().find("missing field `absent`"), std::string::npos);
}

TEST(JsonWriter, WritesTheFileLayout) {
    norvane::json::Ordered o;
    o["text"] = "tab\there \"q\" \\ \x01 中文";
    o["list"] = norvane::json::Ordered::array();
    o["none"] = nullptr;
    o["objs"] = norvane::json::Ordered::array({norvane::json::Ordered{{"a", 1}}});
    EXPECT_EQ(norvane::json::write_pretty(o),
              "{\n  \"text\": \"tab\\there \\\"q\\\" \\\\ \\u0001 中文\",\n  \"list\": [],\n  \"none\": null,\n"
              "  \"objs\": [\n    {\n      \"a\": 1\n    }\n  ]\n}");
}
