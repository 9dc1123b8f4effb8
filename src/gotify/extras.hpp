#pragma once
// What this program takes from a message's `extras`: how the body is to be shown, the link that
// comes with the message, and its picture. Senders put anything there, so each key is read on
// its own and a key that is not in the expected shape is ignored without touching the others.
#include <cstddef>
#include <string>

#include "json/strict.hpp"

namespace norvane::gotify {

struct MessageExtras {
    bool markdown = false;  // client::display.contentType is text/markdown
    std::string click_url;  // client::notification.click.url, an http(s) URL, or empty
    std::string image_url;  // client::notification.bigImageUrl, an http(s) URL, or empty
};

// Longer URLs are refused: no real link is that long, and every row carries its URLs along.
inline constexpr std::size_t max_extras_url_bytes = 4096;

MessageExtras read_extras(const json::Value& extras);

}  // namespace norvane::gotify
