// A desktop without a system tray (desktop-session.sh --no-tray).
#include <gtest/gtest.h>

#include "shell/tray.hpp"

TEST(NoTray, InstallationFailsWithItsReason) {
    auto tray = norvane::shell::install_tray({}, {});
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error(), "no system tray available on this desktop");
}
