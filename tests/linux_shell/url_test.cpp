/*
 * Runs shell::open_url against a small script that NORVANE_URL_OPENER names in place of the
 * desktop's opener. The script appends what it was given to a record file in the test's temporary
 * folder. Because it runs as a process of its own, the tests poll that file through calls() and
 * check refusals and failures in the captured log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/url.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

using namespace norvane;
namespace fs = std::filesystem;

namespace {

// A stand-in for xdg-open that records how it was called: its argument count, then each argument.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        opener_ = dir_.path() / "opener";
        record_ = dir_.path() / "calls";
        // The braces put all the echoes under one redirection. The exit status is 0 unless
        // NORVANE_TEST_OPENER_EXIT sets another.
        std::ofstream(opener_) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '"
                               << record_.string() << "'\nexit ${NORVANE_TEST_OPENER_EXIT:-0}\n";
        fs::permissions(opener_, fs::perms::owner_all);
        setenv("NORVANE_URL_OPENER", opener_.c_str(), 1);
    }
    void TearDown() override { unsetenv("NORVANE_URL_OPENER"); }

    // The opener runs on its own; wait (bounded) until it has written `lines` lines.
    std::string calls(std::size_t lines) {
        // 400 rounds of 50 ms allow about 20 seconds. The file is opened afresh each time, as it
        // may not exist yet.
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(record_);
            std::stringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            // Counts newlines, so a line still being written does not count.
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "(opener not called)";
    }

    test::TempDir dir_;
    fs::path opener_, record_;
};

}  // namespace

TEST_F(OpenUrlTest, RefusedLinksStartNothingAndWebLinksGoOutAsReceived) {
    test::LogCapture log;
    for (const char* refused : {"ftp://files.example.com/a", "file:///etc/passwd", "mailto:a@example.com",
                                "/pipelines/123", "-https://example.com", "https://"})
        EXPECT_FALSE(shell::open_url(refused)) << refused;
    EXPECT_EQ(log.count({"WARN", "norvane::linux::url", "url: refusing non-http(s) scheme", "scheme=ftp"}), 1u);
    EXPECT_EQ(log.count({"WARN", "norvane::linux::url", "url: parse failed", "url=/pipelines/123"}), 1u) << log.dump();

    // Characters a shell would act on reach the opener untouched, as its one argument.
    const std::string url = "HTTPS://Example.com/a b?q=$(touch " + (dir_.path() / "pwned").string() + ")&x='y';z";
    ASSERT_TRUE(shell::open_url(url));
    // The record only grows, so a refused link that had started the opener would appear in it too.
    // One call with one argument makes two lines.
    EXPECT_EQ(calls(2), "1\n[" + url + "]\n") << "the refused links started nothing";
    EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
}

TEST_F(OpenUrlTest, OpenerFailuresAreLogged) {
    test::LogCapture log;
    // With no such file the start itself fails, which open_url can report at once by returning
    // false.
    setenv("NORVANE_URL_OPENER", (dir_.path() / "missing").c_str(), 1);
    EXPECT_FALSE(shell::open_url("https://example.com"));
    EXPECT_EQ(log.count({"WARN", "norvane::linux::url", "url: starting the opener failed"}), 1u) << log.dump();

    setenv("NORVANE_URL_OPENER", opener_.c_str(), 1);
    setenv("NORVANE_TEST_OPENER_EXIT", "3", 1);
    EXPECT_TRUE(shell::open_url("https://example.com")) << "started; its own failure comes later";
    // Waits until the script has written its lines; its exit is noticed later still, so the log is
    // polled separately.
    calls(2);
    for (int i = 0; i < 400 && log.count({"url: the opener reported a failure"}) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.count({"WARN", "norvane::linux::url", "url: the opener reported a failure", "code=3"}), 1u)
        << log.dump();
    // The environment outlives the test, so later openers would otherwise exit with 3 as well.
    unsetenv("NORVANE_TEST_OPENER_EXIT");
}
