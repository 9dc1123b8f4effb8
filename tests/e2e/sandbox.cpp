#include "e2e/sandbox.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace norvane::e2e {

Sandbox::Sandbox(const std::filesystem::path& base, const std::string& name) : root_(base / name) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(appdata());
    std::filesystem::create_directories(root_ / "xdg-config");
    char runtime[] = "/tmp/norvane-e2e-XXXXXX";  // mkdtemp makes it 0700
    if (::mkdtemp(runtime)) runtime_ = runtime;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
}

std::map<std::string, std::string> Sandbox::norvane_env() const {
    return {
        {"APPDATA", appdata().string()},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"XDG_CONFIG_HOME", (root_ / "xdg-config").string()},
        {"NO_COLOR", "1"},
        {"NORVANE_LOG", "debug"},
        {"QT_QPA_PLATFORM", "xcb"},
        // One logical pixel is one screen pixel, so the layout's numbers are positions on screen.
        {"QT_ENABLE_HIGHDPI_SCALING", "0"},
        {"QT_SCALE_FACTOR", ""},
        {"QT_SCREEN_SCALE_FACTORS", ""},
        {"QT_FONT_DPI", "96"},
    };
}

void Sandbox::write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::optional<std::string> Sandbox::read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<nlohmann::json> Sandbox::read_json(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

nlohmann::ordered_json config_with_server(const std::string& base_url, const std::string& token,
                                          const nlohmann::ordered_json& overrides) {
    nlohmann::ordered_json config = {
        {"version", 1},
        {"servers", nlohmann::ordered_json::array({{{"id", "local"},
                                                    {"name", "Local test server"},
                                                    {"base_url", base_url},
                                                    {"token", token},
                                                    {"enabled", true}}})},
        {"selected_server", "local"},
        {"appearance", "dark"},
        {"desktop_notifications", true},
        {"sound", true},
        {"notify_high", true},
        {"notify_max", true},
        {"notifications_paused", false},
        {"start_with_windows", false},
        {"start_minimized", false},
        {"close_to_tray", true},
    };
    for (const auto& [key, value] : overrides.items()) config[key] = value;
    return config;
}

nlohmann::ordered_json state_json(int width, int height, const std::string& theme, long long last_message_id) {
    return {{"version", 1},
            {"last_window_width", width},
            {"last_window_height", height},
            {"last_theme", theme},
            {"last_message_id", last_message_id}};
}

}  // namespace norvane::e2e
