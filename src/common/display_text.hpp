#pragma once
// Text a server supplies (titles, bodies, application names) made safe to show beside the
// program's own. Directional controls reorder what is drawn: "pay to U+202E 0987654321" reads
// "pay to 1234567890", an override in an application name moves the count drawn after it, and an
// invisible character makes a second "Backups" that looks like the first. So overrides and
// embeddings are dropped, isolates balanced, and a text that could move what stands around it
// is wrapped as an isolate of its own; names show their invisible characters.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace norvane {

namespace display_text_detail {

inline constexpr char32_t fsi = 0x2068, pdi = 0x2069;

inline bool override_or_embedding(char32_t c) {
    return c >= 0x202A && c <= 0x202E;  // LRE RLE PDF LRO RLO
}
inline bool isolate_opener(char32_t c) {
    return c >= 0x2066 && c <= 0x2068;  // LRI RLI FSI
}
// Right-to-left letters and marks: what turns the order of the text around them.
inline bool right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || c == 0x061C || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Characters drawn as nothing or as a blank: the format characters (zero-width spaces and
// joiners, directional controls, the soft hyphen, the byte order mark, invisible operators,
// interlinear annotation, tags), the controls, and the fillers that render blank.
inline bool invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F ||
           c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

inline std::string code_point_label(char32_t c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t v = c; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
    return "[U+" + digits + "]";
}

// The text with overrides and embeddings dropped and isolates balanced within each line (an
// unmatched closer dropped, openers left open closed at the line's end). `show_invisible`
// replaces every invisible character, the directional ones included, by its label instead.
// `moves` tells whether the result holds anything that could reorder the text around it.
inline std::string cleaned(std::string_view text, bool show_invisible, bool& moves) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t open = 0;
    moves = false;
    auto close_line = [&] {
        for (; open > 0; --open) append_utf8(out, pdi);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = decode_utf8(text, i);
        if (!ch) {  // not UTF-8: kept as it is, the window replaces it
            out += text[i++];
            continue;
        }
        const char32_t c = ch->code_point;
        const std::string_view raw = text.substr(i, ch->length);
        i += ch->length;
        if (show_invisible && invisible(c)) {
            out += code_point_label(c);
            continue;
        }
        if (c == '\n' || c == 0x2029) close_line();
        if (override_or_embedding(c)) continue;
        if (isolate_opener(c)) {
            ++open;
            moves = true;
        } else if (c == pdi) {
            if (open == 0) continue;
            --open;
        } else if (right_to_left(c)) {
            moves = true;
        }
        out += raw;
    }
    close_line();
    return out;
}

// The text is already one isolate from its first character to its last.
inline bool wrapped(std::string_view text) {
    const auto first = text.empty() ? std::nullopt : decode_utf8(text, 0);
    if (!first || first->code_point != fsi) return false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = decode_utf8(text, i);
        if (!ch) return false;
        i += ch->length;
        if (isolate_opener(ch->code_point)) ++depth;
        if (ch->code_point == pdi && --depth == 0) return i == text.size();
    }
    return false;
}

inline std::string wrap_if(std::string text, bool moves) {
    if (!moves || wrapped(text)) return text;
    std::string out;
    out.reserve(text.size() + 6);
    append_utf8(out, fsi);
    out += text;
    append_utf8(out, pdi);
    return out;
}

}  // namespace display_text_detail

// A body or any longer text: overrides and embeddings (U+202A–U+202E) dropped, isolates
// (U+2066–U+2069) balanced within each line. Not wrapped: a markdown body's first line must still
// start with its own marks.
inline std::string without_bidi_overrides(std::string_view text) {
    bool moves = false;
    return display_text_detail::cleaned(text, false, moves);
}

// A title, an excerpt, a balloon's text: as without_bidi_overrides, then wrapped as a first-strong
// isolate (U+2068 … U+2069) when it holds a right-to-left character or an isolate, so that it
// cannot reorder what the window draws beside it. A text that cannot move anything (left to right
// only, Chinese, digits) comes back as it was; a text wrapped once is not wrapped again.
inline std::string isolated_text(std::string_view text) {
    bool moves = false;
    std::string out = display_text_detail::cleaned(text, false, moves);
    return display_text_detail::wrap_if(std::move(out), moves);
}

// An application name, which tells one application from another: every invisible character (see
// display_text_detail::invisible; zero-width spaces and joiners, directional controls, the soft
// hyphen, controls) shown as its code point, "Back[U+200B]ups", then isolated as isolated_text.
// Applying it again changes nothing.
inline std::string visible_name(std::string_view name) {
    std::string_view inner = name;
    if (display_text_detail::wrapped(name))
        inner = name.substr(3, name.size() - 6);  // U+2068 and U+2069 are 3 bytes each
    bool moves = false;
    std::string out = display_text_detail::cleaned(inner, true, moves);
    return display_text_detail::wrap_if(std::move(out), moves);
}

}  // namespace norvane
