#pragma once
// An application's picture made fit for the cache: decoded with the toolkit's readers and written
// again as a small PNG of the program's own, so that what the cards load from the disk is never
// the server's bytes. Any thread (it touches no window).
#include <string>
#include <string_view>

namespace norvane::ui {

// A picture larger than this on a side is not decoded at all: a small file can claim a huge one.
inline constexpr int max_icon_source_side = 2048;

// `bytes` decoded (PNG, JPEG or GIF only; a GIF's first frame) and scaled down, aspect kept, to
// at most `side` pixels a side, then encoded as PNG. Empty when the bytes are not such a picture,
// do not decode, or claim more than max_icon_source_side pixels a side.
std::string icon_png(std::string_view bytes, int side);

}  // namespace norvane::ui
