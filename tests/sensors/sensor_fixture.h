// A sensor test: the recorder's board fixture with /dev/vesk open, the sensors' latch and
// count cleared, and helpers over the board's I2C log.
#pragma once

#include <fcntl.h>

#include <string>
#include <vector>

#include "recorder/board/driver.h"
#include "recorder/sensors/sensors.h"
#include "tests/recorder/recorder_fixture.h"

namespace sensortest {

class SensorTest : public recordertest::RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        ASSERT_GT(gVeskDev.load(), 0);
        i2c_write_fail = 0;
        g_senCnt = 0;
    }
    void TearDown() override {
        board::close(gVeskDev);
        gVeskDev = 0;
        RecorderTest::TearDown();
    }
    std::vector<board::I2cWrite> bus() const { return b_->vesk().i2c_writes(); }
    // The bus bytes of one write, lowest byte of the data word first.
    static std::vector<uint8_t> bytes(const board::I2cWrite &w) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < w.len; ++i)
            out.push_back(static_cast<uint8_t>(w.data >> (8 * i)));
        return out;
    }
    void absent(uint32_t addr) { b_->vesk().set_i2c_device(addr, board::I2cAnswer::refuse); }
    void failing(uint32_t addr, int failures) {
        b_->vesk().set_i2c_device(addr, board::I2cAnswer::fail_then_acknowledge, failures);
    }
    int64_t now_us() const { return board::clock().monotonic_us(); }
};

}  // namespace sensortest
