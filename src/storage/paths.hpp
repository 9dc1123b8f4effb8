#pragma once
// Where the program keeps its two files: a folder "Norvane" under the user's application-data
// directory. No path at all when not even the current directory can be determined.
#include <filesystem>
#include <optional>

namespace norvane::storage {

std::optional<std::filesystem::path> app_dir();      // base joined with "Norvane"
std::optional<std::filesystem::path> config_path();  // app_dir()/"config.json"
std::optional<std::filesystem::path> state_path();   // app_dir()/"state.json"

}  // namespace norvane::storage
