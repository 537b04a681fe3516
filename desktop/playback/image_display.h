// CImageDisplay turns the decoder's current picture into what the user sees: it converts the
// picture, composes it in one of the screen layouts into an off-screen canvas, mirrors camera 2
// (or the whole picture) on request, draws the overlay line and copies the result into the
// window canvas. It also renders the pictures an AVI export appends.
//
// Ownership: one display per playback and one per list preview; each owns one CDecoder, its
// canvases and its buffers, which only grow. The picture values (mirroring, full screen, zoom,
// second origin) and the picture filters are process-wide unless the options name others.
//
// Threads: the display mutex serialises every decode and every use of the canvases and
// buffers. The compositions, the zoom renderer, the export operations, ApplyDisplayMode,
// ShowFrame and the window and export accessors take it themselves; DrawPicture expects the
// caller to hold it (DrawPictureLocked takes it). The thread that draws posts WM_KX_REDRAW to
// the owner after each screen picture; the user interface thread then copies the window canvas
// to its window with PaintWindow. Nothing here touches a GUI toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "desktop/playback/decoder.h"
#include "desktop/playback/overlay_text.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/picture_values.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/notifier.h"

namespace playback {

// Posted to the owner after a screen picture was drawn: copy the window canvas to the window.
inline constexpr uint32_t WM_KX_REDRAW = 2100;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
};

// The export picture's size for each layout of the two compositions; {0, 0} for a layout
// outside 0..4.
Size SideBySideExportSize(int layout);
Size DualExportSize(int layout);

// What ShowFrame draws after a decode (the playback engine chooses it from the window, the
// display mode, the layout, full screen and zoom).
struct DrawRequest {
    enum class Kind { None, Plain, SideBySide, Dual, Zoomed };
    Kind kind = Kind::None;
    Size destination;         // W x H
    desktop::Point origin;    // (x0, y0) in the window
    int layout = 0;           // layout type; the preview layout for Plain
    bool plain_date = false;  // Plain only
    Size picture;             // Zoomed only: the display mode's picture size
};

class CImageDisplay : public FrameDisplay {
  public:
    // ZRTracker's copy: no black fill in layout 0, the mode-6 layouts 2 and 4 in one step,
    // DrawPicture with two black lines and the picture at (1, 1), no preview, no plain date,
    // nothing mirrored, no full-screen variant, no zoom.
    using Variant = PictureFilters::Variant;

    struct Options {
        Variant variant = Variant::DriveReplay;
        int dpi = kStandardDpi;                   // the screen's pixels per inch, vertically
        desktop::Notifier *notifier = nullptr;    // "Decode Error"; none shows nothing
        desktop::MessageTarget *owner = nullptr;  // receives WM_KX_REDRAW
        PictureFilters *filters = nullptr;        // default PictureFilters::process()
        PictureValues *values = nullptr;          // default PictureValues::process()
    };

    CImageDisplay();
    explicit CImageDisplay(const Options &options);
    ~CImageDisplay() override;
    CImageDisplay(const CImageDisplay &) = delete;
    CImageDisplay &operator=(const CImageDisplay &) = delete;

    // FrameDisplay: stores the display mode and opens the decoder for it (a mode outside 0..6
    // leaves it unopened: the display then shows the dark-blue blank picture only).
    void ApplyDisplayMode(int mode) override;
    // Where WM_KX_REDRAW goes from now on; nullptr: Options::owner, as at first. Any thread.
    void set_redraw_target(desktop::MessageTarget *target) {
        redraw_target_.store(target != nullptr ? target : options_.owner);
    }
    // Decodes the frame and draws the current draw request. A frame the decoder refuses is
    // reported and leaves the last picture on the window.
    void ShowFrame(std::span<const uint8_t> frame) override;

    // Re-applies the stored display mode.
    void ApplyDisplayMode();
    int display_mode() const;

    // Written by the playback engine before a frame is decoded.
    void SetOverlay(const OverlayValues &values);
    OverlayValues overlay() const;

    void SetDrawRequest(const DrawRequest &request);
    // Draws a request with the operation it names (taking the mutex as that operation does).
    void Draw(const DrawRequest &request);

    // Marks the screen drawing as set up; every screen operation calls it first.
    void InitDrawDib();

    std::mutex &mutex() { return mutex_; }
    CDecoder &decoder() { return *decoder_; }

    // The plain picture; preview layouts 1 and 2 are the list preview's (mode 6 in layout 2).
    // The caller holds the mutex.
    void DrawPicture(Size destination, desktop::Point origin, int preview_layout, bool plain_date);
    void DrawPictureLocked(Size destination, desktop::Point origin, int preview_layout,
                           bool plain_date);
    // Display mode 1 (two cameras side by side in 1280 x 480).
    void DrawSideBySideComposition(Size destination, desktop::Point origin, int layout);
    // Display mode 6 (front rows and the packed rear rows in 1280 x 960).
    void DrawDualComposition(Size destination, desktop::Point origin, int layout);
    // The single-camera modes with a zoom factor other than 1.0.
    void DrawZoomedPicture(Size picture, Size destination, desktop::Point origin);

    // Export pictures, left in the export canvas at export_size().
    void RenderExportPicture(Size export_size);
    void RenderExportSideBySide(int layout);
    void RenderExportDual(int layout);
    Size export_size() const;
    // Reads the export picture as a bottom-up 32-bit picture; false when out is too small or
    // nothing was rendered.
    bool ReadExportPicture(std::span<uint8_t> out) const;
    // Lets the engine draw its export overlay into the export canvas, under the mutex.
    void WithExportCanvas(const std::function<void(desktop::Canvas &, Size)> &draw);

    // The window the screen pictures are copied into. Without a size set it grows to hold
    // every destination drawn.
    void SetWindowSize(Size size);
    // Calls paint with the window canvas under the mutex (the user interface thread).
    void PaintWindow(const std::function<void(const desktop::Canvas &)> &paint) const;

  private:
    // A bottom-up picture buffer that only grows, with the size it was last converted at.
    struct Converted {
        std::vector<uint8_t> pixels;
        Size size;
        desktop::BottomUpPicture picture() const;
    };
    struct WorkingBitmaps;

    bool tracker() const { return options_.variant == Variant::Tracker; }
    bool valid_mode() const;
    bool mirroring() const;
    bool full_screen() const;
    bool zooming() const;
    // Steps common to the screen operations.
    void convert(Converted &into, Size size, bool filtered);
    desktop::Canvas &memory(Size at_least);
    void mirror(desktop::Canvas &canvas, desktop::Rect region, bool one_past) const;
    void draw_blank(Size destination, desktop::Point origin);
    void overlay(OverlayKind kind, Size destination, desktop::Point origin, bool plain_date);
    // Copies the picture to the window (ZRTracker's plain picture first paints two black lines
    // above and below it) and asks the owner to redraw.
    void finish(Size destination, desktop::Point origin, bool edge_lines = false);
    void draw_zoom_navigator(const desktop::Point (&points)[5]);
    void draw_hd_texts();

    using LayoutDrawer = void (CImageDisplay::*)(const desktop::BottomUpPicture &, Size, int);
    // The common steps of the compositions around one layout drawer.
    void compose(Size picture, Size destination, desktop::Point origin, int layout,
                 LayoutDrawer drawer);
    void side_by_side_layout(const desktop::BottomUpPicture &p, Size d, int layout);
    void dual_layout(const desktop::BottomUpPicture &p, Size d, int layout);
    void dual_rear_quarter(const desktop::BottomUpPicture &p, Size d, int layout);
    using ExportDrawer = void (CImageDisplay::*)(const desktop::BottomUpPicture &, int);
    void render_export(Size export_size, Size picture, int layout, ExportDrawer drawer);
    void plain_export(const desktop::BottomUpPicture &p, int layout);
    void dual_export(const desktop::BottomUpPicture &p, int layout);
    void side_by_side_export(const desktop::BottomUpPicture &p, int layout);
    desktop::Canvas &export_canvas(Size at_least);

    Options options_;
    PictureFilters &filters_;
    PictureValues &values_;
    mutable std::mutex mutex_;
    std::unique_ptr<CDecoder> decoder_;
    int display_mode_ = 0;
    OverlayValues overlay_;
    DrawRequest request_;
    bool screen_open_ = false;

    Converted screen_;
    Converted export_;
    desktop::Canvas memory_;
    desktop::Canvas export_canvas_;
    Size export_size_;
    desktop::Canvas reduced_;  // the halftone stretch's first step
    desktop::Canvas window_;
    bool window_fixed_ = false;
    std::unique_ptr<WorkingBitmaps> working_;
    std::atomic<desktop::MessageTarget *> redraw_target_{nullptr};
};

}  // namespace playback
