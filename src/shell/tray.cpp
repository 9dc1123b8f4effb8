#include "shell/tray.hpp"

namespace norvane::shell {

TrayHandle::~TrayHandle() = default;

std::shared_ptr<TrayShared> make_tray_shared(const TrayFlags& flags) {
    auto shared = std::make_shared<TrayShared>();
    shared->paused = flags.notifications_paused;
    shared->desktop_notifications = flags.desktop_notifications;
    shared->notify_high = flags.notify_high;
    shared->notify_max = flags.notify_max;
    return shared;
}

}  // namespace norvane::shell
