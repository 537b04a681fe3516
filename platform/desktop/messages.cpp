/*
 * Posted messages wait in a locked queue until the owner takes them, through dispatch, wait or
 * take_all; send bypasses the queue and calls the handler directly. Handlers and the wakeup run
 * with the queue's lock released, so they may post again.
 */
#include "platform/desktop/messages.h"

#include <chrono>

namespace desktop {

void MessageQueue::post(const Message &message) {
    std::function<void()> wakeup;
    {
        std::lock_guard guard(lock_);
        queue_.push_back(message);
        // Copied under the lock because set_wakeup may replace it meanwhile.
        wakeup = wakeup_;
    }
    posted_.notify_all();
    if (wakeup) {
        wakeup();
    }
}

intptr_t MessageQueue::send(const Message &message) {
    return handler_ ? handler_(message) : 0;
}

size_t MessageQueue::dispatch() {
    std::deque<Message> batch;
    {
        std::lock_guard guard(lock_);
        // Messages posted by a handler during this batch stay queued for the next dispatch, so the
        // loop ends. Without a handler the batch is dropped but still counted.
        batch.swap(queue_);
    }
    for (const auto &m : batch) {
        if (handler_) {
            handler_(m);
        }
    }
    return batch.size();
}

std::optional<Message> MessageQueue::wait(int timeout_ms) {
    std::unique_lock guard(lock_);
    if (!posted_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                          [this] { return !queue_.empty(); })) {
        return std::nullopt;
    }
    Message m = queue_.front();
    queue_.pop_front();
    return m;
}

std::vector<Message> MessageQueue::take_all() {
    std::lock_guard guard(lock_);
    std::vector<Message> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

void MessageQueue::set_wakeup(std::function<void()> wakeup) {
    std::lock_guard guard(lock_);
    wakeup_ = std::move(wakeup);
}

intptr_t RecordingTarget::record_delivered(const Message &message) {
    std::lock_guard guard(delivered_lock_);
    delivered_.push_back(message);
    return 0;
}

std::vector<Message> RecordingTarget::delivered() const {
    std::lock_guard guard(delivered_lock_);
    return delivered_;
}

}  // namespace desktop
