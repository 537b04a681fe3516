// CDlgFull: DriveReplay's full-screen window. A borderless window over the client area of the
// display holding the main window, with the picture fitted above a small control bar (speed
// read-out, exit, DEFAULT, the transport buttons, brightness and sharpness). While it runs the
// player draws into its panel and reports to it; the behaviour lives in FullScreenController,
// the geometry in full_screen_model.h.
//
// FullScreenRunner is what the main window's full-screen command runs: it keeps one dialog for
// the whole run (the player may still post to it after it closed, until the main window takes
// the player back) and the space key's toggle.
//
// User interface thread only; the dialog's message queue takes posts from any thread.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <map>
#include <memory>

#include "desktop/player/full_screen_controller.h"
#include "desktop/player/full_screen_model.h"
#include "desktop/player/main_window_hooks.h"
#include "desktop/ui/wx_support.h"

class wxActivateEvent;

namespace ui {
class CKXButton;
class CKXPanel;
class CKXPicture;
class CKXSliderCtrl;
}  // namespace ui

namespace player {

class MainController;
class ScreenWatch;

// The key a wx key code stands for.
Key KeyOf(int code);

class CDlgFull : public wxDialog {
  public:
    CDlgFull(wxWindow *main_window, MainController &main, playback::OutputWindow &main_picture,
             int &space_toggle);
    ~CDlgFull() override;

    // Takes the player for the display mode and layout and runs until the user leaves.
    void Run(int display_mode, int layout);

  private:
    void OnInitDialog();
    void FitToDesktop(wxWindow *on);
    void RefitToDisplay();
    void LayoutControls();
    void ShowSpeed();
    void RedrawFrameWhenIdle();
    void LeaveAndResume();
    intptr_t OnMessage(const desktop::Message &message);
    void OnButton(wxCommandEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnActivate(wxActivateEvent &event);
    void OnCharHook(wxKeyEvent &event);
    void OnDisplayChanged(wxDisplayChangedEvent &event);

    wxWindow *main_window_;
    MainController &main_;
    ui::WindowMessages messages_;
    ui::CKXPanel *panel_ = nullptr;
    ui::CKXPicture *bar_ = nullptr;
    ui::CKXSliderCtrl *sharpness_ = nullptr;
    ui::CKXSliderCtrl *brightness_ = nullptr;
    std::array<ui::CKXPicture *, 3> digits_{};
    ui::CKXPicture *unit_ = nullptr;
    std::map<int, ui::CKXButton *> buttons_;
    std::unique_ptr<FullScreenController> controller_;
    desktop::Point bar_origin_;
    bool running_ = false;
    bool refit_pending_ = false;
    std::unique_ptr<ScreenWatch> screen_watch_;
};

class FullScreenRunner final : public FullScreenHook {
  public:
    FullScreenRunner(wxTopLevelWindow &main_window, playback::OutputWindow &main_picture);
    ~FullScreenRunner() override;
    void set_controller(MainController *controller) { controller_ = controller; }
    void RunModal(playback::CVeskPlayer &player, int display_mode, int layout) override;

  private:
    wxTopLevelWindow &main_window_;
    playback::OutputWindow &main_picture_;
    MainController *controller_ = nullptr;
    CDlgFull *dialog_ = nullptr;
    int space_toggle_ = 1;
};

}  // namespace player
