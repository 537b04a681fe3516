// The card's event log /mnt/mmc/system.log: each entry is the date line and one cause text,
// appended by two shell commands (entries of two threads may interleave line by line).
#pragma once

// Cause codes.
inline constexpr int LOG_EXIT_RECORD = 0;
inline constexpr int LOG_POWER_OFF = 1;
inline constexpr int LOG_BATTERY_LOW = 2;
inline constexpr int LOG_CARD_UNSTABLE = 4;
inline constexpr int LOG_REAR_CAMERA = 5;
inline constexpr int LOG_SENSOR_ERROR = 251;
inline constexpr int LOG_EXIT_PLAY = 252;
inline constexpr int LOG_GPS_TIME = 253;
inline constexpr int LOG_WRITE_ERROR = 254;
inline constexpr int LOG_STARTED = 255;

// The text of a cause code.
const char *system_log_text(int code);
void system_log(int code);
