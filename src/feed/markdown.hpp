#pragma once
// Markdown bodies (contentType text/markdown): a one-line plain excerpt for the card, and a safe
// form of the body for the window's markdown text. The window's importer interprets raw HTML
// and fetches images by itself, so what it gets has neither: HTML is shown as text, pictures are
// links unless remote images are allowed, and only http and https links stay links. The parser
// is md4c, the one Qt's own importer uses, so both read the text alike.
//
// The window lays a markdown text out on its UI thread. Qt's importer makes a piece (a text run,
// a span, a block) for each part md4c reports, and lays a paragraph out again at every piece it
// adds: a paragraph costs about its pieces times its bytes. So the safe form is bounded: text is
// escaped only where a mark could start markup (a JSON dump stays a few runs per line), the form
// may be at most `max_markdown_bytes` long, hold at most `max_markdown_pieces` pieces and cost at
// most `max_markdown_layout_cost` (the sum over its paragraphs of pieces times bytes), and it may
// not grow past a small multiple of the body (deep nesting repeats its prefix on every lazy
// line). A body beyond these bounds is shown as plain text, and the pane says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::feed {

// Measured by bench/ui/markdown_pane_bench.cpp: each bound alone keeps the pane's layout well
// under 100 ms.
inline constexpr std::size_t max_markdown_bytes = 64 * 1024;
inline constexpr std::size_t max_markdown_pieces = 6000;
inline constexpr std::uint64_t max_markdown_layout_cost = 4'000'000;
// Pictures of one message that are shown as pictures; the rest are links.
inline constexpr std::size_t max_pictures = 8;
// Pictures in the pane's form are named "image://picture/{message id}/{n}" (picture_name), n
// counting from 0 in the order of `PaneBody::pictures`: the window serves them from what the
// program fetched itself, so the importer fetches nothing. The message's id keeps the names of
// two messages apart in the toolkit's own picture cache.
inline constexpr std::string_view picture_provider = "picture";
std::string picture_name(std::int64_t message_id, std::size_t n);

// The text without markup, whitespace and line breaks folded into single spaces. Raw HTML and
// link targets are left out; an image gives its alt text. A body longer than
// `max_markdown_bytes` is read up to that bound (to its last line break before it): the card
// shows its first 300 characters, and the pane shows such a body as plain text, not this.
std::string markdown_plain_text(std::string_view body);

// The pane's rich text is written from the safe form, a few tags for each of its pieces and
// every "&", "<", ">" and quote mark of its text as an entity: it may be at most this long.
inline constexpr std::size_t max_rich_text_bytes = 256 * 1024;

// The placeholders of the pane's rich text, each written as an attribute value in quotes
// ("@name"): the window replaces them by its theme's colours. What each one stands for:
//   "@quote_background"  a quote's background (a bgcolor)
//   "@quote_text"        a quote's text (a font colour)
//   "@code_background"   a code block's background (a bgcolor)
//   "@code_block"        a code block's style when it is no box (a background-color)
//   "@code_span"         inline code's style (a background-color)
//   "@table_style"       a table's style: single thin lines of the theme's border colour
//   "@large_table_style" the style of a table of more than 200 cells: thin lines, not collapsed
//                        into single ones, which doubles the time a large table takes to lay out
inline constexpr std::string_view rich_text_placeholders[] = {
    "quote_background", "quote_text", "code_background", "code_block", "code_span", "table_style", "large_table_style"};

// What the detail pane shows of a markdown body.
struct PaneBody {
    // The body for the window's rich text (Text.RichText), written from the safe form below:
    // quotes and code blocks as one-cell tables with a tinted background and room around the
    // text (past a few, as blocks), tables with padded cells and single thin lines (a large one
    // doubled), headings at levels 3 and 4, links
    // of http(s) only, pictures only as picture_name names, all other text escaped. Empty when the body is shown as
    // plain text instead.
    std::string markdown;
    // The safe form (see safe_markdown) the rich text was written from.
    std::string safe_form;
    // Too long, too many pieces or growing too much to lay out as markdown: the pane shows the
    // body as plain text (in pieces, feed::text_chunks) and says so.
    bool plain_because_of_size = false;
    // With remote images: the http(s) URLs of the pictures shown, each once, at most
    // `max_pictures` of them, in the order their picture_name numbers count.
    std::vector<std::string> pictures;
};

PaneBody pane_body(std::string_view body, bool load_remote_images, std::int64_t message_id = 0);

// The body as markdown (CommonMark with tables, strikethrough and task lists), its headings no
// larger than the pane's title (levels 1 and 2 become 3, the rest 4), in which raw HTML is
// escaped text, images are links (or, with `load_remote_images`, images of http(s) URLs only, at
// most `max_pictures` different ones), and links of any other scheme (javascript:, file:, data:,
// mailto:) are plain text. Whatever the input, the result is checked again by the parser; should
// it still hold anything unsafe, the whole body is given as escaped plain text instead. Empty
// when the body is beyond the bounds above (the window then shows it as plain text).
std::string safe_markdown(std::string_view body, bool load_remote_images);

}  // namespace norvane::feed
