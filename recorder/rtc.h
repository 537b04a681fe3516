// The real-time clock chip and the clock-setting screen. Called by the main thread.
#pragma once

void rtc_init();
// The clock-setting screen.
void rtc_set_app();
// Sets the system clock from the clock chip.
void rtc_set_system_time();
