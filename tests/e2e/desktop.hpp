#pragma once
// A private desktop for one test: its own Xvfb display, a session bus, a system tray (trayer)
// and a notification daemon (dunst) on that bus. Pointer and keyboard input go through xdotool.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "e2e/x11.hpp"
#include "support/process.hpp"

namespace norvane::e2e {

struct DesktopOptions {
    bool tray = true;
    bool notifications = true;
    std::string screen = "1280x800x24";
    std::filesystem::path log_dir;  // transcripts of the desktop's processes; empty: none
};

class Desktop {
public:
    static Result<std::unique_ptr<Desktop>> start(DesktopOptions options);
    ~Desktop();

    const std::string& display() const { return display_; }
    // DISPLAY and DBUS_SESSION_BUS_ADDRESS for programs that should live on this desktop.
    std::map<std::string, std::string> env_overrides() const;
    X11& x11() { return *x11_; }

    Status screenshot(const std::filesystem::path& png);
    // Root coordinates; button 1 left, 3 right.
    Status click(int x, int y, int button = 1);
    // xdotool key names separated by spaces, pressed one after the other, e.g. "Up Return".
    Status key(const std::string& keys);
    // Gives the keyboard focus to an X window (there is no window manager to do it on a click).
    Status focus(unsigned long window);
    // Types `text` into the window that has the keyboard focus, one key event per character.
    Status type(const std::string& text);

private:
    Desktop() = default;
    Status run_tool(std::vector<std::string> argv);
    std::string transcript(const std::string& name) const;

    DesktopOptions options_;
    std::string display_;
    std::string bus_address_;
    std::unique_ptr<test::Process> xvfb_;
    std::unique_ptr<test::Process> bus_;
    std::unique_ptr<test::Process> tray_;
    std::unique_ptr<test::Process> notifications_;
    std::unique_ptr<X11> x11_;
};

}  // namespace norvane::e2e
