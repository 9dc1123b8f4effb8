#pragma once
// What the core does when the user acts: the window's callbacks, its close request, and the
// tray's commands. All run on the UI thread.
#include <memory>
#include <string>

#include "app/context.hpp"

namespace norvane::app {

// The card of message `id`: it is selected and its detail pane opens.
void card_clicked(AppContext& ctx, std::int64_t id);
void detail_closed(AppContext& ctx);
void filter_changed(AppContext& ctx, int filter);
void about_clicked(AppContext& ctx);
void theme_changed(AppContext& ctx, int index);
// A switch of the settings page, by its configuration key: saved, then shown; a failed save
// leaves the switch as saved and says why on the page.
void toggle_changed(AppContext& ctx, const std::string& key, bool value);
void test_connection(AppContext& ctx);
// The empty list's 发送测试通知: a balloon through the tray, as a message's, or the words that say why
// none shows (desktop notifications off, paused, no tray); either way the window says so beside the
// button.
void send_test_notification(AppContext& ctx);
// The window's is_dark under 跟随系统 follows the desktop's light or dark setting from now on, live.
void follow_system_theme(AppContext& ctx);
// True when the window is to close (the event loop then ends), false when it was hidden.
bool close_requested(AppContext& ctx);
// The tray's 退出 (and an end signal): state saved, then the event loop ends.
void quit(AppContext& ctx);

// The tray's five commands, bound to the shared context.
shell::TrayCommands tray_commands(const std::shared_ptr<AppContext>& ctx);

// Registers every window callback and the close-request hook.
void register_window_handlers(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window);

// The tray's `open`: shows the window.
void open_window(AppContext& ctx);

// The activation of a second start: the window shown (without a history, unread back to 0).
void activate(AppContext& ctx);

// 保留消息 chosen (0: every message): saved to config.json and applied to the history at once.
void keep_messages_chosen(AppContext& ctx, std::int64_t keep);

}  // namespace norvane::app
