#pragma once
// What a screen reader finds in one process's window (AT-SPI, read by atspi_names.py): the texts,
// buttons and tabs with their names. The desktop's session bus must start the accessibility bus,
// and the program must have been started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#include <functional>
#include <string>
#include <vector>

#include "e2e/desktop.hpp"

namespace norvane::e2e {

struct ScreenNode {
    std::string role;
    std::string name;
    int y = 0;  // top on the screen
};

// Empty until the program is on the accessibility bus.
std::vector<ScreenNode> read_screen(const std::string& script, Desktop& desktop, int pid);
// Polls until `done` holds for a reading; the last reading either way.
std::vector<ScreenNode> wait_screen(const std::string& script, Desktop& desktop, int pid,
                                    const std::function<bool(const std::vector<ScreenNode>&)>& done, Millis timeout);
bool shows_text(const std::vector<ScreenNode>& nodes, const std::string& text);
// The first name that starts with `prefix`; empty when none does.
std::string text_starting(const std::vector<ScreenNode>& nodes, const std::string& prefix);
std::string describe(const std::vector<ScreenNode>& nodes);

}  // namespace norvane::e2e
