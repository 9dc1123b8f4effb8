/*
 * Saves and loads the configuration inside a temporary APPDATA folder and checks the exact bytes,
 * the accepted and refused inputs, and what is left in the folder afterwards. `save_config` writes
 * the text that `config_to_text` produces, and `load_config` reads it back, returning the defaults
 * when it cannot. Malformed JSON is reported with a position, whereas a missing, unreadable or
 * non-UTF-8 file is passed over silently. Each test sets up its own folder before it loads or
 * saves, because both find the file through the environment.
 */
#include <gtest/gtest.h>

#include "storage/config.hpp"
#include "storage/paths.hpp"
#include "support/log_capture.hpp"
#include "unit/storage/sandbox.hpp"

namespace norvane::storage {
namespace {

using test::LogCapture;
using testing::AppDataSandbox;
using testing::names_in;
using testing::read_bytes;
using testing::utf8;
using testing::write_bytes;

// This pins key order, two-blank indentation and the absence of a final newline. A new setting or
// a changed default has to be entered here too.
const char* const default_config_text = R"({
  "version": 1,
  "servers": [],
  "selected_server": null,
  "appearance": "dark",
  "desktop_notifications": true,
  "sound": true,
  "notify_high": true,
  "notify_max": true,
  "notifications_paused": false,
  "start_with_windows": false,
  "start_minimized": false,
  "close_to_tray": true,
  "load_remote_images": false,
  "compact_cards": false,
  "keep_messages": 10000
})";

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(ConfigLayout, DefaultsAreWrittenExactlyAndSavedWithoutLeftovers) {
    EXPECT_EQ(config_to_text(AppConfig{}), default_config_text);

    AppDataSandbox box;
    ASSERT_TRUE(save_config(AppConfig{}).ok());
    EXPECT_EQ(read_bytes(box.folder() / "config.json"), default_config_text);
    // The listing would reveal a temporary file that was not renamed or a backup nobody needed.
    EXPECT_EQ(names_in(box.folder()), std::vector<std::string>{"config.json"});
}

TEST(ConfigLayout, ServersEscapesAndNonAsciiTextRoundTripByteForByte) {
    // Every setting below differs from its default, so a field that is lost in saving or loading
    // shows up as a difference. The version is the largest uint32 and `keep_messages` is 0, the
    // low end of its range.
    AppConfig c;
    c.version = 4294967295u;
    c.servers = {
        {"home", "家里的服务器", "https://推送.example.cn/gotify", "tok\there", true, {}},
        {"w\"q\\", "ctl\x01\x1f\b\f\n\r", "http://127.0.0.1:8080", "t2", false, {}},
    };
    c.selected_server = "home";
    c.appearance = "system";
    c.desktop_notifications = false;
    c.sound = false;
    c.notify_high = false;
    c.notify_max = false;
    c.notifications_paused = true;
    c.start_with_windows = true;
    c.start_minimized = true;
    c.close_to_tray = false;
    c.load_remote_images = true;
    c.compact_cards = true;
    c.keep_messages = 0;
    const std::string expected = R"({
  "version": 4294967295,
  "servers": [
    {
      "id": "home",
      "name": "家里的服务器",
      "base_url": "https://推送.example.cn/gotify",
      "token": "tok\there",
      "enabled": true
    },
    {
      "id": "w\"q\\",
      "name": "ctl\u0001\u001f\b\f\n\r",
      "base_url": "http://127.0.0.1:8080",
      "token": "t2",
      "enabled": false
    }
  ],
  "selected_server": "home",
  "appearance": "system",
  "desktop_notifications": false,
  "sound": false,
  "notify_high": false,
  "notify_max": false,
  "notifications_paused": true,
  "start_with_windows": true,
  "start_minimized": true,
  "close_to_tray": false,
  "load_remote_images": true,
  "compact_cards": true,
  "keep_messages": 0
})";
    EXPECT_EQ(config_to_text(c), expected);

    AppDataSandbox box;
    ASSERT_TRUE(save_config(c).ok());
    EXPECT_EQ(read_bytes(box.folder() / "config.json"), expected);
    EXPECT_EQ(load_config(), c);
}

TEST(ConfigReading, AcceptsKeysInAnyOrderAndKeepsUnknownOnesAtTheNextSave) {
    AppDataSandbox box;
    write_bytes(box.folder() / "config.json", R"(
  { "close_to_tray": false, "extra": {"nested": [1, 2.5, null, {"x": "y"}]},
    "servers": [ {"token": "t", "base_url": "http://a", "name": "A", "id": "a", "comment": 7},
                 {"id": "b", "name": "B", "base_url": "http://b", "token": "u", "enabled": false} ],
    "selected_server": null, "Sound": false, "sound": true, "version": 7 }
)");
    // The capture starts after the file is written, so an empty log means that loading raised no
    // complaint about unknown keys or the higher version.
    LogCapture log;
    AppConfig c = load_config();
    EXPECT_TRUE(log.lines().empty());
    // Without two entries the indexing below would run past the end.
    ASSERT_EQ(c.servers.size(), 2u);
    EXPECT_EQ(c.servers[0], (ServerEntry{"a", "A", "http://a", "t", true, {}})) << "enabled left out means enabled";
    EXPECT_FALSE(c.servers[1].enabled);
    EXPECT_EQ(c.selected_server, std::nullopt);
    EXPECT_EQ(c.version, 7u);
    // `Sound` and `sound` are two different keys: the first is unknown and has no effect, and the
    // pair is no duplicate.
    EXPECT_TRUE(c.sound) << "keys are matched case-sensitively";
    EXPECT_FALSE(c.close_to_tray);
    EXPECT_EQ(c.appearance, "dark");

    // A save edits the document: what this version does not know stays, in and between entries.
    ASSERT_TRUE(save_config(c).ok());
    std::string saved = read_bytes(box.folder() / "config.json");
    EXPECT_TRUE(has(saved, R"("extra": {)"));
    EXPECT_TRUE(has(saved, R"("Sound": false)"));
    EXPECT_TRUE(has(saved, R"("comment": 7)"));
    // Loading again shows that the kept unknown keys do not disturb the known ones.
    EXPECT_EQ(load_config(), c);
    EXPECT_EQ(names_in(box.folder()), std::vector<std::string>{"config.json"}) << "a valid file needs no backup";

    // No server list is given here, yet the selection is accepted: the reader does not check that
    // the selected id exists.
    auto selected = config_from_text(R"({"selected_server": "b"})");
    ASSERT_TRUE(selected.ok()) << selected.error();
    EXPECT_EQ(selected->selected_server, "b");
}

TEST(ConfigReading, MalformedFilesGiveTheDefaultsWithOneWarning) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    const Case cases[] = {
        {"", "line 1 column 1"},
        {" \n\t \n", "line 3 column 1"},
        {"{} x", "line 1 column 4"},
        {"{}\n{}", "line 2 column 1"},
        {"[]", "expected a configuration object at line 1"},
        {"{\"notify_high\": null}", "expected a boolean at line 1 column "},
        {"{\"sound\": 1}", "expected a boolean at line 1"},
        {"{\"load_remote_images\": \"yes\"}", "expected a boolean at line 1"},
        {"{\"appearance\": null}", "expected a string at line 1"},
        {"{\"selected_server\": 5}", "expected a string or null at line 1"},
        {"{\"version\": 4294967296}", "expected u32 at line 1 column "},
        {"{\"version\": -1}", "line 1"},
        {"{\"version\": 1.0}", "line 1"},
        {"{\"version\": 1e0}", "line 1"},
        {"{\"sound\": true,\n \"sound\": true}", "duplicate field `sound` at line 2"},
        {"{\"servers\": {}}", "expected an array of server entries at line 1"},
        {"{\"servers\": [\"a\"]}", "expected a server entry object at line 1"},
        {"{\"servers\": [\n {\"id\": \"a\", \"name\": \"n\", \"base_url\": \"u\", \"token\": \"t\"},\n"
         " {\"id\": \"b\", \"name\": \"n\", \"base_url\": \"u\"}\n]}",
         "missing field `token` at line 3"},
        {"{\"servers\": [{\"id\": \"a\", \"name\": \"n\", \"base_url\": \"u\", \"token\": \"t\", \"enabled\": null}]}",
         "expected a boolean at line 1"},
        {"{\"servers\": [{\"id\": 1, \"name\": \"n\", \"base_url\": \"u\", \"token\": \"t\"}]}",
         "expected a string at line 1"},
    };
    // The last argument lets the helper load the file itself and learn whether the result equals
    // the defaults.
    for (const auto& c : cases)
        testing::expect_malformed("config.json", "norvane::storage::config", c.text, c.error_part,
                                  [] { return load_config() == AppConfig{}; });
}

TEST(ConfigReading, ADeeplyNestedFileFallsBackToTheDefaults) {
    // Even under a key the configuration does not know, and far past what the reader allows.
    const std::string text = "{\"sound\": false,\n \"x\": " + std::string(300000, '[') + std::string(300000, ']') + "}";
    // `sound` is false in the text and true in the defaults, and it stands before the part that
    // fails. The comparison therefore also proves that values read before the error are not kept.
    testing::expect_malformed("config.json", "norvane::storage::config", text,
                              "nesting deeper than 128 levels at line 2 column ",
                              [] { return load_config() == AppConfig{}; });
}

TEST(ConfigReading, MissingUnreadableOrNonUtf8FilesAndAnEmptyObjectGiveTheDefaultsSilently) {
    // In contrast to malformed JSON, these cases must not log anything. The byte sequences are
    // wrong at the UTF-8 level, so they count as unreadable text, not as a JSON error with a
    // position.
    const char* const texts[] = {
        nullptr,                               // no file at all
        "{}",                                  // every key optional
        "{\"appearance\": \"\xff\"}",          // not UTF-8
        "{\"appearance\": \"\xc0\xaf\"}",      // overlong form
        "{\"appearance\": \"\xed\xa0\x80\"}",  // a UTF-16 surrogate
        "\xef\xbb",                            // cut-off sequence
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text ? text : "(no file)");
        AppDataSandbox box;
        if (text) write_bytes(box.folder() / "config.json", text);
        // The names are taken before loading, so a backup, a renamed file or a newly written
        // default would show in the comparison afterwards.
        auto before = names_in(box.folder());
        LogCapture log;
        EXPECT_EQ(load_config(), AppConfig{});
        // The message after `<<` is evaluated only when the check fails, so taking the first line
        // of an empty log cannot happen.
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
        EXPECT_EQ(names_in(box.folder()), before);
        // Loading must not create anything either: with no file written, even the `Norvane` folder
        // stays absent.
        EXPECT_EQ(names_in(box.dir.path()), text ? std::vector<std::string>{"Norvane"} : std::vector<std::string>{});
    }

    AppDataSandbox box;
    // A folder under the file's name cannot be read as a file, and this counts as unreadable too.
    std::filesystem::create_directories(box.folder() / "config.json" / "inside");
    LogCapture log;
    EXPECT_EQ(load_config(), AppConfig{});
    EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigSave, CreatesMissingFoldersAndOverwritesALeftOverTemporaryFile) {
    test::TempDir dir;
    testing::ScopedEnv appdata("APPDATA");
    appdata.set(dir.path() / "Roaming" / "deeper");
    auto folder = dir.path() / "Roaming" / "deeper" / "Norvane";
    // The leftover is far longer than a configuration. If it were overwritten without being
    // truncated, a tail of `x` would survive and the byte comparison below would fail.
    write_bytes(folder / "config.json.tmp", std::string(100000, 'x'));

    AppConfig c;
    c.sound = false;
    ASSERT_TRUE(save_config(c).ok());
    EXPECT_EQ(read_bytes(folder / "config.json"), config_to_text(c));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});

    // Changing the value makes the two saves distinguishable, so a second save that silently did
    // nothing would be noticed.
    c.sound = true;
    ASSERT_TRUE(save_config(c).ok()) << "the second save replaces an existing target";
    EXPECT_EQ(load_config(), c);
}

TEST(ConfigSave, ReportsTheFailureAndKeepsTheTarget) {
    AppDataSandbox box;
    // APPDATA names a file: the folder cannot be created.
    write_bytes(box.dir.path() / "file", "x");
    // A regular file cannot contain a folder, so the save fails at its first step and the error
    // must name that step and the path.
    box.appdata.set(box.dir.path() / "file");
    auto no_folder = save_config(AppConfig{});
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(has(no_folder.error(), "creating folder " + utf8(box.dir.path() / "file"))) << no_folder.error();

    // The temporary file cannot be created: the old target stays as it was.
    box.appdata.set(box.dir.path());
    AppConfig old;
    // The old file differs from the defaults that the failing save tries to write. Otherwise the
    // final comparison could not tell the two apart.
    old.sound = false;
    ASSERT_TRUE(save_config(old).ok());
    // A non-empty folder takes the temporary file's name, so opening that file for writing fails
    // before `config.json` is touched.
    std::filesystem::create_directories(box.folder() / "config.json.tmp" / "blocker");
    auto no_temp = save_config(AppConfig{});
    ASSERT_FALSE(no_temp.ok());
    EXPECT_TRUE(has(no_temp.error(), "config.json.tmp")) << no_temp.error();
    EXPECT_EQ(load_config(), old);
}

TEST(ConfigSave, TextThatIsNotUtf8IsRefusedNotWritten) {
    AppDataSandbox box;
    AppConfig c;
    // The byte 0xFF occurs nowhere in valid UTF-8. Such a file would be ignored at the next load
    // and the settings would be lost, so the save has to fail.
    c.appearance = "\xff";
    EXPECT_FALSE(save_config(c).ok());
    // The refusal comes before the target is created, so there is not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(box.folder() / "config.json"));
}

}  // namespace
}  // namespace norvane::storage
