#include "cardformat/gps_values.h"

namespace cardformat {

float DegreesOf(int32_t value, DegreesForm form) {
    const int32_t whole = value / 1000000;
    const double rest = value % 1000000;
    switch (form) {
        // Dividing by 60 and then by 10,000 rounds twice, yet gives the float of the one
        // division for every 32-bit value (each was tried), so the cheaper one serves both.
        case DegreesForm::kSixtiethsThenTenThousandths:
        case DegreesForm::kSixHundredThousandths:
            return static_cast<float>(whole + rest / 600000);
        case DegreesForm::kTimesReciprocal:
            return static_cast<float>(whole + rest * 1.6666666666666667e-6);
    }
    return 0.0f;
}

}  // namespace cardformat
