#pragma once
// Which proxy a connection to the server goes through: one decision that REST (libcurl) and the
// live stream (Beast) both take, so that they always travel the same way.
//
// The proxy variables come first, read as curl reads them: `https_proxy`/`HTTPS_PROXY` for https
// and wss, `http_proxy` (lower case only) for http and ws, then `all_proxy`/`ALL_PROXY`;
// `no_proxy`/`NO_PROXY` lists the hosts reached directly. When none of the proxy variables is set,
// the system's own settings decide (on Windows the user's WinHTTP/Internet settings, with
// automatic detection or a PAC script; elsewhere there are none). Only http:// proxies are
// supported, with basic credentials from the proxy URL's user info.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::gotify {

struct ProxyServer {
    std::string host;  // no brackets around an IPv6 address
    std::uint16_t port = 80;
    // Percent-decoded user info of the proxy URL; both empty without credentials.
    std::string user;
    std::string password;

    bool has_credentials() const { return !user.empty() || !password.empty(); }
    // "host:port", an IPv6 address in brackets: the CONNECT line's and the Host header's form.
    std::string authority() const;
    // "http://host:port": the proxy as a log line or the window may name it, never with credentials.
    std::string display() const;
    // "http://user:password@host:port" with the credentials percent-encoded, for CURLOPT_PROXY.
    std::string url_with_credentials() const;
    // "Basic base64(user:password)" for Proxy-Authorization; empty without credentials.
    std::string basic_authorization() const;

    bool operator==(const ProxyServer&) const = default;
};

struct ProxyChoice {
    std::optional<ProxyServer> server;  // none: connect directly
    // Where the decision came from, for the log: "https_proxy", "no_proxy", "system settings",
    // "PAC script", "none".
    std::string origin;

    bool operator==(const ProxyChoice&) const = default;
};

// The proxy variables as the environment holds them; an empty value counts as unset.
struct ProxyVariables {
    std::optional<std::string> https_proxy;  // https_proxy, else HTTPS_PROXY
    std::optional<std::string> http_proxy;   // http_proxy only (curl ignores HTTP_PROXY)
    std::optional<std::string> all_proxy;    // all_proxy, else ALL_PROXY
    std::optional<std::string> no_proxy;     // no_proxy, else NO_PROXY

    bool any_proxy() const { return https_proxy || http_proxy || all_proxy; }
    static ProxyVariables from_environment();
};

// The user's system proxy settings (Windows: WinHttpGetIEProxyConfigForCurrentUser).
struct SystemProxySettings {
    bool auto_detect = false;
    std::string auto_config_url;  // a PAC script
    std::string proxy;            // "host:port" or "http=host:port;https=host:port;..."
    std::string bypass;           // "*.local;10.*;<local>", separated by ';' or spaces
};

// Parses a proxy URL as the variables hold it: "http://[user[:password]@]host[:port]", the scheme
// optional (http assumed), port 1080 when none is given (curl's default). Any other scheme is an
// error naming it.
Result<ProxyServer> parse_proxy_url(std::string_view text);

// curl's no_proxy rules: entries separated by commas (or blanks); "*" alone matches every host;
// a name matches itself and every host under it ("example.com" and ".example.com" both match
// example.com and www.example.com, not myexample.com); an IP address matches itself, with
// "/bits" a network (CIDR); letter case and a trailing dot are ignored. An entry may name a
// port ("example.com:8080", "[::1]:8080"), and then matches that port only.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port);

// Windows' bypass list: entries separated by ';' or blanks, '*' matching any run of characters,
// "<local>" any host name without a dot; letter case ignored.
bool system_bypass_matches(std::string_view bypass, std::string_view host);

// Picks this scheme's entry of a Windows proxy list: "http=a:80;https=b:8080" per scheme, or one
// "host:port" for every scheme; a PAC answer ("a:80; b:8080") gives its first entry. "socks="
// entries are passed over. None when the list names nothing for the scheme.
std::optional<std::string> system_proxy_entry(std::string_view list, bool tls);

// The decision for `target_url` (http, https, ws or wss) from the given variables, and, when no
// proxy variable is set, from the system's settings through `system_proxy`.
Result<ProxyChoice> choose_proxy(std::string_view target_url, const ProxyVariables& variables);

// The same with the process's environment and the platform's settings.
Result<ProxyChoice> choose_proxy(std::string_view target_url);

namespace platform {
// The platform's decision for a target when no proxy variable is set: none on Linux; on Windows
// the user's WinHTTP/Internet settings, with automatic detection or a PAC script asked through
// WinHttpGetProxyForUrl. Implemented in src/{windows,linux}/proxy_platform.cpp.
Result<ProxyChoice> system_proxy(std::string_view target_url);
// The settings as the platform reports them (all empty on Linux).
SystemProxySettings system_proxy_settings();
}  // namespace platform

// The decision from Windows-style settings without a PAC script (or after it gave `pac_answer`),
// shared by the platform file and its tests.
Result<ProxyChoice> choose_from_system_settings(std::string_view target_url, const SystemProxySettings& settings,
                                                const std::optional<std::string>& pac_answer);

}  // namespace norvane::gotify
