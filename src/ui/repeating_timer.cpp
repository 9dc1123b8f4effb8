/*
 * Keeps a QTimer and its callback together on the heap, so destroying the object also ends the
 * ticks.
 */
#include "ui/repeating_timer.hpp"

#include <QTimer>

namespace norvane::ui {

struct RepeatingTimer::Impl {
    QTimer timer;
    std::function<void()> tick;
};

RepeatingTimer::RepeatingTimer(std::chrono::milliseconds period, std::function<void()> tick)
    : impl_(std::make_unique<Impl>()) {
    impl_->tick = std::move(tick);
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
        // Calling an empty std::function would throw.
        if (impl->tick) impl->tick();
    });
    impl_->timer.start(period);
}

void RepeatingTimer::stop() {
    impl_->timer.stop();
}

// Defaulted here because unique_ptr's deleter needs Impl complete.
RepeatingTimer::~RepeatingTimer() = default;

}  // namespace norvane::ui
