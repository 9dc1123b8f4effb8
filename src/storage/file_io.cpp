#include "storage/file_io.hpp"

#include "common/utf8.hpp"
#include "storage/atomic_file.hpp"
#include "storage/platform.hpp"

namespace norvane::storage {

std::string path_text(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

Result<std::optional<std::string>> text_to_parse(const std::filesystem::path& file) {
    auto read = platform::read_whole(file);
    if (!read.ok() || read->kind == platform::Contents::Kind::missing) return std::optional<std::string>{};
    if (read->kind == platform::Contents::Kind::refused) return Err(read->text);
    if (!is_valid_utf8(read->text)) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(read->text));
}

void remove_empty_leftover(const std::filesystem::path& file) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(temporary, ec)) &&
        std::filesystem::file_size(temporary, ec) == 0 && !ec)
        std::filesystem::remove(temporary, ec);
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
// that the program runs on, tokens and servers included. What is not read at all (no regular
// file, too large) is moved aside whole, under the same name.
Status keep_invalid_target(const StoredFile& file, const std::filesystem::path& target) {
    auto old = platform::read_whole(target);
    if (!old.ok()) return Err("keeping a backup of " + path_text(target) + ": " + old.error());
    if (old->kind == platform::Contents::Kind::missing) return ok_status();
    std::filesystem::path backup = target;
    backup += ".bak";
    const std::string kept_as = std::string(file.name) + ".bak";
    if (old->kind == platform::Contents::Kind::refused) {
        if (auto moved = platform::replace_file(target, backup); !moved.ok())
            return Err("keeping a backup of " + path_text(target) + ": " + moved.error());
        log::warn(file.log_target, std::string(file.name) + " " + old->text + "; moved aside as " + kept_as,
                  {{"path", path_text(target)}, {"backup", path_text(backup)}});
        return ok_status();
    }
    const std::string& content = old->text;
    if (is_valid_utf8(content) && file.is_valid(content)) return ok_status();
    if (auto kept = write_file_atomically(backup, content); !kept.ok())
        return Err("keeping a backup of " + path_text(target) + ": " + kept.error());
    log::warn(file.log_target, std::string(file.name) + " not valid; keeping its old content as " + kept_as,
              {{"path", path_text(target)}, {"backup", path_text(backup)}});
    return ok_status();
}

// Where a save writes. A file kept as a link (a configuration in a folder of dotfiles) is
// written through the link, so the link and where it leads stay as the user made them; the
// temporary file goes beside the file it replaces. A link to something that is no regular
// file (a device) is no place for the configuration: the link itself is the target, and
// keep_invalid_target moves it aside.
Result<std::filesystem::path> save_target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        const auto status = fs::symlink_status(at, ec);
        if (ec || !fs::is_symlink(status)) break;
        if (hops == 40) return Err("saving " + path_text(path) + ": too many levels of links");
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return Err("saving " + path_text(path) + ": reading the link: " + ec.message());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    if (at == path) return at;
    std::error_code ec;
    const auto status = fs::status(at, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) return path;
    return at;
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
    auto target = save_target(*path);
    if (!target) return Err(target.error());
    if (auto kept = keep_invalid_target(file, *target); !kept.ok()) return kept;
    return write_file_atomically(*target, text.value());
}

json::Ordered stored_document(const StoredFile& file, json::Ordered defaults) {
    auto path = file.path();
    if (!path) return defaults;
    auto text = text_to_parse(*path);
    if (!text || !*text || !file.is_valid(**text)) return defaults;
    try {
        json::Ordered doc = json::Ordered::parse(**text);
        if (doc.is_object()) return doc;
    } catch (const json::Ordered::exception&) {}
    return defaults;
}

void put_key(json::Ordered& doc, const std::string& key, json::Ordered value, std::string_view after) {
    if (auto it = doc.find(key); it != doc.end()) {
        *it = std::move(value);
        return;
    }
    const bool has_after = !after.empty() && doc.contains(after);
    json::Ordered rebuilt = json::Ordered::object();
    if (!has_after) rebuilt[key] = value;
    for (auto& [k, v] : doc.items()) {
        rebuilt[k] = std::move(v);
        if (has_after && k == after) rebuilt[key] = value;
    }
    doc = std::move(rebuilt);
}

void merge_layout(json::Ordered& doc, const json::Ordered& layout) {
    std::string before;
    for (const auto& [key, value] : layout.items()) {
        put_key(doc, key, value, before);
        before = key;
    }
}

Status save_in_place(const StoredFile& file, const json::Ordered& layout, json::Ordered defaults) {
    json::Ordered doc = stored_document(file, std::move(defaults));
    merge_layout(doc, layout);
    return save_text(file, layout_text(doc));
}

}  // namespace norvane::storage
