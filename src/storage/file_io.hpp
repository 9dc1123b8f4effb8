#pragma once
// The loading and saving rules that config.json and state.json share; the two differ only in
// their path, their format and the names in their log lines.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/strict.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"

namespace norvane::storage {

struct StoredFile {
    std::string_view log_target;  // "norvane::storage::config"
    std::string_view name;        // "config.json"
    std::optional<std::filesystem::path> (*path)();
    bool (*is_valid)(std::string_view text);
};

// The path as UTF-8, for log lines and error texts (a native Windows path is UTF-16).
std::string path_text(const std::filesystem::path& p);

// The file's text when there is one to parse: no value when there is no path, or the file is
// missing, unreadable or not UTF-8, all of which mean "use the defaults" without a word.
std::optional<std::string> text_to_parse(const std::filesystem::path& file);

void warn_malformed(const StoredFile& file, const std::filesystem::path& path, const std::string& error);

template <class T, class Parse>
T load_or_defaults(const StoredFile& file, Parse parse) {
    auto path = file.path();
    if (!path) return T{};
    auto text = text_to_parse(*path);
    if (!text) return T{};
    auto parsed = parse(*text);
    if (!parsed.ok()) {
        warn_malformed(file, *path, parsed.error());
        return T{};
    }
    return std::move(parsed).value();
}

// Exactly one JSON object; `what` names it in the error for any other value.
Result<json::Document> parse_object(std::string_view text, std::string_view what);

// The written layout, or an error when a text is not UTF-8 (which would not read back).
Result<std::string> layout_text(const json::Ordered& value);
// The same layout with invalid UTF-8 replaced, for callers that cannot take an error.
std::string layout_text_lossy(const json::Ordered& value);

// Creates `folder` and every missing parent; existing folders are fine.
Status create_folders(const std::filesystem::path& folder);

Status save_text(const StoredFile& file, const Result<std::string>& text);

}  // namespace norvane::storage
