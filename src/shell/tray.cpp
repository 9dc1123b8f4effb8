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

TrayIconState tray_icon_state(const TrayShared& shared) {
    if (shared.connection_lost.load()) return TrayIconState::connection_lost;
    if (shared.paused.load()) return TrayIconState::paused;
    if (shared.unread.load() > 0) return TrayIconState::unread;
    return TrayIconState::plain;
}

std::string_view tray_icon_name(TrayIconState state) {
    switch (state) {
        case TrayIconState::unread: return "norvane-unread";
        case TrayIconState::paused: return "norvane-paused";
        case TrayIconState::connection_lost: return "norvane-lost";
        case TrayIconState::plain: break;
    }
    return "norvane";
}

}  // namespace norvane::shell
