/*
 * Runs record mode and live view as key-polling loops and holds the screen, parking, TV output and
 * battery helpers around them. main_task routes the picture, raises the run flags and starts the
 * workers; each pass then runs timers and gives one key to record_key, whose result tells whether
 * the pass ends with its sleep. Handlers end the mode through flagMain, while nStateApp names what
 * comes next and flagWriteError collects the causes. The exit path stops the workers before
 * settings, log and card are written. The setting default_lcd_on carries the screen state across
 * parking and a power key press.
 */
#include "recorder/record/record.h"

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/board/syslog.h"
#include "recorder/board/wd.h"
#include "recorder/devices/camera.h"
#include "recorder/devices/display.h"
#include "recorder/devices/keys.h"
#include "recorder/devices/sound.h"
#include "recorder/play/play_list.h"
#include "recorder/record/sdrec.h"
#include "recorder/record/tasks.h"

std::atomic<int> flagLCDonoff{0};
std::atomic<uint16_t> g_SndStatusBak{0};

namespace {

constexpr int kKeyPollMs = 50;
constexpr int kPowerHoldReads = 20;
constexpr int kPowerHoldPollMs = 100;
// 50 reads 100 ms apart: live view wants the power key held for 5 s, where record mode wants 2 s.
constexpr int kPreviewPowerHoldReads = 50;
constexpr int kStartPauseMs = 1000;
constexpr int kFrontPauseMs = 100;

constexpr int kSoundAudioOn = 2;
constexpr int kSoundAudioOff = 3;
constexpr int kSoundParkingStart = 4;
constexpr int kSoundParkingEnd = 5;
constexpr int kSoundRefused = 6;
constexpr int kSoundCardButton = 12;

// Ten minutes without movement start parking. To leave it, parking must have lasted more than 6 s
// and the last movement be at most 1 s old.
constexpr int64_t kParkingAfterStillSec = 600;
constexpr int64_t kParkingLeaveAfterSec = 6;
constexpr int64_t kMovementFreshSec = 1;
constexpr int64_t kLcdOffAfterSec = 180;

// The TV encoder's picture register: blanked or shown.
constexpr uint32_t kTvPictureRegister = 0x01C70400;
constexpr uint32_t kTvPictureBlank = 8;
constexpr uint32_t kTvPictureShown = 3;

// A blanked TV picture, remembered by the record-mode thread for the view and TV keys: one for
// one-channel pictures, one for the two-channel view cycle.
struct TvBlanked {
    bool one_channel = false;
    bool two_channel = false;
};

// Both times are widened before the subtraction, so a clock that was set back gives a negative age
// and not a huge one: 100 now against 130 stored is -30, which exceeds no time-out.
int64_t seconds_since(uint32_t then) {
    return static_cast<int64_t>(system_get_time()) - static_cast<int64_t>(then);
}

bool parked() {
    return g_system.nModePark.load() != 0;
}

void input_select(int input) {
    board::ioctl(gVeskDev.load(), VESK_INPUT_SELECT, input);
}

void ccdc_mode(int mode) {
    board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, mode);
}

// OSD off, backlight off, the OSD blanked.
void screen_off() {
    driver_set(VESK_OSD_OFF);
    lcd_backlight(0);
    clear_OSD(1);
}

// The OSD cleared and on, backlight on.
void screen_on() {
    // Cleared before it is switched on, so that its earlier content does not appear; the light
    // comes last.
    clear_OSD(0);
    driver_set(VESK_OSD_ON);
    lcd_backlight(1);
}

// model_id 1..4 capture at VGA or 1280x960 by the settings' video mode.
void capture_size_by_video_mode() {
    const uint32_t model = g_system.model_id.load();
    const int res = g_system.config.videoRes;
    // Even modes capture at VGA and odd ones at 1280x960: videoRes 2 gives VGA, 3 gives 1280x960.
    // A model or mode outside these ranges leaves the capture size as it is.
    if (model >= 1 && model <= 4 && res >= 0 && res <= 5) {
        driver_set(res % 2 == 0 ? VESK_CAPTURE_VGA : VESK_CAPTURE_1280X960);
    }
}

// cur_Ch picks the route: 1 the main picture, 2 the secondary, 3 both. view_port is set along with
// the input, 1 for input 0 and 2 for input 1, because view_cycle and tv_out_key go by it later.
// Another channel value changes neither, but the zoom is still put back to 1.
void route_model9() {
    switch (g_system.cur_Ch.load()) {
        case 1:
            // Tested in order, so the two group checks win over the single models, and a model
            // that matches none gets the plain main route.
            if (is_dual_960_model()) {
                ccdc_mode(2);
                board::console_printf("CCDC_INIT 1280x960\r\n");
            } else if (is_dual_720_model()) {
                ccdc_mode(3);
                board::console_printf("Main Task CCDC_INIT 1280x720\r\n");
            } else if (is_model("KX-Q116J")) {
                ccdc_mode(4);
                board::console_printf("CCDC_INIT 1280x720\r\n");
            } else if (is_model("KX-Q118E")) {
                ccdc_mode(2);
            } else {
                driver_set(VESK_ROUTE_MAIN);
            }
            input_select(0);
            g_system.view_port = 1;
            break;
        case 3:
            driver_set(is_dual_720_model() ? VESK_ROUTE_DUAL_WIDE : VESK_ROUTE_DUAL);
            input_select(0);
            driver_set(VESK_DUAL_START);
            g_system.view_port = 1;
            break;
        case 2:
            driver_set(VESK_ROUTE_SECONDARY);
            g_system.view_port = 2;
            input_select(1);
            break;
        default:
            break;
    }
    g_system.zoom_scale = 1;
    zoom_inout(g_system.video_mode.load(), 1);
}

void set_up_pictures_and_screen() {
    const uint32_t model = g_system.model_id.load();
    const uint32_t options = g_system.config.options;
    // This option comes before the model: with it no picture is routed and only the backlight is
    // switched off. Otherwise models 4 to 9 get a route and a screen, models 1 to 3 a dark screen,
    // and other values nothing.
    if ((options & OPT_NO_LCD) != 0) {
        lcd_backlight(0);
    } else if (model >= 4 && model <= 9) {
        if (model == 9) {
            route_model9();
        } else if (g_system.hw_version.load() == 4) {
            driver_set(VESK_LIVE_VIEW);
        } else {
            driver_set(VESK_ROUTE_MAIN);
            g_system.view_port = 1;
        }
        fill_black_video0_buffer();
        // Starting dark takes both the option and a stored 0. A stored 1, left by parking or a
        // power key while the screen was lit, overrides the option.
        if ((options & OPT_LCD_START_OFF) != 0 && config_word(ConfigWord::default_lcd_on) == 0) {
            screen_off();
        } else {
            clear_OSD(0);
            driver_set(VESK_OSD_ON);
            // The OSD is on either way; the light and its start time change only when it was off
            // and the options let it come on.
            if (flagLCDonoff.load() == 0 && (options & OPT_LCD_KEEP_OFF) == 0) {
                lcd_backlight(1);
                g_system.lcd_start_time = system_get_time();
            }
        }
    } else if (model >= 1 && model <= 3) {
        screen_off();
    }
}

void start_sound() {
    // A pending event skips the sound and the one-second pause, so recording starts sooner, and
    // audio_rec_onoff stays as it was.
    if (g_system.bEvent.load() != 0) {
        return;
    }
    if ((config_word(ConfigWord::sndFlag) & 0x1) != 0) {
        g_system.audio_rec_onoff = 1;
        StartPlayAudioWait(kSoundAudioOn);
    } else {
        g_system.audio_rec_onoff = 0;
        StartPlayAudioWait(kSoundAudioOff);
    }
    board::clock().sleep_ms(kStartPauseMs);
}

// A power key (power input off, clock key, battery discharged) held for 2 s powers down;
// released earlier, the screen comes back.
void power_key(int code) {
    // 1 while the hold is being timed, 0 again after an early release, 2 once power-down is
    // decided.
    gVeskPower = 1;
    // Must be saved before lcd_backlight(0) clears flagLCDonoff: the early-release path below
    // reads it back.
    set_config_word(ConfigWord::default_lcd_on, static_cast<uint16_t>(flagLCDonoff.load()));
    lcd_backlight(0);
    driver_set(VESK_OSD_OFF);
    clear_OSD(1);
    WatchdogReset();
    int reads = 0;
    // The first read with another code ends the wait with reads below 20, which marks an early
    // release.
    while (reads < kPowerHoldReads && getKey() == code) {
        board::clock().sleep_ms(kPowerHoldPollMs);
        ++reads;
    }
    // Does not depend on the length of the hold: on this model, outside parking, even a short
    // clock press ends record mode.
    if (code == KEY_CLOCK && (g_system.config.options & OPT_RTC_CLOCK) != 0 &&
        is_model("TQ-Q112U") && !parked()) {
        flagMain = kFlagStop;
        isBtnRtcInit = 1;
    }
    if (reads < kPowerHoldReads) {
        gVeskPower = 0;
        // Only a screen that was lit before the press comes back, and only on models from 4 up.
        if (g_system.model_id.load() >= 4 && config_word(ConfigWord::default_lcd_on) == 1 &&
            flagLCDonoff.load() == 0) {
            screen_on();
        }
        return;
    }
    dm355_gio_write(GIO_GPS_POWER, 0);
    board::console_printf("Power DOWN!\n");
    gVeskPower = 2;
    flagMain = kFlagStop;
    // Added to the causes already set; main_task passes the upper 16 bits to system_log.
    flagWriteError.fetch_or(code == KEY_BATTERY_LOW ? WRITE_ERROR_BATTERY_LOW
                                                    : WRITE_ERROR_POWER_OFF);
}

void card_button() {
    // sd_card_button has already set the cause and the exit request; what is left is to end this
    // loop.
    if (sd_card_button() != 0) {
        flagMain = kFlagStop;
    }
}

// The view key on a two-channel picture cycles main, secondary, off, main.
void view_cycle(TvBlanked &tv) {
    switch (g_system.view_port.load()) {
        case 1:
            g_system.view_port = 2;
            input_select(1);
            board::console_printf("Back\r\n");
            break;
        case 2:
            // Switching off the backlight does not darken the TV, so its picture is blanked by
            // register, and tv remembers this for tv_out_key.
            if (nFlagTVOUT.load() != 0) {
                DM355_reg_set(kTvPictureBlank, kTvPictureRegister);
                tv.two_channel = true;
            }
            g_system.view_port = 0;
            lcd_backlight(0);
            board::console_printf("Off\r\n");
            // Goes back to the main input while the screen is dark; the next press shows view 1
            // without selecting an input.
            input_select(0);
            driver_set(VESK_OSD_OFF);
            clear_OSD(1);
            break;
        // Reached with view_port 0 and with any value other than 1 or 2, so the cycle always finds
        // its way back to the main picture.
        default:
            if (nFlagTVOUT.load() != 0) {
                DM355_reg_set(kTvPictureShown, kTvPictureRegister);
            }
            fill_black_video0_buffer();
            clear_OSD(0);
            g_system.view_port = 1;
            driver_set(VESK_OSD_ON);
            fill_black_video0_buffer();
            board::console_printf("Front\r\n");
            // The light comes on only after the black fill, the OSD and this pause, so the change
            // of picture happens in the dark.
            board::clock().sleep_ms(kFrontPauseMs);
            lcd_backlight(1);
            tv.two_channel = false;
            break;
    }
}

// The view key; false when the pass ends without its sleep.
bool view_key(TvBlanked &tv) {
    if (parked()) {
        StartPlayAudio(kSoundRefused);
        return true;
    }
    const uint32_t model = g_system.model_id.load();
    // Only model 9 with both channels has views to cycle through; with one channel it goes on to
    // the TV or backlight toggles below.
    if (model == 9 && g_system.cur_Ch.load() == 3) {
        view_cycle(tv);
    } else if (model == 1 || model == 2) {
        driver_set(VESK_OSD_ON);
        driver_set(VESK_LIVE_VIEW);
        lcd_backlight(1);
        // Models 1 and 2 have a live view mode of their own: nStateApp names it and flagMain ends
        // this one.
        nStateApp = VESKPREVIEW;
        flagMain = kFlagStop;
        return false;
    } else if (model == 3) {
        return false;
    } else if (nFlagTVOUT.load() != 0) {
        // Flipped first, then written, so the flag matches what the register was just given. While
        // it is set, tv_out_key moves no one-channel picture.
        tv.one_channel = !tv.one_channel;
        DM355_reg_set(tv.one_channel ? kTvPictureBlank : kTvPictureShown, kTvPictureRegister);
    } else if (flagLCDonoff.load() != 0) {
        screen_off();
    } else {
        screen_on();
    }
    return true;
}

void play_key() {
    if (parked()) {
        StartPlayAudio(kSoundRefused);
        return;
    }
    // nStateAppFlag is set only once the workers are started, and until then the key does nothing.
    if (g_system.model_id.load() == 3 || nStateAppFlag.load() == 0) {
        return;
    }
    nStateApp = VESKPLAY;
    flagMain = kFlagStop;
    g_system.view_port = 1;
    // Keeps the audio setting as it stands when play mode is entered.
    g_SndStatusBak = config_word(ConfigWord::sndFlag);
    // Empties the list, so that play mode builds it from the card again and finds the files
    // recorded since.
    ResetPlyFileName();
}

void audio_key() {
    board::console_printf("BTNSND\n");
    if (parked()) {
        StartPlayAudio(kSoundRefused);
        return;
    }
    // Only bit 0 is switched; the other bits are written back as they were.
    const uint16_t flags = config_word(ConfigWord::sndFlag);
    if ((flags & 0x1) != 0) {
        StartPlayAudioWait(kSoundAudioOff);
        set_config_word(ConfigWord::sndFlag, static_cast<uint16_t>(flags & ~0x1));
        g_system.audio_rec_onoff = 0;
    } else {
        set_config_word(ConfigWord::sndFlag, static_cast<uint16_t>(flags | 0x1));
        g_system.audio_rec_onoff = 1;
        StartPlayAudio(kSoundAudioOn);
    }
}

void rear_camera_changed() {
    const uint32_t old = g_system.initial_rear_cam_status.load();
    board::console_printf("rear camera status is changed. (%d)\n", static_cast<int>(old));
    // Any nonzero status becomes 0, and 0 becomes 1. The change is not handled in place: recording
    // ends with its cause set, and nStateApp asks for an exit and not for another mode.
    g_system.initial_rear_cam_status = old == 0 ? 1 : 0;
    flagMain = kFlagStop;
    flagWriteError.fetch_or(WRITE_ERROR_REAR_CAMERA);
    nStateApp = APP_EXIT_REQUEST;
}

// The TV-out key: the picture moves between the screen and the TV output.
void tv_out_key(const TvBlanked &tv) {
    const bool tv_on = nFlagTVOUT.load() != 0;
    // Only a picture that is showing is moved. With two channels that means a view other than 0,
    // or a TV picture that view_cycle has not blanked. With one channel the backlight or the TV
    // must be on and the picture not blanked. For other channel values the key does nothing.
    bool switch_over = false;
    if (g_system.cur_Ch.load() == 3) {
        switch_over = g_system.view_port.load() != 0 || (tv_on && !tv.two_channel);
    } else if (g_system.cur_Ch.load() == 1) {
        switch_over = (flagLCDonoff.load() != 0 || tv_on) && !tv.one_channel;
    }
    if (switch_over) {
        // Dark first in both directions; set_tv_out(0) lights the screen again at its end.
        lcd_backlight(0);
        set_tv_out(tv_on ? 0 : 1);
    }
}

// Parking by stillness and its end by movement; the screen's time-out.
void timers() {
    const uint32_t options = g_system.config.options;
    // Both options are needed. Movement 601 s ago starts parking, 600 s does not. Parking that
    // began 7 s ago ends on movement 1 s old, while movement during its first 6 s does not end it.
    if ((options & OPT_PARKING_MODE) != 0 && (options & OPT_AUTO_PARKING) != 0) {
        const int64_t still = seconds_since(g_system.last_movement_time.load());
        if (parked()) {
            if (seconds_since(g_system.parking_mode_start_time.load()) > kParkingLeaveAfterSec &&
                still <= kMovementFreshSec) {
                exit_parking_mode();
            }
        } else if (still > kParkingAfterStillSec) {
            // Returns at once while an event is pending, so the attempt is repeated on later
            // passes.
            enter_parking_mode();
        }
    }
    // The test of flagLCDonoff keeps this from running again on each pass once the screen is dark.
    if ((options & OPT_LCD_AUTO_OFF) != 0 &&
        seconds_since(g_system.last_user_input_time.load()) > kLcdOffAfterSec &&
        flagLCDonoff.load() != 0) {
        // Marks the picture as off, so on a two-channel picture the next view key brings back the
        // main one.
        g_system.view_port = 0;
        lcd_backlight(0);
        input_select(0);
        driver_set(VESK_OSD_OFF);
        clear_OSD(1);
    }
}

// One key of the record-mode loop; false when the pass ends without its sleep.
bool record_key(int key, TvBlanked &tv) {
    switch (key) {
        case KEY_EVENT:
            // An event is not taken while power-down is being timed or has been decided.
            if (gVeskPower.load() == 0) {
                g_system.bEvent = 1;
                board::console_printf("Main Event\r\n");
            }
            return true;
        case KEY_PLAY:
            play_key();
            // A refused key leaves the pass to sleep as usual; only a stopped mode skips the
            // sleep.
            return flagMain.load() == kFlagRun;
        case KEY_VIEW:
            return view_key(tv);
        case KEY_POWER_OFF:
        case KEY_CLOCK:
        case KEY_BATTERY_LOW:
            power_key(key);
            // No sleep, so that the loop tests at once whether the hold ended the mode.
            return false;
        case KEY_SDCARD:
            // A card that is still there leaves the pass as any other: a held button must not
            // spin the loop.
            card_button();
            return flagMain.load() == kFlagRun;
        case KEY_PARKING:
            if (parked()) {
                exit_parking_mode();
                // Without this, a stillness of more than 600 s from before the key would start
                // parking again on the next pass.
                g_system.last_movement_time = system_get_time();
            } else {
                enter_parking_mode();
            }
            return true;
        case KEY_AUDIO:
            audio_key();
            return true;
        case KEY_REAR_CAMERA:
            if (is_model("KX-Q116J")) {
                return true;
            }
            rear_camera_changed();
            return false;
        case KEY_TVOUT:
            if (!is_model("TQ-Q112U") || parked()) {
                return true;
            }
            tv_out_key(tv);
            return false;
        default:
            return true;
    }
}

void stop_recording_threads() {
    stop_thread(tasks[kTaskSdrec], flagSdrec, kStopPollsSdrec);
    stop_thread(tasks[kTaskVideo], flagVideo, kStopPollsVideo);
    stop_thread(tasks[kTaskGio], flagGio, kStopPollsGio);
    board::console_printf("All threads are ended.\n");
}

}  // namespace

void *main_task(void *) {
    dm355_gio_write(GIO_GPS_POWER, 1);
    board::console_printf("MAIN_TASK\r\n");
    g_system.width = static_cast<uint32_t>(DEFWIDTH);
    g_system.height = static_cast<uint32_t>(DEFHEIGHT);
    // Route, capture size and sound are done before StartTask, so the workers of this run start
    // with them in place.
    set_up_pictures_and_screen();
    capture_size_by_video_mode();
    start_sound();

    // Raised before StartTask, so that a worker testing its flag on entry finds it at run.
    for (auto *flag : {&flagMain, &flagGio, &flagSdrec, &flagVideo}) {
        *flag = kFlagRun;
    }
    gVeskPower = 0;
    g_system.nModePark = 0;
    WatchdogReset();
    StartTask();
    WatchdogReset();

    // Reads and drops a key left over from start-up, so that the loop does not act on it.
    getKey();
    // Both times start here, so that start-up counts neither towards the screen's time-out nor
    // towards parking.
    g_system.last_user_input_time = system_get_time();
    g_system.last_movement_time = system_get_time();
    nStateAppFlag = 1;
    if (is_model("KX-Q116J")) {
        set_tv_out(nFlagTVOUT.load() == 0 ? 1 : 0);
    }

    // Lives for one run of record mode, which begins with neither picture marked as blanked.
    TvBlanked tv;
    while (flagMain.load() == kFlagRun) {
        if (mode_stop_requested()) {
            flagMain = kFlagStop;
            break;
        }
        timers();
        const int key = getKey();
        if (key != KEY_NONE) {
            g_system.last_user_input_time = system_get_time();
        }
        if (!record_key(key, tv)) {
            continue;
        }
        WatchdogReset();
        board::clock().sleep_ms(kKeyPollMs);
    }

    nStateAppFlag = 0;
    board::console_printf("Main task END\n");
    // The workers are stopped before the event flag is cleared and before the settings, cause and
    // card are written, so their last work comes ahead of the log entry and the flush.
    stop_recording_threads();
    clear_OSD(1);
    g_system.bEvent = 0;
    SaveConfig();
    system_log(flagWriteError.load() >> 16);
    wyq_sync();
    // Written last: a thread that sees kFlagEnded knows that the save, log and flush calls have
    // returned.
    flagMain = kFlagEnded;
    return nullptr;
}

void *preview_task(void *) {
    board::console_printf("Preview task START\n");
    capture_size_by_video_mode();
    SetStateAppFlag(1);
    while (!mode_stop_requested()) {
        const int key = getKey();
        if (key == KEY_POWER_OFF) {
            gVeskPower = 1;
            int reads = 0;
            int code = key;
            // Up to 50 further reads must all give the power key. code keeps the last one, so
            // after the loop it tells a full hold from a release: another key on the third read
            // ends the wait and puts gVeskPower back to 0.
            while (reads < kPreviewPowerHoldReads && code == KEY_POWER_OFF) {
                board::clock().sleep_ms(kPowerHoldPollMs);
                code = getKey();
                ++reads;
            }
            if (code == KEY_POWER_OFF) {
                board::console_printf("preview_task, nRtn=%d\r\n", code);
                board::console_printf("Power DOWN!\n");
                gVeskPower = 2;
                break;
            }
            gVeskPower = 0;
        } else if (key == KEY_VIEW && nStateAppFlag.load() != 0) {
            nStateApp = VESKREC;
            break;
        } else if (key == KEY_PLAY && nStateAppFlag.load() != 0) {
            nStateApp = VESKPLAY;
            // Makes play mode build its list from the card again.
            ResetPlyFileName();
            break;
        } else if (key == KEY_EVENT) {
            if (nStateAppFlag.load() == 0 || gVeskPower.load() != 0) {
                break;
            }
            // An event has to be recorded, so live view hands over to record mode with bEvent
            // already set; start_sound then skips its sound and pause.
            nStateApp = VESKREC;
            flagPlay = kFlagStop;
            g_system.bEvent = 1;
            board::console_printf("event\r\n");
            break;
        }
        WatchdogReset();
        board::clock().sleep_ms(kKeyPollMs);
    }
    nStateAppFlag = 0;
    board::console_printf("Preview task END\n");
    return nullptr;
}

// Only a card-detect line that reads 1 means an unstable card: a line that cannot be read
// (-1) is no reason to shut down.
int sd_card_button() {
    board::console_printf("BTNSDCARD\n");
    if (dm355_gio_read(GIO_CARD_DETECT) != 1) {
        return 0;
    }
    // Sets the cause and the exit request itself; the 1 it returns tells the caller to end its own
    // loop.
    flagWriteError.fetch_or(WRITE_ERROR_CARD_REMOVE | WRITE_ERROR_CARD_UNSTABLE);
    StartPlayAudioWait(kSoundCardButton);
    nStateApp = APP_EXIT_REQUEST;
    return 1;
}

void lcd_backlight(int on) {
    if (on != 0) {
        // The backlight is not switched on while the TV output has the picture.
        if (nFlagTVOUT.load() == 0) {
            board::clock().sleep_ms(100);
            driver_set(VESK_BACKLIGHT_ON);
        }
    } else {
        driver_set(VESK_BACKLIGHT_OFF);
    }
    flagLCDonoff = on;
}

void enter_parking_mode() {
    // A second entry would store the darkened screen as the state to restore, so it is refused, as
    // is parking during an event.
    if (parked() || g_system.bEvent.load() != 0) {
        return;
    }
    board::console_printf("Parking mode START\n");
    g_system.nModePark = 1;
    // Must be read before screen_off, which sets flagLCDonoff to 0.
    set_config_word(ConfigWord::default_lcd_on, static_cast<uint16_t>(flagLCDonoff.load()));
    const uint32_t model = g_system.model_id.load();
    if (model != 3) {
        screen_off();
        if (model == 9) {
            // The battery cut-off follows the settings only while parked; exit_parking_mode
            // switches it off with mode 0.
            battery_monitoring(g_system.config.reserved_2);
        }
    }
    g_system.parking_mode_start_time = system_get_time();
    StartPlayAudio(kSoundParkingStart);
}

void exit_parking_mode() {
    if (!parked()) {
        return;
    }
    board::console_printf("Parking mode END\n");
    const uint32_t model = g_system.model_id.load();
    // Brings back only a screen that was lit when parking began.
    if (model >= 4 && config_word(ConfigWord::default_lcd_on) == 1) {
        screen_on();
    }
    if (model == 9) {
        battery_monitoring(0);
    }
    g_system.nModePark = 0;
    g_system.parking_mode_start_time = 0;
    StartPlayAudio(kSoundParkingEnd);
}

void set_tv_out(int on) {
    // Set before the lcd_backlight calls below: with the flag still at 1, lcd_backlight(1) would
    // not light the screen.
    nFlagTVOUT = on;
    if (on != 0) {
        lcd_backlight(0);
        DM355_reg_set(28, 0x01C70240);
        DM355_reg_set(14, 0x01C70244);
        DM355_reg_set(0, 0x01C704C4);
        DM355_reg_set(0, 0x01C704DC);
        DM355_reg_set(kTvPictureShown, kTvPictureRegister);
        DM355_reg_set(0x0E21A6B6, 0x01C4002C);
    } else {
        DM355_reg_set(28, 0x01C70240);
        DM355_reg_set(1, 0x01C70244);
        DM355_reg_set(0x1000, 0x01C704C4);
        DM355_reg_set(0x2411, kTvPictureRegister);
        lcd_backlight(1);
    }
    clear_OSD(0);
}

void battery_monitoring(int mode) {
    g_system.battery_monitoring_on = 1;
    board::console_printf("batMode = %d\r\n", g_system.config.reserved_2);
    const int line24 = mode == 3 ? 1 : (mode == 1 || mode == 2) ? 0 : 1;
    const int line100 = mode == 2 ? 1 : (mode == 1 || mode == 3) ? 0 : 1;
    dm355_gio_write(24, line24);
    dm355_gio_write(100, line100);
}
