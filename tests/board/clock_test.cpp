#include "platform/board/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int64_t kStart = 1700000000LL * 1000000;

TEST(Clock, SetMovesTheTimeOfDayOnly) {
    board::Clock c;
    c.use_stepped(kStart);
    c.advance_ms(1500);
    EXPECT_EQ(c.now_us(), kStart + 1500000);
    c.set_us(kStart - 3600LL * 1000000);
    EXPECT_EQ(c.now_sec(), 1700000000u - 3600);
    EXPECT_EQ(c.monotonic_ms(), 1500);  // sleeps and timeouts are not disturbed
}

TEST(Clock, SteppedSleeperWakesOnlyWhenItsTimeHasCome) {
    board::Clock c;
    c.use_stepped(kStart);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        c.sleep_ms(100);
        woke = true;
    });
    ASSERT_TRUE(c.wait_for_sleepers(1));
    c.advance_ms(99);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    c.advance_ms(1);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(Clock, AutoAdvanceSleepsInstantly) {
    board::Clock c;
    c.use_stepped(kStart, true);
    for (int i = 0; i < 3000; ++i)
        c.sleep_ms(100);
    EXPECT_EQ(c.monotonic_ms(), 300000);
}

TEST(Clock, ScaledRunsFaster) {
    board::Clock c;
    c.use_scaled(1000.0, kStart);
    const int64_t before = c.monotonic_us();
    c.sleep_ms(2000);  // two board seconds, about 2 ms of host time
    const int64_t slept = c.monotonic_us() - before;
    EXPECT_GE(slept, 2000000);
    // A loaded host may oversleep by far, but not by the whole unscaled second it saves.
    EXPECT_LT(slept, 1000LL * 1000000);
}

}  // namespace
