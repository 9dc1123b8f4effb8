#include <array>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "log/log.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"
#include "shell/url.hpp"
#include "windows/icon_ids.h"
#include "windows/shell_win.hpp"

namespace norvane::windows {
namespace {

constexpr log::Logger logger{"norvane::windows::tray"};

hooks::TrackPopupMenuExFn track_popup_menu = ::TrackPopupMenuEx;
hooks::ShellNotifyIconFn shell_notify_icon = ::Shell_NotifyIconW;

struct TrayContext {
    std::shared_ptr<shell::TrayShared> shared;
    shell::TrayCommands commands;
    UINT activation_message = 0;
    // The link of the balloon on screen. The legacy balloon API names no balloon in its events, so this
    // is the last one shown; its time-out or hiding forgets the link, so that a late click opens nothing
    // rather than another message's link.
    std::string showing_link;

    // One picture per TrayIconState, loaded once from the program's resources at the small-icon size,
    // and the state the icon shows now.
    std::array<HICON, 4> pictures{};
    std::array<bool, 4> owned{};  // loaded here, so destroyed with the tray (the system's icon is shared)
    shell::TrayIconState shown = shell::TrayIconState::plain;

    // The helper window is found by its class name, so any process can post it WM_USER+2 with any
    // lParam: only addresses handed over by post_balloon are taken as requests.
    std::mutex pending_mutex;
    std::unordered_set<shell::BalloonRequest*> pending;

    void add(shell::BalloonRequest* r) {
        std::lock_guard lock(pending_mutex);
        pending.insert(r);
    }
    bool forget(shell::BalloonRequest* r) {
        std::lock_guard lock(pending_mutex);
        return pending.erase(r) != 0;
    }
    std::unique_ptr<shell::BalloonRequest> take(shell::BalloonRequest* r) {
        return forget(r) ? std::unique_ptr<shell::BalloonRequest>(r) : nullptr;
    }
};

template <std::size_t N>
void copy_units(wchar_t (&dest)[N], const std::u16string& text) {
    const std::size_t n = text.size() < N ? text.size() : N - 1;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), dest);
    dest[n] = L'\0';
}

template <std::size_t N>
void copy_limited(wchar_t (&dest)[N], std::string_view utf8, std::size_t limit) {
    copy_units(dest, utf16_limited(utf8, limit < N ? limit : N - 1));
}

// The version-4 protocol hides the standard tooltip of an icon whose update lacks NIF_SHOWTIP, so every
// update carries it.
constexpr UINT with_tip(UINT flags) {
    return flags | NIF_SHOWTIP;
}

NOTIFYICONDATAW icon_data(HWND hwnd) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = hwnd;
    nid.uID = tray_icon_id;
    return nid;
}

void load_pictures(TrayContext& ctx, HINSTANCE instance) {
    constexpr int ids[] = {NORVANE_ICON_PLAIN, NORVANE_ICON_UNREAD, NORVANE_ICON_PAUSED, NORVANE_ICON_LOST};
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    for (std::size_t i = 0; i < ctx.pictures.size(); ++i) {
        ctx.pictures[i] = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ids[i]), IMAGE_ICON, cx, cy, 0));
        ctx.owned[i] = ctx.pictures[i] != nullptr;
    }
    if (!ctx.pictures[0]) {
        // A program built without its resource file: the system's generic icon for every state.
        logger.debug("tray: no icon resource in the program, using the system's application icon");
        ctx.pictures[0] = LoadIconW(nullptr, IDI_APPLICATION);
        if (!ctx.pictures[0]) logger.warn("tray: LoadIconW(IDI_APPLICATION) returned NULL");
    }
    for (auto& picture : ctx.pictures)
        if (!picture) picture = ctx.pictures[0];
}

HICON picture_of(const TrayContext& ctx, shell::TrayIconState state) {
    return ctx.pictures[static_cast<std::size_t>(state)];
}

// The icon follows the shared state; nothing is sent while the state is the one shown.
void refresh_picture(HWND hwnd, TrayContext& ctx) {
    const shell::TrayIconState state = shell::tray_icon_state(*ctx.shared);
    if (state == ctx.shown) return;
    ctx.shown = state;
    NOTIFYICONDATAW nid = icon_data(hwnd);
    nid.uFlags = with_tip(NIF_ICON);
    nid.hIcon = picture_of(ctx, state);
    if (!shell_notify_icon(NIM_MODIFY, &nid))
        logger.debug("tray: icon picture update failed", {{"state", std::string(shell::tray_icon_name(state))}});
}

void show_menu(HWND hwnd, TrayContext& ctx) {
    HMENU menu = CreatePopupMenu();
    if (!menu) {
        logger.warn("tray: CreatePopupMenu failed");
        return;
    }
    for (const auto& entry : shell::tray_menu(*ctx.shared)) {
        if (entry.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING | (entry.grayed ? MF_GRAYED : 0) | (entry.checked ? MF_CHECKED : 0);
        AppendMenuW(menu, flags, entry.id, wide(entry.text).c_str());
    }
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(hwnd);
    POINT at{};
    GetCursorPos(&at);
    auto id =
        static_cast<std::uint32_t>(track_popup_menu(menu, TPM_RETURNCMD | TPM_BOTTOMALIGN, at.x, at.y, hwnd, nullptr));
    shell::dispatch_menu_id(id, *ctx.shared, ctx.commands);
    DestroyMenu(menu);
}

void show_balloon(HWND hwnd, TrayContext& ctx, LPARAM lparam) {
    auto* raw = reinterpret_cast<shell::BalloonRequest*>(lparam);
    if (!raw) return;
    auto request = ctx.take(raw);
    if (!request) {
        logger.debug("tray: ignoring a balloon request that was not handed over by this process");
        return;
    }
    NOTIFYICONDATAW nid = icon_data(hwnd);
    nid.uFlags = with_tip(NIF_INFO);
    copy_limited(nid.szInfoTitle, request->title, shell::balloon_title_limit);
    copy_limited(nid.szInfo, request->body, shell::balloon_text_limit);
    // The balloon's own sound is the platform's notification sound; NIIF_NOSOUND is its only switch.
    nid.dwInfoFlags = request->level | (ctx.shared->sound.load() ? 0 : NIIF_NOSOUND);
    if (!shell_notify_icon(NIM_MODIFY, &nid)) {
        logger.warn("tray: Shell_NotifyIconW NIM_MODIFY returned 0 (toast failed)", {{"title", request->title}});
        return;  // the balloon before it, if any, is still the one on screen
    }
    ctx.showing_link = std::move(request->url);
}

// The balloon's own events, which the version-4 protocol sends with the icon's callback message.
bool balloon_event(TrayContext& ctx, LPARAM lparam) {
    switch (LOWORD(lparam)) {
        case NIN_BALLOONUSERCLICK: {
            std::string link = std::exchange(ctx.showing_link, {});
            if (link.empty()) return true;
            logger.info("tray: balloon clicked, opening its link", {{"url", link}});
            if (auto opened = shell::open_url(link); !opened)
                logger.warn("tray: balloon link not opened", {{"error", opened.error()}});
            return true;
        }
        case NIN_BALLOONTIMEOUT:
        case NIN_BALLOONHIDE: ctx.showing_link.clear(); return true;
        default: return false;
    }
}

shell::IconEvent icon_event(LPARAM lparam) {
    switch (LOWORD(lparam)) {
        case WM_LBUTTONDBLCLK: return shell::IconEvent::double_click;
        case WM_RBUTTONUP: return shell::IconEvent::context_menu;
        default: return shell::IconEvent::other;
    }
}

LRESULT CALLBACK tray_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // The context arrives with the window's creation, so it is in place before any later message.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* ctx = reinterpret_cast<TrayContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!ctx) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (ctx->activation_message != 0 && message == ctx->activation_message) {
        shell::dispatch_activation(*ctx->shared, ctx->commands);
        refresh_picture(hwnd, *ctx);
        return 0;
    }
    switch (message) {
        case WM_DESTROY: return 0;
        case WM_COMMAND:
            shell::dispatch_menu_id(LOWORD(wparam), *ctx->shared, ctx->commands);
            refresh_picture(hwnd, *ctx);
            return 0;
        case tray_icon_message:
            if (balloon_event(*ctx, lparam)) return 0;
            if (shell::dispatch_icon_event(icon_event(lparam), *ctx->shared, ctx->commands) ==
                shell::IconAction::show_menu)
                show_menu(hwnd, *ctx);
            refresh_picture(hwnd, *ctx);
            return 0;
        case tray_balloon_message: show_balloon(hwnd, *ctx, lparam); return 0;
        case WM_POWERBROADCAST:
            // Sent once the system runs again after sleep or hibernation, whatever woke it.
            if (wparam == PBT_APMRESUMEAUTOMATIC) notify_resume();
            return TRUE;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

class WinTray final : public shell::TrayHandle {
public:
    WinTray(HWND hwnd, HINSTANCE instance, std::unique_ptr<TrayContext> ctx)
        : TrayHandle(ctx->shared, hwnd), hwnd_(hwnd), instance_(instance), ctx_(std::move(ctx)) {}

    ~WinTray() override {
        NOTIFYICONDATAW nid = icon_data(hwnd_);
        shell_notify_icon(NIM_DELETE, &nid);
        // Requests still queued would be dropped with the window unreleased.
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, tray_balloon_message, tray_balloon_message, PM_REMOVE))
            ctx_->take(reinterpret_cast<shell::BalloonRequest*>(msg.lParam));
        DestroyWindow(hwnd_);
        UnregisterClassW(tray_class_name, instance_);
        for (auto* r : ctx_->pending) delete r;
        for (std::size_t i = 0; i < ctx_->pictures.size(); ++i)
            if (ctx_->owned[i]) DestroyIcon(ctx_->pictures[i]);
    }

    TrayContext& context() const { return *ctx_; }

private:
    HWND hwnd_;
    HINSTANCE instance_;
    std::unique_ptr<TrayContext> ctx_;
};

}  // namespace

namespace hooks {
TrackPopupMenuExFn set_track_popup_menu(TrackPopupMenuExFn fn) {
    return std::exchange(track_popup_menu, fn ? fn : ::TrackPopupMenuEx);
}
ShellNotifyIconFn set_shell_notify_icon(ShellNotifyIconFn fn) {
    return std::exchange(shell_notify_icon, fn ? fn : ::Shell_NotifyIconW);
}
}  // namespace hooks

}  // namespace norvane::windows

namespace norvane::shell {

Result<std::shared_ptr<TrayHandle>> install_tray(TrayCommands commands, TrayFlags flags) {
    using namespace norvane::windows;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = tray_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = tray_class_name;
    if (!RegisterClassExW(&wc)) return Err("RegisterClassExW failed: err=" + std::to_string(GetLastError()));

    auto ctx = std::make_unique<TrayContext>();
    ctx->shared = make_tray_shared(flags);
    ctx->commands = std::move(commands);
    ctx->activation_message = RegisterWindowMessageW(activation_message_name);

    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, tray_class_name, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                nullptr, nullptr, instance, ctx.get());
    if (!hwnd) {
        DWORD error = GetLastError();
        UnregisterClassW(tray_class_name, instance);
        return Err("CreateWindowExW failed: err=" + std::to_string(error));
    }

    NOTIFYICONDATAW nid = icon_data(hwnd);
    nid.uFlags = with_tip(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    nid.uCallbackMessage = tray_icon_message;
    load_pictures(*ctx, instance);
    ctx->shown = tray_icon_state(*ctx->shared);
    nid.hIcon = picture_of(*ctx, ctx->shown);
    copy_limited(nid.szTip, tray_tooltip, tooltip_limit);
    if (!shell_notify_icon(NIM_ADD, &nid)) logger.warn("tray: Shell_NotifyIconW NIM_ADD returned 0");
    nid.uVersion = NOTIFYICON_VERSION_4;
    shell_notify_icon(NIM_SETVERSION, &nid);

    return std::shared_ptr<TrayHandle>(std::make_shared<WinTray>(hwnd, instance, std::move(ctx)));
}

void refresh_tray_icon(TrayHandle& tray) {
    using namespace norvane::windows;
    auto* win = dynamic_cast<WinTray*>(&tray);
    auto hwnd = static_cast<HWND>(tray.helper_window());
    if (win && hwnd) refresh_picture(hwnd, win->context());
}

void set_tray_tooltip(TrayHandle& tray, const std::string& text) {
    using namespace norvane::windows;
    auto hwnd = static_cast<HWND>(tray.helper_window());
    if (!hwnd) return;
    NOTIFYICONDATAW nid = icon_data(hwnd);
    nid.uFlags = with_tip(NIF_TIP);
    copy_units(nid.szTip, tray_tip_text(text));
    if (!shell_notify_icon(NIM_MODIFY, &nid)) logger.debug("tray: tooltip update failed");
}

void post_balloon(const TrayHandle& tray, std::unique_ptr<BalloonRequest> request) {
    using namespace norvane::windows;
    auto* win = dynamic_cast<const WinTray*>(&tray);
    auto hwnd = static_cast<HWND>(tray.helper_window());
    if (!request || !win || !hwnd) return;
    BalloonRequest* raw = request.get();
    win->context().add(raw);
    if (!PostMessageW(hwnd, tray_balloon_message, 0, reinterpret_cast<LPARAM>(raw))) {
        logger.debug("tray: PostMessageW failed", {{"error", static_cast<unsigned long>(GetLastError())}});
        win->context().forget(raw);
        return;
    }
    request.release();
}

}  // namespace norvane::shell
