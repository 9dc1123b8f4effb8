#include "feed/search.hpp"

#include "common/utf8.hpp"

namespace norvane::feed {
namespace {

char32_t fold_code_point(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    // Latin-1: À..Þ except ×
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Latin Extended-A: mostly pairs with the capital on the even code point
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return c % 2 == 0 ? c + 1 : c;
    }
    // Greek
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c == 0x3C2) return 0x3C3;  // final sigma matches sigma
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    // Cyrillic
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c % 2 == 0 ? c + 1 : c;
    // Armenian
    if (c >= 0x531 && c <= 0x556) return c + 0x30;
    // Latin Extended Additional (Vietnamese and others); capital sharp s matches ß
    if (c == 0x1E9E) return 0xDF;
    if (c >= 0x1E00 && c <= 0x1EFF && !(c >= 0x1E96 && c <= 0x1E9F)) return c % 2 == 0 ? c + 1 : c;
    // Full-width Latin capitals
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

void fold_into(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {  // the common case, without decoding
            out += b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : static_cast<char>(b);
            ++i;
            continue;
        }
        const auto ch = decode_utf8(text, i);
        if (!ch) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // CJK and everything above the folded blocks is copied as it is.
        if (ch->code_point >= 0x2000 && ch->code_point < 0xFF21) {
            out.append(text.substr(i, ch->length));
        } else {
            append_utf8(out, fold_code_point(ch->code_point));
        }
        i += ch->length;
    }
}

bool contains_folded(std::string_view text, const std::string& needle, std::string& buffer) {
    if (text.size() < needle.size()) return false;  // folding never makes a text longer
    fold_into(text, buffer);
    return buffer.find(needle) != std::string::npos;
}

}  // namespace

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    fold_into(text, out);
    return out;
}

SearchQuery::SearchQuery(std::string_view typed) : folded_(fold_case(typed)) {}

bool matches_search(const MessageRow& row, const SearchQuery& query) {
    if (query.empty()) return true;
    // One buffer per thread: filtering 10,000 rows allocates nothing after the first.
    thread_local std::string buffer;
    const std::string& needle = query.folded();
    return contains_folded(row.title, needle, buffer) || contains_folded(row.app_name, needle, buffer) ||
           contains_folded(row.body, needle, buffer);
}

bool matches_search(const MessageRow& row, std::string_view query) {
    return matches_search(row, SearchQuery(query));
}

bool is_visible(const MessageRow& row, const RowFilter& filter) {
    if (!passes_filter(row, filter.priority)) return false;
    if (filter.app_id && row.app_id != *filter.app_id) return false;
    return matches_search(row, filter.query);
}

}  // namespace norvane::feed
