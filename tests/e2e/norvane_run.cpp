/*
 * Starts the program in a sandbox's environment, then finds, photographs and clicks its windows on
 * the test desktop. No window id is stored: clicks and captures look the main window up again by
 * title and process id, and the tray calls search the process's other windows by size. Lookups
 * that find nothing give an empty optional, and actions that cannot be done give an Err with the
 * reason.
 */
#include "e2e/norvane_run.hpp"

#include <algorithm>

namespace norvane::e2e {

using namespace std::chrono_literals;

Result<std::unique_ptr<NorvaneRun>> NorvaneRun::start(const std::string& executable, const Sandbox& sandbox,
                                                      Desktop& desktop, const std::string& transcript_name,
                                                      const std::map<std::string, std::string>& extra_env) {
    auto overrides = sandbox.norvane_env();
    // Later maps overwrite earlier ones: the desktop's values win over the sandbox's, and the
    // caller's extra_env wins over both.
    for (const auto& [k, v] : desktop.env_overrides()) overrides[k] = v;
    for (const auto& [k, v] : extra_env) overrides[k] = v;
    auto process = test::Process::start({{executable},
                                         test::environment_with(overrides),
                                         sandbox.root().string(),
                                         sandbox.file(transcript_name + ".log").string()});
    if (!process) return Err(process.error());
    // The constructor is private, so make_unique cannot reach it. process_ is filled right after,
    // because the other methods use it without a check.
    std::unique_ptr<NorvaneRun> run(new NorvaneRun(desktop));
    run->process_ = std::move(*process);
    return run;
}

std::optional<unsigned long> NorvaneRun::window(bool mapped) {
    for (unsigned long w : desktop_.x11().find_windows(window_title, mapped)) {
        if (desktop_.x11().window_pid(w) == process_->pid()) return w;
    }
    return std::nullopt;
}

std::optional<unsigned long> NorvaneRun::wait_window(test::Millis timeout) {
    std::optional<unsigned long> w;
    // An ended process stops the polling too, so a crash at start does not use up the whole
    // timeout.
    test::poll_until([&] { return (w = window()).has_value() || !process_->running(); }, timeout);
    return w;
}

std::optional<Image> NorvaneRun::capture() {
    auto w = window();
    if (!w) return std::nullopt;
    return desktop_.x11().capture(*w);
}

std::optional<Image> NorvaneRun::wait_image(const std::function<bool(const Image&)>& done, test::Millis timeout) {
    std::optional<Image> last;
    test::poll_until(
        [&] {
            auto img = capture();
            // A failed capture keeps the previous picture, so the caller still has one to look at
            // when the window goes away. The result is empty only if no capture succeeded.
            if (img) last = std::move(img);
            return last && done(*last);
        },
        timeout, 50ms);
    return last;
}

Status NorvaneRun::click(layout::Point at, int button) {
    auto w = window();
    if (!w) return Err("the window is not on the screen");
    auto g = desktop_.x11().geometry(*w);
    if (!g) return Err("the window has no geometry");
    // Window coordinates become screen coordinates: point (256, 400) of a window at (100, 50) is
    // clicked at (356, 450).
    return desktop_.click(g->x + at.x, g->y + at.y, button);
}

Status NorvaneRun::request_close(const std::string& tool) {
    auto closer =
        test::Process::start({{tool, "--display", desktop_.display(), "--title", window_title, "--wait-ms", "5000"},
                              test::environment_with({}),
                              "",
                              ""});
    if (!closer) return Err(closer.error());
    // A time-out gives an empty exit code, which also differs from 0. The 15 s leave room for the
    // tool's own wait of 5000 ms.
    if ((*closer)->wait_exit(15s) != 0) return Err("x11_close: " + (*closer)->all_output());
    return ok_status();
}

std::optional<unsigned long> NorvaneRun::tray_window() {
    // Looked up even while hidden, so that the main window is never taken for the icon.
    auto main = window(false);
    for (unsigned long w : desktop_.x11().windows_of_pid(process_->pid(), true)) {
        if (main && w == *main) continue;
        auto g = desktop_.x11().geometry(w);
        // Size is what tells the icon apart: 24 × 24 passes, a 1 × 1 helper window or a 200 × 120
        // menu does not.
        if (g && g->width <= 64 && g->height <= 64 && g->width > 1 && g->height > 1) return w;
    }
    return std::nullopt;
}

std::optional<WindowGeometry> NorvaneRun::tray_icon() {
    auto w = tray_window();
    return w ? desktop_.x11().geometry(*w) : std::nullopt;
}

std::optional<Image> NorvaneRun::tray_picture() {
    auto w = tray_window();
    return w ? desktop_.x11().capture(*w) : std::nullopt;
}

Status NorvaneRun::pick_tray_entry(int ups) {
    std::optional<WindowGeometry> icon;
    if (!test::poll_until([&] { return (icon = tray_icon()).has_value(); }, 20s))
        return Err("no tray icon on the screen");
    // Taken before the click; a list taken after it could already hold the menu, which would then
    // never count as new.
    auto before = desktop_.x11().windows_of_pid(process_->pid(), true);
    if (auto s = desktop_.click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3); !s) return s;
    // The menu is a new window of this process; keys go to it once it is mapped (it grabs the keyboard).
    const bool menu_shown = test::poll_until(
        [&] {
            auto now = desktop_.x11().windows_of_pid(process_->pid(), true);
            return std::any_of(now.begin(), now.end(), [&](unsigned long w) {
                return std::find(before.begin(), before.end(), w) == before.end();
            });
        },
        10s);
    if (!menu_shown) return Err("the tray menu did not open");
    std::string keys;
    // With ups = 2 the keys are "Up Up Return".
    for (int i = 0; i < ups; ++i) keys += "Up ";
    keys += "Return";
    return desktop_.key(keys);
}

}  // namespace norvane::e2e
