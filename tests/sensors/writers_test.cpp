/*
 * Tests the register writers one call at a time: how they pack their arguments into bus bytes, how
 * often they retry, what they print and what they return, 0 for an acknowledged write and 1 for a
 * failed one. The Samsung and Micron writers also share the latch i2c_write_fail, which a failed
 * write sets and which makes later writes return 1 at once. The fixture clears the latch and the
 * count before each test, and tests that need another state set it themselves.
 */
#include <functional>

#include "tests/sensors/sensor_fixture.h"

namespace {

using sensortest::SensorTest;

class Writers : public SensorTest {};

// Multi-byte registers and values go out with the high byte first: register 0x3808 with value 0x05
// becomes 38 08 05.
TEST_F(Writers, PackTheBusBytesForEachFamily) {
    struct Case {
        const char *what;
        std::function<int()> write;
        uint32_t addr;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"S5K4AWFX", [] { return S5K4AWFX_reg_write(0xFCFCD000); }, 0x3C, {0xFC, 0xFC, 0xD0, 0x00}},
        {"MT9D111", [] { return MT9D111_reg_write(0x65, 0xA000); }, 0x5D, {0x65, 0xA0, 0x00}},
        {"OV10630", [] { return OV10630_reg_write(0x3808, 0x05); }, 0x30, {0x38, 0x08, 0x05}},
        {"ZA10S10", [] { return ZA10S10WriteReg(0xC8, 0x24); }, 0x3C, {0xC8, 0x24}},
        {"OV2643", [] { return OV2643_reg_write(0x12, 0x80); }, 0x30, {0x12, 0x80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = bus().size();
        EXPECT_EQ(c.write(), 0);
        const auto log = bus();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().addr, c.addr);
        EXPECT_EQ(bytes(log.back()), c.bytes);
    }
}

// Four attempts are the limit. After three failures the last attempt succeeds and the write
// returns 0, after four it returns 1, and both cases put four entries on the bus.
TEST_F(Writers, ThreeFailuresThenSuccessAndFourFailures) {
    struct Case {
        const char *what;
        uint32_t addr;
        std::function<int()> write;
        // True for the families that set i2c_write_fail when all attempts fail.
        bool latch;
        // Null stands for the numbered line, which is built from g_senCnt.
        const char *message;
    };
    const std::vector<Case> cases = {
        {"MT9D111", 0x5D, [] { return MT9D111_reg_write(0x05, 0x0122); }, true, nullptr},
        {"S5K4AWFX", 0x3C, [] { return S5K4AWFX_reg_write(0x00100001); }, true, "I2C Retry"},
        {"OV10630", 0x30, [] { return OV10630_reg_write(0x0103, 0x01); }, false, "I2C Retry"},
        {"ZA10S10", 0x3C, [] { return ZA10S10WriteReg(0x00, 0x00); }, false, "I2C Retry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int failures : {3, 4}) {
            SCOPED_TRACE(failures);
            b_->console().clear();
            i2c_write_fail = 0;
            // Taken before the write, which raises it once. MT9D111 runs first, so its lines say 1
            // in the round with three failures and 2 in the round with four.
            const int32_t count = g_senCnt;
            failing(c.addr, failures);
            const size_t before = bus().size();
            const int expected = failures == 4 ? 1 : 0;
            EXPECT_EQ(c.write(), expected);
            EXPECT_EQ(bus().size() - before, 4u);
            EXPECT_EQ(i2c_write_fail, c.latch ? static_cast<uint32_t>(expected) : 0u);
            const auto lines = console_lines();
            // Each failed attempt prints one line, so the final failure is reported like the
            // others.
            ASSERT_EQ(lines.size(), static_cast<size_t>(failures));
            for (const auto &line : lines) {
                if (c.message != nullptr) {
                    EXPECT_EQ(line, c.message);
                } else {  // one count for all the retries of one write
                    EXPECT_EQ(line, "RegSetNo =" + std::to_string(count + 1) + "\t I2C Retry");
                }
            }
        }
    }
}

TEST_F(Writers, SetLatchSkipsWithoutCommandMessageOrCount) {
    i2c_write_fail = 1;
    // A start value other than zero shows that a skipped write neither raises nor resets the
    // count.
    g_senCnt = 17;
    EXPECT_EQ(MT9D111_reg_write(0x05, 0x0122), 1);
    EXPECT_EQ(S5K4AWFX_reg_write(0xFCFCD000), 1);
    EXPECT_TRUE(bus().empty());
    EXPECT_TRUE(console_lines().empty());
    EXPECT_EQ(g_senCnt, 17);
    // The other families neither read nor change the latch.
    absent(0x30);
    absent(0x3C);
    EXPECT_EQ(OV10630_reg_write(0x0103, 0x01), 1);
    EXPECT_EQ(ZA10S10WriteReg(0x00, 0x00), 1);
    EXPECT_EQ(OV2643_reg_write(0x12, 0x80), 1);
    EXPECT_EQ(bus().size(), 9u);  // four, four and one attempt
    EXPECT_EQ(i2c_write_fail, 1u);
    // With the latch at 1, a writer that set it would go unnoticed, so the failing write is
    // repeated from 0.
    i2c_write_fail = 0;
    EXPECT_EQ(OV10630_reg_write(0x0103, 0x01), 1);
    EXPECT_EQ(i2c_write_fail, 0u);
}

// The count rises once per write whatever its result: the refused write with its four attempts
// makes it 1, the acknowledged one makes it 2.
TEST_F(Writers, SuccessClearsTheLatchAndCounts) {
    absent(0x5D);
    EXPECT_EQ(MT9D111_reg_write(0x05, 0x0122), 1);
    EXPECT_EQ(g_senCnt, 1);
    // Cleared by hand, since a set latch would keep the next write from reaching the bus.
    i2c_write_fail = 0;
    b_->vesk().set_i2c_device(0x5D, board::I2cAnswer::acknowledge);
    EXPECT_EQ(MT9D111_reg_write(0x05, 0x0122), 0);
    EXPECT_EQ(g_senCnt, 2);
    EXPECT_EQ(i2c_write_fail, 0u);
}

// A write whose driver command never ran must not read as acknowledged, whatever an earlier
// write left in the exchange record.
TEST_F(Writers, FailedDriverCommandIsAFailedWrite) {
    // Leaves a successful result in the exchange record, which the next call must not mistake for
    // its own.
    EXPECT_EQ(i2c_write(0x3C, 0x1234, 2), 0);
    board::close(gVeskDev);
    gVeskDev = -1;
    EXPECT_NE(i2c_write(0x3C, 0x1234, 2), 0);
    EXPECT_EQ(S5K4AWFX_reg_write(0xFCFCD000), 1);
    EXPECT_EQ(i2c_write_fail, 1u);
    // Gives TearDown an open descriptor to close.
    gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
}

// At this level the data word is passed on unchanged and goes out lowest byte first, so 0xED03
// with length 2 is 03 ED on the bus. The family writers have to arrange their bytes for this.
TEST_F(Writers, DividerAndByteCountGoThroughTheRecord) {
    asp0_rate_set(7);
    EXPECT_EQ(b_->vesk().asp0_rate(), 7u);
    EXPECT_EQ(i2c_write(0x60, 0xED03, 2), 0);
    const auto log = bus();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].addr, 0x60u);
    EXPECT_EQ(log[0].data, 0xED03u);
    EXPECT_EQ(log[0].len, 2u);
}

}  // namespace
