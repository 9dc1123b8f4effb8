#pragma once
// The program's one UTF-8 <-> UTF-16 converter: the Win32 calls (through windows/wide.hpp) and Qt's
// strings both take UTF-16, and the shell's fixed-size text fields are counted in its code units.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace norvane {

namespace utf16_detail {

constexpr char16_t replacement = 0xFFFD;

constexpr bool is_high_surrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_surrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace utf16_detail

// UTF-8 to UTF-16. A sequence that is not UTF-8 becomes one U+FFFD together with the continuation bytes
// that follow it, so a cut or overlong character reads as one unknown character, not several.
inline std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto ch = decode_utf8(utf8, i);
        if (!ch) {
            out += utf16_detail::replacement;
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        char32_t c = ch->code_point;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += ch->length;
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, so the result is always valid UTF-8.
inline std::string to_utf8(std::u16string_view utf16) {
    using namespace utf16_detail;
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char16_t u = utf16[i];
        if (is_high_surrogate(u) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// At most `max_units` code units, one fewer when the cut would leave the first half of a surrogate pair.
inline std::u16string truncate_utf16(std::u16string_view text, std::size_t max_units) {
    using namespace utf16_detail;
    if (text.size() <= max_units) return std::u16string(text);
    std::size_t cut = max_units;
    if (cut > 0 && is_high_surrogate(text[cut - 1]) && is_low_surrogate(text[cut])) --cut;
    return std::u16string(text.substr(0, cut));
}

inline std::u16string utf16_limited(std::string_view utf8, std::size_t max_units) {
    return truncate_utf16(to_utf16(utf8), max_units);
}

}  // namespace norvane
