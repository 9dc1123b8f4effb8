#include <gtest/gtest.h>

#include <md4c.h>

#include <algorithm>
#include <string>
#include <vector>

#include "feed/markdown.hpp"

using norvane::feed::markdown_plain_text;
using norvane::feed::pane_body;
using norvane::feed::safe_markdown;

namespace {

// What the window's importer (md4c with the GitHub dialect, as in Qt) sees in a text.
struct Seen {
    int html = 0;
    std::vector<std::string> links, images, blocks;
    std::string text;
    std::size_t pieces = 0;  // every block, span and text run the importer makes
    std::size_t runs = 0;    // the text runs alone
};

Seen inspect(const std::string& markdown) {
    Seen seen;
    MD_PARSER p{};
    p.flags = MD_DIALECT_GITHUB;
    p.enter_block = [](MD_BLOCKTYPE t, void*, void* u) {
        auto& s = *static_cast<Seen*>(u);
        if (t == MD_BLOCK_HTML) ++s.html;
        if (t != MD_BLOCK_DOC) s.blocks.push_back(std::to_string(t));
        ++s.pieces;
        return 0;
    };
    p.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    p.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        auto& s = *static_cast<Seen*>(u);
        ++s.pieces;
        if (t == MD_SPAN_A) {
            auto* a = static_cast<MD_SPAN_A_DETAIL*>(d);
            s.links.emplace_back(a->href.text, a->href.size);
        }
        if (t == MD_SPAN_IMG) {
            auto* i = static_cast<MD_SPAN_IMG_DETAIL*>(d);
            s.images.emplace_back(i->src.text, i->src.size);
        }
        return 0;
    };
    p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    p.text = [](MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE n, void* u) {
        auto& s = *static_cast<Seen*>(u);
        if (t == MD_TEXT_HTML) ++s.html;
        ++s.pieces;
        ++s.runs;
        if (t == MD_TEXT_NORMAL || t == MD_TEXT_CODE || t == MD_TEXT_HTML) s.text.append(text, n);
        return 0;
    };
    md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &p, &seen);
    return seen;
}

using Strings = std::vector<std::string>;

}  // namespace

// Whatever comes in, the importer finds no HTML, no image unless allowed (and then only web
// ones), and no link but http(s); the text of what was refused is still shown.
TEST(Markdown, NothingUnsafeReachesTheImporter) {
    struct Case {
        const char* body;
        bool images;
        Strings links;
        Strings pictures;
        const char* shown;  // part of the text the reader still sees
    };
    const Case cases[] = {
        {"x <b>bold</b> <span style=\"color:red\">red</span>", false, {}, {}, "<b>bold</b>"},
        {"<div>\n<img src=\"http://127.0.0.1:9/y.png\">\n</div>",
         false,
         {},
         {},
         "<img src=\"http://127.0.0.1:9/y.png\">"},
        {"<script>alert(1)</script>", false, {}, {}, "<script>alert(1)</script>"},
        {"<!-- hidden -->visible", false, {}, {}, "<!-- hidden -->"},
        {"![logo](https://gotify.net/img/logo.png)", false, {"https://gotify.net/img/logo.png"}, {}, "logo"},
        {"![](https://gotify.net/img/logo.png)", false, {"https://gotify.net/img/logo.png"}, {}, "图片"},
        {"![logo](https://gotify.net/img/logo.png)", true, {}, {"https://gotify.net/img/logo.png"}, "logo"},
        {"![local](file:///etc/passwd) ![d](data:image/png;base64,AAAA)", true, {}, {}, "local"},
        {"[![pic](https://a.org/p.png)](https://b.org/)", false, {"https://b.org/"}, {}, "pic"},
        {"[click](javascript:alert(1))", false, {}, {}, "click"},
        {"[c](JAVASCRIPT:alert(1)) [f](file:///C:/x) [d](data:text/html,<b>x</b>) [m](mailto:a@b.org)",
         false,
         {},
         {},
         "c f d m"},
        {"[e](&#106;avascript:alert(1)) [e2](java&#115;cript:x)", false, {}, {}, "e e2"},
        {"<javascript:alert(2)> <file:///etc/passwd>", false, {}, {}, "javascript:alert(2)"},
        {"[ok](https://gotify.net/docs?a=1&b=2 \"title\") <HTTPS://x.org/a>",
         false,
         {"https://gotify.net/docs?a=1&b=2", "HTTPS://x.org/a"},
         {},
         "ok"},
        {"[ref]\n\n[ref]: javascript:alert(3)", false, {}, {}, "ref"},
        {"![r][img]\n\n[img]: https://a.org/r.png", false, {"https://a.org/r.png"}, {}, "r"},
        {"| a | b |\n|---|---|\n| `x\\|<b>y</b>` | <i>z</i> |", false, {}, {}, "<i>z</i>"},
        {"`<b>code</b>` and\n\n    <b>indented</b>\n\n```html\n<img src=x>\n```", false, {}, {}, "<img src=x>"},
        {"> quoted <img src=\"https://t.org/x.png\">\n> - item <a href=\"javascript:x\">a</a>",
         false,
         {},
         {},
         "<a href=\"javascript:x\">"},
        {"1. one\n2. [two](https://two.org)\n   - nested <b>\n\n     para", false, {"https://two.org"}, {}, "nested"},
    };
    for (const auto& c : cases) {
        const std::string safe = safe_markdown(c.body, c.images);
        const Seen seen = inspect(safe);
        EXPECT_EQ(seen.html, 0) << c.body << "\n=> " << safe;
        EXPECT_EQ(seen.links, c.links) << c.body << "\n=> " << safe;
        EXPECT_EQ(seen.images, c.pictures) << c.body << "\n=> " << safe;
        EXPECT_NE(seen.text.find(c.shown), std::string::npos) << c.body << "\n=> " << safe << "\ntext: " << seen.text;
    }
}

// A message as the real server's senders write it keeps its structure and text.
TEST(Markdown, StructureAndTextSurvive) {
    const std::string bodies[] = {
        "## Report 58\n\n**bold**, _italic_, `code` and a [link](https://gotify.net).\n\n- item one\n- item two\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n",
        "# Title\n\nSetext\n======\n\n> quote\n> > nested\n\n* loose\n\n* items\n\n3) three\n4) four\n\n---\n\n"
        "~~gone~~ and *a*b **c** `` a`b `` text\\*not em\\* 1. not a list\n",
        "- [ ] todo\n- [x] done\n\n```c++\nint main() {\n  return 0; // ```\n}\n```\n\n    indented code\n\n"
        "line one  \nhard break\\\nagain &amp; &copy; 中文 #tag\n",
        "| left | centre | right |\n|:--|:-:|--:|\n| a \\| b | `x` | **y** |\n\nafter the table\n",
        "- a\n  - b\n    - c\n\n      deep para\n- d\n\n1. x\n\n   ```\n   in item\n   ```\n2. y\n",
    };
    for (const auto& body : bodies) {
        const std::string safe = safe_markdown(body, false);
        const Seen before = inspect(body), after = inspect(safe);
        EXPECT_EQ(after.blocks, before.blocks) << body << "\n=> " << safe;
        EXPECT_EQ(after.text, before.text) << body << "\n=> " << safe;
        EXPECT_EQ(after.links, before.links) << body << "\n=> " << safe;
    }
}

TEST(Markdown, PlainTextForTheCard) {
    const std::pair<const char*, const char*> cases[] = {
        {"## Report 58\n\n**bold**, _italic_, `code` and a [link](https://gotify.net).\n\n- item one\n- item two\n",
         "Report 58 bold, italic, code and a link. item one item two"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "a b 1 2"},
        {"x <b>bold</b> <!-- c --> y\n\n<div>\nblock\n</div>\n\nz", "x bold y z"},
        {"![logo](https://a.org/l.png) &amp; &lt;tag&gt; &#x4E2D;&#25991;", "logo & <tag> 中文"},
        {"> quoted\n\n```\ncode  block\n```", "quoted code block"},
        {"", ""},
        {"   \n\n  ", ""},
    };
    for (auto [body, plain] : cases) EXPECT_EQ(markdown_plain_text(body), plain) << body;
}

// Bodies stitched together from pieces of markup, nested in every order: whatever the writer
// makes of them, the importer must find nothing unsafe in it.
TEST(Markdown, MixedUpBodiesStaySafe) {
    const char* const pieces[] = {"<b>",
                                  "</b>",
                                  "<img src=\"https://i.org/x.png\">",
                                  "[",
                                  "]",
                                  "(",
                                  ")",
                                  "javascript:alert(1)",
                                  "https://ok.org/",
                                  "![",
                                  "`",
                                  "```\n",
                                  "\n",
                                  "\n\n",
                                  "> ",
                                  "- ",
                                  "1. ",
                                  "| a |",
                                  "|---|",
                                  "*",
                                  "**",
                                  "~~",
                                  "\\",
                                  "&lt;",
                                  "&#106;",
                                  "<",
                                  ">",
                                  "<!--",
                                  "-->",
                                  "    ",
                                  "中文",
                                  "[x]: file:///etc\n",
                                  "<https://a.org>",
                                  "www.example.org",
                                  "a@b.org",
                                  "\t",
                                  "#",
                                  "---"};
    const std::size_t n = sizeof pieces / sizeof pieces[0];
    std::uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed sequence, so a failure repeats
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string body;
        const int count = 1 + static_cast<int>(next() % 24);
        for (int i = 0; i < count; ++i) body += pieces[next() % n];
        const bool images = round % 2 == 1;
        const std::string safe = safe_markdown(body, images);
        const Seen seen = inspect(safe);
        ASSERT_EQ(seen.html, 0) << body << "\n=> " << safe;
        for (const auto& link : seen.links)
            ASSERT_TRUE(link.starts_with("http://") || link.starts_with("https://") || link.starts_with("HTTP"))
                << link << " in " << body << "\n=> " << safe;
        for (const auto& image : seen.images)
            ASSERT_TRUE(images && image.starts_with("https://")) << image << " in " << body << "\n=> " << safe;
    }
}

namespace {

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

}  // namespace

// Punctuation that starts no markup where it stands stays in the run of the text around it: a
// JSON dump or a sentence full of marks is a few runs per line, not one per mark, and reads the same.
TEST(Markdown, OrdinaryPunctuationMakesNoRunsOfItsOwn) {
    const std::string json =
        "{\n  \"service\": {\"state\": \"running\", \"pid\": 1000, \"tags\": [\"a\", \"b\"], \"load\": 0.75},\n"
        "  \"host\": \"nas-01\", \"path\": \"/volume1/backup\", \"ratio\": \"3/4\", \"ok\": true\n}";
    const std::string bodies[] = {
        json,
        "Disk /volume1 at 91% (3.2 TB of 3.5 TB); next check: 06:00, see \"df -h\" - or ask ops?",
        "snake_case_name, x < y && z > w, [not a link] (really), a]b(c), 1) not a list, 50% done!",
        "ops at example.org, see http://x.org/a and www.example.org, then 2. again",
        "a\n# not a heading\n> not a quote\n- not an item\n1. not a list\n=== not a rule",
    };
    for (const auto& body : bodies) {
        const std::string safe = safe_markdown(body, false);
        const Seen before = inspect(body), after = inspect(safe);
        EXPECT_EQ(after.blocks, before.blocks) << body << "\n=> " << safe;
        EXPECT_EQ(after.text, before.text) << body << "\n=> " << safe;
        EXPECT_EQ(after.links, before.links) << body << "\n=> " << safe;
    }
    // Escaped mark by mark, the dump was about 70 runs; line ends and the marks that must be
    // escaped make a few.
    const Seen dump = inspect(safe_markdown(json, false));
    EXPECT_LE(dump.runs, 12u) << safe_markdown(json, false);
}

// A body whose layout would hold up the window goes to the pane as plain text, said so by the
// flag; whatever is given as markdown is within the bounds, counted here by md4c itself.
TEST(Markdown, LargeOrPieceHeavyBodiesAreShownAsPlainText) {
    std::string table = "| a | b |\n|---|---|\n";
    while (table.size() < 1024 * 1024) table += "| **x** | `y` |\n";
    std::string references, definitions;
    for (int i = 0; i < 20000; ++i) {
        references += "[l" + std::to_string(i) + "] ";
        definitions += "[l" + std::to_string(i) + "]: https://example.org/" + std::to_string(i) + "\n";
    }
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "> - ";
    deep += "deep\n";
    while (deep.size() < 42 * 1024) deep += "lazy line\n";
    const std::pair<const char*, std::string> hostile[] = {
        {"brackets", repeated("[", 100 * 1024)},
        {"angles", repeated("<", 100 * 1024)},
        {"image openers", repeated("![", 100 * 1024)},
        {"emphasis", repeated("*a", 100 * 1024)},
        {"strong", repeated("a**", 100 * 1024)},
        {"emphasis in one paragraph", repeated("w *e* ", 20 * 1024)},
        {"table", table},
        {"reference links", references + "\n\n" + definitions},
        {"lazy continuation", deep},
        {"frame bound", repeated("## Report\n\n**bold** and `code`\n\n", 4 * 1024 * 1024)},
    };
    for (const auto& [name, body] : hostile) {
        const auto pane = pane_body(body, true);
        EXPECT_TRUE(pane.plain_because_of_size) << name;
        EXPECT_EQ(pane.markdown, "") << name;
        EXPECT_EQ(safe_markdown(body, false), "") << name;
    }
    // Within the bounds: markdown as before, and what the importer makes of it stays bounded.
    const std::string fits[] = {repeated("**bold** words\n\n", 8 * 1024), repeated("- item *one*\n", 16 * 1024),
                                repeated("plain words ", 60 * 1024)};
    for (const auto& body : fits) {
        const auto pane = pane_body(body, false);
        EXPECT_FALSE(pane.plain_because_of_size) << body.substr(0, 20);
        EXPECT_LE(pane.safe_form.size(), norvane::feed::max_markdown_bytes);
        EXPECT_LE(pane.markdown.size(), norvane::feed::max_rich_text_bytes);
        EXPECT_LE(inspect(pane.safe_form).pieces, norvane::feed::max_markdown_pieces);
    }
}

// The card's text of a body past the bound is the text of its beginning: reading 4 MiB of
// brackets once took half a second on the UI thread for every such message.
TEST(Markdown, PlainTextOfALongBodyReadsItsBeginning) {
    const std::string body = "**first** line\n" + repeated("[", 4 * 1024 * 1024);
    const std::string plain = markdown_plain_text(body);
    EXPECT_EQ(plain, "first line");  // up to the last line break within the bound
    EXPECT_LE(markdown_plain_text(repeated("[", 4 * 1024 * 1024)).size(), norvane::feed::max_markdown_bytes);
    EXPECT_EQ(markdown_plain_text(repeated("word ", 5000)).size(), 4999u);  // a short one is read whole
}

// Nesting repeats its prefix on every lazy line of the form: past a few times the body, the
// writer stops instead of growing (a 42 KB body once made 323 MB).
TEST(Markdown, DeepNestingDoesNotAmplify) {
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "> ";
    deep += "deep\n";
    while (deep.size() < 8 * 1024) deep += "lazy\n";
    const auto pane = pane_body(deep, false);
    EXPECT_TRUE(pane.plain_because_of_size);
    // A few levels with a few lazy lines is what senders write: still markdown.
    const std::string shallow = "> - quoted item\nlazy one\nlazy two\n\n> > two levels\nlazy";
    const auto ok = pane_body(shallow, false);
    EXPECT_FALSE(ok.plain_because_of_size);
    EXPECT_EQ(inspect(ok.safe_form).text, inspect(shallow).text);
}

// Pictures: at most eight different ones per message are pictures, named for the window to serve
// from what the program fetched; the rest stay links. Off, all are links and none is listed.
TEST(Markdown, PicturesAreCountedAndBounded) {
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += "![p" + std::to_string(i) + "](https://pics.org/" + std::to_string(i) + ".png) ";
    body += "![again](https://pics.org/0.png) ![e](https://pics.org/a&amp;b.png)";

    const auto on = pane_body(body, true, 42);
    ASSERT_EQ(on.pictures.size(), norvane::feed::max_pictures);
    for (std::size_t i = 0; i < on.pictures.size(); ++i)
        EXPECT_EQ(on.pictures[i], "https://pics.org/" + std::to_string(i) + ".png");
    const Seen seen = inspect(on.safe_form);
    Strings expected_images;
    for (int i = 0; i < 8; ++i) expected_images.push_back("image://picture/42/" + std::to_string(i));
    expected_images.push_back("image://picture/42/0");  // the same picture again costs nothing more
    EXPECT_EQ(seen.images, expected_images) << on.safe_form;
    EXPECT_EQ(seen.links, (Strings{"https://pics.org/8.png", "https://pics.org/9.png", "https://pics.org/a&amp;b.png"}))
        << on.safe_form;

    const Seen web = inspect(safe_markdown(body, true));
    EXPECT_EQ(web.images.size(), 9u);
    EXPECT_EQ(web.images.front(), "https://pics.org/0.png");

    // A sender cannot name one of the program's pictures itself.
    const auto named = pane_body("![x](image://picture/1/0) <image://picture/1/0>", true, 1);
    EXPECT_TRUE(named.pictures.empty());
    EXPECT_TRUE(inspect(named.safe_form).images.empty()) << named.safe_form;
    EXPECT_TRUE(inspect(named.safe_form).links.empty()) << named.safe_form;

    // Listed as the importer would have fetched it: entities decoded.
    EXPECT_EQ(pane_body("![x](https://p.org/a&amp;b.png)", true).pictures, Strings{"https://p.org/a&b.png"});

    const auto off = pane_body(body, false);
    EXPECT_TRUE(off.pictures.empty());
    EXPECT_TRUE(inspect(off.safe_form).images.empty());
}

namespace {

// Every tag of the pane's rich text with its attributes, read back as the window's HTML reader
// would split them; text between tags has no "<" left, so every "<" starts one of these.
struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

std::vector<Tag> tags_of(const std::string& html) {
    std::vector<Tag> tags;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::size_t end = html.find('>', at);
        if (end == std::string::npos) {
            tags.push_back({"<unclosed>", {}});
            break;
        }
        std::string inside = html.substr(at + 1, end - at - 1);
        if (!inside.empty() && inside.back() == '/') inside.pop_back();
        Tag tag;
        std::size_t i = inside.find_first_of(" ");
        tag.name = inside.substr(0, i);
        while (i != std::string::npos && i < inside.size()) {
            const std::size_t start = inside.find_first_not_of(' ', i);
            if (start == std::string::npos) break;
            const std::size_t eq = inside.find("=\"", start);
            const std::size_t close = eq == std::string::npos ? std::string::npos : inside.find('"', eq + 2);
            if (close == std::string::npos) {
                tag.attributes.emplace_back(inside.substr(start), "<malformed>");
                break;
            }
            tag.attributes.emplace_back(inside.substr(start, eq - start), inside.substr(eq + 2, close - eq - 2));
            i = close + 1;
        }
        tags.push_back(tag);
    }
    return tags;
}

// Only the writer's own tags and attributes, links of http(s), pictures of the program's names.
void expect_only_own_markup(const std::string& html, const std::string& what) {
    static const std::vector<std::string> allowed_tags = {
        "p",           "/p",  "br",  "b",   "/b",  "i",   "/i",   "s",     "/s",     "code",
        "/code",       "a",   "/a",  "img", "h3",  "/h3", "h4",   "/h4",   "ul",     "/ul",
        "ol",          "/ol", "li",  "/li", "hr",  "pre", "/pre", "table", "/table", "blockquote",
        "/blockquote", "tr",  "/tr", "td",  "/td", "th",  "/th",  "font",  "/font"};
    static const std::vector<std::string> allowed_attributes = {
        "href", "src", "start", "align", "width", "cellspacing", "cellpadding", "bgcolor", "border", "style", "color"};
    for (const Tag& tag : tags_of(html)) {
        EXPECT_NE(std::find(allowed_tags.begin(), allowed_tags.end(), tag.name), allowed_tags.end())
            << what << ": <" << tag.name << "> in " << html;
        for (const auto& [name, value] : tag.attributes) {
            EXPECT_NE(std::find(allowed_attributes.begin(), allowed_attributes.end(), name), allowed_attributes.end())
                << what << ": attribute " << name << " in " << html;
            EXPECT_EQ(value.find_first_of("<>\""), std::string::npos) << what << ": " << value;
            if (name == "href") {
                EXPECT_TRUE(value.starts_with("http://") || value.starts_with("https://")) << value;
            }
            if (name == "src") {
                EXPECT_TRUE(value.starts_with("image://picture/")) << value;
            }
        }
    }
}

}  // namespace

// The pane's rich text draws a quote and a code block on a tinted one-cell table with room
// around the text, inline code on a background, and a table with padded cells and one border;
// the colours are the window's placeholders.
TEST(Markdown, QuotesCodeAndTablesAreStyled) {
    const std::string body =
        "> quoted *words*\n\n```sh\nls <dir>\n  indented\n```\n\n| host | load |\n|---|--:|\n| a & b | `0.5` |\n";
    const auto pane = pane_body(body, false);
    const std::string& h = pane.markdown;
    expect_only_own_markup(h, "styled");
    const auto quote = h.find("bgcolor=\"@quote_background\"");
    ASSERT_NE(quote, std::string::npos) << h;
    EXPECT_NE(h.find("cellpadding=\"8\" bgcolor=\"@quote_background\""), std::string::npos) << h;
    EXPECT_NE(h.find("<td><font color=\"@quote_text\"><p>quoted <i>words</i></p></font></td>", quote),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("bgcolor=\"@code_background\""), std::string::npos) << h;
    EXPECT_NE(h.find("<pre style=\"margin:0\">ls &lt;dir&gt;\n  indented</pre>"), std::string::npos) << h;
    EXPECT_NE(h.find("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" style=\"@table_style\">"
                     "<tr><th>host</th><th align=\"right\">load</th></tr>"
                     "<tr><td>a &amp; b</td><td align=\"right\"><code style=\"@code_span\">0.5</code></td></tr>"
                     "</table>"),
              std::string::npos)
        << h;
    // A large table keeps the importer's borders: collapsing them doubles its layout time.
    std::string large = "| a | b |\n|---|---|\n";
    for (int i = 0; i < 100; ++i) large += "| 1 | 2 |\n";
    const std::string big = pane_body(large, false).markdown;
    EXPECT_NE(big.find("style=\"@large_table_style\""), std::string::npos);
    EXPECT_EQ(big.find("style=\"@table_style\""), std::string::npos);
    const std::string both = pane_body("| x |\n|---|\n| y |\n\n" + large + "\n| z |\n|---|\n", false).markdown;
    EXPECT_LT(both.find("@table_style"), both.find("@large_table_style"));
    EXPECT_NE(both.find("@table_style", both.find("@large_table_style")), std::string::npos);
    // Every placeholder the writer uses is one the window knows.
    for (const Tag& tag : tags_of(h)) {
        for (const auto& [name, value] : tag.attributes) {
            if (!value.starts_with("@")) continue;
            EXPECT_NE(std::find(std::begin(norvane::feed::rich_text_placeholders),
                                std::end(norvane::feed::rich_text_placeholders), value.substr(1)),
                      std::end(norvane::feed::rich_text_placeholders))
                << value;
        }
    }
    // A table costs the layout far more than a block: past a few boxes, quotes and code are blocks.
    std::string many;
    for (int i = 0; i < 30; ++i) many += "> quote " + std::to_string(i) + "\n\n```\ncode\n```\n\n";
    const std::string m = pane_body(many, false).markdown;
    expect_only_own_markup(m, "many boxes");
    std::size_t boxes = 0;
    for (std::size_t at = m.find("<table"); at != std::string::npos; at = m.find("<table", at + 1)) ++boxes;
    EXPECT_EQ(boxes, 8u);
    EXPECT_NE(m.find("<blockquote><font color=\"@quote_text\"><p>quote 29</p></font></blockquote>"), std::string::npos)
        << m;
    EXPECT_NE(m.find("<pre style=\"@code_block\">code</pre>"), std::string::npos) << m;
    // Headings as in the safe form, links and pictures as the window gets them.
    const auto more =
        pane_body("# Big\n\n#### small\n\n[go](https://a.org/?x=1&amp;y=2) ![p](https://p.org/1.png)", true, 5);
    EXPECT_NE(more.markdown.find("<h3>Big</h3><h4>small</h4>"), std::string::npos) << more.markdown;
    EXPECT_NE(more.markdown.find("<a href=\"https://a.org/?x=1&amp;y=2\">go</a> <img src=\"image://picture/5/0\"/>"),
              std::string::npos)
        << more.markdown;
}

// Whatever a sender writes stays text in the rich text: raw HTML, scripts, other schemes, quotes
// that would end an attribute, titles of links and pictures, and the window's placeholders.
TEST(Markdown, HostileInputStaysTextInTheRichText) {
    const std::pair<const char*, std::string> cases[] = {
        {"raw html", "<script>alert(1)</script> <b onclick=\"x()\">bold</b>\n\n<div>\nblock\n</div>"},
        {"javascript link", "[click](javascript:alert(1)) <javascript:alert(1)>"},
        {"data and file", "[a](data:text/html,<b>x</b>) [b](file:///etc/passwd) ![c](data:image/png;base64,AA)"},
        {"quote in a url", "[x](https://a.org/\"><script>alert(1)</script>) https://b.org/\"onmouseover=\"x"},
        {"link title", "[x](https://a.org \"t\\\" onclick=\\\"alert(1)\")"},
        {"image title", "![a](https://p.org/x.png \"\\\" onerror=\\\"alert(1)\")"},
        {"entities", "&lt;script&gt; &#60;img src=x&#62; &quot;><i>"},
        {"placeholders", "\"@quote_background\" `\"@code_span\"` [\"@table_style\"](https://a.org/\"@code_span\")"},
        {"in code", "`<script>` and\n\n```\n</pre><script>x</script>\n```"},
        {"in a table", "| <a href=x> | `\"` |\n|---|---|\n| <img src=x onerror=y> | [q](javascript:x) |"},
        {"named picture", "![x](image://picture/1/0) ![y](image://picture/1/0\"onerror=\"x)"},
    };
    for (const auto& [name, body] : cases) {
        for (bool remote : {false, true}) {
            const std::string html = pane_body(body, remote, 1).markdown;
            ASSERT_FALSE(html.empty()) << name;
            expect_only_own_markup(html, name);
            EXPECT_EQ(html.find("<script"), std::string::npos) << name << ": " << html;
            EXPECT_EQ(html.find("javascript:alert(1)\""), std::string::npos) << name << ": " << html;
            // A placeholder only ever comes from the writer, inside an attribute.
            for (std::size_t at = html.find("\"@"); at != std::string::npos; at = html.find("\"@", at + 1)) {
                const auto open = html.rfind('<', at), close = html.rfind('>', at);
                EXPECT_TRUE(open != std::string::npos && (close == std::string::npos || open > close))
                    << name << ": " << html;
            }
        }
    }
    // The refused text is still there to read, as text.
    const std::string raw = pane_body("<script>alert(1)</script>", false).markdown;
    EXPECT_NE(raw.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << raw;
    const std::string js = pane_body("[click](javascript:alert(1))", false).markdown;
    EXPECT_EQ(js.find("<a"), std::string::npos) << js;
    EXPECT_NE(js.find("click"), std::string::npos) << js;
}
