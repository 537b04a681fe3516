#include "recorder/rtc.h"

// STILL MINIMAL: leaves the chip's status as it is.
void rtc_init() {}

// STILL MINIMAL: shows no screen.
void rtc_set_app() {}

// STILL MINIMAL: leaves the system clock as it is.
void rtc_set_system_time() {}

// STILL MINIMAL: reads nothing.
void rtc_get(tm &) {}

// STILL MINIMAL: writes nothing.
void rtc_set(const tm &) {}
