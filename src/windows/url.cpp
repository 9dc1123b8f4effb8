#include "log/log.hpp"
#include "shell/url.hpp"
#include "windows/shell_win.hpp"

namespace norvane::windows {
namespace {
hooks::ShellExecuteFn shell_execute = ::ShellExecuteW;
}

namespace hooks {
ShellExecuteFn set_shell_execute(ShellExecuteFn fn) {
    return std::exchange(shell_execute, fn ? fn : ::ShellExecuteW);
}
}  // namespace hooks

}  // namespace norvane::windows

namespace norvane::shell {

Status open_url(std::string_view url) {
    constexpr log::Logger logger{"norvane::windows::url"};
    if (auto checked = check_openable_url(url, logger.target()); !checked) return checked;
    // The shell gets the text as the caller spelled it, not a normalised form.
    std::wstring file = windows::wide(url);
    auto code = reinterpret_cast<INT_PTR>(
        windows::shell_execute(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code <= 32) {
        logger.warn("url: ShellExecuteW failed", {{"code", static_cast<long long>(code)}});
        return Err("ShellExecuteW failed: code=" + std::to_string(code));
    }
    return ok_status();
}

}  // namespace norvane::shell
