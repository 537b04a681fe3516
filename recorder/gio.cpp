/*
 * Keeps the live G-sensor block and GPS record, hands out copies taken under their locks, and
 * detects impacts. Each SetGData call stores one accelerometer sample in a 40-place ring, updates
 * an average and a deviation per axis, and may raise the event flag when a deviation passes its
 * limit. The temperature comes with the same driver reading and is kept apart in an atomic.
 */
#include "recorder/gio.h"

#include <cstdlib>

#include "platform/board/board.h"
#include "recorder/app.h"
#include "recorder/ring.h"
#include "recorder/sound.h"
#include "recorder/system.h"

GDATA g_GData;
pthread_mutex_t gdata_lock = PTHREAD_MUTEX_INITIALIZER;

GPS stGPSInfo;
pthread_mutex_t gps_lock = PTHREAD_MUTEX_INITIALIZER;

void GetGData(GDATA *out) {
    pthread_mutex_lock(&gdata_lock);
    *out = g_GData;
    pthread_mutex_unlock(&gdata_lock);
}

void GetGPS(GPS *out) {
    pthread_mutex_lock(&gps_lock);
    *out = stGPSInfo;
    pthread_mutex_unlock(&gps_lock);
}

uint32_t GPSGetTime() {
    pthread_mutex_lock(&gps_lock);
    const uint32_t time = stGPSInfo.time;
    pthread_mutex_unlock(&gps_lock);
    return time;
}

bool IsGPSValid() {
    pthread_mutex_lock(&gps_lock);
    const bool valid = stGPSInfo.valid != 0;
    pthread_mutex_unlock(&gps_lock);
    return valid;
}

std::atomic<int> g_nTempRaw{0};

namespace {

constexpr int kSamples = 40;
// In accel_sample units, 8 per sensor count, so 100 is 12.5 counts.
constexpr int kMovementXY = 100;
constexpr int kMovementZ = 200;
constexpr uint16_t kDetectionOff = 10;

// The sampler's state; only the GIO thread samples, under gdata_lock.
int nIndex = 0;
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
    // Detection is off only when all three axes hold 10; one axis alone at 10 simply has the limit
    // 1000.
    if (c.GSX == kDetectionOff && c.GSY == kDetectionOff && c.GSZ == kDetectionOff) {
        return false;
    }
    if (g_system.nModePark.load() != 0) {
        return sx > kMovementXY || sy > kMovementXY || sz > kMovementZ;
    }
    return sx > c.GSX * 100 || sy > c.GSY * 100 || sz > c.GSZ * 100;
}

}  // namespace

// Half of the new distance, half of the old value: sample 900, average 500 and previous 100 give
// (400 + 100) / 2 = 250.
int gsensor_deviation(int sample, int average, int previous) {
    return (std::abs(sample - average) + previous) / 2;
}

int accel_sample(int16_t raw) {
    // Sign-extend the low 10 bits, then x 8.
    const int ten = raw & 0x3FF;
    // Bit 9 is the sign: 0x3FF becomes 1023 - 1024 = -1, then -8. Results run from -4096 to 4088.
    return ((ten & 0x200) != 0 ? ten - 0x400 : ten) * 8;
}

void gdata_clear() {
    pthread_mutex_lock(&gdata_lock);
    g_GData = GDATA{};
    nIndex = 0;
    pthread_mutex_unlock(&gdata_lock);
}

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
    // The first sample only seeds the averages; measured against an average of zero, gravity alone
    // could look like an impact.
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
            // During an event a further impact calls SetRecordStartTime; a new event begins only
            // while gVeskPower is 0.
            if (g_system.bEvent.load() != 0) {
                SetRecordStartTime();
            } else if (gVeskPower.load() == 0) {
                g_system.bEvent = 1;
            }
        }
    }
    // sum holds a running average, not a total: 800 followed by 1000 gives 900. It is updated
    // last, so the deviations above compare with the average before this sample.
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

int GetTempData() {
    // Integer division drops the odd half: 100 and 101 both give 20.
    return g_nTempRaw.load() / 2 - 30;
}

namespace {
constexpr int kEventSound = 1;
std::atomic<int> recLedEvent{0};
}  // namespace

// STILL MINIMAL: drives no LED line and knows no parking; only the event sound on entering
// the event state.
void SetRecLED(int event) {
    // exchange returns the old state, so repeated calls during one event stay silent until a call
    // with 0 re-arms the sound.
    if (event != 0 && recLedEvent.exchange(event) == 0) {
        const bool sound_on = g_system.model_id.load() <= 4 || (g_system.config.sndFlag & 0x2) != 0;
        if (g_system.config.sndVolume > 1 && sound_on) {
            StartPlayAudio(kEventSound);
        }
    } else if (event == 0) {
        recLedEvent = 0;
    }
}
