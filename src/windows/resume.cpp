// Wake-ups reach the tray's helper window as WM_POWERBROADCAST (its procedure calls notify_resume);
// a new network address is reported by NotifyAddrChange, waited for on the thread pool and handed to
// the helper window's thread as a posted message.
#include <functional>
#include <utility>

#include "log/log.hpp"
#include "shell/resume.hpp"
#include "windows/shell_win.hpp"

namespace norvane::windows {
namespace {

std::function<void()>& resume_callback() {
    static std::function<void()> callback;
    return callback;
}

}  // namespace

void notify_resume() {
    if (auto& callback = resume_callback()) {
        log::info("norvane::windows::resume", "resume: woke from sleep");
        callback();
    }
}

}  // namespace norvane::windows

namespace norvane::shell {

void serve_resume(std::function<void()> on_resume) { windows::resume_callback() = std::move(on_resume); }

}  // namespace norvane::shell
