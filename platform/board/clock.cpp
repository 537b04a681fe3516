/*
 * Provides board time as a monotonic count plus an offset that makes it wall time. In scaled mode
 * the count follows the host's steady clock times a factor; in stepped mode it moves only through
 * advance_us or, with auto-advance, through the sleepers themselves. Sleepers in stepped mode
 * record a deadline and wait on one condition variable, which is notified whenever the time, the
 * mode or the set of deadlines changes.
 */
#include "platform/board/clock.h"

#include <iterator>
#include <thread>

namespace board {

namespace {
int64_t host_realtime_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Clock::Clock() {
    use_scaled(1.0, host_realtime_us());
}

void Clock::use_scaled(double scale, int64_t start_us) {
    std::lock_guard guard(lock_);
    stepped_ = false;
    auto_advance_ = false;
    // sleep_us divides by the scale, so zero and negative values are replaced by 1.0.
    scale_ = scale > 0 ? scale : 1.0;
    host_base_ = std::chrono::steady_clock::now();
    stepped_us_ = 0;
    offset_us_ = start_us;
    // Threads asleep in stepped mode test stepped_ and return now, before their deadline.
    changed_.notify_all();
}

void Clock::use_stepped(int64_t start_us, bool auto_advance) {
    std::lock_guard guard(lock_);
    stepped_ = true;
    auto_advance_ = auto_advance;
    scale_ = 1.0;
    stepped_us_ = 0;
    offset_us_ = start_us;
    changed_.notify_all();
}

int64_t Clock::monotonic_locked() const {
    if (stepped_) {
        return stepped_us_;
    }
    const auto host = std::chrono::steady_clock::now() - host_base_;
    const double us =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(host).count());
    // At scale 2.0, one host second is two board seconds.
    return static_cast<int64_t>(us * scale_);
}

int64_t Clock::monotonic_us() const {
    std::lock_guard guard(lock_);
    return monotonic_locked();
}

int64_t Clock::now_us() const {
    std::lock_guard guard(lock_);
    return monotonic_locked() + offset_us_;
}

timeval Clock::now_timeval() const {
    const int64_t us = now_us();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

void Clock::set_us(int64_t time_us) {
    std::lock_guard guard(lock_);
    // Only the offset moves, so setting the wall time disturbs neither monotonic_us nor pending
    // deadlines.
    offset_us_ = time_us - monotonic_locked();
}

void Clock::sleep_us(int64_t duration_us) {
    if (duration_us <= 0) {
        return;
    }
    std::unique_lock guard(lock_);
    if (!stepped_) {
        const double host_us = static_cast<double>(duration_us) / scale_;
        // The lock is released first, or the whole clock would stand blocked during the host
        // sleep. One board second at scale 4 sleeps 250000 host us.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(host_us)));
        return;
    }
    if (auto_advance_) {
        stepped_us_ += duration_us;
        changed_.notify_all();
        return;
    }
    const int64_t deadline = stepped_us_ + duration_us;
    const auto mine = deadlines_.insert(deadline);
    // Tells wait_for_sleepers that one more deadline is recorded.
    changed_.notify_all();
    changed_.wait(guard, [&] { return !stepped_ || stepped_us_ >= deadline; });
    // Erasing by iterator removes this sleeper's entry alone, even when others share the same
    // deadline.
    deadlines_.erase(mine);
    changed_.notify_all();
}

bool Clock::sleep_us_or_woken(int64_t duration_us, std::atomic<bool> &woken) {
    std::unique_lock guard(lock_);
    // A wake that came before the sleep is consumed here and not lost. Since this precedes the
    // duration test, a duration of 0 works as a poll.
    if (woken.exchange(false)) {
        return true;
    }
    if (duration_us <= 0) {
        return false;
    }
    if (!stepped_) {
        const double host_us = static_cast<double>(duration_us) / scale_;
        const auto host = std::chrono::microseconds(static_cast<int64_t>(host_us));
        changed_.wait_for(guard, host, [&] { return woken.load(); });
        return woken.exchange(false);
    }
    if (auto_advance_) {
        stepped_us_ += duration_us;
        changed_.notify_all();
        return false;
    }
    const int64_t deadline = stepped_us_ + duration_us;
    const auto mine = deadlines_.insert(deadline);
    changed_.notify_all();
    changed_.wait(guard, [&] { return !stepped_ || stepped_us_ >= deadline || woken.load(); });
    deadlines_.erase(mine);
    changed_.notify_all();
    // Clears the flag for the next sleep; a wake wins even if the deadline has passed too.
    return woken.exchange(false);
}

// Setting the flag under the lock keeps it from falling between a sleeper's test and its wait. All
// are notified because sleepers with different flags share the condition variable.
void Clock::wake(std::atomic<bool> &woken) {
    std::lock_guard guard(lock_);
    woken = true;
    changed_.notify_all();
}

void Clock::advance_us(int64_t duration_us) {
    std::lock_guard guard(lock_);
    if (stepped_ && duration_us > 0) {
        stepped_us_ += duration_us;
    }
    changed_.notify_all();
}

bool Clock::wait_for_sleepers(int count, int host_timeout_ms) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(host_timeout_ms), [&] {
        // Deadlines already reached do not count, though their threads may not have erased them
        // yet: at time 100, deadlines 100 and 150 make one sleeper. The timeout runs in host time,
        // and false means it expired first.
        const auto due = deadlines_.upper_bound(stepped_us_);
        return std::distance(due, deadlines_.end()) >= count;
    });
}

bool Clock::stepped() const {
    std::lock_guard guard(lock_);
    return stepped_;
}

double Clock::scale() const {
    std::lock_guard guard(lock_);
    return scale_;
}

Clock &clock() {
    // Built on the first call, once even if several threads arrive together.
    static Clock instance;
    return instance;
}

}  // namespace board
