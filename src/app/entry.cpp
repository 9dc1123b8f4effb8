/*
 * Gathers a failure of logging set-up or of the run into one value, which becomes a line on stderr
 * and exit code 1; handing over to a running instance ends with 0.
 */
#include "app/entry.hpp"

#include <cstdio>
#include <optional>

#include "app/app_error.hpp"
#include "app/run.hpp"
#include "log/log.hpp"
#include "shell/single_instance.hpp"

namespace norvane::app {
namespace {
constexpr log::Logger startup_logger{"norvane"};
}

int main_entry() {
    // Before logging: a second start only brings the running instance forward.
    if (!shell::acquire_single_instance()) {
        shell::activate_existing();
        startup_logger.info("another instance is already running; activation request sent, exiting");
        return 0;
    }
    std::optional<AppError> failure;
    // A returned value means an error here, and then `run` is not called at all.
    if (auto err = log::install_from_env()) {
        failure = AppError{AppError::Kind::Logging, *err};
    } else if (auto r = run(); !r) {
        failure = r.error;
    }
    if (failure) {
        // Written to stderr directly, as the failure may be that of logging itself.
        std::fprintf(stderr, "Error: %s\n", failure->debug().c_str());
        return 1;
    }
    return 0;
}

}  // namespace norvane::app
