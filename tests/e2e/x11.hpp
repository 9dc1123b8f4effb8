#pragma once
// What the whole-program tests see of an X display: top-level windows found by title, their
// place on the screen, their pixels, and the window manager's close request sent to them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::e2e {

struct WindowGeometry {
    int x = 0;  // in root coordinates
    int y = 0;
    int width = 0;
    int height = 0;
};

// 0xRRGGBB
using Rgb = std::uint32_t;

// A window's pixels at one moment, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

class X11 {
public:
    static std::unique_ptr<X11> open(const std::string& display);
    ~X11();

    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    // Windows whose _NET_WM_NAME (or else WM_NAME) equals `title`, anywhere in the tree.
    std::vector<unsigned long> find_windows(std::string_view title, bool viewable_only);
    std::optional<unsigned long> find_window(std::string_view title, bool viewable_only = true);

    // Top-level windows and their descendants that carry _NET_WM_PID == pid.
    std::vector<unsigned long> windows_of_pid(long pid, bool viewable_only);
    // Whether some client owns the selection, e.g. "_NET_SYSTEM_TRAY_S0" once a system tray runs.
    bool selection_owned(const std::string& selection);

    std::optional<long> window_pid(unsigned long window);
    bool viewable(unsigned long window);
    std::optional<WindowGeometry> geometry(unsigned long window);
    // The WM_DELETE_WINDOW client message that a window manager's close button sends.
    bool send_delete_window(unsigned long window);

    std::optional<Rgb> pixel(unsigned long window, int x, int y);
    std::optional<Image> capture(unsigned long window);
    // A hash of a rectangle of the window's pixels, to notice that it was redrawn differently.
    std::optional<std::uint64_t> region_hash(unsigned long window, int x, int y, int width, int height);

private:
    X11() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Colour distance per channel within `tolerance`.
bool close_to(Rgb a, Rgb b, int tolerance = 6);

}  // namespace norvane::e2e
