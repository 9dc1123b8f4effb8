#pragma once
// The program's icon and the tray's state pictures, compiled in (":/icons/<name>-<size>.png").
#include <QIcon>

#include <string_view>

namespace norvane::icons {

// Every rendered size of the named picture ("norvane", "norvane-unread", "norvane-paused",
// "norvane-lost"), so that Qt picks the sharpest one for each use; empty for an unknown name.
QIcon icon(std::string_view name);

}  // namespace norvane::icons
