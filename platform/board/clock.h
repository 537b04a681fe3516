// The one clock of the simulated board. Every recorder thread and every board model reads
// time, sets time and sleeps through it; nothing here touches the host clock.
//
// Board time has two parts: a monotonic count that only moves forward (sleeps, timeouts and
// the watchdog measure with it) and an offset that `set` moves (the recorder's system clock,
// local time in seconds since 1970, is monotonic + offset).
//
// Two ways to run:
//  - scaled: board time runs `scale` times as fast as the host's steady clock (1 = real time);
//  - stepped: board time moves only when a test calls advance(); with auto_advance a sleep
//    advances the clock by its own length instead of waiting (single-threaded loops).
//
// All members are thread-safe.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace board {

class Clock {
  public:
    Clock();

    // Reconfigures the clock; call before any thread uses it.
    void use_scaled(double scale, int64_t start_us);
    void use_stepped(int64_t start_us, bool auto_advance = false);

    // Recorder time of day (monotonic + offset), microseconds since 1970.
    int64_t now_us() const;
    uint32_t now_sec() const { return static_cast<uint32_t>(now_us() / 1000000); }
    timeval now_timeval() const;

    // Board time since the clock was configured; never goes back.
    int64_t monotonic_us() const;
    int64_t monotonic_ms() const { return monotonic_us() / 1000; }

    // Sets the time of day (moves the offset only).
    void set_us(int64_t time_us);

    // Sleeps for a duration of board time.
    void sleep_us(int64_t duration_us);
    void sleep_ms(int64_t duration_ms) { sleep_us(duration_ms * 1000); }
    // Sleeps like sleep_us, but ends early once `woken` is set by wake(); clears it. True
    // when woken (also when it was set before the sleep began).
    bool sleep_us_or_woken(int64_t duration_us, std::atomic<bool> &woken);
    // Sets `woken` and ends a sleep_us_or_woken on it.
    void wake(std::atomic<bool> &woken);

    // Stepped mode: moves board time forward and wakes every sleeper whose time has come.
    void advance_us(int64_t duration_us);
    void advance_ms(int64_t duration_ms) { advance_us(duration_ms * 1000); }

    // Stepped mode: waits (in host time, up to host_timeout_ms) until `count` threads sleep
    // on the clock and are not yet due, so a test can step a running thread deterministically.
    bool wait_for_sleepers(int count, int host_timeout_ms = 5000) const;

    bool stepped() const;
    double scale() const;

  private:
    int64_t monotonic_locked() const;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stepped_ = false;
    bool auto_advance_ = false;
    double scale_ = 1.0;
    std::chrono::steady_clock::time_point host_base_;
    int64_t stepped_us_ = 0;
    int64_t offset_us_ = 0;
    // Wake-up times of the threads sleeping in stepped mode; one that is due but has not yet
    // run again no longer counts as asleep.
    std::multiset<int64_t> deadlines_;
};

// The process-wide board clock.
Clock &clock();

}  // namespace board
