#include "app/entry.hpp"

#include <cstdio>
#include <optional>

#include "app/app_error.hpp"
#include "app/run.hpp"
#include "log/log.hpp"

namespace norvane::app {

int main_entry() {
    std::optional<AppError> failure;
    if (auto err = log::install_from_env()) {
        failure = AppError{AppError::Kind::Logging, *err};
    } else if (auto r = run(); !r) {
        failure = r.error;
    }
    if (failure) {
        std::fprintf(stderr, "Error: %s\n", failure->debug().c_str());
        return 1;
    }
    return 0;
}

}  // namespace norvane::app
