// The settings file _kx.cfg: loading with clamps, forced option bits and derived recording
// parameters, and writing it back at the end of record mode.
//
// Called from the main thread during start-up (loadconfig) and from the record-mode thread
// when record mode ends (SaveConfig). The derived globals are written only by loadconfig.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr const char *kConfigPath = "/mnt/mmc/_kx.cfg";

// Recording picture size and bit rate.
extern int DEFWIDTH;
extern int DEFHEIGHT;
extern int nBitRate;
// Recording extension: "kx", "tq" or "pz".
extern char g_StrFileExp[3];
// 16 KX-Q117J, 17 KX-Q116J, 19 PZ-Q115R, else 0.
extern uint8_t g_PRDType;
// 1 when only the secondary camera records.
extern uint8_t g_CAMToggle;
// The encoder's rate control (set by set_ratecontrol_mode, used by the encoder set-up).
extern int rateControlMode;

// 0, or -1 when the file cannot be opened.
int loadconfig();
void SaveConfig();
void set_video_mode(int mode);
void set_ratecontrol_mode(int mode);

// Seconds added to GPS UTC for a zone index (already checked to lie in 0..33).
int zone_offset_seconds(int index);
