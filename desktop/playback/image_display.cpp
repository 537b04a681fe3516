/*
 * Converts the decoder's current picture to a bottom-up bitmap, composes it for the display mode
 * and layout, and shows it in a window canvas or keeps it as an export picture. On screen,
 * ShowFrame decodes and passes the stored request to Draw, which picks a drawing method; that
 * method fills the memory canvas, adds the overlay text and calls finish, which copies to the
 * window and posts a redraw. Exports take a shorter path with their own pixels and canvas, without
 * overlay or redraw. One non-recursive mutex guards the decoder, the canvases and the settings, so
 * public entry points lock it and the inner steps expect it held.
 */
#include "desktop/playback/image_display.h"

#include <algorithm>
#include <cstring>

namespace playback {

using desktop::BottomUpPicture;
using desktop::Canvas;
using desktop::EdgeStyle;
using desktop::Point;
using desktop::Rect;
using desktop::Scaling;

namespace {

// The pictures the compositions convert at, whatever the window.
constexpr Size kSideBySidePicture{1280, 480};
// The 960 rows are 720 of the front camera and 240 packed ones, each packed row carrying two
// 640-pixel rear lines.
constexpr Size kDualPicture{1280, 960};
// A larger window gets a picture converted at this limit and stretched: 1920 x 1080 is converted
// at 1280 x 1024.
constexpr Size kPlainHeaderLimit{1280, 1024};
// The zoom renderer's first memory bitmap.
constexpr Size kZoomFirstMemory{1280, 480};

// Two-camera pictures as the decoder delivers them.
constexpr int kCameraWidth = 640;
constexpr int kFrontRows = 718;     // rows 718 and 719 of the front picture are never shown
constexpr int kRearFirstRow = 720;  // the packed rear rows follow the front picture
constexpr int kRearHeight = 480;
// The 718 front rows then fill canvas rows 122 to 839 of 960, leaving 122 rows above and 120
// below.
constexpr int kLetterboxTop = 122;
// With the 718 front rows this gives the 720 rows of the front canvas.
constexpr int kFront720BlackRows = 2;
// The window variant of the mode-6 layout 0 draws this many rows of the 1280 x 720 front.
constexpr int kDualWindowFrontRows = 719;
constexpr int kDualBandWidth = 640;
// Height of the front picture per unit of width: 640 wide gives 360.0016, cut to 360.
constexpr double kDualHeightFactor = 0.5625024609482666;

constexpr int kCaptionHeight = 25;
constexpr int kDualCaptionRise = 35;
constexpr int kSideBySideCaptionRise = 50;
constexpr desktop::Colour kDualCaptionColour{254, 222, 25};
constexpr desktop::Colour kNavigatorColour{255, 0, 0};
constexpr int kNavigatorWidth = 2;
constexpr Rect kThumbnail{1, 1, 160, 120};

// The list preview's band of the rear picture.
constexpr int kPreviewBandX = 293;
constexpr int kPreviewBandWidth = 184;
constexpr int kPreviewFrontWidth = 291;

constexpr uint8_t kBlankY = 73;
constexpr uint8_t kBlankCb = 148;
constexpr uint8_t kBlankCr = 115;

// The colour of the decoder's blank picture, converted the way every picture is.
desktop::Colour blank_colour() {
    // Converted on first use and kept. The area is uniform, so the first pixel stands for every
    // other, and its bytes are read backwards because the bitmap is B, G, R.
    static const desktop::Colour colour = [] {
        constexpr int w = 16;
        constexpr int h = 2;
        uint8_t y[w * h];
        uint8_t cb[(w / 2) * (h / 2)];
        uint8_t cr[(w / 2) * (h / 2)];
        std::memset(y, kBlankY, sizeof y);
        std::memset(cb, kBlankCb, sizeof cb);
        std::memset(cr, kBlankCr, sizeof cr);
        uint8_t bgra[w * h * 4] = {};
        ConvertYV12ToBGRA(y, cb, cr, w, w, h, bgra, w * 4);
        return desktop::Colour{bgra[2], bgra[1], bgra[0]};
    }();
    return colour;
}

// Rounds an odd size up and leaves an even one: 701 becomes 702, 702 stays.
int even_up(int v) {
    return (v + 1) & ~1;
}

Rect whole(Size s) {
    return {0, 0, s.width, s.height};
}

// Halftone stretching. The smooth filter's cost grows with the reduction (a 1280 x 720 picture
// into a quarter of the main window takes several milliseconds), so a large reduction first
// drops to twice the target size by nearest pixels, into a scratch canvas kept between calls,
// and filters from there; what the eye sees hardly differs.
template <class Source>
void stretch_smooth(Canvas &target, Canvas &scratch, const Source &source, Rect from, Rect to) {
    // At most twice the target in each direction: 1280 x 720 into 320 x 180 goes through 640 x
    // 360. The 64-bit product keeps the doubling of a large target from overflowing.
    const int w = static_cast<int>(std::min<int64_t>(from.width, 2 * int64_t{to.width}));
    const int h = static_cast<int>(std::min<int64_t>(from.height, 2 * int64_t{to.height}));
    // Without a large reduction in either direction the scratch step would gain nothing, so the
    // source is filtered directly. Empty targets and empty or mirrored sources also go straight to
    // the blit, since no scratch size can be derived from them.
    if (to.empty() || from.width <= 0 || from.height <= 0 ||
        (w == from.width && h == from.height)) {
        target.blit(source, from, to, Scaling::Smooth);
        return;
    }
    // One more row and column, repeating the edge, for the filter to reach over.
    if (scratch.width() < w + 1 || scratch.height() < h + 1) {
        // Growing takes the larger of old and new in each direction, so alternating shapes soon
        // stop allocating. The old contents are lost, which is harmless because the scratch is
        // filled anew below.
        scratch = Canvas(std::max(scratch.width(), w + 1), std::max(scratch.height(), h + 1));
    }
    scratch.blit(source, from, {0, 0, w, h}, Scaling::Nearest);
    // The row goes first: the column copy after it is h + 1 high and so also fills the corner at
    // (w, h). Leftovers of an earlier, larger picture would otherwise be filtered into the edge.
    scratch.blit(scratch, {0, h - 1, w, 1}, {0, h, w, 1});
    scratch.blit(scratch, {w - 1, 0, 1, h + 1}, {w, 0, 1, h + 1});
    target.blit(scratch, {0, 0, w, h}, to, Scaling::Smooth);
}

// ZRTracker's process has its own filters, which never change a picture's tone.
PictureFilters &default_filters(PictureFilters::Variant variant) {
    // Shared by all tracker displays of the process that bring no filters of their own; other
    // variants share the process-wide object.
    static PictureFilters tracker(PictureFilters::Variant::Tracker);
    return variant == PictureFilters::Variant::Tracker ? tracker : PictureFilters::process();
}

// Lets a display without a notifier use the same decoding call; a refused frame then raises no
// message. The using line keeps the base class's other show overloads visible, which the override
// would hide.
class SilentNotifier : public desktop::Notifier {
  public:
    using Notifier::show;
    void show(const desktop::Notice &) override {}
};

// Writes the text above the frame by moving the frame's rectangle up by rise and aligning to its
// top. A frame starting at row 119 with a rise of 50 puts the text's top at row 69.
void caption(Canvas &c, const char *text, Rect frame, int rise, desktop::Colour colour) {
    desktop::TextStyle style;
    style.colour = colour;
    style.background = desktop::kBlack;
    style.across = desktop::HAlign::Centre;
    style.down = desktop::VAlign::Top;
    c.draw_text(text, {frame.x, frame.y - rise, frame.width, frame.height}, kCaptionHeight, style);
}

// The picture-in-picture inset's raised frame.
void bump_frame(Canvas &c, Rect edges) {
    c.draw_edge(edges, EdgeStyle::Bump);
}

}  // namespace

// An unknown layout gives an empty size, which render_export takes as nothing to do.
Size SideBySideExportSize(int layout) {
    if (layout < 0 || layout > 4) {
        return {};
    }
    return layout == 0 ? Size{1280, 480} : Size{640, 480};
}

// Layout 0 puts the 640-wide rear picture beside the 1280-wide front, hence 1920. As above, an
// unknown layout gives an empty size.
Size DualExportSize(int layout) {
    static constexpr Size kSizes[] = {
        {1920, 720}, {1280, 720}, {640, 480}, {1280, 720}, {640, 480}};
    if (layout < 0 || layout > 4) {
        return {};
    }
    return kSizes[layout];
}

// The mode-6 working bitmaps, kept between frames: the front rows letterboxed in 1280 x 960,
// the front rows under two black rows in 1280 x 720, and the rear picture (split from the
// packed rows, or doubled from their left halves).
struct CImageDisplay::WorkingBitmaps {
    Canvas letterboxed{kDualPicture.width, kDualPicture.height};
    Canvas front{kDualPicture.width, kFront720BlackRows + kFrontRows};
    Canvas rear{kCameraWidth, kRearHeight};

    // The picture is stored bottom-up, so upright row 0 of a 960-row picture is found at stored
    // row 959.
    static const uint8_t *row(const BottomUpPicture &p, int upright_row) {
        return p.pixels.data() + size_t(p.height - 1 - upright_row) * size_t(p.width) * 4;
    }
    // Copies without a bounds check: the caller keeps the row and the width inside the canvas.
    static void put(Canvas &c, int canvas_row, const uint8_t *pixels, int width) {
        std::memcpy(c.data() + ptrdiff_t(canvas_row) * c.stride(), pixels, size_t(width) * 4);
    }
    // The row arithmetic below holds just for 1280 x 960, where the last packed row is 720 + 239 =
    // 959. A picture of another size is skipped and the bitmaps keep their former contents.
    static bool fits(const BottomUpPicture &p) {
        return p.valid() && p.width == kDualPicture.width && p.height == kDualPicture.height;
    }

    // Writes the 718 front rows and nothing else; the rows around them stay as they were when the
    // canvas was created.
    void build_front(const BottomUpPicture &p, bool letterbox) {
        if (!fits(p)) {
            return;
        }
        Canvas &c = letterbox ? letterboxed : front;
        const int top = letterbox ? kLetterboxTop : kFront720BlackRows;
        for (int r = 0; r < kFrontRows; ++r) {
            put(c, top + r, row(p, r), p.width);
        }
    }
    // Packed row 720 + j holds rear line 2j + 1 in its left half and line 2j in its right.
    void build_rear(const BottomUpPicture &p, bool doubled) {
        if (!fits(p)) {
            return;
        }
        for (int j = 0; j < kRearHeight / 2; ++j) {
            const uint8_t *packed = row(p, kRearFirstRow + j);
            put(rear, 2 * j + 1, packed, kCameraWidth);
            // The right half starts 640 pixels, 2560 bytes, into the row. Doubling repeats the
            // left half on both lines, so the right half's lines go unused.
            put(rear, 2 * j, doubled ? packed : packed + kCameraWidth * 4, kCameraWidth);
        }
    }
};

// A view into the pixel buffer, not a copy: it is good until the next convert into the same
// object. convert keeps the buffer at least as large as size demands, which first() requires.
BottomUpPicture CImageDisplay::Converted::picture() const {
    return {std::span<const uint8_t>(pixels).first(size_t(size.width) * size.height * 4),
            size.width, size.height};
}

CImageDisplay::CImageDisplay() : CImageDisplay(Options{}) {}

CImageDisplay::CImageDisplay(const Options &options)
    : options_(options),
      filters_(options.filters != nullptr ? *options.filters : default_filters(options.variant)),
      values_(options.values != nullptr ? *options.values : PictureValues::process()),
      decoder_(std::make_unique<CDecoder>()),
      working_(std::make_unique<WorkingBitmaps>()),
      redraw_target_(options.owner) {}

// Taking the mutex waits for a draw or decode still in progress before the decoder goes.
CImageDisplay::~CImageDisplay() {
    std::lock_guard hold(mutex_);
    decoder_.reset();
}

// ---- display mode, frames and requests

void CImageDisplay::ApplyDisplayMode(int mode) {
    {
        std::lock_guard hold(mutex_);
        display_mode_ = mode;
    }
    // The overload locks the mutex itself, so the block above has to release it first; a
    // std::mutex locked twice by one thread would deadlock.
    ApplyDisplayMode();
}

// Applies the stored mode to the decoder again. For a mode outside 0 to 6 the decoder stays as it
// was, while the drawing methods turn to the blank colour.
void CImageDisplay::ApplyDisplayMode() {
    std::lock_guard hold(mutex_);
    if (decoder_) {
        decoder_->SetDecoderMode(display_mode_);
    }
}

int CImageDisplay::display_mode() const {
    std::lock_guard hold(mutex_);
    return display_mode_;
}

// Reads the mode without locking; the caller holds the mutex.
bool CImageDisplay::valid_mode() const {
    return display_mode_ >= 0 && display_mode_ <= 6;
}

void CImageDisplay::SetOverlay(const OverlayValues &values) {
    std::lock_guard hold(mutex_);
    overlay_ = values;
}

OverlayValues CImageDisplay::overlay() const {
    std::lock_guard hold(mutex_);
    return overlay_;
}

// Takes effect at the next ShowFrame; nothing is redrawn here.
void CImageDisplay::SetDrawRequest(const DrawRequest &request) {
    std::lock_guard hold(mutex_);
    request_ = request;
}

// Decodes a frame and draws it by the stored request. The mutex is taken in separate steps, for
// the state, the decode and the drawing, because the decode and draw calls lock it themselves.
// With no open decoder the frame is ignored, but the request is still drawn.
void CImageDisplay::ShowFrame(std::span<const uint8_t> frame) {
    bool open = false;
    DrawRequest request;
    {
        std::lock_guard hold(mutex_);
        open = decoder_ && decoder_->is_open();
        request = request_;
    }
    if (open) {
        SilentNotifier silent;
        desktop::Notifier &notifier = options_.notifier ? *options_.notifier : silent;
        if (DecodeFrameLocked(mutex_, *decoder_, frame, notifier) < 0) {
            // A refused frame leaves the window with the picture it had.
            return;
        }
    }
    // The mutex was free since the decode, so the display mode may have changed; the drawing
    // method tests it again under its own lock.
    Draw(request);
}

// Holds no lock, since each drawing method it calls takes the mutex.
void CImageDisplay::Draw(const DrawRequest &r) {
    switch (r.kind) {
        case DrawRequest::Kind::None:
            break;
        case DrawRequest::Kind::Plain:
            DrawPictureLocked(r.destination, r.origin, r.layout, r.plain_date);
            break;
        case DrawRequest::Kind::SideBySide:
            DrawSideBySideComposition(r.destination, r.origin, r.layout);
            break;
        case DrawRequest::Kind::Dual:
            DrawDualComposition(r.destination, r.origin, r.layout);
            break;
        case DrawRequest::Kind::Zoomed:
            DrawZoomedPicture(r.picture, r.destination, r.origin);
            break;
    }
}

// ---- common steps

bool CImageDisplay::mirroring() const {
    return !tracker() && (values_.flip() || values_.reverse());
}

bool CImageDisplay::full_screen() const {
    return !tracker() && values_.full_screen();
}

// A factor of exactly 1 counts as unzoomed, and full screen switches the zoom off.
bool CImageDisplay::zooming() const {
    return !tracker() && values_.zoom_factor() > 1.0f && !values_.full_screen();
}

void CImageDisplay::InitDrawDib() {
    screen_open_ = true;
}

// Leaves the current picture in into at the given size. With filtered set, the filters first run
// on the decoder's current luma, with the unfiltered copy as reference; otherwise that luma is
// used as it stands, including what an earlier screen draw may have left in it.
void CImageDisplay::convert(Converted &into, Size size, bool filtered) {
    const size_t bytes = size_t(size.width) * size_t(size.height) * 4;
    // The buffer grows but does not shrink, so a repeated size costs no allocation. New pixels
    // start as zero, which is black.
    if (into.pixels.size() < bytes) {
        into.pixels.assign(bytes, 0);
    }
    // Set before the decoder test so that picture() matches the requested size even when nothing
    // is converted; the buffer then shows its earlier bytes, or black when new.
    into.size = size;
    if (!decoder_ || !decoder_->is_open()) {
        return;
    }
    if (filtered) {
        filters_.ApplyImageFilters(decoder_->unfiltered_luma(), decoder_->luma(), decoder_->width(),
                                   decoder_->height());
    }
    decoder_->ConvertFrame(size.width, size.height, into.pixels);
}

// Returns the shared memory canvas, grown if needed: 1280 x 480 asked for 640 x 720 becomes 1280 x
// 720. Growing discards what was drawn, so the size has to be requested before the first drawing
// step.
Canvas &CImageDisplay::memory(Size at_least) {
    if (memory_.width() < at_least.width || memory_.height() < at_least.height) {
        memory_ = Canvas(std::max(memory_.width(), at_least.width),
                         std::max(memory_.height(), at_least.height));
    }
    return memory_;
}

// FLIP before REVERSE. The compositions mirror a region onto itself exactly (their source
// starts one past the region); the whole-picture mirrors start at its last row or column.
void CImageDisplay::mirror(Canvas &c, Rect region, bool one_past) const {
    if (!mirroring() || region.empty()) {
        return;
    }
    // For a region of rows 0 to 479 the source starts at 480 when one_past is set, otherwise at
    // 479, and runs backwards by the negative height.
    const int back = one_past ? 0 : 1;
    if (values_.flip()) {
        c.blit(c, {region.x, region.bottom() - back, region.width, -region.height}, region);
    }
    // Works on the result of the flip, so both settings together turn the region by 180 degrees.
    if (values_.reverse()) {
        c.blit(c, {region.right() - back, region.y, -region.width, region.height}, region);
    }
}

void CImageDisplay::draw_blank(Size d, Point origin) {
    memory(d).fill_rect(whole(d), blank_colour());
    finish(d, origin);
}

// Comes after mirror in the drawing methods, so the text stays readable on a mirrored picture.
void CImageDisplay::overlay(OverlayKind kind, Size d, Point origin, bool plain_date) {
    DrawOverlayLine(memory_, overlay_, kind, {d.width, d.height, origin.x},
                    plain_date && !tracker(), options_.dpi);
}

// Copies the composed picture to the window at its origin and asks for a repaint. Without a fixed
// size the window canvas grows to hold the picture and the edge lines: a 640 x 480 picture with
// lines needs at least 641 x 482.
void CImageDisplay::finish(Size d, Point origin, bool edge_lines) {
    const int lines = edge_lines ? 2 : 0;
    const int need_w = std::max(origin.x + d.width, d.width + lines / 2);
    const int need_h = std::max(origin.y + d.height, d.height + lines);
    if (!window_fixed_ && (window_.width() < need_w || window_.height() < need_h)) {
        Canvas grown(std::max(window_.width(), need_w), std::max(window_.height(), need_h));
        if (window_.valid()) {
            // Carries the old contents over, so what lies outside the new picture survives the
            // growth.
            grown.blit(window_, window_.bounds(), window_.bounds());
        }
        window_ = std::move(grown);
    }
    if (edge_lines) {
        // One black row above and one below the picture area: rows 0 and 481 for a height of 480.
        // They are drawn before the picture, which wins where the two overlap.
        window_.fill_rect(Rect::edges(1, 0, d.width + 1, 1), desktop::kBlack);
        window_.fill_rect(Rect::edges(1, d.height + 1, d.width + 1, d.height + 2), desktop::kBlack);
    }
    window_.blit(memory_, whole(d), {origin.x, origin.y, d.width, d.height});
    // Loaded once, so the null test and the post use the same pointer even if another thread
    // replaces it in between.
    if (desktop::MessageTarget *target = redraw_target_.load(); target != nullptr) {
        target->post({WM_KX_REDRAW, 0, 0});
    }
}

void CImageDisplay::draw_zoom_navigator(const Point (&points)[5]) {
    memory_.polyline(points, kNavigatorColour, kNavigatorWidth);
}

// Positions are fixed canvas pixels, independent of the window size; the second text starts at
// column 75 to leave room for the first.
void CImageDisplay::draw_hd_texts() {
    desktop::TextStyle style;
    style.colour = desktop::kWhite;
    style.background = desktop::kBlack;
    style.across = desktop::HAlign::Left;
    style.down = desktop::VAlign::Centre;
    memory_.draw_text("HD", Rect::edges(5, 5, 320, 50), 50, style);
    memory_.draw_text("( 1280 X 720 )", Rect::edges(75, 5, 320, 50), 20, style);
}

// ---- the plain picture

void CImageDisplay::DrawPicture(Size d, Point origin, int preview_layout, bool plain_date) {
    // Expects the mutex to be held; DrawPictureLocked is the entry that takes it. Layout 2 builds
    // a small two-camera preview, and other layouts show the converted picture itself.
    InitDrawDib();
    if (!valid_mode()) {
        draw_blank(d, origin);
        return;
    }
    if (tracker()) {
        preview_layout = 0;
    }
    const bool dual_preview = preview_layout == 2;
    // The preview needs exactly 1280 x 960, the one size the working bitmaps accept. Otherwise the
    // window size is used, limited and made even: 701 x 525 is converted at 702 x 526.
    const Size header = dual_preview ? kDualPicture
                                     : Size{even_up(std::min(d.width, kPlainHeaderLimit.width)),
                                            even_up(std::min(d.height, kPlainHeaderLimit.height))};
    if (header.width <= 0 || header.height <= 0) {
        // An empty window ends here, without an overlay or a redraw message.
        return;
    }
    convert(screen_, header, true);
    const BottomUpPicture p = screen_.picture();
    const int shift = tracker() ? 1 : 0;
    // The tracker's picture starts at (1, 1), so its canvas needs one more column and row.
    Canvas &c = memory({d.width + shift, d.height + shift});
    if (dual_preview) {
        working_->build_front(p, false);
        working_->build_rear(p, true);
        // The front takes columns 0 to 290 and the rear 293 to 476, which leaves a gap of two
        // columns.
        stretch_smooth(c, reduced_, working_->front, working_->front.bounds(),
                       {0, 0, kPreviewFrontWidth, d.height - 1});
        stretch_smooth(c, reduced_, working_->rear, working_->rear.bounds(),
                       {kPreviewBandX, 1, kPreviewBandWidth, d.height - 1});
    } else {
        // 1:1 unless the window is wider or higher than the header allows.
        c.blit(p, {0, 0, std::min(header.width, d.width), std::min(header.height, d.height)},
               {shift, shift, d.width, d.height});
    }
    if (preview_layout == 0) {
        mirror(c, whole(d), false);
    } else if (mirroring()) {
        // Just the rear band is mirrored in a preview; the front picture beside it keeps its
        // direction.
        const Rect band{kPreviewBandX, 0, kPreviewBandWidth, d.height};
        if (values_.flip()) {
            c.blit(c, {kPreviewBandX, d.height - 2, kPreviewBandWidth, -(d.height + 2)}, band);
        }
        if (values_.reverse()) {
            c.blit(c, {d.width - 2, 0, -kPreviewBandWidth, d.height}, band);
        }
    }
    overlay(OverlayKind::Plain, d, origin, plain_date);
    finish(d, origin, tracker());
}

void CImageDisplay::DrawPictureLocked(Size d, Point origin, int preview_layout, bool plain_date) {
    std::lock_guard hold(mutex_);
    DrawPicture(d, origin, preview_layout, plain_date);
}

// ---- display mode 1

void CImageDisplay::DrawSideBySideComposition(Size d, Point origin, int layout) {
    compose(kSideBySidePicture, d, origin, layout, &CImageDisplay::side_by_side_layout);
}

// The frame shared by both two-camera modes: convert at the fixed composition size, let the drawer
// lay the picture out in the memory canvas, then add the overlay and show it.
void CImageDisplay::compose(Size picture, Size d, Point origin, int layout, LayoutDrawer drawer) {
    std::lock_guard hold(mutex_);
    InitDrawDib();
    if (!valid_mode()) {
        draw_blank(d, origin);
        return;
    }
    convert(screen_, picture, true);
    // The drawers write to the memory canvas directly, so it has to be large enough before they
    // run.
    memory(d);
    (this->*drawer)(screen_.picture(), d, layout);
    overlay(OverlayKind::Composition, d, origin, false);
    finish(d, origin);
}

// Lays out a 1280 x 480 picture whose left half is camera 1 and right half camera 2. Camera 2 is
// the one that mirrors; camera 1 keeps its direction. In a 640 x 480 window the inset covers
// columns 480 to 639 and rows 0 to 119.
void CImageDisplay::side_by_side_layout(const BottomUpPicture &p, Size d, int layout) {
    Canvas &c = memory_;
    const int W = d.width;
    const int H = d.height;
    const Rect camera1{0, 0, kCameraWidth, 478};
    const Rect camera2{kCameraWidth, 0, kCameraWidth, 480};
    const Rect inset{W - W / 4, 0, W / 4, H / 4};
    switch (layout) {
        case 0: {
            if (!tracker()) {
                c.fill_rect(whole(d), desktop::kBlack);
            }
            // At 640 x 480 the pictures are 318 x 240, starting at columns 1 and 322 on row 120.
            const Rect right{W / 2 + 2, H / 4, W / 2 - 2, H / 2};
            c.blit(p, camera1, {1, H / 4, W / 2 - 2, H / 2});
            c.blit(p, camera2, right);
            mirror(c, right, true);
            const Rect frame1 = Rect::edges(1, H / 4 - 1, W / 2 - 1, H / 2 + H / 4 + 1);
            const Rect frame2 = Rect::edges(W / 2 + 1, H / 4 - 1, 2 * (W / 2), H / 2 + H / 4 + 1);
            c.draw_edge(frame1, EdgeStyle::Etched);
            c.draw_edge(frame2, EdgeStyle::Etched);
            caption(c, "<  CAMERA 1  >", frame1, kSideBySideCaptionRise, desktop::kWhite);
            caption(c, "<  CAMERA 2  >", frame2, kSideBySideCaptionRise, desktop::kWhite);
            break;
        }
        case 1:
            c.blit(p, camera1, whole(d));
            c.blit(p, camera2, inset);
            mirror(c, inset, true);
            bump_frame(c, Rect::edges(W - W / 4, 0, W, H / 4));
            break;
        case 2:
            c.blit(p, camera2, whole(d));
            // Mirrored before the inset is drawn, otherwise camera 1 would be mirrored with it.
            mirror(c, whole(d), true);
            c.blit(p, camera1, inset);
            bump_frame(c, Rect::edges(W - W / 4, 0, W, H / 4));
            break;
        case 3:
            if (zooming()) {
                const ZoomRect s = values_.zoom_source();
                const ZoomRect n = values_.zoom_navigator();
                stretch_smooth(c, reduced_, p, Rect::edges(s.left, s.top, s.right, s.bottom),
                               whole(d));
                // The navigator's thumbnail takes the window's size as source; at 640 x 480 that
                // is exactly camera 1's half.
                c.blit(p, whole(d), {0, 0, W / 4, H / 4});
                const Point nav[5] = {{n.left, n.top},
                                      {n.right, n.top},
                                      {n.right, n.bottom},
                                      {n.left, n.bottom},
                                      {n.left, n.top}};
                draw_zoom_navigator(nav);
            } else {
                stretch_smooth(c, reduced_, p, camera1, whole(d));
            }
            break;
        case 4:
            c.blit(p, camera2, whole(d));
            mirror(c, whole(d), true);
            break;
        // An unknown layout draws nothing, so the memory canvas is shown with what it already
        // held.
        default:
            break;
    }
}

// ---- display mode 6

void CImageDisplay::DrawDualComposition(Size d, Point origin, int layout) {
    compose(kDualPicture, d, origin, layout, &CImageDisplay::dual_layout);
}

// Fills the window with the rear picture and, for layout 2, sets the front in the corner. Outside
// the tracker the rear is first reduced to half the width and height, then enlarged: 640 x 478 to
// 320 x 240 to 640 x 480.
void CImageDisplay::dual_rear_quarter(const BottomUpPicture &p, Size d, int layout) {
    Canvas &c = memory_;
    const int W = d.width;
    const int H = d.height;
    working_->build_rear(p, false);
    const Rect rear_rows{0, 0, kCameraWidth, 478};
    if (tracker()) {
        stretch_smooth(c, reduced_, working_->rear, rear_rows, whole(d));
    } else {
        const Rect quarter{0, 0, W / 2, H / 2};
        stretch_smooth(c, reduced_, working_->rear, rear_rows, quarter);
        // Source and target are the same canvas and overlap. As this enlarges, stretch_smooth
        // passes it directly to the blit without using the scratch canvas.
        stretch_smooth(c, reduced_, c, quarter, whole(d));
    }
    mirror(c, whole(d), true);
    if (layout == 2) {
        // Lower than a plain quarter: 160 x 105 in a 640 x 480 window. It is drawn after the
        // mirror so that the front keeps its direction.
        const Rect inset{W - W / 4, 0, W / 4, H / 4 - 15};
        stretch_smooth(c, reduced_, p, {0, 0, kDualPicture.width, 720}, inset);
        bump_frame(c, Rect::edges(W - W / 4, 0, W, H / 4 - 15));
    }
}

// Lays out the 1280 x 960 picture through the working bitmaps, rebuilding those a layout needs
// from the current picture before they are drawn.
void CImageDisplay::dual_layout(const BottomUpPicture &p, Size d, int layout) {
    Canvas &c = memory_;
    WorkingBitmaps &wb = *working_;
    const int W = d.width;
    const int H = d.height;
    const bool full = full_screen();
    switch (layout) {
        case 0: {
            wb.build_front(p, false);
            wb.build_rear(p, true);
            if (!tracker()) {
                c.fill_rect(whole(d), desktop::kBlack);
            }
            // Multiplying before dividing keeps the integer proportions. A window 640 wide gives a
            // front of 367 columns and a rear of 269 starting at 370, or at 371 in full screen,
            // where it ends exactly at 640.
            const int front_w = W * 367 / 640;
            const int rear_w = W * 269 / 640;
            const int rear_x = full ? W * 371 / 640 : W * 370 / 640;
            const int pic_h = full ? H / 2 : H * 218 / 480;
            const int front_rows = full ? wb.front.height() : kDualWindowFrontRows;
            const Rect rear{rear_x, H / 4, rear_w, full ? H / 2 + 1 : pic_h};
            stretch_smooth(c, reduced_, wb.front, {0, 0, kDualPicture.width, front_rows},
                           {1, H / 4 + 1, front_w, pic_h});
            stretch_smooth(c, reduced_, wb.rear, wb.rear.bounds(), rear);
            mirror(c, rear, true);
            // At 640 x 480 in a window the picture height is 218, so the frames run from row 119
            // to 218 + 120 + 1 = 339.
            const int bottom = pic_h + H / 4 + 1;
            const Rect frame1 = Rect::edges(1, H / 4 - 1, front_w, bottom);
            const Rect frame2 =
                Rect::edges(full ? rear_x - 2 : rear_x, H / 4 - 1, rear_x + rear_w, bottom);
            c.draw_edge(frame1, EdgeStyle::Etched);
            c.draw_edge(frame2, EdgeStyle::Etched);
            caption(c, "< Cam 1 (Front) : HD >", frame1, kDualCaptionRise, kDualCaptionColour);
            caption(c, "< Cam 2 (Rear) : VGA >", frame2, kDualCaptionRise, kDualCaptionColour);
            break;
        }
        case 1: {
            wb.build_front(p, true);
            wb.build_rear(p, false);
            const Rect inset{W - W / 4, 0, W / 4, H / 4};
            // The 1280 x 960 canvas has the 4:3 shape of a 640 x 480 window, so the letterboxed
            // front keeps its proportions there.
            c.blit(wb.letterboxed, wb.letterboxed.bounds(), whole(d));
            stretch_smooth(c, reduced_, wb.rear, wb.rear.bounds(), inset);
            mirror(c, inset, true);
            bump_frame(c, Rect::edges(W - W / 4, 0, W, H / 4));
            draw_hd_texts();
            break;
        }
        case 2:
        case 4:
            dual_rear_quarter(p, d, layout);
            break;
        case 3: {
            wb.build_front(p, false);
            const int h = static_cast<int>(W * kDualHeightFactor);
            if (full) {
                // Centred by its height: 640 x 480 gives a height of 360 and a first row of (480 -
                // 360) / 2 + 1 = 61.
                stretch_smooth(c, reduced_, wb.front, wb.front.bounds(),
                               {0, (H - h) / 2 + 1, W, h});
                draw_hd_texts();
                break;
            }
            const int y6 = values_.second_origin_y();
            const Rect place{0, y6, W, h};
            if (zooming()) {
                const ZoomRect s = values_.zoom_source();
                const ZoomRect n = values_.zoom_navigator();
                stretch_smooth(c, reduced_, wb.front, Rect::edges(s.left, s.top, s.right, s.bottom),
                               place);
                // The navigator sits at the picture's top left, a quarter of its size, and its
                // outline below is moved down by the same origin.
                stretch_smooth(c, reduced_, wb.front, wb.front.bounds(), {0, y6, W / 4, h / 4});
                const Point nav[5] = {{n.left + 1, n.top + y6},
                                      {n.right + 1, n.top + y6},
                                      {n.right + 1, n.bottom + y6},
                                      {n.left + 1, n.bottom + y6},
                                      {n.left + 1, n.top + y6}};
                draw_zoom_navigator(nav);
            } else {
                stretch_smooth(c, reduced_, wb.front, wb.front.bounds(), place);
            }
            // The bands are 640 wide; the window clips them.
            const int band_w = std::min(kDualBandWidth, W);
            c.fill_rect({0, 0, band_w, y6}, desktop::kBlack);
            // Uses the upper band's height, which fits a centred picture: origin 60 and height 360
            // in 480 rows leave rows 420 to 479.
            c.fill_rect({0, y6 + h, band_w, y6}, desktop::kBlack);
            draw_hd_texts();
            break;
        }
        default:
            break;
    }
}

// ---- zoom

void CImageDisplay::DrawZoomedPicture(Size picture, Size d, Point origin) {
    std::lock_guard hold(mutex_);
    InitDrawDib();
    if (!valid_mode()) {
        draw_blank(d, origin);
        return;
    }
    // Pictures up to the largest decoded size (1920 x 1080), which the decoder's planes hold.
    const Size header{even_up(std::clamp(picture.width, 0, kMaxPictureWidth)),
                      even_up(std::clamp(picture.height, 0, kMaxPictureHeight))};
    if (header.width <= 0 || header.height <= 0) {
        return;
    }
    convert(screen_, header, true);
    const BottomUpPicture p = screen_.picture();
    memory(kZoomFirstMemory);
    // One more than the window in each direction, because the stretched picture starts at (1, 1).
    Canvas &c =
        memory({std::max(header.width, d.width + 1), std::max(header.height, d.height + 1)});
    const ZoomRect s = values_.zoom_source();
    const ZoomRect n = values_.zoom_navigator();
    stretch_smooth(c, reduced_, p, Rect::edges(s.left, s.top, s.right, s.bottom),
                   {1, 1, d.width, d.height});
    // The source stops at the true picture size, so a column or row added by evening up stays out
    // of the thumbnail.
    c.blit(p,
           {0, 0, std::min(picture.width, header.width), std::min(picture.height, header.height)},
           kThumbnail);
    // The left side runs at left + 2, one column right of the first point. A navigator of 0, 0 to
    // 160, 120 gives (1, 2), (160, 2), (160, 120), (2, 120), (2, 2).
    const Point nav[5] = {{n.left + 1, n.top + 2},
                          {n.right, n.top + 2},
                          {n.right, n.bottom},
                          {n.left + 2, n.bottom},
                          {n.left + 2, n.top + 2}};
    draw_zoom_navigator(nav);
    // After the navigator, so thumbnail and outline are mirrored together with the picture; the
    // overlay text follows unmirrored.
    mirror(c, whole(d), false);
    overlay(OverlayKind::Zoomed, d, origin, false);
    finish(d, origin);
}

// ---- export pictures

Canvas &CImageDisplay::export_canvas(Size at_least) {
    if (export_canvas_.width() < at_least.width || export_canvas_.height() < at_least.height) {
        export_canvas_ = Canvas(std::max(export_canvas_.width(), at_least.width),
                                std::max(export_canvas_.height(), at_least.height));
    }
    return export_canvas_;
}

void CImageDisplay::RenderExportPicture(Size e) {
    // Up to the largest decoded picture (1920 x 1080 in display mode 5).
    if (e.width > kMaxPictureWidth || e.height > kMaxPictureHeight) {
        return;
    }
    render_export(e, e, 0, &CImageDisplay::plain_export);
}

void CImageDisplay::plain_export(const BottomUpPicture &p, int) {
    export_canvas_.blit(p, whole(export_size_), whole(export_size_));
}

void CImageDisplay::RenderExportSideBySide(int layout) {
    render_export(SideBySideExportSize(layout), kSideBySidePicture, layout,
                  &CImageDisplay::side_by_side_export);
}

// Draws an export of size e from a picture converted at its own size, without running the filters.
// An empty size returns before anything changes, so the previous export and its size remain
// readable.
void CImageDisplay::render_export(Size e, Size picture, int layout, ExportDrawer drawer) {
    std::lock_guard hold(mutex_);
    if (e.width <= 0 || e.height <= 0) {
        return;
    }
    Canvas &c = export_canvas(e);
    export_size_ = e;
    if (!valid_mode()) {
        c.fill_rect(whole(e), blank_colour());
        return;
    }
    convert(export_, picture, false);
    (this->*drawer)(export_.picture(), layout);
}

void CImageDisplay::side_by_side_export(const BottomUpPicture &p, int layout) {
    Canvas &c = export_canvas_;
    const Rect camera1{0, 0, kCameraWidth, 478};
    const Rect camera2{kCameraWidth, 0, kCameraWidth, 480};
    const Rect all{0, 0, 640, 480};
    // The inset at x 479 mirrors from export width - export width / 4 - 1.
    const Rect inset{479, 0, 160, 120};
    const Rect inset_frame = Rect::edges(480, 0, 640, 120);
    switch (layout) {
        case 0: {
            const Rect right{kCameraWidth, 0, kCameraWidth, 480};
            c.blit(p, {0, 0, kCameraWidth, 480}, all);
            c.blit(p, camera2, right);
            mirror(c, right, true);
            break;
        }
        case 1:
            c.blit(p, camera1, all);
            c.blit(p, camera2, inset);
            mirror(c, inset, true);
            bump_frame(c, inset_frame);
            break;
        case 2:
            c.blit(p, camera2, all);
            // Has to precede the inset, which shows camera 1 unmirrored.
            mirror(c, all, false);
            c.blit(p, camera1, inset);
            bump_frame(c, inset_frame);
            break;
        case 3:
            c.blit(p, camera1, all);
            break;
        case 4:
            c.blit(p, camera2, all);
            mirror(c, all, false);
            break;
        default:
            break;
    }
}

void CImageDisplay::RenderExportDual(int layout) {
    render_export(DualExportSize(layout), kDualPicture, layout, &CImageDisplay::dual_export);
}

// Every layout rebuilds both working bitmaps; the rear is doubled from its left halves just for
// the side-by-side layout 0.
void CImageDisplay::dual_export(const BottomUpPicture &p, int layout) {
    Canvas &c = export_canvas_;
    WorkingBitmaps &wb = *working_;
    wb.build_front(p, false);
    wb.build_rear(p, layout == 0);
    const Rect rear_rows{0, 0, kCameraWidth, 477};
    const Rect front_all{0, 0, 1280, 720};
    const Rect small{0, 0, 640, 480};
    switch (layout) {
        case 0: {
            const Rect right{1280, 0, 640, 480};
            c.blit(wb.front, wb.front.bounds(), front_all);
            stretch_smooth(c, reduced_, wb.rear, rear_rows, right);
            mirror(c, right, true);
            break;
        }
        case 1: {
            const Rect inset{960, 0, 320, 240};
            c.blit(wb.front, wb.front.bounds(), front_all);
            stretch_smooth(c, reduced_, wb.rear, wb.rear.bounds(), inset);
            mirror(c, inset, true);
            bump_frame(c, Rect::edges(960, 0, 1280, 240));
            break;
        }
        case 2:
            stretch_smooth(c, reduced_, wb.rear, rear_rows, small);
            mirror(c, small, false);
            // This reduction passes through a 320 x 240 scratch picture before it is filtered down
            // to 160 x 120.
            stretch_smooth(c, reduced_, wb.front, wb.front.bounds(), {480, 0, 160, 120});
            bump_frame(c, Rect::edges(480, 0, 640, 120));
            break;
        case 3:
            c.blit(wb.front, wb.front.bounds(), front_all);
            break;
        case 4:
            stretch_smooth(c, reduced_, wb.rear, rear_rows, small);
            mirror(c, small, false);
            break;
        default:
            break;
    }
}

Size CImageDisplay::export_size() const {
    std::lock_guard hold(mutex_);
    return export_size_;
}

// Gives false until a first export has set a size; afterwards the result is that of the canvas
// read, limited to the export's own area.
bool CImageDisplay::ReadExportPicture(std::span<uint8_t> out) const {
    std::lock_guard hold(mutex_);
    if (export_size_.width <= 0) {
        return false;
    }
    return export_canvas_.read_bottom_up(out, whole(export_size_));
}

// Lets the caller draw on the finished export. The callback runs with the mutex held, so calling a
// locking method of this object from it would deadlock.
void CImageDisplay::WithExportCanvas(const std::function<void(Canvas &, Size)> &draw) {
    std::lock_guard hold(mutex_);
    draw(export_canvas_, export_size_);
}

// ---- the window

void CImageDisplay::SetWindowSize(Size size) {
    std::lock_guard hold(mutex_);
    window_ = Canvas(size.width, size.height);
    // A valid size stops finish from growing the canvas, so larger pictures are clipped; an
    // invalid one returns to growing on demand.
    window_fixed_ = window_.valid();
}

// The mutex stays held during the callback, so finish cannot replace the canvas while it is being
// painted. The callback must not call back into this object's locking methods.
void CImageDisplay::PaintWindow(const std::function<void(const Canvas &)> &paint) const {
    std::lock_guard hold(mutex_);
    paint(window_);
}

}  // namespace playback
