// x11_close [--display :N] [--title TEXT] [--wait-ms N]
// Sends WM_DELETE_WINDOW to the mapped window titled TEXT ("Gotify" by default), the request a
// window manager's close button makes. Exit code 0 when sent, 1 when no such window showed up
// within the wait, 2 when the display cannot be opened, 3 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "e2e/x11.hpp"
#include "support/process.hpp"

int main(int argc, char** argv) {
    const char* env_display = std::getenv("DISPLAY");
    std::string display = env_display ? env_display : "";
    std::string title = "Gotify";
    long wait_ms = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: x11_close [--display :N] [--title TEXT] [--wait-ms N]\n");
            return 3;
        }
        if (arg == "--display")
            display = argv[++i];
        else if (arg == "--title")
            title = argv[++i];
        else if (arg == "--wait-ms")
            wait_ms = std::strtol(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr, "x11_close: unknown option %s\n", argv[i]);
            return 3;
        }
    }

    auto x = norvane::e2e::X11::open(display);
    if (!x) {
        std::fprintf(stderr, "x11_close: cannot open display %s\n", display.c_str());
        return 2;
    }
    std::optional<unsigned long> window;
    norvane::test::poll_until([&] { return (window = x->find_window(title)).has_value(); },
                              norvane::test::Millis(wait_ms));
    if (!window) {
        std::fprintf(stderr, "x11_close: no mapped window titled \"%s\"\n", title.c_str());
        return 1;
    }
    if (!x->send_delete_window(*window)) return 1;
    std::printf("0x%lx\n", *window);
    return 0;
}
