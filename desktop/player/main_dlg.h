// CSkyrondeltaViewerDlg: DriveReplay's main window, a caption-less 919 x 718 window painted from
// one skin bitmap, with its sliders and speed read-out placed where the skin expects them. It is
// dragged by any free spot of its client area. User interface thread only; its message queue
// takes posts from any thread.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/player/wx_support.h"
#include "platform/desktop/canvas.h"

namespace player {

class CKXPicture;
class CKXSliderCtrl;

// What the application object owns for the whole run: the card root the card search fills and
// the one in-memory settings record.
struct PlayerData {
    std::string g_strCardRoot;
    SYSCFG settings{};
};

class CSkyrondeltaViewerDlg : public wxDialog {
  public:
    explicit CSkyrondeltaViewerDlg(PlayerData &data);

    // The queue the controls and the playback core send and post the private messages to.
    desktop::MessageQueue &messages() { return messages_.queue(); }

    void ShowSpeed(int v);

  private:
    void OnInitDialog();
    void OnPaint(wxPaintEvent &event);
    intptr_t OnMessage(const desktop::Message &message);
    CKXSliderCtrl *MakeSlider(const struct SliderPlacement &placement);

    PlayerData &data_;
    WindowMessages messages_;
    desktop::Canvas skin_;
    CKXSliderCtrl *progress_ = nullptr;
    CKXSliderCtrl *sharpness_ = nullptr;
    CKXSliderCtrl *brightness_ = nullptr;
    CKXSliderCtrl *zoom_ = nullptr;
    std::array<CKXPicture *, 3> digits_{};
    CKXPicture *unit_ = nullptr;
    int unit_flag_ = 0;
};

}  // namespace player
