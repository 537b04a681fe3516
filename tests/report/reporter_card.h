// The settings file of a card that TripReckoner's dialog tests write: the recorder's default zone
// and a vehicle text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "cardformat/cardformat.h"

namespace report_test {

inline constexpr int16_t kZone = 21;  // the recorder's default zone, 9 hours east

inline std::string CardSettings(const char *memo) {
    SYSCFG cfg{};
    cfg.timezone = kZone;
    std::memcpy(cfg.memo, memo, std::min(std::strlen(memo), sizeof cfg.memo));
    return std::string(reinterpret_cast<const char *>(&cfg), sizeof cfg);
}

}  // namespace report_test
