#pragma once
// Internal to the Linux shell code and its tests: the Qt objects behind a TrayHandle.
#include <QMenu>
#include <QSystemTrayIcon>

#include "shell/tray.hpp"

namespace norvane::linux_shell {

// Null when the handle was not made by install_tray on Linux.
QSystemTrayIcon* tray_icon(const shell::TrayHandle& tray);
// The menu is rebuilt from the shared state each time it is about to show.
QMenu* tray_menu(const shell::TrayHandle& tray);

}  // namespace norvane::linux_shell
