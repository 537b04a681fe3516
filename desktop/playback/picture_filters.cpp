/*
 * Turns a source luma plane into the one shown, by optional sharpening and then a 256-entry
 * brightness curve. ApplyImageFilters picks the steps from the variant, the play state and the
 * stored levels, and SharpenPlane and ApplyBrightnessTable do the pixel work. The curve follows a
 * new brightness level only after BuildBrightnessTable has run. The levels are atomics but the
 * table is a plain array, so a rebuild must not overlap a draw.
 */
#include "desktop/playback/picture_filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/playback/play_state.h"

namespace playback {

namespace {

// The blur is the outer product of the taps (171, 682, 170) / 1,024 in both directions,
// looked up from tables of exact products v x w (weights in units of 2^-20).
constexpr int kWeightA = 171 * 171;  // above-left
constexpr int kWeightB = 171 * 682;  // above, left
constexpr int kWeightC = 171 * 170;  // above-right, below-left
constexpr int kWeightD = 682 * 682;  // centre
constexpr int kWeightE = 170 * 682;  // below, right
constexpr int kWeightF = 170 * 170;  // below-right

using WeightTable = std::array<int, 256>;

// Products stay exact in int: the largest entry, 255 x 682 x 682, is 118,606,620.
constexpr WeightTable weight_table(int w) {
    WeightTable t{};
    for (int v = 0; v < 256; ++v) {
        t[static_cast<size_t>(v)] = v * w;
    }
    return t;
}

constexpr WeightTable kA = weight_table(kWeightA);
constexpr WeightTable kB = weight_table(kWeightB);
constexpr WeightTable kC = weight_table(kWeightC);
constexpr WeightTable kD = weight_table(kWeightD);
constexpr WeightTable kE = weight_table(kWeightE);
constexpr WeightTable kF = weight_table(kWeightF);

constexpr int kSegments = 5;
constexpr int kStep = 51;

// The limits are tested before the cast because converting NaN or an out-of-range value to int is
// undefined.
uint8_t clamp_byte(long double v) {
    // NaN and infinities of absurd levels end up at the limits too.
    if (!(v >= 0.0L)) {
        return 0;
    }
    if (v >= 255.0L) {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<int>(v));  // truncation towards zero
}

}  // namespace

PictureFilters::PictureFilters(Variant variant) : variant_(variant) {
    for (int i = 0; i < 256; ++i) {
        // Identity curve: until the first BuildBrightnessTable, applying the table changes no
        // pixel.
        table_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
}

PictureFilters &PictureFilters::process() {
    static PictureFilters filters;
    return filters;
}

void PictureFilters::set_sharpness(int sharpness, bool from_slider) {
    sharpness_.store(sharpness, std::memory_order_relaxed);
    // A value from elsewhere leaves an earlier mark standing; only reset_sharpness clears it.
    if (from_slider) {
        sharpness_set_.store(true, std::memory_order_relaxed);
    }
}

void PictureFilters::reset_sharpness() {
    sharpness_.store(0, std::memory_order_relaxed);
    sharpness_set_.store(false, std::memory_order_relaxed);
}

void PictureFilters::BuildBrightnessTable() {
    // The natural cubic spline through six control points 51 apart, in single precision.
    const long long L = brightness_level();
    // Level 3 gives 6, 59, 112, 161, 210 and 255, so even the neutral level is not an identity
    // curve.
    float y[kSegments + 1] = {
        static_cast<float>(6 * L - 12),
        static_cast<float>(8 * L + 35),
        static_cast<float>(10 * L + 82),
        static_cast<float>(8 * L + 137),
        static_cast<float>(std::clamp<long long>(6 * L + 192, 0, 255)),
        255.0f,
    };
    constexpr float kInvStep = 0.019607844f;        // 1/51
    constexpr float kThird = 0.33333334f;           // 1/3
    constexpr float kInvThreeSteps = 0.006535948f;  // 1/153
    float mu[kSegments] = {0};
    float z[kSegments] = {0};
    // Forward sweep of the tridiagonal system; mu[0] and z[0] stay 0 for the natural end.
    for (int i = 1; i < kSegments; ++i) {
        const float alpha = 3.0f * (y[i + 1] - 2.0f * y[i] + y[i - 1]) * kInvStep;
        const float l = 204.0f - 51.0f * mu[i - 1];
        mu[i] = 51.0f / l;
        z[i] = (alpha - 51.0f * z[i - 1]) / l;
    }
    float c[kSegments + 1] = {0};
    float b[kSegments] = {0};
    float d[kSegments] = {0};
    // Runs backwards because c[j] needs c[j + 1]; c[5] is 0, the other natural end.
    for (int j = kSegments - 1; j >= 0; --j) {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (y[j + 1] - y[j]) * kInvStep - 51.0f * (c[j + 1] + 2.0f * c[j]) * kThird;
        d[j] = (c[j + 1] - c[j]) * kInvThreeSteps;
    }
    for (int j = 0; j < kSegments; ++j) {
        for (int k = 0; k < kStep; ++k) {
            const long double x = k;
            const long double v =
                ((static_cast<long double>(d[j]) * x + c[j]) * x + b[j]) * x + y[j];
            table_[static_cast<size_t>(kStep * j + k)] = clamp_byte(v);
        }
    }
    // Five segments of 51 fill only entries 0 to 254.
    table_[255] = 255;
}

void PictureFilters::ApplyImageFilters(const uint8_t *source, uint8_t *destination, int width,
                                       int height) const {
    // Negative sizes count as 0; cast straight to size_t they would become huge lengths.
    const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    const int s = sharpness();
    if (variant_ == Variant::Tracker) {
        if (s != 0) {
            SharpenPlane(source, destination, width, height);
        } else {
            std::memmove(destination, source, bytes);
        }
        ApplyBrightnessTable(destination, width, height);
        return;
    }
    if (s == 0) {
        // Restoring the source first keeps the curve from being applied twice to one picture.
        std::memmove(destination, source, bytes);
    } else if (g_nPlayState.load(std::memory_order_relaxed) == PLAY_IDLE || sharpness_set()) {
        // SharpenPlane reads the sharpness again; if it became 0 meanwhile, the source is still
        // copied.
        SharpenPlane(source, destination, width, height);
    } else {
        // While playing, a sharpness not set by the slider leaves the decoder's picture alone.
        return;
    }
    if (brightness_level() != kNeutralLevel) {
        ApplyBrightnessTable(destination, width, height);
    }
}

void PictureFilters::SharpenPlane(const uint8_t *source, uint8_t *destination, int width,
                                  int height) const {
    if (width <= 0 || height <= 0) {
        return;
    }
    const size_t w = size_t(width);
    std::memmove(destination, source, w * size_t(height));
    const long long s = sharpness();
    if (s == 0) {
        return;
    }
    // The blur runs in place in raster order: pixels above and to the left are already
    // blurred when a later pixel reads them.
    std::vector<uint8_t> p(source, source + w * size_t(height));
    // Border pixels lack a full 3 x 3 neighbourhood and keep their source values.
    for (int r = 1; r < height - 1; ++r) {
        const uint8_t *up = p.data() + (r - 1) * w;
        uint8_t *row = p.data() + r * w;
        const uint8_t *down = p.data() + (r + 1) * w;
        uint8_t *out = destination + r * w;
        for (int c = 1; c < width - 1; ++c) {
            // The weights sum to 1,023 x 1,023 = 1,046,529, just under 2^20, so the blur is at
            // most 254 and fits a byte.
            const int blur =
                (kA[up[c - 1]] + kB[up[c]] + kC[up[c + 1]] + kB[row[c - 1]] + kD[row[c]] +
                 kE[row[c + 1]] + kC[down[c - 1]] + kE[down[c]] + kF[down[c + 1]]) >>
                20;
            row[c] = static_cast<uint8_t>(blur);
            // out[c] still holds the unblurred pixel: with v 120, blur 100 and sharpness 2 the
            // result is 120 + 20 x 2 = 160. The 64-bit product cannot overflow before the clamp.
            const long long v = out[c];
            out[c] = static_cast<uint8_t>(std::clamp<long long>(v + (v - blur) * s, 0, 255));
        }
    }
}

// Maps in place, so a second call would stack the curve on itself. The first and last rows and the
// last two columns stay unmapped.
void PictureFilters::ApplyBrightnessTable(uint8_t *plane, int width, int height) const {
    for (int r = 1; r < height - 1; ++r) {
        uint8_t *row = plane + size_t(r) * size_t(width);
        for (int c = 0; c < width - 2; ++c) {
            row[c] = table_[row[c]];
        }
    }
}

}  // namespace playback
