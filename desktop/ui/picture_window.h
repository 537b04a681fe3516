// The video picture as a wx window: the output window a player draws for. The player's display
// composes each picture into its window canvas on the thread that draws and posts WM_KX_REDRAW
// to its owner (the dialog that holds this window); the owner's handler calls Redraw, and the
// paint copies the canvas to the screen in one step. DriveReplay's video panel and ZRTracker's
// popup player show their pictures through it.
//
// Threads: ClientSize is asked on the playback thread. It answers from words the user interface
// thread keeps (set at creation and on every size change), never from a wx call, and nullopt
// once the window is being destroyed. Everything else runs on the user interface thread only.
// Whoever gives the window to a player takes it back, or deletes the player, before the window
// is destroyed; the source display is cleared before its player is deleted.
#pragma once

#include <wx/window.h>

#include <atomic>
#include <optional>

#include "desktop/playback/image_display.h"
#include "desktop/playback/vesk_player.h"

namespace ui {

class PictureWindow : public wxWindow, public playback::OutputWindow {
  public:
    PictureWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    ~PictureWindow() override;

    // The display whose window canvas is shown; nullptr shows black. Repaints.
    void set_source(const playback::CImageDisplay *display);
    const playback::CImageDisplay *source() const { return source_; }

    // The source drew a new picture (its WM_KX_REDRAW): copy it to the screen.
    void Redraw();

    std::optional<playback::WindowSize> ClientSize() const override;

  private:
    void OnPaint(wxPaintEvent &event);
    void OnSize(wxSizeEvent &event);
    void keep_client_size();

    const playback::CImageDisplay *source_ = nullptr;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> present_{true};
};

}  // namespace ui
