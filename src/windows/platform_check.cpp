// Windows: Qt's "windows" platform needs no display server and is always there.
#include "ui/platform_check.hpp"

namespace norvane::ui {

Status check_ui_platform() {
    return ok_status();
}

void end_ui_platform_check() {}

}  // namespace norvane::ui
