// What the main window asks of the full-screen dialog: take the player (its output window and
// owner), set the full-screen flag, run modally and, when it closes, clear the flag and give the
// output window back. It arrives later; until then NoFullScreen stands in and shows nothing.
//
// User interface thread only.
#pragma once

namespace playback {
class CVeskPlayer;
}

namespace player {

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
