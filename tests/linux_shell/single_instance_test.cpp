#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAnAbstractSocketPerUser) {
    unsetenv("XDG_RUNTIME_DIR");
    test::Child first({NORVANE_SHELL_HELPER, "serve"}, {"XDG_RUNTIME_DIR"});
    ASSERT_EQ(first.read_line(), "ready");
    EXPECT_FALSE(shell::acquire_single_instance());
    shell::activate_existing();
    EXPECT_EQ(first.read_line(), "activated 1");
    first.kill_now();
    first.wait();
    EXPECT_TRUE(shell::acquire_single_instance()) << "the abstract name went with the process";
    EXPECT_FALSE(shell::acquire_single_instance());
    EXPECT_EQ(test::run({NORVANE_SHELL_HELPER, "gate"}, {"XDG_RUNTIME_DIR"}), 1);
}
