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
    // Written as a quoted literal on one line of standard error: every control character is escaped,
    // the C1 range (U+0080..U+009F, two bytes in UTF-8) included, so no byte of the detail can move
    // the cursor, clear the terminal or start a line of its own.
    static const char* hex = "0123456789abcdef";
    auto escaped_code = [](unsigned code) {
        std::string out = "\\u{";
        if (code >= 16) out += hex[code >> 4];
        out += hex[code & 15];
        return out + "}";
    };
    std::string quoted;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': quoted += "\\\""; continue;
            case '\\': quoted += "\\\\"; continue;
            case '\n': quoted += "\\n"; continue;
            case '\r': quoted += "\\r"; continue;
            case '\t': quoted += "\\t"; continue;
            case '\0': quoted += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            quoted += escaped_code(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            quoted += escaped_code(static_cast<unsigned char>(text[++i]));
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return std::string(name) + "(\"" + quoted + "\")";
}

}  // namespace norvane::app
