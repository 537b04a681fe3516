// What plugs into DriveReplay's main window. The controller (main_controller.h) reaches each
// part through one interface below, given at construction; a part not given is a do-nothing
// stand-in, which unit tests rely on when they run the controller without the real parts:
//
//   interface        real part (file)                      stand-in
//   InfoViewsHook    InfoViews (info_views.h)              NoInfoViews
//   MapHook          MapController (map_window.h)          NoMap
//   ExportHook       AviFlow (avi_flow.h)                  NoExport
//   SettingsHook     ConfigDialog (config_dlg.h)           NoSettings
//   FullScreenHook   FullScreenRunner (full_screen_dlg.h)  NoFullScreen
//
// DriveReplay's main dialog (main_dlg.cpp) creates the real parts and hands them over.
//
// User interface thread only.
#pragma once

#include <cstdint>
#include <span>

namespace playback {
class CVeskPlayer;
}

namespace player {

// What the main window asks of its info view and G-sensor view: created at initialisation, told
// each position the player reports and handed the recording's G-sensor samples.

// The G-sensor samples of one recording as the main window hands them over: one sample time per
// GPS chunk (msec since the start time) and 40 samples per chunk on each axis.
struct GSensorData {
    std::span<const uint32_t> times;
    std::span<const int32_t> axes[3];
    uint32_t start = 0;
    uint32_t end = 0;  // the seek bar's range maximum
};

class InfoViewsHook {
  public:
    virtual ~InfoViewsHook() = default;
    // Creates both views, the G-sensor view with one blank second, disabled.
    virtual void CreateViews() = 0;
    // A new total length of the recording.
    virtual void SetTotalSeconds(uint32_t seconds) = 0;
    // The position just shown; car_type swaps the first and third axis in the info view.
    virtual void ShowPosition(uint32_t msec, bool car_type) = 0;
    // The scan's samples, then the G-sensor view is enabled.
    virtual void SetData(const GSensorData &data) = 0;
};

class NoInfoViews final : public InfoViewsHook {
  public:
    void CreateViews() override {}
    void SetTotalSeconds(uint32_t) override {}
    void ShowPosition(uint32_t, bool) override {}
    void SetData(const GSensorData &) override {}
};

// What the main window asks of its map window: a look at the newly opened recording (connection
// test, first fix, first navigation), each GPS position the player reports, and the first-fix
// question of the map page.
class MapHook {
  public:
    virtual ~MapHook() = default;
    // The play routine opened a recording on this player.
    virtual void RecordingOpened(playback::CVeskPlayer &player) = 0;
    // A GPS chunk's position (longitude -1 without a fix).
    virtual void GpsPosition(intptr_t longitude, intptr_t latitude) = 0;
    // The answer to the map page's first-fix question.
    virtual intptr_t FirstFix(intptr_t wparam, intptr_t lparam) = 0;
};

class NoMap final : public MapHook {
  public:
    void RecordingOpened(playback::CVeskPlayer &) override {}
    void GpsPosition(intptr_t, intptr_t) override {}
    intptr_t FirstFix(intptr_t, intptr_t) override { return -1; }
};

// What the main window asks of the AVI export and the About box: the Convert AVI button, the
// player's export flag, and the About box.
class ExportHook {
  public:
    virtual ~ExportHook() = default;
    // The Convert AVI button while no export runs; true when an export started (the main
    // window's exporting flag is then set).
    virtual bool ConvertAvi(playback::CVeskPlayer &player) = 0;
    // Clears the player's export flag: the running export ends with the next picture.
    virtual void ClearExportFlag() = 0;
    virtual void ShowAbout() = 0;
};

class NoExport final : public ExportHook {
  public:
    bool ConvertAvi(playback::CVeskPlayer &) override { return false; }
    void ClearExportFlag() override {}
    void ShowAbout() override {}
};

// What the main window asks of the settings dialog: run it modally on the card found.
class SettingsHook {
  public:
    virtual ~SettingsHook() = default;
    virtual void RunModal() = 0;
};

class NoSettings final : public SettingsHook {
  public:
    void RunModal() override {}
};

// What the main window asks of the full-screen dialog: take the player (its output window and
// owner), set the full-screen flag, run modally and, when it closes, clear the flag and give the
// output window back.
class FullScreenHook {
  public:
    virtual ~FullScreenHook() = default;
    // display_mode: the player's display object's mode; layout: the player's layout type.
    virtual void RunModal(playback::CVeskPlayer &player, int display_mode, int layout) = 0;
};

class NoFullScreen final : public FullScreenHook {
  public:
    void RunModal(playback::CVeskPlayer &, int, int) override {}
};

}  // namespace player
