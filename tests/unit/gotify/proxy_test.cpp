// The proxy decision without any network: the variables as curl reads them, no_proxy's rules,
// and the Windows-style settings (bypass list, per-scheme lists, PAC answers). Runs on both legs.
#include <gtest/gtest.h>

#include <string>

#include "gotify/proxy.hpp"

using namespace norvane;
using gotify::ProxyVariables;

namespace {

// "direct (origin)" or "http://host:port (origin)" or "error: ..."
std::string decide(const std::string& url, const ProxyVariables& v) {
    auto choice = gotify::choose_proxy(url, v);
    if (!choice) return "error: " + choice.error();
    return (choice->server ? choice->server->display() : std::string("direct")) + " (" + choice->origin + ")";
}

}  // namespace

TEST(NoProxy, MatchesAsCurlDoesWithPortsAndNetworks) {
    struct Case {
        const char* list;
        const char* host;
        std::uint16_t port;
        bool direct;
    } cases[] = {
        {"*", "anything.example", 443, true},
        {" * ", "anything.example", 443, true},
        {"*.example.com", "www.example.com", 443, false},  // curl has no "*." form
        {"example.com", "example.com", 443, true},
        {"example.com", "www.example.com", 443, true},
        {".example.com", "www.example.com", 443, true},
        {".example.com", "example.com", 443, true},
        {"example.com", "myexample.com", 443, false},
        {"example.com", "example.com.org", 443, false},
        {"EXAMPLE.com.", "www.Example.COM.", 80, true},
        {"a.lan, b.lan ,example.com", "x.example.com", 80, true},
        {"a.lan b.lan", "b.lan", 80, true},  // blanks separate too
        {",,", "example.com", 80, false},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 443, false},
        {"127.0.0.1", "127.0.0.1", 8080, true},
        {"127.0.0.1", "127.0.0.2", 8080, false},
        {"10.0.0.0/8", "10.200.3.4", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"192.168.1.0/24", "192.168.1.77", 80, true},
        {"192.168.1.0/33", "192.168.1.77", 80, false},
        {"127.0.0.1:9000", "127.0.0.1", 9000, true},
        {"127.0.0.1:9000", "127.0.0.1", 9001, false},
        {"::1", "::1", 443, true},
        {"::1", "[::1]", 443, true},
        {"fd00::/8", "fd12:3456::1", 443, true},
        {"fd00::/8", "fe80::1", 443, false},
        {"[::1]:8443", "::1", 8443, true},
        {"[::1]:8443", "::1", 443, false},
        {"localhost", "127.0.0.1", 80, false},  // names never match addresses
        {"10.0.0.1", "10.0.0.1.example.com", 80, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gotify::no_proxy_matches(c.list, c.host, c.port), c.direct)
            << "no_proxy=" << c.list << " host=" << c.host << ":" << c.port;
}

TEST(ProxyUrl, TakesCredentialsAndDefaultsAndRefusesOtherSchemes) {
    auto p = gotify::parse_proxy_url("http://al%40ice:s%3Acret@Proxy.Example:3128/");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->host, "proxy.example");
    EXPECT_EQ(p->port, 3128);
    EXPECT_EQ(p->user, "al@ice");
    EXPECT_EQ(p->password, "s:cret");
    EXPECT_EQ(p->display(), "http://proxy.example:3128");
    EXPECT_EQ(p->url_with_credentials(), "http://al%40ice:s%3Acret@proxy.example:3128");
    EXPECT_EQ(p->basic_authorization(), "Basic YWxAaWNlOnM6Y3JldA==");  // base64("al@ice:s:cret")

    auto bare = gotify::parse_proxy_url("10.1.2.3");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 1080);
    EXPECT_FALSE(bare->has_credentials());
    EXPECT_EQ(bare->basic_authorization(), "");

    auto v6 = gotify::parse_proxy_url("http://[::1]:8080");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->authority(), "[::1]:8080");

    for (const char* bad :
         {"socks5://127.0.0.1:1080", "https://proxy:443", "http://proxy:99999", "http://:8080", "http://[::1"}) {
        auto r = gotify::parse_proxy_url(bad);
        EXPECT_FALSE(r) << bad;
    }
    auto socks = gotify::parse_proxy_url("socks5h://127.0.0.1:1080");
    ASSERT_FALSE(socks);
    EXPECT_NE(socks.error().find("socks5h"), std::string::npos) << socks.error();
}

TEST(ChooseProxy, VariablesAsCurlReadsThem) {
    ProxyVariables v;
    v.https_proxy = "http://tls-proxy:3128";
    v.http_proxy = "plain-proxy:8080";
    v.no_proxy = "intranet.lan,127.0.0.1";
    EXPECT_EQ(decide("https://push.example.org", v), "http://tls-proxy:3128 (https_proxy)");
    EXPECT_EQ(decide("wss://push.example.org/stream", v), "http://tls-proxy:3128 (https_proxy)");
    EXPECT_EQ(decide("http://push.example.org:8080", v), "http://plain-proxy:8080 (http_proxy)");
    EXPECT_EQ(decide("ws://push.example.org:8080/stream", v), "http://plain-proxy:8080 (http_proxy)");
    EXPECT_EQ(decide("https://gotify.intranet.lan", v), "direct (no_proxy)");
    EXPECT_EQ(decide("ws://127.0.0.1:9/stream", v), "direct (no_proxy)");

    ProxyVariables all;
    all.all_proxy = "http://everything:1";
    all.http_proxy = "http://only-http:2";
    EXPECT_EQ(decide("https://a.example", all), "http://everything:1 (all_proxy)");
    EXPECT_EQ(decide("http://a.example", all), "http://only-http:2 (http_proxy)");

    // Once any proxy variable is set, a scheme without one goes directly (the system's settings
    // are not asked), as curl does.
    ProxyVariables only_http;
    only_http.http_proxy = "http://only-http:2";
    EXPECT_EQ(decide("https://a.example", only_http), "direct (none)");

    ProxyVariables socks;
    socks.all_proxy = "socks5://127.0.0.1:1080";
    EXPECT_EQ(decide("https://a.example", socks),
              "error: all_proxy: unsupported proxy scheme socks5 (only http:// proxies are supported)");
}

TEST(SystemProxySettings, BypassListPerSchemeListsAndPacAnswers) {
    struct Case {
        const char* bypass;
        const char* host;
        bool direct;
    } bypasses[] = {
        {"*.lan;<local>", "nas.lan", true},
        {"*.lan;<local>", "nas", true},
        {"*.lan;<local>", "nas.lan.example", false},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"push.example.org", "PUSH.example.org", true},
        {"*example*", "www.example.com", true},
        {"", "anything", false},
        {"<local>", "127.0.0.1", false},
    };
    for (const auto& c : bypasses)
        EXPECT_EQ(gotify::system_bypass_matches(c.bypass, c.host), c.direct) << c.bypass << " " << c.host;

    EXPECT_EQ(gotify::system_proxy_entry("http=a:1;https=b:2;socks=c:3", true), "b:2");
    EXPECT_EQ(gotify::system_proxy_entry("http=a:1;https=b:2;socks=c:3", false), "a:1");
    EXPECT_EQ(gotify::system_proxy_entry("socks=c:3", true), std::nullopt);
    EXPECT_EQ(gotify::system_proxy_entry("proxy.corp:8080", true), "proxy.corp:8080");

    gotify::SystemProxySettings s;
    s.proxy = "http=plain.corp;https=tls.corp:8443";
    s.bypass = "*.lan;<local>";
    auto choice = [&](const char* url, std::optional<std::string> pac = std::nullopt) {
        auto c = gotify::choose_from_system_settings(url, s, pac);
        if (!c) return "error: " + c.error();
        return (c->server ? c->server->display() : std::string("direct")) + " (" + c->origin + ")";
    };
    EXPECT_EQ(choice("https://push.example.org"), "http://tls.corp:8443 (system settings)");
    EXPECT_EQ(choice("ws://push.example.org/stream"), "http://plain.corp:80 (system settings)");
    EXPECT_EQ(choice("https://nas.lan"), "direct (system bypass list)");
    EXPECT_EQ(choice("https://nas"), "direct (system bypass list)");
    // A PAC script's answer wins over the fixed settings.
    EXPECT_EQ(choice("https://nas.lan", "pac.corp:3128; backup.corp:3128"), "http://pac.corp:3128 (PAC script)");
    EXPECT_EQ(choice("https://push.example.org", "DIRECT"), "direct (PAC script)");
    s.proxy.clear();
    EXPECT_EQ(choice("https://push.example.org"), "direct (none)");
}
