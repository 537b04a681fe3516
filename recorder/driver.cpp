/*
 * Sends commands and register accesses to the board driver; register calls share one exchange
 * record, so cmdxchg_lock is held from filling it until the result is read.
 */
#include "recorder/driver.h"

#include "recorder/app.h"

_COMMAND_XCHG cmdxchg{};
std::mutex cmdxchg_lock;

void driver_set(unsigned command) { board::ioctl(gVeskDev.load(), command); }

void DM355_reg_set(uint32_t value, uint32_t address) {
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.reg = address;
    cmdxchg.value = value;
    board::ioctl(gVeskDev.load(), VESK_REG_WRITE, &cmdxchg);
}

uint32_t DM355_reg_get(uint32_t address) {
    std::lock_guard guard(cmdxchg_lock);
    cmdxchg.reg = address;
    cmdxchg.value = 0;
    board::ioctl(gVeskDev.load(), VESK_REG_READ, &cmdxchg);
    return cmdxchg.value;
}
