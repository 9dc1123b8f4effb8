#include "app/resolve_config.hpp"

#include "common/url.hpp"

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

std::string server_host_of(const std::string& base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed || parsed->host.empty()) return base_url;
    return url::authority_text(*parsed);
}

std::string server_display_name(const ServerConnection& server) {
    bool blank = true;
    for (unsigned char c : server.name)
        if (!std::isspace(c)) blank = false;
    return blank ? server_host_of(server.base_url) : server.name;
}

}  // namespace norvane::app
