#pragma once
// Structured log events: a level, a target (the module path under `norvane`), an English message
// and named fields, written as one line. Nothing is written before `install` has run.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvane::log {

enum class Level { debug = 0, info = 1, warn = 2, error = 3, off = 4 };

struct Field {
    std::string key;
    std::string value;

    Field(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
    Field(std::string k, const char* v) : key(std::move(k)), value(v) {}
    Field(std::string k, const std::string& v) : key(std::move(k)), value(v) {}
    Field(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Field(std::string k, I v) : key(std::move(k)), value(std::to_string(v)) {}
};

using Fields = std::initializer_list<Field>;

void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
    write(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
    write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
    write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
    write(Level::error, target, message, fields);
}

// A source file's log target, spelled once: `constexpr log::Logger logger{"norvane::gotify::api"};`
// then `logger.info("api: …", {{"server", url}})`.
class Logger {
public:
    explicit constexpr Logger(std::string_view target) : target_(target) {}
    constexpr std::string_view target() const { return target_; }
    void debug(std::string_view message, Fields fields = {}) const { write(Level::debug, target_, message, fields); }
    void info(std::string_view message, Fields fields = {}) const { write(Level::info, target_, message, fields); }
    void warn(std::string_view message, Fields fields = {}) const { write(Level::warn, target_, message, fields); }
    void error(std::string_view message, Fields fields = {}) const { write(Level::error, target_, message, fields); }

private:
    std::string_view target_;
};

// "msg key=value key2="two words"": values that are empty or hold spaces, quotes, '=' or
// control characters are quoted with escapes, so every line stays one line.
std::string format_event(std::string_view message, Fields fields);

// A filter like "info" or "warn,norvane::gotify=debug": a default level and per-target levels.
// A target matches a directive when it equals it or lies below it ("norvane::gotify::websocket").
struct Filter {
    Level default_level = Level::info;
    std::vector<std::pair<std::string, Level>> directives;
    Level level_for(std::string_view target) const;
};

std::optional<Filter> parse_filter(std::string_view text);

// Reads NORVANE_LOG (absent or unparsable: "info") and NO_COLOR, and installs the stdout writer.
// Returns the installer's reason when it fails.
std::optional<std::string> install_from_env();

// Installs a writer that hands every formatted line (without colour) to `sink`; for tests.
void install_capture(Filter filter, std::function<void(const std::string& line)> sink);

// Drops the installed writer; later events go nowhere.
void uninstall();

}  // namespace norvane::log
