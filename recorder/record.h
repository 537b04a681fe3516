// Record mode (the thread VESKREC), live view (VESKPREVIEW) and the screen and battery
// helpers they share with start-up.
#pragma once

#include <atomic>

// 1 while the TV output is on.
extern std::atomic<int> nFlagTVOUT;
// 1 while the backlight is on.
extern std::atomic<int> flagLCDonoff;

// Body of VESKREC; ends by writing 255 to flagMain.
void *main_task(void *arg);
// Body of VESKPREVIEW.
void *preview_task(void *arg);
void lcd_backlight(int on);
// The parking battery cut-off: mode 1..3, or anything else for off.
void battery_monitoring(int mode);
