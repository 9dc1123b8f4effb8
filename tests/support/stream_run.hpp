#pragma once
// Runs the real stream worker on a thread of its own for a test: the sleeps are recorded instead
// of waited, the worker stops after a given number of them, and its log events are kept apart
// from every other thread's.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "gotify/websocket.hpp"
#include "log/log.hpp"

namespace norvane::test {

// Which test worker the current thread runs; 0 on every other thread.
inline thread_local std::uint64_t worker_tag = 0;

// Events of the stream module, each as "message key=value ...", kept with the worker that wrote
// them: every test reads only its own worker's lines, whatever else runs in the process.
class LogTap {
public:
    static LogTap& get() {
        // Never destroyed: a detached worker may still log while the process exits.
        static LogTap* tap = new LogTap;
        return *tap;
    }

    std::vector<std::string> events(std::uint64_t tag) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [t, event] : lines_)
            if (t == tag) out.push_back(event);
        return out;
    }

private:
    LogTap() {
        log::install_capture(*log::parse_filter("debug"), [this](const std::string& line) {
            constexpr std::string_view marker = " norvane::gotify::websocket: ";
            auto at = line.find(marker);
            if (at == std::string::npos) return;
            std::lock_guard lock(mutex_);
            lines_.emplace_back(worker_tag, line.substr(at + marker.size()));
        });
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::string>> lines_;
};

inline std::string event(std::string_view message, log::Fields fields = {}) {
    return log::format_event(message, fields);
}
inline std::string reconnecting(int delay, int attempt) {
    return event("websocket: reconnecting", {{"delay", std::to_string(delay) + "s"}, {"attempt", attempt}});
}
inline std::string connect_failed(const std::string& error) {
    return event("websocket: connect failed", {{"error", error}});
}

// One item of the row channel as text: "row {id}", "connected", "lost {s}", "token_rejected {s}".
inline std::string describe(const gotify::StreamEvent& e) {
    if (auto* row = std::get_if<feed::MessageRow>(&e)) return "row " + std::to_string(row->id);
    const auto& st = std::get<gotify::StreamStatus>(e);
    switch (st.state) {
        case gotify::LinkState::connected: return "connected";
        case gotify::LinkState::lost: return "lost " + std::to_string(st.retry_in_s);
        case gotify::LinkState::token_rejected: return "token_rejected " + std::to_string(st.retry_in_s);
    }
    return "?";
}

// Runs `stream_worker` on a thread of its own with a recording sleep, until it has slept
// `sleeps` times; or, with `real_waits`, with the worker's own back-off waits until the test
// ends and stops it through the control block. The worker's state is shared with the thread, so
// a failed test that leaves the worker blocked can let it go instead of hanging.
class Worker {
public:
    struct Config {
        std::string base_url;
        std::size_t sleeps = 1;
        gotify::AppNames app_names{};
        std::chrono::seconds idle_limit{120};
        std::string token = "Ctok.12-3_x";  // shaped like a real token: . - _ included
        std::chrono::seconds open_limit{15};
        std::chrono::milliseconds close_grace{3000};
        gotify::TrustedRoots roots{};
        bool real_waits = false;
        ServerTrust trust{};
    };

    explicit Worker(Config config) : Worker(std::move(config), gotify::row_channel()) {}

    ~Worker() {
        {
            std::lock_guard lock(state_->mutex);
            state_->max_sleeps = 0;
        }
        control_->request_stop();
        wait_finished();
    }

    gotify::StreamControl& control() { return *control_; }

    bool wait_finished(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->finished; });
    }
    std::vector<std::chrono::seconds> delays() const {
        std::lock_guard lock(state_->mutex);
        return state_->delays;
    }
    std::vector<std::string> events() const { return LogTap::get().events(tag_); }

    // Waits for `count` rows in all (bounded, so a missing row fails instead of hanging).
    std::vector<feed::MessageRow> rows(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        receive_until([&] { return row_count() >= count; }, limit);
        std::vector<feed::MessageRow> rows;
        for (const auto& e : received_)
            if (auto* row = std::get_if<feed::MessageRow>(&e)) rows.push_back(*row);
        return rows;
    }

    // Everything the channel carried, rows and statuses, once there are `count` items in all.
    std::vector<std::string> channel(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        receive_until([&] { return received_.size() >= count; }, limit);
        std::vector<std::string> out;
        for (const auto& e : received_) out.push_back(describe(e));
        return out;
    }
    void drop_receiver() { rx_.reset(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::chrono::seconds> delays;
        std::size_t max_sleeps = 0;
        bool finished = false;
    };

    template <class Done>
    void receive_until(Done done, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (rx_ && !done() && std::chrono::steady_clock::now() < until) {
            if (auto e = rx_->try_recv_event()) {
                received_.push_back(std::move(*e));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    std::size_t row_count() const {
        std::size_t n = 0;
        for (const auto& e : received_) n += std::holds_alternative<feed::MessageRow>(e);
        return n;
    }

    Worker(Config config, std::pair<gotify::RowSender, gotify::RowReceiver> channel)
        : state_(std::make_shared<State>()),
          control_(std::make_shared<gotify::StreamControl>()),
          rx_(std::move(channel.second)) {
        LogTap::get();
        state_->max_sleeps = config.sleeps;
        gotify::StreamHooks hooks;
        if (!config.real_waits) {
            hooks.sleep = [st = state_](std::chrono::seconds d) {
                std::lock_guard lock(st->mutex);
                st->delays.push_back(d);
            };
            hooks.keep_running = [st = state_] {
                std::lock_guard lock(st->mutex);
                return st->delays.size() < st->max_sleeps;
            };
        }
        hooks.idle_limit = config.idle_limit;
        hooks.open_limit = config.open_limit;
        hooks.close_grace = config.close_grace;
        static std::atomic<std::uint64_t> next_tag{1};
        tag_ = next_tag++;
        std::thread thread([tag = tag_, st = state_, control = control_, tx = std::move(channel.first),
                            config = std::move(config), hooks]() mutable {
            worker_tag = tag;
            gotify::stream_worker(std::move(tx), config.base_url, config.token, config.app_names, hooks, control,
                                  config.roots, config.trust);
            std::lock_guard lock(st->mutex);
            st->finished = true;
            st->changed.notify_all();
        });
        thread.detach();
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<gotify::StreamControl> control_;
    std::optional<gotify::RowReceiver> rx_;
    std::vector<gotify::StreamEvent> received_;
    std::uint64_t tag_ = 0;
};

}  // namespace norvane::test
