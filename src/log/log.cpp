/*
 * Turns log events into text lines and passes them to spdlog. An install call puts one sink and
 * one filter into a shared state guarded by a mutex; write then finds or builds the spdlog logger
 * for its target, lets that logger's level decide, and only then formats the message with its
 * fields. A logger takes its level from the filter when it is first needed and keeps it, so
 * installing a sink also empties the logger cache. While no sink is installed, write returns at
 * once.
 */
#include "log/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace norvane::log {
namespace {

// INFO / WARN / DEBUG in five columns, as people expect from a tracing-style line.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        // Info and any level without a case below keep this text; the padding to five characters
        // keeps the columns after it aligned.
        std::string_view text = "INFO ";
        switch (msg.level) {
            case spdlog::level::debug:
            case spdlog::level::trace: text = "DEBUG"; break;
            case spdlog::level::warn: text = "WARN "; break;
            case spdlog::level::err:
            case spdlog::level::critical: text = "ERROR"; break;
            default: break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

class CallbackSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CallbackSink(std::function<void(const std::string&)> fn) : fn_(std::move(fn)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        // The formatter ends its output with a line ending, which is stripped below so that the
        // callback gets the bare line.
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Runs with base_sink's mutex held, so calls come one at a time. The callback must not log
        // to this same sink: the mutex is not recursive.
        fn_(line);
    }
    void flush_() override {}

private:
    std::function<void(const std::string&)> fn_;
};

struct State {
    std::mutex mutex;
    spdlog::sink_ptr sink;
    Filter filter;
    // std::less<> lets write search with a string_view without building a string for each event.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Built on first use, so logging also works from the initialisers of other static objects.
State& state() {
    static State s;
    return s;
}

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

void set_pattern(const spdlog::sink_ptr& sink, bool colour) {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag has to be registered before set_pattern, which compiles the pattern and looks up
    // '*' at that moment.
    f->add_flag<LevelFlag>('*');
    f->set_pattern(colour ? "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v" : "%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
    sink->set_formatter(std::move(f));
}

void install_sink(spdlog::sink_ptr sink, Filter filter) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
    s.filter = std::move(filter);
    // Cached loggers hold the previous sink and a level from the previous filter; keeping them
    // would make the new ones ineffective for targets already seen. A write that has already taken
    // its logger may still reach the old sink.
    s.loggers.clear();
}

std::optional<Level> parse_level(std::string_view t) {
    std::string l;
    for (char c : t) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (l == "trace" || l == "debug") return Level::debug;
    if (l == "info") return Level::info;
    if (l == "warn" || l == "warning") return Level::warn;
    if (l == "error") return Level::error;
    if (l == "off") return Level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool needs_quotes(std::string_view v) {
    if (v.empty()) return true;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    for (unsigned char c : v)
        if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
    return false;
}

}  // namespace

// The longest matching prefix wins, and the later of two equal ones. With
// "norvane=warn,norvane::gotify=debug", the target "norvane::gotify::api" gets debug and
// "norvane::log" gets warn; "norvane::gotifyx" also gets warn, because "::" must follow the
// prefix.
Level Filter::level_for(std::string_view target) const {
    Level best = default_level;
    std::size_t best_len = 0;
    bool found = false;
    for (const auto& [prefix, level] : directives) {
        bool match =
            target == prefix || (target.size() > prefix.size() + 1 && target.substr(0, prefix.size()) == prefix &&
                                 target.substr(prefix.size(), 2) == "::");
        if (match && (!found || prefix.size() >= best_len)) {
            best = level;
            best_len = prefix.size();
            found = true;
        }
    }
    return best;
}

// Splits at commas and skips empty parts, so "warn,,norvane::gotify=debug" gives the default warn
// and one directive. A later bare level replaces an earlier one. One malformed part, such as an
// unknown level after '=', rejects the whole text.
std::optional<Filter> parse_filter(std::string_view text) {
    Filter f;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto part = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(part)) {
                f.default_level = *l;
            } else if (part.find_first_of(" \t") == std::string_view::npos) {
                // A bare target enables everything below it.
                f.directives.emplace_back(std::string(part), Level::debug);
            } else {
                return std::nullopt;
            }
            continue;
        }
        auto target = trim(part.substr(0, eq));
        auto level = parse_level(trim(part.substr(eq + 1)));
        if (target.empty() || !level || target.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        f.directives.emplace_back(std::string(target), *level);
    }
    return f;
}

std::string format_event(std::string_view message, Fields fields) {
    std::string out(message);
    for (const auto& field : fields) {
        out += ' ';
        out += field.key;
        out += '=';
        if (!needs_quotes(field.value)) {
            out += field.value;
            continue;
        }
        out += '"';
        for (unsigned char c : field.value) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        static const char* hex = "0123456789abcdef";
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
        out += '"';
    }
    return out;
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
    std::shared_ptr<spdlog::logger> logger;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.sink) return;
        auto it = s.loggers.find(target);
        if (it == s.loggers.end()) {
            auto l = std::make_shared<spdlog::logger>(std::string(target), s.sink);
            l->set_level(to_spd(s.filter.level_for(target)));
            // Flushes after each event that passes the filter, so lines do not wait in a buffer.
            l->flush_on(spdlog::level::debug);
            it = s.loggers.emplace(std::string(target), std::move(l)).first;
        }
        logger = it->second;
    }
    // Checked outside the state lock and before formatting, so a filtered event costs no string
    // building and a slow sink does not hold up the lookup of other loggers.
    if (!logger->should_log(to_spd(level))) return;
    // The text goes in as an argument, since braces in it would otherwise be read as format
    // placeholders.
    logger->log(to_spd(level), "{}", format_event(message, fields));
}

std::optional<std::string> install_from_env() {
    Filter filter;
    if (const char* v = std::getenv("NORVANE_LOG")) {
        if (auto f = parse_filter(v)) filter = *f;
    }
    const char* nc = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset.
    bool colour = !(nc && *nc);
    try {
        auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::always
                                                                                 : spdlog::color_mode::never);
        set_pattern(sink, colour);
        // Comes last, so when creating the sink or its pattern throws, the writer installed before
        // stays in place.
        install_sink(std::move(sink), std::move(filter));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void install_capture(Filter filter, std::function<void(const std::string&)> fn) {
    auto sink = std::make_shared<CallbackSink>(std::move(fn));
    set_pattern(sink, false);
    install_sink(std::move(sink), std::move(filter));
}

void uninstall() {
    // The null sink is what write tests for.
    install_sink(nullptr, Filter{});
}

}  // namespace norvane::log
