#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "linux_shell/process.hpp"
#include "linux_shell/temp_dir.hpp"
#include "shell/single_instance.hpp"
#include "unit/shell/log_capture.hpp"

using namespace norvane;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Each test has its own session folder, so no other instance on the machine takes part.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
    test::TempDir runtime_;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartActivatesTheFirstBetweenTwoProcesses) {
    test::LogCapture log;
    test::Child first({NORVANE_SHELL_HELPER, "serve"});
    ASSERT_TRUE(first.started());
    ASSERT_EQ(first.read_line(), "ready");

    EXPECT_FALSE(shell::acquire_single_instance());
    EXPECT_EQ(test::run({NORVANE_SHELL_HELPER, "gate"}), 1);

    // activate_existing returns only after the first instance has handled the request, so its line
    // is already there to read without waiting.
    shell::activate_existing();
    EXPECT_EQ(first.read_line(0), "activated 1");
    shell::activate_existing();
    EXPECT_EQ(first.read_line(0), "activated 2");
    EXPECT_EQ(log.count({"WARN"}), 0u) << log.dump();

    // The first instance dies without cleaning up; its socket file stays behind but is no marker.
    first.kill_now();
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(runtime_.path() / "norvane.sock"));
    EXPECT_TRUE(shell::acquire_single_instance());
    EXPECT_FALSE(shell::acquire_single_instance()) << "a second gate in the same process";
    EXPECT_EQ(test::run({NORVANE_SHELL_HELPER, "gate"}), 1);
    EXPECT_EQ(std::filesystem::status(runtime_.path() / "norvane.lock").permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST_F(SingleInstanceTest, NothingRunningIsReported) {
    test::LogCapture log;
    shell::activate_existing();
    EXPECT_EQ(log.count({"WARN", "norvane::linux::single_instance", "activate_existing: running instance not reachable"}),
              1u)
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
        std::vector<std::string> env;  // the runtime folder as the first instance and this process see it
    };
    const Case cases[] = {{"unset", {"XDG_RUNTIME_DIR"}}, {"relative", {"XDG_RUNTIME_DIR=run"}},
                          {"open to others", {"XDG_RUNTIME_DIR=" + open_runtime.string()}}};
    for (const auto& c : cases) {
        const auto& setting = c.env[0];
        if (auto eq = setting.find('='); eq == std::string::npos) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", setting.substr(eq + 1).c_str(), 1);
        }
        std::vector<std::string> env = c.env;
        env.push_back("TMPDIR=" + tmp.path().string());
        test::Child first({NORVANE_SHELL_HELPER, "serve"}, env);
        ASSERT_EQ(first.read_line(), "ready") << c.name;
        EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all) << c.name;
        EXPECT_TRUE(fs::exists(fallback / "norvane.sock")) << c.name;
        EXPECT_FALSE(fs::exists(open_runtime / "norvane.sock")) << c.name;
        EXPECT_FALSE(shell::acquire_single_instance()) << c.name;
        shell::activate_existing();
        EXPECT_EQ(first.read_line(), "activated 1") << c.name;
        first.kill_now();
        first.wait();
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
    const std::vector<std::string> env{"XDG_RUNTIME_DIR", "TMPDIR=" + tmp.path().string()};
    test::Child first({NORVANE_SHELL_HELPER, "serve"}, env);
    ASSERT_EQ(first.read_line(), "ready");
    test::LogCapture log;
    EXPECT_TRUE(shell::acquire_single_instance());
    EXPECT_EQ(log.count({"WARN", "single_instance: no private folder for the gate; running without it"}), 1u)
        << log.dump();
    EXPECT_TRUE(fs::is_empty(planted));
}
