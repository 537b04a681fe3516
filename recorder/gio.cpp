#include "recorder/gio.h"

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

int GetTempData() {
    return g_nTempRaw.load() / 2 - 30;
}

namespace {
constexpr int kEventSound = 1;
std::atomic<int> recLedEvent{0};
}  // namespace

// STILL MINIMAL: drives no LED line and knows no parking; only the event sound on entering
// the event state.
void SetRecLED(int event) {
    if (event != 0 && recLedEvent.exchange(event) == 0) {
        const bool sound_on =
            g_system.model_id.load() <= 4 || (config_word(ConfigWord::sndFlag) & 0x2) != 0;
        if (g_system.config.sndVolume > 1 && sound_on) {
            StartPlayAudio(kEventSound);
        }
    } else if (event == 0) {
        recLedEvent = 0;
    }
}
