/*
 * Runs record mode as a polling loop: main_task raises the run flags, starts the worker threads
 * and answers keys until flagMain leaves kFlagRun. The key handlers stop no thread themselves;
 * they change shared flags, which the loop sees at its next test. The exit path then stops the
 * workers before it saves the settings, logs the cause and flushes the card. preview_task is a
 * smaller loop of the same kind that names the next mode in nStateApp.
 */
#include "recorder/record.h"

#include "platform/board/board.h"
#include "recorder/app.h"
#include "recorder/config.h"
#include "recorder/display.h"
#include "recorder/dm355_gio_util.h"
#include "recorder/driver.h"
#include "recorder/keys.h"
#include "recorder/main.h"
#include "recorder/models.h"
#include "recorder/sdrec.h"
#include "recorder/sound.h"
#include "recorder/syslog.h"
#include "recorder/system.h"
#include "recorder/wd.h"

std::atomic<int> nFlagTVOUT{0};
std::atomic<int> flagLCDonoff{0};

namespace {

constexpr int kKeyPollMs = 50;
constexpr int kPowerHoldReads = 20;
constexpr int kPowerHoldPollMs = 100;
constexpr int kSoundCardButton = 12;

// A power key (power input off, clock key, battery discharged) held for 2 s powers down.
void power_key(int code) {
    // 1 while the hold is being timed, 0 again after an early release, 2 once power-down is
    // decided.
    gVeskPower = 1;
    WatchdogReset();
    int reads = 0;
    // Twenty matching reads 100 ms apart make the 2 s. The first read with another code ends the
    // wait with reads below 20, which marks an early release.
    while (reads < kPowerHoldReads && getKey() == code) {
        board::clock().sleep_ms(kPowerHoldPollMs);
        ++reads;
    }
    // Does not depend on the length of the hold: on this model, outside parking, even a short
    // clock press ends record mode.
    if (code == KEY_CLOCK && (g_system.config.options & OPT_RTC_CLOCK) != 0 &&
        is_model("TQ-Q112U") && g_system.nModePark.load() == 0) {
        flagMain = kFlagStop;
        isBtnRtcInit = 1;
    }
    if (reads < kPowerHoldReads) {
        gVeskPower = 0;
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
    board::console_printf("BTNSDCARD\n");
    if (dm355_gio_read(GIO_CARD_DETECT) == 0) {
        return;
    }
    flagWriteError.fetch_or(WRITE_ERROR_CARD_REMOVE | WRITE_ERROR_CARD_UNSTABLE);
    StartPlayAudioWait(kSoundCardButton);
    flagMain = kFlagStop;
    nStateApp = APP_EXIT_REQUEST;
}

void stop_recording_threads() {
    stop_thread(tasks[kTaskSdrec], flagSdrec, kStopPollsSdrec);
    stop_thread(tasks[kTaskVideo], flagVideo, kStopPollsVideo);
    stop_thread(tasks[kTaskGio], flagGio, kStopPollsGio);
    board::console_printf("All threads are ended.\n");
}

}  // namespace

// STILL MINIMAL: no picture routing, screen, parking, view, play, audio or event keys; it
// starts and stops the recording threads, answers the power keys and the SD-card button,
// and ends record mode as the full one does (settings saved, cause logged, card flushed).
void *main_task(void *) {
    dm355_gio_write(GIO_GPS_POWER, 1);
    board::console_printf("MAIN_TASK\r\n");
    g_system.width = static_cast<uint32_t>(DEFWIDTH);
    g_system.height = static_cast<uint32_t>(DEFHEIGHT);
    // Raised before StartTask, so that a worker testing its flag on entry finds it at run.
    for (auto *flag : {&flagMain, &flagGio, &flagSdrec, &flagVideo}) {
        *flag = kFlagRun;
    }
    gVeskPower = 0;
    g_system.nModePark = 0;
    // A pending event leaves the audio state as it was; otherwise bit 0 of sndFlag decides it.
    if (g_system.bEvent.load() == 0) {
        g_system.audio_rec_onoff = (g_system.config.sndFlag & 0x1) != 0 ? 1 : 0;
    }
    WatchdogReset();
    StartTask();
    WatchdogReset();
    SetStateAppFlag(1);
    g_system.last_user_input_time = system_get_time();
    g_system.last_movement_time = system_get_time();

    while (flagMain.load() == kFlagRun) {
        if (mode_stop_requested()) {
            flagMain = kFlagStop;
            break;
        }
        const int key = getKey();
        if (key != KEY_NONE) {
            g_system.last_user_input_time = system_get_time();
        }
        if (key == KEY_POWER_OFF || key == KEY_CLOCK || key == KEY_BATTERY_LOW) {
            power_key(key);
            // Skips the sleep, so that a changed flagMain is tested at once.
            continue;
        }
        if (key == KEY_SDCARD) {
            card_button();
            continue;
        }
        WatchdogReset();
        board::clock().sleep_ms(kKeyPollMs);
    }

    nStateAppFlag = 0;
    board::console_printf("Main task END\n");
    // The workers are stopped first, so that their last work comes ahead of the log entry and the
    // flush.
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

// STILL MINIMAL: only the view key (back to record mode) and the stop request.
void *preview_task(void *) {
    board::console_printf("Preview task START\n");
    SetStateAppFlag(1);
    while (!mode_stop_requested()) {
        if (getKey() == KEY_VIEW) {
            nStateApp = VESKREC;
            break;
        }
        WatchdogReset();
        board::clock().sleep_ms(kKeyPollMs);
    }
    nStateAppFlag = 0;
    board::console_printf("Preview task END\n");
    return nullptr;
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

void battery_monitoring(int mode) {
    g_system.battery_monitoring_on = 1;
    board::console_printf("batMode = %d\r\n", g_system.config.reserved_2);
    const int line24 = mode == 3 ? 1 : (mode == 1 || mode == 2) ? 0 : 1;
    const int line100 = mode == 2 ? 1 : (mode == 1 || mode == 3) ? 0 : 1;
    dm355_gio_write(24, line24);
    dm355_gio_write(100, line100);
}
