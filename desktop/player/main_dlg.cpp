#include "desktop/player/main_dlg.h"

#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

#include "desktop/playback/play_state.h"
#include "desktop/player/kx_controls.h"
#include "desktop/player/list_view.h"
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

constexpr int kStartTimerId = 1500;
constexpr int kStartTimerMsec = 50;

wxRect RectOf(desktop::Rect r) {
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

CSkyrondeltaViewerDlg::CSkyrondeltaViewerDlg(PlayerData &data, desktop::Notifier &notifier)
    : wxDialog(nullptr, wxID_ANY, kAppTitle, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      data_(data),
      notifier_(notifier),
      messages_(*this, [this](const desktop::Message &m) { return OnMessage(m); }),
      list_([this](const std::string &path) {
          return preview_ != nullptr && preview_->CheckRecording(path, true);
      }),
      start_timer_(this, kStartTimerId) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    // Esc and Enter never end the main window.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_PAINT, &CSkyrondeltaViewerDlg::OnPaint, this);
    // Bound before the drag, so a press on a heading area sorts before any drag starts.
    Bind(wxEVT_LEFT_DOWN, &CSkyrondeltaViewerDlg::OnLeftButtonDown, this);
    EnableClientDrag(*this);
    Bind(wxEVT_TIMER, &CSkyrondeltaViewerDlg::OnStartTimer, this, kStartTimerId);
    OnInitDialog();
}

CSkyrondeltaViewerDlg::~CSkyrondeltaViewerDlg() {
    start_timer_.Stop();
    preview_window_->set_source(nullptr);
    preview_.reset();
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

    InitRecordingList();
    start_timer_.StartOnce(kStartTimerMsec);
}

void CSkyrondeltaViewerDlg::InitRecordingList() {
    preview_window_ = new PreviewPane(this);
    preview_window_->Hide();
    folder_label_ =
        new CKXStatic(this, kFolderLabelId, Origin(kFolderLabelRect), Extent(kFolderLabelRect));
    list_view_ = MakeRecordingListView(this);
    list_view_->Bind(wxEVT_LIST_ITEM_SELECTED, &CSkyrondeltaViewerDlg::OnListSelectionChanged,
                     this);
    list_view_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CSkyrondeltaViewerDlg::OnListDoubleClick, this);
    list_.InitFolder(data_.g_strCardRoot);
    folder_label_->model.text = list_.folder();
    folder_label_->Refresh();
    SortRecordingList();
}

void CSkyrondeltaViewerDlg::OnStartTimer(wxTimerEvent &) {
    start_timer_.Stop();
    RefreshRecordingList();
    SortRecordingList();
}

void CSkyrondeltaViewerDlg::RefreshRecordingList() {
    wxBusyCursor wait;
    Disable();
    list_view_->DeleteAllItems();
    if (preview_ == nullptr) {
        preview_ = std::make_unique<playback::RecordingPreview>(
            playback::RecordingPreview::Config{.settings = &data_.settings});
    }
    preview_window_->set_source(nullptr);
    list_.RefreshRecordingList();
    preview_.reset();
    Enable();
}

void CSkyrondeltaViewerDlg::SortRecordingList() {
    list_.Sort();
    FillRecordingListView(*list_view_, list_);
}

void CSkyrondeltaViewerDlg::OnLeftButtonDown(wxMouseEvent &event) {
    if (list_.ClickHeading({event.GetX(), event.GetY()})) {
        FillRecordingListView(*list_view_, list_);
    }
    event.Skip();
}

void CSkyrondeltaViewerDlg::OnListSelectionChanged(wxListEvent &) {
    const long selected = list_view_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const auto row = selected < 0 ? std::nullopt : std::optional<int>(static_cast<int>(selected));
    switch (list_.SelectRow(row)) {
        case RecordingList::Selection::Nothing:
            break;
        case RecordingList::Selection::Pause:
            PauseAction();
            break;
        case RecordingList::Selection::Preview:
            ShowRowPreview();
            list_view_->SetFocus();
            break;
    }
}

void CSkyrondeltaViewerDlg::ShowRowPreview() {
    preview_window_->Show();
    wxBusyCursor wait;
    // No player draws in the video area yet: the dialog repaints it.
    RefreshRect(RectOf(kVideoAreaRect), false);
    preview_window_->Refresh(false);
    preview_window_->set_source(nullptr);
    preview_.reset();
    preview_ = std::make_unique<playback::RecordingPreview>(
        playback::RecordingPreview::Config{.settings = &data_.settings});
    preview_->set_window(preview_window_);
    preview_window_->set_source(preview_.get());
    Disable();
    const int row = list_.current_row();
    const bool shown = row >= 0 && static_cast<size_t>(row) < list_.rows().size() &&
                       preview_->OpenPreview(list_.rows()[static_cast<size_t>(row)].path());
    list_.set_preview_flag(shown);
    if (!shown) {
        preview_window_->Hide();
        notifier_.show(kTextInvalidKxFile, kTextWarning, desktop::Icon::Warning);
    }
    list_view_->EnsureVisible(row);
    Enable();
}

void CSkyrondeltaViewerDlg::OnListDoubleClick(wxListEvent &) {
    switch (list_.DoubleClickRow(g_nPlayState.load(std::memory_order_relaxed) == PLAY_IDLE)) {
        case RecordingList::DoubleClick::Nothing:
            break;
        case RecordingList::DoubleClick::Restart:
            messages_.queue().send({desktop::WM_KX_SEEK, 0, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            PlayAction();
            break;
        case RecordingList::DoubleClick::Play:
            preview_window_->Hide();
            if (preview_ != nullptr) {
                preview_->set_window(nullptr);
            }
            RefreshRect(RectOf(kVideoAreaRect), false);
            PlayListRow();
            messages_.queue().send({desktop::WM_KX_SEEK, 0, 0});
            PlayAction();
            break;
    }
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
