// The G-sensor sampler, the LEDs and the body of the GIO thread.
//
// In record mode the GIO thread samples the accelerometer into g_GData (live_data.h) every
// 25 ms, blinks the LEDs, reads the GPS receiver (gps.h) and sounds the over-speed alarm every
// 500 ms. The sampler's state is guarded by gdata_lock (live_data.h).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"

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
