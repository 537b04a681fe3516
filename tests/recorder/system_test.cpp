/*
 * Checks on a stepped clock that a set time is stored and then advances with the board.
 */
#include "recorder/base/system.h"

#include <gtest/gtest.h>

#include "platform/board/clock.h"

namespace {

TEST(SystemClock, SetTimeMovesTheBoardClockAndRecordsIt) {
    board::clock().use_stepped(1000LL * 1000000);
    system_state_reset();
    system_set_time(1331845200);
    EXPECT_EQ(system_get_time(), 1331845200u);
    EXPECT_EQ(g_system.time.load(), 1331845200u);
    board::clock().advance_ms(2500);
    // 2500 ms adds only 2: the half second is dropped.
    EXPECT_EQ(system_get_time(), 1331845202u);
}

}  // namespace
