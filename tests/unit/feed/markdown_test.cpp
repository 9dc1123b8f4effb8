#include <gtest/gtest.h>

#include <md4c.h>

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
        EXPECT_LE(pane.markdown.size(), norvane::feed::max_markdown_bytes);
        EXPECT_LE(inspect(pane.markdown).pieces, norvane::feed::max_markdown_pieces);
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
    EXPECT_EQ(inspect(ok.markdown).text, inspect(shallow).text);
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
    const Seen seen = inspect(on.markdown);
    Strings expected_images;
    for (int i = 0; i < 8; ++i) expected_images.push_back("image://picture/42/" + std::to_string(i));
    expected_images.push_back("image://picture/42/0");  // the same picture again costs nothing more
    EXPECT_EQ(seen.images, expected_images) << on.markdown;
    EXPECT_EQ(seen.links, (Strings{"https://pics.org/8.png", "https://pics.org/9.png", "https://pics.org/a&amp;b.png"}))
        << on.markdown;

    const Seen web = inspect(safe_markdown(body, true));
    EXPECT_EQ(web.images.size(), 9u);
    EXPECT_EQ(web.images.front(), "https://pics.org/0.png");

    // A sender cannot name one of the program's pictures itself.
    const auto named = pane_body("![x](image://picture/1/0) <image://picture/1/0>", true, 1);
    EXPECT_TRUE(named.pictures.empty());
    EXPECT_TRUE(inspect(named.markdown).images.empty()) << named.markdown;
    EXPECT_TRUE(inspect(named.markdown).links.empty()) << named.markdown;

    // Listed as the importer would have fetched it: entities decoded.
    EXPECT_EQ(pane_body("![x](https://p.org/a&amp;b.png)", true).pictures, Strings{"https://p.org/a&b.png"});

    const auto off = pane_body(body, false);
    EXPECT_TRUE(off.pictures.empty());
    EXPECT_TRUE(inspect(off.markdown).images.empty());
}
