/*
 * Runs the full-screen window and passes the player to it and back. FullScreenRunner builds one
 * CDlgFull on first use and calls Run for each session: the controller enters, the window is
 * fitted and laid out, a modal loop runs, and the controller exits. Player and panel messages come
 * in through OnMessage and wx events through the bound handlers. bar_origin_ carries the bar's
 * place from LayoutControls to ShowSpeed, and running_ stops work that was queued during a session
 * but comes up after it.
 */
#include "desktop/player/full_screen_dlg.h"

#include <wx/dcclient.h>
#include <wx/display.h>

#include <gtk/gtk.h>

#include <functional>
#include <utility>

#include "desktop/playback/image_display.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/play_state.h"
#include "desktop/player/main_controller.h"
#include "desktop/player/main_layout.h"
#include "desktop/ui/kx_controls.h"

namespace player {

namespace {

constexpr int kPanelId = 1048;
constexpr int kBarId = 1065;
constexpr int kBarBitmap = 239;
constexpr PictureSize kBarSize{640, 40};
constexpr int kSharpnessId = 1066;
constexpr int kBrightnessId = 1096;
constexpr std::array<int, 3> kDigitIds = {1108, 1109, 1110};
constexpr int kUnitId = 1111;
constexpr int kDigitWidth = 24, kDigitHeight = 33;
constexpr int kUnitWidth = 55, kUnitHeight = 33;
constexpr int kStepBackId = 1056;
constexpr int kPauseId = 1058;
constexpr int kPlayId = 1059;
constexpr int kStepForwardId = 1060;
constexpr int kExitId = 1061;
constexpr int kDefaultId = 1006;
// Packed with red in the high byte: OnPaint shifts it out as red 2, green 3, blue 3.
constexpr uint32_t kBackground = 0x020303;

// One row per bar button. place is a pointer to member, so LayoutControls can pick the button's
// rectangle out of a computed layout; the constructor walks the same table, which keeps the ids
// made and the ids placed in step.
struct FullButton {
    int id;
    int normal, hover, pressed;
    desktop::Rect FullScreenLayout::*place;
};
constexpr FullButton kFullButtons[] = {
    {kStepBackId, 243, 244, 244, &FullScreenLayout::step_backward},
    {kPauseId, 245, 246, 246, &FullScreenLayout::pause},
    {kPlayId, 247, 248, 248, &FullScreenLayout::play},
    {kStepForwardId, 249, 250, 250, &FullScreenLayout::step_forward},
    {kExitId, 251, 252, 252, &FullScreenLayout::exit},
    {kDefaultId, 257, 258, 258, &FullScreenLayout::default_button},
};
constexpr char kDefaultTip[] = "Set as default brightness and sharpness value";

}  // namespace

// Reports every change of the screen's size or of its monitors (a new resolution, a monitor
// plugged in or out) while it lives. The toolkit sends no display-change event of its own here.
class ScreenWatch {
  public:
    ScreenWatch(GtkWidget *widget, std::function<void()> changed)
        : screen_(gtk_widget_get_screen(widget)), changed_(std::move(changed)) {
        g_signal_connect(screen_, "size-changed", G_CALLBACK(&ScreenWatch::Changed), this);
        g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&ScreenWatch::Changed), this);
    }
    // Both handlers were connected with this as their data, so one call removes the two. Without
    // it GTK would call into a destroyed object.
    ~ScreenWatch() { g_signal_handlers_disconnect_by_data(screen_, this); }
    ScreenWatch(const ScreenWatch &) = delete;
    ScreenWatch &operator=(const ScreenWatch &) = delete;

  private:
    static void Changed(GdkScreen *, gpointer watch) {
        static_cast<ScreenWatch *>(watch)->changed_();
    }

    GdkScreen *screen_;
    std::function<void()> changed_;
};

Key KeyOf(int code) {
    switch (code) {
        case WXK_ESCAPE:
            return Key::Escape;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return Key::Enter;
        case WXK_SPACE:
            return Key::Space;
        case WXK_LEFT:
            return Key::Left;
        case WXK_RIGHT:
            return Key::Right;
        case WXK_UP:
            return Key::Up;
        case WXK_DOWN:
            return Key::Down;
        default:
            return Key::Other;
    }
}

CDlgFull::CDlgFull(wxWindow *main_window, MainController &main,
                   playback::OutputWindow &main_picture, int &space_toggle)
    : wxDialog(main_window, wxID_ANY, wxEmptyString, wxDefaultPosition,
               wxSize(kFullScreenMinimum.width, kFullScreenMinimum.height), wxBORDER_NONE),
      main_window_(main_window),
      main_(main),
      messages_(*this, [this](const desktop::Message &m) { return OnMessage(m); }) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Keeps wx from ending the modal loop by itself on Esc or Enter; leaving goes through the
    // controller, which has to give the player back.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    SetMinSize(wxSize(kFullScreenMinimum.width, kFullScreenMinimum.height));

    // The child windows belong to the dialog as their wx parent, so these raw pointers are not
    // deleted by hand.
    panel_ = new ui::CKXPanel(this, kPanelId, wxPoint(0, 0), wxSize(kBarSize.width, 480),
                              playback::PictureValues::process(), g_nPlayState, &messages_.queue());
    panel_->model().owner = &main_;
    bar_ = new ui::CKXPicture(this, kBarId, wxPoint(0, 0), wxSize(kBarSize.width, kBarSize.height));
    bar_->SetImage(kBarBitmap, 1, kBarSize.width, kBarSize.height);
    bar_->SetIndex(0);
    // Made after the bar so they lie above it.
    for (size_t i = 0; i < digits_.size(); ++i) {
        digits_[i] = new ui::CKXPicture(this, kDigitIds[i], wxDefaultPosition,
                                        wxSize(kDigitWidth, kDigitHeight));
    }
    unit_ = new ui::CKXPicture(this, kUnitId, wxDefaultPosition, wxSize(kUnitWidth, kUnitHeight));
    const auto slider = [this](int id, int kind) {
        auto *s =
            new ui::CKXSliderCtrl(this, id, wxDefaultPosition, wxSize(70, 18), &messages_.queue());
        s->model().kind = kind;
        return s;
    };
    sharpness_ = slider(kSharpnessId, 0);
    brightness_ = slider(kBrightnessId, 2);
    for (const FullButton &b : kFullButtons) {
        auto *button = new ui::CKXButton(this, b.id, wxDefaultPosition, wxSize(38, 38));
        button->SetBitmaps(b.normal, b.hover, b.pressed);
        buttons_[b.id] = button;
    }

    FullScreenController::Config config;
    config.main = &main_;
    config.main_picture = &main_picture;
    config.picture = panel_;
    config.owner = &messages_.queue();
    config.space_toggle = &space_toggle;
    controller_ = std::make_unique<FullScreenController>(config);

    // Bound only after the controller and the controls exist, because a size event leads to
    // LayoutControls, which uses them.
    Bind(wxEVT_PAINT, &CDlgFull::OnPaint, this);
    Bind(wxEVT_SIZE, &CDlgFull::OnSize, this);
    Bind(wxEVT_ACTIVATE, &CDlgFull::OnActivate, this);
    Bind(wxEVT_CHAR_HOOK, &CDlgFull::OnCharHook, this);
    Bind(wxEVT_BUTTON, &CDlgFull::OnButton, this);
    Bind(wxEVT_DISPLAY_CHANGED, &CDlgFull::OnDisplayChanged, this);
    screen_watch_ = std::make_unique<ScreenWatch>(GetHandle(), [this] { RefitToDisplay(); });
    panel_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent &) { LeaveAndResume(); });
    ui::EnableClientDrag(*this);
}

CDlgFull::~CDlgFull() {
    // No display change may reach a dialog on its way out.
    screen_watch_.reset();
    sharpness_->ReleaseSkin();
    brightness_->ReleaseSkin();
}

// Enter comes first because fitting and layout read the mode and layout back from the controller.
// ShowModal blocks until EndModal.
void CDlgFull::Run(int display_mode, int layout) {
    controller_->Enter(display_mode, layout);
    if (playback::CVeskPlayer *player = main_.player()) {
        panel_->set_source(player->image_display());
    }
    running_ = true;
    // A plain call, not the wx init event: the constructor runs once, while this sets the controls
    // up again for each session.
    OnInitDialog();
    ShowModal();
    // Cleared before Exit, so a call still queued finds the session over. When the exit button
    // ended it, Exit has already run once, so it must accept a second call.
    running_ = false;
    // However it ended, the main window's picture has the player again.
    controller_->Exit();
    panel_->set_source(nullptr);
}

// The order matters: the window is sized first, LayoutControls then reads that size and gives the
// controller the picture size, and only after that does the controller start.
void CDlgFull::OnInitDialog() {
    for (ui::CKXPicture *digit : digits_) {
        digit->SetImage(ui::kSpeedDigitBitmap, kDigitImages, kDigitWidth, kDigitHeight);
        digit->SetIndex(kNoValueDigit);
    }
    unit_->SetImage(ui::kSpeedUnitBitmap, kUnitImages, kUnitWidth, kUnitHeight);
    unit_->SetIndex(0);
    const playback::PictureFilters &filters = playback::PictureFilters::process();
    struct Setting {
        ui::CKXSliderCtrl *slider;
        int position;
    };
    // The filter settings are shared by the whole process and may have changed since the last
    // session, so the sliders take their positions from them each time.
    for (const Setting &s : {Setting{brightness_, filters.brightness_level()},
                             Setting{sharpness_, filters.sharpness()}}) {
        s.slider->SetSkin(ui::kStepChannelBitmap, kSliderThumbWidth, kSliderThumbHeight);
        s.slider->EnableSlider(true);
        s.slider->SetRangeTo(kStepRange);
        s.slider->SetSelectionTo(kStepRange);
        s.slider->SetPosTo(s.position);
    }
    // The main window picks the display, since the dialog may still lie where the last session
    // left it.
    FitToDesktop(main_window_);
    // Called outright because SetSize may send no size event when the size stays the same, as on a
    // second run on one display.
    LayoutControls();
    controller_->Start();
    SetFocus();
    ShowSpeed();
    sharpness_->SetToolTip(kSharpnessTip);
    brightness_->SetToolTip(kBrightnessTip);
    buttons_.at(kDefaultId)->SetToolTip(kDefaultTip);
}

// Fills the client area of the display that holds the window.
void CDlgFull::FitToDesktop(wxWindow *on) {
    int index = wxDisplay::GetFromWindow(on);
    // A window that lies on no display falls back to display 0.
    if (index == wxNOT_FOUND) {
        index = 0;
    }
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    const wxSize size = GetSize();
    const desktop::Rect place =
        FullScreenWindowRect({area.x, area.y, area.width, area.height}, {size.x, size.y},
                             kBarSize.height, controller_->display_mode(), controller_->layout());
    SetSize(ui::RectOf(place));
}

void CDlgFull::LayoutControls() {
    const wxSize window = GetSize();
    const wxSize client = GetClientSize();
    const FullScreenLayout l =
        LayoutFullScreen({window.x, window.y}, {window.x - client.x, window.y - client.y}, kBarSize,
                         controller_->display_mode(), controller_->layout());
    panel_->SetSize(ui::RectOf(l.panel));
    panel_->Refresh(false);
    controller_->set_picture_size(l.fit.picture.width, l.fit.picture.height);
    bar_->SetSize(ui::RectOf(l.bar));
    bar_origin_ = {l.bar.x, l.bar.y};
    for (size_t i = 0; i < digits_.size(); ++i) {
        digits_[i]->SetSize(ui::RectOf(l.digits[i]));
    }
    unit_->SetSize(ui::RectOf(l.unit));
    brightness_->SetSize(ui::RectOf(l.brightness));
    sharpness_->SetSize(ui::RectOf(l.sharpness));
    // SpeedChanged gives no value when there is nothing new to show. The digits have just been put
    // in their default cells, so the shown speed is forgotten to let ShowSpeed place them again.
    controller_->ForgetShownSpeed();
    ShowSpeed();
    for (const FullButton &b : kFullButtons) {
        buttons_.at(b.id)->SetSize(ui::RectOf(l.*b.place));
    }
    Refresh();
}

void CDlgFull::ShowSpeed() {
    const std::optional<int> v = controller_->SpeedChanged();
    if (!v) {
        return;
    }
    const FullScreenSpeed s = FullScreenSpeedDigits(*v, controller_->unit_flag(), bar_origin_);
    for (size_t i = 0; i < digits_.size(); ++i) {
        digits_[i]->SetSize(ui::RectOf(s.digits[i]));
        // A negative image belongs to a parked cell, which keeps its old picture; an index already
        // shown is not set again.
        if (s.images[i] >= 0 && digits_[i]->model().index() != s.images[i]) {
            digits_[i]->SetIndex(s.images[i]);
        }
        digits_[i]->Refresh();
    }
    unit_->SetSize(ui::RectOf(s.unit));
    if (unit_->model().index() != s.unit_image) {
        unit_->SetIndex(s.unit_image);
    }
    unit_->Refresh();
    // Narrow or parked digits uncover parts of the bar, so the strip under them is repainted too:
    // the last narrow digit ends at 42 + 19 = 61, a wide one at 52 + 24 = 76.
    RefreshRect(ui::RectOf(FullScreenSpeedArea(bar_origin_)), false);
}

void CDlgFull::RedrawFrameWhenIdle() {
    playback::CVeskPlayer *player = main_.player();
    if (player != nullptr && g_nPlayState.load(std::memory_order_relaxed) == PLAY_IDLE) {
        player->RedrawFrame();
    }
}

// running_ is tested first, so a late call does not reach ExitAndResume. When that returns false
// the dialog stays open. IsModal is tested because EndModal may only be called on a dialog in its
// modal loop.
void CDlgFull::LeaveAndResume() {
    // Ends with Cancel, as a close does (Esc is kept from closing it, and so is Close).
    if (running_ && controller_->ExitAndResume() && IsModal()) {
        EndModal(wxID_CANCEL);
    }
}

intptr_t CDlgFull::OnMessage(const desktop::Message &message) {
    switch (message.id) {
        case playback::WM_KX_REDRAW:
            panel_->Redraw();
            return 0;
        case desktop::WM_KX_PROGRESS:
            ShowSpeed();
            return 0;
        case ui::WM_LBUTTONDOWN:
        case ui::WM_MOUSEMOVE:
            main_.PanelReported(panel_->model().click_flag);
            return 0;
        case desktop::WM_KX_END: {
            // The player may go: the panel lets go of its display first.
            panel_->set_source(nullptr);
            // The layout is redone after the controller has acted, since its mode and layout may
            // differ by then, and the player is fetched afresh because it may be gone.
            controller_->OnMessage(message);
            LayoutControls();
            if (playback::CVeskPlayer *player = main_.player()) {
                panel_->set_source(player->image_display());
            }
            panel_->Refresh();
            panel_->Update();
            return 0;
        }
        default:
            controller_->OnMessage(message);
            return 0;
    }
}

void CDlgFull::OnButton(wxCommandEvent &event) {
    switch (event.GetId()) {
        case kStepBackId:
            main_.StepBackward();
            break;
        case kPauseId:
            main_.PauseAction();
            break;
        case kPlayId:
            main_.PlayAction();
            break;
        case kStepForwardId:
            main_.StepForward();
            break;
        case kExitId:
            // The player is given back before the modal loop ends. The early return keeps a
            // closing dialog from taking the focus below.
            controller_->Exit();
            EndModal(wxID_OK);
            return;
        case kDefaultId:
            controller_->DefaultPictureSettings();
            brightness_->SetPosTo(kInitialBrightness);
            sharpness_->SetPosTo(kInitialSharpness);
            brightness_->Refresh(false);
            sharpness_->Refresh(false);
            break;
        default:
            event.Skip();
            return;
    }
    // The click may have left the focus on the button; the dialog takes it back for the keyboard.
    SetFocus();
}

void CDlgFull::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(
        wxColour((kBackground >> 16) & 0xFF, (kBackground >> 8) & 0xFF, kBackground & 0xFF)));
    dc.Clear();
    panel_->Refresh(false);
    RedrawFrameWhenIdle();
}

void CDlgFull::OnSize(wxSizeEvent &event) {
    const wxSize size = event.GetSize();
    // Smaller sizes are not laid out. At exactly 640 x 480 FitPicture still has 640 - 3 * 40 = 520
    // by 480 - 2 * 40 = 400 pixels to work with.
    if (size.x >= kFullScreenMinimum.width && size.y >= kFullScreenMinimum.height) {
        panel_->Refresh();
        LayoutControls();
    }
    event.Skip();
}

void CDlgFull::OnActivate(wxActivateEvent &event) {
    // Leaving is queued, so the modal loop is not ended from inside the activation event.
    if (!event.GetActive()) {
        // Deactivated (another window took the focus): back to the main window.
        CallAfter([this] { LeaveAndResume(); });
    }
    event.Skip();
}

void CDlgFull::OnCharHook(wxKeyEvent &event) {
    // A key the controller used stops here; the others go on to the usual key handling.
    if (!controller_->KeyDown(KeyOf(event.GetKeyCode()))) {
        event.Skip();
    }
}

void CDlgFull::OnDisplayChanged(wxDisplayChangedEvent &event) {
    RefitToDisplay();
    event.Skip();
}

// A new resolution or monitor: the window takes the new client area of its display and is laid
// out again, as when it opened. One change may be reported several times (size and monitors);
// the toolkit has taken all of them in by the time the queued re-fit runs.
void CDlgFull::RefitToDisplay() {
    // The flag folds a burst of reports into one re-fit. Outside a session nothing is needed, as
    // the next Run fits the window afresh.
    if (!running_ || refit_pending_) {
        return;
    }
    refit_pending_ = true;
    CallAfter([this] {
        // Cleared before the work, so a change reported during the re-fit can queue another. The
        // session may have ended while this call waited, so running_ is tested again.
        refit_pending_ = false;
        if (!running_) {
            return;
        }
        // The display list is kept between calls and may describe the monitors before the change.
        wxDisplay::InvalidateCache();
        // The dialog itself picks the display now, because the main window is hidden while it
        // runs.
        FitToDesktop(this);
        LayoutControls();
    });
}

FullScreenRunner::FullScreenRunner(wxTopLevelWindow &main_window,
                                   playback::OutputWindow &main_picture)
    : main_window_(main_window), main_picture_(main_picture) {}

// The dialog is the main window's child and goes with it.
FullScreenRunner::~FullScreenRunner() = default;

// The player argument is not used: the dialog asks the controller for the player. Without a
// controller the call returns and the main window stays as it is.
void FullScreenRunner::RunModal(playback::CVeskPlayer &, int display_mode, int layout) {
    if (controller_ == nullptr) {
        return;
    }
    // Built on the first run and then kept, so it stays bound to the controller that was set at
    // that time.
    if (dialog_ == nullptr) {
        dialog_ = new CDlgFull(&main_window_, *controller_, main_picture_, space_toggle_);
    }
    // The main window runs modally itself, and a modal dialog's own Show(false) would end it:
    // it is only taken off the screen.
    main_window_.wxTopLevelWindow::Show(false);
    dialog_->Run(display_mode, layout);
    main_window_.wxTopLevelWindow::Show(true);
}

}  // namespace player
