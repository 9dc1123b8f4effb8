#pragma once
// Tray commands that record which of them ran, in order, with the pause value where there is one.
#include <string>
#include <vector>

#include "shell/tray.hpp"

namespace norvane::test {

struct CommandRecorder {
    std::vector<std::string> calls;
    shell::TrayCommands commands() {
        return {
            [this] { calls.push_back("open"); },
            [this](bool p) { calls.push_back(p ? "pause:true" : "pause:false"); },
            [this] { calls.push_back("settings"); },
            [this] { calls.push_back("restart"); },
            [this] { calls.push_back("quit"); },
        };
    }
};

}  // namespace norvane::test
