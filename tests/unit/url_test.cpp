/*
 * Pins down how URL text is read, by running tables of input and expected output through
 * url::parse, url::endpoint and url::punycode_encode. The tables go from the authority and path
 * that parse produces, through schemes with looser host rules, to the connection values that
 * endpoint derives and the bare encoding of non-ASCII labels. The tests share no state and can run
 * in any order. Failures are compared by their exact error text, so rewording an error message
 * breaks rows here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/url.hpp"

namespace url = norvane::url;

// One table for every caller: the server line of the window, the stream's endpoint and the link check
// all read URLs through url::parse, so they agree at the edges.
TEST(Url, AuthorityAtTheEdges) {
    struct Case {
        std::string text;
        // Must not be empty in any row, because the loop calls front() on it to tell success from
        // failure.
        std::string authority;  // authority_text; "!" + error text when the parse must fail
        // Rows that leave this out expect "/", the path of a URL that names none. Rows that expect
        // an error do not compare it.
        std::string path_query = "/";
    };
    const std::vector<Case> cases = {
        {"https://push.example.org", "push.example.org"},
        {"https://push.example.org:8443/gotify", "push.example.org:8443", "/gotify"},
        {"https://push.example.org:443/", "push.example.org"},
        {"http://push.example.org:443", "push.example.org:443"},
        {"HTTP://Push.Example.ORG:08080/x/?a=b#frag", "push.example.org:8080", "/x/?a=b"},
        {"http://user:p@ss@host.lan:81", "host.lan:81"},
        {"http://host:/", "host"},
        {"  https://example.com/ \n", "example.com"},
        {"https://exa\tmple.com/", "example.com"},
        // Special schemes need no slashes without a base, and take backslashes for slashes.
        {"https:example.com", "example.com"},
        {"http:/example.com", "example.com"},
        {"https:///path", "path"},
        {"https:\\\\example.com\\a\\b", "example.com", "/a/b"},
        // Hosts: percent-decoded, then checked; numbers are IPv4 in every C notation.
        {"http://ex%61mple.com/", "example.com"},
        {"http://a%2Fb/", "!forbidden host code point"},
        {"http://a%zzb/", "!forbidden host code point"},
        {"http://127.1/", "127.0.0.1"},
        {"http://0x7f.0.0.1:8080/", "127.0.0.1:8080"},
        {"http://0177.0.0.1./", "127.0.0.1"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://4294967296/", "!invalid IPv4 address"},
        {"http://1.2.3.256/", "!invalid IPv4 address"},
        {"http://1.2.3.4.5/", "!invalid IPv4 address"},
        {"http://foo.09/", "!invalid IPv4 address"},
        {"http://1.2.3.4.example/", "1.2.3.4.example"},
        // IPv6 in its shortest lower-case form; an IPv4 address in brackets is not an IPv6 address.
        {"http://[::1]:8080/", "[::1]:8080"},
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
        {"http://[::ffff:1.2.3.4]/", "[::ffff:102:304]"},
        {"http://[1.2.3.4]/", "!invalid IPv6 address"},
        {"http://[::1/", "!invalid IPv6 address"},
        {"http://[1::2::3]/", "!invalid IPv6 address"},
        // Non-ASCII hosts in their ASCII form.
        {"https://bücher.example/", "xn--bcher-kva.example"},
        {"https://BÜCHER.example/", "xn--bcher-kva.example"},
        {"https://例え.テスト/", "xn--r8jz45g.xn--zckzah"},
        {"https://中文。example/", "xn--fiq228c.example"},
        {"https://b%C3%BCcher.example/", "xn--bcher-kva.example"},
        {"https://b\xff.example/", "!host is not valid UTF-8"},
        // Failures.
        {"/pipelines/123", "!relative URL without a base"},
        {"example.com/path", "!relative URL without a base"},
        {"1http://x", "!relative URL without a base"},
        {"", "!relative URL without a base"},
        {"https://", "!empty host"},
        {"https://:80/", "!empty host"},
        {"http://@/", "!credentials without a host"},
        {"https://exa mple.com/", "!forbidden host code point"},
        {"https://a<b/", "!forbidden host code point"},
        {"https://h:8x/", "!invalid port"},
        {"https://host:65536/", "!invalid port"},
        {"http://a:b:c/", "!invalid port"},
        // Paths: dot segments resolved, spaces and quotes percent-encoded.
        {"http://h/a/./b/../c", "h", "/a/c"},
        {"http://h/a/%2e%2E/b/c/..", "h", "/b/"},
        {"http://h/a b\"c?q r'", "h", "/a%20b%22c?q%20r%27"},
    };
    for (const auto& c : cases) {
        auto parsed = url::parse(c.text);
        if (c.authority.front() == '!') {
            // The streamed text is evaluated only when the assertion fails, that is when parsed
            // holds a value, so dereferencing it there is valid. A failed ASSERT leaves the test,
            // and later rows do not run.
            ASSERT_FALSE(parsed) << c.text << " parsed as " << url::authority_text(*parsed);
            // substr(1) drops the "!" marker, leaving the bare error text.
            EXPECT_EQ(parsed.error(), c.authority.substr(1)) << c.text;
            continue;
        }
        // Guards the dereferences below, which need a parsed value.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(url::authority_text(*parsed), c.authority) << c.text;
        EXPECT_EQ(parsed->path_query, c.path_query) << c.text;
    }
}

TEST(Url, SchemesWithoutTheHostRules) {
    // The FTP row shows that the scheme comes back in lower case.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:someone@example.com", "mailto"}, {"javascript:alert(1)", "javascript"},
        {"file:///etc/passwd", "file"},           {"git+ssh://Host/repo", "git+ssh"},
        {"FTP://files.example.com/a.txt", "ftp"},
    };
    for (const auto& [text, scheme] : cases) {
        auto parsed = url::parse(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(parsed->scheme, scheme) << text;
    }
    // A non-special host keeps its case and is not read as a number.
    EXPECT_EQ(url::parse("git+ssh://Host:22/repo")->host, "Host");
    // The star applies to port, which is optional, and not to the result of parse.
    EXPECT_EQ(*url::parse("git+ssh://Host:22/repo")->port, 22);
    // Keeping the host's case does not mean accepting any character: a space still fails.
    EXPECT_FALSE(url::parse("foo://a b/"));
}

TEST(Url, EndpointDefaultsThePortAndDropsTheBrackets) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
        // Keeps the brackets of an IPv6 address and a non-default port, both of which host leaves
        // out.
        const char* host_header;
        const char* target;
    };
    // An omitted port comes from the scheme, 443 for wss and https. An explicit 80 under ws equals
    // the default, so host_header is "h" and not "h:80".
    const Case cases[] = {
        {"wss://push.example.org/gotify/stream", "push.example.org", 443, "push.example.org", "/gotify/stream"},
        {"ws://[::1]:8080/stream?x=1", "::1", 8080, "[::1]:8080", "/stream?x=1"},
        {"ws://h:80", "h", 80, "h", "/"},
        {"https://例え.テスト", "xn--r8jz45g.xn--zckzah", 443, "xn--r8jz45g.xn--zckzah", "/"},
    };
    for (const auto& c : cases) {
        auto e = url::endpoint(c.text);
        ASSERT_TRUE(e) << c.text << ": " << e.error();
        EXPECT_EQ(e->host, c.host) << c.text;
        EXPECT_EQ(e->port, c.port) << c.text;
        EXPECT_EQ(e->host_header, c.host_header) << c.text;
        EXPECT_EQ(e->target, c.target) << c.text;
    }
    EXPECT_EQ(url::endpoint("mailto:x@y").error(), "no host");
    // This URL has a host, but its scheme has no default port to fall back on. The next case shows
    // a parse error passed on unchanged.
    EXPECT_EQ(url::endpoint("foo://host/").error(), "no port");
    EXPECT_EQ(url::endpoint("ws://[1.2.3.4]/").error(), "invalid IPv6 address");
}

// RFC 3492's own samples.
TEST(Url, PunycodeSamples) {
    // The result has no "xn--" prefix, unlike the hosts in the first table. ASCII characters come
    // first, then a hyphen, then the encoded positions of the rest.
    EXPECT_EQ(url::punycode_encode(U"bücher"), "bcher-kva");
    // With no ASCII characters to copy, there is no leading hyphen either.
    EXPECT_EQ(url::punycode_encode(U"他们为什么不说中文"), "ihqwcrb4cv8a8dqg056pqjye");
    // The capital B survives, so the encoder does not fold case. Lower-casing a host has to happen
    // before this step.
    EXPECT_EQ(url::punycode_encode(U"3年B組金八先生"), "3B-ww4c5e180e575a65lsy2b");
    EXPECT_EQ(url::punycode_encode(U"ليهمابتكلموشعربي؟"), "egbpdaj6bu4bxfgehfvwxn");
}
