#include "desktop/player/main_dlg.h"

#include <wx/dcclient.h>

#include "desktop/player/kx_controls.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"

namespace player {

namespace {

wxPoint Origin(desktop::Rect r) {
    return {r.x, r.y};
}
wxSize Extent(desktop::Rect r) {
    return {r.width, r.height};
}

}  // namespace

CSkyrondeltaViewerDlg::CSkyrondeltaViewerDlg(PlayerData &data)
    : wxDialog(nullptr, wxID_ANY, kAppTitle, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      data_(data),
      messages_(*this, [this](const desktop::Message &m) { return OnMessage(m); }) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    // Esc and Enter never end the main window.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_PAINT, &CSkyrondeltaViewerDlg::OnPaint, this);
    EnableClientDrag(*this);
    OnInitDialog();
}

CKXSliderCtrl *CSkyrondeltaViewerDlg::MakeSlider(const SliderPlacement &placement) {
    auto *slider = new CKXSliderCtrl(this, placement.id, Origin(placement.rect),
                                     Extent(placement.rect), &messages_.queue());
    slider->model().kind = placement.kind;
    slider->SetSkin(placement.channel_bitmap, kSliderThumbWidth, kSliderThumbHeight);
    return slider;
}

void CSkyrondeltaViewerDlg::OnInitDialog() {
    FindCardRoot(data_.g_strCardRoot);
    SetTitle(kAppTitle);
    skin_ = ProgramBitmaps().load(kMainSkinBitmap);
    SetClientSize(kMainWidth, kMainHeight);
    Centre();

    for (size_t i = 0; i < digits_.size(); ++i) {
        digits_[i] = new CKXPicture(this, kSpeedDigitIds[i], Origin(kSpeedDigitRects[i]),
                                    Extent(kSpeedDigitRects[i]));
        digits_[i]->SetImage(kSpeedDigitBitmap, kDigitImages, kSpeedDigitRects[i].width,
                             kSpeedDigitRects[i].height);
    }
    unit_ = new CKXPicture(this, kSpeedUnitId, Origin(kSpeedUnitRect), Extent(kSpeedUnitRect));
    unit_->SetImage(kSpeedUnitBitmap, kUnitImages, kSpeedUnitRect.width, kSpeedUnitRect.height);
    ShowSpeed(-1);

    progress_ = MakeSlider(kProgressSlider);
    progress_->SetRangeTo(kProgressRange);
    progress_->SetSelectionTo(kProgressRange);
    progress_->EnableSlider(false);

    struct StepSlider {
        CKXSliderCtrl *&slider;
        const SliderPlacement &placement;
        int position;
    };
    for (const StepSlider &s : {StepSlider{zoom_, kZoomSlider, 0},
                                StepSlider{brightness_, kBrightnessSlider, kInitialBrightness},
                                StepSlider{sharpness_, kSharpnessSlider, kInitialSharpness}}) {
        s.slider = MakeSlider(s.placement);
        s.slider->EnableSlider(true);
        s.slider->SetRangeTo(kStepRange);
        s.slider->SetSelectionTo(kStepRange);
        s.slider->SetPosTo(s.position);
    }
    zoom_->Hide();
}

void CSkyrondeltaViewerDlg::ShowSpeed(int v) {
    const SpeedDigits shown = SpeedDigitsFor(v);
    const int indices[3] = {shown.hundreds, shown.tens, shown.units};
    for (size_t i = 0; i < digits_.size(); ++i) {
        const desktop::Rect place =
            indices[i] < 0
                ? desktop::Rect{1000, 1000, kSpeedDigitRects[i].width, kSpeedDigitRects[i].height}
                : kSpeedDigitRects[i];
        if (digits_[i]->GetPosition() != Origin(place)) {
            digits_[i]->Move(Origin(place));
        }
        if (indices[i] >= 0 && digits_[i]->model().index() != indices[i]) {
            digits_[i]->SetIndex(indices[i]);
        }
    }
    if (unit_->model().index() != unit_flag_) {
        unit_->SetIndex(unit_flag_);
    }
}

void CSkyrondeltaViewerDlg::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    BlitCanvas(dc, skin_);
}

intptr_t CSkyrondeltaViewerDlg::OnMessage(const desktop::Message &) {
    // The playback messages and the picture settings arrive with the player.
    return 0;
}

}  // namespace player
