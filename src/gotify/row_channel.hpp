#pragma once
// The hand-over of finished rows, and of what the worker knows of its connection, from the
// stream worker's thread to the UI thread's drain: unbounded, first in first out, one sender
// and one receiver. Sending never blocks (the worker
// must keep reading and answering pings whatever the UI thread is doing), and each end learns
// that the other is gone when that end is destroyed. The receiver may ask to be woken when
// events arrive (`RowReceiver::set_wake`) instead of looking on a timer.
#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "feed/feed.hpp"

namespace norvane::gotify {

// The connection as the worker sees it. `lost` and `token_rejected` come after an attempt or a
// connection ended, with the wait before the next attempt.
enum class LinkState : std::uint8_t { connected, lost, token_rejected };

// Why the last attempt failed, when it is something the window words on its own.
enum class LinkProblem : std::uint8_t {
    none,
    proxy_refused,          // the proxy answered the CONNECT with a status that is not 2xx
    certificate_untrusted,  // the server's certificate is trusted neither by the system nor for this server
    certificate_changed,    // the certificate trusted for this server was replaced by another
};

struct StreamStatus {
    StreamStatus() = default;
    StreamStatus(LinkState state_, std::uint32_t retry_in_s_) : state(state_), retry_in_s(retry_in_s_) {}

    LinkState state = LinkState::lost;
    std::uint32_t retry_in_s = 0;
    LinkProblem problem = LinkProblem::none;
    int proxy_status = 0;          // proxy_refused: the proxy's HTTP status (407, 403, 502, ...)
    std::string trusted_sha256;    // certificate_changed: the fingerprint trusted for the server
    std::string presented_sha256;  // certificate_*: the fingerprint of the certificate the server showed

    bool operator==(const StreamStatus&) const = default;
};

// Rows and statuses travel in one queue so that the drain sees them in the order they happened.
using StreamEvent = std::variant<feed::MessageRow, StreamStatus>;

class RowSender;
class RowReceiver;
std::pair<RowSender, RowReceiver> row_channel();

namespace detail {

// A queue that has held this many events is replaced by a fresh one once it is empty again:
// a deque keeps the block map a burst grew (a pointer per event) for as long as it lives.
inline constexpr std::size_t QUEUE_SHRINK_AFTER = 1024;

struct RowQueue {
    std::mutex mutex;
    std::deque<StreamEvent> rows;
    std::size_t peak = 0;  // the most events queued at once since the queue was last renewed
    bool sender_alive = true;
    bool receiver_alive = true;
    std::function<void()> wake;  // empty: the receiver looks by itself
    bool wake_armed = true;      // false from a wake-up until the receiver next empties the queue
};

// Move-only ownership of one end; a moved-from end owns nothing and marks nothing on destruction.
template <bool SenderEnd>
class ChannelEnd {
public:
    ChannelEnd(ChannelEnd&&) noexcept = default;
    ChannelEnd& operator=(ChannelEnd&& other) noexcept {
        if (this != &other) {
            release();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    ChannelEnd(const ChannelEnd&) = delete;
    ChannelEnd& operator=(const ChannelEnd&) = delete;
    ~ChannelEnd() { release(); }

protected:
    explicit ChannelEnd(std::shared_ptr<RowQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<RowQueue> queue_;

private:
    void release() {
        if (!queue_) return;
        std::lock_guard lock(queue_->mutex);
        if constexpr (SenderEnd) {
            queue_->sender_alive = false;
        } else {
            // Nobody will read these any more; free them now rather than with the sender.
            queue_->receiver_alive = false;
            queue_->rows.clear();
            queue_->wake = nullptr;
        }
    }
};

}  // namespace detail

class RowSender : public detail::ChannelEnd<true> {
public:
    // False when the receiver is gone; the row is then dropped.
    bool send(feed::MessageRow row) { return push(std::move(row)); }
    bool send(StreamStatus status) { return push(status); }

private:
    bool push(StreamEvent event) {
        if (!queue_) return false;
        std::function<void()> wake;
        {
            std::lock_guard lock(queue_->mutex);
            if (!queue_->receiver_alive) return false;
            queue_->rows.push_back(std::move(event));
            queue_->peak = std::max(queue_->peak, queue_->rows.size());
            if (queue_->wake && queue_->wake_armed) {
                queue_->wake_armed = false;
                wake = queue_->wake;
            }
        }
        // Outside the lock: the hook may post to another thread, which may be taking events.
        if (wake) wake();
        return true;
    }

    friend std::pair<RowSender, RowReceiver> row_channel();
    using ChannelEnd::ChannelEnd;
};

class RowReceiver : public detail::ChannelEnd<false> {
public:
    // Never waits: nullopt when nothing is queued at this moment.
    std::optional<StreamEvent> try_recv_event() {
        if (!queue_) return std::nullopt;
        std::lock_guard lock(queue_->mutex);
        if (queue_->rows.empty()) {
            queue_->wake_armed = true;
            return std::nullopt;
        }
        std::optional<StreamEvent> event(std::move(queue_->rows.front()));
        queue_->rows.pop_front();
        if (queue_->rows.empty()) {
            // Taken to the last: the next event must wake the receiver again.
            queue_->wake_armed = true;
            if (queue_->peak >= detail::QUEUE_SHRINK_AFTER) {
                std::deque<StreamEvent>().swap(queue_->rows);
                queue_->peak = 0;
            }
        }
        return event;
    }

    // `wake` is called on the sender's thread when an event arrives in a queue that the receiver
    // has emptied since the last call (and at once, on this thread, when events are already
    // waiting): a burst costs one call, not one per row, until the receiver has taken the queue
    // to its end. It must not block and must not take events itself; posting a drain to the
    // receiver's thread is what it is for. It may still run once just after the receiver is
    // gone, so it holds nothing the receiver owns (a weak pointer, a posting function).
    void set_wake(std::function<void()> wake) {
        if (!queue_) return;
        bool waiting = false;
        {
            std::lock_guard lock(queue_->mutex);
            queue_->wake = wake;
            queue_->wake_armed = queue_->rows.empty();
            waiting = wake && !queue_->rows.empty();
        }
        if (waiting) wake();
    }

    // The next row, passing over the statuses queued before it, for readers that want rows only.
    std::optional<feed::MessageRow> try_recv() {
        while (auto event = try_recv_event()) {
            if (auto* row = std::get_if<feed::MessageRow>(&*event)) return std::move(*row);
        }
        return std::nullopt;
    }

    // True once the sender has been destroyed; rows it sent before stay receivable.
    bool sender_gone() const {
        if (!queue_) return true;
        std::lock_guard lock(queue_->mutex);
        return !queue_->sender_alive;
    }

private:
    friend std::pair<RowSender, RowReceiver> row_channel();
    using ChannelEnd::ChannelEnd;
};

inline std::pair<RowSender, RowReceiver> row_channel() {
    auto queue = std::make_shared<detail::RowQueue>();
    return {RowSender(queue), RowReceiver(queue)};
}

}  // namespace norvane::gotify
