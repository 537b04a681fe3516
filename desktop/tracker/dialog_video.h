// CDialogVIDEO: ZRTracker's popup player, a caption-less window that plays the recording behind
// a clicked map marker with four transport buttons, a seek slider and a status line, and the
// tracker's variants of the skinned static and button it is built from.
//
// User interface thread only; its message queue takes the player's posts from any thread.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "desktop/playback/vesk_player.h"
#include "desktop/tracker/popup_rules.h"
#include "desktop/ui/kx_controls.h"
#include "desktop/ui/wx_support.h"

namespace tracker {

// The popup's window size (its template in pixels) and colour.
inline constexpr int kPopupWidth = 533;
inline constexpr int kPopupHeight = 450;
inline constexpr uint32_t kPopupColour = 0x00020303;  // RGB(3, 3, 2)
// The player's output window: the 4:3 picture the player draws for its width, with the edge
// lines above and below, fits whole (the text line along its bottom included), between the
// title and the seek slider.
inline constexpr desktop::Rect kPopupPictureRect{26, 22, 480, 360};

// The tracker's CKXStatic: white text in its own font, several lines from the top left; the
// style picks the background (0 transparent with dark text, 1 filled RGB(5, 23, 32), 2 filled
// RGB(3, 3, 2), 3 transparent).
class TrackerStatic : public ui::CanvasWindow {
  public:
    TrackerStatic(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
        : CanvasWindow(parent, id, pos, size) {}
    int style = 0;
    void SetText(const std::string &text);
    const std::string &text() const { return text_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override;

  private:
    std::string text_;
};

// The tracker's CKXButton: the hover image while the mouse is over it, else the normal one, and
// deaf to the keyboard (every key press sent to it is swallowed).
class TrackerButton : public ui::CKXButton {
  public:
    TrackerButton(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override;
};

class CDialogVIDEO : public wxDialog {
  public:
    // Control ids of the popup's template.
    enum : int {
        kIdClose = wxID_CANCEL,
        kIdTitle = 1015,
        kIdPicture = 1012,
        kIdStepBack = 1016,
        kIdPause = 1017,
        kIdPlay = 1018,
        kIdStepForward = 1020,
        kIdSlider = 1021,
        kIdStatus = 1022,
    };

    CDialogVIDEO(wxWindow *parent, desktop::Notifier &notifier, std::string path);
    ~CDialogVIDEO() override;

    desktop::MessageQueue &messages() { return messages_.queue(); }
    playback::CVeskPlayer *player() { return player_.get(); }
    const TrackerStatic &status() const { return *status_; }

  private:
    void OnInitDialog();
    intptr_t OnMessage(const desktop::Message &message);
    void OnProgress(uint32_t msec, uint32_t total_msec);
    void OnPaint(wxPaintEvent &event);
    // Runs a transport action with the popup disabled.
    template <class Action>
    void Transport(Action action);
    void EndPlayer();

    desktop::Notifier &notifier_;
    std::string path_;
    ui::WindowMessages messages_;
    std::unique_ptr<playback::CVeskPlayer> player_;
    TrackerScan scan_;
    ui::PictureWindow *picture_ = nullptr;
    ui::CKXSliderCtrl *slider_ = nullptr;
    TrackerStatic *status_ = nullptr;
};

}  // namespace tracker
