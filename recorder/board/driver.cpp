/*
 * Passes requests to the board driver by ioctl on gVeskDev. Calls with operands fill the one
 * shared record cmdxchg, issue the request and read any answer back from it, holding cmdxchg_lock
 * throughout so that two threads cannot mix their fields. driver_set uses no record and takes no
 * lock.
 */
#include "recorder/board/driver.h"

std::atomic<int> gVeskDev{0};
std::atomic<int> gVeskAudioCodecDev{0};

_COMMAND_XCHG cmdxchg{};
std::mutex cmdxchg_lock;

void driver_set(unsigned command) {
    board::ioctl(gVeskDev.load(), command);
}

void DM355_reg_set(uint32_t value, uint32_t address) {
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.reg = address;
    cmdxchg.value = value;
    board::ioctl(gVeskDev.load(), VESK_REG_WRITE, &cmdxchg);
}

uint32_t DM355_reg_get(uint32_t address) {
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.reg = address;
    // Cleared so that a request that fails without filling the record reads as 0, not as the
    // previous command's value.
    cmdxchg.value = 0;
    board::ioctl(gVeskDev.load(), VESK_REG_READ, &cmdxchg);
    return cmdxchg.value;
}

int i2c_write(unsigned addr, unsigned data, int len) {
    // Preset so that a command that never reached the driver cannot leave a stale 0 behind,
    // which would pass a missing sensor's probe.
    constexpr uint32_t kNotAcknowledged = 1;
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.reg = addr;
    cmdxchg.value = data;
    cmdxchg.reserved = static_cast<uint32_t>(len);
    cmdxchg.return_value = kNotAcknowledged;
    board::ioctl(gVeskDev.load(), VESK_I2C_WRITE, &cmdxchg);
    return static_cast<int>(cmdxchg.return_value);
}

void asp0_rate_set(unsigned div) {
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.value = div;
    board::ioctl(gVeskDev.load(), VESK_SET_ASP0_RATE, &cmdxchg);
}
