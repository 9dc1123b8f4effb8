#pragma once
// The program as a screen reader finds it over the accessibility bus of its desktop (read by
// atspi_names.py): texts, buttons, radio buttons and tabs with their place on the screen and
// whether they hold the keyboard focus. The program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON.
#include <functional>
#include <string>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/layout.hpp"

namespace norvane::e2e {

struct ScreenNode {
    std::string role;
    std::string name;
    int x = 0;  // top left on the screen (root coordinates)
    int y = 0;
    int width = 0;
    int height = 0;
    bool focused = false;

    layout::Point centre() const { return {x + width / 2, y + height / 2}; }
};

using Screen = std::vector<ScreenNode>;

class ScreenReader {
public:
    // `script`: the path of atspi_names.py.
    ScreenReader(std::string script, Desktop& desktop) : script_(std::move(script)), desktop_(desktop) {}

    // What the reader finds in process `pid` now; empty until it is on the accessibility bus.
    Screen read(long pid);
    // Reads until `done` holds or `timeout` passes; the last reading either way.
    Screen wait(long pid, const std::function<bool(const Screen&)>& done, test::Millis timeout);

private:
    std::string script_;
    Desktop& desktop_;
};

// Nodes named exactly `name`.
std::vector<ScreenNode> named(const Screen& screen, const std::string& name);
bool shows(const Screen& screen, const std::string& name);
// The first name that starts with `prefix`; empty when none does.
std::string text_starting(const Screen& screen, const std::string& prefix);
// The message cards (buttons named "{line 1}, {application}"), top to bottom as shown.
std::vector<ScreenNode> cards(const Screen& screen);
// Every node, one per line, for a failure message.
std::string describe(const Screen& screen);

}  // namespace norvane::e2e
