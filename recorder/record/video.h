// The capture thread's side of the frame ring: the capture clock, the frame counter and the
// producers that stamp frames and push them.
//
// Only VIDEO calls the producers. g_ctime is read under ring_lock by the ring's drop rules
// and written by VIDEO for every capture buffer and by the card writer when it splits a
// recording at the size limit; both write it through SetCaptureTime, which takes the lock.
// Single-threaded tests may set it directly.
//
// video_task is the body of VIDEO (run flag flagVideo). It keeps the stop rule of main.h:
// cancellation stays disabled except in its 10 ms sleeps, so a cancel after its stop bound
// never lands in ring_lock, an encode or a sound wait; its clean-up runs either way.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "recorder/record/ring.h"

// The capture clock: system time read before each capture buffer is handled; its seconds
// are "now" for the ring's drop rules.
extern timeval g_ctime;
void SetCaptureTime(const timeval &tv);
timeval GetCaptureTime();

// The last sequence number handed out; _vtask_init clears it.
extern uint32_t g_nFrameSeq;
// The next sequence number (the first after _vtask_init is 1).
uint32_t getFrameCount();

// Video frames (data: the encoder's output) and audio, GPS and control frames (data: the
// audio output buffer, in which GPS and control payloads are built too). The data pointers
// are set when VIDEO starts and must stay valid while it runs.
extern FRAMEDATA stVFramedata;
extern FRAMEDATA stAFramedata;

// Each returns frameBufferPush's result.
int writeFrame();   // type and size as the encoder left them in stVFramedata
int writeAFrame();  // size as the audio encoder left it in stAFramedata
int writeGPS();     // the once-per-second G-sensor and GPS snapshot
int writeControlFrame(uint16_t type, uint32_t value);

// Set by the GPS reader when the clock is to be taken from the receiver; VIDEO cuts the
// recording (outside an event) and clears it.
extern std::atomic<int> g_gpsReStart;

// The capture thread: pictures to the encoder, audio blocks, the GPS frame once a second and
// the cut and event requests, all into the frame ring.
void *video_task(void *arg);
// Stops an alarm sound still playing, frees the ring, answers 255 on flagVideo.
void video_task_clean_up(void *arg);

// Seconds of the stall watch: above kStallSoundAfter each one asks for the sensor sound,
// above kStallFailAfter the sensor counts as failed.
inline constexpr int kStallSoundAfter = 2;
inline constexpr int kStallFailAfter = 600;
