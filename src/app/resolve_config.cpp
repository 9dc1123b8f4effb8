#include "app/resolve_config.hpp"

#include <cctype>

namespace norvane::app {

ResolvedConfig resolve(const storage::AppConfig& config) {
    ResolvedConfig r;
    r.appearance = config.appearance;
    const storage::ServerEntry* chosen = nullptr;
    if (config.selected_server) {
        for (const auto& s : config.servers) {
            if (s.id == *config.selected_server) {
                chosen = &s;
                break;
            }
        }
    }
    if (!chosen) {
        for (const auto& s : config.servers) {
            if (s.enabled) {
                chosen = &s;
                break;
            }
        }
    }
    if (chosen) r.server = ServerConnection{chosen->base_url, chosen->token, chosen->name};
    r.desktop_notifications = config.desktop_notifications;
    r.sound = config.sound;
    r.notify_high = config.notify_high;
    r.notify_max = config.notify_max;
    r.notifications_paused = config.notifications_paused;
    r.start_with_windows = config.start_with_windows;
    r.start_minimized = config.start_minimized;
    r.close_to_tray = config.close_to_tray;
    return r;
}

ResolvedConfig resolve_config() {
    return resolve(storage::load_config());
}

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

}  // namespace

std::string server_host_of(const std::string& base_url) {
    auto sep = base_url.find("://");
    if (sep == std::string::npos || sep == 0) return base_url;
    std::string scheme = lower(base_url.substr(0, sep));
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return base_url;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return base_url;

    std::string authority = base_url.substr(sep + 3);
    auto end = authority.find_first_of("/?#");
    if (end != std::string::npos) authority.resize(end);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);

    std::string host;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return base_url;
        host = authority.substr(0, close + 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return base_url;
            port = rest.substr(1);
        }
    } else {
        auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (host.empty()) return base_url;
    for (unsigned char c : host)
        if (c <= 0x20 || c == '<' || c == '>' || c == '\\' || c == '^' || c == '|' || c == '%') return base_url;

    std::string shown = lower(host);
    if (!port.empty()) {
        if (port.size() > 5) return base_url;
        long value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return base_url;
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return base_url;
        if (value != default_port(scheme)) shown += ":" + std::to_string(value);
    }
    return shown;
}

std::string server_display_name(const ServerConnection& server) {
    bool blank = true;
    for (unsigned char c : server.name)
        if (!std::isspace(c)) blank = false;
    return blank ? server_host_of(server.base_url) : server.name;
}

}  // namespace norvane::app
