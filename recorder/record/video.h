// The capture thread's side of the frame ring: the frame counter and the producers that stamp
// frames (with the capture clock of ring.h) and push them; the frames' descriptors are
// capture.h's.
//
// Only VIDEO calls the producers.
//
// video_task is the body of VIDEO (run flag flagVideo). It keeps the stop rule of
// recorder/base/threads.h: cancellation stays disabled except in its 10 ms sleeps, so a cancel
// after its stop bound never lands in ring_lock, an encode or a sound wait; its clean-up runs
// either way.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "recorder/record/ring.h"

// The next sequence number (the first after _vtask_init is 1).
uint32_t getFrameCount();

// Each returns frameBufferPush's result.
int writeFrame();   // type and size as the encoder left them in stVFramedata
int writeAFrame();  // size as the audio encoder left it in stAFramedata
int writeGPS();     // the once-per-second G-sensor and GPS snapshot
int writeControlFrame(uint16_t type, uint32_t value);

// The capture thread: pictures to the encoder, audio blocks, the GPS frame once a second and
// the cut and event requests, all into the frame ring.
void *video_task(void *arg);
// Stops an alarm sound still playing, frees the ring, answers 255 on flagVideo.
void video_task_clean_up(void *arg);

// Seconds of the stall watch: above kStallSoundAfter each one asks for the sensor sound,
// above kStallFailAfter the sensor counts as failed.
inline constexpr int kStallSoundAfter = 2;
inline constexpr int kStallFailAfter = 600;
