#include "cardformat/gps_values.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
