/*
 * Draws shapes, text and pictures into a cairo image surface held in memory. Drawing calls create
 * a short-lived context through begin, which applies the canvas clip and sets plain
 * pixel-replacing drawing, and they do nothing on a canvas without a surface. Text uses two faces,
 * regular and bold, loaded on first use and kept for the process, and is sized by the height of a
 * line rather than by font size. Picture copies, including the mirroring of a canvas onto itself,
 * all end in blit_surface, where a negative extent means reading backwards. Code that touches
 * pixels directly goes through data(), which flushes cairo first.
 */
#include "platform/desktop/canvas.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/desktop/text.h"

namespace desktop {

// Pictures are blue, green, red, ignored in memory: cairo's RGB24 word on a little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

// One deleter serves all five cairo types; the pointer type picks the overload.
struct CairoFree {
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
    void operator()(cairo_pattern_t *pattern) const { cairo_pattern_destroy(pattern); }
    void operator()(cairo_scaled_font_t *font) const { cairo_scaled_font_destroy(font); }
    void operator()(cairo_font_options_t *options) const { cairo_font_options_destroy(options); }
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
using Context = std::unique_ptr<cairo_t, CairoFree>;
using Pattern = std::unique_ptr<cairo_pattern_t, CairoFree>;
using ScaledFont = std::unique_ptr<cairo_scaled_font_t, CairoFree>;
using FontOptions = std::unique_ptr<cairo_font_options_t, CairoFree>;
using Surface = std::unique_ptr<cairo_surface_t, CairoFree>;

// The face and its line metrics per unit of font size.
struct TextFace {
    // A null face means that no usable font was found. The family is then empty and both metrics
    // are 0, so line_font would divide by zero: callers check text_face_available first.
    const char *family = "";
    cairo_font_face_t *face = nullptr;
    double ascent = 0;
    double descent = 0;
};

// Fixed options, so text looks and measures the same whatever the desktop's font settings.
FontOptions text_options() {
    // With hinting of metrics off, advances and line heights grow in proportion to the size, which
    // the per-unit metrics in TextFace rely on.
    FontOptions options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    return options;
}

// The identity matrix makes one font unit of size equal one canvas pixel. It has to agree with the
// contexts from begin, which carry no transform. The temporary options may go at once because
// cairo keeps its own copy.
ScaledFont scaled_font(cairo_font_face_t *face, double size) {
    cairo_matrix_t font_matrix, identity;
    cairo_matrix_init_scale(&font_matrix, size, size);
    cairo_matrix_init_identity(&identity);
    return ScaledFont(
        cairo_scaled_font_create(face, &font_matrix, &identity, text_options().get()));
}

// The programs' sans-serif family, with Arial's widths, that the layouts are measured in; the
// common bold sans-serif family when it is missing. Both are found through fontconfig.
constexpr const char *kFaceFamilies[] = {"Liberation Sans", "DejaVu Sans"};

// Initialised once, on first use; a failure is remembered as null and not tried again.
FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// A font can carry several family names, so every one in the pattern is compared, exactly and with
// case.
bool has_family(FcPattern *pattern, const char *family) {
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (std::strcmp(reinterpret_cast<const char *>(name), family) == 0) {
            return true;
        }
    }
    return false;
}

// The upright face of the family at the weight, as fontconfig finds it; null when fontconfig
// offers only another family (its substitute for a missing one) or the file does not load.
// The FreeType library and face stay loaded for the whole process: cairo keeps using them.
FT_Face match_face(const char *family, bool bold) {
    if (!freetype() || !FcInit()) {
        return nullptr;
    }
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions fill in the configured rules and defaults that FcFontMatch expects in its
    // pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        return nullptr;
    }
    FT_Face face = nullptr;
    FcChar8 *file = nullptr;
    int index = 0;
    // FcFontMatch returns the closest font it has, not necessarily the one asked for, so the
    // family name is checked before the file is opened.
    if (has_family(match, family) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FT_New_Face(freetype(), reinterpret_cast<const char *>(file), index, &face) != 0) {
            face = nullptr;
        }
    }
    // The file string belongs to the match, so it is released only after FT_New_Face has used the
    // path.
    FcPatternDestroy(match);
    // The family may exist without the wanted weight or slant, and fontconfig then offers a
    // sibling. The face's own style flags decide, and a face of the wrong style is closed again.
    const bool is_bold = face && (face->style_flags & FT_STYLE_FLAG_BOLD);
    if (face && (is_bold != bold || (face->style_flags & FT_STYLE_FLAG_ITALIC))) {
        FT_Done_Face(face);
        face = nullptr;
    }
    return face;
}

// Loads the first of the families that has the weight.
TextFace load_text_face(bool bold) {
    TextFace loaded;
    for (const char *family : kFaceFamilies) {
        FT_Face face = match_face(family, bold);
        if (!face) {
            continue;
        }
        loaded.family = family;
        loaded.face = cairo_ft_font_face_create_for_ft_face(face, 0);
        break;
    }
    if (!loaded.face) {
        return loaded;
    }
    constexpr double kProbeSize = 1000;
    // Measures at a large size and divides, so 905 pixels of ascent at size 1000 become 0.905 per
    // unit.
    const ScaledFont probe = scaled_font(loaded.face, kProbeSize);
    cairo_font_extents_t extents{};
    cairo_scaled_font_extents(probe.get(), &extents);
    // Metrics without a positive height would make line_font divide by zero or less, so such a
    // face is given up and an empty TextFace returned. The remaining families are not tried at
    // this point.
    if (cairo_scaled_font_status(probe.get()) != CAIRO_STATUS_SUCCESS ||
        extents.ascent + extents.descent <= 0) {
        cairo_font_face_destroy(loaded.face);
        return {};
    }
    loaded.ascent = extents.ascent / kProbeSize;
    loaded.descent = extents.descent / kProbeSize;
    return loaded;
}

// Both weights load together at the first call, whichever is asked for, and later calls return the
// same result, also when no font was found.
const TextFace &text_face(bool bold) {
    static const TextFace faces[] = {load_text_face(false), load_text_face(true)};
    return faces[bold ? 1 : 0];
}

// The face scaled so that one text line is pixel_height pixels high.
ScaledFont line_font(int pixel_height, bool bold) {
    // With ascent 0.9 and descent 0.2, a line of 22 pixels gives size 22 / 1.1 = 20, of which 18
    // lie above the baseline and 4 below.
    const TextFace &face = text_face(bold);
    return scaled_font(face.face, pixel_height / (face.ascent + face.descent));
}

void set_colour(cairo_t *cr, Colour colour) {
    cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// Normalises a destination with negative extents by mirroring the source instead.
void normalise(Rect &from, Rect &to) {
    // Moves the origin to the other side on both rectangles, so each point keeps its partner. A
    // destination at x 10 with width -4 becomes x 6 with width 4, and a source at x 0 with width 8
    // becomes x 8 with width -8. If both were negative, the two reversals cancel out.
    if (to.width < 0) {
        to.x += to.width;
        to.width = -to.width;
        from.x += from.width;
        from.width = -from.width;
    }
    if (to.height < 0) {
        to.y += to.height;
        to.height = -to.height;
        from.y += from.height;
        from.height = -from.height;
    }
}

// Colours for two nested one-pixel rings; each ring has one colour for its top and left sides and
// another for its bottom and right sides.
struct EdgeColours {
    Colour outer_top_left, outer_bottom_right, inner_top_left, inner_bottom_right;
};
constexpr Colour kHighlight{255, 255, 255};
constexpr Colour kLight{227, 227, 227};
constexpr Colour kShadow{160, 160, 160};
constexpr Colour kDarkShadow{105, 105, 105};

EdgeColours edge_colours(EdgeStyle style) {
    switch (style) {
        case EdgeStyle::Bump:
            return {kLight, kDarkShadow, kShadow, kHighlight};
        case EdgeStyle::Etched:
            return {kShadow, kHighlight, kHighlight, kShadow};
    }
    return {};
}

}  // namespace

// The sides are bounded before the size is computed, and the product is taken in size_t. Rows are
// packed at 4 bytes per pixel without padding; extra bytes at the end are allowed.
bool BottomUpPicture::valid() const {
    return width > 0 && height > 0 && width <= Canvas::kMaxSide && height <= Canvas::kMaxSide &&
           pixels.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

void Canvas::SurfaceFree::operator()(cairo_surface_t *surface) const {
    cairo_surface_destroy(surface);
}

// A size out of range or a failed allocation leaves surface_ empty instead of reporting an error.
Canvas::Canvas(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return;
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // cairo returns an error surface rather than null, and that too has to be released.
        cairo_surface_destroy(surface);
        return;
    }
    surface_.reset(surface);
    width_ = width;
    height_ = height;
    // Fresh image surfaces are zero-filled: black.
}

Canvas::~Canvas() = default;
Canvas::Canvas(Canvas &&) noexcept = default;
Canvas &Canvas::operator=(Canvas &&) noexcept = default;

int Canvas::stride() const {
    return valid() ? cairo_image_surface_get_stride(surface_.get()) : 0;
}

const uint8_t *Canvas::data() const {
    if (!valid()) {
        return nullptr;
    }
    // Drawing may still be pending inside cairo; the flush brings the memory up to date before
    // anyone reads it.
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

uint8_t *Canvas::data() {
    return const_cast<uint8_t *>(static_cast<const Canvas *>(this)->data());
}

// A point outside the canvas reads as black, so callers may probe past the edges. The row offset
// is computed in ptrdiff_t to keep large canvases from overflowing int.
Colour Canvas::pixel(int x, int y) const {
    if (!bounds().contains({x, y})) {
        return kBlack;
    }
    const uint8_t *p = data() + static_cast<ptrdiff_t>(y) * stride() + x * 4;
    return {p[2], p[1], p[0]};
}

namespace {

// A context on the canvas's surface with the canvas clip applied. Pixels may have been written
// through data(), so cairo is told before it draws.
Context begin(cairo_surface_t *surface, const std::optional<Rect> &clip) {
    cairo_surface_mark_dirty(surface);
    Context cr(cairo_create(surface));
    if (clip) {
        // cairo accepts negative extents and would clip to the area on the other side of the
        // origin; clamping to 0 makes such a clip empty, so nothing is drawn.
        cairo_rectangle(cr.get(), clip->x, clip->y, std::max(clip->width, 0),
                        std::max(clip->height, 0));
        cairo_clip(cr.get());
    }
    // No antialiasing and the source operator make shapes overwrite whole pixels without blending.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    return cr;
}

}  // namespace

void Canvas::fill(Colour colour) {
    fill_rect(bounds(), colour);
}

void Canvas::fill_rect(Rect rect, Colour colour) {
    if (!valid() || rect.empty()) {
        return;
    }
    const Context cr = begin(surface_.get(), clip_);
    set_colour(cr.get(), colour);
    cairo_rectangle(cr.get(), rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr.get());
}

void Canvas::frame_rect(Rect rect, Colour colour, int thickness) {
    if (rect.empty() || thickness <= 0) {
        return;
    }
    // A border thicker than the rectangle is cut to its smaller side, so a 10 by 4 rectangle with
    // thickness 6 is simply filled. The strips overlap at the corners, which is harmless with one
    // opaque colour.
    const int t = std::min({thickness, rect.width, rect.height});
    fill_rect({rect.x, rect.y, rect.width, t}, colour);
    fill_rect({rect.x, rect.bottom() - t, rect.width, t}, colour);
    fill_rect({rect.x, rect.y, t, rect.height}, colour);
    fill_rect({rect.right() - t, rect.y, t, rect.height}, colour);
}

// Top and left strips stop one pixel short, and the bottom and right strips run the full length,
// so the top right and bottom left corners take the bottom-right colour. The second ring is inset
// by one pixel and left out when the rectangle is too small to hold it.
void Canvas::draw_edge(Rect rect, EdgeStyle style) {
    const EdgeColours colours = edge_colours(style);
    const Colour top_left[] = {colours.outer_top_left, colours.inner_top_left};
    const Colour bottom_right[] = {colours.outer_bottom_right, colours.inner_bottom_right};
    for (int ring = 0; ring < 2; ++ring) {
        const Rect r{rect.x + ring, rect.y + ring, rect.width - 2 * ring, rect.height - 2 * ring};
        if (r.empty()) {
            return;
        }
        fill_rect({r.x, r.y, r.width - 1, 1}, top_left[ring]);
        fill_rect({r.x, r.y, 1, r.height - 1}, top_left[ring]);
        fill_rect({r.x, r.bottom() - 1, r.width, 1}, bottom_right[ring]);
        fill_rect({r.right() - 1, r.y, 1, r.height}, bottom_right[ring]);
    }
}

void Canvas::polyline(std::span<const Point> points, Colour colour, int width) {
    if (!valid() || points.size() < 2 || width <= 0) {
        return;
    }
    const Context cr = begin(surface_.get(), clip_);
    set_colour(cr.get(), colour);
    cairo_set_line_width(cr.get(), width);
    // Square caps extend the stroke by half its width, so both end points are covered. A line of
    // width 1 from (2,5) to (6,5) runs from 2.5 to 6.5, the caps stretch it to 2 and 7, and pixels
    // 2 to 6 are painted.
    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_MITER);
    // An odd width is centred on the pixel, an even one on the pixel edge.
    const double offset = width % 2 ? 0.5 : 0.0;
    cairo_move_to(cr.get(), points[0].x + offset, points[0].y + offset);
    for (const Point &p : points.subspan(1)) {
        cairo_line_to(cr.get(), p.x + offset, p.y + offset);
    }
    cairo_stroke(cr.get());
}

void Canvas::line(Point from, Point to, Colour colour, int width) {
    const Point points[] = {from, to};
    polyline(points, colour, width);
}

bool Canvas::text_face_available(bool bold) {
    return text_face(bold).face != nullptr;
}

std::string Canvas::text_face_family(bool bold) {
    return text_face(bold).family;
}

// Gives the pen advance rounded to whole pixels, not the extent of the ink, so trailing spaces
// count. Without a font or with a height of 0 or less it is 0.
int Canvas::text_width(std::string_view text, int pixel_height, bool bold) {
    if (!text_face_available(bold) || pixel_height <= 0) {
        return 0;
    }
    // Malformed UTF-8 would put cairo into an error state, so the text is repaired before it is
    // measured.
    const std::string safe = ValidUtf8(text);
    const ScaledFont font = line_font(pixel_height, bold);
    cairo_text_extents_t extents{};
    cairo_scaled_font_text_extents(font.get(), safe.c_str(), &extents);
    return static_cast<int>(std::lround(extents.x_advance));
}

// Aligns one line of text in the box and cuts it at the box edges. Centred text of width 70 in a
// box of width 50 starts 10 pixels left of the box and loses both ends; right-aligned text that is
// too wide loses its beginning.
void Canvas::draw_text(std::string_view text, Rect box, int pixel_height, const TextStyle &style) {
    if (!valid() || box.empty() || pixel_height <= 0 || !text_face_available(style.bold)) {
        return;
    }
    const std::string safe = ValidUtf8(text);
    const int width = text_width(safe, pixel_height, style.bold);
    const TextFace &face = text_face(style.bold);
    // The same share of the line height that line_font gives the ascent, so the baseline falls
    // where the scaled face expects it.
    const int ascent =
        static_cast<int>(std::lround(pixel_height * face.ascent / (face.ascent + face.descent)));

    int x = box.x;
    if (style.across == HAlign::Right) {
        x = box.right() - width;
    } else if (style.across == HAlign::Centre) {
        x = box.x + (box.width - width) / 2;
    }
    int top = box.y;
    if (style.down == VAlign::Bottom) {
        top = box.bottom() - pixel_height;
    } else if (style.down == VAlign::Centre) {
        top = box.y + (box.height - pixel_height) / 2;
    }

    const Context cr = begin(surface_.get(), clip_);
    // This clip is intersected with the canvas clip already set by begin, so text stays within
    // both.
    cairo_rectangle(cr.get(), box.x, box.y, box.width, box.height);
    cairo_clip(cr.get());
    if (style.background) {
        set_colour(cr.get(), *style.background);
        // The background covers the measured line of text, not the whole box.
        cairo_rectangle(cr.get(), x, top, width, pixel_height);
        cairo_fill(cr.get());
    }
    // Glyph edges are partly covered, so they are blended with the pixels below instead of
    // replacing them. Their smoothing comes from the font options; the setting in begin affects
    // shapes only.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    set_colour(cr.get(), style.colour);
    const ScaledFont font = line_font(pixel_height, style.bold);
    cairo_set_scaled_font(cr.get(), font.get());
    cairo_move_to(cr.get(), x, top + ascent);
    cairo_show_text(cr.get(), safe.c_str());
}

// After normalise the destination runs forwards and any mirroring is left in the sign of the
// source extents, which is why from is tested against 0 and to with empty().
void Canvas::blit_surface(cairo_surface_t *source, Rect from, Rect to, Scaling scaling) {
    normalise(from, to);
    if (!valid() || from.width == 0 || from.height == 0 || to.empty()) {
        return;
    }
    const Context cr = begin(surface_.get(), clip_);
    cairo_rectangle(cr.get(), to.x, to.y, to.width, to.height);
    cairo_clip(cr.get());
    const Pattern pattern(cairo_pattern_create_for_surface(source));
    // Maps a destination point to its source point; a negative source extent runs backwards.
    const double ax = static_cast<double>(from.width) / to.width;
    const double ay = static_cast<double>(from.height) / to.height;
    cairo_matrix_t matrix;
    // Source x 8 with width -8 onto destination x 6 with width 4 gives a scale of -2 and an offset
    // of 8 + 12 = 20, so destination 6 maps to 8 and destination 10 to 0.
    cairo_matrix_init(&matrix, ax, 0, 0, ay, from.x - to.x * ax, from.y - to.y * ay);
    cairo_pattern_set_matrix(pattern.get(), &matrix);
    cairo_pattern_set_filter(
        pattern.get(), scaling == Scaling::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // Repeats the border pixels outward, so filtering at the edge, or a source rectangle reaching
    // past the picture, does not bring in transparent black.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(cr.get(), pattern.get());
    cairo_paint(cr.get());
}

void Canvas::blit(const Canvas &source, Rect from, Rect to, Scaling scaling) {
    if (!source.valid()) {
        return;
    }
    if (&source != this) {
        blit_surface(source.surface_.get(), from, to, scaling);
        return;
    }
    // Drawing a surface onto itself reads pixels already overwritten: copy the source rows first.
    const int first = std::clamp(std::min(from.y, from.y + from.height) - 1, 0, height_ - 1);
    // One extra row on either side is kept for filters that read neighbours. A source at y 10 with
    // height -4 spans 6 to 10 and copies rows 5 to 10. The clamps leave at least one row even when
    // the rectangle lies outside the canvas.
    const int last = std::clamp(std::max(from.y, from.y + from.height) + 1, 1, height_);
    const Surface rows(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, last - first));
    if (cairo_surface_status(rows.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    const int row_bytes = stride();
    // Direct writes to a surface's memory need a flush before them and a dirty mark after them, or
    // cairo may use stale content.
    cairo_surface_flush(rows.get());
    uint8_t *copy = cairo_image_surface_get_data(rows.get());
    const int copy_stride = cairo_image_surface_get_stride(rows.get());
    const uint8_t *own = data();
    for (int y = first; y < last; ++y) {
        std::memcpy(copy + static_cast<ptrdiff_t>(y - first) * copy_stride,
                    own + static_cast<ptrdiff_t>(y) * row_bytes, static_cast<size_t>(width_) * 4);
    }
    cairo_surface_mark_dirty(rows.get());
    // The copy starts at row first, so the source rectangle moves up by as much.
    from.y -= first;
    blit_surface(rows.get(), from, to, scaling);
}

void Canvas::blit(const BottomUpPicture &source, Rect from, Rect to, Scaling scaling) {
    if (!source.valid()) {
        return;
    }
    // Must equal cairo's own stride for this width, which holds because RGB24 pixels are 4 bytes
    // wide.
    const int row_bytes = source.width * 4;
    // cairo reads the pixels in place when they are word-aligned; otherwise it gets a copy.
    std::vector<uint32_t> aligned;
    const uint8_t *pixels = source.pixels.data();
    if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) != 0) {
        aligned.resize(static_cast<size_t>(source.width) * static_cast<size_t>(source.height));
        std::memcpy(aligned.data(), pixels, aligned.size() * 4);
        pixels = reinterpret_cast<const uint8_t *>(aligned.data());
    }
    // The surface borrows the pixels and does not own them. It is declared after aligned and
    // therefore destroyed before it; the const_cast holds because the surface serves only as a
    // source.
    const Surface stored(cairo_image_surface_create_for_data(
        const_cast<uint8_t *>(pixels), CAIRO_FORMAT_RGB24, source.width, source.height, row_bytes));
    if (cairo_surface_status(stored.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    // Upright row y is stored row height - 1 - y: the same rectangle, read bottom to top.
    const Rect stored_from{from.x, source.height - from.y, from.width, -from.height};
    // With a height of 100, upright rows 10 to 29 become y 90 with height -20, which reads stored
    // rows 89 down to 70.
    blit_surface(stored.get(), stored_from, to, scaling);
}

// Copies the region onto itself with the source extents reversed, so the self-copy branch of blit
// is needed here. At this 1:1 scale pixel centres meet exactly: for x 4 and width 6, the centre
// 4.5 reads from 9.5, so nearest sampling loses nothing.
void Canvas::mirror(Rect region, bool flip, bool reverse) {
    if (region.empty() || (!flip && !reverse)) {
        return;
    }
    Rect from = region;
    if (reverse) {
        from.x += from.width;
        from.width = -from.width;
    }
    if (flip) {
        from.y += from.height;
        from.height = -from.height;
    }
    blit(*this, from, region, Scaling::Nearest);
}

bool Canvas::read_bottom_up(std::span<uint8_t> out, Rect area) const {
    // Comparing with width_ - area.x instead of adding to area.x avoids overflow for large values.
    // An area that is partly outside is refused, not cropped.
    const bool inside = area.x >= 0 && area.y >= 0 && area.width > 0 && area.height > 0 &&
                        area.width <= width_ - area.x && area.height <= height_ - area.y;
    const size_t row_bytes = static_cast<size_t>(area.width) * 4;
    // The inside test precedes the size test because row_bytes is meaningless for a negative
    // width.
    if (!valid() || !inside || out.size() < row_bytes * static_cast<size_t>(area.height)) {
        return false;
    }
    const uint8_t *own = data();
    for (int row = 0; row < area.height; ++row) {
        uint8_t *target = out.data() + row_bytes * static_cast<size_t>(row);
        // For y 2 and height 3, output rows 0, 1 and 2 come from canvas rows 4, 3 and 2. Output
        // rows are packed, whatever the stride of the surface.
        const int source_row = area.y + area.height - 1 - row;
        std::memcpy(target, own + static_cast<ptrdiff_t>(source_row) * stride() + area.x * 4,
                    row_bytes);
        // cairo leaves the fourth byte of an RGB24 pixel undefined, so it is cleared to make equal
        // pictures equal byte for byte.
        for (size_t i = 3; i < row_bytes; i += 4) {
            target[i] = 0;
        }
    }
    return true;
}

// A canvas without a surface returns false before the path is touched.
bool Canvas::write_png(const std::string &path) const {
    return valid() &&
           cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace desktop
