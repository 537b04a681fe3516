/*
 * Plays one recording in a modal popup and lets the user pause, step and seek it. Showing the
 * dialog triggers OnInitDialog, which lays out the controls, then creates the player, connects it
 * to them and starts it. Button clicks go to the player through Transport, while progress, seek
 * and redraw messages arrive in the popup's queue and are handled by OnMessage. The play state is
 * a global shared with the player: it is read here before a pause and set here for a seek.
 * EndPlayer undoes the connections before the player is destroyed.
 */
#include "desktop/tracker/dialog_video.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>

#include <sstream>

#include "desktop/playback/image_display.h"
#include "desktop/playback/play_state.h"
#include "desktop/ui/controls/bitmaps.h"
#include "platform/desktop/audio_device.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/text.h"

namespace tracker {

namespace {

// The static's own font (bold, a 15-pixel line) and the backgrounds of its styles.
constexpr int kStaticFontPixels = 15;
constexpr uint32_t kStyle1Background = 0x00201705;  // RGB(5, 23, 32)
constexpr uint32_t kStyle0TextColour = 0x00323232;  // RGB(50, 50, 50)

// The popup's layout.
constexpr int kButtonWidth = 39;
constexpr int kButtonHeight = 23;
// Four buttons of 39 pixels side by side. In the 533-pixel popup the row starts at (533 - 156) / 2
// = 188, just right of the status line, which ends at 10 + 170 = 180.
constexpr int kButtonRowWidth = 156;
constexpr int kRowFromBottom = 38;
constexpr int kSliderFromBottom = 65;
constexpr int kSliderHeight = 21;
constexpr int kSliderThumbWidth = 16;
constexpr int kSliderExtraWidth = 14;
constexpr int kSliderRange = 1000;
constexpr int kStatusWidth = 170;
constexpr int kStatusHeight = 35;
constexpr int kStatusStyle = 2;
const wxPoint kTitleAt{10, 6};
const wxRect kCloseRect{kPopupWidth - 27, 4, 21, 21};
// The room the player path has in the ANSI code page.
constexpr size_t kPathBytes = 4096;
// Pauses that let the playback thread see a pause before a step or the player's end.
constexpr uint32_t kStepPauseMs = 20;
constexpr uint32_t kEndPauseMs = 50;

struct ButtonSkin {
    int id, normal, hover, pressed;
};
// Table order is screen order from the left. The loop in OnInitDialog runs over four rows and the
// row width is fixed for four, so a further button means changing all three.
constexpr ButtonSkin kButtons[] = {
    {CDialogVIDEO::kIdStepBack, 137, 138, 138},
    {CDialogVIDEO::kIdPause, 139, 140, 140},
    {CDialogVIDEO::kIdPlay, 141, 142, 142},
    {CDialogVIDEO::kIdStepForward, 143, 136, 136},
};

// The part of a path after its last separator.
std::string FileNameOf(const std::string &path) {
    // Empty parts are passed over, so a trailing separator does not blank the name: "a/b/" gives
    // "b". A path of separators alone gives an empty name.
    std::string name;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        if (!part.empty()) {
            name = part;
        }
    }
    return name;
}

int PlayState() {
    return g_nPlayState.load(std::memory_order_relaxed);
}

}  // namespace

void TrackerStatic::SetText(const std::string &text) {
    if (text != text_) {
        text_ = text;
        Refresh(false);
    }
}

void TrackerStatic::PaintCanvas(desktop::Canvas &canvas) {
    desktop::TextStyle text_style;
    text_style.colour = desktop::kWhite;
    text_style.across = desktop::HAlign::Left;
    text_style.down = desktop::VAlign::Top;
    if (style == 1) {
        canvas.fill(ui::FromColorRef(kStyle1Background));
    } else if (style == 2) {
        canvas.fill(ui::FromColorRef(kPopupColour));
    } else if (style == 0) {
        text_style.colour = ui::FromColorRef(kStyle0TextColour);
    }
    // Several lines from the top left; a tab, which is not expanded, stands as one blank.
    std::istringstream lines(text_);
    int top = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string shown;
        for (const char c : line) {
            shown += c == '\t' ? ' ' : c;
        }
        // Each line takes 17 pixels, so lines start at 0, 17 and 34; the 35-pixel status line has
        // room for two.
        canvas.draw_text(shown, {0, top, canvas.width(), kStaticFontPixels + 2}, kStaticFontPixels,
                         text_style);
        top += kStaticFontPixels + 2;
    }
}

TrackerButton::TrackerButton(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                             const wxSize &size)
    : CKXButton(parent, id, pos, size) {
    // Leaving out Skip() ends a wxWidgets key event at this handler. The hook event comes before
    // the others and would otherwise travel up to the dialog, where Escape closes it.
    auto swallow = [](wxKeyEvent &) {};
    Bind(wxEVT_CHAR_HOOK, swallow);
    Bind(wxEVT_KEY_DOWN, swallow);
    Bind(wxEVT_CHAR, swallow);
}

void TrackerButton::PaintCanvas(desktop::Canvas &canvas) {
    // Neither a pressed nor a disabled image: what the mouse hovers over is lit.
    model().DrawItem(canvas, true, false);
}

CDialogVIDEO::CDialogVIDEO(wxWindow *parent, desktop::Notifier &notifier, std::string path)
    : wxDialog(parent, wxID_ANY, "ZRTracker", wxDefaultPosition, wxSize(kPopupWidth, kPopupHeight),
               wxBORDER_NONE),
      notifier_(notifier),
      path_(std::move(path)),
      messages_(*this, [this](const desktop::Message &m) { return OnMessage(m); }) {
    SetClientSize(kPopupWidth, kPopupHeight);
    // The plain title takes the dialog's shell font; the drawn texts are the canvas's.
    SetFont(ui::DialogFont());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(3, 3, 2));
    Bind(wxEVT_PAINT, &CDialogVIDEO::OnPaint, this);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent &) { OnInitDialog(); });
    ui::EnableClientDrag(*this);
    CentreOnParent();
}

CDialogVIDEO::~CDialogVIDEO() {
    // Runs while the child windows still exist, since the base class destroys them afterwards;
    // EndPlayer uses the picture and the slider.
    EndPlayer();
}

void CDialogVIDEO::OnInitDialog() {
    // A caption-less dialog has no size of its own until it is shown: it is given its template's.
    SetMinClientSize(wxSize(kPopupWidth, kPopupHeight));
    SetClientSize(kPopupWidth, kPopupHeight);
    const wxSize size(kPopupWidth, kPopupHeight);
    auto *title = new wxStaticText(this, kIdTitle, wxString::FromUTF8(FileNameOf(path_)), kTitleAt);
    title->SetForegroundColour(*wxWHITE);

    for (int i = 0; i < 4; ++i) {
        const ButtonSkin &skin = kButtons[i];
        auto *button = new TrackerButton(
            this, skin.id,
            wxPoint((size.x - kButtonRowWidth) / 2 + i * kButtonWidth, size.y - kRowFromBottom),
            wxSize(kButtonWidth, kButtonHeight));
        button->SetBitmaps(skin.normal, skin.hover, skin.pressed);
    }
    auto *close = new TrackerButton(this, kIdClose, kCloseRect.GetPosition(), kCloseRect.GetSize());
    close->SetBitmaps(144, 145, 145);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { EndModal(wxID_CANCEL); }, kIdClose);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent &) {
            Transport([this] {
                if (player_ && player_->frame_reader().is_open() && PlayState() != PLAY_IDLE) {
                    player_->Pause();
                }
            });
        },
        kIdPause);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent &) {
            Transport([this] {
                if (player_ && player_->ring().write_index() > 0) {
                    player_->Play();
                }
            });
        },
        kIdPlay);
    // Copied into both handlers, as it is local to this method. Only the forward step asks for a
    // filled ring; a backward one goes to the player whatever the ring holds.
    auto step = [this](bool backward) {
        Transport([this, backward] {
            if (!player_ || (!backward && player_->ring().fill_count() <= 0)) {
                return;
            }
            if (PlayState() != PLAY_IDLE) {
                player_->Pause();
            }
            desktop::desktop_clock().sleep_ms(kStepPauseMs);
            player_->StepFrame(backward);
        });
    };
    Bind(
        wxEVT_BUTTON, [step](wxCommandEvent &) { step(true); }, kIdStepBack);
    Bind(
        wxEVT_BUTTON, [step](wxCommandEvent &) { step(false); }, kIdStepForward);

    // The slider is made at its final width once the skin tells the channel length.
    slider_ = new ui::CKXSliderCtrl(this, kIdSlider, wxPoint(0, 0),
                                    wxSize(kSliderThumbWidth, kSliderHeight), &messages());
    slider_->model().variant = ui::SliderVariant::kTracker;
    slider_->model().kind = ui::kSliderSeek;
    slider_->SetSkin(ui::kTrackerChannelBitmap, kSliderThumbWidth, kSliderHeight);
    const int slider_width = slider_->model().channel_length + kSliderExtraWidth;
    slider_->SetSize((size.x - slider_width) / 2, size.y - kSliderFromBottom, slider_width,
                     kSliderHeight);
    // Holds only until the first progress message with a total, when OnProgress replaces it with
    // that number of milliseconds.
    slider_->SetRangeTo(kSliderRange);
    slider_->SetSelectionTo(kSliderRange);
    slider_->EnableSlider(true);

    status_ = new TrackerStatic(this, kIdStatus, wxPoint(10, size.y - kRowFromBottom),
                                wxSize(kStatusWidth, kStatusHeight));
    status_->style = kStatusStyle;
    status_->SetText(std::string(kInitialStatusText));

    picture_ = new ui::PictureWindow(this, kIdPicture, ui::Origin(kPopupPictureRect),
                                     ui::Extent(kPopupPictureRect));

    char ansi_path[kPathBytes];
    desktop::CopyAsAnsi(ansi_path, path_);
    playback::CVeskPlayer::Config config;
    config.rules = playback::kTrackerRules;
    config.notifier = &notifier_;
    config.make_display = [this] {
        playback::CImageDisplay::Options options;
        options.variant = playback::CImageDisplay::Variant::Tracker;
        options.owner = &messages();
        return std::make_unique<playback::CImageDisplay>(options);
    };
    config.make_audio_device = [] { return desktop::MakeSdlAudioDevice(); };
    player_ = std::make_unique<playback::CVeskPlayer>(config);
    playback::CVeskPlayer *player = player_.get();
    // The queue, the window and the scan starter are in place before OpenRecording, so nothing the
    // player does while opening lacks its target. The starter asks for the channels and the start
    // time when it is called, not now, as no recording is open yet.
    player->set_owner(&messages());
    player->set_output_window(picture_);
    player->set_scan_starter([this, player](const std::string &path) {
        scan_.Start(path, player->two_channel() != 0, player->start_time());
    });
    picture_->set_source(player->image_display());
    if (!player->OpenRecording(ansi_path, true)) {
        notifier_.show(std::string(kLoadingFailText));
        // This runs while the dialog is still being shown, before its modal loop, so the end is
        // queued for the loop to carry out. The player stays and is taken down by the destructor.
        CallAfter([this] { EndModal(wxID_CANCEL); });
        return;
    }
    slider_->SetPosTo(1);
    // The times count in seconds and the slider in milliseconds; the 500 puts the marker in the
    // middle of the event's second, so an event 12 seconds in lands at 12500. An event time of 0
    // sets no marker.
    if (player->event_time() != 0) {
        slider_->SetMarkerTo(
            static_cast<int>((player->event_time() - player->start_time()) * 1000u + 500u));
    }
    player->Play();
}

template <class Action>
void CDialogVIDEO::Transport(Action action) {
    // The action runs to its end on this thread before input is taken again, a step's wait
    // included. A return inside the action leaves only the action, so the popup is enabled again
    // on that path too.
    Enable(false);
    action();
    Enable(true);
}

intptr_t CDialogVIDEO::OnMessage(const desktop::Message &message) {
    switch (message.id) {
        case desktop::WM_KX_PROGRESS:
            OnProgress(static_cast<uint32_t>(message.wparam),
                       static_cast<uint32_t>(message.lparam));
            break;
        case desktop::WM_KX_SEEK:
            if (player_) {
                // A seek is handed over as state: the player gets the target and the global play
                // state turns to PLAY_SEEK. Nothing here waits for it to be carried out, and
                // without a player the message is dropped.
                player_->set_seek_target(static_cast<uint32_t>(message.wparam));
                g_nPlayState.store(PLAY_SEEK, std::memory_order_relaxed);
            }
            break;
        case playback::WM_KX_REDRAW:
            if (picture_ != nullptr) {
                picture_->Redraw();
            }
            break;
        default:
            break;
    }
    return 0;
}

void CDialogVIDEO::OnProgress(uint32_t msec, uint32_t total_msec) {
    if (slider_ == nullptr || status_ == nullptr) {
        return;
    }
    ui::SliderModel &slider = slider_->model();
    // The first total, say 60000, widens range and selection from 1000 to 60000; later messages
    // with the same total skip this. A total of 0 keeps the range as it is.
    if (total_msec != 0 && static_cast<int>(total_msec) != slider.range_max) {
        slider_->SetRangeTo(static_cast<int>(total_msec));
        slider_->SetSelectionTo(static_cast<int>(total_msec));
    }
    // The thumb stays under the user's hand during a drag, while the status line below goes on
    // following the playback.
    if (static_cast<int>(msec) != slider.position && slider.enabled && !slider.dragging) {
        slider_->SetPosTo(static_cast<int>(msec));
        slider_->Refresh(false);
    }
    status_->SetText(ProgressStatusText(msec, total_msec, player_ ? player_->current_speed() : -1));
}

void CDialogVIDEO::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(3, 3, 2)));
    dc.Clear();
    if (slider_ != nullptr) {
        slider_->Refresh(false);
    }
    if (status_ != nullptr) {
        status_->Refresh(false);
    }
}

// The order matters: playback is paused and given time to see it, the picture lets go of the
// player's display, and only then is the player destroyed. The scan stops after that, when no
// player is left to start another. A second call finds no player and skips the first part.
void CDialogVIDEO::EndPlayer() {
    if (player_) {
        if (PlayState() != PLAY_IDLE) {
            player_->Pause();
        }
        desktop::desktop_clock().sleep_ms(kEndPauseMs);
        if (picture_ != nullptr) {
            picture_->set_source(nullptr);
            player_->set_output_window(nullptr);
        }
        player_.reset();
    }
    scan_.Stop();
    if (slider_ != nullptr) {
        slider_->ReleaseSkin();
    }
}

}  // namespace tracker
