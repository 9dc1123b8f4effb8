#pragma once
// What every end-to-end test fixture does the same way: a sandbox named after the running test,
// and waiting for a log line of the program with the whole transcript in the failure message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "words/words.hpp"

namespace norvane::e2e {

using words::Word;

// One of the program's words as the window shows it; tests look for the word, not a copy of it.
inline std::string said(Word w, std::initializer_list<std::string_view> parts = {}) {
    return words::fill(w, parts);
}
// The status line's left half and its separator, as a text starting with it is looked for.
inline std::string said_then(Word w) {
    return words::joined(words::text(w), "");
}
// What follows the seconds in a status line's "N 秒后重连".
inline std::string retry_tail() {
    return words::fill(Word::reconnect_in, {""});
}

// The running test's sandbox, "{suite}.{test}" under NORVANE_E2E_WORK (which moves the runs'
// files, transcripts and screenshots, elsewhere) or else under `default_work`.
inline std::unique_ptr<Sandbox> sandbox_for_this_test(const char* default_work) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* work = std::getenv("NORVANE_E2E_WORK");
    return std::make_unique<Sandbox>(work && *work ? work : default_work,
                                     std::string(info->test_suite_name()) + "." + info->name());
}

// The index of the first line from `from` on that holds `needle`; a failure (with the program's
// output) when none comes within `timeout`, and then `from`.
inline std::size_t expect_log_line(NorvaneRun& run, std::string_view needle, std::size_t from, test::Millis timeout) {
    auto at = run.process().wait_for_line(needle, timeout, from);
    EXPECT_TRUE(at) << "no log line with \"" << needle << "\" within " << timeout.count() << " ms after line " << from
                    << " in:\n"
                    << run.process().all_output();
    return at.value_or(from);
}

}  // namespace norvane::e2e
