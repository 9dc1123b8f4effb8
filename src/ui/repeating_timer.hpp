#pragma once
// A timer on the UI thread: `tick` runs every `period` from the event loop until stop() or
// destruction. Create it on the UI thread after the window exists.
#include <chrono>
#include <functional>
#include <memory>

namespace norvane::ui {

class RepeatingTimer {
public:
    RepeatingTimer(std::chrono::milliseconds period, std::function<void()> tick);
    void stop();
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::ui
