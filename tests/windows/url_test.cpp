/*
 * Checks which links shell::open_url passes on to ShellExecuteW and how it reports a failure. A
 * hook puts a recording fake in place of ShellExecuteW, so no program is started, and the fixture
 * resets the record and the fake's answer before each test. The outcome is read from the return
 * value, the recorded calls and the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/url.hpp"
#include "support/log_capture.hpp"
#include "windows/shell_win.hpp"

using namespace norvane;

namespace {

struct Call {
    HWND owner;
    // Only whether these arguments were non-null is kept.
    bool has_verb, has_params, has_dir;
    std::wstring file;
    INT show;
};
std::vector<Call> calls;
// Above 32 means success to callers of ShellExecuteW.
INT_PTR answer = 42;

HINSTANCE WINAPI fake_shell_execute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
    calls.push_back({owner, verb != nullptr, params != nullptr, dir != nullptr, file, show});
    return reinterpret_cast<HINSTANCE>(answer);
}

class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        answer = 42;
        windows::hooks::set_shell_execute(fake_shell_execute);
    }
    void TearDown() override { windows::hooks::set_shell_execute(nullptr); }
};

}  // namespace

TEST_F(OpenUrlTest, RefusesWhatIsNotAWebLinkWithoutStartingAnything) {
    test::LogCapture log;
    const char* refused[] = {"ftp://files.example.com/a",
                             "file:///C:/Windows/notepad.exe",
                             "mailto:a@example.com",
                             "/pipelines/123",
                             "not a url",
                             ""};
    for (const char* url : refused) EXPECT_FALSE(shell::open_url(url)) << url;
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log.count({"WARN", "norvane::windows::url", "url: refusing non-http(s) scheme", "scheme=ftp"}), 1u);
    EXPECT_EQ(log.count({"WARN", "norvane::windows::url", "url: refusing non-http(s) scheme", "scheme=file"}), 1u);
    // A path without a scheme already fails in parsing, so it gets a different warning from a link
    // whose scheme is refused.
    EXPECT_EQ(log.count({"WARN", "norvane::windows::url", "url: parse failed", "url=/pipelines/123"}), 1u)
        << log.dump();
}

TEST_F(OpenUrlTest, HandsTheTextOnAsReceived) {
    // The scheme is accepted in capitals, yet the text is not normalised on the way.
    ASSERT_TRUE(shell::open_url("HTTPS://Example.com/Pipelines/123?x=消息"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, L"HTTPS://Example.com/Pipelines/123?x=消息");
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_FALSE(calls[0].has_verb || calls[0].has_params || calls[0].has_dir);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);

    test::LogCapture log;
    answer = 32;  // 32 and below are errors
    EXPECT_FALSE(shell::open_url("http://example.com"));
    EXPECT_EQ(log.count({"WARN", "norvane::windows::url", "url: ShellExecuteW failed", "code=32"}), 1u) << log.dump();
}
