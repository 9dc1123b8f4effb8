#pragma once
// The program's icon and the tray's state pictures, compiled in (":/icons/<name>-<size>.png").
#include <QIcon>

#include <string_view>

namespace norvane::icons {

// Every rendered size of the named picture ("norvane", "norvane-unread", "norvane-paused",
// "norvane-lost") up to `largest` pixels, so that Qt picks the sharpest one for each use; empty for an
// unknown name. A window's icon is handed to the window system at every size it has (on X11 as
// uncompressed pixels), so it takes only the sizes a taskbar or a window switcher shows.
QIcon icon(std::string_view name, int largest = 512);

}  // namespace norvane::icons
