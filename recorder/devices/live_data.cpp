/*
 * Holds the live G-sensor and GPS records, each behind its own mutex, so a reader copies one whole
 * update.
 */
#include "recorder/devices/live_data.h"

GDATA g_GData;
pthread_mutex_t gdata_lock = PTHREAD_MUTEX_INITIALIZER;

int nIndex = 0;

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

// Calling this and GPSGetTime takes the lock twice, and a sentence may arrive between; GetGPS
// yields both from one update.
bool IsGPSValid() {
    pthread_mutex_lock(&gps_lock);
    const bool valid = stGPSInfo.valid != 0;
    pthread_mutex_unlock(&gps_lock);
    return valid;
}

void gdata_clear() {
    pthread_mutex_lock(&gdata_lock);
    g_GData = GDATA{};
    nIndex = 0;
    pthread_mutex_unlock(&gdata_lock);
}

std::atomic<int> g_gpsReStart{0};
