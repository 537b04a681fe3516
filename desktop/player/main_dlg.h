// CSkyrondeltaViewerDlg: DriveReplay's main window, a caption-less 919 x 718 window painted from
// one skin bitmap, with its sliders and speed read-out placed where the skin expects them, and
// the recording list with its preview window. It is dragged by any free spot of its client area.
// User interface thread only; its message queue takes posts from any thread.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <memory>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/recording_preview.h"
#include "desktop/player/recording_list.h"
#include "desktop/player/wx_support.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/notifier.h"

class wxListCtrl;
class wxListEvent;

namespace player {

class CKXPicture;
class CKXSliderCtrl;
class CKXStatic;
class PreviewPane;

// What the application object owns for the whole run: the card root the card search fills and
// the one in-memory settings record.
struct PlayerData {
    std::string g_strCardRoot;
    SYSCFG settings{};
};

class CSkyrondeltaViewerDlg : public wxDialog {
  public:
    CSkyrondeltaViewerDlg(PlayerData &data, desktop::Notifier &notifier);
    ~CSkyrondeltaViewerDlg() override;

    // The queue the controls and the playback core send and post the private messages to.
    desktop::MessageQueue &messages() { return messages_.queue(); }

    void ShowSpeed(int v);

  private:
    void OnInitDialog();
    void OnPaint(wxPaintEvent &event);
    intptr_t OnMessage(const desktop::Message &message);
    CKXSliderCtrl *MakeSlider(const struct SliderPlacement &placement);

    // The recording list.
    void InitRecordingList();
    void OnStartTimer(wxTimerEvent &event);
    void RefreshRecordingList();
    void SortRecordingList();
    void OnListSelectionChanged(wxListEvent &event);
    void OnListDoubleClick(wxListEvent &event);
    void OnLeftButtonDown(wxMouseEvent &event);
    void ShowRowPreview();
    // The transport actions and the play routine arrive with the main dialog's controls.
    void PauseAction() {}
    void PlayAction() {}
    void PlayListRow() {}

    PlayerData &data_;
    desktop::Notifier &notifier_;
    WindowMessages messages_;
    desktop::Canvas skin_;
    CKXSliderCtrl *progress_ = nullptr;
    CKXSliderCtrl *sharpness_ = nullptr;
    CKXSliderCtrl *brightness_ = nullptr;
    CKXSliderCtrl *zoom_ = nullptr;
    std::array<CKXPicture *, 3> digits_{};
    CKXPicture *unit_ = nullptr;
    int unit_flag_ = 0;

    RecordingList list_;
    wxListCtrl *list_view_ = nullptr;
    CKXStatic *folder_label_ = nullptr;
    PreviewPane *preview_window_ = nullptr;
    std::unique_ptr<playback::RecordingPreview> preview_;
    wxTimer start_timer_;
};

}  // namespace player
