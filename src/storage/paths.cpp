/*
 * Builds both file paths from the platform's base directory on each call; a missing base passes
 * through as no value, on which load_or_defaults returns defaults and save_text writes nothing.
 */
#include "storage/paths.hpp"

#include "storage/platform.hpp"

namespace norvane::storage {

std::optional<std::filesystem::path> app_dir() {
    auto base = platform::base_dir();
    if (!base) return std::nullopt;
    return *base / "Norvane";
}

std::optional<std::filesystem::path> config_path() {
    auto dir = app_dir();
    if (!dir) return std::nullopt;
    return *dir / "config.json";
}

std::optional<std::filesystem::path> state_path() {
    auto dir = app_dir();
    if (!dir) return std::nullopt;
    return *dir / "state.json";
}

}  // namespace norvane::storage
