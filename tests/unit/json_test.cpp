/*
 * Feeds literal JSON texts to `parse` and checks either the error text or the values reached
 * through `root()` and `find()`, then compares `write_pretty` output with an exact string. A parse
 * result has to pass its `ok()` check before its document is read, which is why those checks use
 * ASSERT and end the test. Errors carry a line and column, and the expected numbers are counted by
 * hand from the input, so editing an input text usually means recounting them. `nested` builds the
 * bracket towers for the depth test.
 */
#include <gtest/gtest.h>

#include "json/strict.hpp"
#include "json/writer.hpp"

using norvane::json::Fields;
using norvane::json::Kind;
using norvane::json::parse;
using norvane::json::Value;

// The inputs fail for different reasons: no value at all, text after the value, a repeated key, a
// comma before the wrong bracket, and a byte that is not UTF-8. Matching a part of the message
// leaves the rest of its wording free to change.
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

// An error may end up in a log, so it has to locate the fault without repeating the input around
// it.
TEST(StrictJson, ErrorsDoNotQuoteTheTextTheyStoppedIn) {
    // A half-edited file: the client token is inside an unterminated string or a bad literal.
    const char* texts[] = {"{\"token\": \"Secr3tTok", "{\"token\": Secr3tTok}", "[1, \"Secr3tTok\\u12\"]"};
    for (const char* t : texts) {
        auto r = parse(t);
        ASSERT_FALSE(r.ok()) << t;
        // Searching for the first six characters also catches a message that quotes just the
        // beginning of the token.
        EXPECT_EQ(r.error().find("Secr3t"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
    }
}

// The kind follows from how a number is spelled, not from its value: 5, 5.0 and 5e0 are equal, yet
// the last two are floating. Code that needs an integer can therefore refuse `1.0`.
TEST(StrictJson, KeepsIntegersApartFromFractionsAndExponents) {
    auto r = parse(R"({"a":5,"b":5.0,"c":5e0,"d":-7,"e":18446744073709551615,"f":99999999999999999999})");
    ASSERT_TRUE(r.ok()) << r.error();
    const Value v = r->root();
    EXPECT_EQ(v.find("a")->kind(), Kind::integer);
    EXPECT_EQ(v.find("b")->kind(), Kind::floating);
    EXPECT_EQ(v.find("c")->kind(), Kind::floating);
    EXPECT_EQ(v.find("d")->integer(), -7);
    // 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit integer but still exact as an
    // unsigned one. The value of `f` is beyond both, and the test merely demands that it is not
    // passed off as a signed integer.
    EXPECT_EQ(v.find("e")->kind(), Kind::unsigned_integer);
    EXPECT_EQ(v.find("e")->unsigned_integer(), 18446744073709551615u);
    EXPECT_NE(v.find("f")->kind(), Kind::integer);
}

TEST(StrictJson, FieldsCheckTypesAndRanges) {
    // 2147483648 is one more than an int32 can hold, while 4294967295 is the largest uint32, so
    // the first must fail and the second must pass. A wrapped or clamped result would go unnoticed
    // by callers.
    auto r = parse(R"({"i32":2147483648,"u32":4294967295,"neg":-1,"f":1.0,"s":"x","n":null,"b":true})");
    ASSERT_TRUE(r.ok());
    Fields f(r->root());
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
    // Optional means the key may be left out. A key that is present with null still has the wrong
    // type and fails.
    EXPECT_FALSE(f.boolean("n", b, Fields::optional));
    EXPECT_TRUE(f.boolean("b", b, Fields::required));
    EXPECT_TRUE(b);
    // The preset value shows that an absent optional field succeeds without touching the output,
    // so callers can put their default there first.
    s = "kept";
    EXPECT_TRUE(f.text("absent", s, Fields::optional));
    EXPECT_EQ(s, "kept");
    EXPECT_FALSE(f.text("absent", s, Fields::required));
    EXPECT_NE(f.error().find("missing field `absent`"), std::string::npos);
}

TEST(JsonWriter, WritesTheFileLayout) {
    // The keys are added in an order that is not alphabetical, and the expected text lists them
    // the same way, so the comparison also covers insertion order.
    norvane::json::Ordered o;
    o["text"] = "tab\there \"q\" \\ \x01 中文";
    o["list"] = norvane::json::Ordered::array();
    o["none"] = nullptr;
    o["objs"] = norvane::json::Ordered::array({norvane::json::Ordered{{"a", 1}}});
    EXPECT_EQ(norvane::json::write_pretty(o),
              "{\n  \"text\": \"tab\\there \\\"q\\\" \\\\ \\u0001 中文\",\n  \"list\": [],\n  \"none\": null,\n"
              "  \"objs\": [\n    {\n      \"a\": 1\n    }\n  ]\n}");
}

namespace {

// `nested(2, "0")` gives `[[0]]`. With no inner text the innermost array is empty, and it still
// counts as a level.
std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

TEST(StrictJson, NestingIsBoundedWithAPositionedError) {
    using norvane::json::max_depth;
    struct Case {
        std::string text;
        bool valid;
        const char* error_part;
    };
    // Objects must count towards the limit just as arrays do. This text opens `max_depth` of them
    // around a single 0, and one more `[` around it in the cases below goes too deep.
    const std::string deep_object = [] {
        std::string s;
        for (std::size_t i = 0; i < max_depth; ++i) s += "{\"k\":";
        s += "0";
        for (std::size_t i = 0; i < max_depth; ++i) s += "}";
        return s;
    }();
    const Case cases[] = {
        {nested(max_depth), true, ""},
        {nested(max_depth, "0"), true, ""},
        {deep_object, true, ""},
        {nested(max_depth + 1), false, "nesting deeper than 128 levels at line 1 column 130"},
        {"{\"a\":\n" + nested(max_depth), false, "nesting deeper than 128 levels at line 2 column 129"},
        {"[" + deep_object + "]", false, "nesting deeper than 128 levels at line 1"},
        // Far past the limit: the reader stops at it instead of running out of stack.
        {std::string(1000000, '['), false, "nesting deeper than 128 levels at line 1 column 130"},
        {nested(1000000), false, "nesting deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        // Some of these texts are a million characters long, so a failure prints just their first
        // 40.
        ASSERT_EQ(r.ok(), c.valid) << c.text.substr(0, 40);
        if (!c.valid) {
            EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
        }
    }
    // A document at the limit copies and goes away like any other.
    auto r = parse(nested(max_depth, "\"x\""));
    ASSERT_TRUE(r.ok());
    norvane::json::Value v = r->root();
    // Each pass steps into the first element of the current array, so after `max_depth` passes `v`
    // is the string in the middle.
    for (std::size_t i = 0; i < max_depth; ++i) v = *v.items().begin();
    EXPECT_EQ(v.text(), "x");
}

TEST(StrictJson, DuplicateKeysInLargeObjects) {
    // Small objects are scanned, large ones use a table: the duplicate is found either way, at
    // the second occurrence, and distinct keys that only share a prefix or a hash bucket pass.
    for (int n : {3, 15, 16, 17, 40, 100000}) {
        // Each member ends in a comma and a newline, so member i stands on line i + 1. Cutting the
        // last two characters makes the text valid, while keeping them leaves room for one more
        // member on line n + 1.
        std::string text = "{";
        for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],\n";
        auto ok = parse(text.substr(0, text.size() - 2) + "}");
        ASSERT_TRUE(ok.ok()) << n << ": " << ok.error();
        EXPECT_EQ(ok->size(), static_cast<std::size_t>(n));
        EXPECT_EQ(ok->find("k" + std::to_string(n - 1))->items().begin().operator*().integer(), n - 1);

        auto dup = parse(text + "\"k" + std::to_string(n / 2) + "\":0}");
        ASSERT_FALSE(dup.ok()) << n;
        EXPECT_NE(dup.error().find("duplicate field `k" + std::to_string(n / 2) + "` at line " + std::to_string(n + 1) +
                                   " column "),
                  std::string::npos)
            << dup.error();
    }
    // The same key in two different objects is no duplicate.
    EXPECT_TRUE(parse(R"({"a":{"a":1},"b":{"a":2}})").ok());
}

TEST(StrictJson, PositionsCountCharactersAndLines) {
    auto r = parse("{\n  \"名前\": \"中文\",\n  \"n\": 5.5\n}");
    ASSERT_TRUE(r.ok());
    // Just past the closing quote: each of the four CJK characters counts once.
    EXPECT_EQ(norvane::json::describe(r->find("名前")->pos()), "line 2 column 13");
    EXPECT_EQ(r->find("n")->literal(), "5.5");

    // A part copied out of a document is independent of it and keeps its values and positions.
    norvane::json::Document part;
    {
        // The inner scope destroys `whole` before `part` is read, so a copy that still pointed
        // into it could not pass reliably.
        auto whole = parse("[1,\n {\"a\": [-9000000000, \"x\\ny\", 18446744073709551615, 2.5e3],\n \"b\": {}}]");
        ASSERT_TRUE(whole.ok());
        part = norvane::json::Document::copy_of(*std::next(whole->root().items().begin()));
    }
    ASSERT_TRUE(part.is_object());
    auto a = part.find("a")->items();
    std::vector<norvane::json::Value> xs(a.begin(), a.end());
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_EQ(xs[0].integer(), -9000000000);
    EXPECT_EQ(xs[1].text(), "x\ny");
    EXPECT_EQ(xs[2].unsigned_integer(), 18446744073709551615u);
    EXPECT_EQ(xs[3].literal(), "2.5e3");
    EXPECT_EQ(norvane::json::describe(part.find("b")->pos()), "line 3 column 8");
    EXPECT_EQ(part.find("b")->size(), 0u);
}
