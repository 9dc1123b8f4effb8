// What a save does to the file it replaces: a hand-written file that does not read as valid is
// kept beside it, and on Linux both files and the folder stay private to the user.
#include <gtest/gtest.h>

#include <functional>

#include "log/log.hpp"
#include "storage/config.hpp"
#include "storage/state.hpp"
#include "support/log_capture.hpp"
#include "unit/storage/sandbox.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace norvane::storage {
namespace {

using test::LogCapture;
using testing::AppDataSandbox;
using testing::names_in;
using testing::read_bytes;
using testing::utf8;
using testing::write_bytes;

struct Kind {
    const char* name;
    const char* target;
    std::function<Status()> save_defaults;
    std::function<std::string()> defaults_text;
    const char* valid_text;
};

const Kind kinds[] = {
    {"config.json", "norvane::storage::config", [] { return save_config(AppConfig{}); },
     [] { return config_to_text(AppConfig{}); }, R"({"sound": false})"},
    {"state.json", "norvane::storage::state", [] { return save_state(AppState{}); },
     [] { return state_to_text(AppState{}); }, R"({"last_window_width": 1, "last_window_height": 2})"},
};

TEST(SaveBackup, AnInvalidTargetIsKeptAsBakBeforeItIsReplaced) {
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        AppDataSandbox box;
        auto target = box.folder() / k.name;
        std::filesystem::path backup = target;
        backup += ".bak";
        const std::string hand_written = "{\"servers\": [{\"id\": \"a\", \"token\": \"secret\"}],,}";
        write_bytes(target, hand_written);

        LogCapture log;
        ASSERT_TRUE(k.save_defaults().ok());
        EXPECT_EQ(read_bytes(target), k.defaults_text());
        EXPECT_EQ(read_bytes(backup), hand_written);
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string line = log.lines()[0];
        EXPECT_NE(line.find(std::string(" WARN  ") + k.target + ": "), std::string::npos) << line;
        EXPECT_NE(line.find(std::string(k.name) + ".bak"), std::string::npos) << line;
        EXPECT_NE(line.find(log::format_event("", {{"backup", utf8(backup)}})), std::string::npos) << line;

        // A later invalid file replaces the older backup; not UTF-8 counts as invalid.
        write_bytes(target, "\xff\xfe");
        ASSERT_TRUE(k.save_defaults().ok());
        EXPECT_EQ(read_bytes(backup), "\xff\xfe");

        // A valid file is replaced without touching the backup.
        write_bytes(target, k.valid_text);
        ASSERT_TRUE(k.save_defaults().ok());
        EXPECT_EQ(read_bytes(backup), "\xff\xfe");
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(names_in(box.folder()), (std::vector<std::string>{k.name, std::string(k.name) + ".bak"}));
    }
}

#ifndef _WIN32
TEST(SavePrivacy, TheFolderAndBothFilesAreReadableByTheOwnerOnly) {
    AppDataSandbox box;
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_EQ(mode(box.folder()), 0700u);
    EXPECT_EQ(mode(box.folder() / "config.json"), 0600u);

    // A temporary file left over with a wider mode must not pass that mode on.
    write_bytes(box.folder() / "state.json.tmp", "old");
    ::chmod((box.folder() / "state.json.tmp").c_str(), 0644);
    ASSERT_TRUE(save_state(AppState{}).ok());
    EXPECT_EQ(mode(box.folder() / "state.json"), 0600u);

    // A folder the user made by hand with a wider mode is narrowed at the next save; its parent,
    // which is not ours, keeps its mode.
    ::chmod(box.folder().c_str(), 0755);
    const auto parent_mode = mode(box.folder().parent_path());
    ASSERT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_EQ(mode(box.folder()), 0700u);
    EXPECT_EQ(mode(box.folder().parent_path()), parent_mode);
}
#endif

}  // namespace
}  // namespace norvane::storage
