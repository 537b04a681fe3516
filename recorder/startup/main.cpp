/*
 * Runs the recorder from power-up to shutdown on the main thread. vesk_main checks the device and
 * its configuration, opens the drivers, waits for power, prepares card, camera and sound, and then
 * repeats mode_loop_pass until it returns false. A pass runs one mode thread to its end, waits
 * while power is off, and handles the write errors the mode left in flagWriteError. Start-up order
 * matters: the card is checked before its folders and file indexes are used, and the sound thread
 * runs before a sound is waited for.
 */
#include "recorder/startup/main.h"

#include <fcntl.h>

#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/config.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/base/version.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/board/syslog.h"
#include "recorder/board/wd.h"
#include "recorder/devices/camera.h"
#include "recorder/devices/display.h"
#include "recorder/devices/gps.h"
#include "recorder/devices/keys.h"
#include "recorder/devices/rtc.h"
#include "recorder/devices/sound.h"
#include "recorder/play/play.h"
#include "recorder/record/capture.h"
#include "recorder/record/record.h"
#include "recorder/record/sdrec.h"
#include "recorder/startup/card.h"

// Indexed by the app number given to StartApp, so the order of the rows is part of the interface.
// The empty last row cannot be started, since StartApp accepts 0 to 2.
Thread appTasks[4] = {
    {"VESKREC", {}, nullptr, main_task, nullptr},
    {"VESKPLAY", {}, nullptr, play_task, nullptr},
    {"VESKPREVIEW", {}, nullptr, preview_task, nullptr},
    {nullptr, {}, nullptr, nullptr, nullptr},
};

Thread PlayAudioTasks[2] = {
    {"VESKPLAYAUDIO", {}, nullptr, playAudio_task, nullptr},
    {nullptr, {}, nullptr, nullptr, nullptr},
};

uint32_t g_LCDType = 0;

namespace {

constexpr int kPollMs = 100;
// 3000 polls of 100 ms bound a start-up check at 300 s, the same limit as the 300 polls of 1000 ms
// in the mode loop.
constexpr int kStartupCheckPolls = 3000;
constexpr int kLastIndexFeedEvery = 20;
constexpr int kModeLoopCheckPolls = 300;
constexpr int kModeLoopCheckMs = 1000;
constexpr int kPowerWaitFeedEvery = 20;
constexpr int kBatteryIdleMs = 2000;
constexpr int kWriteErrorEnds = 4;
constexpr int kSoundOpening = 0;
constexpr int kSoundWriteProtected = 7;
constexpr int kSoundSlots = 16;

// The sound thread's run flag, owned by main.
std::atomic<unsigned> flagPlayAudio{kFlagRun};
bool soundThreadStarted = false;
// Recording write errors since start-up. A good pass does not reset it, so errors far apart still
// add up to kWriteErrorEnds.
int fsRetryCount = 0;

// Runs a start-up check thread with a done-flag and waits for it: polls every interval, at
// most max_polls times, feeding the watchdog every feed_every polls (0: never); then joins.
// -1 when the thread cannot be created.
int run_check_thread(const char *name, void *(*body)(void *), int interval_ms, int max_polls,
                     int feed_every) {
    return run_helper_thread(name, body, interval_ms, max_polls, [feed_every](int poll) {
        if (feed_every > 0 && poll % feed_every == 0) {
            WatchdogReset();
        }
    });
}

// Clears first and sets second, so a bit in both masks ends up set. With both masks 0 the value
// read is written back. DM355_reg_set takes the value before the address.
void reg_update(uint32_t address, uint32_t clear, uint32_t set) {
    DM355_reg_set((DM355_reg_get(address) & ~clear) | set, address);
}

// Any result other than 1 counts as low, so the caller can shift the level into a bit mask.
int gio_level(int line) {
    return dm355_gio_read(line) == 1 ? 1 : 0;
}

void print_banner() {
    const char *rule = "======================\n";
    // The version packs three numbers and a letter, one byte each from the top: 0x01020361 prints
    // as 1.2.3a.
    const uint32_t sw = g_system.sw_version.load();
    board::console_printf("%s", rule);
    board::console_printf("Model Name : [%s]\n", g_system.model_name);
    board::console_printf("MODEL ID   : %04X\n", g_system.model_id.load());
    board::console_printf("HW Version : %04X\n", g_system.hw_version.load());
    board::console_printf("SW Version : %d.%d.%d%c\n", (sw >> 24) & 0xFF, (sw >> 16) & 0xFF,
                          (sw >> 8) & 0xFF, static_cast<char>(sw & 0xFF));
    board::console_printf("%s", rule);
}

// The power-up wait: nothing starts while the power input is off. False when the board asked
// the recorder to stop during the wait.
bool wait_for_power_up() {
    // The watchdog is not fed here because WatchdogInit comes later, in start_up_devices.
    while (getKey() == KEY_POWER_OFF) {
        if (board::stop_requested()) {
            return false;
        }
        board::console_printf(">");
        board::clock().sleep_ms(kPollMs);
    }
    return true;
}

void route_inputs_model9() {
    // cur_Ch selects the routing: 1 is the main input, 2 the secondary, and any other value both.
    // view_port follows it, with the main input shown when both are on.
    switch (g_system.cur_Ch.load()) {
        case 1:
            if (is_dual_960_model()) {
                board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, 2);
                board::console_printf("CCDC_INIT 1280x960\r\n");
            } else if (is_dual_720_model()) {
                board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, 3);
                board::console_printf("\r\n Main CCDC_INIT 1280x720\r\n");
            } else if (is_model("KX-Q116J")) {
                board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, 4);
                board::console_printf("CCDC_INIT 1280x720\r\n");
            } else if (is_model("KX-Q118E")) {
                board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, 2);
            } else {
                driver_set(VESK_ROUTE_MAIN);
            }
            board::ioctl(gVeskDev.load(), VESK_INPUT_SELECT, 0);
            g_system.view_port = 1;
            board::console_printf("Input source is MAIN.\n");
            break;
        case 2:
            driver_set(VESK_ROUTE_SECONDARY);
            board::ioctl(gVeskDev.load(), VESK_INPUT_SELECT, 1);
            board::ioctl(gVeskDev.load(), VESK_SECONDARY_SETUP, 0xFF00);
            g_system.view_port = 2;
            board::console_printf("Input source is SECONDARY.\n");
            break;
        default:
            board::ioctl(gVeskDev.load(), VESK_CCDC_MODE, 2);
            // The backlight is off while the inputs are switched and the buffers blackened, so the
            // change is not seen. set_up_screen turns it on later unless the unit has no LCD.
            lcd_backlight(0);
            driver_set(is_dual_720_model() ? VESK_ROUTE_DUAL_WIDE : VESK_ROUTE_DUAL);
            board::ioctl(gVeskDev.load(), VESK_INPUT_SELECT, 0);
            g_system.view_port = 1;
            fill_black_video0_buffer2();
            lcd_backlight(0);
            board::clock().sleep_ms(1000);
            board::console_printf("Input sources are MAIN & SECONDARY.\n");
            break;
    }
    battery_monitoring(0);
    fill_black_video0_buffer();
}

void set_up_clock() {
    if ((g_system.config.options & OPT_RTC_CLOCK) != 0) {
        board::console_printf("rtc\r\n");
        rtc_init();
        uint32_t status = 0;
        board::ioctl(gVeskDev.load(), VESK_GET_STATUS, &status);
        board::console_printf("nRtn=%08x\r\n", status);
        // Bit 0 of the driver status calls up the clock-setting screen. It comes before
        // rtc_set_system_time so that the system clock takes over the time just entered.
        if ((status & 0x1) != 0) {
            rtc_set_app();
        }
        rtc_set_system_time();
        board::console_printf("rtc_set_system_time\r\n");
    } else {
        GPSInit2();
        GPSSetTime();
    }
}

void set_up_screen() {
    if ((g_system.config.options & OPT_NO_LCD) != 0) {
        driver_set(VESK_OSD_OFF);
        lcd_backlight(0);
        return;
    }
    clear_OSD(0);
    if (g_system.hw_version.load() == 4) {
        driver_set(VESK_LIVE_VIEW);
    }
    driver_set(VESK_OSD_ON);
    lcd_backlight(1);
}

void close_device(std::atomic<int> &fd) {
    // Swapping in 0 before closing means a second call finds nothing to close.
    const int open_fd = fd.exchange(0);
    if (open_fd > 0) {
        board::close(open_fd);
    }
}

// Also reached when start-up stops early, so it must cope with parts that never started:
// close_device skips a descriptor of 0 or below, and soundThreadStarted guards the thread stop.
int shutdown() {
    LED_shutdown();
    wyq_sync();
    videoRelease();
    ACodecRelease();
    GPSRelease();
    close_device(gVeskDev);
    close_device(gVeskAudioCodecDev);
    if (soundThreadStarted) {
        if (stop_thread(PlayAudioTasks[0], flagPlayAudio, kStopPollsPlayAudio) != 0) {
            set_audio_state(0);
        }
        soundThreadStarted = false;
    }
    // The slots are released after the sound thread has been stopped, so it cannot be playing from
    // one of them.
    for (int slot = 0; slot < kSoundSlots; ++slot) {
        unload_audio_alarm(slot);
    }
    board::console_printf("VESK shutdown process finished.\n");
    WatchdogClose();  // as the end of the process would
    return 0;
}

// The power wait after a mode thread ended; the number of passes it ran, or -1 when the board
// asked the recorder to stop during it.
int power_wait() {
    int passes = 0;
    int key = getKey();
    while (key == KEY_POWER_OFF || key == KEY_BATTERY_LOW || isBtnRtcInit.load() != 0) {
        if (board::stop_requested()) {
            return -1;
        }
        // passes is still 0 in the first round only, so the LEDs and the two output lines are
        // switched off once per wait.
        if (passes == 0) {
            LEDOff();
            board::console_printf("\n\tWaiting for PowerUp");
            dm355_gio_write(26, 0);
            board::clock().sleep_ms(1);
            dm355_gio_write(96, 0);
            board::clock().sleep_ms(1);
        }
        if (isBtnRtcInit.load() != 0 && (g_system.config.options & OPT_RTC_CLOCK) != 0 &&
            is_model("TQ-Q112U") && g_system.nModePark.load() == 0) {
            rtc_init();
            rtc_set_app();
            rtc_set_system_time();
            // The pending button press is itself a reason to stay in this loop, so it must be
            // cleared once the clock is set.
            isBtnRtcInit = 0;
        }
        board::clock().sleep_ms(kPollMs);
        // 20 passes of 100 ms: a dot and a watchdog feed about every 2 s.
        if (++passes % kPowerWaitFeedEvery == 0) {
            board::console_printf(".");
            WatchdogReset();
        }
        key = getKey();
    }
    return passes;
}

// Battery-low power-down never returns to recording; only a stop request of the board ends
// the idle.
void battery_low_idle() {
    while (!board::stop_requested()) {
        board::clock().sleep_ms(kBatteryIdleMs);
        WatchdogReset();
    }
}

// One pass of the mode loop; false when the loop is to be left.
bool mode_loop_pass() {
    // Cleared before the mode starts, so an error handled in the last pass is not handled again.
    flagWriteError = 0;
    WatchdogReset();
    // A pending clock button skips the mode for this pass; power_wait below serves it.
    if (isBtnRtcInit.load() == 0) {
        StartApp(nStateApp.load());
        // The mode thread has ended by now, since StartApp joins it. A negative nStateApp left
        // behind asks to leave the loop.
        if (nStateApp.load() < 0) {
            return false;
        }
    }
    WatchdogReset();
    const int passes = power_wait();
    if (passes < 0) {
        return false;
    }
    // At least one pass means the wait was entered, so the camera is set up again before the next
    // mode uses it.
    if (passes > 0) {
        camera_init();
    }
    // Several bits may be set at once, and the order of the tests decides: card removal comes
    // first, then low battery, then the recording error, the only one of the three that can lead
    // back to recording.
    const int written = flagWriteError.load();
    if ((written & WRITE_ERROR_CARD_REMOVE) != 0) {
        return false;
    }
    if ((written & WRITE_ERROR_BATTERY_LOW) != 0) {
        battery_low_idle();
        return false;
    }
    if ((written & WRITE_ERROR_RECORDING) != 0) {
        LEDOff();
        run_check_thread("check_filesystem", check_filesystem_thread, kModeLoopCheckMs,
                         kModeLoopCheckPolls, 1);
        // Counted before the comparison: the first three errors repair the card and go on, and the
        // fourth leaves the loop after its repair.
        if (++fsRetryCount >= kWriteErrorEnds) {
            return false;
        }
        LEDOff();
        StartPlayAudioWait(kSoundOpening);
    }
    return true;
}

// Puts the state kept outside vesk_main back to its starting values, so a second call in the same
// process does not inherit the first one's results.
void main_state_reset() {
    system_state_reset();
    app_state_reset();
    keys_reset();
    gps_reset();
    g_LCDType = 0;
    flagPlayAudio = kFlagRun;
    soundThreadStarted = false;
    fsRetryCount = 0;
}

// Start-up steps from the file-system check to the end; -1 when a start-up thread cannot be
// created, 1 when start-up ends in the shutdown, else 0.
int start_up_devices() {
    board::console_printf("Disk Checking...\n");
    if (g_system.model_id.load() != 3) {
        load_bitmap(1);
    }
    load_bitmap(255);
    board::clock().sleep_ms(1000);
    uint32_t status = 0;
    board::ioctl(gVeskDev.load(), VESK_GET_STATUS, &status);

    // No feeding is requested, as the watchdog is started further down. The check must finish
    // before CheckWriteProtect and the index search use the card.
    if (run_check_thread("check_filesystem", check_filesystem_thread, kPollMs, kStartupCheckPolls,
                         0) != 0) {
        board::console_printf("!!!!  check_filesystem_thread create error.  !!!!\n");
        return -1;
    }
    board::console_printf("Options : [%08X]\n", g_system.config.options);
    if (camera_init() == 0) {
        board::console_printf("!!!!  Camera initialization failed.  !!!!\n");
        board::system("cat /dev/watchdog");
    }

    // From here on a step that takes long has to feed the watchdog, as the index search below does
    // every 20 polls, or 2 s.
    WatchdogInit();
    nFlagTVOUT = 0;
    InitAudioAlram();
    flagPlayAudio = kFlagRun;
    // The flag's address is filled in here because the table starts with a null argument, and
    // playAudio_task dereferences it at once.
    PlayAudioTasks[0].arg = &flagPlayAudio;
    const int rc = start_thread(PlayAudioTasks[0], nullptr);
    if (rc != 0) {
        board::console_printf("\r\n\r\n pthread_create() 2st ERROR [%s] \r\n\r\n",
                              std::strerror(rc));
        return -1;
    }
    soundThreadStarted = true;

    if (CheckWriteProtect() != 0) {
        board::console_printf("!!!! SD card is write protected.  !!!!\n");
        // Waits for the warning to finish before start-up turns to the shutdown, which stops the
        // sound thread.
        StartPlayAudioWait(kSoundWriteProtected);
        return 1;
    }
    if (run_check_thread("checkLastFileIndex", checkLastFileIndex_thread, kPollMs,
                         kStartupCheckPolls, kLastIndexFeedEvery) != 0) {
        board::console_printf("!!!!  checkLastFileIndex_thread create error.  !!!!\n");
        return -1;
    }
    WatchdogReset();
    VCodecInit();
    ACodecInit();
    WatchdogReset();
    return 0;
}

void start_up_finish() {
    set_up_clock();
    // Taken after set_up_clock, so the start time comes from the corrected clock.
    g_system.system_start_time = system_get_time();
    board::system("date");
    system_log(LOG_STARTED);

    const uint32_t model = g_system.model_id.load();
    if (model == 9) {
        route_inputs_model9();
    } else if (model >= 5 && model <= 8) {
        driver_set(VESK_ROUTE_MAIN);
        g_system.cur_Ch = 1;
    }
    set_up_screen();
    // Models 1 to 4 play the opening sound in any case; higher models need bit 0x4 of sndFlag, and
    // model 0 stays silent.
    if ((model >= 1 && model <= 4) || (model > 4 && (g_system.config.sndFlag & 0x4) != 0)) {
        StartPlayAudioWait(kSoundOpening);
    }

    fsRetryCount = 0;
    nStateApp = VESKREC;
    board::system("mknod /dev/user_gpio c 243 0");
    board::system("insmod /usr/user_gpio.ko");
    // Set after the GPIO device node and its module are in place.
    g_bKeyChk = 1;
    board::clock().sleep_ms(kPollMs);
}

}  // namespace

void StartApp(int nApp) {
    board::console_printf("Start App[%d]\n", nApp);
    if (nApp < 0 || nApp >= 3) {
        return;
    }
    Thread &t = appTasks[nApp];
    // An app that could not be started returns here, before the join, as there is no thread to
    // wait for.
    if (start_thread_with_retry(t) != 0) {
        return;
    }
    // Blocks the main thread for as long as the mode runs; the watchdog is not fed from here
    // meanwhile.
    pthread_join(t.thread, nullptr);
    t.thread = {};
    board::console_printf("End App[%d]\n", nApp);
}

int system_init(int nType) {
    if (nType != 0) {
        return 0;
    }
    const int vesk = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
    if (vesk < 0) {
        board::console_printf("/dev/vesk open error\n");
        return -1;
    }
    const int codec = board::open("/dev/tlv320aic23b", O_RDWR);
    if (codec < 0) {
        board::console_printf("audio codec open error\n");
        // The first device is closed by hand because neither descriptor has been published yet;
        // shutdown would not find it.
        board::close(vesk);
        return -1;
    }
    gVeskDev = vesk;
    gVeskAudioCodecDev = codec;
    GPSInit();

    if (g_system.model_id.load() == 9) {
        reg_update(0x01C40000, 0xFF, 0);
        reg_update(0x01C4000C, 0, 0);
        if (g_PRDType == 16) {
            reg_update(0x01C40008, 0, 0x10);
            reg_update(0x01C67010, 0x200000, 0);
            reg_update(0x01C67038, 0x10000, 0);
            dm355_gio_write(21, 1);
            dm355_gio_write(48, 0);
        } else if (g_PRDType == 17) {
            reg_update(0x01C4000C, 0x80, 0);
            reg_update(0x01C67010, 0x800000, 0);
        }
    }
    reg_update(0x01C40008, 0, 0x1);
    reg_update(0x01C67038, 0, 0x0E000000);

    // One bit per line: 57 and 59 high with 58 low give 1 | 4 = 5. The OR relies on g_LCDType
    // being 0, which main_state_reset sees to.
    g_LCDType |= gio_level(57) | gio_level(58) << 1 | gio_level(59) << 2;
    board::console_printf("g_LCDTYPE=%08x\r\n", g_LCDType);
    board::ioctl(gVeskDev.load(), VESK_SET_LCD_TYPE, &g_LCDType);

    for (unsigned command : {VESK_SETUP_10, VESK_SETUP_70, VESK_SETUP_60, VESK_SETUP_50}) {
        driver_set(command);
    }
    if (g_system.hw_version.load() != 4) {
        driver_set(VESK_SETUP_72);
    }
    driver_set(VESK_SETUP_16);
    driver_set(is_setup_43_model() ? VESK_SETUP_43 : VESK_SETUP_40);
    // Value first, then address: this writes 0 to 0x01C70804.
    DM355_reg_set(0, 0x01C70804);
    return 0;
}

int vesk_main(int, char **) {
    main_state_reset();
    vesk_version version{};
    if (get_system_version(&version) != 0) {
        board::console_printf("This is not a valid Vesk device.\n");
        LED_shutdown();
        return -101;
    }
    if (check_version(&version) == 0) {
        board::console_printf("This device does not have a valid version.\n");
        LED_shutdown();
        return -100;
    }
    if (loadconfig() != 0) {
        board::console_printf("configuration file load error.\n");
        return shutdown();
    }
    print_banner();
    if (system_init(0) != 0) {
        board::console_printf("!!!!  System initialization failed.  !!!!\n");
        return -1;
    }
    videoInit();
    if (is_model("KX-Q116J")) {
        I2C_Init(0);
    }
    // False means the board asked for a stop while power was off, so the recorder shuts down
    // without preparing card, camera or sound.
    if (!wait_for_power_up()) {
        return shutdown();
    }
    const int devices = start_up_devices();
    if (devices < 0) {
        return -1;
    }
    if (devices > 0) {
        return shutdown();
    }
    start_up_finish();

    // The work is done in the condition, so the body stays empty.
    while (mode_loop_pass()) {
    }
    board::console_printf("End of VESK main loop.\n");
    return shutdown();
}
