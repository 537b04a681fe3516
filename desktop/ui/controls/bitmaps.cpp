/*
 * Loads PNG files into canvases and copies rectangles from one canvas to another, with or without
 * the key colour left out. Both blits go through CopyRows, which has clipped() trim the rectangle
 * once and then hands each remaining row to a small copying function. Pixels are handled as 32-bit
 * words with the colour in the low 24 bits.
 */
#include "desktop/ui/controls/bitmaps.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ui {

namespace {

// Lets a unique_ptr release the surface on every way out of LoadPng.
struct SurfaceFree {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};

// The part of `from` that lies inside source and, moved to `to`, inside target.
struct Span2D {
    int sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};

// The limit on the target side is its bounds cut down by its clip, if one is set. Example: a 10x10
// rectangle from (0, 0) sent to (-3, 2) on a large unclipped target becomes sx 3, dx 0, w 7, with
// sy 0, dy 2 and h 10.
Span2D clipped(const desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
               desktop::Point to) {
    Span2D s{from.x, from.y, to.x, to.y, from.width, from.height};
    desktop::Rect limit = target.bounds();
    if (const auto clip = target.clip()) {
        const int left = std::max(limit.x, clip->x);
        const int top = std::max(limit.y, clip->y);
        const int right = std::min(limit.right(), clip->right());
        const int bottom = std::min(limit.bottom(), clip->bottom());
        limit = desktop::Rect::edges(left, top, right, bottom);
    }
    auto trim_start = [](int &src, int &dst, int &len, int src_min, int dst_min) {
        // The larger overshoot decides. Source and destination start move by the same amount,
        // which keeps the copy 1:1.
        const int cut = std::max({0, src_min - src, dst_min - dst});
        src += cut;
        dst += cut;
        len -= cut;
    };
    trim_start(s.sx, s.dx, s.w, 0, limit.x);
    trim_start(s.sy, s.dy, s.h, 0, limit.y);
    // Must follow the trimming of the starts, since the room left is measured from the new sx and
    // dx.
    s.w = std::min({s.w, source.width() - s.sx, limit.right() - s.dx});
    s.h = std::min({s.h, source.height() - s.sy, limit.bottom() - s.dy});
    // Without any overlap the length falls below zero. A negative width would become a huge size_t
    // in BlitOpaque's memcpy, so it ends at 0.
    if (s.w < 0) {
        s.w = 0;
    }
    if (s.h < 0) {
        s.h = 0;
    }
    return s;
}

// memcpy reads the word without alignment or aliasing trouble.
inline uint32_t word_at(const uint8_t *row, int x) {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}

// Red lies in bits 16 to 23, as in the pixel words, so the key is 0x00FF00FF.
constexpr uint32_t kKeyWord = (uint32_t{kTransparentKey.r} << 16) |
                              (uint32_t{kTransparentKey.g} << 8) | uint32_t{kTransparentKey.b};

}  // namespace

desktop::Canvas FolderBitmaps::load(int id) const {
    return LoadPng(folder_ + "/" + std::to_string(id) + ".png");
}

desktop::Canvas LoadPng(const std::string &path) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> png(
        cairo_image_surface_create_from_png(path.c_str()));
    // Cairo reports a failed load through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
        return {};
    }
    const int w = cairo_image_surface_get_width(png.get());
    const int h = cairo_image_surface_get_height(png.get());
    desktop::Canvas canvas(w, h);
    if (!canvas.valid()) {
        return {};
    }
    // Our artwork is opaque, so the colour words copy over as they are whatever the PNG's format.
    cairo_surface_flush(png.get());
    const uint8_t *src = cairo_image_surface_get_data(png.get());
    const int src_stride = cairo_image_surface_get_stride(png.get());
    uint8_t *pixels = canvas.data();
    for (int y = 0; y < h; ++y) {
        // Rows advance by each side's own stride, which may be longer than 4 * w.
        uint8_t *dst = pixels + static_cast<size_t>(y) * canvas.stride();
        const uint8_t *row = src + static_cast<size_t>(y) * src_stride;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = word_at(row, x) & 0x00FFFFFF;
            std::memcpy(dst + 4 * x, &v, 4);
        }
    }
    return canvas;
}

namespace {

// Calls copy_row(destination, source, count) for each row of the clipped copy.
template <class CopyRow>
void CopyRows(desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
              desktop::Point to, CopyRow copy_row) {
    if (!target.valid() || !source.valid()) {
        return;
    }
    const Span2D s = clipped(target, source, from, to);
    const uint8_t *source_pixels = source.data();
    uint8_t *target_pixels = target.data();
    for (int y = 0; y < s.h; ++y) {
        const uint8_t *src = source_pixels + static_cast<size_t>(s.sy + y) * source.stride();
        uint8_t *dst = target_pixels + static_cast<size_t>(s.dy + y) * target.stride();
        copy_row(dst + 4 * s.dx, src + 4 * s.sx, s.w);
    }
}

}  // namespace

void BlitTransparent(desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
                     desktop::Point to) {
    CopyRows(target, source, from, to, [](uint8_t *dst, const uint8_t *src, int count) {
        for (int x = 0; x < count; ++x) {
            const uint32_t v = word_at(src, x);
            // The top byte takes no part in the comparison, but is copied along with the colour.
            if ((v & 0x00FFFFFF) != kKeyWord) {
                std::memcpy(dst + 4 * x, &v, 4);
            }
        }
    });
}

void BlitOpaque(desktop::Canvas &target, const desktop::Canvas &source, desktop::Rect from,
                desktop::Point to) {
    CopyRows(target, source, from, to, [](uint8_t *dst, const uint8_t *src, int count) {
        std::memcpy(dst, src, 4 * static_cast<size_t>(count));
    });
}

}  // namespace ui
