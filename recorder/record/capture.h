// Video memory, encoder and audio capture: set up by the main thread at start-up and released
// at shutdown; the per-picture and per-block calls are made by the capture thread VIDEO alone
// while it runs (the encoder, the audio buffers and the video memory are its own then).
#pragma once

#include <cstdint>

#include "platform/codecengine/codecengine.h"
#include "recorder/board/video_memory.h"
#include "recorder/record/ring.h"

inline constexpr int kAudioBlockBytes = 8192;

// Video frames (data: the encoder's output) and audio, GPS and control frames (data: the
// audio output buffer, in which GPS and control payloads are built too). The data pointers
// are set when VIDEO starts and must stay valid while it runs.
extern FRAMEDATA stVFramedata;
extern FRAMEDATA stAFramedata;

// The engine (also used by the on-device player's decoder) and the encoder; null when their
// set-up failed.
extern Engine_Handle hEngine;
extern VIDENC1_Handle hEncoder;
// The encoder's output buffer (kept across record modes) and its minimum sizes.
extern uint8_t *outBuf;
extern int outBufSize;
extern int inBufSize;
// Audio buffers: the block read from the codec and the frame payload built from it.
extern uint8_t *ainBuf;
extern uint8_t *aoutBuf;
extern int ainBufSize;

// 0, or -1 when /dev/mem cannot be opened or mapped.
int videoInit();
void videoRelease();
// Failures are printed; start-up goes on without an encoder.
void VCodecInit();
// 0, or -1 when a buffer cannot be allocated.
int ACodecInit();
void ACodecRelease();

// One picture (DEFWIDTH x DEFHEIGHT, 4:2:2 interleaved) into outBuf; sets the video frame
// descriptor's size and type. 0, or -1 when the encoder failed (the descriptor is unchanged).
int encode(uint8_t *picture);
// 1 when the encoder output begins a key frame.
int isIFrame(const uint8_t *data);
// The capture-frame counter when it moved (new frames through *count), else 0.
int getFrameStatus(int *count);
// Forgets the remembered counter (the next reading is taken as new).
void clearFrameStatus();
// Capture blocks ready (0 while audio recording is off).
int getAFrameStatus();
// Reads one block into ainBuf; the bytes read (also in ainBufSize).
int getAudioData();
// ainBuf as an audio frame in aoutBuf (no compression).
void aencode();
// The sensors' day (VESK_CAMERA_DAY) or night (VESK_CAMERA_NIGHT) setting, sent on change.
void set_CAM_mode(unsigned mode);
