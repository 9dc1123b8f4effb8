#pragma once
// Internal to the Linux shell code and its tests: the Qt objects behind a TrayHandle.
#include <QMenu>
#include <QSystemTrayIcon>

#include <filesystem>

#include "shell/tray.hpp"

namespace norvane::linux_shell {

// The icon a desktop notification names, for the program at `exe`: the installed picture beside it
// (<prefix>/bin/norvane → <prefix>/share/icons/hicolor/128x128/apps/norvane.png) by its path, which
// every notification daemon can read; without one (a build tree) the icon theme's name "norvane".
QString notification_icon(const std::filesystem::path& exe);

// Null when the handle was not made by install_tray on Linux.
QSystemTrayIcon* tray_icon(const shell::TrayHandle& tray);
// The menu is rebuilt from the shared state each time it is about to show.
QMenu* tray_menu(const shell::TrayHandle& tray);

}  // namespace norvane::linux_shell
