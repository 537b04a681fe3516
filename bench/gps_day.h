// Days of GPS logs for the benchmarks of the programs that read them: 86,400 records a day, one
// a second, in hourly logs, moving steadily with changing speed, written once into a temporary
// folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/carddata/card_readers.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace kxbench {

inline constexpr int kDayHours = 24;
inline constexpr int kRecordsPerLog = 3600;
inline const uint32_t kDayStart = cardformat::build_card_time(2026, 12, 14, 0, 0, 0);

struct GpsDay {
    kxtest::TempDir dir;
    int64_t log_bytes = 0;

    explicit GpsDay(int days = 1) {
        for (int hour = 0; hour < days * kDayHours; ++hour) {
            std::string bytes;
            for (int s = 0; s < kRecordsPerLog; ++s) {
                GPS g{};
                g.time = kDayStart + static_cast<uint32_t>(hour * 3600 + s);
                g.latitude = 37300000 + hour % kDayHours * 10000 + s;
                g.longitude = 126300000 + s * 2;
                g.speed = static_cast<uint32_t>((s * 37) % 20000);
                g.valid = 1;
                const auto record = cardformat::record_bytes(g);
                bytes.append(reinterpret_cast<const char *>(record.data()), record.size());
            }
            char name[32];
            std::snprintf(name, sizeof name, "%08d.log", hour + 1);
            fixtures::write_file(dir / name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
            log_bytes += static_cast<int64_t>(bytes.size());
        }
    }
};

// Loads every log of the loader's folder and touches each record: reading the logs alone.
inline uint64_t ReadEveryLog(carddata::GpsLogLoader &loader) {
    uint64_t sum = 0;
    loader.LoadNextGpsLog(0);
    while (loader.LoadNextGpsLog(1) != carddata::kNoMoreLogs) {
        for (const GPS &g : loader.records()) {
            sum += g.time;
        }
    }
    return sum;
}

}  // namespace kxbench
