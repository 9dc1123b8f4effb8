#include <gtest/gtest.h>

#include <string>

#include "feed/pictures.hpp"

using norvane::feed::picture_decode_size;
using norvane::feed::PictureCache;
using norvane::feed::PictureSize;

// Forty 16 MiB pictures once kept 651 MB: the cache holds its budget, lets the least recently
// used go first, and keeps no failure.
TEST(PictureCache, KeepsItsBudgetLeastRecentlyUsedFirstOut) {
    PictureCache cache(100);
    cache.put("a", std::string(30, 'a'));
    cache.put("b", std::string(30, 'b'));
    cache.put("c", std::string(30, 'c'));
    ASSERT_NE(cache.find("a"), nullptr);   // a is now the most recently used
    cache.put("d", std::string(30, 'd'));  // over the budget: b, the least recently used, goes
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), std::string(30, 'a'));
    EXPECT_NE(cache.find("c"), nullptr);
    EXPECT_NE(cache.find("d"), nullptr);
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_EQ(cache.bytes(), 3 * 31u);

    cache.put("a", std::string(10, 'A'));  // a newer copy replaces the old one
    EXPECT_EQ(*cache.find("a"), std::string(10, 'A'));
    EXPECT_EQ(cache.bytes(), 11u + 2 * 31u);

    cache.put("failed", "");                   // a failed fetch is not kept
    cache.put("huge", std::string(200, 'h'));  // nor one larger than the whole budget
    EXPECT_EQ(cache.find("failed"), nullptr);
    EXPECT_EQ(cache.find("huge"), nullptr);
    EXPECT_EQ(cache.count(), 3u);

    cache.forget("c");  // it did not decode
    EXPECT_EQ(cache.find("c"), nullptr);
    EXPECT_EQ(cache.bytes(), 11u + 31u);

    PictureCache session;  // the program's budget
    for (int i = 0; i < 40; ++i) session.put("https://p.org/" + std::to_string(i), std::string(16 << 20, 'x'));
    EXPECT_LE(session.bytes(), PictureCache::default_budget);
    EXPECT_NE(session.find("https://p.org/39"), nullptr);
}

TEST(PictureDecode, ScaledToThePaneAndBoundedInPixels) {
    struct Case {
        PictureSize full;
        int pane;
        PictureSize decoded;
    };
    const Case cases[] = {
        {{400, 300}, 600, {400, 300}},       // smaller than the pane: as it is
        {{1200, 900}, 600, {600, 450}},      // wider: the pane's width
        {{8192, 8192}, 1200, {1200, 1200}},  // 128 MiB decoded at full size; the pane's width
        {{600, 20000}, 600, {250, 8360}},    // a tall strip: bounded by pixels
        {{65535, 1}, 600, {600, 1}},         // never a side of 0
        {{0, 100}, 600, {0, 0}},             // no usable size: not decoded
        {{100, 100}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const PictureSize got = picture_decode_size(c.full, c.pane);
        EXPECT_EQ(got, c.decoded) << c.full.width << "x" << c.full.height;
        EXPECT_LE(static_cast<std::int64_t>(got.width) * got.height, norvane::feed::max_picture_pixels);
    }
}
