/*
 * Checks the clock that can be driven by hand, the system clock, and the scope that swaps the
 * clock used by desktop::tick_count and desktop::sleep_ms. With a manual clock in place a sleep
 * only moves the count, so timed loops finish without waiting.
 */
#include "platform/desktop/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ManualClock, MovesOnlyBySleepsAndSteps) {
    desktop::ManualClock clock(1000);
    EXPECT_EQ(clock.tick_count(), 1000u);
    clock.sleep_ms(50);
    clock.advance(200);
    clock.sleep_ms(80);
    // 1000 + 50 + 200 + 80 = 1330. Only the sleeps are recorded; the advance is not.
    EXPECT_EQ(clock.tick_count(), 1330u);
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{50, 80}));
}

TEST(ManualClock, TickCountWrapsLikeTheSystemCounter) {
    desktop::ManualClock clock(0xFFFFFFF0u);
    const uint32_t base = clock.tick_count();
    clock.advance(0x20);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
    EXPECT_EQ(clock.tick_count(), 0x10u);
    EXPECT_EQ(clock.tick_count() - base, 0x20u);  // unsigned differences survive the wrap
}

TEST(DesktopClock, AScopeReplacesTheClockAndPutsItBack) {
    desktop::Clock &standard = desktop::desktop_clock();
    desktop::ManualClock outer(5), inner(7);
    {
        desktop::ScopedClock use_outer(outer);
        EXPECT_EQ(desktop::tick_count(), 5u);
        {
            desktop::ScopedClock use_inner(inner);
            desktop::sleep_ms(3);
            // The inner clock goes from 7 to 10; the outer one must see none of it.
            EXPECT_EQ(desktop::tick_count(), 10u);
        }
        EXPECT_EQ(&desktop::desktop_clock(), &outer);
    }
    EXPECT_EQ(&desktop::desktop_clock(), &standard);
    EXPECT_TRUE(outer.sleeps().empty());
}

TEST(DesktopClock, AWaitLoopOnAnotherThreadEndsInClockTime) {
    // A worker polls every 10 ms for 500 ms of clock time, as the dialogs' waits do.
    desktop::ManualClock clock;
    desktop::ScopedClock use(clock);
    std::thread worker([] {
        const uint32_t start = desktop::tick_count();
        while (desktop::tick_count() - start < 500) {
            desktop::sleep_ms(10);
        }
    });
    worker.join();
    // The replaced clock serves other threads too: 500 / 10 gives 50 sleeps.
    EXPECT_EQ(clock.sleeps().size(), 50u);
}

TEST(SystemClock, NeverRunsBackwards) {
    desktop::SystemClock clock;
    const uint32_t first = clock.tick_count();
    clock.sleep_ms(2);
    EXPECT_GE(clock.tick_count() - first, 2u);
}

}  // namespace
