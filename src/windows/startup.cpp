/*
 * Turns starting with Windows on or off by writing or deleting one value under the current user's
 * Run key. Writing first finds the path of the running program, then stores it in quotes as the
 * command. Both directions open and close the key themselves and keep no state between calls, and
 * a failed step comes back as an Err with the system's code.
 */
#include <optional>

#include "log/log.hpp"
#include "shell/startup.hpp"
#include "windows/shell_win.hpp"

namespace norvane::shell {
namespace {

constexpr log::Logger logger{"norvane::windows::startup"};
constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t value_name[] = L"Norvane";

std::optional<std::wstring> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        // A result that fills the buffer was cut off, so the size doubles from 260 to 520 and on
        // to 33280, the last one tried.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    // A path with unpaired surrogates is not text; it would not survive as UTF-8 in the log either.
    if (windows::wide(windows::narrow(buffer)) != buffer) return std::nullopt;
    return buffer;
}

Status write_entry() {
    auto path = executable_path();
    if (!path) return Err("startup: executable path unknown");
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) {
        logger.warn("startup: RegOpenKeyExW failed", {{"error", rc}});
        return Err("RegOpenKeyExW failed: err=" + std::to_string(rc));
    }
    // The quotes keep a path with spaces in one piece when the command line is split.
    std::wstring data = L"\"" + *path + L"\"";
    // The size is in bytes and includes the terminator: 10 characters are stored as 22 bytes.
    rc = RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        logger.warn("startup: RegSetValueExW failed", {{"error", rc}});
        return Err("RegSetValueExW failed: err=" + std::to_string(rc));
    }
    logger.info("startup: HKCU Run entry written", {{"path", windows::narrow(*path)}});
    return ok_status();
}

Status remove_entry() {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_WRITE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return ok_status();  // no Run key, nothing to remove
    if (rc != ERROR_SUCCESS) return Err("RegOpenKeyExW failed: err=" + std::to_string(rc));
    rc = RegDeleteValueW(key, value_name);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Err("RegDeleteValueW failed: err=" + std::to_string(rc));
    return ok_status();
}

}  // namespace

Status set_start_with_windows(bool enable) {
    return enable ? write_entry() : remove_entry();
}

}  // namespace norvane::shell
