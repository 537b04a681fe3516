// CSkyrondeltaViewerDlg: DriveReplay's main window, a caption-less 919 x 718 window painted from
// one skin bitmap, with its buttons, sliders and speed read-out placed where the skin expects
// them, the video picture the player draws for, and the recording list with its preview window.
// It is dragged by any free spot of its client area. What it does lives in MainController; the
// window binds the controls to it and carries out what it asks (MainView).
// User interface thread only; its message queue takes posts from any thread.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/recording_preview.h"
#include "desktop/player/avi_flow.h"
#include "desktop/player/info_views.h"
#include "desktop/player/main_controller.h"
#include "desktop/player/map_view.h"
#include "desktop/player/recording_list.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/notifier.h"

class wxListCtrl;
class wxListEvent;

namespace ui {
class CKXButton;
class CKXPanel;
class CKXPicture;
class CKXSliderCtrl;
class CKXStatic;
}  // namespace ui

namespace player {

class FullScreenRunner;
class PreviewPane;

// What the application object owns for the whole run: the card root the card search fills and
// the one in-memory settings record.
struct PlayerData {
    std::string g_strCardRoot;
    SYSCFG settings{};
    MapViewOptions map;
};

class CSkyrondeltaViewerDlg : public wxDialog, private MainView {
  public:
    CSkyrondeltaViewerDlg(PlayerData &data, desktop::Notifier &notifier);
    ~CSkyrondeltaViewerDlg() override;

    // The queue the controls and the playback core send and post the private messages to.
    desktop::MessageQueue &messages() { return messages_.queue(); }

    void ShowSpeed(int v);

  private:
    void OnInitDialog();
    void InitControlSkins();
    void OnPaint(wxPaintEvent &event);
    intptr_t OnMessage(const desktop::Message &message);
    void OnCharHook(wxKeyEvent &event);
    void OnButton(wxCommandEvent &event);
    ui::CKXSliderCtrl *MakeSlider(const struct SliderPlacement &placement);
    std::unique_ptr<playback::CVeskPlayer> MakePlayer();

    // MainView.
    void ControlsChanged() override;
    void RedrawVideoNow() override;
    void ShowPlayer(playback::CVeskPlayer *player) override;
    void FillVideoBlack() override;
    void InvalidateSpeed() override;
    void RepaintSkin() override;
    void SelectListRow(int row) override;
    void EnsureRowVisible(int row) override;
    void FocusDialog() override;
    void SetBusy(bool busy, bool disable) override;
    void ClosePreview() override;
    void DrawPreview() override;
    std::optional<std::string> BrowseForFolder(const std::string &preselect) override;
    void ListWillRefresh() override;
    void ListRefreshed() override;

    // The recording list.
    void InitRecordingList();
    void OnStartTimer(wxTimerEvent &event);
    void RefreshRecordingList();
    void SortRecordingList();
    void OnListSelectionChanged(wxListEvent &event);
    void OnListDoubleClick(wxListEvent &event);
    void OnLeftButtonDown(wxMouseEvent &event);
    void ShowRowPreview();
    void PauseAction() { controller_->PauseAction(); }
    void PlayAction() { controller_->PlayAction(); }
    void PlayListRow() { controller_->PlayListRow(); }

    PlayerData &data_;
    desktop::Notifier &notifier_;
    ui::WindowMessages messages_;
    desktop::Canvas skin_;
    ui::CKXSliderCtrl *progress_ = nullptr;
    ui::CKXSliderCtrl *sharpness_ = nullptr;
    ui::CKXSliderCtrl *brightness_ = nullptr;
    ui::CKXSliderCtrl *zoom_ = nullptr;
    std::array<ui::CKXPicture *, 3> digits_{};
    ui::CKXPicture *unit_ = nullptr;
    ui::CKXPicture *zoom_label_ = nullptr;
    ui::CKXStatic *frame_static_ = nullptr;
    ui::CKXPanel *video_ = nullptr;
    std::map<int, ui::CKXButton *> buttons_;
    int busy_ = 0;
    int panel_reports_ = 0;  // presses and drags the video panel reported

    RecordingList list_;
    wxListCtrl *list_view_ = nullptr;
    ui::CKXStatic *folder_label_ = nullptr;
    PreviewPane *preview_window_ = nullptr;
    std::unique_ptr<playback::RecordingPreview> preview_;
    wxTimer start_timer_;
    std::unique_ptr<SettingsHook> settings_dialog_;
    std::unique_ptr<InfoViews> views_;
    std::unique_ptr<MapView> map_;
    std::unique_ptr<FullScreenRunner> full_screen_;
    // Outlives the controller: the player's destructor closes a running export.
    std::unique_ptr<AviFlow> avi_;
    std::unique_ptr<MainController> controller_;
};

}  // namespace player
