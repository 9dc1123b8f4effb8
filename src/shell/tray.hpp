#pragma once
// The notification-area icon as the core sees it. The platform code (src/windows, src/linux) implements
// install_tray and post_balloon; everything else here is shared.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::shell {

// Shared by the tray, the drain and the command handlers across threads; every field is atomic.
struct TrayShared {
    std::atomic<std::uint32_t> unread{0};
    std::atomic<bool> paused{false}, desktop_notifications{true}, notify_high{true}, notify_max{true},
        restart_requested{false};
    // Whether a balloon makes the platform's notification sound; read when each balloon is shown.
    std::atomic<bool> sound{true};
    // True while a server is chosen but its live stream is not open (dropped, not yet reached, or the
    // token refused): nothing new can arrive. Set by the core; the tray only shows it.
    std::atomic<bool> connection_lost{false};
};

// The picture the notification-area icon shows. One at a time, the most pressing first: a lost
// connection (nothing arrives at all), then paused notifications (the user's own choice, and easy to
// forget), then unread messages.
enum class TrayIconState : std::uint8_t { plain, unread, paused, connection_lost };
TrayIconState tray_icon_state(const TrayShared& shared);

// The base name of a state's picture, as the icon files are named: "norvane", "norvane-unread",
// "norvane-paused", "norvane-lost".
std::string_view tray_icon_name(TrayIconState state);

// One balloon; `level` is the icon flag: 2 warning (class high), 3 error (class max). A click on the
// balloon opens `url` through open_url (http and https only); an empty `url` makes the click do nothing,
// as for a folded "{n} 条新消息" balloon.
struct BalloonRequest {
    std::string title;
    std::string body;
    std::uint32_t level = 0;
    std::string url;
};

// The balloon of a message: `title` (the message's, or its application's name when it has none)
// and `text`, which is plain text (a markdown body without its marks, feed::markdown_plain_text).
// Both come from the server, so each is cut to its field's limit (balloon_title_limit,
// balloon_text_limit) and then isolated (common/display_text.hpp): no override reorders it, and
// the isolate's closing mark is not the part the platform's own cut would drop. Line breaks in
// the text are kept; runs of white space at its ends are dropped.
BalloonRequest message_balloon(std::string_view title, std::string_view text, std::uint32_t level, std::string url);

// The balloon of the settings' test button: fixed Chinese words, level 1 (information), no link. It
// goes the way of a message's balloon (post_balloon), so it shows what a message's would.
BalloonRequest test_balloon();

// Why a balloon would not show now, in words for the window, or empty when it would: desktop
// notifications switched off, or paused from the tray.
std::string balloons_withheld_words(const TrayShared& shared);

// The tooltip for a status line: the program's name, then the status line, cut at tooltip_limit
// UTF-16 code units without splitting a surrogate pair. An empty status line leaves the name alone.
std::u16string tray_tip_text(std::string_view status_line);

// Invoked only from the tray's own event handling, on the UI thread, one at a time. An empty
// function is skipped.
struct TrayCommands {
    std::function<void()> open;
    std::function<void(bool)> pause_toggled;
    std::function<void()> show_settings, restart_connection, quit;
};

struct TrayFlags {
    bool notifications_paused = false, desktop_notifications = true, notify_high = true, notify_max = true;
    bool sound = true;
};

// Held through std::shared_ptr; the last holder's release deletes the icon and destroys the helper window.
class TrayHandle {
public:
    virtual ~TrayHandle();
    TrayHandle(const TrayHandle&) = delete;
    TrayHandle& operator=(const TrayHandle&) = delete;

    std::shared_ptr<TrayShared> shared() const { return shared_; }
    // The HWND of the helper window on Windows; the QSystemTrayIcon on Linux. May be null.
    void* helper_window() const { return helper_window_; }

protected:
    TrayHandle(std::shared_ptr<TrayShared> shared, void* helper_window)
        : shared_(std::move(shared)), helper_window_(helper_window) {}
    void set_helper_window(void* window) { helper_window_ = window; }

private:
    std::shared_ptr<TrayShared> shared_;
    void* helper_window_ = nullptr;
};

// The state a fresh tray starts with: unread 0, the flags as given, no restart request.
std::shared_ptr<TrayShared> make_tray_shared(const TrayFlags& flags);

// Installs the icon and its menu. Called once, on the UI thread (on Linux after the QApplication exists).
Result<std::shared_ptr<TrayHandle>> install_tray(TrayCommands commands, TrayFlags flags);

// Shows `status_line` in the icon's tooltip, after the program's name (tray_tip_text). Called on the UI
// thread. Windows: Shell_NotifyIconW NIM_MODIFY with NIF_TIP | NIF_SHOWTIP (the version-4 protocol hides
// the standard tooltip without NIF_SHOWTIP). Linux: QSystemTrayIcon::setToolTip.
void set_tray_tooltip(TrayHandle& tray, const std::string& text);

// Shows the picture of the shared state's current TrayIconState unless it is shown already, so calling
// it often costs a few atomic reads. Called on the UI thread: by the tray itself after its own commands
// (pause, open, activation), and by the core after it changed the unread count or `connection_lost`.
// Windows: Shell_NotifyIconW NIM_MODIFY with NIF_ICON. Linux: QSystemTrayIcon::setIcon.
void refresh_tray_icon(TrayHandle& tray);

// The drain's hand-over. The shared `sound` flag at the time of showing decides the sound: on Windows
// NIIF_NOSOUND is set exactly when it is off; on Linux the notification carries the "sound-name" hint
// "message-new-instant" when it is on and "suppress-sound" when it is off. On Windows PostMessageW(helper, WM_USER+2,
// 0, request) — ownership passes to the helper window, which releases the request in every case; nothing is posted (and
// the request is released here) when the helper window is null or the post fails. On Linux the same queued hand-over to
// the UI thread, shown as a desktop notification. A click: on Windows NIN_BALLOONUSERCLICK for the balloon the helper
// window last showed (the link is forgotten when that balloon times out or is hidden); on Linux the notification's
// default action, offered only when the request has a url and the daemon lists the "actions" capability.
void post_balloon(const TrayHandle& tray, std::unique_ptr<BalloonRequest> request);

}  // namespace norvane::shell
