#pragma once
#include "common/result.hpp"

namespace norvane::shell {

// Writes (true) or removes (false) the per-user entry that starts the program with the session.
// Windows: the value "Norvane" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
// Linux: the XDG autostart entry $XDG_CONFIG_HOME/autostart/norvane.desktop (~/.config without it).
// Removing an entry that does not exist fails, so the caller's warning is logged.
Status set_start_with_windows(bool enable);

}  // namespace norvane::shell
