#pragma once
// Absolute URLs after the WHATWG URL rules, as far as this program needs them: the scheme, the host
// (domain, IPv4 or IPv6, the domain in its ASCII form) and the port of the authority, and the path and
// query of special schemes. One parser for every place that takes a URL apart: the server shown in the
// window, the stream's connection and the check of a link before it is opened.
//
// Not covered: the full Unicode IDNA mapping. A non-ASCII domain is lower-cased for ASCII, Latin-1,
// Greek, Cyrillic and full-width forms, then Punycode-encoded label by label; it is not normalised (NFC).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::url {

struct Url {
    std::string scheme;     // lower-case, without ':'
    bool has_host = false;  // the URL has an authority ("//" or a special scheme)
    std::string host;       // serialised: ASCII domain, dotted IPv4, IPv6 without brackets
    bool ipv6 = false;
    std::optional<std::uint16_t> port;  // only when given and not the scheme's default
    std::string path_query;             // special schemes: path (at least "/") and "?query"; no fragment
};

// "http", "https", "ws", "wss", "ftp" and "file"; they get the stricter host rules.
bool is_special(std::string_view scheme);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `text` as an absolute URL. The error text names the first problem found, for example
// "relative URL without a base", "empty host", "invalid port", "invalid IPv6 address", "invalid
// IPv4 address" or "forbidden host code point".
Result<Url> parse(std::string_view text);

// The host as a person reads it in a URL: IPv6 in brackets, then ":port" when the URL names a port
// other than its scheme's default.
std::string authority_text(const Url& url);

// Where a connection goes: the host for resolving, SNI and certificate checks (no brackets), the port
// (the scheme's default when none is given), the Host header value and the request target.
struct Endpoint {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string host_header;  // authority_text
    std::string target;       // path and query, at least "/"
};

// parse, then an Endpoint; fails for a URL without a host or without a port and a known default.
Result<Endpoint> endpoint(std::string_view text);

// The address as written, without the user name and password of its authority
// ("https://user:pw@host/x" → "https://host/x"): what a log line may show of a server's address.
std::string without_user_info(std::string_view text);

// An IP address in its bytes: IPv4 takes the first four.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
};

// Strict dotted-decimal IPv4 ("10.0.0.1") or IPv6 without brackets ("::1"); none for anything else,
// a host name included.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// RFC 3492 Punycode of one label's code points, without the "xn--" prefix; none on overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

}  // namespace norvane::url
