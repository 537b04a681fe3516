// A period's bounds as the user picks them in ZRTracker and TripReckoner: a wall-clock date and
// time, read through the PC's time zone, and turned into the card's unit (seconds since 1970 with
// no zone applied).
//
// Plain functions of their arguments and the process's time zone; any thread.
#pragma once

#include <cstdint>

namespace carddata {

// A picked wall-clock time (seconds are always 0).
struct PickedTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};

// The instant of a picked time read as the PC's local time (the system decides on daylight
// saving time), in seconds since 1970.
int64_t PickedInstant(const PickedTime &picked);

// The picked time in the card's unit: read as the PC's local time (the system decides on
// daylight saving time), then shifted back by the zone offset in force at that instant, so the
// wall-clock reading comes out as seconds since 1970 with no zone applied. Low 32 bits.
uint32_t PeriodBound(const PickedTime &picked);

}  // namespace carddata
