#include "gotify/proxy.hpp"

#include <cstdlib>
#include <vector>

#include "common/ascii.hpp"
#include "common/base64.hpp"
#include "common/url.hpp"

namespace norvane::gotify {
namespace {

using ascii::iequals;
using ascii::lower;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> either(const char* lower_name, const char* upper_name) {
    if (auto v = variable(lower_name)) return v;
    return variable(upper_name);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A host and an optional port: "host", "host:80", "[::1]", "[::1]:80"; a bare IPv6 address
// ("::1") has no port.
struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;
};

std::optional<HostPort> split_host_port(std::string_view text) {
    HostPort hp;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        hp.host = std::string(text.substr(1, close - 1));
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        hp.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    } else {
        hp.host = std::string(text);
    }
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || value > 65535) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return std::nullopt;
        hp.port = static_cast<std::uint16_t>(value);
    }
    return hp;
}

bool prefix_matches(const url::IpAddress& a, const url::IpAddress& b, unsigned bits) {
    for (std::size_t i = 0; i < 16 && bits > 0; ++i) {
        const unsigned take = bits >= 8 ? 8 : bits;
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - take));
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
        bits -= take;
    }
    return true;
}

// One no_proxy entry against an IP address host.
bool address_entry_matches(std::string_view entry, const url::IpAddress& host) {
    std::optional<unsigned> bits;
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
        unsigned value = 0;
        const auto digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3) return false;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        bits = value;
        entry = entry.substr(0, slash);
    }
    const auto address = url::parse_ip_address(entry);
    if (!address || address->v6 != host.v6) return false;
    const unsigned width = host.v6 ? 128 : 32;
    if (bits && *bits > width) return false;
    return prefix_matches(*address, host, bits.value_or(width));
}

bool name_entry_matches(std::string_view entry, std::string_view host) {
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty()) return false;
    if (entry.size() == host.size()) return iequals(entry, host);
    if (entry.size() > host.size()) return false;
    const auto tail = host.substr(host.size() - entry.size());
    return host[host.size() - entry.size() - 1] == '.' && iequals(tail, entry);
}

// The entries of a list split at any of `separators`, blanks trimmed.
std::vector<std::string_view> entries(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = list.find_first_of(separators, start);
        auto item = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!item.empty() && is_blank(item.front())) item.remove_prefix(1);
        while (!item.empty() && is_blank(item.back())) item.remove_suffix(1);
        if (!item.empty()) out.push_back(item);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// '*' matches any run of characters; everything else itself, ignoring case.
bool glob_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct Target {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
};

Result<Target> target_of(std::string_view target_url) {
    auto endpoint = url::endpoint(target_url);
    if (!endpoint) return Err("proxy decision: " + endpoint.error() + " in " + std::string(target_url));
    Target t;
    if (endpoint->scheme == "https" || endpoint->scheme == "wss") {
        t.tls = true;
    } else if (endpoint->scheme != "http" && endpoint->scheme != "ws") {
        return Err("proxy decision: unsupported scheme " + endpoint->scheme);
    }
    t.host = endpoint->host;
    t.port = endpoint->port;
    return t;
}

Result<ProxyChoice> proxy_from(std::string_view text, std::string origin) {
    auto server = parse_proxy_url(text);
    if (!server) return Err(origin + ": " + server.error());
    return ProxyChoice{std::move(server).value(), std::move(origin)};
}

}  // namespace

std::string ProxyServer::authority() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ProxyServer::display() const {
    return "http://" + authority();
}

std::string ProxyServer::url_with_credentials() const {
    if (!has_credentials()) return display();
    return "http://" + percent_encode(user) + ":" + percent_encode(password) + "@" + authority();
}

std::string ProxyServer::basic_authorization() const {
    if (!has_credentials()) return {};
    std::string out = "Basic ";
    append_base64(user + ":" + password, out);
    return out;
}

ProxyVariables ProxyVariables::from_environment() {
    ProxyVariables v;
    v.https_proxy = either("https_proxy", "HTTPS_PROXY");
    v.http_proxy = variable("http_proxy");
    v.all_proxy = either("all_proxy", "ALL_PROXY");
    v.no_proxy = either("no_proxy", "NO_PROXY");
    return v;
}

Result<ProxyServer> parse_proxy_url(std::string_view text) {
    std::string_view rest = text;
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        const auto scheme = rest.substr(0, scheme_end);
        if (!iequals(scheme, "http"))
            return Err("unsupported proxy scheme " + std::string(scheme) + " (only http:// proxies are supported)");
        rest.remove_prefix(scheme_end + 3);
    }
    // Only the authority counts; a path ("http://proxy:3128/") is ignored, as curl does.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    ProxyServer server;
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const auto info = rest.substr(0, at);
        const auto colon = info.find(':');
        server.user = percent_decode(info.substr(0, colon));
        if (colon != std::string_view::npos) server.password = percent_decode(info.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }
    auto hp = split_host_port(rest);
    if (!hp || hp->host.empty()) return Err("invalid proxy address (host or port)");
    // The host is checked and normalised like any URL's (letter case, IPv4 forms).
    const bool v6 = hp->host.find(':') != std::string::npos;
    auto parsed = url::parse("http://" + (v6 ? "[" + hp->host + "]" : hp->host) + "/");
    if (!parsed) return Err("invalid proxy address: " + parsed.error());
    server.host = parsed->host;
    server.port = hp->port.value_or(1080);
    return server;
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port) {
    auto all = no_proxy;
    while (!all.empty() && is_blank(all.front())) all.remove_prefix(1);
    while (!all.empty() && is_blank(all.back())) all.remove_suffix(1);
    if (all == "*") return true;
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    const auto address = url::parse_ip_address(host);
    for (auto entry : entries(no_proxy, ", \t")) {
        std::string_view name = entry;
        std::optional<std::uint16_t> entry_port;
        // A port is told from an IPv6 address by the brackets the entry needs to name one.
        const bool bare_ipv6 = entry.front() != '[' && entry.find(':') != entry.rfind(':');
        if (!bare_ipv6) {
            auto hp = split_host_port(entry);
            if (!hp) continue;
            entry_port = hp->port;
            name = entry.substr(entry.front() == '[' ? 1 : 0, hp->host.size());
        }
        if (entry_port && *entry_port != port) continue;
        if (address ? address_entry_matches(name, *address) : name_entry_matches(name, host)) return true;
    }
    return false;
}

bool system_bypass_matches(std::string_view bypass, std::string_view host) {
    for (auto entry : entries(bypass, "; \t")) {
        if (iequals(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
            continue;
        }
        // "http://host" and "host:port" forms name the host only here.
        if (const auto scheme = entry.find("://"); scheme != std::string_view::npos) entry.remove_prefix(scheme + 3);
        if (glob_matches(entry, host)) return true;
    }
    return false;
}

std::optional<std::string> system_proxy_entry(std::string_view list, bool tls) {
    std::optional<std::string> any;
    for (auto entry : entries(list, "; \t")) {
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (!any) any = std::string(entry);
            continue;
        }
        const auto scheme = entry.substr(0, eq);
        if (iequals(scheme, tls ? "https" : "http")) return std::string(entry.substr(eq + 1));
    }
    return any;
}

Result<ProxyChoice> choose_from_system_settings(std::string_view target_url, const SystemProxySettings& settings,
                                                const std::optional<std::string>& pac_answer) {
    auto target = target_of(target_url);
    if (!target) return Err(target.error());
    if (pac_answer) {
        auto entry = system_proxy_entry(*pac_answer, target->tls);
        if (!entry || iequals(*entry, "DIRECT")) return ProxyChoice{std::nullopt, "PAC script"};
        return proxy_from(*entry, "PAC script");
    }
    if (settings.proxy.empty()) return ProxyChoice{std::nullopt, "none"};
    if (system_bypass_matches(settings.bypass, target->host)) return ProxyChoice{std::nullopt, "system bypass list"};
    auto entry = system_proxy_entry(settings.proxy, target->tls);
    if (!entry) return ProxyChoice{std::nullopt, "none"};
    // Windows writes the proxy without a scheme and means port 80 when it names none.
    auto hp = split_host_port(*entry);
    std::string text = *entry;
    if (entry->find("://") == std::string::npos && hp && !hp->port) text += ":80";
    return proxy_from(text, "system settings");
}

Result<ProxyChoice> choose_proxy(std::string_view target_url, const ProxyVariables& variables) {
    auto target = target_of(target_url);
    if (!target) return Err(target.error());
    if (!variables.any_proxy()) return platform::system_proxy(target_url);
    const char* name = target->tls ? "https_proxy" : "http_proxy";
    const std::optional<std::string>* chosen = target->tls ? &variables.https_proxy : &variables.http_proxy;
    if (!*chosen) {
        name = "all_proxy";
        chosen = &variables.all_proxy;
    }
    if (!*chosen) return ProxyChoice{std::nullopt, "none"};
    if (variables.no_proxy && no_proxy_matches(*variables.no_proxy, target->host, target->port))
        return ProxyChoice{std::nullopt, "no_proxy"};
    return proxy_from(**chosen, name);
}

Result<ProxyChoice> choose_proxy(std::string_view target_url) {
    return choose_proxy(target_url, ProxyVariables::from_environment());
}

}  // namespace norvane::gotify
