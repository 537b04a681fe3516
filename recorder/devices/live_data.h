// Folder recorder/devices: the recorder's devices apart from the cameras' capture. The GPS
// receiver (gps.h), the G-sensor, keys, LEDs and the GIO thread (gio.h, keys.h), the sounds
// and their thread (sound.h), the real-time clock (rtc.h), the on-screen display (display.h)
// and camera bring-up with the LCD zoom (camera.h; the sensors' register sequences are in
// recorder/sensors). Threads: GIO runs the G-sensor sampler, the LEDs and the GPS reading in
// record mode; VESKPLAYAUDIO plays the sounds for the whole program run; the main thread opens
// and closes the devices; the mode threads read keys, draw on the display and zoom.
//
// The live records several subsystems share: the G-sensor block g_GData and the GPS record
// stGPSInfo, as the capture thread reads them for its once-per-second GPS frame and the card
// writer for a recording's trailer; and the GPS re-time request word.
//
// The GIO thread fills both records: g_GData by the G-sensor sampler (SetGData, gio.h),
// stGPSInfo by the GPS reader (gps.h). g_GData and the sampler's position nIndex are guarded
// by gdata_lock, stGPSInfo by gps_lock; both locks exist for the whole program run. Writers
// hold the lock while they update a record; readers copy it under the lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"

extern GDATA g_GData;
extern pthread_mutex_t gdata_lock;
// Where the sampler puts its next sample in g_GData's rings.
extern int nIndex;

extern GPS stGPSInfo;
extern pthread_mutex_t gps_lock;

// Copies of the live records, each taken under its lock.
void GetGData(GDATA *out);
void GetGPS(GPS *out);

// The time of the live GPS record, local seconds since 1970.
uint32_t GPSGetTime();
// True while the live GPS record holds a fix.
bool IsGPSValid();

// Clears g_GData and the sampler's position (under gdata_lock).
void gdata_clear();

// Set by the GPS reader when the clock is to be taken from the receiver; VIDEO cuts the
// recording (outside an event) and clears it.
extern std::atomic<int> g_gpsReStart;
