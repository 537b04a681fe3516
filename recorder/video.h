// The capture thread's side of the frame ring: the capture clock, the frame counter and the
// producers that stamp frames and push them.
//
// Only VIDEO calls the producers. g_ctime is read under ring_lock by the ring's drop rules
// and written by VIDEO for every capture buffer and by the card writer when it splits a
// recording at the size limit; both write it through SetCaptureTime, which takes the lock.
// Single-threaded tests may set it directly.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "recorder/ring.h"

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
