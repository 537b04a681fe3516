// The behaviour of the video picture panel CKXPanel, without a toolkit: while the picture is
// zoomed, a press in the navigator (the quarter-size overview in the picture's top-left corner)
// grabs or re-centres the zoom rectangle, and a drag on the picture itself moves the view against
// the mouse at a quarter of its speed. Every handled press or move sets the panel's click flag
// and is posted on to the parent in picture coordinates, and a press in the top-right quarter
// swaps layouts 1 and 2.
//
// The panel reads and writes the process-wide picture values (playback::PictureValues): the
// zoom centre it moves, the navigator rectangle and display size the owner computed, and the
// picture origin the engine drew at. Its owner (the main dialog) recomputes the zoom rectangles
// and runs the layout commands.
//
// User interface thread only (the playback thread only reads the picture values).
#pragma once

#include <atomic>
#include <cstdint>

#include "desktop/playback/picture_values.h"
#include "platform/desktop/messages.h"

namespace ui {

inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr intptr_t MK_LBUTTON = 0x0001;

// Control identifiers of the layout buttons the panel triggers.
inline constexpr int kModeButton2 = 1015;
inline constexpr int kModeButton3 = 1016;

// A point packed as a message argument: low word x, high word y.
constexpr intptr_t PackPoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(x & 0xFFFF));
}

// What the panel asks of the dialog that holds it.
class PanelOwner {
  public:
    virtual ~PanelOwner() = default;
    // Recomputes the zoom rectangles from the zoom centre (and may move the centre).
    virtual void UpdateZoomWindow() = 0;
    virtual int layout_type() const = 0;
    // Runs the command of a layout button as a click on it would.
    virtual void run_layout_button(int control_id) = 0;
};

class PanelModel {
  public:
    // play_state: the play-state word the panel tests for PLAY_START.
    PanelModel(playback::PictureValues &values, const std::atomic<int> &play_state)
        : values_(values), play_state_(play_state) {}

    // The parent window that gets the re-posted mouse messages.
    void set_parent(desktop::MessageTarget *parent) { parent_ = parent; }
    // Set by the dialog before the panel receives mouse input; may stay null.
    PanelOwner *owner = nullptr;

    // Mouse input in panel client pixels; the client size places the top-right quarter.
    void press(int x, int y, int client_width, int client_height);
    void move(int x, int y, bool left_button_down);
    void release() { dragging = false; }

    bool dragging = false;
    int last_x = 0;
    int last_y = 0;
    // Set on every handled press or move; the main dialog clears it.
    int click_flag = 0;

  private:
    bool zooming_at(int x, int y) const;
    void post(uint32_t id, int x, int y);

    playback::PictureValues &values_;
    const std::atomic<int> &play_state_;
    desktop::MessageTarget *parent_ = nullptr;
};

}  // namespace ui
