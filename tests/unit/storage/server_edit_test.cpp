#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "storage/config.hpp"
#include "unit/storage/sandbox.hpp"

namespace norvane::storage {
namespace {

using testing::AppDataSandbox;
using testing::names_in;
using testing::read_bytes;
using testing::write_bytes;

// A hand-written file: keys in an odd order, keys the program does not know at the top and inside
// an entry, ids that are no slug at all, non-ASCII text, and a number with a fraction.
const char* const hand_written = R"({
  "close_to_tray": false,
  "servers": [
    {"token": "Ct0k", "id": "家", "name": "家里", "base_url": "https://push.example.org", "colour": "#f00"},
    {"id": "", "name": "blank id", "base_url": "http://10.0.0.2", "token": "Cx", "enabled": false},
    {"id": "push.example.org", "name": "same host", "base_url": "https://push.example.org/b", "token": "Cy"}
  ],
  "plugin": {"nested": [1, 2.5, null], "on": true},
  "selected_server": "家",
  "version": 1
})";

nlohmann::ordered_json file_json(const AppDataSandbox& box) {
    return nlohmann::ordered_json::parse(read_bytes(box.folder() / "config.json"));
}

TEST(ServerEdits, KeepEveryOtherKeyUnknownKeysAndEntriesOfAHandWrittenFile) {
    AppDataSandbox box;
    write_bytes(box.folder() / "config.json", hand_written);
    const auto before = nlohmann::ordered_json::parse(hand_written);

    auto id = add_server({"Work", "https://gotify.work.lan/g", "Cnew", true}, "push.example.org", true);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(*id, "push.example.org-2");  // the hint is taken by an entry already

    auto after = file_json(box);
    // Keys keep their order and values; only the list grew and the selection moved.
    std::vector<std::string> keys;
    for (auto& [k, v] : after.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"close_to_tray", "servers", "plugin", "selected_server", "version"}));
    EXPECT_EQ(after["plugin"], before["plugin"]);
    EXPECT_EQ(after["close_to_tray"], false);
    EXPECT_EQ(after["selected_server"], "push.example.org-2");
    ASSERT_EQ(after["servers"].size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after["servers"][i], before["servers"][i]) << i;
    EXPECT_EQ(after["servers"][3], (nlohmann::ordered_json{{"id", "push.example.org-2"},
                                                           {"name", "Work"},
                                                           {"base_url", "https://gotify.work.lan/g"},
                                                           {"token", "Cnew"},
                                                           {"enabled", true}}));
    // And the program still reads it, with the new server active.
    const AppConfig cfg = load_config();
    EXPECT_EQ(cfg.selected_server, "push.example.org-2");
    EXPECT_FALSE(cfg.close_to_tray);

    // Editing an entry keeps its unknown key and its place; odd ids are found exactly.
    ASSERT_TRUE(update_server("家", {"家 2", "https://push.example.org/", "Ct1", false}).ok());
    after = file_json(box);
    EXPECT_EQ(after["servers"][0]["colour"], "#f00");
    EXPECT_EQ(after["servers"][0]["name"], "家 2");
    EXPECT_EQ(after["servers"][0]["token"], "Ct1");
    EXPECT_EQ(after["servers"][0]["enabled"], false);
    EXPECT_EQ(after["servers"][1], before["servers"][1]);
    EXPECT_FALSE(after["servers"][0].contains("user"));
    // The account the token belongs to is written when known, and read back; unknown, it goes.
    ASSERT_TRUE(update_server("家", {"家 2", "https://push.example.org/", "Ct2", false, "alice"}).ok());
    EXPECT_EQ(file_json(box)["servers"][0]["user"], "alice");
    EXPECT_EQ(load_config().servers.at(0).user, "alice");
    ASSERT_TRUE(update_server("家", {"家 2", "https://push.example.org/", "Ct1", false}).ok());
    EXPECT_EQ(file_json(box)["servers"][0], after["servers"][0]);

    ASSERT_TRUE(select_server(std::string("")).ok());  // the empty id is an id like any other
    EXPECT_EQ(file_json(box)["selected_server"], "");

    // Removing the selected entry clears the selection; the others stay in order.
    ASSERT_TRUE(remove_server("").ok());
    after = file_json(box);
    EXPECT_TRUE(after["selected_server"].is_null());
    ASSERT_EQ(after["servers"].size(), 3u);
    EXPECT_EQ(after["servers"][1]["id"], "push.example.org");
    EXPECT_EQ(after["plugin"], before["plugin"]);
    EXPECT_EQ(names_in(box.folder()), std::vector<std::string>{"config.json"});
}

TEST(ServerEdits, UnknownIdsAreErrorsAndLeaveTheFileAsItWas) {
    AppDataSandbox box;
    write_bytes(box.folder() / "config.json", hand_written);
    EXPECT_FALSE(update_server("nope", {"n", "https://x", "t", true}).ok());
    EXPECT_FALSE(remove_server("家 ").ok());  // exact match only
    EXPECT_FALSE(select_server(std::string("nope")).ok());
    EXPECT_EQ(read_bytes(box.folder() / "config.json"), hand_written);
    ASSERT_TRUE(select_server(std::nullopt).ok());
    EXPECT_TRUE(file_json(box)["selected_server"].is_null());
}

TEST(ServerEdits, WithoutAUsableFileTheDefaultsTakeTheEditAndAMalformedOneIsKept) {
    {
        AppDataSandbox box;  // no file: the defaults, in their layout, plus the new server
        auto id = add_server({"Home", "http://localhost:8080", "Ca", true}, "localhost", true);
        ASSERT_TRUE(id.ok()) << id.error();
        AppConfig expected;
        expected.servers.push_back({"localhost", "Home", "http://localhost:8080", "Ca", true, {}});
        expected.selected_server = "localhost";
        EXPECT_EQ(read_bytes(box.folder() / "config.json"), config_to_text(expected));
    }
    {
        AppDataSandbox box;  // a file the program runs on the defaults for is kept as .bak
        write_bytes(box.folder() / "config.json", R"({"servers": 5})");
        ASSERT_TRUE(add_server({"Home", "https://h", "Ca", true}, "", false).ok());
        EXPECT_EQ(read_bytes(box.folder() / "config.json.bak"), R"({"servers": 5})");
        const AppConfig cfg = load_config();
        ASSERT_EQ(cfg.servers.size(), 1u);
        EXPECT_EQ(cfg.servers[0].id, "server");
        EXPECT_EQ(cfg.selected_server, std::nullopt);
    }
    {
        AppDataSandbox box;  // a file without servers or selection gets both at their places
        write_bytes(box.folder() / "config.json", R"({"version": 1, "sound": false})");
        ASSERT_TRUE(add_server({"A", "https://a", "Ca", true}, "a", true).ok());
        const auto written = file_json(box);
        std::vector<std::string> keys;
        for (auto& [k, v] : written.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"version", "servers", "selected_server", "sound"}));
    }
}

TEST(ServerEdits, IdsAreSafeAndUniqueInTheFile) {
    struct Case {
        const char* hint;
        std::vector<std::string> taken;
        const char* id;
    };
    const Case cases[] = {
        {"Push.Example.org", {}, "push.example.org"},
        {"push.example.org", {"push.example.org", "push.example.org-2"}, "push.example.org-3"},
        {"[::1]:8080", {}, "1-8080"},
        {"家里", {}, "server"},
        {"", {"server"}, "server-2"},
        {"a b/c", {}, "a-b-c"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique_server_id(c.hint, c.taken), c.id) << c.hint;
}

}  // namespace
}  // namespace norvane::storage

namespace norvane::storage {
namespace {

TEST(ServerTrustFields, AreStoredWithTheEntryReadBackAndKeptByEveryOtherSave) {
    testing::AppDataSandbox box;
    auto id = add_server({"Home", "https://nas.lan", "Ct", true}, "home", true);
    ASSERT_TRUE(id.ok());
    // Nothing is written for a server without trust: the entry keeps its old layout.
    EXPECT_FALSE(file_json(box)["servers"][0].contains("trusted_certificate_sha256"));

    const std::string colons =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    const std::string hex = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    ASSERT_TRUE(set_server_trust(*id, {colons, "/etc/home-ca.pem"}).ok());
    auto entry = file_json(box)["servers"][0];
    EXPECT_EQ(entry["trusted_certificate_sha256"], hex);
    EXPECT_EQ(entry["ca_file"], "/etc/home-ca.pem");
    EXPECT_EQ(load_config().servers.at(0).trust, (ServerTrust{hex, "/etc/home-ca.pem"}));

    // The window's edit and a settings save keep it.
    ASSERT_TRUE(update_server(*id, {"Home NAS", "https://nas.lan", "Ct2", true}).ok());
    AppConfig cfg = load_config();
    cfg.sound = false;
    ASSERT_TRUE(save_config(cfg).ok());
    EXPECT_EQ(load_config().servers.at(0).trust, (ServerTrust{hex, "/etc/home-ca.pem"}));

    // Empty fields take the keys away; a text that is no SHA-256 is refused and changes nothing.
    ASSERT_TRUE(set_server_trust(*id, {hex, ""}).ok());
    EXPECT_FALSE(file_json(box)["servers"][0].contains("ca_file"));
    EXPECT_FALSE(set_server_trust(*id, {"abc", ""}).ok());
    EXPECT_FALSE(set_server_trust("nobody", {hex, ""}).ok());
    EXPECT_EQ(load_config().servers.at(0).trust, (ServerTrust{hex, ""}));
    // A null is read as none, as a hand-edited file may hold it.
    write_bytes(
        box.folder() / "config.json",
        R"({"servers":[{"id":"a","name":"a","base_url":"https://a","token":"t","trusted_certificate_sha256":null}]})");
    EXPECT_TRUE(load_config().servers.at(0).trust.empty());
}

}  // namespace
}  // namespace norvane::storage
