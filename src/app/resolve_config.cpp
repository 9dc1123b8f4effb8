/*
 * Picks the active server out of the stored configuration, if there is one, and derives the text
 * that names a server.
 */
#include "app/resolve_config.hpp"

#include "common/url.hpp"

namespace norvane::app {

ResolvedConfig resolve(const storage::AppConfig& config) {
    ResolvedConfig r{config, std::nullopt};
    const storage::ServerEntry* chosen = nullptr;
    if (config.selected_server) {
        for (const auto& s : config.servers) {
            if (s.id == *config.selected_server) {
                chosen = &s;
                break;
            }
        }
    }
    // A selected id that matches no entry also lands here; with nothing enabled, server stays
    // empty.
    if (!chosen) {
        for (const auto& s : config.servers) {
            if (s.enabled) {
                chosen = &s;
                break;
            }
        }
    }
    // Positional: the first four fields are all strings, so a swapped pair would still compile.
    if (chosen) r.server = ServerConnection{chosen->base_url, chosen->token, chosen->name, chosen->id, chosen->trust};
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
    // Unsigned, since std::isspace is undefined for negative values, which UTF-8 bytes can be as
    // plain char.
    for (unsigned char c : server.name)
        if (!std::isspace(c)) blank = false;
    return blank ? server_host_of(server.base_url) : server.name;
}

}  // namespace norvane::app
