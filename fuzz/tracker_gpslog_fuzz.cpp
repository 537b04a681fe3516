// A GPS log file as ZRTracker reads it: the records are parsed from the bytes and run through
// the marker writer twice, over every time and over a narrow period with a short interval.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const carddata::RecordingIndex index = [] {
        carddata::RecordingIndex made;
        made.Add({"/card/data/normal/a&b.kx", 1000, 2000});
        return made;
    }();
    const std::vector<GPS> records = carddata::ParseGpsLog(std::span<const uint8_t>(data, size));
    // One record more than the file holds whole; for an exact file that one is empty.
    if (records.size() != size / sizeof(GPS) + 1 ||
        (size % sizeof(GPS) == 0 && records.back().valid != 0)) {
        __builtin_trap();
    }
    tracker::MarkerRun runs[2];
    runs[0].period_start = 0;
    runs[0].period_end = 0xFFFFFFFF;
    runs[1].period_start = 900;
    runs[1].period_end = 5000;
    runs[1].interval = 1;
    runs[1].miles = true;
    for (const tracker::MarkerRun &run : runs) {
        std::string out;
        tracker::MarkerWriter writer(run, index, out);
        writer.AddLog(records);
        writer.AddLog(records);
        writer.Finish();
    }
    return 0;
}
