#include "gotify/extras.hpp"

#include <optional>
#include <string_view>

#include "common/ascii.hpp"

namespace norvane::gotify {
namespace {

using ascii::iequals;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using Maybe = std::optional<json::Value>;

Maybe member(const Maybe& object, std::string_view key) {
    if (!object || !object->is_object()) return std::nullopt;
    return object->find(key);
}

std::optional<std::string_view> text(const Maybe& v) {
    if (!v || v->kind() != json::Kind::string) return std::nullopt;
    return v->text();
}

// Only web links are kept: anything else would be refused when opened, and an image from
// another scheme (file:, data:) must never be loaded.
std::string web_url(const Maybe& v) {
    const auto s = text(v);
    if (!s || s->size() > max_extras_url_bytes) return {};
    for (unsigned char c : *s)
        if (c < 0x20 || c == 0x7F) return {};
    const std::string_view url(*s);
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, colon);
    if (!iequals(scheme, "http") && !iequals(scheme, "https")) return {};
    if (url.substr(colon + 1, 2) != "//" || url.size() == colon + 3) return {};
    return std::string(*s);
}

}  // namespace

MessageExtras read_extras(const json::Value& extras) {
    MessageExtras out;
    const Maybe root = extras;
    const Maybe display = member(root, "client::display");
    if (const auto type = text(member(display, "contentType"))) {
        // A media type is case-insensitive and may carry parameters ("; charset=utf-8").
        std::string_view t(*type);
        t = trim(t.substr(0, t.find(';')));
        out.markdown = iequals(t, "text/markdown");
    }
    const Maybe notification = member(root, "client::notification");
    out.click_url = web_url(member(member(notification, "click"), "url"));
    out.image_url = web_url(member(notification, "bigImageUrl"));
    return out;
}

}  // namespace norvane::gotify
