#include <gtest/gtest.h>

#include <string>

#include "gotify/extras.hpp"
#include "json/strict.hpp"

using norvane::gotify::MessageExtras;
using norvane::gotify::read_extras;

namespace {

MessageExtras read(const std::string& extras_json) {
    auto v = norvane::json::parse(extras_json);
    EXPECT_TRUE(v.ok()) << extras_json;
    return v ? read_extras(v->root()) : MessageExtras{};
}

}  // namespace

// Shapes as the real server passes them through, then malformed ones: each bad key is ignored on
// its own and the good keys beside it still count.
TEST(Extras, RealAndMalformedShapes) {
    const std::string long_url = "https://example.org/" + std::string(5000, 'a');
    struct Case {
        std::string json;
        bool markdown;
        std::string click;
        std::string image;
    };
    const Case cases[] = {
        {"{}", false, "", ""},
        {R"({"client::display":{"contentType":"text/markdown"}})", true, "", ""},
        {R"({"client::display":{"contentType":"text/plain"},"custom::tag":{"list":[1,2,3]}})", false, "", ""},
        {R"({"client::display":{"contentType":"Text/Markdown; charset=utf-8"}})", true, "", ""},
        {R"({"client::notification":{"click":{"url":"https://gotify.net/docs/msgextras"}}})", false,
         "https://gotify.net/docs/msgextras", ""},
        {R"({"client::display":{"contentType":"text/markdown"},
             "client::notification":{"bigImageUrl":"https://gotify.net/img/logo.png",
                                     "click":{"url":"HTTP://host/x"}}})",
         true, "HTTP://host/x", "https://gotify.net/img/logo.png"},
        {R"({"android::action":{"onReceive":{"intentUrl":"https://x.org"}}})", false, "", ""},
        // wrong types, one key at a time
        {R"({"client::display":{"contentType":5},"client::notification":{"click":"notanobject","bigImageUrl":["a"]}})",
         false, "", ""},
        {R"({"client::display":"str","client::notification":{"click":{"url":"https://ok.org/"}}})", false,
         "https://ok.org/", ""},
        {R"({"client::display":{"contentType":"text/markdown"},"client::notification":null})", true, "", ""},
        {R"({"client::notification":{"click":{"url":null},"bigImageUrl":"https://img.org/a.png"}})", false, "",
         "https://img.org/a.png"},
        {R"({"client::display":{"contentType":["text/markdown"]}})", false, "", ""},
        // URLs that are no web links, or are absurd, are dropped
        {R"j({"client::notification":{"click":{"url":"javascript:alert(1)"},"bigImageUrl":"file:///etc/passwd"}})j",
         false, "", ""},
        {R"({"client::notification":{"click":{"url":"data:text/html,x"},"bigImageUrl":"/relative.png"}})", false, "",
         ""},
        {R"({"client::notification":{"click":{"url":"https://a.org/\nx"},"bigImageUrl":"https://"}})", false, "", ""},
        {R"({"client::notification":{"click":{"url":")" + long_url + R"("},"bigImageUrl":"https://ok.org/i.png"}})",
         false, "", "https://ok.org/i.png"},
    };
    for (const auto& c : cases) {
        const MessageExtras e = read(c.json);
        EXPECT_EQ(e.markdown, c.markdown) << c.json.substr(0, 200);
        EXPECT_EQ(e.click_url, c.click) << c.json.substr(0, 200);
        EXPECT_EQ(e.image_url, c.image) << c.json.substr(0, 200);
    }
}

TEST(Extras, UrlAtTheBoundIsKept) {
    std::string url = "https://example.org/";
    url += std::string(norvane::gotify::max_extras_url_bytes - url.size(), 'b');
    EXPECT_EQ(read(R"({"client::notification":{"click":{"url":")" + url + R"("}}})").click_url, url);
    EXPECT_EQ(read(R"({"client::notification":{"click":{"url":")" + url + R"(c"}}})").click_url, "");
}
