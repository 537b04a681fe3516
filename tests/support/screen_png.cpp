/*
 * Loads a PNG with cairo and copies it into a tightly packed list of pixels without their top
 * byte. The screen reader builds on this and turns down a picture of another size.
 */
#include "tests/support/screen_png.h"

#include <cairo.h>

namespace kxtest {

std::vector<uint32_t> read_png(const std::filesystem::path &path, int &width, int &height) {
    cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
    std::vector<uint32_t> pixels;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t *data = cairo_image_surface_get_data(s);
        for (int y = 0; y < height; ++y) {
            // The stride is in bytes and may be larger than the row's pixels, so each row is found
            // from it rather than from the width.
            const auto *row = reinterpret_cast<const uint32_t *>(data + y * stride);
            for (int x = 0; x < width; ++x) {
                pixels.push_back(row[x] & 0x00FFFFFF);
            }
        }
    }
    // cairo returns a surface object even when loading fails, so it is released on both paths.
    cairo_surface_destroy(s);
    return pixels;
}

std::vector<uint32_t> read_screen_png(const std::filesystem::path &path) {
    constexpr int kScreenWidth = 320;
    constexpr int kScreenHeight = 240;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels = read_png(path, width, height);
    // A failed read leaves both sizes at 0, so it ends here too.
    if (width != kScreenWidth || height != kScreenHeight) {
        pixels.clear();
    }
    return pixels;
}

}  // namespace kxtest
