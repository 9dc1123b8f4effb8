#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/single_instance.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace norvane;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Each test has its own session folder, so no other instance on the machine takes part.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
    test::TempDir runtime_;
};

// The helper holding the gate as a first instance, its standard output taken line by line.
class Served {
public:
    explicit Served(const std::map<std::string, std::string>& env = {}) {
        auto started =
            test::Process::start({.argv = {NORVANE_SHELL_HELPER, "serve"}, .env = test::environment_with(env)});
        if (started) process_ = std::move(*started);
    }
    explicit operator bool() const { return process_ != nullptr; }
    test::Process* operator->() { return process_.get(); }

    // The next line of standard output; empty when none comes within `wait`.
    std::string next_line(test::Millis wait = 20s) {
        const auto deadline = test::Clock::now() + wait;
        for (;;) {
            const auto lines = process_->lines();
            for (; next_ < lines.size(); ++next_)
                if (!lines[next_].is_stderr) return lines[next_++].text;
            const auto left = std::chrono::duration_cast<test::Millis>(deadline - test::Clock::now());
            if (left <= test::Millis(0) || !process_->wait_for_lines(lines.size() + 1, left)) return {};
        }
    }

private:
    std::unique_ptr<test::Process> process_;
    std::size_t next_ = 0;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartActivatesTheFirstBetweenTwoProcesses) {
    test::LogCapture log;
    Served first;
    ASSERT_TRUE(first);
    ASSERT_EQ(first.next_line(), "ready");

    EXPECT_FALSE(shell::acquire_single_instance());
    EXPECT_EQ(test::run_program({NORVANE_SHELL_HELPER, "gate"}), 1);

    // activate_existing returns only after the first instance has handled the request, so its line
    // is already written: only the moment the reader takes it from the pipe is waited for.
    shell::activate_existing();
    EXPECT_EQ(first.next_line(500ms), "activated 1");
    shell::activate_existing();
    EXPECT_EQ(first.next_line(500ms), "activated 2");
    EXPECT_EQ(log.count({"WARN"}), 0u) << log.dump();

    // The first instance dies without cleaning up; its socket file stays behind but is no marker.
    first->kill_now();
    EXPECT_EQ(first->exit_code(), 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(runtime_.path() / "norvane.sock"));
    EXPECT_TRUE(shell::acquire_single_instance());
    EXPECT_FALSE(shell::acquire_single_instance()) << "a second gate in the same process";
    EXPECT_EQ(test::run_program({NORVANE_SHELL_HELPER, "gate"}), 1);
    EXPECT_EQ(
        std::filesystem::status(runtime_.path() / "norvane.lock").permissions() & std::filesystem::perms::others_all,
        std::filesystem::perms::none);
}

TEST_F(SingleInstanceTest, NothingRunningIsReported) {
    test::LogCapture log;
    shell::activate_existing();
    EXPECT_EQ(
        log.count({"WARN", "norvane::linux::single_instance", "activate_existing: running instance not reachable"}), 1u)
        << log.dump();
    EXPECT_TRUE(shell::acquire_single_instance());
}

// Without a private $XDG_RUNTIME_DIR the gate moves to $TMPDIR/norvane-<uid>, made 0700, and never to
// an abstract socket name, which another local user could take first.
TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderAPrivateFolderInTmp) {
    namespace fs = std::filesystem;
    test::TempDir tmp;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path fallback = tmp.path() / ("norvane-" + std::to_string(getuid()));
    const fs::path open_runtime = runtime_.path() / "open";
    fs::create_directory(open_runtime);
    fs::permissions(open_runtime, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    struct Case {
        const char* name;
        std::string runtime;  // the runtime folder as the first instance and this process see it; empty: unset
    };
    const Case cases[] = {{"unset", ""}, {"relative", "run"}, {"open to others", open_runtime.string()}};
    for (const auto& c : cases) {
        if (c.runtime.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        }
        Served first({{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", tmp.path().string()}});
        ASSERT_TRUE(first) << c.name;
        ASSERT_EQ(first.next_line(), "ready") << c.name;
        EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all) << c.name;
        EXPECT_TRUE(fs::exists(fallback / "norvane.sock")) << c.name;
        EXPECT_FALSE(fs::exists(open_runtime / "norvane.sock")) << c.name;
        EXPECT_FALSE(shell::acquire_single_instance()) << c.name;
        shell::activate_existing();
        EXPECT_EQ(first.next_line(), "activated 1") << c.name;
    }
    std::ifstream sockets("/proc/net/unix");
    std::string all((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("@norvane"), std::string::npos) << "no abstract socket name";
}

// A fallback folder that is not private (someone prepared it, or opened it to others) is not used: the
// program starts as a first instance rather than trust it, and says why.
TEST_F(SingleInstanceTest, AFallbackFolderOpenToOthersIsNotTrusted) {
    namespace fs = std::filesystem;
    test::TempDir tmp;
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path planted = tmp.path() / ("norvane-" + std::to_string(getuid()));
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::all);
    Served first({{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp.path().string()}});
    ASSERT_TRUE(first);
    ASSERT_EQ(first.next_line(), "ready");
    test::LogCapture log;
    EXPECT_TRUE(shell::acquire_single_instance());
    EXPECT_EQ(log.count({"WARN", "single_instance: no private folder for the gate; running without it"}), 1u)
        << log.dump();
    EXPECT_TRUE(fs::is_empty(planted));
}
