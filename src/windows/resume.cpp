// Wake-ups reach the tray's helper window as WM_POWERBROADCAST (its procedure calls notify_resume).
// A changed network address is reported by NotifyAddrChange: its event is waited for on the thread
// pool and handed to a message-only window of this thread, so the callback runs on the UI thread.
#include <winsock2.h>
#include <iphlpapi.h>

#include <functional>
#include <utility>

#include "log/log.hpp"
#include "shell/resume.hpp"
#include "windows/shell_win.hpp"

namespace norvane::windows {
namespace {

constexpr log::Logger logger{"norvane::windows::resume"};

std::function<void()>& resume_callback() {
    static std::function<void()> callback;
    return callback;
}

// Lives for the rest of the process once started; the pool's wait is never cancelled.
struct AddressWatch {
    HWND window = nullptr;
    OVERLAPPED overlapped{};
    HANDLE notify_handle = nullptr;
    HANDLE wait = nullptr;
    bool armed = false;
};
AddressWatch address_watch;

bool arm() {
    address_watch.notify_handle = nullptr;
    const DWORD r = NotifyAddrChange(&address_watch.notify_handle, &address_watch.overlapped);
    address_watch.armed = r == ERROR_IO_PENDING;
    if (!address_watch.armed)
        logger.debug("resume: NotifyAddrChange unavailable; network changes are not noticed",
                     {{"error", static_cast<unsigned long>(r == NO_ERROR ? WSAGetLastError() : r)}});
    return address_watch.armed;
}

VOID CALLBACK address_changed(PVOID, BOOLEAN) {
    PostMessageW(address_watch.window, address_changed_message, 0, 0);
}

LRESULT CALLBACK resume_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != address_changed_message) return DefWindowProcW(hwnd, message, wparam, lparam);
    // A network coming up changes several addresses at once: one reconnect for the burst.
    MSG more;
    while (PeekMessageW(&more, hwnd, address_changed_message, address_changed_message, PM_REMOVE)) {}
    if (address_watch.armed) arm();
    if (auto& callback = resume_callback()) {
        logger.info("resume: network address changed");
        callback();
    }
    return 0;
}

void start_address_watch() {
    if (address_watch.window) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = resume_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = resume_class_name;
    RegisterClassExW(&wc);
    address_watch.window =
        CreateWindowExW(0, resume_class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!address_watch.window) {
        logger.debug("resume: no window for network changes", {{"error", static_cast<unsigned long>(GetLastError())}});
        return;
    }
    address_watch.overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!address_watch.overlapped.hEvent || !arm()) return;
    if (!RegisterWaitForSingleObject(&address_watch.wait, address_watch.overlapped.hEvent, address_changed, nullptr,
                                     INFINITE, WT_EXECUTEDEFAULT))
        logger.debug("resume: RegisterWaitForSingleObject failed",
                     {{"error", static_cast<unsigned long>(GetLastError())}});
}

}  // namespace

void notify_resume() {
    if (auto& callback = resume_callback()) {
        logger.info("resume: woke from sleep");
        callback();
    }
}

}  // namespace norvane::windows

namespace norvane::shell {

void serve_resume(std::function<void()> on_resume) {
    windows::resume_callback() = std::move(on_resume);
    windows::start_address_watch();
}

}  // namespace norvane::shell
