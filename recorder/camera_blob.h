// The sound table's slots as camera bring-up uses them: slot 15 holds the camera set-up blob.
#pragma once

#include <cstdint>

inline constexpr int kCameraBlobSlot = 15;

extern unsigned char *aSampleData[16];
extern uint32_t aSampleDataLen[16];

// Loads one slot from its file; 0, or -1 (with a message) when the file cannot be opened.
int load_audio_alarm(int slot);
