#include "e2e/layout.hpp"

#include <algorithm>

namespace norvane::e2e::layout {

namespace {

// A column just inside the left padding of cards, toggle rows and option boxes: no text reaches it.
constexpr int probe_x = page_x + 10;
// Inside a sidebar entry, between its selection bar (x 24..27) and its label (x 36).
constexpr int nav_probe_x = 20 + 10;

template <class At>
std::vector<Span> runs(int count, const At& matches, int min_len, int max_len) {
    std::vector<Span> found;
    int start = -1;
    for (int i = 0; i <= count; ++i) {
        const bool in = i < count && matches(i);
        if (in && start < 0) start = i;
        if (!in && start >= 0) {
            if (i - start >= min_len && i - start <= max_len) found.push_back({start, i});
            start = -1;
        }
    }
    return found;
}

}  // namespace

std::vector<Span> column_runs(const Image& img, int x, Rgb colour, int min_len, int max_len, int tolerance) {
    if (x < 0 || x >= img.width) return {};
    return runs(
        img.height, [&](int y) { return close_to(img.at(x, y), colour, tolerance); }, min_len, max_len);
}

std::vector<Span> row_runs(const Image& img, int y, Rgb colour, int min_len, int max_len, int tolerance) {
    if (y < 0 || y >= img.height) return {};
    return runs(
        img.width, [&](int x) { return close_to(img.at(x, y), colour, tolerance); }, min_len, max_len);
}

bool has_colour(const Image& img, int x0, int y0, int x1, int y1, Rgb colour, int tolerance) {
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
            if (close_to(img.at(x, y), colour, tolerance)) return true;
        }
    }
    return false;
}

std::vector<Span> cards(const Image& img) {
    // 76 high with a 1 px border; a selected card is tinted inside a 2 px frame.
    auto found = column_runs(img, probe_x, card_bg, 72, 76);
    auto selected = column_runs(img, probe_x, selected_card_bg, 70, 74);
    found.insert(found.end(), selected.begin(), selected.end());
    std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return found;
}

std::optional<Span> selected_nav_entry(const Image& img) {
    auto found = column_runs(img, nav_probe_x, selected_bg, 32, 36);
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool shows_connected(const Image& img) {
    return has_colour(img, 20, 0, 120, 200, online);
}

bool shows_empty_state(const Image& img) {
    // The star stands on the middle of the page, right of the sidebar.
    const int middle = page_x + (img.width - page_x) / 2;
    return has_colour(img, middle - 40, 80, middle + 40, img.height, accent);
}

std::optional<Point> settings_entry(const Image& img, const Span& all_entry) {
    // Below "全部": spacer, "服务器", the 11 px server caption, spacer, "过滤", four entries, spacer,
    // "应用", then "设置"; every part 6 apart. A CJK line of 11 px text is about 16 high.
    constexpr int caption_height = 16;
    const int top = all_entry.begin + 36 + 6 + 12 + 6 + 20 + 6 + caption_height + 6 + 12 + 6 + 20 + 6 + 4 * (36 + 6) +
                    12 + 6 + 20 + 6;
    if (top + 36 > img.height) return std::nullopt;
    return Point{20 + 96, top + 18};
}

std::optional<Point> test_connection_button(const Image& img) {
    // It stands right of "添加服务器" (160 wide, 12 apart), the first button at the page's edge.
    constexpr int button_x = page_x + 160 + 12;
    auto found = column_runs(img, button_x + 10, selected_bg, 28, 32);
    if (found.empty()) return std::nullopt;
    return Point{button_x + 80, found.front().middle()};
}

std::optional<Point> add_server_button(const Image& img) {
    auto found = column_runs(img, probe_x, selected_bg, 28, 32);
    if (found.empty()) return std::nullopt;
    return Point{page_x + 80, found.front().middle()};
}

std::vector<Span> toggle_rows(const Image& img) {
    // The no-server hint box can be as high as a row; only rows carry a switch.
    auto rows = column_runs(img, probe_x, card_bg, 40, 44);
    std::erase_if(rows, [&](const Span& row) { return !switch_of(img, row); });
    return rows;
}

std::optional<Switch> switch_of(const Image& img, const Span& row) {
    // In the track's middle row (36 wide, 16 from the row's right end) the white knob leaves an
    // 18 px run of the track colour: on its left when on, on its right when off.
    const int y = row.middle();
    if (auto on = row_runs(img, y, accent, 12, 20); !on.empty()) {
        return Switch{{on.back().begin + 18, y}, true};
    }
    if (auto off = row_runs(img, y, switch_off, 12, 20); !off.empty()) {
        return Switch{{off.back().end - 18, y}, false};
    }
    return std::nullopt;
}

std::vector<Point> appearance_options(const Image& img) {
    std::vector<Point> found;
    auto boxes = column_runs(img, probe_x, card_bg, 58, 64);
    // The connection box is 60 high too and comes before every toggle row; the options come
    // after the first ones.
    const auto rows = toggle_rows(img);
    for (const Span& box : boxes) {
        if (!rows.empty() && box.begin < rows.front().begin) continue;
        for (int i = 0; i < 3; ++i) found.push_back({page_x + 80 + i * (160 + 12), box.middle()});
        break;
    }
    return found;
}

bool server_dot_online(const Image& img) {
    return has_colour(img, page_x, 24, page_x + 40, 160, online);
}

}  // namespace norvane::e2e::layout
