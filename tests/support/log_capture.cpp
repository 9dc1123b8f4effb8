/*
 * Hands the log module a callback that appends each line to a vector under a mutex; the query
 * methods work on copies of that vector, and destruction calls log::uninstall().
 */
#include "support/log_capture.hpp"

#include <stdexcept>

#include "log/log.hpp"

namespace norvane::test {

LogCapture::LogCapture(std::string_view filter) {
    auto parsed = log::parse_filter(filter);
    if (!parsed) throw std::invalid_argument("log filter: " + std::string(filter));
    log::install_capture(*parsed, [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() {
    log::uninstall();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t LogCapture::count(std::initializer_list<std::string_view> parts) const {
    std::size_t n = 0;
    for (const auto& line : lines()) {
        bool all = true;
        // A part may occur anywhere in the line and in any order; with an empty `parts` every line
        // counts.
        for (auto p : parts) all = all && line.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

std::string LogCapture::dump() const {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
}

}  // namespace norvane::test
