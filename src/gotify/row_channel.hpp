#pragma once
// The hand-over of finished rows from the stream worker's thread to the UI thread's drain:
// unbounded, first in first out, one sender and one receiver. Sending never blocks (the worker
// must keep reading and answering pings whatever the UI thread is doing), and each end learns
// that the other is gone when that end is destroyed.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "feed/feed.hpp"

namespace norvane::gotify {

class RowSender;
class RowReceiver;
std::pair<RowSender, RowReceiver> row_channel();

namespace detail {

struct RowQueue {
    std::mutex mutex;
    std::deque<feed::MessageRow> rows;
    bool sender_alive = true;
    bool receiver_alive = true;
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
        }
    }
};

}  // namespace detail

class RowSender : public detail::ChannelEnd<true> {
public:
    // False when the receiver is gone; the row is then dropped.
    bool send(feed::MessageRow row) {
        if (!queue_) return false;
        std::lock_guard lock(queue_->mutex);
        if (!queue_->receiver_alive) return false;
        queue_->rows.push_back(std::move(row));
        return true;
    }

private:
    friend std::pair<RowSender, RowReceiver> row_channel();
    using ChannelEnd::ChannelEnd;
};

class RowReceiver : public detail::ChannelEnd<false> {
public:
    // Never waits: nullopt when nothing is queued at this moment.
    std::optional<feed::MessageRow> try_recv() {
        if (!queue_) return std::nullopt;
        std::lock_guard lock(queue_->mutex);
        if (queue_->rows.empty()) return std::nullopt;
        std::optional<feed::MessageRow> row(std::move(queue_->rows.front()));
        queue_->rows.pop_front();
        return row;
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
