#pragma once
// One run's private files: APPDATA (config.json and state.json under Norvane/), XDG config for
// the autostart entry, and the run's transcripts and screenshots, all under one folder of the
// build tree; and a 0700 runtime folder for the single-instance socket, under /tmp because a
// socket path must stay short (108 bytes), or the program falls back to one name per user.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace norvane::e2e {

class Sandbox {
public:
    // Creates (after wiping) `base`/`name`.
    Sandbox(const std::filesystem::path& base, const std::string& name);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path appdata() const { return root_ / "appdata"; }
    std::filesystem::path config_path() const { return appdata() / "Norvane" / "config.json"; }
    std::filesystem::path state_path() const { return appdata() / "Norvane" / "state.json"; }
    std::filesystem::path file(const std::string& name) const { return root_ / name; }
    // The private 0700 runtime folder (XDG_RUNTIME_DIR of the program).
    const std::filesystem::path& runtime() const { return runtime_; }

    // The environment a user's start of norvane gets here (plus the desktop's DISPLAY and bus).
    std::map<std::string, std::string> norvane_env() const;

    static void write_text(const std::filesystem::path& path, const std::string& text);
    static std::optional<std::string> read_text(const std::filesystem::path& path);
    // Empty when the file is missing or not JSON.
    static std::optional<nlohmann::json> read_json(const std::filesystem::path& path);

private:
    std::filesystem::path root_;
    std::filesystem::path runtime_;
};

// A config.json with one enabled server, selected, and the defaults for everything else;
// `overrides` replaces top-level keys.
nlohmann::ordered_json config_with_server(const std::string& base_url, const std::string& token,
                                          const nlohmann::ordered_json& overrides = nlohmann::ordered_json::object());

nlohmann::ordered_json state_json(int width, int height, const std::string& theme, long long last_message_id);

}  // namespace norvane::e2e
