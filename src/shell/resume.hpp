#pragma once
// Telling the core that the machine woke from sleep or the network came back, so that the stream can
// drop a connection that is most likely dead and reconnect at once instead of waiting for its watchdog.
#include <functional>

namespace norvane::shell {

// Registers `on_resume`, called on the UI thread after every wake-up and every return of the network.
// Call once, on the UI thread, after the tray is installed and the Qt application exists; a later call
// replaces the callback.
// Windows: WM_POWERBROADCAST / PBT_APMRESUMEAUTOMATIC to the tray's helper window (so nothing is heard
// without a tray), and NotifyAddrChange for a new address.
// Linux: logind's PrepareForSleep(false) and NetworkManager's StateChanged to "connected" on the
// system bus; without a system bus, or without either service, nothing is heard (logged at debug).
void serve_resume(std::function<void()> on_resume);

}  // namespace norvane::shell
