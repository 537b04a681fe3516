/*
 * Checks a brightness table, a sharpening step and the dispatcher that combines them on 8-bit
 * planes stored row by row. The early tests call each stage alone against worked values. Most
 * dispatcher tests compute the expected plane with those same stages, so they prove which stages
 * run and in what order, not the pixel arithmetic. A level takes effect only once the table is
 * built again, so setting, building and applying follow in that order.
 */
#include "desktop/playback/picture_filters.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "desktop/playback/play_state.h"

namespace {

using playback::PictureFilters;

using Plane = std::vector<uint8_t>;

// The fixed seed makes mt19937 repeat the same sequence, so a failure can be reproduced. The cast
// keeps the low 8 bits of each draw.
Plane random_plane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Plane p(size_t(w) * h);
    for (auto &v : p) {
        v = static_cast<uint8_t>(rng());
    }
    return p;
}

// Sets the global play state for one block and puts the old value back at its end, also when a
// failed ASSERT returns early. Otherwise one test's state would leak into the next.
class PlayStateScope {
  public:
    explicit PlayStateScope(int state) : saved_(g_nPlayState.load()) { g_nPlayState = state; }
    ~PlayStateScope() { g_nPlayState = saved_; }

  private:
    int saved_;
};

// The checked inputs lie 51 apart, and at level 5 the outputs climb by 57, 57, 45, 45 and 33. The
// loop then requires that no entry falls below the one before, or a brighter input could come out
// darker.
TEST(Brightness, TablePassesThroughTheControlPoints) {
    PictureFilters f;
    f.set_brightness_level(5);
    f.BuildBrightnessTable();
    const auto &t = f.table();
    EXPECT_EQ(t[0], 18);
    EXPECT_EQ(t[51], 75);
    EXPECT_EQ(t[102], 132);
    EXPECT_EQ(t[153], 177);
    EXPECT_EQ(t[204], 222);
    EXPECT_EQ(t[255], 255);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GE(t[size_t(i)], t[size_t(i) - 1]) << i;
    }
}

// Even level 3 maps black to 6, so a picture that must stay as decoded has to bypass the table.
TEST(Brightness, LevelZeroStartsAtBlackAndNeutralLevelIsNoIdentity) {
    PictureFilters f;
    f.set_brightness_level(0);
    f.BuildBrightnessTable();
    EXPECT_EQ(f.table()[0], 0);
    EXPECT_EQ(f.table()[1], 0);
    f.set_brightness_level(3);
    f.BuildBrightnessTable();
    EXPECT_EQ(f.table()[0], 6);
}

TEST(Brightness, AnyLevelGivesATable) {
    for (int level : {INT_MIN, -1000, -5, 0, 1, 3, 6, 30, 100000, INT_MAX}) {
        SCOPED_TRACE(level);
        PictureFilters f;
        f.set_brightness_level(level);
        f.BuildBrightnessTable();
        EXPECT_EQ(f.table()[255], 255);
    }
}

TEST(Brightness, AppliedInsideRowsAndAllButTheLastTwoColumns) {
    PictureFilters f;
    f.set_brightness_level(6);
    f.BuildBrightnessTable();
    const int w = 7, h = 5;
    Plane p(size_t(w) * h, 100);
    f.ApplyBrightnessTable(p.data(), w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // Height 5 gives rows 1 to 3 and width 7 gives columns 0 to 4, so the leftmost column
            // changes although the top row does not.
            const bool inside = r >= 1 && r <= h - 2 && c <= w - 3;
            EXPECT_EQ(p[size_t(r) * w + c], inside ? f.table()[100] : 100) << r << "," << c;
        }
    }
}

TEST(Sharpen, FlatPictureStaysUniformInsideAndBorderKeepsItsValue) {
    PictureFilters f;
    f.set_sharpness(5);
    const int w = 9, h = 6;
    const Plane src(size_t(w) * h, 100);
    // Starts as zeros, so finding 100 on the border proves that SharpenPlane writes the border
    // too.
    Plane dst(src.size());
    f.SharpenPlane(src.data(), dst.data(), w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const bool border = r == 0 || c == 0 || r == h - 1 || c == w - 1;
            // The kernel's weights add up to just under one, so a flat interior rises by S.
            EXPECT_EQ(dst[size_t(r) * w + c], border ? 100 : 105) << r << "," << c;
        }
    }
}

TEST(Sharpen, EdgesAreSteepened) {
    PictureFilters f;
    f.set_sharpness(2);
    const int w = 8, h = 5;
    Plane src(size_t(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            src[size_t(r) * w + c] = c < 4 ? 50 : 150;
        }
    }
    Plane dst(src.size());
    f.SharpenPlane(src.data(), dst.data(), w, h);
    // Columns 3 and 4 are the two sides of the step: the dark side must drop below 50 and the
    // bright side rise above 150.
    EXPECT_LT(dst[2 * w + 3], 50);
    EXPECT_GT(dst[2 * w + 4], 150);
}

TEST(Sharpen, AnyStrengthEndsAtTheLimitsWithoutOverflow) {
    for (int s : {INT_MIN, -7, 1, 40, INT_MAX}) {
        SCOPED_TRACE(s);
        PictureFilters f;
        f.set_sharpness(s);
        const Plane src = random_plane(16, 12, 7);
        Plane dst(src.size());
        f.SharpenPlane(src.data(), dst.data(), 16, 12);
        // Strong sharpening pushes every non-flat interior pixel to a limit.
        int limits = 0;
        for (int r = 1; r < 11; ++r) {
            for (int c = 1; c < 15; ++c) {
                const uint8_t v = dst[size_t(r) * 16 + c];
                limits += (v == 0 || v == 255) ? 1 : 0;
            }
        }
        // The interior holds 14 * 10 = 140 pixels, so more than 126 must sit at 0 or 255. The
        // milder strengths only have to run through.
        if (s == INT_MAX || s == INT_MIN) {
            EXPECT_GT(limits, 14 * 10 * 9 / 10);
        }
    }
}

// With a side of 2 or less no pixel has neighbours on both sides, so the result must be a plain
// copy although both filters are set.
TEST(Filters, TinyPicturesAreLeftAlone) {
    PictureFilters f;
    f.set_sharpness(9);
    f.set_brightness_level(8);
    f.BuildBrightnessTable();
    PlayStateScope idle(PLAY_IDLE);
    for (auto [w, h] : {std::pair{2, 6}, std::pair{6, 2}, std::pair{1, 1}}) {
        const Plane src = random_plane(w, h, 3);
        Plane dst(src.size(), 0);
        f.ApplyImageFilters(src.data(), dst.data(), w, h);
        EXPECT_EQ(dst, src);
    }
}

TEST(Filters, NeutralLevelLeavesThePictureAsDecoded) {
    PictureFilters f;
    f.BuildBrightnessTable();
    for (int state : {PLAY_IDLE, PLAY_RUN}) {
        PlayStateScope scope(state);
        const Plane src = random_plane(32, 24, 11);
        Plane dst(src.size(), 0);
        f.ApplyImageFilters(src.data(), dst.data(), 32, 24);
        EXPECT_EQ(dst, src);
    }
}

// Strength 0 gives a copy whether idle or running. Strength 4 sharpens when idle whatever the
// flag, but the other states listed need the flag, and without it the destination is not written
// at all.
TEST(Filters, DispatchByPlayStateSharpnessAndFlag) {
    enum Expect { Copy, Sharpened, Untouched };
    struct Case {
        int state;
        int sharpness;
        bool flag;  // set by a slider message
        Expect expect;
    } cases[] = {
        {PLAY_IDLE, 0, false, Copy},      {PLAY_IDLE, 4, false, Sharpened},
        {PLAY_IDLE, 4, true, Sharpened},  {PLAY_RUN, 0, false, Copy},
        {PLAY_RUN, 4, true, Sharpened},   {PLAY_RUN, 4, false, Untouched},
        {PLAY_SEEK, 4, false, Untouched}, {PLAY_START, 4, true, Sharpened},
    };
    const int w = 24, h = 16;
    const Plane src = random_plane(w, h, 5);
    const Plane decoded = random_plane(w, h, 6);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << "/" << c.sharpness << "/" << c.flag);
        for (int level : {3, 7}) {
            PictureFilters f;
            f.set_brightness_level(level);
            f.BuildBrightnessTable();
            f.set_sharpness(c.sharpness, c.flag);
            PlayStateScope scope(c.state);
            // Holds other bytes than src, so a call that writes nothing can be told from one that
            // copies.
            Plane dst = decoded;
            f.ApplyImageFilters(src.data(), dst.data(), w, h);
            Plane want = c.expect == Untouched ? decoded : src;
            if (c.expect == Sharpened) {
                f.SharpenPlane(src.data(), want.data(), w, h);
            }
            // Brightness follows sharpening and is skipped at level 3. An untouched plane skips it
            // too, even at level 7.
            if (c.expect != Untouched && level != 3) {
                f.ApplyBrightnessTable(want.data(), w, h);
            }
            EXPECT_EQ(dst, want) << "level " << level;
        }
    }
}

TEST(Filters, TrackerSharpensInAnyStateAndAlwaysAppliesItsTable) {
    PictureFilters f(PictureFilters::Variant::Tracker);
    PlayStateScope scope(PLAY_RUN);
    const Plane src = random_plane(20, 10, 9);
    Plane dst(src.size(), 0);
    f.ApplyImageFilters(src.data(), dst.data(), 20, 10);
    EXPECT_EQ(dst, src);  // the table it never rebuilds is the identity
    // The default variant bypasses the table at this level, so matching the table's output here
    // shows that the tracker does not.
    f.set_brightness_level(3);
    f.BuildBrightnessTable();
    f.ApplyImageFilters(src.data(), dst.data(), 20, 10);
    Plane want = src;
    f.ApplyBrightnessTable(want.data(), 20, 10);
    EXPECT_EQ(dst, want);
}

}  // namespace
