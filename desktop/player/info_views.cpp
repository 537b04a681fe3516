/*
 * Creates the info and G-sensor views and feeds them recording data and the play position.
 * CreateViews has to run before the other methods, which use the views it makes. The G-sensor
 * model works out the axis values for a position, and ShowPosition copies them to the info view.
 */
#include "desktop/player/info_views.h"

#include <wx/window.h>

#include <utility>

#include "desktop/ui/kx_controls.h"

namespace player {

namespace {
// The blank second the G-sensor view starts with.
constexpr uint32_t kBlankBlockTime = 1000;

}  // namespace

InfoViews::InfoViews(wxWindow *parent, int pixels_per_inch)
    : parent_(parent), pixels_per_inch_(pixels_per_inch) {}

void InfoViews::CreateViews() {
    const desktop::Rect i = kInfoViewRect;
    const desktop::Rect g = kGSensorViewRect;
    info_ = new ui::CKXInfoView(parent_, {i.x, i.y}, {i.width, i.height},
                                ui::FontPixels(kInfoViewPoints, pixels_per_inch_));
    gsensor_ = new ui::CKXGSensorView(parent_, {g.x, g.y}, {g.width, g.height});
    // One block of zeros from 0 to 1000 ms, shared by all three axes, gives the view something to
    // show; it stays disabled until SetData.
    static const uint32_t blank_time[] = {kBlankBlockTime};
    static const int32_t blank_axis[ui::GSensorViewModel::kSamplesPerBlock] = {};
    gsensor_->model().SetData(1, blank_time, {blank_axis, blank_axis, blank_axis}, 0,
                              kBlankBlockTime);
    gsensor_->model().SetPosition(0);
    gsensor_->Disable();
    info_->Show();
    gsensor_->Show();
}

void InfoViews::SetTotalSeconds(uint32_t seconds) {
    // Asks for no repaint; the next ShowPosition brings one.
    info_->model().total_seconds = static_cast<int>(seconds);
}

void InfoViews::ShowPosition(uint32_t msec, bool car_type) {
    // The position is set before current() is read, so the values belong to it.
    gsensor_->model().SetPosition(static_cast<int>(msec));
    gsensor_->Refresh(false);
    gsensor_->Update();
    std::array<int, 3> values = gsensor_->model().current();
    if (car_type) {
        // Swaps the first and third axis in the local copy only: 1, 2, 3 is shown as 3, 2, 1.
        std::swap(values[0], values[2]);
    }
    ui::InfoViewModel &info = info_->model();
    info.values = values;
    // Whole seconds, rounded down: 1999 ms shows as 1.
    info.elapsed_seconds = static_cast<int>(msec / 1000);
    info_->Refresh(false);
}

void InfoViews::SetData(const GSensorData &data) {
    gsensor_->model().SetData(static_cast<int>(data.times.size()), data.times,
                              {data.axes[0], data.axes[1], data.axes[2]},
                              static_cast<int>(data.start), static_cast<int>(data.end));
    gsensor_->Enable();
    gsensor_->Refresh(false);
}

}  // namespace player
