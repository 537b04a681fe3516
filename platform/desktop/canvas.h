// Raster canvases for everything the desktop programs draw off screen (the stand-in for memory
// device contexts, device-independent bitmaps and their blits). A canvas is a cairo RGB24 image:
// top-down rows of 4-byte pixels, in memory blue, green, red and an ignored fourth byte. The user
// interface copies a finished canvas to its window; tests look at pixels or export a PNG.
//
// Coordinates are pixels with (0, 0) at the top left. Rectangles are (x, y, width, height);
// Rect::edges builds one from (left, top, right, bottom) with right and bottom excluded.
//
// Blits take a source rectangle and a destination rectangle and stretch one onto the other. A
// negative source width or height mirrors, as a stretch with a negative extent does: the source
// then runs from x + width to x (excluded) in the other direction, so (x + w, y, -w, h) is the
// exact mirror of (x, y, w, h) and (x + w - 1, y, -w, h) the same mirror one column to the left.
// A canvas may blit onto itself. Nearest scaling copies pixels; smooth scaling filters (for
// pictures drawn with halftone stretching). Source pixels outside the source repeat its edge.
//
// The decoder's pictures are bottom-up 32-bit pictures (first row in memory = bottom row of the
// picture); BottomUpPicture describes one, and blitting it puts it upright. Its source rectangle
// is given in upright picture coordinates.
//
// Text is drawn in Liberation Sans, the programs' sans-serif face with Arial's widths that their
// layouts are measured in, bold or regular, found through fontconfig (DejaVu Sans when it is
// missing), at a pixel height that is the height of a text line (ascent plus descent), on a
// single line, aligned inside its rectangle and clipped to it.
//
// Every drawing operation respects the clip rectangle when one is set.
//
// A canvas belongs to one thread at a time (the display's owner serialises its use). Different
// canvases may be drawn on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace desktop {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour &) const = default;
};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    static constexpr Rect edges(int left, int top, int right, int bottom) {
        return {left, top, right - left, bottom - top};
    }
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr bool empty() const { return width <= 0 || height <= 0; }
    constexpr bool contains(Point p) const {
        return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
    }
    bool operator==(const Rect &) const = default;
};

enum class Scaling { Nearest, Smooth };
enum class HAlign { Left, Centre, Right };
enum class VAlign { Top, Centre, Bottom };
// The two raised-and-sunken frames the compositions draw around pictures.
enum class EdgeStyle { Bump, Etched };

struct TextStyle {
    Colour colour = kWhite;
    HAlign across = HAlign::Left;
    VAlign down = VAlign::Bottom;
    // Filled behind the text line when set (an opaque background); none is transparent.
    std::optional<Colour> background;
    // The bold face, which most of the programs' drawn texts use, or the regular one.
    bool bold = true;
};

// A bottom-up 32-bit picture: rows of width x 4 bytes (blue, green, red, ignored), the first row
// in memory being the picture's bottom row. The pixels belong to the caller.
struct BottomUpPicture {
    std::span<const uint8_t> pixels;
    int width = 0;
    int height = 0;
    bool valid() const;
};

class Canvas {
  public:
    static constexpr int kMaxSide = 8192;

    Canvas() = default;
    // A black canvas; a size outside 1..kMaxSide gives an empty canvas that draws nothing.
    Canvas(int width, int height);
    ~Canvas();
    Canvas(Canvas &&) noexcept;
    Canvas &operator=(Canvas &&) noexcept;
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    bool valid() const { return surface_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    // Row stride in bytes and the pixels (top-down, 4 bytes each).
    int stride() const;
    const uint8_t *data() const;
    uint8_t *data();

    // The colour at a pixel; black outside the canvas.
    Colour pixel(int x, int y) const;

    void set_clip(Rect clip) { clip_ = clip; }
    void clear_clip() { clip_.reset(); }
    std::optional<Rect> clip() const { return clip_; }

    void fill(Colour colour);
    void fill_rect(Rect rect, Colour colour);
    // A rectangle's outline, thickness pixels wide, inside the rectangle.
    void frame_rect(Rect rect, Colour colour, int thickness = 1);
    // Two-pixel-deep raised and sunken frame inside the rectangle.
    void draw_edge(Rect rect, EdgeStyle style);
    // A line through the points, width pixels wide, centred on the pixel edges it runs along
    // (a horizontal 2-pixel line at y covers rows y - 1 and y).
    void polyline(std::span<const Point> points, Colour colour, int width = 2);
    void line(Point from, Point to, Colour colour, int width = 2);

    // Draws one line of text (UTF-8; invalid bytes show as U+FFFD) in the box.
    void draw_text(std::string_view text, Rect box, int pixel_height, const TextStyle &style);
    // Width in pixels that draw_text gives the text at that height.
    static int text_width(std::string_view text, int pixel_height, bool bold = true);
    // False when the text face could not be loaded (then text draws nothing).
    static bool text_face_available(bool bold = true);
    // The family the text is drawn in (empty without a face), for windows that draw their own.
    static std::string text_face_family(bool bold = true);

    void blit(const Canvas &source, Rect from, Rect to, Scaling scaling = Scaling::Nearest);
    void blit(const BottomUpPicture &source, Rect from, Rect to,
              Scaling scaling = Scaling::Nearest);
    // Mirrors a region in place: upside down (flip) and/or left to right (reverse).
    void mirror(Rect region, bool flip, bool reverse);

    // An area of the canvas (the whole canvas without one) as a bottom-up 32-bit picture
    // (fourth bytes 0) into out, which must hold area width x height x 4 bytes. False, with
    // nothing written, when out is smaller or the area is not inside the canvas.
    bool read_bottom_up(std::span<uint8_t> out) const { return read_bottom_up(out, bounds()); }
    bool read_bottom_up(std::span<uint8_t> out, Rect area) const;

    bool write_png(const std::string &path) const;

  private:
    struct SurfaceFree {
        void operator()(cairo_surface_t *surface) const;
    };
    void blit_surface(cairo_surface_t *source, Rect from, Rect to, Scaling scaling);

    std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
    int width_ = 0;
    int height_ = 0;
    std::optional<Rect> clip_;
};

}  // namespace desktop
