// General-purpose line access through /proc/gio/gioN (lines 0..103). Every access opens the
// line's file, reads or writes one character and closes it. Any thread may call these.
#pragma once

#include <cstddef>

// Lines with a fixed role on every board.
inline constexpr int GIO_CARD_DETECT = 20;
inline constexpr int GIO_REAR_CAMERA = 36;
inline constexpr int GIO_GPS_POWER = 95;
inline constexpr int GIO_BATTERY = 98;

// 1 when the line reads "1", 0 otherwise, -1 on failure (printed to the error output).
int dm355_gio_read(int line);
// Writes "1" (value 1) or "0" (value 0); any other value writes nothing. 0, or -1 for a line
// out of range or a failed open; a failed write is printed and still gives 0.
int dm355_gio_write(int line, int value);
// Builds "/proc/gio/gio%d"; -1 for a line out of range.
int dm355_gio_getname(char *buffer, size_t size, int line);
