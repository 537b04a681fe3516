// Motion detection on the 7 x 7 grid of captured pictures: tolerances of chroma and luma,
// where the grid's points lie, and the hardware without a grid.
#include <gtest/gtest.h>

#include <vector>

#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/record/motion.h"

namespace {

// Feeds detect_motion pairs of synthetic pictures, two bytes per pixel, and checks how many of its
// 49 grid points count as changed. The detector keeps the last picture between calls, so changes()
// hands over the earlier picture first and the later one second. Picture size and hardware version
// are globals that tests overwrite, so the fixture sets them again before each test.
constexpr int kWidth = 1280;
constexpr int kHeight = 960;

class Motion : public ::testing::Test {
  protected:
    void SetUp() override {
        DEFWIDTH = kWidth;
        DEFHEIGHT = kHeight;
        g_system.hw_version = 6;
    }
    // A picture of one colour: every pixel's chroma byte and luma byte.
    static std::vector<uint8_t> picture(uint8_t chroma, uint8_t luma) {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 2);
        for (size_t i = 0; i < p.size(); i += 2) {
            p[i] = chroma;
            p[i + 1] = luma;
        }
        return p;
    }
    // Address of the chroma byte; luma is the byte after it. The row length is fixed at kWidth, so
    // this suits only pictures 1280 wide.
    static uint8_t *pixel(std::vector<uint8_t> &p, int x, int y) {
        return &p[(static_cast<size_t>(y) * kWidth + x) * 2];
    }
    // Argument 1 starts afresh and must report 0; the second call then counts points against
    // `before`.
    static int changes(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after) {
        EXPECT_EQ(detect_motion(1, before.data()), 0);
        return detect_motion(0, after.data());
    }
};

TEST_F(Motion, TolerancesOfEveryPoint) {
    struct Case {
        uint8_t chroma0, luma0, chroma1, luma1;
        int changed;
        const char *why;
    };
    // A point counts when chroma and luma both pass their tolerances, or when one alone passes
    // twice its own. At luma 100 the tolerance is 36: a step of 70 stays under 72 and needs
    // chroma's help, a step of 73 does not.
    const Case cases[] = {
        {128, 100, 128, 100, 0, "identical pictures"},
        {128, 100, 128, 170, 0, "luma 70 over tolerance 36, not over 72, chroma still"},
        {128, 100, 138, 170, 49, "luma over its tolerance with chroma over its own"},
        {128, 100, 128, 173, 49, "luma 73 over twice 36 alone"},
        {128, 100, 147, 100, 49, "chroma 19 over twice 9 alone"},
        {128, 100, 146, 100, 0, "chroma 18 is not over twice 9"},
        {160, 100, 185, 100, 0, "chroma tolerance 32 x 0.4 + 12 = 24: 25 not over 48"},
        {160, 100, 185, 137, 49, "chroma 25 over 24 with luma 37 over 36"},
        {128, 40, 128, 71, 49, "dark point: fixed tolerance 15, 31 over 30"},
        {128, 40, 128, 70, 0, "dark point: 30 not over 30"},
        {128, 47, 128, 78, 49, "still dark below 48"},
        {128, 48, 128, 79, 0, "48 is lit: tolerance 25"},
        {128, 100, 138, 137, 49, "a lighting change just past both tolerances"},
        {128, 100, 138, 136, 0, "chroma past its tolerance, luma just not"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(changes(picture(k.chroma0, k.luma0), picture(k.chroma1, k.luma1)), k.changed)
            << k.why;
    }
}

TEST_F(Motion, PointsAtEighthsOfThePictureAndTheLastPictureIsRemembered) {
    const auto still = picture(128, 100);
    auto moved = still;
    // The grid's corners and centre, and pixels beside them.
    *(pixel(moved, 160, 120) + 1) = 235;
    *(pixel(moved, 1120, 840) + 1) = 235;
    *(pixel(moved, 640, 480) + 1) = 235;
    *(pixel(moved, 161, 120) + 1) = 235;
    *(pixel(moved, 640, 481) + 1) = 235;
    EXPECT_EQ(changes(still, moved), 3);
    EXPECT_EQ(detect_motion(0, moved.data()), 0) << "compared with the picture before";
    EXPECT_EQ(detect_motion(0, still.data()), 3);
}

TEST_F(Motion, OtherPictureSizesKeepTheirEighths) {
    DEFWIDTH = 640;
    DEFHEIGHT = 480;
    auto before = picture(128, 100);
    auto after = before;
    // (420 x 640 + 560) x 2 = 538720. Read with rows of 1280 pixels, this byte would lie in row
    // 210, which is no grid row, and the count would be 0.
    const size_t at = (static_cast<size_t>(7 * 60) * 640 + 7 * 80) * 2;
    after[at + 1] = 235;  // the last point of a 640x480 picture
    EXPECT_EQ(changes(before, after), 1);
}

TEST_F(Motion, HardwareWithoutAGridSeesNoMotion) {
    for (uint32_t hw : {1u, 3u, 5u, 7u}) {
        g_system.hw_version = hw;
        EXPECT_EQ(changes(picture(128, 100), picture(200, 235)), 0) << hw;
    }
    g_system.hw_version = 4;
    EXPECT_EQ(changes(picture(128, 100), picture(200, 235)), 49);
}

}  // namespace
