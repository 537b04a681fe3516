// Key reading and the LED lines. getKey is called by whichever thread polls keys (the mode
// threads and the main thread's power waits, one at a time); the GPIO key module's hold
// counters belong to that thread.
#pragma once

#include <atomic>

// Key codes of getKey.
inline constexpr int KEY_NONE = 0;
inline constexpr int KEY_EVENT = 1;
inline constexpr int KEY_PLAY = 2;
inline constexpr int KEY_VIEW = 4;
inline constexpr int KEY_POWER_OFF = 8;
inline constexpr int KEY_FIELD1_CODE3 = 16;
inline constexpr int KEY_CLOCK = 17;
inline constexpr int KEY_SDCARD = 32;
inline constexpr int KEY_FIELD2_CODE3 = 64;
inline constexpr int KEY_BATTERY_LOW = 128;
inline constexpr int KEY_PARKING = 208;
inline constexpr int KEY_AUDIO = 209;
inline constexpr int KEY_GPIO_HELD = 254;  // a module key is held: not a key yet
inline constexpr int KEY_FIELD1_CODE2 = 256;
inline constexpr int KEY_FIELD2_CODE2 = 512;
inline constexpr int KEY_FIELD3_CODE2 = 1024;
inline constexpr int KEY_TVOUT = 2048;
inline constexpr int KEY_REAR_CAMERA = 4096;

// 1 once the GPIO key module is loaded (end of start-up).
extern std::atomic<int> g_bKeyChk;
// Seconds during which getKey answers 0 (set when play mode returns to record mode). This
// module owns it (getKey reads it, keys_reset clears it), but it has no timer of its own:
// the frame ring's once-a-second status print (frameBuffer_PrintStatus, ring.cpp, on VIDEO)
// counts it down, so it only runs out while record mode captures.
extern std::atomic<int> g_nKeyDelyTime;

// One key reading; also stores the status word in g_system.nKeyStatus.
int getKey();
// One reading of the GPIO key module (line 0): a key code on release, 254 while held.
int gpio_read(int line);
// Lines 16, 31, 17, 30 := 0.
void LEDOff();
// Lines 16 := 1, 31 := 0, 17 := 1, 30 := 0.
void LED_shutdown();
// Reads the key word once (discarding a pending key), then sets nStateAppFlag to n.
void SetStateAppFlag(int n);
// Clears the key delay, the module's hold counters and g_bKeyChk (program start).
void keys_reset();
