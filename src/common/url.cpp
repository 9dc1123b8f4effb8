/*
 * Breaks URL text into scheme, host, port and path with query, and prepares what a connection
 * needs from it. parse() trims the input, reads the scheme, cuts out the authority, then handles
 * host, port and path in that order. Special schemes get their host mapped to ASCII, numeric hosts
 * rewritten as dotted IPv4 and dot segments resolved; for other schemes the host is only escaped
 * and the path is copied as written. endpoint() builds on parse() and fills in default ports,
 * while without_user_info() and parse_ip_address() work on the text directly. Nothing is kept
 * between calls, and failures come back as an error or an empty optional.
 */
#include "common/url.hpp"

#include <array>
#include <vector>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace norvane::url {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
using ascii::lower;
// Requires is_hex(c); another character would give a meaningless number. Letters are lowered
// first, so 'F' and 'f' both give 15.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}
// Upper case, for percent escapes; serialise_ipv6 has its own lower-case table.
const char* hex_digits = "0123456789ABCDEF";

// Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere are ignored.
std::string prepare(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}
// The stricter set for special hosts. '%' is included because this check runs after decoding, so a
// '%' still there did not begin a valid escape.
bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7f;
}

void percent_encode_byte(std::string& out, unsigned char c) {
    out += '%';
    out += hex_digits[c >> 4];
    out += hex_digits[c & 15];
}

// Decodes once, from left to right: "%2541" becomes "%41", not "A". A '%' without two hex digits
// after it is kept as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- IPv6 ---------------------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    // All pieces start at zero, so the gap that "::" stands for needs no writing, only moving into
    // place at the end.
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    // The index just after the piece "::" takes up, or -1 while none has been seen. It also
    // enforces that "::" appears at most once.
    int compress = -1;
    std::size_t p = 0;
    // Reading past the end gives '\0', which is neither a hex digit, ':' nor '.', so the lookahead
    // below needs no bounds checks.
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    // Holds the message only. Err converts to a Result as an rvalue and gives its text away, so
    // each failing return builds a fresh Err from this one.
    const Err invalid("invalid IPv6 address");
    if (at(p) == ':') {
        if (at(p + 1) != ':') return Err(invalid.text);
        p += 2;
        // "::" counts as one piece here, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return Err(invalid.text);
        if (at(p) == ':') {
            if (compress != -1) return Err(invalid.text);
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // A dot means the digits just read as hex were the first decimal number of an IPv4 tail.
        if (at(p) == '.') {
            // An IPv4 address in the last 32 bits.
            if (length == 0) return Err(invalid.text);
            p -= static_cast<std::size_t>(length);
            // The tail fills two pieces, so it can start at piece 6 at the latest.
            if (piece > 6) return Err(invalid.text);
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return Err(invalid.text);
                    }
                }
                if (!is_digit(at(p))) return Err(invalid.text);
                while (is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return Err(invalid.text);
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return Err(invalid.text);
                    ++p;
                }
                // Two numbers share one piece, the first ending up in the high byte: 192 then 168
                // gives 192 * 256 + 168 = 0xC0A8.
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return Err(invalid.text);
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single trailing colon, as in "1:", is an error. In "1::" the second colon is still
            // unread here, and the next round takes it as the compression.
            if (p >= in.size()) return Err(invalid.text);
        } else if (p < in.size()) {
            return Err(invalid.text);
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Move the pieces read after "::" to the end of the address. For "1::2", address[0] is 1 and
    // address[2] is 2, with piece 3 and compress 2; the one swap exchanges address[7] and
    // address[2], leaving zeros between. Going from the last piece down keeps their order.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return Err(invalid.text);
    }
    return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is written as "::".
    int best = -1, best_len = 1;
    // best_len starts at 1, so a lone zero piece is written as "0", and the strict comparison
    // below keeps the earlier of two equally long runs.
    for (int i = 0; i < 8;) {
        if (a[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // After the start, the piece before has already written its own ':', so one more
            // completes the "::". 2001:db8:0:0:0:0:0:1 comes out as "2001:db8:" + ":" + "1".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::uint16_t v = a[static_cast<std::size_t>(i)];
        std::string piece;
        // Runs at least once so that a zero piece gives "0"; leading zeros are not written.
        do {
            piece.insert(piece.begin(), hex[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out;
}

// ---- IPv4 ---------------------------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view s) {
    // Always yields at least one part, so callers may use back(). An empty text gives one empty
    // part, and "a." gives "a" and an empty one.
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// A part as C reads it: 0x.. hex, 0.. octal, else decimal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // "0x1F" is 31, "010" is 8, and "08" is no number since 8 is not an octal digit. A bare "0x"
    // leaves no digits and counts as 0. A lone "0" fails the size tests and is read as decimal.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int d = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // The cap keeps a long run of digits from wrapping round to a small value; the next step,
        // at most 2^32 * 16 + 15, still fits in 64 bits.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: too large either way
    }
    return value;
}

// Decides whether a host must be an IPv4 address. Only the last part counts, so "example.1" goes
// to parse_ipv4 and fails there instead of passing as a domain. One trailing dot is ignored.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return ipv4_number(last).has_value() && !last.empty();
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    const Err invalid("invalid IPv4 address");
    if (parts.size() > 4) return Err(invalid.text);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = part.empty() ? std::nullopt : ipv4_number(part);
        if (!n) return Err(invalid.text);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return Err(invalid.text);
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return Err(invalid.text);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 255);
        if (shift) out += '.';
    }
    return out;
}

// ---- domains ------------------------------------------------------------------------------------

// The case and width folds of the IDNA mapping for the scripts people commonly type; see url.hpp.
char32_t fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';  // full-width Latin
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + 'a';
    if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10 + '0';
    if (c == 0xFF0D) return '-';
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) return '.';    // ideographic and full-width stops
    // U+00D7 is the multiplication sign, which sits among the letters but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
    // U+03A2 is unassigned, a hole in the row of Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

Result<std::string> domain_to_ascii(std::string_view utf8) {
    // Fold the whole host before splitting it: an ideographic or full-width stop becomes '.', and
    // has to separate labels like a typed one.
    std::u32string folded;
    for (std::size_t i = 0; i < utf8.size();) {
        auto ch = decode_utf8(utf8, i);
        if (!ch) return Err("host is not valid UTF-8");
        folded += fold(ch->code_point);
        i += ch->length;
    }
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = folded.find(U'.', start);
        std::u32string_view label =
            std::u32string_view(folded).substr(start, dot == std::u32string::npos ? dot : dot - start);
        bool ascii = true;
        for (char32_t c : label) ascii = ascii && c < 0x80;
        // Labels are treated one by one, so "bücher.example" becomes "xn--bcher-kva.example", with
        // the ASCII label left readable.
        if (ascii) {
            for (char32_t c : label) out += static_cast<char>(c);
        } else {
            auto encoded = punycode_encode(label);
            if (!encoded) return Err("invalid domain");
            out += "xn--" + *encoded;
        }
        if (dot == std::u32string::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

Result<std::string> parse_special_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here, since its last character is '[', so the size below cannot wrap
        // round.
        if (input.back() != ']') return Err("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return Err(address.error());
        return serialise_ipv6(*address);
    }
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii;
    if (ascii->empty()) return Err("empty host");
    // Checked after decoding and folding, because either can bring in a delimiter: "a%2Fb" has
    // become "a/b" by now and must not pass as a host.
    for (unsigned char c : *ascii)
        if (forbidden_domain_code_point(c)) return Err("forbidden host code point");
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// Host of a non-special scheme. It is neither decoded nor folded nor read as IPv4, and letter case
// is kept. '%' is allowed, so existing escapes pass through, and an empty host gives an empty
// text.
Result<std::string> parse_opaque_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return Err("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return Err(address.error());
        return serialise_ipv6(*address);
    }
    std::string out;
    for (unsigned char c : input) {
        if (forbidden_host_code_point(c)) return Err("forbidden host code point");
        if (c < 0x20 || c >= 0x7f) {
            percent_encode_byte(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- path and query -----------------------------------------------------------------------------

bool in_path_set(unsigned char c) {
    // '%' is not in the set, so escapes already present are not encoded twice. Everything above
    // 0x7e is, which covers each byte of a non-ASCII UTF-8 character.
    return c < 0x20 || c > 0x7e || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
           c == '{' || c == '}';
}
bool in_special_query_set(unsigned char c) {
    // Differs from the path set: the apostrophe is encoded, while '?', '`', '{' and '}' stay.
    return c < 0x20 || c > 0x7e || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool double_dot(std::string_view s) {
    if (s.size() < 2) return false;
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Splits at both slashes and resolves dot segments on a stack: "/a/b/../c" pushes a and b, drops
// b, pushes c and gives "/a/c". The result always starts with '/', and an empty path becomes "/".
std::string special_path(std::string_view raw) {
    std::vector<std::string> segments;
    std::string_view rest = raw;
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    bool trailing = false;
    for (;;) {
        auto end = rest.find_first_of("/\\");
        std::string_view segment = rest.substr(0, end);
        const bool last = end == std::string_view::npos;
        if (double_dot(segment)) {
            // ".." at the root has nothing to drop and is ignored, so a path cannot climb above
            // "/".
            if (!segments.empty()) segments.pop_back();
            // A path ending in a dot segment names a directory and keeps its slash: "/a/b/.."
            // gives "/a/".
            trailing = last;
        } else if (single_dot(segment)) {
            trailing = last;
        } else {
            std::string encoded;
            for (unsigned char c : segment) {
                if (in_path_set(c)) {
                    percent_encode_byte(encoded, c);
                } else {
                    encoded += static_cast<char>(c);
                }
            }
            segments.push_back(std::move(encoded));
            trailing = false;
        }
        if (last) break;
        rest.remove_prefix(end + 1);
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailing || out.empty()) out += "/";
    return out;
}

Result<std::uint16_t> parse_port(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return Err("invalid port");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit also keeps the 32-bit value from overflowing on long input.
        // Leading zeros are accepted.
        if (value > 65535) return Err("invalid port");
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// Compares exactly, so the scheme must already be in lower case, as parse() stores it.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

Result<Url> parse(std::string_view text) {
    const std::string input = prepare(text);
    Url url;
    std::size_t i = 0;
    if (input.empty() || !is_alpha(input[0])) return Err("relative URL without a base");
    while (i < input.size() &&
           (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.')) {
        url.scheme += lower(input[i]);
        ++i;
    }
    if (i == input.size() || input[i] != ':') return Err("relative URL without a base");
    // The views from here on point into the local `input`; what goes into the Url is copied out of
    // them.
    std::string_view rest = std::string_view(input).substr(i + 1);
    const bool special = is_special(url.scheme);
    auto slash = [special](char c) { return c == '/' || (special && c == '\\'); };

    if (url.scheme == "file") {
        // Only the scheme matters for a file URL here: nothing opens or connects to one.
        url.has_host = rest.size() >= 2 && slash(rest[0]) && slash(rest[1]);
        return url;
    }
    if (special) {
        // Without a base, "http:host", "http:/host" and "http:\\\\host" all name the host.
        while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
    } else {
        return url;  // no authority: mailto:, javascript:, data:, ...
    }
    url.has_host = true;

    // A backslash ends the authority only for special schemes, matching `slash` above.
    const auto authority_end = rest.find_first_of(special ? "/\\?#" : "/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

    // The last '@' counts, so a password containing one is dropped whole: "u:p@ss@host" leaves
    // "host". User info is not stored in the Url.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        if (authority.empty()) return Err("credentials without a host");
    }
    // The host ends at the first ':' outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
        if (authority[k] == '[') in_brackets = true;
        if (authority[k] == ']') in_brackets = false;
        if (authority[k] == ':' && !in_brackets) {
            colon = k;
            break;
        }
    }
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view port_text = authority.substr(colon + 1);
        if (host.empty()) return Err("empty host");
        // "host:" with nothing after the colon is valid and means no explicit port.
        if (!port_text.empty()) {
            auto port = parse_port(port_text);
            if (!port) return Err(port.error());
            if (*port != default_port(url.scheme)) url.port = *port;
        }
    }
    if (special) {
        if (host.empty()) return Err("empty host");
        auto parsed = parse_special_host(host);
        if (!parsed) return Err(parsed.error());
        url.host = std::move(*parsed);
    } else {
        auto parsed = parse_opaque_host(host);
        if (!parsed) return Err(parsed.error());
        url.host = std::move(*parsed);
    }
    // Looks at the text as written, because url.host holds an IPv6 address without its brackets.
    url.ipv6 = !host.empty() && host.front() == '[';

    if (special) {
        std::string_view path = rest.substr(0, rest.find_first_of("?#"));
        url.path_query = special_path(path);
        rest.remove_prefix(path.size());
        if (!rest.empty() && rest.front() == '?') {
            // The query keeps its leading '?' and stops before '#', so a fragment never reaches
            // path_query.
            std::string_view query = rest.substr(0, rest.find('#'));
            for (unsigned char c : query) {
                if (c != '?' && in_special_query_set(c)) {
                    percent_encode_byte(url.path_query, c);
                } else {
                    url.path_query += static_cast<char>(c);
                }
            }
        }
    } else {
        url.path_query = std::string(rest.substr(0, rest.find('#')));
    }
    return url;
}

// Puts back the brackets an IPv6 host lost in parsing; without them the port's colon could not be
// told from those of the address.
std::string authority_text(const Url& url) {
    std::string out = url.ipv6 ? "[" + url.host + "]" : url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
}

Result<Endpoint> endpoint(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) return Err(parsed.error());
    // Covers URLs without an authority, such as "mailto:", and file URLs, for which parse() leaves
    // the host empty.
    if (!parsed->has_host || parsed->host.empty()) return Err("no host");
    Endpoint e;
    e.scheme = parsed->scheme;
    e.host = parsed->host;
    if (parsed->port) {
        e.port = *parsed->port;
    } else if (auto d = default_port(parsed->scheme)) {
        e.port = *d;
    } else {
        return Err("no port");
    }
    e.host_header = authority_text(*parsed);
    e.target = parsed->path_query.empty() ? "/" : parsed->path_query;
    return e;
}

std::string without_user_info(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::string(text);
    const std::size_t start = scheme_end + 3;
    // With no delimiter, find_first_of gives npos, the largest value, and min turns that into the
    // end of the text.
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, start));
    out += text.substr(start + at + 1);
    return out;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    IpAddress ip;
    // A colon decides for IPv6, which is expected without brackets. Otherwise the text needs
    // exactly four decimal parts; the short and hex forms parse_ipv4 takes, such as "127.1", are
    // refused.
    if (text.find(':') != std::string_view::npos) {
        auto pieces = parse_ipv6(text);
        if (!pieces) return std::nullopt;
        ip.v6 = true;
        for (std::size_t i = 0; i < 8; ++i) {
            // High byte first, which is network order.
            ip.bytes[2 * i] = static_cast<std::uint8_t>((*pieces)[i] >> 8);
            ip.bytes[2 * i + 1] = static_cast<std::uint8_t>((*pieces)[i] & 0xff);
        }
        return ip;
    }
    auto parts = split_dots(text);
    if (parts.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto part = parts[i];
        if (part.empty() || part.size() > 3) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        ip.bytes[i] = static_cast<std::uint8_t>(value);
    }
    return ip;
}

// Encodes one label, without the "xn--" prefix. For "bücher" the ASCII letters give "bcher-", then
// ü is added as "kva", which states both the character and its position. Returns none when the
// delta would exceed 32 bits.
std::optional<std::string> punycode_encode(std::u32string_view input) {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
    // Recomputes the bias after each insertion so that deltas of similar size take few digits. The
    // first delta is damped much more, as it tends to be far larger than the rest.
    auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out += static_cast<char>(c);
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0) out += '-';
    std::uint64_t n = 0x80, delta = 0;
    std::uint32_t bias = 72;
    while (handled < input.size()) {
        // Take the smallest code point not handled yet; characters are inserted in code point
        // order, not in the order of the text.
        std::uint64_t m = UINT64_MAX;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        // Skip all positions for the values between n and m. For "bücher" that is (252 - 128) * 6
        // = 744, and the 'b' before ü makes it 745.
        delta += (m - n) * (handled + 1);
        if (delta > UINT32_MAX) return std::nullopt;
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta > UINT32_MAX) return std::nullopt;
            if (c != n) continue;
            // Write delta as digits of varying base, lowest first; a digit below its threshold t
            // ends the number. 745 gives 10, 21 and 0, which are 'k', 'v' and 'a'.
            std::uint64_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < t) break;
                out += digit(static_cast<std::uint32_t>(t + (q - t) % (base - t)));
                q = (q - t) / (base - t);
            }
            out += digit(static_cast<std::uint32_t>(q));
            bias = adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

}  // namespace norvane::url
