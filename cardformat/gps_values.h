// Values of the GPS record as the desktop programs use them: positions in decimal degrees and
// the size bound of a GPS log file.
#pragma once

#include <cstdint>

namespace cardformat {

// The recorder keeps its GPS logs within this quota, so no log file on a card can be larger.
inline constexpr uint64_t kGpsLogQuotaKib = 50000;
inline constexpr uint64_t kGpsLogQuotaBytes = kGpsLogQuotaKib * 1024;

// The programs turn a stored position (degrees x 1,000,000 + minutes x 10,000) into decimal
// degrees with slightly different arithmetic; the forms can differ in their last float bits,
// which end up in files and on the map, so every caller names the form it needs.
enum class DegreesForm {
    // whole + rest / 60 / 10,000 (marker file, report); for every stored value the same float
    // as the one division by 600,000
    kSixtiethsThenTenThousandths,
    // whole + rest / 600,000 (playback overlay)
    kSixHundredThousandths,
    // whole + rest x 1.6666666666666667e-6 (player's map window)
    kTimesReciprocal,
};

// The degrees of a stored latitude or longitude as a 32-bit float; the sign of the stored value
// is kept (south and west are negative). whole = value / 1,000,000 truncated towards zero, rest
// = the remainder with the value's sign.
float DegreesOf(int32_t value, DegreesForm form);

}  // namespace cardformat
