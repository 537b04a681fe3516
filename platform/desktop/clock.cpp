#include "platform/desktop/clock.h"

#include <chrono>
#include <thread>

namespace desktop {

uint32_t SystemClock::tick_count() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SystemClock::sleep_ms(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t ManualClock::tick_count() {
    return now_.load();
}

void ManualClock::sleep_ms(uint32_t ms) {
    now_ += ms;
    sleeps_.add(ms);
    // Lets a thread that waits in a sleep loop give way to the thread it waits for.
    std::this_thread::yield();
}

void ManualClock::advance(uint32_t ms) {
    now_ += ms;
}

Replaceable<Clock> &clock_slot() {
    return StandardSlot<Clock, SystemClock>();
}

}  // namespace desktop
