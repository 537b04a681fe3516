#include "recorder/record/motion.h"

#include <cstdlib>

#include "recorder/base/config.h"
#include "recorder/base/system.h"

namespace {

constexpr int kGridSide = 7;
constexpr int kGridPoints = kGridSide * kGridSide;
constexpr int kNeutralChroma = 128;
constexpr int kNeutralBand = 9;  // chroma this close to neutral gets the fixed tolerance
constexpr int kNeutralTolerance = 9;
constexpr int kDarkLuma = 48;
constexpr int kDarkTolerance = 15;

// Chroma and luma of each grid point in the previous picture; the third byte is unused.
uint8_t prev_pixel[kGridPoints][3];

// The grid is only defined for the pictures of hardware versions 4 and 6; elsewhere there is
// no grid, so nothing is sampled (and no motion seen) rather than guessing where the points
// lie.
bool grid_steps(int &step_x, int &step_y) {
    const uint32_t hw = g_system.hw_version.load();
    if (hw != 4 && hw != 6) {
        return false;
    }
    step_x = DEFWIDTH >> 3;
    step_y = DEFHEIGHT >> 3;
    return true;
}

const uint8_t *grid_point(const uint8_t *picture, int i, int step_x, int step_y) {
    const int r = i / kGridSide + 1;
    const int c = i % kGridSide + 1;
    return picture +
           2 * (static_cast<size_t>(r) * step_y * DEFWIDTH + static_cast<size_t>(c) * step_x);
}

int chroma_tolerance(int p0) {
    if (std::abs(p0 - kNeutralChroma) <= kNeutralBand) {
        return kNeutralTolerance;
    }
    return static_cast<int>(std::abs(p0 - kNeutralChroma) * 0.4 + 12);
}

int luma_tolerance(int p1) {
    if (p1 < kDarkLuma) {
        return kDarkTolerance;
    }
    return static_cast<int>(p1 * 0.2 + 16);
}

bool point_changed(const uint8_t *prev, const uint8_t *now) {
    const int d0 = std::abs(prev[0] - now[0]);
    const int d1 = std::abs(prev[1] - now[1]);
    const int t0 = chroma_tolerance(prev[0]);
    const int t1 = luma_tolerance(prev[1]);
    return d0 > 2 * t0 || d1 > 2 * t1 || (d0 > t0 && d1 > t1);
}

}  // namespace

int detect_motion(int init, const uint8_t *picture) {
    int step_x = 0;
    int step_y = 0;
    if (picture == nullptr || !grid_steps(step_x, step_y)) {
        return 0;
    }
    int changed = 0;
    for (int i = 0; i < kGridPoints; ++i) {
        const uint8_t *now = grid_point(picture, i, step_x, step_y);
        if (init == 0 && point_changed(prev_pixel[i], now)) {
            ++changed;
        }
        prev_pixel[i][0] = now[0];
        prev_pixel[i][1] = now[1];
    }
    return changed;
}
