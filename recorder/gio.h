// The live G-sensor block and GPS record, as the capture thread reads them for its
// once-per-second GPS frame, and the key-delay counter.
//
// Minimal for now: nothing fills g_GData or stGPSInfo yet, so the snapshots are zeroed
// records until the GPS receiver and the G-sensor sampler land in this module.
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

// The accelerometer's last temperature word as the driver reports it (set by the G-sensor
// sampler) and its value in whole degrees Celsius, as each recording's trailer stores it.
extern std::atomic<int> g_nTempRaw;
int GetTempData();

// The record LEDs to the event state (argument not 0) or the normal state; the event sound
// on entering the event state.
void SetRecLED(int event);
