#include "e2e/screen_reader.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace norvane::e2e {

using namespace std::chrono_literals;

Screen ScreenReader::read(long pid) {
    Screen nodes;
    auto p = test::Process::start(
        {{"/usr/bin/python3", script_, std::to_string(pid)}, test::environment_with(desktop_.env_overrides()), "", ""});
    if (!p || (*p)->wait_exit(20s) != 0) return nodes;
    for (const auto& line : (*p)->lines()) {
        if (line.is_stderr) continue;
        auto j = nlohmann::json::parse(line.text, nullptr, false);
        if (!j.is_object()) continue;
        nodes.push_back({j.value("role", ""), j.value("name", ""), j.value("x", 0), j.value("y", 0),
                         j.value("width", 0), j.value("height", 0), j.value("focused", false)});
    }
    return nodes;
}

Screen ScreenReader::wait(long pid, const std::function<bool(const Screen&)>& done, test::Millis timeout) {
    Screen last;
    test::poll_until([&] { return done(last = read(pid)); }, timeout, 200ms);
    return last;
}

std::vector<ScreenNode> named(const Screen& screen, const std::string& name) {
    std::vector<ScreenNode> out;
    std::copy_if(screen.begin(), screen.end(), std::back_inserter(out),
                 [&](const ScreenNode& n) { return n.name == name; });
    return out;
}

bool shows(const Screen& screen, const std::string& name) {
    return !named(screen, name).empty();
}

std::string text_starting(const Screen& screen, const std::string& prefix) {
    for (const auto& n : screen)
        if (n.name.rfind(prefix, 0) == 0) return n.name;
    return {};
}

std::vector<ScreenNode> cards(const Screen& screen) {
    std::vector<ScreenNode> found;
    for (const auto& n : screen)
        if (n.role == "push button" && n.name.find(", ") != std::string::npos) found.push_back(n);
    std::stable_sort(found.begin(), found.end(), [](const ScreenNode& a, const ScreenNode& b) { return a.y < b.y; });
    return found;
}

std::string describe(const Screen& screen) {
    std::string out;
    for (const auto& n : screen)
        out += "\n  " + n.role + ": " + n.name + " @" + std::to_string(n.x) + "," + std::to_string(n.y) + " " +
               std::to_string(n.width) + "x" + std::to_string(n.height) + (n.focused ? " (focused)" : "");
    return out;
}

}  // namespace norvane::e2e
