/*
 * Polls the accelerometer, an external event line and the GPS in one loop, and drives the record,
 * security and GPS lamps from the results. In every round gio_task calls SetGData, which turns a
 * reading into deviations from a running average and may raise g_system.bEvent; the loop picks the
 * flag up at the next blink tick. gdata_lock guards the sample ring, averages and deviations. The
 * loop runs until flagGio becomes 0, and the task sets it to 255 once it has finished.
 */
#include "recorder/devices/gio.h"

#include <cstdlib>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/devices/gps.h"
#include "recorder/devices/keys.h"
#include "recorder/devices/live_data.h"
#include "recorder/devices/sound.h"
#include "recorder/record/capture.h"
#include "recorder/record/ring.h"

std::atomic<int> g_nTempRaw{0};

namespace {

constexpr int kSamples = 40;
constexpr int kMovementXY = 100;
constexpr int kMovementZ = 200;
constexpr uint16_t kDetectionOff = 10;

// The sampler's state; only the GIO thread samples, under gdata_lock.
int sx = 0, sy = 0, sz = 0;
bool bFirst = true;
BMA150_DATA accel{};

// One accelerometer reading; a failed read keeps the previous values.
void read_accel() {
    board::ioctl(gVeskDev.load(), VESK_READ_ACCEL, &accel);
    g_nTempRaw = accel.temperature;
}

bool impact_triggered() {
    const SYSCFG &c = g_system.config;
    // Detection is off only when all three axes hold 10; 10 on a single axis is an ordinary limit
    // of 1000. Parked, the fixed movement limits replace the configured ones.
    if (c.GSX == kDetectionOff && c.GSY == kDetectionOff && c.GSZ == kDetectionOff) {
        return false;
    }
    if (g_system.nModePark.load() != 0) {
        return sx > kMovementXY || sy > kMovementXY || sz > kMovementZ;
    }
    return sx > c.GSX * 100 || sy > c.GSY * 100 || sz > c.GSZ * 100;
}

}  // namespace

// The new difference counts half and the history the other half. A jolt of 800 against an average
// and a previous deviation of 0 gives 400, which passes a setting of 3 (limit 300) but not one of
// 4 (limit 400).
int gsensor_deviation(int sample, int average, int previous) {
    return (std::abs(sample - average) + previous) / 2;
}

// Yields multiples of 8 from -4096 to 4088: raw 0x1FF gives 4088, 0x200 gives -4096 and 0x3FF
// gives -8.
int accel_sample(int16_t raw) {
    // Sign-extend the low 10 bits, then x 8.
    const int ten = raw & 0x3FF;
    return ((ten & 0x200) != 0 ? ten - 0x400 : ten) * 8;
}

// Makes the next sample seed the averages instead of being measured against values from before the
// restart, which could look like an impact.
void gsensor_restart() {
    pthread_mutex_lock(&gdata_lock);
    bFirst = true;
    accel = BMA150_DATA{};
    pthread_mutex_unlock(&gdata_lock);
}

GSensorState gsensor_state() {
    pthread_mutex_lock(&gdata_lock);
    const GSensorState s{sx, sy, sz, nIndex};
    pthread_mutex_unlock(&gdata_lock);
    return s;
}

void SetGData() {
    read_accel();
    pthread_mutex_lock(&gdata_lock);
    const int sample[3] = {accel_sample(accel.acc_x), accel_sample(accel.acc_y),
                           accel_sample(accel.acc_z)};
    for (int axis = 0; axis < 3; ++axis) {
        g_GData.data[axis][nIndex] = sample[axis];
    }
    if (bFirst) {
        for (int axis = 0; axis < 3; ++axis) {
            g_GData.sum[axis] = sample[axis];
        }
        sx = sy = sz = 0;
        bFirst = false;
    } else {
        sx = gsensor_deviation(sample[0], g_GData.sum[0], sx);
        sy = gsensor_deviation(sample[1], g_GData.sum[1], sy);
        sz = gsensor_deviation(sample[2], g_GData.sum[2], sz);
        if (sx > kMovementXY || sy > kMovementXY || sz > kMovementZ) {
            g_system.last_movement_time = system_get_time();
        }
        if (impact_triggered()) {
            // During an event a further impact calls SetRecordStartTime instead of raising the
            // flag again; a new event starts here only while gVeskPower is 0.
            if (g_system.bEvent.load() != 0) {
                SetRecordStartTime();
            } else if (gVeskPower.load() == 0) {
                g_system.bEvent = 1;
            }
        }
    }
    // Must follow the deviations, which compare with the average from before this sample. Despite
    // its name, sum is a running average: from 0, a sample of 800 makes it 400 and a following 0
    // makes it 200.
    for (int axis = 0; axis < 3; ++axis) {
        g_GData.sum[axis] = (g_GData.sum[axis] + sample[axis]) / 2;
    }
    nIndex = (nIndex + 1) % kSamples;
    pthread_mutex_unlock(&gdata_lock);
}

void GetGDataSingle(int *x, int *y, int *z, int *temperature) {
    read_accel();
    *x = accel_sample(accel.acc_x);
    *y = accel_sample(accel.acc_y);
    *z = accel_sample(accel.acc_z);
    *temperature = GetTempData();
}

// Raw steps are half degrees counted from -30: a raw 110 gives 25.
int GetTempData() {
    return g_nTempRaw.load() / 2 - 30;
}

namespace {

constexpr int kEventSound = 1;
constexpr int kOverSpeedSound = 11;
constexpr int kRoundMs = 25;
// With rounds of about 25 ms a blink tick takes about 125 ms, so a lamp phase lasts about 250 ms,
// or 1.25 seconds when parked with no event.
constexpr int kBlinkRounds = 5;
constexpr int kGpsRounds = 20;
constexpr int kAlarmSoundRounds = 200;
constexpr int kParkedBlinkTicks = 10;
constexpr int kBlinkTicks = 2;

// Record LED lines, security LED and GPS LED lines.
constexpr int kLedRecA = 16;
constexpr int kLedRecB = 31;
constexpr int kLedSecurity = 23;
constexpr int kLedGpsValid = 17;
constexpr int kLedGpsInvalid = 30;
constexpr int kExternalEvent = 46;

constexpr int kRecLedNormal = 16;
constexpr int kRecLedEvent = 31;
constexpr int kGpsLedValid = 17;
constexpr int kGpsLedInvalid = 30;

std::atomic<int> recLED{kRecLedNormal};
std::atomic<int> gpsLED{kGpsLedInvalid};

bool security_led() {
    return (g_system.config.options & OPT_SECURITY_LED) != 0;
}

int audio_line() {
    return g_system.audio_rec_onoff.load() != 0 ? 1 : 0;
}

// Sound 11 while over the settings' alarm speed, at most every 200 rounds.
void over_speed_alarm(int round, int &last_alarm_round, int divisor) {
    const uint16_t alarm = g_system.config.alarm_speed;
    if (stGPSInfo.valid == 0 || alarm == 0) {
        return;
    }
    // Divisor 1609 gives miles and 1000 kilometres: a stored 9000 becomes 55 or 90, rounded down.
    const int speed = static_cast<int>(stGPSInfo.speed * 10 / static_cast<uint32_t>(divisor));
    if (speed <= alarm) {
        return;
    }
    board::console_printf("current speed: %d (alarm: %d)\n", speed, alarm);
    // The check comes every 20 rounds and the test is strict, so the sound repeats after 220
    // rounds at the earliest, about 5.5 seconds. The task's start counts like a sound.
    if (round - last_alarm_round > kAlarmSoundRounds) {
        StartPlayAudio(kOverSpeedSound);
        last_alarm_round = round;
    }
}

void blink_phase(bool on) {
    if (!on) {
        dm355_gio_write(kLedRecB, 0);
        dm355_gio_write(kLedRecA, 0);
        if (security_led()) {
            dm355_gio_write(kLedSecurity, 0);
        }
        return;
    }
    if (recLED.load() == kRecLedEvent && g_system.nModePark.load() == 0) {
        dm355_gio_write(kLedRecB, 1);
        dm355_gio_write(kLedRecA, 0);
    } else {
        dm355_gio_write(kLedRecB, audio_line() == 0 ? 1 : 0);
        dm355_gio_write(kLedRecA, 1);
    }
    if (security_led()) {
        dm355_gio_write(kLedSecurity, 1);
    }
}

}  // namespace

void SetRecLED(int event) {
    if (event != 0) {
        // Only the change into the event state may sound; repeated calls stay silent until the
        // state is back to normal.
        if (recLED.load() != kRecLedEvent) {
            const bool parked =
                g_system.nModePark.load() != 0 && (g_system.config.options & OPT_AUTO_PARKING) != 0;
            // Parked with OPT_AUTO_PARKING set, movement no older than 1 on the system_get_time
            // clock silences the alarm; the lamps still change.
            if (parked && g_system.last_movement_time.load() + 1 >= system_get_time()) {
                board::console_printf("skipping event alarm sound.\n");
            } else {
                const bool sound_on =
                    g_system.model_id.load() <= 4 || (config_word(ConfigWord::sndFlag) & 0x2) != 0;
                if (g_system.config.sndVolume > 1 && sound_on) {
                    StartPlayAudio(kEventSound);
                }
            }
        }
        recLED = kRecLedEvent;
        dm355_gio_write(kLedRecB, 1);
        dm355_gio_write(kLedRecA, 0);
    } else {
        recLED = kRecLedNormal;
        dm355_gio_write(kLedRecB, audio_line());
        dm355_gio_write(kLedRecA, 1);
    }
}

void SetGpsLED(int valid) {
    gpsLED = valid != 0 ? kGpsLedValid : kGpsLedInvalid;
    dm355_gio_write(kLedGpsValid, valid != 0 ? 1 : 0);
    dm355_gio_write(kLedGpsInvalid, valid != 0 ? 0 : 1);
}

void *gio_task(void *) {
    gsensor_restart();
    g_system.nKeyStatus = 0;
    int shown_event = g_system.bEvent.load();
    clearFrameStatus();
    int round = 0;
    int last_alarm_round = 0;
    const int divisor = g_system.config.unitType == 1 ? 1609 : 1000;
    pthread_mutex_lock(&gps_lock);
    stGPSInfo = GPS{};
    pthread_mutex_unlock(&gps_lock);
    gdata_clear();
    flagGio = 1;
    LEDOff();
    if (security_led()) {
        dm355_gio_write(kLedSecurity, 0);
    }
    SetRecLED(shown_event);
    int shown_valid = stGPSInfo.valid;
    SetGpsLED(shown_valid);

    int tick = 0;
    int phase_ticks = 0;
    bool lit = true;  // SetRecLED lit them
    const bool variant_b = g_system.sw_version.load() == SW_VARIANT_B;
    while (flagGio.load() != 0) {
        SetGData();
        // The line is active low and read as a level, so while it stays low SetRecordStartTime is
        // called in each round that finds the event already set.
        if (variant_b && dm355_gio_read(kExternalEvent) == 0) {
            if (g_system.bEvent.load() != 0) {
                SetRecordStartTime();
            }
            g_system.bEvent = 1;
        }
        ++round;
        if (round % kBlinkRounds == 0) {
            ++tick;
            const int event = g_system.bEvent.load();
            bool toggle = false;
            if (event != shown_event) {
                shown_event = event;
                toggle = true;
            }
            const bool parked_idle = g_system.nModePark.load() != 0 && event == 0;
            if (++phase_ticks >= (parked_idle ? kParkedBlinkTicks : kBlinkTicks)) {
                toggle = true;
            }
            if (toggle) {
                phase_ticks = 0;
                lit = !lit;
                blink_phase(lit);
            }
        }
        if (round % kGpsRounds == 0 && flagMain.load() != 0) {
            gps_read_round();
            over_speed_alarm(round, last_alarm_round, divisor);
            if (stGPSInfo.valid != shown_valid) {
                shown_valid = stGPSInfo.valid;
                SetGpsLED(shown_valid);
            }
        }
        task_sleep_ms(kRoundMs);
    }
    // Returns recLED to normal so that an event standing at the next start counts as new. LEDOff
    // has to follow, because this call lights a record line.
    SetRecLED(0);
    LEDOff();
    dm355_gio_write(kLedSecurity, 0);
    flagGio = 255;
    return nullptr;
}
