#pragma once
#include <optional>

#include "app/app_error.hpp"

namespace norvane::app {

struct RunResult {
    std::optional<AppError> error;
    explicit operator bool() const { return !error; }
};

// Start-up, the event loop and tear-down.
RunResult run();

}  // namespace norvane::app
