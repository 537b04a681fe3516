// The battery-backed clock chip and the clock-setting screen.
//
// The chip keeps local time counted as UTC fields, as the system clock does. The main thread
// reads it at start-up and runs the screen; the card writer re-times it from the first GPS fix
// (rtc_set). The two never overlap in time (the screen runs while no recording thread is
// active), and every chip exchange is made whole under one lock.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/board/board.h"

// The one exchange record of the chip's commands (status byte or the seven date bytes).
extern RTC_DATA rtc_data;

// Chip byte coding: two BCD digits, masked to the field's valid bits, bit order reversed.
int rtc_decode_value(uint8_t byte, int valid_bits);
uint8_t rtc_encode_value(int value, int valid_bits);

// Starts the chip's oscillator when its status byte says it is stopped.
void rtc_init();
// The chip's time as a broken-down time (years since 1900, months from 0).
void rtc_get(tm &time);
// Writes a broken-down time into the chip (the weekday as it is held).
void rtc_set(const tm &time);
// Sets the system clock from the chip.
void rtc_set_system_time();

// Clock-screen fields, selected by number.
inline constexpr int RTC_FIELD_YEAR = 1;
inline constexpr int RTC_FIELD_MONTH = 2;
inline constexpr int RTC_FIELD_DAY = 3;
inline constexpr int RTC_FIELD_HOUR = 4;
inline constexpr int RTC_FIELD_MINUTE = 5;
inline constexpr int RTC_FIELD_SECOND = 6;
// Adds amount to the field and wraps it into the field's range (year 2008..2037, month 1..12,
// day 1..31 in every month, hour 0..23, minute and second 0..59); other field numbers change
// nothing.
void rtc_modify_and_check_validity(tm &time, int field, int amount);

// The clock-setting screen: the board keys choose the field and finish, the GPIO module keys
// 208 and 209 step its value. Finishing writes the chip and lets the watchdog restart the
// board; it returns only when no restart came (or the board asked the recorder to stop, which
// leaves the chip as it was).
void rtc_set_app();
