#include "cardformat/gps_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using cardformat::DegreesForm;

std::string Shown(float degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.6f", static_cast<double>(degrees));
    return text;
}

TEST(DegreesOf, KeepsTheSignAndEachFormsFloat) {
    const struct {
        int32_t value;
        DegreesForm form;
        std::string shown;
    } cases[] = {
        {37301234, DegreesForm::kSixtiethsThenTenThousandths, "37.502056"},
        {-126301234, DegreesForm::kSixtiethsThenTenThousandths, "-126.502060"},
        {37300000, DegreesForm::kSixHundredThousandths, "37.500000"},
        {-500000, DegreesForm::kTimesReciprocal, "-0.833333"},
        {0, DegreesForm::kSixHundredThousandths, "0.000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Shown(cardformat::DegreesOf(c.value, c.form)), c.shown);
    }
}

TEST(DegreesOf, FormsAgreeWithinAFloatStep) {
    for (const int32_t v : {37301234, -126301234, 1599999, -59999}) {
        const float a = cardformat::DegreesOf(v, DegreesForm::kSixtiethsThenTenThousandths);
        const float b = cardformat::DegreesOf(v, DegreesForm::kSixHundredThousandths);
        const float c = cardformat::DegreesOf(v, DegreesForm::kTimesReciprocal);
        EXPECT_NEAR(a, b, 1e-5);
        EXPECT_NEAR(a, c, 1e-5);
    }
}

// Sixtieths then ten-thousandths is built as one division; its float must stay that of the two
// divisions in turn. All 2^32 values agree (tried once, a few CPU-seconds); here a sweep with a
// stride prime to every power of ten, through both signs and every whole degree.
TEST(DegreesOf, SixtiethsThenTenThousandthsIsTheFloatOfBothDivisionsInTurn) {
    int failures = 0;
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 211) {
        const auto value = static_cast<int32_t>(v);
        const double rest = value % 1000000;
        const float expected = static_cast<float>(value / 1000000 + rest / 60 / 10000);
        const float got = cardformat::DegreesOf(value, DegreesForm::kSixtiethsThenTenThousandths);
        if (std::memcmp(&expected, &got, sizeof got) != 0) {
            ADD_FAILURE() << value;
            if (++failures > 10) {
                break;
            }
        }
    }
}

}  // namespace
