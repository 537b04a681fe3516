// Dialog templates are laid out in dialog units of their font; the programs place controls in
// pixels. One dialog unit is a quarter of the font's average character width across and an
// eighth of its height down: 6 x 13 pixels for the 8-point shell font on a 96-dpi screen.
// Conversions round to the nearest pixel, halves away from zero.
#pragma once

#include "platform/desktop/canvas.h"

namespace ui {

inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

constexpr int DialogUnitsToPixels(int units, int base, int divisor) {
    const int product = units * base;
    return product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
}

// A template rectangle (x, y, width, height in dialog units) in pixels.
constexpr desktop::Rect DialogRect(int x, int y, int width, int height) {
    return {DialogUnitsToPixels(x, kDialogBaseUnitX, 4),
            DialogUnitsToPixels(y, kDialogBaseUnitY, 8),
            DialogUnitsToPixels(width, kDialogBaseUnitX, 4),
            DialogUnitsToPixels(height, kDialogBaseUnitY, 8)};
}

// The password dialog's template in pixels.
inline constexpr desktop::Rect kPasswordDialogRect = DialogRect(0, 0, 213, 112);
inline constexpr desktop::Rect kPasswordCaptionRect = DialogRect(12, 6, 188, 9);
inline constexpr desktop::Rect kPasswordEditRect = DialogRect(41, 90, 44, 12);
inline constexpr desktop::Rect kPasswordOkRect = DialogRect(102, 89, 34, 15);
inline constexpr desktop::Rect kPasswordCancelRect = DialogRect(142, 89, 34, 15);

static_assert(kPasswordDialogRect == desktop::Rect{0, 0, 320, 182});
static_assert(kPasswordOkRect == desktop::Rect{153, 145, 51, 24});

}  // namespace ui
