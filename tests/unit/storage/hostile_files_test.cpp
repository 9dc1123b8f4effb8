// What a damaged disk or a careless hand leaves in the program's folder: things that are no
// regular file, files far too large, links, left-over temporary files, keys of other versions,
// and a window size no screen holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "log/log.hpp"
#include "storage/config.hpp"
#include "storage/platform.hpp"
#include "storage/state.hpp"
#include "support/log_capture.hpp"
#include "unit/storage/sandbox.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvane::storage {
namespace {

using test::LogCapture;
using testing::AppDataSandbox;
using testing::names_in;
using testing::read_bytes;
using testing::write_bytes;
namespace fs = std::filesystem;

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Loads both files on a thread of its own and gives up after a few seconds: a load that blocks
// (a FIFO opened for reading waits for a writer) fails the test instead of hanging it.
// `unblock` runs when it is given up on, so that the thread can end.
void expect_defaults_at_once(const fs::path& folder, std::string_view why, const std::function<void()>& unblock) {
    LogCapture log;
    auto loaded = std::async(std::launch::async, [] { return std::make_pair(load_config(), load_state()); });
    if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        unblock();
        FAIL() << "loading blocked";
    }
    auto [config, state] = loaded.get();
    EXPECT_EQ(config, AppConfig{});
    EXPECT_EQ(state, AppState{});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const char* name : {"config.json", "state.json"}) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return has(l, std::string(name) + " malformed; using defaults");
        });
        ASSERT_NE(line, lines.end()) << name;
        EXPECT_TRUE(has(*line, why)) << *line;
        EXPECT_TRUE(has(*line, log::format_event("", {{"path", testing::utf8(folder / name)}}))) << *line;
    }
}

TEST(HostileFiles, AFileFarTooLargeGivesTheDefaultsAtOnce) {
    AppDataSandbox box;
    const std::string ten_mb = "{\"servers\": [], \"pad\": \"" + std::string(10 << 20, 'x') + "\"}";
    write_bytes(box.folder() / "config.json", ten_mb);
    write_bytes(box.folder() / "state.json", ten_mb);
    expect_defaults_at_once(box.folder(), "larger than 1048576 bytes", [] {});

    // The first save moves it aside whole and writes the defaults.
    ASSERT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_EQ(read_bytes(box.folder() / "config.json"), config_to_text(AppConfig{}));
    EXPECT_EQ(fs::file_size(box.folder() / "config.json.bak"), ten_mb.size());
}

#ifndef _WIN32
TEST(HostileFiles, AFifoOrALinkToADeviceGivesTheDefaultsAtOnce) {
    {
        AppDataSandbox box;
        fs::create_directories(box.folder());
        const fs::path config = box.folder() / "config.json", state = box.folder() / "state.json";
        ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
        expect_defaults_at_once(box.folder(), "not a regular file", [&] {
            for (const auto& p : {config, state}) {
                int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
    }
    {
        AppDataSandbox box;
        fs::create_directories(box.folder());
        fs::create_symlink("/dev/zero", box.folder() / "config.json");
        fs::create_symlink("/dev/zero", box.folder() / "state.json");
        expect_defaults_at_once(box.folder(), "not a regular file", [] {});

        // /dev/zero is no place for a configuration: the link is moved aside, a file written.
        AppConfig c;
        c.sound = false;
        ASSERT_TRUE(save_config(c).ok());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.folder() / "config.json")));
        EXPECT_EQ(load_config(), c);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.folder() / "config.json.bak")));
    }
}

// A configuration kept elsewhere and linked into the folder (dotfiles) stays where it is: the
// save writes through the link, which stays a link.
TEST(HostileFiles, ALinkedConfigurationIsWrittenThroughItsLink) {
    AppDataSandbox box;
    fs::create_directories(box.folder());
    fs::create_directories(box.dir.path() / "dotfiles");
    const fs::path kept = box.dir.path() / "dotfiles" / "norvane.json";
    write_bytes(kept, R"({"sound": true, "mine": 1})");
    fs::create_symlink("../dotfiles/norvane.json", box.folder() / "config.json");

    AppConfig c = load_config();
    c.sound = false;
    ASSERT_TRUE(save_config(c).ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.folder() / "config.json")));
    EXPECT_TRUE(has(read_bytes(kept), R"("sound": false)"));
    EXPECT_TRUE(has(read_bytes(kept), R"("mine": 1)"));
    EXPECT_EQ(names_in(box.dir.path() / "dotfiles"), std::vector<std::string>{"norvane.json"});
    EXPECT_EQ(load_config(), c);
}
#endif

// A switch flip keeps every key this version does not know, where it stood, in both files.
TEST(HostileFiles, EverySaveEditsTheDocumentInPlace) {
    AppDataSandbox box;
    write_bytes(box.folder() / "config.json", R"({
  "future_key": {"a": [1, 2]},
  "sound": true,
  "servers": [{"id": "h", "name": "H", "base_url": "http://h", "token": "t", "label": "x"}],
  "later": "kept"
})");
    write_bytes(box.folder() / "state.json", R"({"last_window_width": 800, "last_window_height": 600, "pane": 300})");
    AppConfig c = load_config();
    c.sound = false;
    c.servers[0].enabled = false;
    ASSERT_TRUE(save_config(c).ok());
    const std::string saved = read_bytes(box.folder() / "config.json");
    EXPECT_TRUE(has(saved, "{\n  \"version\": 1,\n  \"future_key\": {"))
        << saved;  // a missing key goes where the layout puts it
    EXPECT_TRUE(has(saved, R"("label": "x")")) << saved;
    EXPECT_TRUE(has(saved, R"("later": "kept")")) << saved;
    EXPECT_TRUE(has(saved, R"("sound": false)")) << saved;
    EXPECT_LT(saved.find("future_key"), saved.find("sound"));
    EXPECT_EQ(load_config(), c);

    AppState s = load_state();
    s.last_window_width = 1000;
    ASSERT_TRUE(save_state(s).ok());
    EXPECT_TRUE(has(read_bytes(box.folder() / "state.json"), R"("pane": 300)"));
    EXPECT_EQ(load_state(), s);
}

// An empty temporary file is what a save on a full disk leaves: the next load removes it. One
// with content is left alone (the next save truncates it).
TEST(HostileFiles, EmptyLeftOverTemporaryFilesAreRemoved) {
    AppDataSandbox box;
    write_bytes(box.folder() / "config.json.tmp", "");
    write_bytes(box.folder() / "state.json.tmp", "");
    (void)load_config();
    (void)load_state();
    EXPECT_EQ(names_in(box.folder()), std::vector<std::string>{});
    write_bytes(box.folder() / "config.json.tmp", "{");
    (void)load_config();
    EXPECT_EQ(names_in(box.folder()), std::vector<std::string>{"config.json.tmp"});
}

TEST(WindowSize, TheSavedSizeIsClampedToTheScreen) {
    struct Case {
        std::int32_t width, height;
        WindowSize available, opened;
    };
    const Case cases[] = {
        {1200, 800, {1920, 1040}, {1200, 800}},    // fits: as saved
        {32767, 32767, {1920, 1040}, {960, 680}},  // no screen holds it: the default size
        {1920, 1040, {1920, 1040}, {1920, 1040}},  // exactly the available area
        {2000, 700, {1920, 1040}, {960, 680}},     // one dimension too large is enough
        {1200, 800, {800, 600}, {800, 600}},       // not even the default fits: the whole area
        {-5, 300, {1920, 1040}, {0, 300}},         // negative counts as 0
        {32767, 32767, {0, 0}, {32767, 32767}},    // no screen known
    };
    for (const auto& c : cases) {
        AppState s;
        s.last_window_width = c.width;
        s.last_window_height = c.height;
        EXPECT_EQ(restored_window_size(s, c.available), c.opened) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace norvane::storage
