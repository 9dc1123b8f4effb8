#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "linux/tray_qt.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

// An installed program names its own picture by path; elsewhere the icon theme's name stands in.
TEST(NotificationIcon, TheInstalledPictureBesideTheProgramOrTheThemesName) {
    norvane::test::TempDir prefix;
    const fs::path exe = prefix.path() / "bin" / "norvane";
    EXPECT_EQ(norvane::linux_shell::notification_icon(exe).toStdString(), "norvane") << "nothing installed";
    const fs::path picture = prefix.path() / "share/icons/hicolor/128x128/apps/norvane.png";
    fs::create_directories(picture);  // a folder by that name is not a picture
    EXPECT_EQ(norvane::linux_shell::notification_icon(exe).toStdString(), "norvane");
    fs::remove(picture);
    std::ofstream(picture) << "png";
    EXPECT_EQ(norvane::linux_shell::notification_icon(exe).toStdString(), picture.string());
    EXPECT_EQ(norvane::linux_shell::notification_icon({}).toStdString(), "norvane");
}
