// The live G-sensor block and GPS record, as the capture thread reads them for its
// once-per-second GPS frame, and the key-delay counter.
//
// The GIO thread fills both: g_GData by the G-sensor sampler (SetGData), stGPSInfo by the GPS
// reader (gps.h).
//
// g_GData is guarded by gdata_lock and stGPSInfo by gps_lock; both locks exist for the whole
// program run. Writers hold the lock while they update a record; readers copy it under the lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"

extern GDATA g_GData;
extern pthread_mutex_t gdata_lock;

extern GPS stGPSInfo;
extern pthread_mutex_t gps_lock;

// Copies of the live records, each taken under its lock.
void GetGData(GDATA *out);
void GetGPS(GPS *out);

// The time of the live GPS record, local seconds since 1970.
uint32_t GPSGetTime();
// True while the live GPS record holds a fix.
bool IsGPSValid();

// Clears g_GData and the sample ring's position (under gdata_lock).
void gdata_clear();

// One accelerometer sample into g_GData, the movement time and the impact rules.
void SetGData();
// One accelerometer reading converted like a sample, and its temperature in degrees Celsius.
void GetGDataSingle(int *x, int *y, int *z, int *temperature);
// A raw 10-bit two's-complement axis reading as a sample (x 8, -4,096..4,088).
int accel_sample(int16_t raw);
// One smoothed deviation step: (|sample - average| + previous) / 2.
int gsensor_deviation(int sample, int average, int previous);
// The smoothed deviations per axis and the ring position (the sampler's state).
struct GSensorState {
    int sx, sy, sz;
    int nIndex;
};
GSensorState gsensor_state();
// The next sample initialises the averages and clears the deviations.
void gsensor_restart();

// The accelerometer's last temperature word as the driver reports it (set by the G-sensor
// sampler) and its value in whole degrees Celsius, as each recording's trailer stores it.
extern std::atomic<int> g_nTempRaw;
int GetTempData();

// The GPS LED to the valid (argument not 0) or invalid state.
void SetGpsLED(int valid);

// Body of the G-sensor thread GIO in record mode: the sampler every 25 ms, the LED blinking,
// the GPS reading and the over-speed alarm every 500 ms; run flag flagGio.
void *gio_task(void *arg);

// The record LEDs to the event state (argument not 0) or the normal state; the event sound
// on entering the event state.
void SetRecLED(int event);
