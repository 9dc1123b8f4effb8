/*
 * Checks two steps: `parse_url_scheme` extracts a lower-case scheme or explains why the text is no
 * absolute URL, and `check_openable_url` accepts http and https and logs a warning for what it
 * refuses. Parsing alone is no permission to open, since `file` and `javascript` addresses parse
 * as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/url.hpp"
#include "support/log_capture.hpp"

using norvane::shell::check_openable_url;
using norvane::shell::parse_url_scheme;

TEST(UrlCheck, SchemesAndParseFailures) {
    struct Case {
        std::string text;
        std::string scheme;  // empty: the text is not an absolute URL
    };
    const std::vector<Case> cases = {
        {"https://example.com/pipelines/123", "https"},
        {"HTTPS://Example.COM/x", "https"},
        {"http://127.0.0.1:8080/?q=1#f", "http"},
        {"Http://user:pw@host.example:443/a", "http"},
        {"https://[::1]:8443/", "https"},
        {"  https://example.com/ \n", "https"},
        {"https:\\\\example.com\\path", "https"},
        {"ftp://files.example.com/a.txt", "ftp"},
        {"file:///etc/passwd", "file"},
        {"mailto:someone@example.com", "mailto"},
        {"javascript:alert(1)", "javascript"},
        {"git+ssh://host/repo", "git+ssh"},
        {"/pipelines/123", ""},
        {"example.com/path", ""},
        {"", ""},
        {"   ", ""},
        {"1http://x", ""},
        {"ht tp://x", ""},
        {"-https://x", ""},
        {"https:example.com", "https"},
        {"http:/example.com", "http"},
        {"https://", ""},
        {"https:///path", "https"},
        {"http://a%2Fb/", ""},
        {"http://[1.2.3.4]/", ""},
        {"https://exa mple.com/", ""},
        {"https://host:port/", ""},
        {"https://host:65536/", ""},
        {"https://[::1/", ""},
        {"https://a<b/", ""},
        {"http://@/", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_url_scheme(c.text);
        if (c.scheme.empty()) {
            EXPECT_FALSE(parsed) << c.text;
        } else {
            // The result may be dereferenced only after this check, which also prints the parser's
            // reason.
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, c.scheme) << c.text;
        }
    }
    EXPECT_EQ(parse_url_scheme("/pipelines/123").error(), "relative URL without a base");
    EXPECT_EQ(parse_url_scheme("https://:80/").error(), "empty host");
    EXPECT_EQ(parse_url_scheme("https://h:8x/").error(), "invalid port");
}

TEST(UrlCheck, RefusalsAreLoggedWithTheirReason) {
    const char* target = "norvane::shell::url";
    norvane::test::LogCapture log;
    EXPECT_TRUE(check_openable_url("HTTPS://example.com", target));
    // An accepted address must leave no log line, whatever the case of its scheme.
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    EXPECT_FALSE(check_openable_url("FTP://example.com/a", target));
    EXPECT_FALSE(check_openable_url("/pipelines/123", target));
    // The scheme is logged in lower case although the input says `FTP`. A count of exactly 1 also
    // rules out a repeated warning.
    EXPECT_EQ(log.count({"WARN", target, "url: refusing non-http(s) scheme", "scheme=ftp"}), 1u) << log.dump();
    EXPECT_EQ(
        log.count({"WARN", target, "url: parse failed", "url=/pipelines/123", "error=\"relative URL without a base\""}),
        1u)
        << log.dump();
}
