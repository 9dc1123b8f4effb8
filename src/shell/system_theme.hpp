#pragma once
// The desktop's own light or dark setting, which the "跟随系统" appearance follows. The platform code
// reads it and reports its changes while the program runs. Windows: AppsUseLightTheme under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize. Linux: the desktop portal's
// "color-scheme", else the toolkit's hint or the GTK theme's name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/result.hpp"

namespace norvane::shell {

// What the desktop asks for. `no_preference` is a desktop that names neither (the portal's 0, a
// Windows without the value); the window then takes its light look, as such a desktop does.
enum class SystemScheme : std::uint8_t { no_preference, light, dark };

std::string_view system_scheme_name(SystemScheme scheme);  // "no_preference", "light", "dark"

// The setting now. Windows: a registry read. Linux: a call to the portal bounded by a short
// timeout, then the fall-backs; it needs a QCoreApplication.
SystemScheme read_system_scheme();

// A running watch; destroying it stops the reports (on Windows it ends and joins its thread).
class SystemSchemeWatch {
public:
    virtual ~SystemSchemeWatch() = default;
    SystemSchemeWatch() = default;
    SystemSchemeWatch(const SystemSchemeWatch&) = delete;
    SystemSchemeWatch& operator=(const SystemSchemeWatch&) = delete;

    // The setting as last read or reported, so that a caller starting a watch need not read it again.
    virtual SystemScheme current() const = 0;
};

// Calls `changed` with the new setting each time it changes, never twice in a row with the same value.
// Windows: from the watch's own thread ("theme-watch"), which waits on RegNotifyChangeKeyValue; the
// caller posts to its UI thread. Linux: on the thread that made the watch (the UI thread), from the
// portal's SettingChanged signal, or the toolkit's own notice where there is no portal. An error when
// nothing can be watched; read_system_scheme still works then.
Result<std::unique_ptr<SystemSchemeWatch>> watch_system_scheme(std::function<void(SystemScheme)> changed);

}  // namespace norvane::shell
