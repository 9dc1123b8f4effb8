#pragma once
// Crash-safe replacement of a whole file: a reader, or a crash, at any moment sees either the
// old complete file or the new complete file.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace norvane::storage {

// Writes `text` to the sibling "<target>.tmp" (so config.json.tmp), truncating a left-over one,
// flushes it to the disk, and renames it over `target`. The folder must exist. On failure the
// target keeps its previous content; a temporary file that could not be written whole (a full
// disk) is removed, one that could not be renamed remains.
Status write_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace norvane::storage
