// Private window messages between the playback core, the controls and the dialogs.
//
// A message is a number and two word arguments delivered to a target. `post` may be called
// from any thread; the target's owner delivers queued messages on its own thread, in the
// order each sending thread posted them. `send` is a direct call and belongs to the target's
// own thread. The programs bind a target to a window (the GUI layer); tests use
// RecordingTarget, which keeps what arrived.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace desktop {

// Message numbers.
inline constexpr uint32_t WM_KX_GETFIRSTFIX = 1124;
inline constexpr uint32_t WM_KX_FIRSTFIX = 1125;
inline constexpr uint32_t WM_KX_SEEK = 2028;
inline constexpr uint32_t WM_KX_PROGRESS = 2029;
inline constexpr uint32_t WM_KX_GPS = 2030;
inline constexpr uint32_t WM_KX_END = 2031;
inline constexpr uint32_t WM_KX_SHARPNESS = 2039;
inline constexpr uint32_t WM_KX_BRIGHTNESS = 2045;
inline constexpr uint32_t WM_KX_ZOOM = 2046;

struct Message {
    uint32_t id = 0;
    intptr_t wparam = 0;
    intptr_t lparam = 0;
    bool operator==(const Message &) const = default;
};

// Where messages go. Implementations must make post() safe from any thread.
class MessageTarget {
  public:
    virtual ~MessageTarget() = default;
    // Queues the message for the target's thread; never blocks on the target.
    virtual void post(const Message &message) = 0;
    // Delivers at once on the calling thread, which must be the target's own; returns the
    // handler's result.
    virtual intptr_t send(const Message &message) = 0;
};

// A target with a thread-safe queue, drained by its owner on the owner's thread. The GUI layer
// drains it from its event loop; tests drain it or wait on it directly.
class MessageQueue : public MessageTarget {
  public:
    using Handler = std::function<intptr_t(const Message &)>;

    explicit MessageQueue(Handler handler = {}) : handler_(std::move(handler)) {}

    void post(const Message &message) override;
    intptr_t send(const Message &message) override;

    // Delivers every queued message to the handler, oldest first; returns how many.
    size_t dispatch();

    // Takes the oldest queued message without a handler, waiting up to timeout_ms.
    std::optional<Message> wait(int timeout_ms);

    // Everything queued, oldest first, removed from the queue.
    std::vector<Message> take_all();

    // Called after each post; the GUI layer uses it to wake its event loop.
    void set_wakeup(std::function<void()> wakeup);

  private:
    Handler handler_;
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<Message> queue_;
    std::function<void()> wakeup_;
};

// A target that keeps every message delivered to it, for assertions in tests.
class RecordingTarget : public MessageQueue {
  public:
    RecordingTarget() : MessageQueue([this](const Message &m) { return record_delivered(m); }) {}
    // Messages delivered to it: sent ones at once, posted ones when dispatched.
    std::vector<Message> delivered() const;

  private:
    intptr_t record_delivered(const Message &message);
    mutable std::mutex delivered_lock_;
    std::vector<Message> delivered_;
};

}  // namespace desktop
