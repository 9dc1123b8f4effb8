#pragma once
// Collects the formatted log lines of one test; shared by the shell tests of every platform.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace norvane::test {

class LogCapture {
public:
    LogCapture() {
        norvane::log::install_capture(*norvane::log::parse_filter("debug"), [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { norvane::log::uninstall(); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that hold every one of `parts`.
    std::size_t count(std::initializer_list<std::string_view> parts) const {
        std::size_t n = 0;
        for (const auto& line : lines()) {
            bool all = true;
            for (auto p : parts) all = all && line.find(p) != std::string::npos;
            n += all;
        }
        return n;
    }
    std::string dump() const {
        std::string out;
        for (const auto& l : lines()) out += l + "\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace norvane::test
