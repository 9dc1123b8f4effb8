#include "app/app_error.hpp"

namespace norvane::app {

std::string AppError::display() const {
    switch (kind) {
        case Kind::Logging: return "logging initialization failed: " + text;
        case Kind::Ui: return "ui error: " + text;
        case Kind::Storage: return "storage error: " + text;
        case Kind::Gotify: return "gotify error: " + text;
    }
    return text;
}

std::string AppError::debug() const {
    const char* name = "Gotify";
    switch (kind) {
        case Kind::Logging: name = "Logging"; break;
        case Kind::Ui: name = "Ui"; break;
        case Kind::Storage: name = "Storage"; break;
        case Kind::Gotify: name = "Gotify"; break;
    }
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return std::string(name) + "(\"" + quoted + "\")";
}

}  // namespace norvane::app
