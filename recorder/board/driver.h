// Folder recorder/board: the recorder's access to its board. The board driver's commands and
// processor registers (driver.h), the GIO lines (dm355_gio_util.h), the watchdog (wd.h) and
// the card's system log (syslog.h). Any thread may call them; each call is one board
// request, and the register exchange is serialised by its lock.
//
// Board driver access: commands without argument, and processor registers through the one
// exchange record cmdxchg under the board-command lock. Any thread may call these.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/board/board.h"

// Descriptors of /dev/vesk and /dev/tlv320aic23b; 0 or less when not open.
extern std::atomic<int> gVeskDev;
extern std::atomic<int> gVeskAudioCodecDev;

extern _COMMAND_XCHG cmdxchg;
// Held from filling cmdxchg to reading its result (also by the sensor register access).
extern std::mutex cmdxchg_lock;

// Sends a command without argument on /dev/vesk; the result is not used by any caller.
void driver_set(unsigned command);
void DM355_reg_set(uint32_t value, uint32_t address);
uint32_t DM355_reg_get(uint32_t address);

// One I2C write of len (1..4) bytes to the 7-bit device addr, data's lowest byte first on the
// bus. Returns the driver's answer: 0 when the device acknowledged. A command the driver
// refuses outright also reads as a failed write.
int i2c_write(unsigned addr, unsigned data, int len);
// Sets the divider of the processor's ASP0 serial-port clock that the sensors run from.
void asp0_rate_set(unsigned div);
