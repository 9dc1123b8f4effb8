#pragma once
// What the core does when the user acts: the window's callbacks, its close request, and the
// tray's commands. All run on the UI thread.
#include <memory>
#include <string>

#include "app/context.hpp"

namespace norvane::app {

void card_clicked(AppContext& ctx, int index);
void filter_changed(AppContext& ctx, int filter);
void about_clicked(AppContext& ctx);
void theme_changed(AppContext& ctx, int index);
void toggle_changed(AppContext& ctx, const std::string& label, bool value);
void test_connection(AppContext& ctx);
void send_test_notification(AppContext& ctx);
// True when the window is to close (the event loop then ends), false when it was hidden.
bool close_requested(AppContext& ctx);

// The tray's five commands, bound to the shared context.
shell::TrayCommands tray_commands(const std::shared_ptr<AppContext>& ctx);

// Registers every window callback and the close-request hook.
void register_window_handlers(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window);

// The tray's `open`: shows the window.
void open_window(AppContext& ctx);

// The activation of a second start: unread back to 0, then the window shown.
void activate(AppContext& ctx);

}  // namespace norvane::app
