#pragma once
// The live connection to the server's message stream: the worker that reads pushed messages,
// turns each into a row for the drain, and reconnects with back-off for as long as it runs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "feed/feed.hpp"
#include "gotify/row_channel.hpp"

namespace norvane::gotify {

// "https://h/p" -> "wss://h/p/stream", "http://h" -> "ws://h/stream"; the scheme is matched
// case-sensitively and anything else fails.
Result<std::string> stream_url(std::string_view base_url);

// Seconds to wait before the next attempt, indexed by the attempt count before it is raised.
inline constexpr std::uint32_t RECONNECT_DELAYS[] = {1, 2, 4, 8, 16, 30};

// The first `limit` bytes of `text` (less when that would split a UTF-8 character) and "…",
// or the whole text when it is no longer than `limit`.
std::string body_excerpt(std::string_view text, std::size_t limit = 120);

// Requests from the UI thread to a running worker.
struct StreamControl {
    // Drop the current connection (or the wait before the next attempt) and connect at once:
    // after sleep, or when the network comes back.
    std::atomic<bool> reconnect_now{false};
    // End the worker at its next chance (another server was chosen); it sends nothing after that.
    std::atomic<bool> stop{false};
};

struct StreamHooks {
    std::function<void(std::chrono::seconds)> sleep;  // empty: std::this_thread::sleep_for
    std::function<bool()> keep_running;               // empty: run for ever
    // A connection (or an opening handshake) on which nothing at all arrives for this long is
    // taken for dead: the server pings every 45 s, so silence this long means it has vanished.
    std::chrono::seconds idle_limit{120};
};

// Connects, reads and reconnects; returns only when `hooks.keep_running` says so (checked before
// every attempt), which the program never does.
void stream_worker(RowSender tx, std::string base_url, std::string token, feed::AppNames app_names,
                   StreamHooks hooks = {}, std::shared_ptr<StreamControl> control = nullptr);

// Starts a detached thread named "gotify-ws" running `stream_worker`; the system's reason when
// the thread cannot be created.
std::optional<std::string> spawn_stream_worker(RowSender tx, std::string base_url, std::string token,
                                               feed::AppNames app_names,
                                               std::shared_ptr<StreamControl> control = nullptr);

}  // namespace norvane::gotify
