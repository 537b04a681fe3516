// What the main window asks of its info view and G-sensor view: created at initialisation, told
// each position the player reports and handed the recording's G-sensor samples. The views
// themselves arrive later; until then NoInfoViews stands in.
//
// User interface thread only.
#pragma once

#include <cstdint>
#include <span>

namespace player {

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

}  // namespace player
