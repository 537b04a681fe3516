/*
 * Checks the in-memory artwork by drawing bitmaps by program and id, then testing their validity,
 * size and pixels. Each drawing is a separate canvas, so the tests share no state and can run in
 * any order. Both tests keep the canvases already drawn in a vector and compare each new one with
 * them, which catches two ids or programs that yield the same picture. The same id can mean
 * different pictures in different programs, so every draw names its program.
 */
#include "desktop/resources/artwork/artwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/support/same_pixels.h"

namespace {

using artwork::DrawArtwork;
using artwork::Program;

using kxtest::SamePixels;

// DriveReplay's main window buttons: normal and hover image at the button's size.
TEST(Artwork, MainWindowButtonImagesHaveTheButtonsSizeAndALitHover) {
    struct Case {
        int normal, hover, width, height;
    };
    // The hover id follows no rule from the normal id (165 goes with 166, but 138 with 194 and 234
    // with 233), so each pair is spelled out.
    const Case cases[] = {
        {138, 194, 27, 18},
        {174, 193, 27, 18},
        {175, 192, 27, 18},
        {176, 196, 48, 22},
        {165, 166, 48, 49},
        {169, 170, 49, 49},
        {171, 172, 49, 49},
        {173, 156, 49, 49},
        {157, 158, 49, 50},
        {159, 160, 49, 50},
        {163, 164, 49, 50},
        {222, 223, 30, 29},
        {224, 225, 30, 29},
        {226, 227, 30, 29},
        {228, 229, 30, 29},
        {230, 231, 30, 29},
        {234, 233, 30, 29},
        {253, 254, 30, 29},
        {255, 256, 81, 24},
        {265, 264, 81, 24},
        // The full-screen window's.
        {243, 244, 38, 38},
        {245, 246, 38, 38},
        {247, 248, 38, 38},
        {249, 250, 38, 38},
        {251, 252, 30, 30},
        {257, 258, 69, 32},
    };
    // Holds the normal images of earlier rows, so each pair of buttons is compared once: the third
    // row is checked against the first two.
    std::vector<desktop::Canvas> normals;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.normal);
        desktop::Canvas normal = DrawArtwork(Program::DriveReplay, c.normal);
        const desktop::Canvas hover = DrawArtwork(Program::DriveReplay, c.hover);
        // An assertion that ends the test here keeps the size and pixel checks below from running
        // on an invalid canvas.
        ASSERT_TRUE(normal.valid());
        ASSERT_TRUE(hover.valid());
        EXPECT_EQ(normal.width(), c.width);
        EXPECT_EQ(normal.height(), c.height);
        EXPECT_EQ(hover.width(), c.width);
        EXPECT_EQ(hover.height(), c.height);
        EXPECT_FALSE(SamePixels(normal, hover)) << "the hover image lights up";
        for (const desktop::Canvas &other : normals) {
            EXPECT_FALSE(SamePixels(normal, other)) << "each button has its own face";
        }
        // Moving comes last because it gives up the canvas; this is also why normal is not const
        // while hover is.
        normals.push_back(std::move(normal));
    }
    const desktop::Canvas zoom_label = DrawArtwork(Program::DriveReplay, 238);
    EXPECT_EQ(zoom_label.width(), 96);
    EXPECT_EQ(zoom_label.height(), 20);
    const desktop::Canvas bar = DrawArtwork(Program::DriveReplay, 239);
    EXPECT_EQ(bar.width(), 640);
    EXPECT_EQ(bar.height(), 40);
}

TEST(Artwork, EachProgramHasItsOwnSetAndItsOwnIcon) {
    const Program programs[] = {Program::DriveReplay, Program::ZRTracker, Program::TripReckoner};
    std::vector<desktop::Canvas> icons;
    for (const Program p : programs) {
        const auto ids = artwork::ArtworkIds(p);
        // Id 128 must be listed in every program, since it is drawn below as the 32 x 32 icon.
        ASSERT_NE(std::find(ids.begin(), ids.end(), 128), ids.end());
        for (const int id : ids) {
            EXPECT_TRUE(DrawArtwork(p, id).valid()) << id;
        }
        desktop::Canvas icon = DrawArtwork(p, 128);
        EXPECT_EQ(icon.width(), 32);
        EXPECT_EQ(icon.height(), 32);
        for (const desktop::Canvas &other : icons) {
            EXPECT_FALSE(SamePixels(icon, other));
        }
        icons.push_back(std::move(icon));
    }
    // DriveReplay's 138 is a title-bar button; the tracker gives that number to a picture of its
    // own, the popup's step-back hover image.
    const desktop::Canvas tracker_138 = DrawArtwork(Program::ZRTracker, 138);
    ASSERT_TRUE(tracker_138.valid());
    EXPECT_EQ(tracker_138.width(), 39);
    EXPECT_EQ(tracker_138.height(), 23);
    EXPECT_FALSE(SamePixels(tracker_138, DrawArtwork(Program::DriveReplay, 138)));
    // The tracker's seek slider: five channel rows and four thumb images of 16 x 21.
    EXPECT_EQ(DrawArtwork(Program::ZRTracker, 146).height(), 5 * 21);
    EXPECT_EQ(DrawArtwork(Program::ZRTracker, 147).width(), 4 * 16);
    EXPECT_EQ(DrawArtwork(Program::ZRTracker, 147).height(), 21);
    // An id outside the program's set gives an invalid canvas, which callers can detect with
    // valid().
    EXPECT_FALSE(DrawArtwork(Program::DriveReplay, 999).valid());
    // The result is an optional, so an unexpectedly empty one compares unequal and fails the check
    // without being dereferenced.
    EXPECT_EQ(artwork::ProgramNamed("ZRTracker"), Program::ZRTracker);
    EXPECT_EQ(artwork::ProgramNamed("vesk"), std::nullopt);
}

}  // namespace
