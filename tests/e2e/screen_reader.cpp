#include "e2e/screen_reader.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "e2e/process.hpp"

namespace norvane::e2e {

std::vector<ScreenNode> read_screen(const std::string& script, Desktop& desktop, int pid) {
    auto p = Process::start(
        {{"/usr/bin/python3", script, std::to_string(pid)}, environment_with(desktop.env_overrides()), "", ""});
    std::vector<ScreenNode> nodes;
    if (!p || (*p)->wait_exit(20s) != 0) return nodes;
    for (const auto& line : (*p)->lines()) {
        if (line.is_stderr) continue;
        auto j = nlohmann::json::parse(line.text, nullptr, false);
        if (j.is_object()) nodes.push_back({j["role"], j["name"], j.value("y", 0)});
    }
    return nodes;
}

std::vector<ScreenNode> wait_screen(const std::string& script, Desktop& desktop, int pid,
                                    const std::function<bool(const std::vector<ScreenNode>&)>& done, Millis timeout) {
    std::vector<ScreenNode> last;
    poll_until([&] { return done(last = read_screen(script, desktop, pid)); }, timeout, 200ms);
    return last;
}

bool shows_text(const std::vector<ScreenNode>& nodes, const std::string& text) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const ScreenNode& n) { return n.name == text; });
}

std::string text_starting(const std::vector<ScreenNode>& nodes, const std::string& prefix) {
    for (const auto& n : nodes)
        if (n.name.rfind(prefix, 0) == 0) return n.name;
    return {};
}

std::string describe(const std::vector<ScreenNode>& nodes) {
    std::string seen;
    for (const auto& n : nodes) seen += "\n  " + n.role + ": " + n.name;
    return seen;
}

}  // namespace norvane::e2e
