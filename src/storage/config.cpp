#include "storage/config.hpp"

#include "storage/file_io.hpp"
#include "storage/paths.hpp"

namespace norvane::storage {
namespace {

using json::Fields;

Result<ServerEntry> server_from(json::Value v) {
    if (!v.is_object()) return Err(json::expected_error(v, "a server entry object"));
    ServerEntry s;
    Fields f(v);
    bool ok = f.text("id", s.id, Fields::required) && f.text("name", s.name, Fields::required) &&
              f.text("base_url", s.base_url, Fields::required) && f.text("token", s.token, Fields::required) &&
              f.boolean("enabled", s.enabled, Fields::optional);
    if (!ok) return Err(f.error());
    return s;
}

json::Ordered config_layout(const AppConfig& c) {
    json::Ordered servers = json::Ordered::array();
    for (const auto& s : c.servers)
        servers.push_back(json::Ordered{
            {"id", s.id}, {"name", s.name}, {"base_url", s.base_url}, {"token", s.token}, {"enabled", s.enabled}});
    json::Ordered o = json::Ordered::object();
    o["version"] = c.version;
    o["servers"] = std::move(servers);
    o["selected_server"] = c.selected_server ? json::Ordered(*c.selected_server) : json::Ordered(nullptr);
    o["appearance"] = c.appearance;
    o["desktop_notifications"] = c.desktop_notifications;
    o["sound"] = c.sound;
    o["notify_high"] = c.notify_high;
    o["notify_max"] = c.notify_max;
    o["notifications_paused"] = c.notifications_paused;
    o["start_with_windows"] = c.start_with_windows;
    o["start_minimized"] = c.start_minimized;
    o["close_to_tray"] = c.close_to_tray;
    o["load_remote_images"] = c.load_remote_images;
    return o;
}

const StoredFile config_file{
    "norvane::storage::config",
    "config.json",
    &config_path,
    [](std::string_view text) { return config_from_text(text).ok(); },
};

}  // namespace

Result<AppConfig> config_from_text(std::string_view text) {
    auto parsed = parse_object(text, "a configuration object");
    if (!parsed.ok()) return Err(parsed.error());
    const json::Value root = parsed->root();

    AppConfig c;
    Fields f(root);
    bool ok = f.u32("version", c.version, Fields::optional) &&
              f.text_or_null("selected_server", c.selected_server, Fields::optional) &&
              f.text("appearance", c.appearance, Fields::optional) &&
              f.boolean("desktop_notifications", c.desktop_notifications, Fields::optional) &&
              f.boolean("sound", c.sound, Fields::optional) &&
              f.boolean("notify_high", c.notify_high, Fields::optional) &&
              f.boolean("notify_max", c.notify_max, Fields::optional) &&
              f.boolean("notifications_paused", c.notifications_paused, Fields::optional) &&
              f.boolean("start_with_windows", c.start_with_windows, Fields::optional) &&
              f.boolean("start_minimized", c.start_minimized, Fields::optional) &&
              f.boolean("close_to_tray", c.close_to_tray, Fields::optional) &&
              f.boolean("load_remote_images", c.load_remote_images, Fields::optional);
    if (!ok) return Err(f.error());

    if (auto servers = f.value("servers", Fields::optional)) {
        if (!servers->is_array()) return Err(json::expected_error(*servers, "an array of server entries"));
        for (const json::Value item : servers->items()) {
            auto entry = server_from(item);
            if (!entry.ok()) return Err(entry.error());
            c.servers.push_back(std::move(entry).value());
        }
    }
    return c;
}

std::string config_to_text(const AppConfig& config) {
    return layout_text_lossy(config_layout(config));
}

AppConfig load_config() {
    return load_or_defaults<AppConfig>(config_file, config_from_text);
}

Status save_config(const AppConfig& config) {
    return save_text(config_file, layout_text(config_layout(config)));
}

}  // namespace norvane::storage
