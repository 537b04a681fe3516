// The info and G-sensor views of the main window under the video picture: the G-sensor view
// takes each position and the scan's samples, and after its repaint the info view shows the
// samples nearest to the position with the elapsed and total time.
//
// User interface thread only.
#pragma once

#include <cstdint>

#include "desktop/player/main_window_hooks.h"
#include "platform/desktop/canvas.h"

class wxWindow;

namespace ui {
class CKXGSensorView;
class CKXInfoView;
}  // namespace ui

namespace player {

inline constexpr desktop::Rect kInfoViewRect{9, 555, 93, 94};
inline constexpr desktop::Rect kGSensorViewRect{108, 557, 550, 64};
inline constexpr int kInfoViewPoints = 10;

class InfoViews final : public InfoViewsHook {
  public:
    // parent: the main window; pixels_per_inch: the screen's vertical resolution.
    InfoViews(wxWindow *parent, int pixels_per_inch);

    void CreateViews() override;
    void SetTotalSeconds(uint32_t seconds) override;
    void ShowPosition(uint32_t msec, bool car_type) override;
    void SetData(const GSensorData &data) override;

  private:
    wxWindow *parent_;
    int pixels_per_inch_;
    ui::CKXGSensorView *gsensor_ = nullptr;
    ui::CKXInfoView *info_ = nullptr;
};

}  // namespace player
