// The line of outlined text along the bottom of every picture the display draws on the screen:
// the recording time with the GPS position on the left, the vehicle memo on the right and,
// while an AVI export runs, the export mark.
//
// Pure functions over a canvas; the display calls them under its mutex.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/desktop/canvas.h"

namespace playback {

inline constexpr char kExportMark[] = "[AVI Recording]";
inline constexpr int kStandardDpi = 96;

// The overlay values the playback engine fills before each frame.
struct OverlayValues {
    uint32_t time = 0;               // seconds since 1970, broken down without a zone shift
    int export_mark = 0;             // non-zero while an AVI export runs
    float longitude = 0.0f;          // decimal degrees, negative west; 0 without a fix
    float latitude = 0.0f;           // decimal degrees, negative south; 0 without a fix
    std::array<uint8_t, 32> memo{};  // the trailer's memo, shown up to its first zero byte
};

// Which drawing operation the line belongs to: each has its own font height and layout.
enum class OverlayKind { Plain, Composition, Zoomed };

// The font height for a destination width at the screen's pixels per inch.
int OverlayFontHeight(OverlayKind kind, int width, int dpi);

// The left-hand text: date, time and position ("[ no gps ]" unless both values are non-zero;
// the bare date and time instead when plain_date is set).
std::string PositionText(uint32_t time, float longitude, float latitude, bool plain_date);

// The position part alone: "[ E%6.6f : N%6.6f ]" and its kin, or "[ no gps ]".
std::string PositionSuffix(float longitude, float latitude);

// One line of text outlined: black one pixel to each side, then white on top, aligned to the
// bottom of the box.
void DrawOutlinedText(desktop::Canvas &canvas, const std::string &text, desktop::Rect box,
                      int height, desktop::HAlign across);

struct OverlayPlace {
    int width = 0;     // destination width W
    int height = 0;    // destination height H
    int origin_x = 0;  // the destination's x in the window (the zoom renderer's choice of texts)
};

// The texts of the line: left (position), right (memo) and the export mark with its alignment.
struct OverlayTexts {
    std::string left;
    std::string right;
    std::string mark;
    desktop::HAlign mark_across = desktop::HAlign::Centre;
    bool operator==(const OverlayTexts &) const = default;
};
OverlayTexts OverlayLineTexts(const OverlayValues &values, OverlayKind kind,
                              const OverlayPlace &place, bool plain_date);

// Draws the line for one operation into the bottom of the W x H area at the canvas origin.
void DrawOverlayLine(desktop::Canvas &canvas, const OverlayValues &values, OverlayKind kind,
                     const OverlayPlace &place, bool plain_date, int dpi);

}  // namespace playback
