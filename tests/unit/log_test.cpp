/*
 * Checks how a filter text turns into a level per target, and which log calls reach a capture
 * callback and in what format. `install_capture` takes the parsed filter and the callback, and it
 * stays in force until `uninstall`. The callbacks here refer to a local vector, so `uninstall`
 * runs before any ASSERT could leave the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"

namespace log = norvane::log;

TEST(LogFilter, ParsesLevelsAndTargets) {
    auto f = log::parse_filter("warn,norvane::gotify=debug");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("norvane"), log::Level::warn);
    EXPECT_EQ(f->level_for("norvane::gotify"), log::Level::debug);
    EXPECT_EQ(f->level_for("norvane::gotify::websocket"), log::Level::debug);
    // A target rule covers the name itself and what follows it after `::`. `gotifyx` merely shares
    // the letters and falls back to the default level.
    EXPECT_EQ(f->level_for("norvane::gotifyx"), log::Level::warn);
    EXPECT_EQ(log::parse_filter("debug")->default_level, log::Level::debug);
    EXPECT_FALSE(log::parse_filter(""));
    EXPECT_FALSE(log::parse_filter("norvane=loud"));
    EXPECT_FALSE(log::parse_filter("two words"));
}

TEST(LogLine, CarriesLevelTargetMessageAndFields) {
    std::vector<std::string> lines;
    log::install_capture(*log::parse_filter("info"), [&](const std::string& l) { lines.push_back(l); });
    log::debug("norvane", "dropped");
    log::warn("norvane::storage::config", "config.json malformed; using defaults",
              {{"path", "/tmp/a b/config.json"}, {"error", "x\"y"}, {"n", 5}, {"ok", true}});
    log::uninstall();
    log::info("norvane", "after uninstall");
    ASSERT_EQ(lines.size(), 1u);
    const auto& l = lines[0];
    EXPECT_NE(l.find(" WARN  norvane::storage::config: config.json malformed; using defaults"), std::string::npos) << l;
    // Text values with blanks or quotes are quoted and escaped, while numbers and booleans are
    // written bare.
    EXPECT_NE(l.find(R"(path="/tmp/a b/config.json" error="x\"y" n=5 ok=true)"), std::string::npos) << l;
    // A captured line holds no escape character, so no terminal colours.
    EXPECT_EQ(l.find('\x1b'), std::string::npos);
}

TEST(LogFilter, ErrorSelectsErrorsOnly) {
    std::vector<std::string> lines;
    // The more specific rule may also be more talkative than the default: the warning from below
    // `norvane::gotify` passes, the one from `norvane` does not.
    log::install_capture(*log::parse_filter("error,norvane::gotify=warn"),
                         [&](const std::string& l) { lines.push_back(l); });
    log::warn("norvane", "dropped warning");
    log::error("norvane", "kept error");
    log::warn("norvane::gotify::api", "kept warning");
    log::info("norvane::gotify::api", "dropped info");
    log::uninstall();
    ASSERT_EQ(lines.size(), 2u);
    // Level names are padded to five characters, hence one blank after ERROR and two after WARN.
    EXPECT_NE(lines[0].find(" ERROR norvane: kept error"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" WARN  norvane::gotify::api: kept warning"), std::string::npos) << lines[1];
}
