#pragma once
// The live connection to the server's message stream: the worker that reads pushed messages,
// turns each into a row for the drain, and reconnects with back-off for as long as it runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/server_trust.hpp"
#include "feed/feed.hpp"
#include "gotify/row_channel.hpp"
#include "gotify/rows.hpp"

namespace norvane::gotify {

// "https://h/p" -> "wss://h/p/stream", "http://h" -> "ws://h/stream"; the scheme is matched
// case-sensitively and anything else fails.
Result<std::string> stream_url(std::string_view base_url);

// Seconds to wait before the next attempt, indexed by the attempt count before it is raised.
inline constexpr std::uint32_t RECONNECT_DELAYS[] = {1, 2, 4, 8, 16, 30};

// The first `limit` bytes of `text` (less when that would split a UTF-8 character) and "…",
// or the whole text when it is no longer than `limit`.
std::string frame_excerpt(std::string_view text, std::size_t limit = 120);

namespace detail {
class ControlLink;  // the worker's side of the control block
}

// Requests from the UI thread to a running worker. Each request also wakes the worker wherever
// it waits (reading, connecting, or the wait before the next attempt), so the worker never has
// to look at the flags on a timer of its own.
class StreamControl {
public:
    // Drop the current connection (or the wait before the next attempt) and connect at once:
    // after sleep, or when the network comes back.
    void request_reconnect();
    // End the worker at its next chance (another server was chosen); it sends nothing after that.
    void request_stop();

    bool reconnect_requested() const noexcept { return reconnect_now_.load(); }
    bool stop_requested() const noexcept { return stop_.load(); }

private:
    friend class detail::ControlLink;
    void request(std::atomic<bool>& flag);

    // Guards `wake_` and pairs with `woken_`: a flag is set under it, so a worker about to wait
    // either sees the flag or is already waiting when it is notified.
    std::mutex mutex_;
    std::condition_variable woken_;  // the wait before the next attempt
    std::function<void()> wake_;     // posts into the running attempt's I/O context; empty between attempts
    std::atomic<bool> reconnect_now_{false};
    std::atomic<bool> stop_{false};
};

// The largest message the stream accepts. A Gotify message is a few hundred bytes, a long one a
// few kilobytes; a larger frame ends the connection with the library's read error (and the usual
// reconnect) instead of holding that much memory.
inline constexpr std::size_t STREAM_MESSAGE_LIMIT = 4 * 1024 * 1024;

// Root certificates (DER) that `wss://` trusts besides the ones OpenSSL finds by itself. On
// Windows OpenSSL finds none, and the program hands in the system's own.
using TrustedRoots = std::vector<std::string>;

struct StreamHooks {
    // The back-off wait; empty: a real wait that a reconnect or stop request cuts short.
    std::function<void(std::chrono::seconds)> sleep;
    std::function<bool()> keep_running;  // empty: run for ever
    // An open connection silent for half of this gets a ping; silent for the whole of it, it is
    // taken for dead. The server pings every 45 s, so this much silence means it has vanished.
    std::chrono::seconds idle_limit{120};
    // TCP connect, TLS and the upgrade together, from the first SYN to the 101 answer.
    std::chrono::seconds open_limit{15};
    // After the server's close frame, how long it may keep the TCP connection open.
    std::chrono::milliseconds close_grace{3000};
    // Each message as the server sent it, on the worker's thread, before its row is sent (the
    // local history stores it whole); empty: nothing.
    std::function<void(const GotifyMessage&)> on_message;
};

// Connects, reads and reconnects; returns when `hooks.keep_running` says so (checked before
// every attempt) or when a stop is requested through `control`, and sends nothing after a stop.
// Each attempt goes through the proxy the proxy decision names for the stream URL (an HTTP
// CONNECT tunnel, for ws:// and wss:// alike); wss:// trusts `roots`, OpenSSL's own and `trust`
// (the certificate or CA file trusted for this server), with the host name checked.
void stream_worker(RowSender tx, std::string base_url, std::string token, gotify::AppNames app_names,
                   StreamHooks hooks = {}, std::shared_ptr<StreamControl> control = nullptr, TrustedRoots roots = {},
                   ServerTrust trust = {});

// Starts a detached thread named "gotify-ws" running `stream_worker`; the system's reason when
// the thread cannot be created.
std::optional<std::string> spawn_stream_worker(RowSender tx, std::string base_url, std::string token,
                                               gotify::AppNames app_names,
                                               std::shared_ptr<StreamControl> control = nullptr,
                                               TrustedRoots roots = {}, ServerTrust trust = {});

}  // namespace norvane::gotify
