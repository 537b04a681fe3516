// The record-mode thread table: VIDEO (capture and encoding, video.h), SDREC (the card
// writer, sdrec.h) and GIO (G-sensor, LEDs and GPS reading, recorder/devices/gio.h). The
// record-mode thread starts them with StartTask when record mode starts and stops them with
// stop_thread (recorder/base/threads.h) when it ends.
#pragma once

#include "recorder/base/threads.h"

inline constexpr int kTaskVideo = 0;
inline constexpr int kTaskSdrec = 1;
inline constexpr int kTaskGio = 2;
extern Thread tasks[3];

// Creates VIDEO (first-in-first-out scheduling at the policy's highest priority, default
// scheduling where the board refuses it), SDREC and GIO in this order, each with one retry;
// gives up at the first thread that cannot be created, leaving the later ones unstarted.
void StartTask();
