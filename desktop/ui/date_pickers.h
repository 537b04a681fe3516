// The period pickers ZRTracker and TripReckoner share: a date picker and a time picker together
// give one picked time, read as the user sees it (the PC's local calendar, minutes only).
// User interface thread only.
#pragma once

#include <wx/datectrl.h>
#include <wx/timectrl.h>

#include "desktop/carddata/picked_time.h"

namespace ui {

inline carddata::PickedTime PickedTimeOf(const wxDatePickerCtrl &date,
                                         const wxTimePickerCtrl &time) {
    const wxDateTime day = date.GetValue();
    int hour = 0;
    int minute = 0;
    int second = 0;
    time.GetTime(&hour, &minute, &second);
    return {day.GetYear(), static_cast<int>(day.GetMonth()) + 1, day.GetDay(), hour, minute};
}

}  // namespace ui
