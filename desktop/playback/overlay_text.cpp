/*
 * Draws the one-line caption at the bottom of a picture. DrawOverlayLine derives a font height
 * from the picture width, places one box just above the bottom edge and has the texts chosen for
 * the drawing kind. The left, right and mark texts then go into that same box, kept apart only by
 * their alignment. No state is kept between calls.
 */
#include "desktop/playback/overlay_text.h"

#include <cstdio>
#include <ctime>

#include "platform/desktop/text.h"

namespace playback {

namespace {

// A switching point, not a cap: above it OverlayFontHeight changes to a formula by width alone,
// which can return more than 20.
constexpr int kMaxLineHeight = 20;
constexpr int kZoomTextMinWidth = 200;
// Shared by the choice of texts and the font height, so changing it moves both.
constexpr int kZoomFullLineWidth = 400;
constexpr int kZoomMemoOriginX = 100;

}  // namespace

void DrawOutlinedText(desktop::Canvas &canvas, const std::string &text, desktop::Rect box,
                      int height, desktop::HAlign across) {
    if (text.empty()) {
        return;
    }
    desktop::TextStyle style;
    style.across = across;
    style.down = desktop::VAlign::Bottom;
    style.colour = desktop::kBlack;
    // Four black copies, each shifted one pixel, form the outline; the white copy must come last
    // or they would cover it.
    static constexpr desktop::Point kOffsets[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const desktop::Point &d : kOffsets) {
        canvas.draw_text(text, {box.x + d.x, box.y + d.y, box.width, box.height}, height, style);
    }
    style.colour = desktop::kWhite;
    canvas.draw_text(text, box, height, style);
}

OverlayTexts OverlayLineTexts(const OverlayValues &v, OverlayKind kind, const OverlayPlace &place,
                              bool plain_date) {
    OverlayTexts t;
    const std::string position = PositionText(v.time, v.longitude, v.latitude, plain_date);
    const std::string memo = desktop::TextFromAnsiField(std::span<const uint8_t>(v.memo));
    const std::string mark = v.export_mark != 0 ? kExportMark : "";
    switch (kind) {
        case OverlayKind::Plain:
            t = {position, memo, mark};
            break;
        case OverlayKind::Composition:
            t = {v.export_mark != 0 ? position + "  " + kExportMark : position, memo, ""};
            break;
        case OverlayKind::Zoomed:
            if (place.width >= kZoomFullLineWidth) {
                t = {position, memo, mark};
            } else if (place.origin_x < kZoomMemoOriginX) {
                // A narrow picture starting left of x = 100 shows the position alone; one further
                // right shows the memo, with the mark at its left.
                t.left = position;
            } else {
                t = {"", memo, mark, desktop::HAlign::Left};
            }
            break;
    }
    return t;
}

int OverlayFontHeight(OverlayKind kind, int width, int dpi) {
    switch (kind) {
        case OverlayKind::Plain: {
            // At 96 dpi the factor is 8: width 720 gives 14, while 1280 gives 25 and so returns 35
            // from the second formula. The integer divisions truncate in this order.
            const int h = (width * ((6 * dpi) / 72)) / 405;
            return h > kMaxLineHeight ? (20 * width) / 720 : h;
        }
        case OverlayKind::Composition:
            return (width * ((8 * dpi) / 72)) / 380;
        case OverlayKind::Zoomed: {
            if (width < kZoomFullLineWidth) {
                return (30 * width) / 640;
            }
            const int h = (((6 * dpi) / 72) * width) / 240;
            return h > kMaxLineHeight ? (20 * width) / 640 : h;
        }
    }
    return 0;
}

std::string PositionText(uint32_t time, float longitude, float latitude, bool plain_date) {
    const time_t seconds = static_cast<time_t>(time);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char out[128];
    const int n = std::snprintf(out, sizeof out, "%4d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string text(out, static_cast<size_t>(n));
    // plain_date drops only the "[ no gps ]" note; a position with both values non-zero is still
    // appended.
    if (!plain_date || (longitude != 0.0f && latitude != 0.0f)) {
        text += " " + PositionSuffix(longitude, latitude);
    }
    return text;
}

std::string PositionSuffix(float longitude, float latitude) {
    const double lon = longitude;
    const double lat = latitude;
    if (lon == 0.0 || lat == 0.0) {
        return "[ no gps ]";
    }
    char out[96];
    // The sign becomes the letter, so longitude -122.5 prints as W122.500000.
    std::snprintf(out, sizeof out, "[ %c%6.6f : %c%6.6f ]", lon > 0 ? 'E' : 'W',
                  lon > 0 ? lon : -lon, lat > 0 ? 'N' : 'S', lat > 0 ? lat : -lat);
    return out;
}

void DrawOverlayLine(desktop::Canvas &canvas, const OverlayValues &values, OverlayKind kind,
                     const OverlayPlace &place, bool plain_date, int dpi) {
    if (kind == OverlayKind::Zoomed && place.width <= kZoomTextMinWidth) {
        return;
    }
    const int h = OverlayFontHeight(kind, place.width, dpi);
    const desktop::Rect box =
        desktop::Rect::edges(5, place.height - h - 1, place.width - 10, place.height - 1);
    const OverlayTexts t = OverlayLineTexts(values, kind, place, plain_date);
    DrawOutlinedText(canvas, t.left, box, h, desktop::HAlign::Left);
    DrawOutlinedText(canvas, t.right, box, h, desktop::HAlign::Right);
    DrawOutlinedText(canvas, t.mark, box, h, t.mark_across);
}

}  // namespace playback
