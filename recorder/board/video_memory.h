// The board's 16 MiB of shared video memory: its place, its four capture buffers and the
// player's frame buffer. The main thread maps it at start-up (videoInit) and unmaps it at
// shutdown; the pointers are null while it is not mapped. Between those two points the capture
// thread VIDEO, the on-device player and the on-screen display write into their own regions.
#pragma once

#include <cstdint>

inline constexpr uint32_t kVideoMemoryAddress = 0x87000000;
inline constexpr uint32_t kVideoMemoryBytes = 0x1000000;
inline constexpr uint32_t kCaptureOffset = 0x100000;
inline constexpr uint32_t kCaptureSpacing = 0x280000;
inline constexpr int kCaptureCount = 4;
inline constexpr uint32_t kPlayFrameOffset = 0x880000;

// The start of the mapping, the first capture buffer and the player's frame buffer.
extern uint8_t *pOrgMMData;
extern uint8_t *pOrgVData;
extern uint8_t *pFBuffer;
