/*
 * Looks at windows through one Xlib connection, reads their place and pixels, and asks them to
 * close. X11::open makes the connection and interns the atoms that later calls read from Impl.
 * Both searches walk the tree from the root window with their own match test and hand back window
 * ids, which the other methods take. An id can go stale between two calls, so the reading methods
 * report a failed request as an empty optional or false.
 */
#include "e2e/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace norvane::e2e {

namespace {

// Windows come and go while the tree is walked; a request on a vanished one is not a failure.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. A zero mask ends the loop
// at once and gives 0.
int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales each channel by the width of its own mask, so visuals of other depths also end up as
// 0xRRGGBB. With a red mask of 0xF800 the shift is 11 and max is 31, so a raw 16 becomes 16 * 255
// / 31 = 131. A channel without a mask reads as 0 instead of dividing by zero.
Rgb to_rgb(const XImage* image, unsigned long value) {
    const auto channel = [&](unsigned long mask) {
        const unsigned long v = (value & mask) >> shift_of(mask);
        const unsigned long max = mask >> shift_of(mask);
        return max ? static_cast<Rgb>(v * 255 / max) : 0u;
    };
    return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) | channel(image->blue_mask);
}

}  // namespace

struct X11::Impl {
    Display* display = nullptr;
    Atom net_wm_name = 0;
    Atom utf8_string = 0;
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom net_wm_pid = 0;

    // Tries _NET_WM_NAME first and falls back to WM_NAME. Xlib allocates both results, so the text
    // is copied before XFree.
    std::optional<std::string> title_of(Window w) {
        XTextProperty prop{};
        if (XGetTextProperty(display, w, &prop, net_wm_name) && prop.value) {
            std::string title(reinterpret_cast<char*>(prop.value), prop.nitems);
            XFree(prop.value);
            return title;
        }
        char* name = nullptr;
        if (XFetchName(display, w, &name) && name) {
            std::string title(name);
            XFree(name);
            return title;
        }
        return std::nullopt;
    }

    std::optional<long> pid_of(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) != Success ||
            !data) {
            return std::nullopt;
        }
        std::optional<long> pid;
        // Xlib returns format 32 items as an array of long, even where long has 64 bits, hence the
        // cast. A property of another type comes back with count 0 and leaves pid empty.
        if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
        return pid;
    }

    // Depth first, a parent ahead of its children. The filters decide only what is collected: the
    // walk also descends through windows that don't match or aren't viewable, since a wanted one
    // may lie below them.
    template <class Match>
    void walk(Window w, bool viewable_only, const Match& match, std::vector<unsigned long>& found) {
        if (match(w)) {
            XWindowAttributes attrs{};
            if (XGetWindowAttributes(display, w, &attrs) && (!viewable_only || attrs.map_state == IsViewable)) {
                found.push_back(w);
            }
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) walk(children[i], viewable_only, match, found);
        if (children) XFree(children);
    }
};

std::unique_ptr<X11> X11::open(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return nullptr;
    // The handler holds for the whole process, not just this connection. Xlib's default one would
    // end the program on the first request to a vanished window.
    XSetErrorHandler(ignore_errors);
    std::unique_ptr<X11> x(new X11());
    x->impl_ = std::make_unique<Impl>();
    x->impl_->display = d;
    x->impl_->net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    x->impl_->utf8_string = XInternAtom(d, "UTF8_STRING", False);
    x->impl_->wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    x->impl_->wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    x->impl_->net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    return x;
}

X11::~X11() {
    if (impl_ && impl_->display) XCloseDisplay(impl_->display);
}

std::vector<unsigned long> X11::find_windows(std::string_view title, bool viewable_only) {
    std::vector<unsigned long> found;
    const auto match = [&](Window w) {
        auto t = impl_->title_of(w);
        return t && *t == title;
    };
    impl_->walk(DefaultRootWindow(impl_->display), viewable_only, match, found);
    return found;
}

std::vector<unsigned long> X11::windows_of_pid(long pid, bool viewable_only) {
    std::vector<unsigned long> found;
    // An empty optional never equals a number, so windows without a readable pid are passed over.
    const auto match = [&](Window w) { return impl_->pid_of(w) == pid; };
    impl_->walk(DefaultRootWindow(impl_->display), viewable_only, match, found);
    return found;
}

bool X11::selection_owned(const std::string& selection) {
    return XGetSelectionOwner(impl_->display, XInternAtom(impl_->display, selection.c_str(), False)) != None;
}

std::optional<unsigned long> X11::find_window(std::string_view title, bool viewable_only) {
    auto found = find_windows(title, viewable_only);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<long> X11::window_pid(unsigned long window) {
    return impl_->pid_of(window);
}

bool X11::viewable(unsigned long window) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(impl_->display, window, &attrs) && attrs.map_state == IsViewable;
}

std::optional<WindowGeometry> X11::geometry(unsigned long window) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(impl_->display, window, &attrs)) return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    // attrs.x and attrs.y count from the parent, which may be a window manager's frame, so the
    // window's own origin is translated to the root instead. A borderless window at (5, 30) in a
    // borderless frame at (100, 50) yields (105, 80).
    if (!XTranslateCoordinates(impl_->display, window, DefaultRootWindow(impl_->display), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return WindowGeometry{x, y, attrs.width, attrs.height};
}

bool X11::send_delete_window(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = impl_->wm_protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(impl_->wm_delete_window);
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(impl_->display, window, False, NoEventMask, &ev);
    // Xlib buffers requests; the sync pushes the event out and waits until the server has handled
    // it, so a caller may exit right afterwards.
    XSync(impl_->display, False);
    return sent != 0;
}

std::optional<Rgb> X11::pixel(unsigned long window, int x, int y) {
    XImage* image = XGetImage(impl_->display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const Rgb rgb = to_rgb(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return rgb;
}

std::optional<Image> X11::capture(unsigned long window) {
    XWindowAttributes attrs{};
    // XGetImage fails on a window that isn't viewable, so this is settled before asking for
    // pixels.
    if (!XGetWindowAttributes(impl_->display, window, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(impl_->display, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Image out{attrs.width, attrs.height, {}};
    out.pixels.reserve(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height));
    // Row by row, the order Image::at relies on: with a width of 960, pixel (2, 1) is at index
    // 962.
    for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) out.pixels.push_back(to_rgb(image, XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return out;
}

// Hashes the raw image bytes without to_rgb, so compare only hashes of equally sized rectangles
// taken in the same pixel format.
std::optional<std::uint64_t> X11::region_hash(unsigned long window, int x, int y, int width, int height) {
    XImage* image = XGetImage(impl_->display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    // FNV-1a over the rows' pixel bytes (padding at the row ends left out).
    std::uint64_t h = 1469598103934665603ull;
    const int row_bytes = width * image->bits_per_pixel / 8;
    for (int row = 0; row < height; ++row) {
        const auto* p = reinterpret_cast<const unsigned char*>(image->data + row * image->bytes_per_line);
        for (int i = 0; i < row_bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    XDestroyImage(image);
    return h;
}

bool close_to(Rgb a, Rgb b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        // The casts to int keep a negative difference from wrapping, as Rgb is unsigned. The limit
        // is inclusive: with tolerance 6, 0x10 and 0x16 pass, 0x10 and 0x17 don't.
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

}  // namespace norvane::e2e
