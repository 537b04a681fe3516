/*
 * Turns the main window's messages, keys and button commands into calls on one player at a time,
 * and keeps the sliders, button states and info views in step with it. PlayListRow makes a fresh
 * player for the list's current row; its notices come back through a numbered relay into
 * OnMessage, where an end notice starts the row above. Picture values and filters live outside the
 * player, so they carry over from one recording to the next. An export is ordinary playback with
 * exporting_ set, until a pause, a newly opened folder or the recording's end clears it.
 */
#include "desktop/player/main_controller.h"

#include <algorithm>
#include <cmath>

#include "desktop/playback/audio_output.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/play_state.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "platform/desktop/clock.h"

namespace player {

namespace {

// The fixed waits for the playback thread to take a change.
constexpr uint32_t kAfterDeleteMs = 50;
constexpr uint32_t kAfterFullScreenPauseMs = 80;
constexpr uint32_t kAfterExportPauseMs = 200;

// The navigator picture is 160 pixels wide; its height follows the display mode's aspect.
constexpr float kNavigatorWidth = 160.0f;
constexpr float kDisplayWidth = 640.0f;
constexpr float kNarrowAspect = 1.333f;
constexpr float kWideAspect = 1.777777f;
constexpr int kDisplayModes = 7;
constexpr std::array<int, kDisplayModes> kSourceWidths = {640, 640, 1280, 1280, 720, 1920, 1280};
constexpr std::array<int, kDisplayModes> kSourceHeights = {480, 480, 960, 720, 480, 1080, 720};

constexpr float kKmhPerUnit = 0.01f;
constexpr double kMilesPerKm = 0.6213711922;
constexpr int kSlowestShownKmh = 5;

constexpr uint32_t kVolumeStep = 0x11111111;
constexpr uint32_t kVolumeTop = 0xEEEEEEEE;

constexpr int kLayoutMode4 = 3;
constexpr int kChannelMain = 1;
constexpr int kChannelSecond = 2;
constexpr int kChannelBoth = 3;
constexpr uint32_t kEventMarkerOffsetMs = 500;
constexpr int kFirstProgressPosition = 1;

int trunc(float v) {
    return static_cast<int>(v);
}

int load_state() {
    return g_nPlayState.load(std::memory_order_relaxed);
}

}  // namespace

// Works in a navigator picture 160 wide and n high, then scales the result to source pixels. For
// mode 3 at zoom 2 with no centre yet, n is 90 and the window is 80 by 45 around (80, 45), so the
// navigator rectangle runs from 40, 22 to 119, 66. Right and bottom are inclusive, hence the - 1.
// zoom is a divisor and must not be 0.
ZoomWindow ComputeZoomWindow(int display_mode, float zoom, float cx, float cy) {
    const size_t m = static_cast<size_t>(std::clamp(display_mode, 0, kDisplayModes - 1));
    const float aspect = m <= 2 ? kNarrowAspect : kWideAspect;
    const float s = kDisplayWidth / aspect;
    const int n = trunc(s / 4);
    const float sx = static_cast<float>(kSourceWidths[m]) / kNavigatorWidth;
    const float sy = 4.0f * static_cast<float>(kSourceHeights[m]) / s;
    const float w = kNavigatorWidth / zoom;
    const float h = static_cast<float>(n) / zoom;
    // (0, 0) stands for a centre not yet set and picks the middle of the picture.
    if (cx == 0 && cy == 0) {
        cx = kNavigatorWidth / 2;
        cy = static_cast<float>(n / 2);
    }
    playback::ZoomRect nav{trunc(cx - w / 2), trunc(cy - h / 2), trunc(cx + w / 2 - 1),
                           trunc(cy + h / 2 - 1)};
    // A window past an edge is shifted back at its full size and the centre moves with it: width
    // 80 around x = 10 would begin at -30, and becomes 0 to 79 with centre 40.
    if (nav.left < 0) {
        nav.left = 0;
        nav.right = trunc(w) - 1;
        cx = w / 2;
    } else if (nav.right >= trunc(kNavigatorWidth)) {
        nav.left = trunc(kNavigatorWidth - w);
        nav.right = trunc(kNavigatorWidth) - 1;
        cx = kNavigatorWidth - w / 2;
    }
    if (nav.top < 0) {
        nav.top = 0;
        nav.bottom = trunc(h) - 1;
        cy = h / 2;
    } else if (nav.bottom >= n) {
        nav.top = trunc(static_cast<float>(n) - h);
        nav.bottom = n - 1;
        cy = static_cast<float>(n) - h / 2;
    }
    ZoomWindow out;
    out.navigator = nav;
    out.source = {trunc(static_cast<float>(nav.left) * sx), trunc(static_cast<float>(nav.top) * sy),
                  trunc(static_cast<float>(nav.right) * sx),
                  trunc(static_cast<float>(nav.bottom) * sy)};
    out.centre_x = cx;
    out.centre_y = cy;
    out.display_width = kDisplayWidth;
    out.display_height = s;
    return out;
}

// Position 0 gives exactly 1, which the comparisons with 1.0f elsewhere rely on; position 3 gives
// 2 and position 15 gives 4.
float ZoomFactorFor(int position) {
    return std::sqrt(static_cast<float>(position + 1));
}

// -1 means no speed and passes through. Other values are hundredths of a km/h: 499 truncates to 4
// and shows 0, while 10000 shows 100, or 62 in miles. The threshold is applied in km/h, so in
// miles the lowest figure above 0 is 3.
int SpeedToShow(int speed, int unit_flag) {
    if (speed == -1) {
        return -1;
    }
    const int kmh = trunc(static_cast<float>(speed) * kKmhPerUnit);
    if (kmh < kSlowestShownKmh) {
        return 0;
    }
    return unit_flag != 0 ? static_cast<int>(kmh * kMilesPerKm) : kmh;
}

// Compares before adding, so the sum cannot wrap: 0xEEEEEEEE goes to 0xFFFFFFFF, and anything
// higher is set to that top.
uint32_t VolumeUp(uint32_t volume) {
    return volume > kVolumeTop ? 0xFFFFFFFF : volume + kVolumeStep;
}

uint32_t VolumeDown(uint32_t volume) {
    return volume < kVolumeStep ? 0 : volume - kVolumeStep;
}

// Stamps the end notice with this relay's number, which OnMessage compares with the current
// relay's to tell an old player's end from the present one's. Other messages pass unchanged.
desktop::Message PlayerMessages::numbered(const desktop::Message &message) const {
    desktop::Message out = message;
    if (out.id == desktop::WM_KX_END) {
        out.wparam = number_;
    }
    return out;
}

// The target is loaded once, so the null check and the call see the same one even if it is changed
// in between.
void PlayerMessages::post(const desktop::Message &message) {
    if (desktop::MessageTarget *to = to_.load(); to != nullptr) {
        to->post(numbered(message));
    }
}

intptr_t PlayerMessages::send(const desktop::Message &message) {
    desktop::MessageTarget *to = to_.load();
    return to != nullptr ? to->send(numbered(message)) : 0;
}

// Helpers left null are replaced by do-nothing members, so later code calls them without a check.
// view, sliders, make_player, card_root and notifier get no such replacement and must be supplied.
MainController::MainController(const Config &config, RecordingList &list)
    : config_(config),
      list_(list),
      values_(config.values != nullptr ? *config.values : playback::PictureValues::process()) {
    if (config_.views == nullptr) {
        config_.views = &no_views_;
    }
    if (config_.map == nullptr) {
        config_.map = &no_map_;
    }
    if (config_.avi == nullptr) {
        config_.avi = &no_avi_;
    }
    if (config_.settings == nullptr) {
        config_.settings = &no_settings_;
    }
    if (config_.full_screen == nullptr) {
        config_.full_screen = &no_full_screen_;
    }
}

// The player holds a raw pointer to the relay in player_messages_, so it goes first, whatever the
// order of the members.
MainController::~MainController() {
    player_.reset();
}

void MainController::SetPlayerOwner(desktop::MessageTarget *owner) {
    if (player_messages_) {
        player_messages_->set_target(owner);
    }
}

desktop::MessageTarget *MainController::player_owner() const {
    return player_messages_ ? player_messages_->target() : nullptr;
}

bool MainController::player_idle() const {
    return load_state() == PLAY_IDLE;
}

void MainController::redraw_when_idle() {
    if (player_ && player_idle()) {
        player_->RedrawFrame();
    }
}

// Hands the video area from the list's still preview back to the player. Play and both steps call
// it before the player draws.
void MainController::preview_clean_up() {
    if (list_.preview_flag()) {
        config_.view->ClosePreview();
        list_.set_preview_flag(false);
        config_.view->ShowPlayer(player_.get());
    }
}

void MainController::set_zoom_one() {
    values_.set_zoom_factor(1.0f);
    config_.sliders.zoom->SetPosTo(0);
    controls_.avi_enabled = true;
}

// ---- messages and keys

intptr_t MainController::OnMessage(const desktop::Message &m) {
    switch (m.id) {
        case desktop::WM_KX_PROGRESS:
            OnProgress(m.wparam, m.lparam);
            return 0;
        case desktop::WM_KX_SEEK:
            // Playing or paused, the player shows the new place and stays there until Play.
            if (player_) {
                player_->set_seek_target(static_cast<uint32_t>(m.wparam));
                g_nPlayState.store(PLAY_SEEK, std::memory_order_relaxed);
            }
            return 0;
        case desktop::WM_KX_SHARPNESS:
            playback::PictureFilters::process().set_sharpness(static_cast<int>(m.wparam));
            redraw_when_idle();
            return 0;
        case desktop::WM_KX_BRIGHTNESS:
            playback::PictureFilters::process().set_brightness_level(static_cast<int>(m.wparam));
            playback::PictureFilters::process().BuildBrightnessTable();
            redraw_when_idle();
            return 0;
        case desktop::WM_KX_ZOOM:
            values_.set_zoom_factor(ZoomFactorFor(static_cast<int>(m.wparam)));
            controls_.avi_enabled = values_.zoom_factor() == 1.0f;
            config_.view->ControlsChanged();
            UpdateZoomWindow();
            redraw_when_idle();
            return 0;
        case desktop::WM_KX_END:
            // One end per recording: a notice still queued from a player that has gone (the
            // step that ends an export reads past the end once more) moves no further row.
            if (player_messages_ && m.wparam == player_messages_->number()) {
                OnEnd();
            }
            return 0;
        case desktop::WM_KX_GPS:
            config_.map->GpsPosition(m.wparam, m.lparam);
            return 0;
        case desktop::WM_KX_GETFIRSTFIX:
            return config_.map->FirstFix(m.wparam, m.lparam);
        default:
            return 0;
    }
}

// Enter returns true without an action, while the arrow keys act and still return false, so the
// result does not tell whether anything was done.
bool MainController::KeyDown(Key key) {
    switch (key) {
        case Key::Enter:
            return true;
        case Key::Space:
            if (space_toggle_ == 0) {
                PlayAction();
            } else {
                PauseAction();
            }
            space_toggle_ = space_toggle_ == 0 ? 1 : 0;
            return true;
        case Key::Left:
            StepBackward();
            return false;
        case Key::Right:
            StepForward();
            return false;
        case Key::Up:
        case Key::Down:
            if (player_ && player_->audio_output() != nullptr &&
                !player_->audio_output()->paused()) {
                ChangeVolume(key == Key::Up);
            }
            return false;
        case Key::Escape:
        case Key::Other:
            return false;
    }
    return false;
}

// The flag belongs to the caller and is cleared here, so one click gives one true and at most one
// redraw.
bool MainController::PanelReported(int &click_flag) {
    if (click_flag == 0) {
        return false;
    }
    click_flag = 0;
    redraw_when_idle();
    return true;
}

void MainController::ChangeVolume(bool up) {
    playback::CAudioOut &audio = *player_->audio_output();
    // An output that is not open reads as volume 0.
    const uint32_t volume = audio.GetVolume();
    const uint32_t next = up ? VolumeUp(volume) : VolumeDown(volume);
    if (audio.SetVolume(next)) {
        last_volume_ = next;
    }
    config_.view->FocusDialog();
}

// ---- progress, speed and the G-sensor data

void MainController::OnProgress(intptr_t position, intptr_t total) {
    ui::SliderModel &progress = *config_.sliders.progress;
    // The slider's own range_max serves as the remembered total, so the range is set only when the
    // total changes. A total of 0 leaves the old one. Milliseconds become whole seconds by
    // division: 61999 gives 61.
    if (total != 0 && total != progress.range_max) {
        progress.SetRangeTo(static_cast<int>(total));
        progress.SetSelectionTo(static_cast<int>(total));
        config_.views->SetTotalSeconds(static_cast<uint32_t>(total / 1000));
    }
    progress.SetPosTo(static_cast<int>(position));
    config_.views->ShowPosition(static_cast<uint32_t>(position), car_type_flag_ != 0);
    const int speed = player_ ? player_->current_speed() : -1;
    if (speed != last_shown_speed_) {
        last_shown_speed_ = speed;
        config_.view->InvalidateSpeed();
    }
    UpdateGSensorData();
}

int MainController::SpeedForReadOut() const {
    return SpeedToShow(player_ ? player_->current_speed() : -1, unit_flag_);
}

// Copies the process-wide scan results into member buffers and gives the views spans over them, so
// the spans outlast this call and hold until the next update overwrites or resizes the buffers.
// Each span is taken after its buffer's resize, which may move the storage. With no chunk yet the
// views are left alone.
void MainController::UpdateGSensorData() {
    const playback::ScanResults &scan = playback::ScanResults::process();
    // The scan publishes at most its table's chunks; the copies never run past the buffers.
    const int chunks = std::min(scan.count(), playback::ScanResults::kMaxGpsChunks);
    if (chunks < 1) {
        return;
    }
    const size_t samples = static_cast<size_t>(chunks) * playback::ScanResults::kSamplesPerChunk;
    gsensor_times_.resize(static_cast<size_t>(chunks));
    for (int i = 0; i < chunks; ++i) {
        gsensor_times_[static_cast<size_t>(i)] = scan.gps_time(i);
    }
    GSensorData data;
    data.times = gsensor_times_;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<int32_t> &out = gsensor_axes_[static_cast<size_t>(axis)];
        out.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            out[i] = scan.sample(axis, static_cast<int>(i));
        }
        data.axes[axis] = out;
    }
    data.start = 0;
    data.end = static_cast<uint32_t>(config_.sliders.progress->range_max);
    config_.views->SetData(data);
}

// ---- the play routine and the end of a recording

void MainController::PlayListRow() {
    MainView &view = *config_.view;
    view.RedrawVideoNow();
    view.SetBusy(true, false);
    // The view lets go of the old player before it is destroyed, and the player goes before its
    // relay, which is replaced further down.
    view.ShowPlayer(nullptr);
    player_.reset();
    desktop::sleep_ms(kAfterDeleteMs);
    player_ = config_.make_player();
    // The count rises with each player: while player 3 is current, an end notice numbered 2 is
    // ignored.
    player_messages_ = std::make_unique<PlayerMessages>(config_.owner, ++players_made_);
    player_->set_owner(player_messages_.get());
    player_->set_output_window(config_.output_window);
    player_->set_layout_type(layout_type_);
    view.ShowPlayer(player_.get());
    const int row = list_.current_row();
    // The row is tested before it is used as an index. If it is out of range or the file does not
    // open, the new player stays in place without a recording and the button states keep their
    // former values.
    if (row < 0 || static_cast<size_t>(row) >= list_.rows().size() ||
        !player_->OpenRecording(list_.rows()[static_cast<size_t>(row)].path(), true)) {
        view.SetBusy(false, false);
        return;
    }
    // buttons_by_channel checks a mode button but unchecks none, so all marks are cleared first.
    for (ButtonState &mode : controls_.modes) {
        mode.checked = false;
    }
    controls_.flip.checked = false;
    controls_.reverse.checked = false;
    // The zoom rectangles depend on the player's display mode, so a zoom carried over is worked
    // out again once the recording is open.
    if (values_.zoom_factor() != 1.0f) {
        UpdateZoomWindow();
    }
    buttons_by_channel(player_->channel_mode());
    view.ControlsChanged();

    view.EnsureRowVisible(row);
    unit_flag_ = player_->speed_unit();
    car_type_flag_ = player_->car_type();
    config_.map->RecordingOpened(*player_);

    ui::SliderModel &progress = *config_.sliders.progress;
    progress.EnableSlider(true);
    progress.SetPosTo(kFirstProgressPosition);
    // The times are in seconds and the marker in milliseconds: an event 10 s after the start gives
    // 10 * 1000 + 500 = 10500. An event time of 0 means there is none.
    if (player_->event_time() != 0) {
        const uint32_t marker =
            (player_->event_time() - player_->start_time()) * 1000 + kEventMarkerOffsetMs;
        player_->set_audio_start_position(marker);
        progress.SetMarkerTo(static_cast<int>(marker));
    } else {
        player_->set_audio_start_position(0);
        progress.ClearMarker();
    }
    view.SetBusy(false, false);
}

// Sets the button states for the recording's channels: with both channels all layouts are enabled
// and the chosen one is checked, channel 1 leaves only button index 3, and channel 0 or 2 only
// index 4. Another value changes nothing. The caller unchecks the modes beforehand and calls
// ControlsChanged afterwards.
void MainController::buttons_by_channel(int channel) {
    ControlStates &c = controls_;
    const bool zoom_one = values_.zoom_factor() == 1.0f;
    if (channel == kChannelBoth) {
        for (ButtonState &mode : c.modes) {
            mode.enabled = true;
        }
        c.flip.enabled = c.reverse.enabled = true;
        if (layout_type_ == kLayoutMode4) {
            UpdateZoomWindow();
            c.flip.enabled = c.reverse.enabled = false;
            c.modes[kLayoutMode4].checked = true;
            c.zoom_shown = true;
            c.avi_enabled = zoom_one;
        } else if (layout_type_ >= 0 && layout_type_ < static_cast<int>(c.modes.size())) {
            c.modes[static_cast<size_t>(layout_type_)].checked = true;
            c.zoom_shown = false;
            // The zoom slider goes out of sight: the zoom goes back to 1 with it, or an export
            // started here would stop at its first picture.
            if (!zoom_one) {
                set_zoom_one();
            }
        }
    } else if (channel == kChannelMain) {
        for (size_t i = 0; i < 3; ++i) {
            c.modes[i].enabled = false;
        }
        // The mirror buttons are disabled in this case, so both mirrors are cleared; otherwise one
        // set earlier would stay on with no button to undo it.
        values_.set_flip(false);
        values_.set_reverse(false);
        c.flip.enabled = c.reverse.enabled = false;
        c.modes[4].enabled = false;
        c.modes[3].enabled = true;
        c.modes[3].checked = true;
        c.zoom_shown = true;
        c.avi_enabled = zoom_one;
    } else if (channel == 0 || channel == kChannelSecond) {
        for (size_t i = 0; i < 4; ++i) {
            c.modes[i].enabled = false;
        }
        c.flip.enabled = c.reverse.enabled = true;
        c.modes[4].enabled = true;
        c.modes[4].checked = true;
        c.zoom_shown = false;
        if (!zoom_one) {
            set_zoom_one();
        }
    }
}

void MainController::OnEnd() {
    // Playback runs up the list towards row 0: the end of row 4 starts row 3, and after row 0, or
    // with no current row, it stops. The model moves first because PlayListRow reads the row from
    // it.
    if (exporting_) {
        PauseAction();
    }
    const int row = list_.current_row();
    if (row <= 0) {
        return;
    }
    list_.MoveToPreviousRow();
    config_.view->FillVideoBlack();
    config_.view->SelectListRow(row - 1);
    PlayListRow();
    PlayAction();
    config_.view->FocusDialog();
}

// ---- transport

void MainController::PauseAction() {
    // Ending an export has an order: the flags are cleared, the playback thread gets time to take
    // that in, and only then is the player paused and moved on one picture. exporting_ is cleared
    // first, so a further call is a plain pause.
    if (exporting_) {
        exporting_ = false;
        config_.avi->ClearExportFlag();
        desktop::sleep_ms(kAfterExportPauseMs);
        if (player_ && player_->playback_running()) {
            player_->Pause();
        }
        StepForward();
    } else if (player_ && player_->playback_running()) {
        player_->Pause();
    }
    config_.view->FocusDialog();
}

void MainController::PlayAction() {
    if (player_) {
        preview_clean_up();
        player_->Play();
        NonClientPaint();
    }
    config_.view->FocusDialog();
}

void MainController::StepForward() {
    // With an empty ring there is no picture to step to, so only the focus is restored.
    if (player_ && player_->ring().fill_count() > 0) {
        preview_clean_up();
        player_->StepFrame(false);
    }
    config_.view->FocusDialog();
}

void MainController::StepBackward() {
    config_.view->SetBusy(true, true);
    if (player_) {
        preview_clean_up();
        player_->StepFrame(true);
    }
    config_.view->SetBusy(false, true);
    config_.view->FocusDialog();
}

void MainController::NonClientPaint() {
    // Drawn from back to front: the skin, then the video, then the preview, if flagged, over the
    // black fill that RedrawVideo makes.
    config_.view->RepaintSkin();
    RedrawVideo();
    if (list_.preview_flag()) {
        config_.view->DrawPreview();
    }
}

bool MainController::RedrawVideo() {
    if (!player_) {
        return false;
    }
    config_.view->FillVideoBlack();
    config_.view->ShowPlayer(player_.get());
    player_->RedrawFrame();
    return true;
}

void MainController::CleanUp() {
    if (exporting_) {
        PauseAction();
    }
    // Same order as in PlayListRow: view, player, relay. An end notice still queued after this
    // finds no relay and is dropped.
    config_.view->ShowPlayer(nullptr);
    player_.reset();
    player_messages_.reset();
}

// ---- the other buttons

bool MainController::Command(int id) {
    for (size_t i = 0; i < kModeButtons.size(); ++i) {
        if (id == kModeButtons[i]) {
            LayoutButton(static_cast<int>(i));
            return true;
        }
    }
    switch (id) {
        case kButtonStepBack:
            StepBackward();
            return true;
        case kButtonPause:
            PauseAction();
            return true;
        case kButtonPlay:
            PlayAction();
            return true;
        case kButtonStepForward:
            StepForward();
            return true;
        case kButtonFlip:
        case kButtonReverse:
            ToggleMirror(id == kButtonFlip);
            return true;
        case kButtonDefault:
            DefaultPictureSettings();
            return true;
        case kButtonConfig:
            Settings();
            return true;
        case kButtonOpen:
            Open();
            return true;
        case kButtonAvi:
            ConvertAvi();
            return true;
        case kButtonAbout:
            config_.avi->ShowAbout();
            return true;
        case kButtonMaximise:
        case kButtonFull:
            FullScreen();
            return true;
        default:
            return false;
    }
}

void MainController::LayoutButton(int layout) {
    // The layout stays fixed while an export runs. It is stored here as well as in the player,
    // since PlayListRow gives it to the next player.
    if (!player_ || exporting_) {
        return;
    }
    player_->set_layout_type(layout);
    layout_type_ = layout;
    ControlStates &c = controls_;
    for (size_t i = 0; i < c.modes.size(); ++i) {
        c.modes[i].checked = static_cast<int>(i) == layout;
    }
    if (layout == kLayoutMode4) {
        c.flip.enabled = c.reverse.enabled = false;
        c.zoom_shown = true;
        c.avi_enabled = values_.zoom_factor() == 1.0f;
        config_.view->ControlsChanged();
        UpdateZoomWindow();
    } else {
        c.flip.enabled = c.reverse.enabled = true;
        c.zoom_shown = false;
        if (values_.zoom_factor() != 1.0f) {
            set_zoom_one();
        }
        config_.view->ControlsChanged();
    }
    player_->RedrawFrame();
    if (layout >= kLayoutMode4) {
        list_.set_preview_flag(false);
    }
}

void MainController::ToggleMirror(bool flip) {
    if (flip) {
        values_.set_flip(!values_.flip());
    } else {
        values_.set_reverse(!values_.reverse());
    }
    if (player_) {
        player_->RedrawFrame();
    }
    if (list_.preview_flag()) {
        config_.view->DrawPreview();
    }
}

void MainController::DefaultPictureSettings() {
    playback::PictureFilters &filters = playback::PictureFilters::process();
    filters.set_brightness_level(kInitialBrightness);
    filters.reset_sharpness();
    config_.sliders.brightness->SetPosTo(kInitialBrightness);
    config_.sliders.sharpness->SetPosTo(kInitialSharpness);
    filters.BuildBrightnessTable();
    redraw_when_idle();
}

void MainController::Settings() {
    if (FindCardRoot(*config_.card_root) != 0) {
        config_.settings->RunModal();
        config_.view->FocusDialog();
    } else {
        config_.notifier->show(kTextInsertSkyrondeltaCard);
    }
}

void MainController::Open() {
    // Unlike PauseAction, this drops the export without stepping to a picture. The wait follows
    // whether or not an export was running.
    if (exporting_) {
        exporting_ = false;
        config_.avi->ClearExportFlag();
    }
    desktop::sleep_ms(kAfterExportPauseMs);
    list_.set_preview_flag(false);
    if (player_ && !player_idle()) {
        player_->Pause();
    }
    const std::string preselect = config_.card_root->empty() ? std::string() : list_.folder();
    const std::optional<std::string> chosen = config_.view->BrowseForFolder(preselect);
    // A cancelled choice falls back to the folder already listed, which is then opened again; with
    // no folder at all the list stays as it is.
    const std::string folder = chosen.value_or(list_.folder());
    if (!folder.empty()) {
        config_.view->ListWillRefresh();
        list_.OpenFolder(folder);
        config_.view->ListRefreshed();
    }
    config_.view->FocusDialog();
}

void MainController::ConvertAvi() {
    if (exporting_) {
        PauseAction();
        return;
    }
    if (!player_) {
        config_.view->FocusDialog();
        return;
    }
    // exporting_ is still false here, so this is a plain pause. It is set only once the converter
    // accepts, and PlayAction then drives the export.
    PauseAction();
    if (config_.avi->ConvertAvi(*player_)) {
        exporting_ = true;
        PlayAction();
    }
    config_.view->FocusDialog();
}

void MainController::FullScreen() {
    if (!player_) {
        return;
    }
    if (!player_->user_paused()) {
        if (!player_idle()) {
            player_->Pause();
        }
        desktop::sleep_ms(kAfterFullScreenPauseMs);
    }
    const playback::CImageDisplay *display = player_->image_display();
    config_.full_screen->RunModal(*player_, display != nullptr ? display->display_mode() : 0,
                                  player_->layout_type());
    playback::PictureFilters &filters = playback::PictureFilters::process();
    // The filters are shared by the whole process and may have changed in full screen, so the
    // sliders are set from them again.
    config_.sliders.sharpness->SetPosTo(filters.sharpness());
    config_.sliders.brightness->SetPosTo(filters.brightness_level());
    config_.view->RepaintSkin();
    // Points the relay back at the configured owner, in case its target was changed during the
    // modal run.
    SetPlayerOwner(config_.owner);
    if (player_->user_paused()) {
        StepForward();
    }
}

// ---- zoom

void MainController::UpdateZoomWindow() {
    // Without a player or a display, mode 0 is assumed. The corrected centre is written back, so
    // the next zoom starts from where the window really lies and not from a point too near the
    // edge.
    const playback::CImageDisplay *display = player_ ? player_->image_display() : nullptr;
    const ZoomWindow z =
        ComputeZoomWindow(display != nullptr ? display->display_mode() : 0, values_.zoom_factor(),
                          values_.zoom_centre_x(), values_.zoom_centre_y());
    values_.set_display_size(z.display_width, z.display_height);
    values_.set_zoom_navigator(z.navigator);
    values_.set_zoom_source(z.source);
    values_.set_zoom_centre(z.centre_x, z.centre_y);
}

}  // namespace player
