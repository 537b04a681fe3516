// Tick count and sleep for the desktop programs (the stand-in for the system's millisecond tick
// and its sleep call). The playback loop times frames against tick counts, dialogs wait a few
// milliseconds for the playback thread: both go through desktop_clock(), which tests replace
// with a ManualClock so that timing is checked in clock time, not against a loaded machine.
//
// Every function here may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/desktop/service.h"

namespace desktop {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around at 2^32 like the system's tick count,
    // so callers compare differences as unsigned 32-bit values.
    virtual uint32_t tick_count() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
};

// The host's monotonic clock and a real sleep.
class SystemClock final : public Clock {
  public:
    uint32_t tick_count() override;
    void sleep_ms(uint32_t ms) override;
};

// A stepped clock for tests: time moves only by advance() and by sleeps, and a sleep returns at
// once after moving the time forward by its length. Every sleep is recorded.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(uint32_t start_ms = 0) : now_(start_ms) {}
    uint32_t tick_count() override;
    void sleep_ms(uint32_t ms) override;

    void advance(uint32_t ms);
    std::vector<uint32_t> sleeps() const { return sleeps_.items(); }

  private:
    std::atomic<uint32_t> now_;
    CallLog<uint32_t> sleeps_;
};

// The clock every desktop module uses.
Replaceable<Clock> &clock_slot();
inline Clock &desktop_clock() {
    return clock_slot().get();
}
inline uint32_t tick_count() {
    return desktop_clock().tick_count();
}
inline void sleep_ms(uint32_t ms) {
    desktop_clock().sleep_ms(ms);
}

using ScopedClock = ScopedReplacement<Clock, clock_slot>;

}  // namespace desktop
