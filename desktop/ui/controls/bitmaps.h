// Skin bitmaps of the player's controls: where they come from and how the controls put them on
// a canvas.
//
// A bitmap is known by its resource number and held as a desktop::Canvas, so it is freed once,
// by whoever owns the canvas. Pixels of the key colour (pure magenta) are transparent when an
// image is drawn in the transparent style (thumbs, markers, digits, button faces).
//
// BitmapSource implementations may be used from the user interface thread only.
#pragma once

#include <string>

#include "platform/desktop/canvas.h"

namespace ui {

inline constexpr desktop::Colour kTransparentKey{255, 0, 255};

// Resource numbers of the bitmaps the controls and dialogs load.
inline constexpr int kThumbStripBitmap = 132;
inline constexpr int kStepChannelBitmap = 133;
inline constexpr int kSeekChannelBitmap = 195;
inline constexpr int kPasswordBackgroundBitmap = 214;
inline constexpr int kOkNormalBitmap = 215;
inline constexpr int kCancelHoverBitmap = 216;
inline constexpr int kOkHoverBitmap = 217;
inline constexpr int kCancelNormalBitmap = 218;
inline constexpr int kMainSkinBitmap = 236;
inline constexpr int kSpeedUnitBitmap = 262;
inline constexpr int kSpeedDigitBitmap = 263;

class BitmapSource {
  public:
    virtual ~BitmapSource() = default;
    // The bitmap, or an invalid canvas when there is no such bitmap.
    virtual desktop::Canvas load(int id) const = 0;
};

// Bitmaps stored as "<id>.png" in a folder (the program's resources).
class FolderBitmaps final : public BitmapSource {
  public:
    explicit FolderBitmaps(std::string folder) : folder_(std::move(folder)) {}
    desktop::Canvas load(int id) const override;
    const std::string &folder() const { return folder_; }

  private:
    std::string folder_;
};

// A PNG file as a canvas; invalid when the file is missing or not a PNG.
desktop::Canvas LoadPng(const std::string &path);

// Copies the from-rectangle of source 1:1 to `to` on target, leaving out key-coloured pixels and
// whatever falls outside either canvas or outside the target's clip.
void BlitTransparent(desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
                     desktop::Point to);

// Copies the from-rectangle of source 1:1 to `to` on target, clipped to both canvases.
void BlitOpaque(desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
                desktop::Point to);

// A COLORREF (0x00BBGGRR) as a colour.
constexpr desktop::Colour FromColorRef(uint32_t colorref) {
    return {static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
            static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

}  // namespace ui
