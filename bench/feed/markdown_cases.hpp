#pragma once
// Markdown bodies a careless or hostile sender can send, shared by the benchmark of the safe form
// and the one that lays the result out in the detail pane's own Text item.
#include <string>
#include <utility>
#include <vector>

namespace norvane::bench {

inline std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes) s += piece;
    return s;
}

inline const std::string& report() {
    static const std::string r =
        "## Report 58\n\n**bold**, _italic_, `code` and a [link](https://gotify.net). <b>raw</b>\n\n"
        "- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![chart](https://example.org/c.png)\n";
    return r;
}

// A service's state dumped as pretty JSON into a markdown message.
inline std::string json_dump(std::size_t bytes) {
    std::string s = "{\n";
    for (int i = 0; s.size() < bytes; ++i)
        s += "  \"service_" + std::to_string(i) + "\": {\"state\": \"running\", \"pid\": " + std::to_string(1000 + i) +
             ", \"tags\": [\"a\", \"b\"], \"url\": \"https://host/" + std::to_string(i) + "\"},\n";
    return s + "}\n";
}

inline std::string table(std::size_t bytes) {
    std::string s = "| host | state | load | note |\n|---|---|---|---|\n";
    for (int i = 0; s.size() < bytes; ++i)
        s += "| h" + std::to_string(i) + " | **up** | 0." + std::to_string(i % 100) + " | `ok` |\n";
    return s;
}

inline std::string reference_links(int n) {
    std::string uses, defs;
    for (int i = 0; i < n; ++i) {
        uses += "[l" + std::to_string(i) + "] ";
        defs += "[l" + std::to_string(i) + "]: https://example.org/" + std::to_string(i) + "\n";
    }
    return uses + "\n\n" + defs;
}

// Quotes and list items nested deeply, then lines continuing the innermost paragraph lazily:
// a writer that repeats the whole prefix on every line makes each of them as long as the nesting.
inline std::string lazy_nesting(std::size_t bytes) {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "> - ";
    s += "deep\n";
    while (s.size() < bytes) s += "lazy line\n";
    return s;
}

inline std::vector<std::pair<std::string, std::string>> hostile_bodies() {
    return {
        {"report", report()},
        {"brackets_100k", repeated("[", 100 * 1024)},
        {"angles_100k", repeated("<", 100 * 1024)},
        {"image_opens_100k", repeated("![", 100 * 1024)},
        {"star_a_100k", repeated("*a", 100 * 1024)},
        {"a_stars_100k", repeated("a**", 100 * 1024)},
        {"json_6k", json_dump(6 * 1024)},
        {"json_20k", json_dump(20 * 1024)},
        {"table_1m", table(1024 * 1024)},
        {"reference_links_20000", reference_links(20000)},
        {"lazy_nesting_42k", lazy_nesting(42 * 1024)},
        {"reports_4m", repeated(report(), 4 * 1024 * 1024)},
        {"brackets_4m", repeated("[", 4 * 1024 * 1024)},
        // At the bounds: one paragraph of emphasis just within the layout cost, many paragraphs
        // just within the pieces, and a form just within the size.
        {"emphasis_paragraph", repeated("w *e* ", 2700)},
        {"bold_paragraphs", repeated("line with some words and **bold** text here\n\n", 60 * 1024)},
        {"words_60k", repeated("plain words in a long paragraph ", 60 * 1024)},
    };
}

}  // namespace norvane::bench
