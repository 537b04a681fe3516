// Folder recorder/play: the on-device player. The play list built from the card's listing
// (play_list.h), the reading of a recording's frames and trailer and its picture settings
// (play_file.h), and play mode with its two threads (play.h).
//
// Play mode: the play-mode thread VESKPLAY (keys, the return to record mode, the stall guard)
// and its view thread VESKPLAYVIEW (one recording: decoding, audio, overlays, pacing).
//
// VESKPLAY owns the keys and starts, stops and joins VESKPLAYVIEW. The two share flagPlay
// (cleared by either), play_task_status (written by the view thread only), g_nAutoRecMode
// (set by the view thread, cleared by VESKPLAY) and the play list (play_list.h), all plain
// words. The decoder and the payload buffer belong to the view thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "cardformat/cardformat.h"
#include "platform/codecengine/codecengine.h"
#include "recorder/base/threads.h"
#include "recorder/play/play_list.h"

// play_task_status values.
inline constexpr unsigned PLAY_STATUS_IDLE = 1;
inline constexpr unsigned PLAY_STATUS_FIRST_SEARCH = 2;
inline constexpr unsigned PLAY_STATUS_FIRST_DECODE = 3;
inline constexpr unsigned PLAY_STATUS_READ = 4;
inline constexpr unsigned PLAY_STATUS_DECODE = 5;
inline constexpr unsigned PLAY_STATUS_ENDED = 255;
extern std::atomic<unsigned> play_task_status;

// g_nAutoRecMode: the view thread asks for record mode.
inline constexpr unsigned AUTO_REC_REQUEST = 160;
extern std::atomic<unsigned> g_nAutoRecMode;

// VESKPLAYVIEW and an empty second entry.
extern Thread playViewTasks[2];

extern VIDDEC2_Handle hDecode;

// Body of VESKPLAY; run flag flagPlay.
void *play_task(void *arg);
// Body of VESKPLAYVIEW.
void *playView_task(void *arg);
void playView_task_clean_up(void *arg);

// The decoder for a picture size on the engine of the capture set-up; 1, or -1 (printed).
int VDECCodecInit(int width, int height);
void VDECCodecRelease();
// One frame of length bytes into a width x height 4:2:2 picture at output; 0 decoded, 1
// failed (printed).
int decodeVideoBuffer(uint8_t *input, int length, uint8_t *output);
