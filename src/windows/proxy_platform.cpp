// The user's proxy settings as Windows keeps them for every program (Settings → Network → Proxy,
// Internet Options, group policy): a fixed proxy with its bypass list, automatic detection (WPAD)
// and a PAC script. libcurl does not read them on Windows, so both REST and the stream ask here.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "gotify/proxy.hpp"
#include "windows/wide.hpp"

namespace norvane::gotify::platform {
namespace {

std::string take(LPWSTR text) {
    if (!text) return {};
    std::string out = windows::narrow(text);
    GlobalFree(text);
    return out;
}

// WinHttpGetProxyForUrl's answer: the proxy list, "DIRECT" when the script says so, none when
// neither detection nor the script gave an answer (then the fixed settings apply).
std::optional<std::string> ask_auto_proxy(std::string_view target_url, const SystemProxySettings& settings) {
    if (!settings.auto_detect && settings.auto_config_url.empty()) return std::nullopt;
    HINTERNET session =
        WinHttpOpen(L"norvane", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return std::nullopt;
    // Fetching and running a script must not hold a connection attempt up for long.
    WinHttpSetTimeouts(session, 5000, 5000, 5000, 5000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    const std::wstring script = windows::wide(settings.auto_config_url);
    if (!settings.auto_config_url.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    // The script sees the server's URL with the http(s) scheme, as a browser would ask it.
    std::string asked(target_url);
    if (asked.rfind("wss://", 0) == 0) asked = "https://" + asked.substr(6);
    if (asked.rfind("ws://", 0) == 0) asked = "http://" + asked.substr(5);
    const std::wstring url = windows::wide(asked);
    WINHTTP_PROXY_INFO info{};
    std::optional<std::string> answer;
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
        std::string list = take(info.lpszProxy);
        take(info.lpszProxyBypass);
        answer = info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY || list.empty() ? std::string("DIRECT") : list;
    }
    WinHttpCloseHandle(session);
    return answer;
}

// Automatic detection asks the network (DHCP, DNS for "wpad") and a script is fetched and run:
// each answer is kept for a few minutes, so that a reconnecting stream and a page of pictures do
// not ask again for every connection. Settings that change are seen at once (they are part of
// the key); a network that changes is seen when the answer expires.
std::optional<std::string> cached_auto_proxy(std::string_view target_url, const SystemProxySettings& settings) {
    using Clock = std::chrono::steady_clock;
    constexpr auto keep = std::chrono::minutes(5);
    struct Entry {
        Clock::time_point at;
        std::optional<std::string> answer;
    };
    static std::mutex mutex;
    static std::map<std::string, Entry> answers;
    const std::string key =
        std::string(settings.auto_detect ? "1" : "0") + settings.auto_config_url + "\n" + std::string(target_url);
    {
        std::lock_guard lock(mutex);
        if (auto it = answers.find(key); it != answers.end() && Clock::now() - it->second.at < keep)
            return it->second.answer;
    }
    auto answer = ask_auto_proxy(target_url, settings);
    std::lock_guard lock(mutex);
    if (answers.size() > 256) answers.clear();
    answers[key] = Entry{Clock::now(), answer};
    return answer;
}

}  // namespace

SystemProxySettings system_proxy_settings() {
    SystemProxySettings settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    settings.auto_detect = config.fAutoDetect != FALSE;
    settings.auto_config_url = take(config.lpszAutoConfigUrl);
    settings.proxy = take(config.lpszProxy);
    settings.bypass = take(config.lpszProxyBypass);
    return settings;
}

Result<ProxyChoice> system_proxy(std::string_view target_url) {
    const SystemProxySettings settings = system_proxy_settings();
    return choose_from_system_settings(target_url, settings, cached_auto_proxy(target_url, settings));
}

}  // namespace norvane::gotify::platform
