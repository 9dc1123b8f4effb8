/*
 * Pins down which folder the configuration and state files go to, and what loading and saving do
 * when there is none. Each test changes APPDATA, and where needed XDG_CONFIG_HOME, HOME and the
 * current directory, then compares the resulting paths or does a real save and load. Environment
 * and current directory belong to the whole process, so guard objects put them back when a test
 * ends. Later objects are destroyed first, so the temporary folder must be declared before the
 * InDirectory that enters it.
 */
#include <gtest/gtest.h>

#include "storage/config.hpp"
#include "storage/paths.hpp"
#include "storage/state.hpp"
#include "support/log_capture.hpp"
#include "unit/storage/sandbox.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace norvane::storage {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;
using testing::ScopedEnv;

// Runs with the current directory moved to `dir`, and back afterwards.
struct InDirectory {
    // Read before the constructor body changes the directory, since members are initialised first.
    fs::path old = fs::current_path();
    explicit InDirectory(const fs::path& dir) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(old); }
};

TEST(Paths, AppDataIsTakenUnchanged) {
    ScopedEnv appdata("APPDATA");
    appdata.set(fs::path("some") / "roaming");
    EXPECT_EQ(app_dir(), fs::path("some") / "roaming" / "Norvane");
    EXPECT_EQ(config_path(), fs::path("some") / "roaming" / "Norvane" / "config.json");
    EXPECT_EQ(state_path(), fs::path("some") / "roaming" / "Norvane" / "state.json");

    // Empty: the folder lies in the current directory.
    TempDir dir;
    InDirectory here(dir.path());
    appdata.set(fs::path());
    // Set but empty is not the same as unset: the path stays relative here, while with no variable
    // set the next test expects the full current directory in front.
    EXPECT_EQ(config_path(), fs::path("Norvane") / "config.json");
    ASSERT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "Norvane" / "config.json"));
}

TEST(Paths, WithoutAppDataTheConfigurationHomeOrTheCurrentDirectoryIsUsed) {
    ScopedEnv appdata("APPDATA");
    ScopedEnv xdg("XDG_CONFIG_HOME");
    ScopedEnv home("HOME");
    appdata.unset();
    TempDir dir;
    InDirectory here(dir.path());
    // Read back instead of using dir.path(), because the system may spell the folder differently,
    // for instance with symbolic links resolved.
    auto cwd = fs::current_path();
#ifdef _WIN32
    EXPECT_EQ(app_dir(), cwd / "Norvane");
#else
    // Both are set at first, which shows that an absolute XDG_CONFIG_HOME wins over HOME.
    xdg.set(dir.path() / "xdg");
    home.set(dir.path() / "home");
    EXPECT_EQ(app_dir(), dir.path() / "xdg" / "Norvane");
    xdg.set("relative/xdg");  // not absolute: ignored
    EXPECT_EQ(app_dir(), dir.path() / "home" / ".config" / "Norvane");
    xdg.unset();
    EXPECT_EQ(app_dir(), dir.path() / "home" / ".config" / "Norvane");
    home.unset();
    EXPECT_EQ(app_dir(), cwd / "Norvane");
#endif
    EXPECT_EQ(state_path(), cwd / "Norvane" / "state.json");
}

#ifndef _WIN32
// Windows cannot remove a process's current directory, so there is always a base there.
TEST(Paths, WithoutAnyBaseNothingIsReadOrWritten) {
    ScopedEnv appdata("APPDATA");
    ScopedEnv xdg("XDG_CONFIG_HOME");
    ScopedEnv home("HOME");
    appdata.unset();
    xdg.unset();
    home.unset();
    TempDir dir;
    auto gone = dir.path() / "gone";
    fs::create_directory(gone);
    InDirectory here(gone);
    // The process now stands in a deleted directory, so asking for the current path fails and the
    // last fallback is gone too.
    fs::remove(gone);

    EXPECT_EQ(config_path(), std::nullopt);
    EXPECT_EQ(state_path(), std::nullopt);
    LogCapture log;
    EXPECT_EQ(load_config(), AppConfig{});
    EXPECT_EQ(load_state(), AppState{});
    // Loading without a base is silent, while each save reports success and logs one DEBUG line.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_TRUE(save_state(AppState{}).ok());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("DEBUG norvane::storage::config: APPDATA unset; skipping config.json save"),
              std::string::npos)
        << log.lines()[0];
    EXPECT_NE(log.lines()[1].find("DEBUG norvane::storage::state: APPDATA unset; skipping state.json save"),
              std::string::npos)
        << log.lines()[1];
}
#endif

TEST(Paths, AnAppDataUnderAChineseUserNameWorks) {
    TempDir dir;
    fs::path roaming = dir.path() / fs::path(u8"张三的文件") / "AppData" / "Roaming";
    ScopedEnv appdata("APPDATA");
    // Nothing below the temporary folder exists yet, so the first save has to create the whole
    // chain of folders.
    appdata.set(roaming);
    EXPECT_EQ(config_path(), roaming / "Norvane" / "config.json");

    AppConfig c;
    c.servers = {{"s", "服务器", "https://例子.cn", "t", true, {}}};
    AppState s;
    s.last_theme = "light";
    ASSERT_TRUE(save_config(c).ok());
    ASSERT_TRUE(save_state(s).ok());
    ASSERT_TRUE(save_config(c).ok()) << "replacing an existing file in that folder";
    EXPECT_TRUE(fs::is_regular_file(roaming / "Norvane" / "config.json"));
    EXPECT_TRUE(fs::is_regular_file(roaming / "Norvane" / "state.json"));
    EXPECT_EQ(load_config(), c);
    EXPECT_EQ(load_state(), s);
    EXPECT_EQ(testing::read_bytes(roaming / "Norvane" / "config.json"), config_to_text(c));
}

}  // namespace
}  // namespace norvane::storage
