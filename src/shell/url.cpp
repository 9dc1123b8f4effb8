#include "shell/url.hpp"

#include "log/log.hpp"

namespace norvane::shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// WHATWG trims leading and trailing C0 controls and spaces and ignores tabs and newlines anywhere.
std::string prepare(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool forbidden_in_host(std::string_view host, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c <= 0x20 || c == 0x7F) return true;
    if (c == '%') return !(i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2]));
    switch (c) {
        case '#': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|': return true;
        default: return false;
    }
}

// The authority of an http(s) URL: [userinfo@]host[:port].
std::string check_authority(std::string_view authority) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return "unterminated IPv6 address";
        std::string_view inner = host.substr(1, close - 1);
        if (inner.empty()) return "empty IPv6 address";
        for (char c : inner)
            if (!is_hex(c) && c != ':' && c != '.') return "invalid IPv6 address";
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return "invalid host";
        if (!rest.empty()) port = rest.substr(1);
        host = host.substr(0, close + 1);
    } else {
        if (auto colon = host.find(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty()) return "empty host";
        for (std::size_t i = 0; i < host.size(); ++i)
            if (forbidden_in_host(host, i)) return "invalid host";
    }
    unsigned long value = 0;
    for (char c : port) {
        if (!is_digit(c)) return "invalid port";
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return "invalid port";
    }
    return {};
}

}  // namespace

Result<std::string> parse_url_scheme(std::string_view text) {
    std::string input = prepare(text);
    if (input.empty() || !is_alpha(input.front())) return Err("relative URL without a base");
    std::size_t i = 0;
    std::string scheme;
    while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                                input[i] == '.')) {
        scheme += lower(input[i]);
        ++i;
    }
    if (i == input.size() || input[i] != ':') return Err("relative URL without a base");
    if (scheme != "http" && scheme != "https") return scheme;

    // Special schemes treat a backslash like a slash.
    std::string_view rest = std::string_view(input).substr(i + 1);
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() < 2 || !slash(rest[0]) || !slash(rest[1])) return Err("missing \"//\" after the scheme");
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (std::string error = check_authority(authority); !error.empty()) return Err(error);
    return scheme;
}

Status check_openable_url(std::string_view url, std::string_view log_target) {
    auto scheme = parse_url_scheme(url);
    if (!scheme) {
        log::warn(log_target, "url: parse failed", {{"url", url}, {"error", scheme.error()}});
        return Err("url: parse failed: " + scheme.error());
    }
    if (*scheme != "http" && *scheme != "https") {
        log::warn(log_target, "url: refusing non-http(s) scheme", {{"scheme", *scheme}});
        return Err("url: refusing non-http(s) scheme " + *scheme);
    }
    return ok_status();
}

}  // namespace norvane::shell
