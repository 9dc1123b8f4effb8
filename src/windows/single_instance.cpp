#include "log/log.hpp"
#include "shell/single_instance.hpp"
#include "windows/shell_win.hpp"

namespace norvane::shell {
namespace {
constexpr log::Logger logger{"norvane::windows::single_instance"};
}

bool acquire_single_instance() {
    HANDLE mutex = CreateMutexExW(nullptr, windows::single_instance_mutex_name, 0, MUTEX_ALL_ACCESS);
    DWORD error = GetLastError();
    if (!mutex) {
        logger.warn("single_instance: CreateMutexW failed", {{"error", static_cast<unsigned long>(error)}});
        return false;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    // The open handle is the marker; the system drops it when the process ends.
    return true;
}

void activate_existing() {
    if (HWND helper = FindWindowW(windows::tray_class_name, nullptr)) {
        if (UINT message = RegisterWindowMessageW(windows::activation_message_name))
            SendMessageW(helper, message, 0, 0);
    } else {
        logger.warn(
            "activate_existing: tray helper window not found; existing instance may be mid-startup or in a "
            "different session");
    }
    // The process the user just started may move the foreground; the running instance may not.
    if (HWND main = FindWindowW(nullptr, windows::main_window_title)) {
        ShowWindow(main, SW_RESTORE);
        ShowWindow(main, SW_SHOWNORMAL);
        SetForegroundWindow(main);
    }
}

void serve_activation(std::function<void()>) {}

}  // namespace norvane::shell
