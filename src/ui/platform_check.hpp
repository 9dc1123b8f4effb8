#pragma once
// Whether the UI toolkit can start on this desktop. Qt ends the process (abort, exit 134) when no
// platform plugin can be initialised; asking first turns that into an error the caller can report.
#include "common/result.hpp"

namespace norvane::ui {

// Checks, before the first Qt GUI object is made, that the platform Qt will pick can reach its
// display: on Linux the X server of $DISPLAY for "xcb", the socket of $WAYLAND_DISPLAY for
// "wayland"; platforms that need no display server (offscreen, minimal, vnc, ...) pass. The error
// text names the platform and why it cannot start.
// On success it may keep what it opened (the X connection) until end_ui_platform_check.
Status check_ui_platform();

// Call once the Qt application exists; releases what the check kept open.
void end_ui_platform_check();

}  // namespace norvane::ui
