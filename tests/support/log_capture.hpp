#pragma once
// Collects the formatted log lines written while one test runs, from any thread.
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::test {

class LogCapture {
public:
    // `filter` in NORVANE_LOG's syntax; every level by default.
    explicit LogCapture(std::string_view filter = "debug");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Lines that hold every one of `parts`.
    std::size_t count(std::initializer_list<std::string_view> parts) const;
    bool contains(std::string_view part) const { return count({part}) > 0; }
    // Every line, one per line, for a failure message.
    std::string dump() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace norvane::test
