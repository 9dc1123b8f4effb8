/*
 * Checks how the shared tray state is reduced to one icon state, and that the icon files for each
 * state exist. `tray_icon_state` picks the state and `tray_icon_name` gives the base name of its
 * files. The second test reads the source tree through `NORVANE_ICON_DIR`, which the build has to
 * define as a string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/tray.hpp"

using namespace norvane::shell;

TEST(TrayIconState, TheMostPressingStateWins) {
    struct Case {
        bool lost, paused;
        std::uint32_t unread;
        TrayIconState expected;
    };
    // A lost connection outranks pausing, and pausing outranks unread messages. With all three set
    // and 7 unread, the result is still `connection_lost`.
    const Case cases[] = {
        {false, false, 0, TrayIconState::plain},
        {false, false, 1, TrayIconState::unread},
        {false, false, 4294967295u, TrayIconState::unread},
        {false, true, 0, TrayIconState::paused},
        {false, true, 7, TrayIconState::paused},
        {true, false, 0, TrayIconState::connection_lost},
        {true, true, 7, TrayIconState::connection_lost},
    };
    for (const auto& c : cases) {
        TrayShared shared;
        shared.connection_lost = c.lost;
        shared.paused = c.paused;
        shared.unread = c.unread;
        EXPECT_EQ(tray_icon_state(shared), c.expected) << c.lost << c.paused << c.unread;
    }
    // The other preferences never change the picture.
    TrayShared quiet;
    quiet.desktop_notifications = false;
    quiet.notify_high = quiet.notify_max = false;
    EXPECT_EQ(tray_icon_state(quiet), TrayIconState::plain);
    EXPECT_FALSE(make_tray_shared({})->connection_lost) << "a fresh tray starts as connected";
}

TEST(TrayIconState, EveryStateHasItsPictureInTheTree) {
    for (auto state :
         {TrayIconState::plain, TrayIconState::unread, TrayIconState::paused, TrayIconState::connection_lost}) {
        // The name is copied into a `std::string` so that the endings can be appended to it.
        const std::string name(tray_icon_name(state));
        // A file may lie in the icon folder itself or in its `png` subfolder; either one satisfies
        // the check.
        for (const char* file : {".svg", ".ico", "-16.png", "-64.png"})
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(NORVANE_ICON_DIR) / (name + file)) ||
                        std::filesystem::exists(std::filesystem::path(NORVANE_ICON_DIR) / "png" / (name + file)))
                << name << file;
    }
    EXPECT_EQ(tray_icon_name(TrayIconState::plain), "norvane");
}
