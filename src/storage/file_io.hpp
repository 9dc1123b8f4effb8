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

// The file's text when there is one to parse: no value when the file is missing, unreadable or
// not UTF-8, all of which mean "use the defaults" without a word; an error (for the warning) when
// it is no regular file or larger than platform::max_file_bytes.
Result<std::optional<std::string>> text_to_parse(const std::filesystem::path& file);

// Removes `<file>.tmp` when it is an empty leftover of a save that failed on a full disk.
void remove_empty_leftover(const std::filesystem::path& file);

void warn_malformed(const StoredFile& file, const std::filesystem::path& path, const std::string& error);

template <class T, class Parse>
T load_or_defaults(const StoredFile& file, Parse parse) {
    auto path = file.path();
    if (!path) return T{};
    remove_empty_leftover(*path);
    auto text = text_to_parse(*path);
    if (!text) {
        warn_malformed(file, *path, text.error());
        return T{};
    }
    if (!*text) return T{};
    auto parsed = parse(**text);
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

// The file as a document that keeps what this program does not know: its valid content, or
// `defaults` when there is none (missing, unreadable, refused or malformed).
json::Ordered stored_document(const StoredFile& file, json::Ordered defaults);

// Sets `key` in place when the document has it, else right after `after` (first when that key
// is missing too, or empty).
void put_key(json::Ordered& doc, const std::string& key, json::Ordered value, std::string_view after);

// `doc` with every key of `layout` set to the layout's value: in place where the document has
// the key, else right after the layout's key before it (first when it has none of them). Keys
// of the document that the layout does not name stay where they are.
void merge_layout(json::Ordered& doc, const json::Ordered& layout);

// Saves `layout` into the stored document (merge_layout), so that a save keeps the keys this
// version does not know.
Status save_in_place(const StoredFile& file, const json::Ordered& layout, json::Ordered defaults);

}  // namespace norvane::storage
