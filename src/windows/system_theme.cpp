// The Windows light or dark setting for applications: AppsUseLightTheme (a DWORD, 0 dark, else light)
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, which the Settings app
// writes. Its changes are watched with RegNotifyChangeKeyValue on a thread of the watch's own.
#include <windows.h>

#include <atomic>
#include <thread>
#include <utility>

#include "common/thread_name.hpp"
#include "log/log.hpp"
#include "shell/system_theme.hpp"

namespace norvane::windows {
namespace {

constexpr log::Logger logger{"norvane::windows::system_theme"};

constexpr wchar_t personalize_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Watched while Personalize does not exist yet (a fresh profile, a Wine prefix): its creation below
// is a change of this tree.
constexpr wchar_t parent_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

shell::SystemScheme scheme_of(HKEY key) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return shell::SystemScheme::no_preference;
    return value == 0 ? shell::SystemScheme::dark : shell::SystemScheme::light;
}

shell::SystemScheme read_scheme() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, personalize_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return shell::SystemScheme::no_preference;
    const shell::SystemScheme scheme = scheme_of(key);
    RegCloseKey(key);
    return scheme;
}

struct HandleCloser {
    HANDLE handle = nullptr;
    ~HandleCloser() {
        if (handle) CloseHandle(handle);
    }
};

class RegistryWatch final : public shell::SystemSchemeWatch {
public:
    RegistryWatch(std::function<void(shell::SystemScheme)> changed, HANDLE stop, HANDLE change)
        : changed_(std::move(changed)), stop_{stop}, change_{change}, last_(read_scheme()) {
        thread_ = std::thread([this] { run(); });
    }
    ~RegistryWatch() override {
        SetEvent(stop_.handle);
        thread_.join();
    }
    shell::SystemScheme current() const override { return last_.load(); }

private:
    // Opens the key to watch: Personalize when it exists, else its parent's tree. Null when neither opens.
    HKEY open_watched(bool& whole_tree) {
        HKEY key = nullptr;
        whole_tree = false;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, personalize_key, 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) return key;
        whole_tree = true;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, parent_key, 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) return key;
        return nullptr;
    }

    // Each round arms the notification first and reads the value after, so that no write falls between
    // a read and the next wait.
    void run() {
        name_this_thread("theme-watch");
        HKEY key = nullptr;
        bool whole_tree = false;
        while (true) {
            if (!key) key = open_watched(whole_tree);
            if (!key) {
                logger.warn("system_theme: no registry key to watch; the setting is read once only");
                break;
            }
            const LONG armed =
                RegNotifyChangeKeyValue(key, whole_tree ? TRUE : FALSE,
                                        REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, change_.handle, TRUE);
            if (armed != ERROR_SUCCESS) {
                logger.warn("system_theme: RegNotifyChangeKeyValue failed", {{"error", static_cast<long>(armed)}});
                break;
            }
            report(read_scheme());
            HANDLE waits[] = {stop_.handle, change_.handle};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                RegCloseKey(key);
                return;
            }
            // Personalize may have appeared under the watched tree, or the watched key been deleted:
            // open it afresh.
            RegCloseKey(key);
            key = nullptr;
        }
        if (key) RegCloseKey(key);
        WaitForSingleObject(stop_.handle, INFINITE);
    }

    void report(shell::SystemScheme now) {
        if (now == last_) return;
        last_ = now;
        logger.info("system_theme: changed", {{"scheme", std::string(shell::system_scheme_name(now))}});
        changed_(now);
    }

    std::function<void(shell::SystemScheme)> changed_;
    HandleCloser stop_, change_;
    std::atomic<shell::SystemScheme> last_;  // written by the watch's thread
    std::thread thread_;
};

}  // namespace
}  // namespace norvane::windows

namespace norvane::shell {

SystemScheme read_system_scheme() {
    return windows::read_scheme();
}

Result<std::unique_ptr<SystemSchemeWatch>> watch_system_scheme(std::function<void(SystemScheme)> changed) {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE change = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!stop || !change) {
        const DWORD error = GetLastError();
        if (stop) CloseHandle(stop);
        if (change) CloseHandle(change);
        return Err("CreateEventW failed: err=" + std::to_string(error));
    }
    return std::unique_ptr<SystemSchemeWatch>(
        std::make_unique<windows::RegistryWatch>(std::move(changed), stop, change));
}

}  // namespace norvane::shell
