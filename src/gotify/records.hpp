#pragma once
// The Gotify server's JSON records, read strictly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/strict.hpp"

namespace norvane::gotify {

struct GotifyHealth {
    std::string health;
    std::string database;
};

struct GotifyApplication {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::int32_t default_priority = 0;  // JSON key "defaultPriority"
    // Where the server keeps the application's picture, as it wrote it: a path under its base URL
    // ("image/xyz.png", "static/defaultapp.png"). Untrusted text; empty when not given.
    std::string image{};
};

struct GotifyMessage {
    std::int64_t id = 0;
    std::int64_t appid = 0;
    std::string message;
    std::string title;
    std::int32_t priority = 0;
    std::string date;
    json::Document extras = json::Document::empty_object();  // always an object; its own copy
};

// Each takes the whole text of an answer (or of one stream frame) and applies every record rule:
// unknown keys skipped, duplicates and missing required keys invalid, exact integer types,
// trailing text invalid. Errors carry the reader's message with line and column.
Result<GotifyHealth> parse_health(std::string_view text);
Result<std::vector<GotifyApplication>> parse_applications(std::string_view text);
// One answer of the message list.
struct MessagePage {
    std::vector<GotifyMessage> messages;
    // The server's paging object says that nothing older follows (its `since` is 0, or it has no
    // `next` link). A bare array, or a paging object that is no object, says nothing.
    bool last = false;
};

// Accepts the bare array and the server's paging object {"paging":{...},"messages":[...]}.
Result<std::vector<GotifyMessage>> parse_messages(std::string_view text);
Result<MessagePage> parse_message_page(std::string_view text);
Result<GotifyMessage> parse_message(std::string_view text);

// The same rules on an already parsed value.
Result<GotifyApplication> application_from(json::Value v);
Result<GotifyMessage> message_from(json::Value v);

}  // namespace norvane::gotify
