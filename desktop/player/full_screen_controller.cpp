/*
 * Lends the main window's player to the full-screen window and takes it back, while commands go on
 * to the main controller. Enter points the player at this window's picture and then sets the
 * shared full-screen flag; give_back clears the flag and restores the main picture for both ways
 * out. The player is fetched from the main controller at each use and may be null.
 */
#include "desktop/player/full_screen_controller.h"

#include "desktop/playback/image_display.h"
#include "desktop/player/main_layout.h"

namespace player {

FullScreenController::FullScreenController(const Config &config)
    : config_(config),
      values_(config.values != nullptr ? *config.values : playback::PictureValues::process()) {}

bool FullScreenController::KeyDown(Key key) {
    switch (key) {
        case Key::Space:
            // The choice rests on the shared toggle, not on the player's state: 1 pauses and
            // leaves 0, any other value plays and leaves 1.
            if (*config_.space_toggle == 1) {
                config_.main->PauseAction();
                *config_.space_toggle = 0;
            } else {
                config_.main->PlayAction();
                *config_.space_toggle = 1;
            }
            return true;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
            config_.main->KeyDown(key);
            // False although the key was acted on, so the focused control receives the arrow too.
            return false;
        case Key::Escape:
        case Key::Enter:
        case Key::Other:
            return false;
    }
    return false;
}

void FullScreenController::give_back() {
    values_.set_full_screen(false);
    if (playback::CVeskPlayer *player = config_.main->player()) {
        player->set_output_window(config_.main_picture);
    }
}

void FullScreenController::Exit() {
    give_back();
}

bool FullScreenController::ExitAndResume() {
    // The flag makes a repeated call harmless: once one exit has cleared it, a second neither
    // gives the player back nor resumes playback again.
    if (!values_.full_screen()) {
        return false;
    }
    give_back();
    last_speed_ = -1;
    config_.main->PlayAction();
    return true;
}

void FullScreenController::Enter(int display_mode, int layout) {
    set_mode(display_mode, layout);
    TakePlayer();
    values_.set_full_screen(true);
}

void FullScreenController::TakePlayer() {
    if (playback::CVeskPlayer *player = config_.main->player()) {
        player->set_output_window(config_.picture);
        config_.main->SetPlayerOwner(config_.owner);
    }
}

void FullScreenController::OnMessage(const desktop::Message &message) {
    switch (message.id) {
        case desktop::WM_KX_SHARPNESS:
        case desktop::WM_KX_BRIGHTNESS:
            config_.main->OnMessage(message);
            return;
        case desktop::WM_KX_END: {
            config_.main->OnMessage(message);
            // Fetched after the main controller has handled the end, so the mode, layout and
            // output window are set from the player as it stands then.
            playback::CVeskPlayer *player = config_.main->player();
            if (player == nullptr) {
                return;
            }
            const playback::CImageDisplay *display = player->image_display();
            set_mode(display != nullptr ? display->display_mode() : 0, player->layout_type());
            TakePlayer();
            return;
        }
        default:
            return;
    }
}

std::optional<int> FullScreenController::SpeedChanged() {
    playback::CVeskPlayer *player = config_.main->player();
    if (player == nullptr) {
        return std::nullopt;
    }
    const int speed = player->current_speed();
    // Compares the player's own speed, before conversion: readings of 50, 50, 51 give a value,
    // nothing, then a value.
    if (speed == last_speed_) {
        return std::nullopt;
    }
    last_speed_ = speed;
    return SpeedToShow(speed, config_.main->unit_flag());
}

void FullScreenController::DefaultPictureSettings() {
    config_.main->Command(kButtonDefault);
}

}  // namespace player
