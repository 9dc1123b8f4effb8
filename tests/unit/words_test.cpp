#include <gtest/gtest.h>

#include "words/words.hpp"

using words::Word;

TEST(Words, PartsFillTheirMarksInOrderAndAMissingPartLeavesItsMark) {
    EXPECT_EQ(words::fill(Word::certificate_changed, {"AA", "BB"}), "服务器证书已变更：原指纹 AA，现指纹 BB");
    EXPECT_EQ(words::fill(Word::exact_time, {"2026", "6", "15", "04:00:00"}), "2026年6月15日 04:00:00");
    // A part that is itself a mark is not filled again.
    EXPECT_EQ(words::fill(Word::minutes_ago, {"{1}"}), "{1} 分钟前");
    EXPECT_EQ(words::fill(Word::certificate_changed, {"AA"}), "服务器证书已变更：原指纹 AA，现指纹 {2}");
    EXPECT_EQ(words::fill(Word::just_now, {"unused"}), "刚刚");
}
