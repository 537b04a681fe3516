// Small card pieces for the tracker tests: GPS records and logs, recordings with a trailer,
// settings files, all written into a private folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cardformat/byte_reader.h"
#include "cardformat/cardformat.h"
#include "cardformat/names.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tracker_test {

using kxtest::ScopedEnv;
using kxtest::TempDir;

// A valid fix at a time, at 37.5 N 126.5 E, 50 km/h unless told otherwise.
inline GPS Fix(uint32_t time, uint32_t speed = 5000, int32_t latitude = 37300000,
               int32_t longitude = 126300000) {
    GPS g{};
    g.time = time;
    g.latitude = latitude;
    g.longitude = longitude;
    g.speed = speed;
    g.valid = 1;
    return g;
}

inline GPS NoFix(uint32_t time) {
    GPS g = Fix(time);
    g.valid = 0;
    return g;
}

inline std::string Bytes(const std::vector<GPS> &records) {
    std::string out;
    for (const GPS &g : records) {
        const auto bytes = cardformat::record_bytes(g);
        out.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    return out;
}

// A recording of the given length whose last 112 bytes are a trailer with the two times.
inline std::string Recording(size_t length, uint32_t stime, uint32_t etime, bool signature = true) {
    std::string bytes(length, '\x5a');
    FILEINFO trailer{};
    if (signature) {
        std::memcpy(trailer.magic, cardformat::kTrailerMagic, sizeof trailer.magic);
    }
    trailer.stime = stime;
    trailer.etime = etime;
    trailer.size = static_cast<uint32_t>(length);
    if (length >= sizeof trailer) {
        std::memcpy(bytes.data() + length - sizeof trailer, &trailer, sizeof trailer);
    }
    return bytes;
}

inline std::string Settings(uint16_t alarm_speed, uint16_t unit_type, const char *memo) {
    SYSCFG cfg{};
    cfg.alarm_speed = alarm_speed;
    cfg.unitType = unit_type;
    std::strncpy(reinterpret_cast<char *>(cfg.memo), memo, sizeof cfg.memo);
    return std::string(reinterpret_cast<const char *>(&cfg), sizeof cfg);
}

// 14 December 2026 at a time of day, in the card's unit.
inline uint32_t At(int hour, int minute, int second = 0) {
    return cardformat::build_card_time(2026, 12, 14, hour, minute, second);
}

}  // namespace tracker_test
