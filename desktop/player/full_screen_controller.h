// What the full-screen window does, without a toolkit: it steers the main window's controller
// (transport actions, keys, volume, the end of a recording, the picture settings) while the
// player draws into its picture panel, shows the speed and gives the player back on exit.
//
// Threads: user interface thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/playback/picture_values.h"
#include "desktop/player/main_controller.h"

namespace player {

class FullScreenController {
  public:
    struct Config {
        MainController *main = nullptr;
        playback::OutputWindow *main_picture = nullptr;  // the main window's video picture
        playback::OutputWindow *picture = nullptr;       // this window's panel
        desktop::MessageTarget *owner = nullptr;         // this window's message queue
        // The space key's toggle: 1 at program start, kept from one full screen to the next.
        int *space_toggle = nullptr;
        playback::PictureValues *values = nullptr;  // default: the process's
    };

    explicit FullScreenController(const Config &config);

    // A key press; false for keys the window must leave to the focused control (Esc and Enter
    // among them, so they never end the window).
    bool KeyDown(Key key);
    // The exit button: the flag goes, the main picture gets the player back.
    void Exit();
    // A double click on the picture or the window deactivated: as Exit, with playback resumed.
    // False when full screen had already ended (nothing to do).
    bool ExitAndResume();
    // The picture settings' messages and the player's end of a recording; WM_KX_PROGRESS is the
    // window's (SpeedChanged).
    void OnMessage(const desktop::Message &message);
    // The value to show when the player's speed changed since the last shown one.
    std::optional<int> SpeedChanged();
    // The layout put the digits back in their places: the next read-out shows the speed again
    // even when it did not change, so no digit keeps a stale image there.
    void ForgetShownSpeed() { last_speed_ = kNoSpeedShown; }
    // DEFAULT: neutral brightness and sharpness.
    void DefaultPictureSettings();
    // The main window's full-screen command hands over: the player draws into this window's
    // panel and reports to it, the full-screen flag is set.
    void Enter(int display_mode, int layout);
    // The window opened: playback goes on in it.
    void Start() { config_.main->PlayAction(); }
    // The player draws into this window's panel and reports to it.
    void TakePlayer();
    // The layout fitted the picture: the player draws at this size (less its frame).
    void set_picture_size(int width, int height) { values_.set_full_screen_size(width, height); }

    int display_mode() const { return display_mode_; }
    int layout() const { return layout_; }
    void set_mode(int display_mode, int layout) {
        display_mode_ = display_mode;
        layout_ = layout;
    }
    int unit_flag() const { return config_.main->unit_flag(); }
    bool has_player() { return config_.main->player() != nullptr; }

  private:
    static constexpr int kNoSpeedShown = -2;
    void give_back();

    Config config_;
    playback::PictureValues &values_;
    int display_mode_ = 0;
    int layout_ = 0;
    int last_speed_ = -1;
};

}  // namespace player
