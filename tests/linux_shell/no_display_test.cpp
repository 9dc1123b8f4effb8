// The whole program started where Qt cannot open a window: it must end with the Ui error, not with
// Qt's abort.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace norvane;

// Each display setup is tried with a fresh home folder, and the checks look at the exit code and
// standard error only.
TEST(NoDisplay, ExitsWithOneUiErrorLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> display_env;  // an empty value removes the name
    };
    const Case cases[] = {
        {"no DISPLAY at all", {{"DISPLAY", ""}}},
        {"DISPLAY naming no X server", {{"DISPLAY", ":59999"}}},
        {"wayland session without a compositor",
         {{"DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "nowhere-0"}}},
    };
    for (const auto& c : cases) {
        test::TempDir home;
        // QT_QPA_PLATFORM is removed because an inherited value such as "offscreen" would let Qt
        // start without a display.
        std::map<std::string, std::string> env{{"WAYLAND_DISPLAY", ""},
                                               {"QT_QPA_PLATFORM", ""},
                                               {"XDG_SESSION_TYPE", ""},
                                               {"APPDATA", home.path().string()},
                                               {"XDG_RUNTIME_DIR", home.path().string()},
                                               {"NO_COLOR", "1"}};
        // The case is laid over the base and wins: in the third one WAYLAND_DISPLAY changes from
        // removed to "nowhere-0".
        for (const auto& [name, value] : c.display_env) env[name] = value;
        std::string err;
        EXPECT_EQ(test::run_program({NORVANE_EXE}, env, &err), 1) << c.name << "\n" << err;
        EXPECT_EQ(err.rfind("Error: Ui(\"", 0), 0u) << c.name << "\n" << err;
        // The first newline must also be the last character. Empty text would pass here, as both
        // sides are then npos, but the prefix check above fails on it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": exactly one line\n" << err;
    }
}
