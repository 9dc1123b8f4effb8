#pragma once
// One start of the real norvane binary on a private desktop, and what a user does with it:
// look at the window, click into it, use the tray icon's menu, close it as a window manager would.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "e2e/desktop.hpp"
#include "e2e/layout.hpp"
#include "e2e/sandbox.hpp"
#include "support/process.hpp"

namespace norvane::e2e {

inline constexpr const char* window_title = "Gotify";

class NorvaneRun {
public:
    static Result<std::unique_ptr<NorvaneRun>> start(const std::string& executable, const Sandbox& sandbox,
                                                     Desktop& desktop, const std::string& transcript_name,
                                                     const std::map<std::string, std::string>& extra_env = {});

    test::Process& process() { return *process_; }
    Desktop& desktop() { return desktop_; }

    // This process's window titled "Gotify"; with `mapped`, only while it is on the screen.
    std::optional<unsigned long> window(bool mapped = true);
    std::optional<unsigned long> wait_window(test::Millis timeout);
    std::optional<Image> capture();
    // Polls the window's pixels until `done` holds for them; the last image either way.
    std::optional<Image> wait_image(const std::function<bool(const Image&)>& done, test::Millis timeout);

    // A click at a point of the window (window coordinates).
    Status click(layout::Point at, int button = 1);

    // The window manager's close request, sent by the x11_close tool at `tool`.
    Status request_close(const std::string& tool);

    // The icon this process docked in the system tray: where it is, and its pixels.
    std::optional<WindowGeometry> tray_icon();
    std::optional<Image> tray_picture();
    // Right-clicks the tray icon and picks the entry `ups` presses of Up from the menu's end
    // (1: "退出", 2: "重新连接", 3: "设置...").
    Status pick_tray_entry(int ups);

private:
    NorvaneRun(Desktop& desktop) : desktop_(desktop) {}
    std::optional<unsigned long> tray_window();
    Desktop& desktop_;
    std::unique_ptr<test::Process> process_;
};

}  // namespace norvane::e2e
