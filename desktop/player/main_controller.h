// The behaviour of DriveReplay's main window, without the toolkit: the player it owns and steers
// (the play routine, the transport actions, the end of a recording), the layout, mirror and
// picture-setting commands with the zoom rectangles, the speed read-out, the volume keys, the
// private messages of the player and the sliders, and the settings, OPEN and full-screen
// commands. The window binds it to its controls (main_dlg.*); the later dialogs plug in through
// the hooks.
//
// The player's owner is the window's message queue; the controller waits its fixed times for
// the playback thread through desktop::sleep_ms, so tests run it on a stepped clock.
//
// Threads: user interface thread only. The player's threads reach it only by posted messages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/playback/picture_values.h"
#include "desktop/playback/vesk_player.h"
#include "desktop/player/main_window_hooks.h"
#include "desktop/player/recording_list.h"
#include "desktop/ui/controls/panel_model.h"
#include "desktop/ui/controls/slider_model.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/notifier.h"

namespace player {

inline constexpr char kTextInsertSkyrondeltaCard[] = "Please Insert Skyrondelta SD Card!";

// The zoom rectangles for a display mode, zoom factor and centre (navigator pixels): the
// navigator rectangle, the source rectangle in picture pixels, the centre after clamping and
// the display size the navigator is a quarter of.
struct ZoomWindow {
    playback::ZoomRect navigator;
    playback::ZoomRect source;
    float centre_x = 0, centre_y = 0;
    float display_width = 0, display_height = 0;
};
ZoomWindow ComputeZoomWindow(int display_mode, float zoom, float centre_x, float centre_y);

// The zoom factor of a zoom slider position: the square root of (position + 1).
float ZoomFactorFor(int position);

// The value the speed read-out shows for a GPS speed (0.01 km/h, -1 without a fix): -1 for no
// value, whole km/h or mile/h, 0 below 5 km/h.
int SpeedToShow(int speed, int unit_flag);

// Both channels' volume one step up or down.
uint32_t VolumeUp(uint32_t volume);
uint32_t VolumeDown(uint32_t volume);

// The keys the window's key hook hands over.
enum class Key { Escape, Enter, Space, Left, Right, Up, Down, Other };

// What the controller asks of the window.
class MainView {
  public:
    virtual ~MainView() = default;
    // The layout buttons, mirror buttons, AVI button or zoom controls changed (controls()).
    virtual void ControlsChanged() = 0;
    // The video picture is repainted at once (the play routine's first step).
    virtual void RedrawVideoNow() = 0;
    // The video picture shows this player's pictures (nullptr: none; called before a player
    // goes), or black until it is shown again.
    virtual void ShowPlayer(playback::CVeskPlayer *player) = 0;
    virtual void FillVideoBlack() = 0;
    // The skin is painted again (the speed read-out's rectangle, or all of it).
    virtual void InvalidateSpeed() = 0;
    virtual void RepaintSkin() = 0;
    // Makes the row the list's selection and gives the list the focus.
    virtual void SelectListRow(int row) = 0;
    virtual void EnsureRowVisible(int row) = 0;
    virtual void FocusDialog() = 0;
    // Wait cursor on (and the window disabled when asked) or back to the arrow.
    virtual void SetBusy(bool busy, bool disable) = 0;
    // Hides the preview window and deletes the preview object.
    virtual void ClosePreview() = 0;
    // Draws the selected row's preview again.
    virtual void DrawPreview() = 0;
    // The folder browser; the chosen folder, or nothing when cancelled. preselect may be empty.
    virtual std::optional<std::string> BrowseForFolder(const std::string &preselect) = 0;
    // The list is about to be rebuilt from its folder, and has been (rows, folder label).
    virtual void ListWillRefresh() = 0;
    virtual void ListRefreshed() = 0;
};

// Enabled and latched state of one button.
struct ButtonState {
    bool enabled = true;
    bool checked = false;
    bool operator==(const ButtonState &) const = default;
};

// The buttons and controls whose state the controller decides.
struct ControlStates {
    std::array<ButtonState, 5> modes;  // MODE1 to MODE5
    ButtonState flip;
    ButtonState reverse;
    bool avi_enabled = true;
    bool zoom_shown = false;  // the zoom slider and its label
};

// The four sliders' models (owned by the window's slider controls).
struct MainSliders {
    ui::SliderModel *progress = nullptr;
    ui::SliderModel *sharpness = nullptr;
    ui::SliderModel *brightness = nullptr;
    ui::SliderModel *zoom = nullptr;
};

// The way a player's messages take to the window. Its end notice carries the player's number:
// a notice that a player left queued before it went is told apart from the current player's.
// post() and send() are called on the player's threads; the target changes on the user
// interface thread.
class PlayerMessages final : public desktop::MessageTarget {
  public:
    PlayerMessages(desktop::MessageTarget *to, intptr_t number) : to_(to), number_(number) {}
    void set_target(desktop::MessageTarget *to) { to_.store(to); }
    desktop::MessageTarget *target() const { return to_.load(); }
    intptr_t number() const { return number_; }

    void post(const desktop::Message &message) override;
    intptr_t send(const desktop::Message &message) override;

  private:
    desktop::Message numbered(const desktop::Message &message) const;

    std::atomic<desktop::MessageTarget *> to_;
    const intptr_t number_;
};

class MainController : public ui::PanelOwner {
  public:
    struct Config {
        // Makes a player with its notifier, settings, display and sound device.
        std::function<std::unique_ptr<playback::CVeskPlayer>()> make_player;
        desktop::MessageTarget *owner = nullptr;          // the window's message queue
        playback::OutputWindow *output_window = nullptr;  // the video picture
        desktop::Notifier *notifier = nullptr;
        std::string *card_root = nullptr;  // g_strCardRoot
        MainView *view = nullptr;
        MainSliders sliders;
        InfoViewsHook *views = nullptr;  // default: none
        MapHook *map = nullptr;
        ExportHook *avi = nullptr;
        SettingsHook *settings = nullptr;
        FullScreenHook *full_screen = nullptr;
        playback::PictureValues *values = nullptr;  // default: the process's
    };

    MainController(const Config &config, RecordingList &list);
    ~MainController() override;
    MainController(const MainController &) = delete;
    MainController &operator=(const MainController &) = delete;

    // The player's, the sliders' and the panel's messages; 0 for the ones it does not handle.
    intptr_t OnMessage(const desktop::Message &message);
    // A key press; true when it was taken here and must not reach the focused control.
    bool KeyDown(Key key);
    // The video panel reported a press or move (its click flag): the picture is redrawn when
    // idle. False when the flag was clear.
    bool PanelReported(int &click_flag);

    // Creates the info and G-sensor views (the window's initialisation).
    void CreateViews() { config_.views->CreateViews(); }
    // The play routine for the list's current row.
    void PlayListRow();
    // The transport actions.
    void PauseAction();
    void PlayAction();
    void StepForward();
    void StepBackward();
    // The other buttons by control id (layout, mirror, DEFAULT, CFG, OPEN, AVI, About, full
    // screen); false for an id it does not know.
    bool Command(int control_id);
    // The non-client paint: the skin, then the video picture black with the frame drawn again.
    void NonClientPaint();
    // With a player: the video picture black, then the player's last frame drawn again into it
    // (and its pictures shown from here on). False without a player.
    bool RedrawVideo();
    // The pause action when an export runs, then the player goes.
    void CleanUp();

    // PanelOwner.
    void UpdateZoomWindow() override;
    int layout_type() const override { return layout_type_; }
    void run_layout_button(int control_id) override { Command(control_id); }

    // Where the player's messages go: the window's queue, or the full-screen window's while it
    // shows the player.
    void SetPlayerOwner(desktop::MessageTarget *owner);
    desktop::MessageTarget *player_owner() const;

    playback::CVeskPlayer *player() { return player_.get(); }
    const ControlStates &controls() const { return controls_; }
    int unit_flag() const { return unit_flag_; }
    int car_type_flag() const { return car_type_flag_; }
    bool exporting() const { return exporting_; }
    // The speed value shown last (-1: none yet).
    int last_shown_speed() const { return last_shown_speed_; }
    // What the skin painting shows: the current speed for the read-out.
    int SpeedForReadOut() const;
    uint32_t last_volume() const { return last_volume_; }
    int space_toggle() const { return space_toggle_; }
    // The samples handed to the G-sensor view (350 chunks at most).
    size_t gsensor_chunks() const { return gsensor_times_.size(); }

  private:
    bool player_idle() const;
    void redraw_when_idle();
    void preview_clean_up();
    void set_zoom_one();
    void buttons_by_channel(int channel);
    void LayoutButton(int layout);
    void ToggleMirror(bool flip);
    void DefaultPictureSettings();
    void Settings();
    void Open();
    void FullScreen();
    void ConvertAvi();
    void ChangeVolume(bool up);
    void OnProgress(intptr_t position, intptr_t total);
    void UpdateGSensorData();
    void OnEnd();

    Config config_;
    RecordingList &list_;
    playback::PictureValues &values_;
    NoInfoViews no_views_;
    NoMap no_map_;
    NoExport no_avi_;
    NoSettings no_settings_;
    NoFullScreen no_full_screen_;
    // Outlives the player it carries messages for; numbered from 1, one number per player.
    std::unique_ptr<PlayerMessages> player_messages_;
    intptr_t players_made_ = 0;
    std::unique_ptr<playback::CVeskPlayer> player_;
    ControlStates controls_;
    int layout_type_ = 0;
    int unit_flag_ = 0;
    int car_type_flag_ = 0;
    bool exporting_ = false;
    int last_shown_speed_ = -1;
    int space_toggle_ = 0;
    uint32_t last_volume_ = 0;
    std::vector<uint32_t> gsensor_times_;
    std::array<std::vector<int32_t>, 3> gsensor_axes_;
};

}  // namespace player
