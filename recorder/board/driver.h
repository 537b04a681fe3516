// Board driver access: commands without argument, and processor registers through the one
// exchange record cmdxchg under the board-command lock. Any thread may call these.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/board/board.h"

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
