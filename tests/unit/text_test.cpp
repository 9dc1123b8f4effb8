#include <gtest/gtest.h>

#include <string>

#include "common/display_text.hpp"
#include "common/utf16.hpp"

using namespace norvane;

TEST(Utf16, ConversionReplacesWhatIsNotText) {
    const std::pair<std::string, std::u16string> to16[] = {
        {"a\xC3\xA9\xE6\xB6\x88\xF0\x9F\x98\x80", u"a\u00E9\u6D88\U0001F600"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD"},      // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},  // an encoded surrogate
        {"x\xE6\xB6", u"x\uFFFD"},    // cut short at the end
        {"", u""},
    };
    for (const auto& [utf8, utf16] : to16) EXPECT_EQ(to_utf16(utf8), utf16) << utf8;

    const std::pair<std::u16string, std::string> to8[] = {
        {u"a\u6D88\U0001F600", "a\xE6\xB6\x88\xF0\x9F\x98\x80"},
        {std::u16string{char16_t(0xD800), u'z'}, "\xEF\xBF\xBDz"},                         // lone high half
        {std::u16string{u'z', char16_t(0xDC00)}, "z\xEF\xBF\xBD"},                         // lone low half
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // halves reversed
    };
    for (const auto& [utf16, utf8] : to8) EXPECT_EQ(to_utf8(utf16), utf8);
}

// The spoofing strings: read in their logical order, with nothing left that could reorder the
// text around them, and names that show what makes them look like another.
TEST(DisplayText, ServerTextCannotReorderWhatIsShown) {
    const std::string rlo = "\u202E", pdf = "\u202C", fsi = "\u2068", pdi = "\u2069", rli = "\u2067";
    const std::pair<std::string, std::string> isolated[] = {
        {"pay to " + rlo + "0987654321" + pdf, "pay to 0987654321"},
        {rlo + "evil.exe" + pdf + " txt.photo", "evil.exe txt.photo"},
        {"\u202Aembedded\u202B too\u202D", "embedded too"},
        {"Backups", "Backups"},                    // nothing to isolate: as it was
        {"磁盘空间不足 91%", "磁盘空间不足 91%"},  // Chinese and digits move nothing
        {"שלום 3", fsi + "שלום 3" + pdi},          // right-to-left letters: isolated
        {rli + "x", fsi + rli + "x" + pdi + pdi},  // an open isolate closed, then isolated
        {"a" + pdi + "b", "ab"},                   // a closer without an opener dropped
        {fsi + rlo + "x" + pdi, fsi + "x" + pdi},  // already isolated, override still dropped
        {"bad \xFF byte", "bad \xFF byte"},
    };
    for (const auto& [in, out] : isolated) EXPECT_EQ(isolated_text(in), out) << in;
    EXPECT_EQ(isolated_text(isolated_text("שלום")), isolated_text("שלום"));

    // A body keeps its lines and marks; isolates are balanced per line, never wrapped.
    EXPECT_EQ(without_bidi_overrides("# " + rlo + "Title\n" + rli + "open\nnext"),
              "# Title\n" + rli + "open" + pdi + "\nnext");

    const std::pair<std::string, std::string> names[] = {
        {rlo + "sppukcaB", "[U+202E]sppukcaB"},
        {"Back\u200Bups", "Back[U+200B]ups"},
        {"Backups\u200D", "Backups[U+200D]"},
        {"\uFEFFBackups\u00AD", "[U+FEFF]Backups[U+00AD]"},
        {"two\nlines", "two[U+000A]lines"},
        {"Backups", "Backups"},
        {"监控", "监控"},
        {"מעקב", fsi + "מעקב" + pdi},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(visible_name(in), out) << in;
    EXPECT_EQ(visible_name(visible_name("מעקב\u200B")), visible_name("מעקב\u200B"));
    EXPECT_NE(visible_name("Back\u200Bups"), visible_name("Backups"));
}
