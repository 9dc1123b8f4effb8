/*
 * Builds finished texts from table entries by copying them character by character and swapping
 * numbered marks for the caller's parts.
 */
#include "words/words.hpp"

namespace words {

std::string fill(Word w, std::initializer_list<std::string_view> parts) {
    const std::string_view t = text(w);
    std::string out;
    out.reserve(t.size() + 32);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // "{n}" with one digit: the tables have fewer than ten parts per text.
        if (t[i] == '{' && i + 2 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9' && t[i + 2] == '}') {
            const auto n = static_cast<std::size_t>(t[i + 1] - '1');
            if (n < parts.size()) {
                out += *(parts.begin() + n);
                // Together with the loop's own step this passes all three characters of the mark;
                // an inserted part is never scanned for marks itself.
                i += 2;
                continue;
            }
        }
        out += t[i];
    }
    return out;
}

std::string joined(std::string_view left, std::string_view right) {
    std::string out(left);
    out += " · ";
    out += right;
    return out;
}

}  // namespace words
