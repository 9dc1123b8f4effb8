#pragma once
// Markdown bodies (contentType text/markdown): a one-line plain excerpt for the card, and a safe
// form of the body for the window's markdown text. The window's importer interprets raw HTML
// and fetches images by itself, so what it gets has neither: HTML is shown as text, pictures are
// links unless remote images are allowed, and only http and https links stay links. The parser
// is md4c, the one Qt's own importer uses, so both read the text alike.
#include <string>
#include <string_view>

namespace norvane::feed {

// The text without markup, whitespace and line breaks folded into single spaces. Raw HTML and
// link targets are left out; an image gives its alt text.
std::string markdown_plain_text(std::string_view body);

// The body as markdown (CommonMark with tables, strikethrough and task lists) in which raw HTML is
// escaped text, images are links (or, with `load_remote_images`, images of http(s) URLs only),
// and links of any other scheme (javascript:, file:, data:, mailto:) are plain text. Whatever the
// input, the result is checked again by the parser; should it still hold anything unsafe, the
// whole body is given as escaped plain text instead.
std::string safe_markdown(std::string_view body, bool load_remote_images);

}  // namespace norvane::feed
