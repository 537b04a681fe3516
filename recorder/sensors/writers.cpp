/*
 * Packs a register and its value into the byte layout a sensor takes and sends it over I2C. The
 * two latch writers share one failure flag: once it is set, their later calls return 1 without
 * touching the bus, so a dead sensor does not cost four attempts for each remaining row. The other
 * writers try afresh on each call.
 */
#include "platform/board/board.h"
#include "recorder/board/driver.h"
#include "recorder/sensors/sensors.h"

uint32_t i2c_write_fail = 0;
int32_t g_senCnt = 0;

namespace {

constexpr unsigned kMt9d111Address = 0x5D;
constexpr unsigned kS5k4awfxAddress = 0x3C;
constexpr unsigned kOmniVisionAddress = 0x30;
constexpr unsigned kZa10s10Address = 0x3C;
constexpr int kAttempts = 4;

enum class Latch { unused, used };

// Sends one packed word up to four times, printing after each failed attempt. A latch writer
// records every attempt's outcome in the latch.
template <typename Message>
int write_with_retries(unsigned addr, unsigned word, int len, Latch latch, Message message) {
    for (int attempt = 1;; ++attempt) {
        const int result = i2c_write(addr, word, len);
        if (latch == Latch::used) {
            // A later success clears the latch again, so it is left at 1 only when the fourth
            // attempt has failed too.
            i2c_write_fail = result != 0 ? 1 : 0;
        }
        if (result == 0) {
            return 0;
        }
        message();
        if (attempt == kAttempts) {
            return 1;
        }
    }
}

void print_retry() {
    board::console_printf("I2C Retry\r\n");
}

}  // namespace

int MT9D111_reg_write(unsigned nReg, unsigned nData) {
    if (i2c_write_fail != 0) {
        return 1;
    }
    ++g_senCnt;
    // Register lowest, then the data's high byte, then its low byte: register 0x06 with 0x00BD
    // packs to 0xBD0006.
    const unsigned word = (nReg & 0xFF) | ((nData >> 8) & 0xFF) << 8 | (nData & 0xFF) << 16;
    write_with_retries(kMt9d111Address, word, 3, Latch::used,
                       [] { board::console_printf("RegSetNo =%d\t I2C Retry\r\n", g_senCnt); });
    return static_cast<int>(i2c_write_fail);
}

int S5K4AWFX_reg_write(unsigned value) {
    if (i2c_write_fail != 0) {
        return 1;
    }
    // The swap puts the register's high byte lowest, as in the other writers: 0x002A0708 becomes
    // 0x08072A00.
    write_with_retries(kS5k4awfxAddress, __builtin_bswap32(value), 4, Latch::used, print_retry);
    return static_cast<int>(i2c_write_fail);
}

int OV10630_reg_write(unsigned regs, unsigned value) {
    const unsigned word = ((regs >> 8) & 0xFF) | (regs & 0xFF) << 8 | (value & 0xFF) << 16;
    return write_with_retries(kOmniVisionAddress, word, 3, Latch::unused, print_retry);
}

int ZA10S10WriteReg(unsigned nReg, unsigned nData) {
    const unsigned word = (nReg & 0xFF) | (nData & 0xFF) << 8;
    return write_with_retries(kZa10s10Address, word, 2, Latch::unused, print_retry);
}

int OV2643_reg_write(unsigned regs, unsigned value) {
    return i2c_write(kOmniVisionAddress, (regs & 0xFF) | (value & 0xFF) << 8, 2);
}
