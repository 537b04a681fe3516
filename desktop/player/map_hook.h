// What the main window asks of its map window: a look at the newly opened recording (connection
// test, first fix, first navigation), each GPS position the player reports, and the first-fix
// question of the map page. The map window arrives later; until then NoMap stands in.
//
// User interface thread only.
#pragma once

#include <cstdint>

namespace playback {
class CVeskPlayer;
}

namespace player {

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

}  // namespace player
