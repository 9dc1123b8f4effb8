#include "app/run.hpp"

#include "log/log.hpp"

namespace norvane::app {

RunResult run() {
    log::info("norvane", "starting norvane v0.1.0");
    return {};
}

}  // namespace norvane::app
