// The user's proxy settings as Windows keeps them for every program (Settings → Network → Proxy,
// Internet Options, group policy): a fixed proxy with its bypass list, automatic detection (WPAD)
// and a PAC script. libcurl does not read them on Windows, so both REST and the stream ask here.
#include <windows.h>
#include <winhttp.h>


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
    HINTERNET session = WinHttpOpen(L"norvane", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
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
    return choose_from_system_settings(target_url, settings, ask_auto_proxy(target_url, settings));
}

}  // namespace norvane::gotify::platform
