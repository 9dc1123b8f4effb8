#include <gtest/gtest.h>

#include <string>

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
