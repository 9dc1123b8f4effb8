#include "storage/file_io.hpp"

#include "common/utf8.hpp"
#include "storage/atomic_file.hpp"
#include "storage/platform.hpp"

namespace norvane::storage {

std::string path_text(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> text_to_parse(const std::filesystem::path& file) {
    auto read = platform::read_whole(file);
    if (!read.ok() || !read->has_value()) return std::nullopt;
    if (!is_valid_utf8(**read)) return std::nullopt;
    return std::move(**read);
}

void warn_malformed(const StoredFile& file, const std::filesystem::path& path, const std::string& error) {
    log::warn(file.log_target, std::string(file.name) + " malformed; using defaults",
              {{"path", path_text(path)}, {"error", error}});
}

Result<json::Document> parse_object(std::string_view text, std::string_view what) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return parsed;
    if (!parsed->is_object()) return Err(json::expected_error(parsed->root(), what));
    return parsed;
}

Result<std::string> layout_text(const json::Ordered& value) {
    try {
        return json::write_pretty(value);
    } catch (const nlohmann::json::exception& e) {
        return Err(std::string("text is not valid UTF-8: ") + e.what());
    }
}

std::string layout_text_lossy(const json::Ordered& value) {
    auto text = layout_text(value);
    if (text.ok()) return std::move(text).value();
    return value.dump(2, ' ', false, json::Ordered::error_handler_t::replace);
}

Status create_folders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (!prefix.has_relative_path()) continue;  // a drive or the root
        std::error_code ec;
        // The program's own folder goes through make_folder even when it exists, which on Linux
        // narrows a folder made by hand with a wider mode.
        if (prefix != folder && std::filesystem::is_directory(prefix, ec)) continue;
        if (auto made = platform::make_folder(prefix); !made.ok()) return made;
    }
    return ok_status();
}

namespace {

// A hand-written file that does not read as valid would otherwise be lost to the defaults
// that the program runs on, tokens and servers included.
Status keep_invalid_target(const StoredFile& file, const std::filesystem::path& target) {
    auto old = platform::read_whole(target);
    if (!old.ok()) return Err("keeping a backup of " + path_text(target) + ": " + old.error());
    if (!old->has_value()) return ok_status();
    const std::string& content = **old;
    if (is_valid_utf8(content) && file.is_valid(content)) return ok_status();

    std::filesystem::path backup = target;
    backup += ".bak";
    if (auto kept = write_file_atomically(backup, content); !kept.ok())
        return Err("keeping a backup of " + path_text(target) + ": " + kept.error());
    log::warn(file.log_target,
              std::string(file.name) + " not valid; keeping its old content as " + std::string(file.name) + ".bak",
              {{"path", path_text(target)}, {"backup", path_text(backup)}});
    return ok_status();
}

}  // namespace

Status save_text(const StoredFile& file, const Result<std::string>& text) {
    auto path = file.path();
    if (!path) {
        log::debug(file.log_target, "APPDATA unset; skipping " + std::string(file.name) + " save");
        return ok_status();
    }
    if (auto made = create_folders(path->parent_path()); !made.ok()) return made;
    if (!text.ok()) return Err("writing " + path_text(*path) + ": " + text.error());
    if (auto kept = keep_invalid_target(file, *path); !kept.ok()) return kept;
    return write_file_atomically(*path, text.value());
}

}  // namespace norvane::storage
