/*
 * Checks the saved window state from both ends: the exact text produced for a state, and the
 * values that come back from text or from disk. Tests that touch the disk go through `state.json`
 * in an AppDataSandbox folder, which save_state and load_state find without being given a path.
 * state_from_text hands back an error, while load_state returns a plain AppState that falls back
 * to the defaults, so its failures can be seen only in the log.
 */
#include <gtest/gtest.h>

#include "storage/state.hpp"
#include "support/log_capture.hpp"
#include "unit/storage/sandbox.hpp"

namespace norvane::storage {
namespace {

using test::LogCapture;
using testing::AppDataSandbox;
using testing::read_bytes;
using testing::write_bytes;

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(StateFile, WritesTheExactLayoutAndRoundTripsTheIntegerRanges) {
    EXPECT_EQ(state_to_text(AppState{}), R"({
  "version": 1,
  "last_window_width": 960,
  "last_window_height": 680,
  "last_theme": "dark",
  "last_message_id": 0
})");

    AppDataSandbox box;
    // The lowest values are written as a subtraction because C++ negates a positive literal, and
    // 9223372036854775808 fits no signed 64-bit type.
    const AppState cases[] = {
        {4294967295u, 2147483647, -2147483647 - 1, "light", 9223372036854775807},
        {0, -5, 0, "主题\t", -9223372036854775807 - 1},
    };
    for (const auto& s : cases) {
        ASSERT_TRUE(save_state(s).ok());
        EXPECT_EQ(read_bytes(box.folder() / "state.json"), state_to_text(s));
        EXPECT_EQ(load_state(), s);
    }
    // The round trip would pass with any reversible escaping; this pins that Chinese text stays
    // raw and a tab becomes \t.
    EXPECT_TRUE(has(state_to_text(cases[1]), "\"last_theme\": \"主题\\t\""));
}

TEST(StateFile, OnlyTheWindowSizeIsRequired) {
    auto s = state_from_text(R"({"last_window_height": 1, "last_window_width": -5, "other": true})");
    ASSERT_TRUE(s.ok()) << s.error();
    // The fields are version, width, height, theme and message id, so the text's reversed key
    // order must not matter.
    EXPECT_EQ(*s, (AppState{1, -5, 1, "dark", 0}));
}

TEST(StateFile, MalformedFilesGiveTheDefaultsWithOneWarning) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // The two large numbers are one above the 32-bit and 64-bit signed maximum.
    const Case cases[] = {
        {"{}", "missing field `last_window_width` at line 1"},
        {"{\"last_window_width\": 960}", "missing field `last_window_height` at line 1"},
        {"{\"last_window_width\": 960.0, \"last_window_height\": 680}", "line 1"},
        {"{\"last_window_width\": 2147483648, \"last_window_height\": 680}", "line 1"},
        {"{\"last_window_width\": 1, \"last_window_height\": 1, \"last_message_id\": 9223372036854775808}", "line 1"},
        {"{\"last_window_width\": 1, \"last_window_height\": 1, \"last_theme\": null}", "expected a string at line 1"},
        {"{\"last_window_width\": 1, \"last_window_height\": 1}\n,", "line 2 column 1"},
        {"\"state\"", "expected a state object at line 1"},
    };
    for (const auto& c : cases)
        testing::expect_malformed("state.json", "norvane::storage::state", c.text, c.error_part,
                                  [] { return load_state() == AppState{}; });
}

TEST(StateFile, MissingOrNonUtf8FilesGiveTheDefaultsSilently) {
    // A null text stands for no file at all; a lone 0x80 byte is never valid UTF-8.
    for (const char* text : {static_cast<const char*>(nullptr), "{\"last_theme\": \"\x80\"}"}) {
        AppDataSandbox box;
        if (text) write_bytes(box.folder() / "state.json", text);
        LogCapture log;
        EXPECT_EQ(load_state(), AppState{});
        EXPECT_TRUE(log.lines().empty());
    }
}

}  // namespace
}  // namespace norvane::storage
