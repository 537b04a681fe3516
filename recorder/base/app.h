// Application state shared by the main thread, the mode threads and the record-mode threads:
// the mode word and the mode thread's key flag, the run flags of the stop handshake and the
// write-error word (the board descriptors are recorder/board/driver.h's). All are plain words
// with one writer per purpose (flagWriteError: bits set with fetch_or by several threads).
#pragma once

#include <atomic>
#include <cstdint>

// nStateApp: the mode the main loop starts next; a negative value ends the loop.
inline constexpr int VESKREC = 0;
inline constexpr int VESKPLAY = 1;
inline constexpr int VESKPREVIEW = 2;
inline constexpr int APP_EXIT_SENSOR_FAILURE = -1;
inline constexpr int APP_EXIT_REQUEST = -2;

// Run flag values: the owner writes kFlagStop, the thread answers kFlagEnded when done.
inline constexpr unsigned kFlagRun = 1;
inline constexpr unsigned kFlagStop = 0;
inline constexpr unsigned kFlagEnded = 255;

// flagWriteError bits; the high 16 bits carry the cause code for system.log.
inline constexpr int WRITE_ERROR_RECORDING = 0x1;
inline constexpr int WRITE_ERROR_CARD_REMOVE = 0x100;
inline constexpr int WRITE_ERROR_POWER_OFF = 0x10000;
inline constexpr int WRITE_ERROR_BATTERY_LOW = 0x20000;
inline constexpr int WRITE_ERROR_CARD_UNSTABLE = 0x40000;
inline constexpr int WRITE_ERROR_REAR_CAMERA = 0x50000;

// Written by the main loop (main.cpp) and by the mode threads that choose the next mode
// (record.cpp, play.cpp), and by system_close for the capture thread's sensor failure.
extern std::atomic<int> nStateApp;
// The record-mode thread's run flag. Besides its owner (main_task, record.cpp, which also
// stops itself on the power keys and the SD-card button), SDREC writes it: writeFile
// (sdrec.cpp) stops record mode after a write error, and system_close stops it for SDREC
// when a recording cannot be opened and for VIDEO after a capture stall.
extern std::atomic<unsigned> flagMain;
extern std::atomic<unsigned> flagVideo;
extern std::atomic<unsigned> flagSdrec;
extern std::atomic<unsigned> flagGio;
extern std::atomic<unsigned> flagPlay;
extern std::atomic<int> flagWriteError;
extern std::atomic<int> gVeskPower;

// 1 while the mode thread accepts mode-changing keys (SetStateAppFlag, recorder/devices/keys.h,
// sets it after discarding a pending key).
extern std::atomic<int> nStateAppFlag;
// 1 when record mode ended to open the clock-setting screen.
extern std::atomic<uint8_t> isBtnRtcInit;

// True when the board asks the recorder to stop (SIGINT, SIGTERM): the mode thread then ends
// as for the SD-card button, without its cause for system.log (only bit 0x100 is set).
bool mode_stop_requested();

// Asks for the end of record mode: type 0 stops the record-mode thread; type 2 also ends the
// program as a sensor failure. Returns 0.
int system_close(int nType);

// Sets every word above to its value at program start.
void app_state_reset();
