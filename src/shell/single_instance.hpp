#pragma once
// One running instance per user session. Runs before logging and before any Qt object exists.
#include <functional>

namespace norvane::shell {

// true = this is the first instance; the marker is kept for the rest of the process's life.
bool acquire_single_instance();

// Asks the running instance to show itself and returns once it has handled the request.
void activate_existing();

// Linux: serves the activation requests of later starts on the UI thread (call after the QApplication
// exists); `on_activate` should run the same path as the tray's activation (unread to 0, then `open`).
// Windows: nothing to do, the tray helper window answers the registered activation message.
void serve_activation(std::function<void()> on_activate);

}  // namespace norvane::shell
