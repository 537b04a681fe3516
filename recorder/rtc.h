// The real-time clock chip and the clock-setting screen. Called by the main thread.
#pragma once

#include <ctime>

void rtc_init();
// The clock-setting screen.
void rtc_set_app();
// Sets the system clock from the clock chip.
void rtc_set_system_time();
// The chip's time as a broken-down time (years since 1900, months from 0).
void rtc_get(tm &time);
// Writes a broken-down time into the chip.
void rtc_set(const tm &time);
