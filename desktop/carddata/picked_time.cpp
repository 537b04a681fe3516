/*
 * Converts a picked wall-clock time to an instant and to the card's zone-free seconds.
 */
#include "desktop/carddata/picked_time.h"

#include <ctime>

namespace carddata {

int64_t PickedInstant(const PickedTime &picked) {
    std::tm wall{};
    wall.tm_year = picked.year - 1900;
    wall.tm_mon = picked.month - 1;
    wall.tm_mday = picked.day;
    wall.tm_hour = picked.hour;
    wall.tm_min = picked.minute;
    wall.tm_isdst = -1;
    return std::mktime(&wall);
}

uint32_t PeriodBound(const PickedTime &picked) {
    const time_t instant = static_cast<time_t>(PickedInstant(picked));
    std::tm as_utc{};
    gmtime_r(&instant, &as_utc);
    as_utc.tm_isdst = -1;
    const time_t shifted = std::mktime(&as_utc);
    // shifted is instant minus the zone offset: at UTC+2, picked 12:00 gives instant 10:00,
    // shifted 08:00, and 20 - 8 = 12:00.
    return static_cast<uint32_t>(2 * static_cast<int64_t>(instant) - static_cast<int64_t>(shifted));
}

}  // namespace carddata
