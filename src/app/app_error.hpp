#pragma once
// The program's top-level error: which stage failed, and why.
#include <string>

namespace norvane::app {

struct AppError {
    enum class Kind { Logging, Ui, Storage, Gotify };
    Kind kind;
    std::string text;

    // "gotify error: ws thread spawn: ..."
    std::string display() const;
    // The variant name and its detail, as written after "Error: " on standard error: Gotify("ws thread spawn: ...")
    std::string debug() const;
};

}  // namespace norvane::app
