/*
 * Builds the main window from wx controls at fixed places and joins it to MainController, which
 * decides what the player, buttons and sliders do. Buttons and keys go to the controller as
 * commands. Messages from the player, sliders and video panel come through the window's queue into
 * OnMessage, which handles redraws and panel presses and passes the rest on. The controller
 * answers through the MainView calls, and RecordingList decides what a click or double click on a
 * row means. Set-up order matters: the controls and helper dialogs exist before the controller
 * that points to them, and the folder is scanned only after the start timer fires.
 */
#include "desktop/player/main_dlg.h"

#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/filedlg.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include "desktop/playback/image_display.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/play_state.h"
#include "desktop/player/avi_dlg.h"
#include "desktop/player/avi_layout.h"
#include "desktop/player/config_dlg.h"
#include "desktop/player/full_screen_dlg.h"
#include "desktop/player/list_view.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "desktop/ui/kx_controls.h"
#include "platform/desktop/audio_device.h"
#include "platform/desktop/clock.h"

namespace player {

namespace {

constexpr int kStartTimerId = 1500;
constexpr int kStartTimerMsec = 50;

constexpr int kAppIconBitmap = 128;
constexpr uint32_t kRestartWaitMs = 500;

// A canvas as a wx bitmap (for the icon).
wxBitmap BitmapOf(const desktop::Canvas &canvas) {
    // The image memory is left uncleared because the loop writes each pixel. The data is packed
    // RGB, three bytes a pixel, row after row, so one running pointer is enough. Any transparency
    // of the canvas is not carried over.
    wxImage image(canvas.width(), canvas.height(), false);
    unsigned char *rgb = image.GetData();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x, rgb += 3) {
            const desktop::Colour c = canvas.pixel(x, y);
            rgb[0] = c.r;
            rgb[1] = c.g;
            rgb[2] = c.b;
        }
    }
    return wxBitmap(image);
}

}  // namespace

CSkyrondeltaViewerDlg::CSkyrondeltaViewerDlg(PlayerData &data, desktop::Notifier &notifier)
    : wxDialog(nullptr, wxID_ANY, kAppTitle, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      data_(data),
      notifier_(notifier),
      messages_(*this, [this](const desktop::Message &m) { return OnMessage(m); }),
      list_([this](const std::string &path) {
          // Runs at scan time, not here. A path can pass only while a preview object exists, so
          // ListWillRefresh makes one before the scan starts.
          return preview_ != nullptr && CheckListedRecording(data_.settings, path);
      }),
      start_timer_(this, kStartTimerId) {
    // The paint handler draws the skin itself, so wx must not erase the background first;
    // otherwise the window would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    // Esc and Enter never end the main window.
    SetEscapeId(wxID_NONE);
    SetMinSize(wxSize(kMinimumWidth, kMinimumHeight));
    Bind(wxEVT_PAINT, &CSkyrondeltaViewerDlg::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CSkyrondeltaViewerDlg::OnCharHook, this);
    Bind(wxEVT_BUTTON, &CSkyrondeltaViewerDlg::OnButton, this);
    // Bound before the drag, so a press on a heading area sorts before any drag starts.
    Bind(wxEVT_LEFT_DOWN, &CSkyrondeltaViewerDlg::OnLeftButtonDown, this);
    ui::EnableClientDrag(*this);
    Bind(wxEVT_TIMER, &CSkyrondeltaViewerDlg::OnStartTimer, this, kStartTimerId);
    OnInitDialog();
}

// The player goes first, while the video panel and the queue it reports to still exist. The
// preview pane is detached before its preview is deleted, because the wx child windows outlive the
// members: the base class destroys them last.
CSkyrondeltaViewerDlg::~CSkyrondeltaViewerDlg() {
    start_timer_.Stop();
    controller_->CleanUp();
    preview_window_->set_source(nullptr);
    preview_.reset();
}

// The controller calls this through config.make_player for each new player. The player keeps
// pointers to the notifier and the settings, so both must outlive it. The export flow is attached
// before the controller receives the player, which is why avi_ has to be made before the
// controller.
std::unique_ptr<playback::CVeskPlayer> CSkyrondeltaViewerDlg::MakePlayer() {
    playback::CVeskPlayer::Config config;
    config.notifier = &notifier_;
    config.settings = &data_.settings;
    config.make_display = [this] {
        playback::CImageDisplay::Options options;
        options.notifier = &notifier_;
        options.owner = &messages_.queue();
        return std::make_unique<playback::CImageDisplay>(options);
    };
    config.make_audio_device = [] { return desktop::MakeSdlAudioDevice(); };
    auto player = std::make_unique<playback::CVeskPlayer>(config);
    avi_->Attach(*player);
    return player;
}

// The window is the slider's parent and deletes it, so the returned pointer is not an owning one.
// The slider reports to the window's queue, and so reaches the controller by way of OnMessage.
ui::CKXSliderCtrl *CSkyrondeltaViewerDlg::MakeSlider(const SliderPlacement &placement) {
    auto *slider = new ui::CKXSliderCtrl(this, placement.id, ui::Origin(placement.rect),
                                         ui::Extent(placement.rect), &messages_.queue());
    slider->model().kind = placement.kind;
    slider->SetSkin(placement.channel_bitmap, kSliderThumbWidth, kSliderThumbHeight);
    return slider;
}

void CSkyrondeltaViewerDlg::OnInitDialog() {
    FindCardRoot(data_.g_strCardRoot);
    SetTitle(kAppTitle);
    if (const desktop::Canvas icon = ui::ProgramBitmaps().load(kAppIconBitmap); icon.valid()) {
        wxIcon app_icon;
        app_icon.CopyFromBitmap(BitmapOf(icon));
        SetIcon(app_icon);
    }
    skin_ = ui::ProgramBitmaps().load(ui::kMainSkinBitmap);
    SetClientSize(kMainWidth, kMainHeight);
    Centre();

    video_ = new ui::CKXPanel(this, kVideoPanelId, ui::Origin(kVideoPanelRect),
                              ui::Extent(kVideoPanelRect), playback::PictureValues::process(),
                              g_nPlayState, &messages_.queue());
    zoom_label_ = new ui::CKXPicture(this, kZoomLabelId, ui::Origin(kZoomLabelHidden),
                                     ui::Extent(kZoomLabelHidden));
    // The picture takes the size of the shown rectangle although the control still stands at the
    // hidden one; ControlsChanged later moves and resizes the control.
    zoom_label_->SetImage(kZoomLabelBitmap, 1, kZoomLabelShown.width, kZoomLabelShown.height);
    zoom_label_->SetIndex(0);
    zoom_label_->Hide();

    for (size_t i = 0; i < digits_.size(); ++i) {
        digits_[i] = new ui::CKXPicture(this, kSpeedDigitIds[i], ui::Origin(kSpeedDigitRects[i]),
                                        ui::Extent(kSpeedDigitRects[i]));
        digits_[i]->SetImage(ui::kSpeedDigitBitmap, kDigitImages, kSpeedDigitRects[i].width,
                             kSpeedDigitRects[i].height);
    }
    unit_ = new ui::CKXPicture(this, kSpeedUnitId, ui::Origin(kSpeedUnitRect),
                               ui::Extent(kSpeedUnitRect));
    unit_->SetImage(ui::kSpeedUnitBitmap, kUnitImages, kSpeedUnitRect.width, kSpeedUnitRect.height);
    // No controller exists yet, so this first call shows unit image 0.
    ShowSpeed(-1);

    progress_ = MakeSlider(kProgressSlider);
    progress_->SetRangeTo(kProgressRange);
    progress_->SetSelectionTo(kProgressRange);
    progress_->EnableSlider(false);

    // The slider member is a reference to the window's own pointer, so the assignment in the loop
    // sets zoom_, brightness_ and sharpness_ themselves, even though each table entry is const.
    struct StepSlider {
        ui::CKXSliderCtrl *&slider;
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

    frame_static_ = new ui::CKXStatic(this, kFrameStaticId, ui::Origin(kFrameStaticRect),
                                      ui::Extent(kFrameStaticRect));
    frame_static_->model.background = 0x000000;
    // The export flow reaches the user only through these four callbacks. Cancelling the save
    // dialog returns no path, while the options dialog hands over its fields however it was
    // closed. The flow is made before the controller because the controller's config points to it.
    avi_ = std::make_unique<AviFlow>(
        playback::AviExport::Options{&notifier_, playback::kStandardDpi, {}},
        AviFlow::Dialogs{[]() -> std::optional<std::string> {
                             wxFileDialog save(nullptr, kAviSaveTitle, "", "",
                                               "AVI Files (*.avi)|*.avi|all Files (*.*)|*.*",
                                               wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
                             if (save.ShowModal() != wxID_OK) {
                                 return std::nullopt;
                             }
                             return save.GetPath().utf8_string();
                         },
                         [this] {
                             CDialogAVI options(this);
                             options.ShowModal();
                             return options.fields();
                         },
                         [this] {
                             CAboutDlg about(this);
                             about.ShowModal();
                         },
                         [this](const std::string &typed, const std::string &path) {
                             return ui::MayReplaceWithEnding(this, typed, path, kAppTitle);
                         }});
    MainController::Config config;
    config.make_player = [this] { return MakePlayer(); };
    config.avi = avi_.get();
    config.owner = &messages_.queue();
    config.output_window = video_;
    config.notifier = &notifier_;
    config.card_root = &data_.g_strCardRoot;
    config.view = this;
    settings_dialog_ =
        std::make_unique<ConfigDialog>(this, data_.settings, data_.g_strCardRoot, notifier_);
    config.settings = settings_dialog_.get();
    views_ = std::make_unique<InfoViews>(this, wxScreenDC().GetPPI().y);
    config.views = views_.get();
    // The map view is made before the controller, so its callback looks the controller up on each
    // call. Without a controller or a player it returns an empty pair of fixes.
    map_ = std::make_unique<MapView>(
        this, data_.map,
        [this] {
            const playback::CVeskPlayer *player = controller_ ? controller_->player() : nullptr;
            return player == nullptr
                       ? FixPair{}
                       : FixPair{player->first_fix_longitude(), player->first_fix_latitude()};
        },
        [this] { ShowSpeed(-1); }, &messages_.queue());
    config.map = &map_->hook();
    config.sliders = {&progress_->model(), &sharpness_->model(), &brightness_->model(),
                      &zoom_->model()};
    // The runner and the controller need each other: the runner is made first so that the config
    // can point to it, and is given the controller two steps later.
    full_screen_ = std::make_unique<FullScreenRunner>(*this, *video_);
    config.full_screen = full_screen_.get();
    controller_ = std::make_unique<MainController>(config, list_);
    full_screen_->set_controller(controller_.get());
    controller_->CreateViews();
    // The panel asks its owner for zoom updates and the layout type, so this can be set only once
    // the controller exists.
    video_->model().owner = controller_.get();
    video_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent &) { controller_->Command(kButtonFull); });
    // A press the panel leaves alone (no zoom) falls through to the window, which is dragged by
    // it as by any free spot; the panel has decided once its own handler ran.
    video_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent &event) {
        event.Skip();
        // The panel's own handler may run before or after this one; a press it took either
        // still holds its click flag or has been reported by then.
        const int reports = panel_reports_;
        // The decision waits until the handlers of this press have run. If the count was 7 at the
        // press and the panel has reported since, it is now 8 and no drag starts; a click flag
        // still set stops it as well. A button released in the meantime also starts nothing, so a
        // quick click never drags the window.
        CallAfter([this, reports] {
            if (video_->model().click_flag == 0 && panel_reports_ == reports &&
                wxGetMouseState().LeftIsDown()) {
                // The press is raised again as the window's own, with the mouse position converted
                // to window coordinates, so that it passes through the heading check and the drag
                // handler like a press on a free spot.
                wxMouseEvent down(wxEVT_LEFT_DOWN);
                down.SetEventObject(this);
                down.SetPosition(ScreenToClient(wxGetMousePosition()));
                down.m_leftDown = true;
                GetEventHandler()->ProcessEvent(down);
            }
        });
    });

    // The list comes before the button skins because InitControlSkins also sets the list view's
    // tooltip.
    InitRecordingList();
    InitControlSkins();
    playback::PictureFilters::process().BuildBrightnessTable();
    // The first folder scan disables the window while it works, so it is left to a one-shot timer
    // and runs from the event loop, not inside the constructor.
    start_timer_.StartOnce(kStartTimerMsec);
}

void CSkyrondeltaViewerDlg::InitControlSkins() {
    for (const ButtonPlacement &b : kButtons) {
        auto *button = new ui::CKXButton(this, b.id, ui::Origin(b.rect), ui::Extent(b.rect));
        button->SetBitmaps(b.normal, b.hover, b.pressed);
        if (b.tooltip != nullptr) {
            button->SetToolTip(wxString::FromUTF8(b.tooltip));
        }
        // ControlsChanged finds buttons here by id with at(), which throws for an id that is not
        // in the map. The layout, mirror and AVI buttons must therefore stay in kButtons, and this
        // must run before the first ControlsChanged.
        buttons_[b.id] = button;
    }
    progress_->SetToolTip(kProgressTip);
    sharpness_->SetToolTip(kSharpnessTip);
    brightness_->SetToolTip(kBrightnessTip);
    zoom_->SetToolTip(kZoomTip);
    list_view_->SetToolTip(kListTip);
}

void CSkyrondeltaViewerDlg::InitRecordingList() {
    preview_window_ = new PreviewPane(this);
    preview_window_->Hide();
    folder_label_ = new ui::CKXStatic(this, kFolderLabelId, ui::Origin(kFolderLabelRect),
                                      ui::Extent(kFolderLabelRect));
    list_view_ = MakeRecordingListView(this);
    list_view_->Bind(wxEVT_LIST_ITEM_SELECTED, &CSkyrondeltaViewerDlg::OnListSelectionChanged,
                     this);
    list_view_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CSkyrondeltaViewerDlg::OnListDoubleClick, this);
    list_.InitFolder(data_.g_strCardRoot);
    folder_label_->model.text = list_.folder();
    folder_label_->Refresh();
    SortRecordingList();
}

// The view is filled twice: by ListRefreshed with the rows of the scan, then again once they are
// sorted.
void CSkyrondeltaViewerDlg::OnStartTimer(wxTimerEvent &) {
    start_timer_.Stop();
    RefreshRecordingList();
    SortRecordingList();
}

void CSkyrondeltaViewerDlg::RefreshRecordingList() {
    ListWillRefresh();
    list_.RefreshRecordingList();
    ListRefreshed();
}

// Must be followed by ListRefreshed, which undoes the busy cursor and the disabling; without it
// the window would stay disabled. The controller makes the same pair of calls around its own
// rebuild of the list.
void CSkyrondeltaViewerDlg::ListWillRefresh() {
    wxBeginBusyCursor();
    Disable();
    list_view_->DeleteAllItems();
    // The scan checks each file with a preview object of its own.
    preview_window_->set_source(nullptr);
    preview_window_->Hide();
    // Assigning the new object deletes the previous one, which is why the pane was detached above.
    // The list's file check accepts paths only while this object exists.
    preview_ = std::make_unique<playback::RecordingPreview>(
        playback::RecordingPreview::Config{.settings = &data_.settings});
}

void CSkyrondeltaViewerDlg::ListRefreshed() {
    preview_.reset();
    folder_label_->model.text = list_.folder();
    folder_label_->Refresh();
    FillRecordingListView(*list_view_, list_);
    Enable();
    wxEndBusyCursor();
}

void CSkyrondeltaViewerDlg::SortRecordingList() {
    list_.Sort();
    FillRecordingListView(*list_view_, list_);
}

// A press on a heading changes the order, so the rows are filled in again. The event is skipped in
// either case, so the drag handler bound later sees it too.
void CSkyrondeltaViewerDlg::OnLeftButtonDown(wxMouseEvent &event) {
    if (list_.ClickHeading({event.GetX(), event.GetY()})) {
        FillRecordingListView(*list_view_, list_);
    }
    event.Skip();
}

void CSkyrondeltaViewerDlg::OnListSelectionChanged(wxListEvent &) {
    const long selected = list_view_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // wx returns -1 when no row is selected, which the list receives as an empty value.
    const auto row = selected < 0 ? std::nullopt : std::optional<int>(static_cast<int>(selected));
    switch (list_.SelectRow(row)) {
        case RecordingList::Selection::Nothing:
            break;
        case RecordingList::Selection::Pause:
            PauseAction();
            break;
        case RecordingList::Selection::Preview:
            ShowRowPreview();
            // The window was disabled while the preview opened, so the focus is given to the list
            // again.
            list_view_->SetFocus();
            break;
    }
}

void CSkyrondeltaViewerDlg::ShowRowPreview() {
    preview_window_->Show();
    wxBusyCursor wait;
    // A playing recording goes on showing around the preview: its last frame is drawn again.
    if (!controller_->RedrawVideo()) {
        video_->Refresh(false);
    }
    preview_window_->Refresh(false);
    // The pane lets go of the old preview before it is deleted. The new one knows its window
    // before the pane can draw from it.
    preview_window_->set_source(nullptr);
    preview_.reset();
    preview_ = std::make_unique<playback::RecordingPreview>(
        playback::RecordingPreview::Config{.settings = &data_.settings});
    preview_->set_window(preview_window_);
    preview_window_->set_source(preview_.get());
    Disable();
    const int row = list_.current_row();
    // The range is checked before the row is read, so no row (-1), or row 3 of a list with 3 rows,
    // counts as a failure just like a file that does not open. Either way the pane is hidden and
    // the user warned.
    const bool shown = row >= 0 && static_cast<size_t>(row) < list_.rows().size() &&
                       preview_->OpenPreview(list_.rows()[static_cast<size_t>(row)].path());
    // OnPaint goes by this flag to draw the preview again after the skin.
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
            // The recording goes back to its start by the same message a seek on the slider uses,
            // so the controller handles both in one place.
            messages_.queue().send({desktop::WM_KX_SEEK, 0, 0});
            // Gives the playback thread time to act on the seek before play is asked for. The user
            // interface thread is blocked for these 500 ms and handles no messages meanwhile.
            desktop::sleep_ms(kRestartWaitMs);
            PlayAction();
            break;
        case RecordingList::DoubleClick::Play:
            preview_window_->Hide();
            // The preview object may live on, but without a window it can no longer draw over the
            // video.
            if (preview_ != nullptr) {
                preview_->set_window(nullptr);
            }
            FillVideoBlack();
            PlayListRow();
            messages_.queue().send({desktop::WM_KX_SEEK, 0, 0});
            PlayAction();
            break;
    }
}

// A negative index means a blank digit, which is moved away to 1000, 1000 instead of being hidden.
// With the indices -1, 8 and 5 the first digit is moved away and the others show images 8 and 5.
// Positions and images are compared before they are set because OnPaint calls this on every paint,
// and an unconditional change would ask for yet another paint.
void CSkyrondeltaViewerDlg::ShowSpeed(int v) {
    const SpeedDigits shown = SpeedDigitsFor(v);
    const int indices[3] = {shown.hundreds, shown.tens, shown.units};
    for (size_t i = 0; i < digits_.size(); ++i) {
        const desktop::Rect place =
            indices[i] < 0
                ? desktop::Rect{1000, 1000, kSpeedDigitRects[i].width, kSpeedDigitRects[i].height}
                : kSpeedDigitRects[i];
        if (digits_[i]->GetPosition() != ui::Origin(place)) {
            digits_[i]->Move(ui::Origin(place));
        }
        if (indices[i] >= 0 && digits_[i]->model().index() != indices[i]) {
            digits_[i]->SetIndex(indices[i]);
        }
    }
    const int unit = controller_ ? controller_->unit_flag() : 0;
    if (unit_->model().index() != unit) {
        unit_->SetIndex(unit);
    }
}

void CSkyrondeltaViewerDlg::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    ui::BlitCanvas(dc, skin_);
    ShowSpeed(controller_->SpeedForReadOut());
    playback::CVeskPlayer *player = controller_->player();
    // A paused player delivers no new pictures, so its last frame has to be drawn again here,
    // provided one was ever written to the ring.
    if (player != nullptr && player->ring().write_index() > 0 && player->user_paused()) {
        player->RedrawFrame();
    }
    if (list_.preview_flag()) {
        DrawPreview();
    }
}

intptr_t CSkyrondeltaViewerDlg::OnMessage(const desktop::Message &message) {
    switch (message.id) {
        case playback::WM_KX_REDRAW:
            video_->Redraw();
            return 0;
        case ui::WM_LBUTTONDOWN:
        case ui::WM_MOUSEMOVE:
            // The video panel's press or drag, in picture coordinates.
            ++panel_reports_;
            // The flag is passed by reference, so the controller may change it. The deferred check
            // in the video panel's press handler therefore looks at the report count as well as
            // the flag.
            controller_->PanelReported(video_->model().click_flag);
            return 0;
        default:
            return controller_->OnMessage(message);
    }
}

void CSkyrondeltaViewerDlg::OnCharHook(wxKeyEvent &event) {
    // Taken keys (space, Enter) never reach the list, which would activate its row with them.
    if (!controller_->KeyDown(KeyOf(event.GetKeyCode()))) {
        event.Skip();
    }
}

void CSkyrondeltaViewerDlg::OnButton(wxCommandEvent &event) {
    switch (event.GetId()) {
        case kButtonMinimise:
            Iconize(true);
            break;
        case kButtonClose:
            Close();
            break;
        default:
            // An id the controller does not know goes on to the normal wx handling.
            if (!controller_->Command(event.GetId())) {
                event.Skip();
            }
            break;
    }
}

// Copies the controller's state to the controls and decides nothing itself. The AVI button takes
// only the enabled state, as it has no latched one. The zoom slider and its label are moved as
// well as shown or hidden, each having a separate rectangle for either state.
void CSkyrondeltaViewerDlg::ControlsChanged() {
    const ControlStates &c = controller_->controls();
    auto apply = [this](int id, const ButtonState &state) {
        ui::CKXButton *button = buttons_.at(id);
        button->Enable(state.enabled);
        button->SetChecked(state.checked);
        button->Refresh(false);
    };
    for (size_t i = 0; i < kModeButtons.size(); ++i) {
        apply(kModeButtons[i], c.modes[i]);
    }
    apply(kButtonFlip, c.flip);
    apply(kButtonReverse, c.reverse);
    buttons_.at(kButtonAvi)->Enable(c.avi_enabled);
    const desktop::Rect slider = c.zoom_shown ? kZoomSliderShown : kZoomSlider.rect;
    const desktop::Rect label = c.zoom_shown ? kZoomLabelShown : kZoomLabelHidden;
    zoom_->SetSize(ui::RectOf(slider));
    zoom_label_->SetSize(ui::RectOf(label));
    // The label's picture frames the slider, which stands above it and takes the clicks.
    zoom_label_->Show(c.zoom_shown);
    zoom_->Show(c.zoom_shown);
    if (c.zoom_shown) {
        zoom_->Raise();
    }
}

void CSkyrondeltaViewerDlg::RedrawVideoNow() {
    video_->Refresh();
    // Refresh only marks the panel for painting; Update paints it before the call returns.
    video_->Update();
}

void CSkyrondeltaViewerDlg::ShowPlayer(playback::CVeskPlayer *player) {
    // The display belongs to the player, so the panel must be given nullptr before that player is
    // deleted.
    video_->set_source(player != nullptr ? player->image_display() : nullptr);
}

void CSkyrondeltaViewerDlg::FillVideoBlack() {
    // Only the link to the display is cut. The player keeps its display, and ShowPlayer brings the
    // picture back.
    video_->set_source(nullptr);
}

void CSkyrondeltaViewerDlg::InvalidateSpeed() {
    // No speed is passed along: the paint this causes runs OnPaint, which asks the controller for
    // the current value and sets the digits.
    RefreshRect(ui::RectOf(kSpeedRect), false);
}

void CSkyrondeltaViewerDlg::RepaintSkin() {
    Refresh(false);
}

void CSkyrondeltaViewerDlg::SelectListRow(int row) {
    // The third argument is the mask of the states to change. Selecting a row from code raises the
    // same event as a click, so OnListSelectionChanged runs for it too.
    list_view_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_view_->SetFocus();
}

void CSkyrondeltaViewerDlg::EnsureRowVisible(int row) {
    list_view_->EnsureVisible(row);
}

void CSkyrondeltaViewerDlg::FocusDialog() {
    SetFocus();
}

// Busy cursors nest, and wx must not be asked to end one that was never begun, so busy_ counts
// them. After two begins a third end finds the count at 0 and does nothing. Disabling is not
// counted: a call that disabled the window needs a closing call that also passes disable, or the
// window stays disabled.
void CSkyrondeltaViewerDlg::SetBusy(bool busy, bool disable) {
    if (busy) {
        wxBeginBusyCursor();
        ++busy_;
    } else if (busy_ > 0) {
        wxEndBusyCursor();
        --busy_;
    }
    if (disable) {
        Enable(!busy);
    }
}

void CSkyrondeltaViewerDlg::ClosePreview() {
    preview_window_->Hide();
    // The pane must drop its pointer before the preview is deleted, or a later paint would use a
    // dead object.
    preview_window_->set_source(nullptr);
    preview_.reset();
}

void CSkyrondeltaViewerDlg::DrawPreview() {
    // ClosePreview deletes the object without touching the list's preview flag, which is what
    // OnPaint goes by, so a paint can arrive here with no preview left.
    if (preview_ != nullptr) {
        preview_->DrawPreview();
    }
}

std::optional<std::string> CSkyrondeltaViewerDlg::BrowseForFolder(const std::string &preselect) {
    return ui::BrowseForFolder(this, std::string(), preselect);
}

}  // namespace player
