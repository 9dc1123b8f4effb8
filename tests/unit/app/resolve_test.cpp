/*
 * Checks how a stored configuration becomes the one the application runs with, and how a server
 * address is shortened for display. The first two tests build an AppConfig in memory and pass it
 * to resolve, whose result holds the same settings plus an optional chosen server. The last one
 * feeds plain strings to server_host_of. They share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include "app/resolve_config.hpp"

using norvane::app::resolve;
using norvane::app::server_host_of;
using norvane::storage::AppConfig;
using norvane::storage::ServerEntry;

namespace {
ServerEntry entry(std::string id, std::string url, bool enabled) {
    std::string token = "tok-" + url;
    return ServerEntry{std::move(id), "name", std::move(url), std::move(token), enabled, {}};
}
}  // namespace

TEST(ResolveConfig, PicksTheActiveServer) {
    struct Case {
        const char* what;
        std::vector<ServerEntry> servers;
        std::optional<std::string> selected;
        std::optional<std::string> expected_url;
    };
    const Case cases[] = {
        {"nothing configured", {}, std::nullopt, std::nullopt},
        {"none enabled, none selected", {entry("a", "http://a", false)}, std::nullopt, std::nullopt},
        {"selected but disabled is still used",
         {entry("a", "http://a", true), entry("b", "http://b", false)},
         "b",
         "http://b"},
        {"unknown selection falls back to the first enabled",
         {entry("a", "http://a", false), entry("b", "http://b", true), entry("c", "http://c", true)},
         "zz",
         "http://b"},
        {"ids match byte for byte",
         {entry("Home", "http://h", false), entry("x", "http://x", true)},
         "home",
         "http://x"},
    };
    for (const auto& c : cases) {
        AppConfig config;
        config.servers = c.servers;
        config.selected_server = c.selected;
        auto r = resolve(config);
        // Stops the test on a mismatch, because the checks below dereference expected_url whenever
        // a server came back.
        ASSERT_EQ(r.server.has_value(), c.expected_url.has_value()) << c.what;
        if (r.server) {
            EXPECT_EQ(r.server->base_url, *c.expected_url) << c.what;
            EXPECT_EQ(r.server->token, "tok-" + *c.expected_url) << c.what;
        }
    }
}

TEST(ResolveConfig, CopiesTheFlagsInOrder) {
    AppConfig config;
    config.appearance = "light";
    config.sound = false;
    config.notifications_paused = true;
    config.close_to_tray = false;
    config.load_remote_images = true;
    config.servers = {entry("a", "http://a", true)};
    auto r = resolve(config);
    // Every field comes through, the ones added later included.
    EXPECT_EQ(static_cast<const AppConfig&>(r), config);
    EXPECT_EQ(r.appearance, "light");
    // Not set above, so this pins the default that AppConfig starts with.
    EXPECT_TRUE(r.desktop_notifications);
    EXPECT_FALSE(r.sound);
    EXPECT_TRUE(r.notifications_paused);
    EXPECT_FALSE(r.close_to_tray);
}

TEST(ServerHost, ShowsHostAndNonDefaultPort) {
    // The scheme decides which port is dropped: 443 goes under https but stays under http. User
    // info and path go too, and the host is lowercased or put in its xn-- form. Text that gives no
    // usable host comes back unchanged, as with port 99999, above the limit of 65535.
    const std::pair<const char*, const char*> cases[] = {
        {"https://push.example.org:8443", "push.example.org:8443"},
        {"https://push.example.org", "push.example.org"},
        {"https://push.example.org:443/gotify", "push.example.org"},
        {"http://push.example.org:443", "push.example.org:443"},
        {"http://Push.Example.ORG:8080/x/", "push.example.org:8080"},
        {"http://user:pw@host.lan:81", "host.lan:81"},
        {"http://[::1]:8080", "[::1]:8080"},
        {"push.example.org", "push.example.org"},
        {"https:push.example.org:8443", "push.example.org:8443"},
        {"https://Bücher.example/gotify", "xn--bcher-kva.example"},
        {"http://a%2Fb/", "http://a%2Fb/"},
        {"not a url", "not a url"},
        {"https://", "https://"},
        {"http://host:99999", "http://host:99999"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(server_host_of(in), out) << in;
}
