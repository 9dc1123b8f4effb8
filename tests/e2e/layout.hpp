#pragma once
// Where things are in Norvane's window, found from its pixels: the fixed geometry of the layout
// (sidebar 232 wide, pages padded by 24, cards 76 high, toggle rows 44, the 160 × 32 button) and
// the fixed colours of those parts, so no text metrics are guessed.
#include <optional>
#include <vector>

#include "e2e/x11.hpp"

namespace norvane::e2e::layout {

inline constexpr int sidebar_width = 232;
inline constexpr int page_x = sidebar_width + 24;  // left edge of cards, rows and buttons

inline constexpr Rgb card_bg = 0x28292D;           // also toggle rows and appearance options
inline constexpr Rgb selected_card_bg = 0x2C3646;  // inside the selected card's accent frame
inline constexpr Rgb selected_bg = 0x34363C;       // selected nav entry; inside a button's outline
inline constexpr Rgb accent = 0x4EA1FF;            // switch on, empty-state star
inline constexpr Rgb switch_off = 0x7C7F87;
inline constexpr Rgb online = 0x4CAF50;  // "已连接" dot and text, online server dot
inline constexpr Rgb dark_bg = 0x1F2024;
inline constexpr Rgb light_bg = 0xF5F6F8;

struct Span {
    int begin = 0;  // first row or column
    int end = 0;    // one past the last
    int length() const { return end - begin; }
    int middle() const { return (begin + end) / 2; }
};

// Runs of `colour` in column x (or row y) whose length lies within [min_len, max_len].
std::vector<Span> column_runs(const Image& img, int x, Rgb colour, int min_len, int max_len, int tolerance = 3);
std::vector<Span> row_runs(const Image& img, int y, Rgb colour, int min_len, int max_len, int tolerance = 3);
bool has_colour(const Image& img, int x0, int y0, int x1, int y1, Rgb colour, int tolerance = 3);

struct Point {
    int x = 0;
    int y = 0;
};

// Message cards wholly inside the window, top to bottom (vertical spans).
std::vector<Span> cards(const Image& img);
// The sidebar entry drawn selected (its background), if any.
std::optional<Span> selected_nav_entry(const Image& img);
// The sidebar's "已连接" status: its dot is green only while connected.
bool shows_connected(const Image& img);
// The empty state's star (accent blue) in the messages page.
bool shows_empty_state(const Image& img);

// The sidebar entry "设置", from the selected "全部" entry above it: the column between them holds
// fixed-height parts and one line of 11 px text, whose height only the font decides.
std::optional<Point> settings_entry(const Image& img, const Span& all_entry);

// Settings page: the "测试连接" button, the toggle rows in page order, each row's switch.
std::optional<Point> test_connection_button(const Image& img);
// The connection section's "添加服务器" button, left of "测试连接".
std::optional<Point> add_server_button(const Image& img);
std::vector<Span> toggle_rows(const Image& img);
struct Switch {
    Point centre;
    bool on = false;
};
std::optional<Switch> switch_of(const Image& img, const Span& row);
// The three appearance options' centres, left to right.
std::vector<Point> appearance_options(const Image& img);
// The connection box's status dot: green once the server answered.
bool server_dot_online(const Image& img);

}  // namespace norvane::e2e::layout
