#pragma once
// What storage needs from the operating system, implemented once per platform in
// src/linux/storage_platform.cpp and src/windows/storage_platform.cpp. Error texts start with
// the operation and the path and end with the system's own description.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::storage::platform {

// The directory that holds the "Norvane" folder: APPDATA as it is (an empty value gives an empty
// base). Without APPDATA, Linux uses $XDG_CONFIG_HOME or ~/.config; both then fall back to the
// current directory, and without that there is no base.
std::optional<std::filesystem::path> base_dir();

// Creates one folder whose parent exists, or accepts an existing one; on Linux the folder ends up
// readable by its owner only (an existing folder of the user with a wider mode is narrowed).
Status make_folder(const std::filesystem::path& folder);

// The largest file read. Both files are a few kilobytes; a larger one is damaged, or no file of
// this program (a link to a device, a log written over it).
inline constexpr std::size_t max_file_bytes = 1024 * 1024;

// What reading a stored file found: its text, no file at all, or something that is not read
// because it is no regular file (a FIFO, a device, a socket) or larger than `max_file_bytes`.
// It is opened without blocking (a FIFO with no writer must not hold up the start) and checked
// before a byte is read.
struct Contents {
    enum class Kind { text, missing, refused };
    Kind kind = Kind::missing;
    std::string text;  // the text; for a refusal, why ("not a regular file", "larger than ...")
};

// An error when it cannot be opened or read (no access, a folder).
Result<Contents> read_whole(const std::filesystem::path& file);

// Creates or truncates `file`, writes `text`, flushes it to the disk and closes it; on Linux
// the file is readable by its owner only, because config.json holds client tokens.
Status write_flushed(const std::filesystem::path& file, std::string_view text);

// Renames `from` to `to`, replacing an existing `to`.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace norvane::storage::platform
