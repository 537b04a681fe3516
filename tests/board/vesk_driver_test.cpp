/*
 * Drives the simulated board's device through the open, ioctl and close calls a client would use,
 * then compares the results with what the board object recorded. The fixture opens one descriptor
 * per test, non-blocking, on top of the base fixture that supplies the board and its clock. Inputs
 * such as keys, acceleration and I2C answers are set directly on the board object and read back
 * through ioctl. Time passes by advancing the fixture's clock, so differences in timestamps and
 * counters can be checked exactly.
 */
#include "platform/board/vesk_driver.h"

#include <fcntl.h>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;

class VeskDriverTest : public BoardTest {
  protected:
    // The base set-up runs first because the open goes to the board it prepares; TearDown undoes
    // the two in reverse order.
    void SetUp() override {
        BoardTest::SetUp();
        fd_ = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        board::close(fd_);
        BoardTest::TearDown();
    }
    uint32_t i2c(uint32_t addr, uint32_t data = 0x1234, uint32_t len = 2) {
        // The result field starts as 0xDEAD, so a driver that left it untouched could not pass for
        // an acknowledge, which is 0. The ioctl itself must return 0 even when the device refuses;
        // only the result field tells the two apart.
        _COMMAND_XCHG x{addr, data, 0xDEAD, len};
        EXPECT_EQ(board::ioctl(fd_, VESK_I2C_WRITE, &x), 0);
        return x.return_value;
    }
    int fd_ = -1;
};

TEST_F(VeskDriverTest, RegisterWritesAreLoggedAndReadBack) {
    _COMMAND_XCHG x{0x01C40008, 0x11, 0, 0};
    ASSERT_EQ(board::ioctl(fd_, VESK_REG_WRITE, &x), 0);
    clock_.advance_ms(5);
    x = {0x01C67038, 0x0E000000, 0, 0};
    ASSERT_EQ(board::ioctl(fd_, VESK_REG_WRITE, &x), 0);

    _COMMAND_XCHG r{0x01C40008, 0, 0, 0};
    ASSERT_EQ(board::ioctl(fd_, VESK_REG_READ, &r), 0);
    EXPECT_EQ(r.value, 0x11u);
    // The 0x55 must be overwritten, which shows that the zero comes from the driver.
    r = {0x01C70804, 0x55, 0, 0};  // never written: reads 0
    ASSERT_EQ(board::ioctl(fd_, VESK_REG_READ, &r), 0);
    EXPECT_EQ(r.value, 0u);

    // Two writes and two reads were made, so a size of 2 also shows that reads are not logged. The
    // 5 ms step between the writes appears as 5000 microseconds.
    const auto log = b_->vesk().register_writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].reg, 0x01C40008u);
    EXPECT_EQ(log[1].value, 0x0E000000u);
    EXPECT_EQ(log[1].time_us - log[0].time_us, 5000);
}

TEST_F(VeskDriverTest, UnknownCommandsFail) {
    for (unsigned n : {0u, 5u, 11u, 99u, 103u, 147u, 254u, 256u}) {
        // Cleared on each pass, since errno would otherwise still hold ENOTTY from the pass
        // before.
        errno = 0;
        EXPECT_EQ(board::ioctl(fd_, n, 0), -1) << n;
        EXPECT_EQ(errno, ENOTTY) << n;
    }
    // These numbers are known but need a structure or word to work on, so a null argument gives
    // EFAULT, not ENOTTY.
    for (unsigned n : {VESK_GET_STATUS, VESK_REG_WRITE, VESK_I2C_WRITE, VESK_RTC_READ}) {
        EXPECT_EQ(board::ioctl(fd_, n, nullptr), -1) << n;
        EXPECT_EQ(errno, EFAULT) << n;
    }
    // Neither kind of refused call leaves a record.
    EXPECT_TRUE(b_->vesk().commands().empty());
}

TEST_F(VeskDriverTest, CommandsAreRecordedInOrderWithTheirTimeAndValue) {
    board::ioctl(fd_, VESK_SETUP_10);
    clock_.advance_ms(100);
    board::ioctl(fd_, VESK_INPUT_SELECT, 1);
    board::ioctl(fd_, VESK_CAMERA_INIT, 3);
    // This command takes a pointer, unlike the two before it; the record must hold the pointed-to
    // 5, not the address.
    uint32_t lcd = 5;
    board::ioctl(fd_, VESK_SET_LCD_TYPE, &lcd);
    const auto c = b_->vesk().commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].number, VESK_SETUP_10);
    EXPECT_EQ(c[1].number, VESK_INPUT_SELECT);
    EXPECT_EQ(c[1].arg, 1u);
    EXPECT_EQ(c[1].time_us - c[0].time_us, 100000);
    EXPECT_EQ(c[2].arg, 3u);
    EXPECT_EQ(c[3].arg, 5u);

    board::ioctl(fd_, VESK_BACKLIGHT_ON);
    board::ioctl(fd_, VESK_ROUTE_DUAL);
    board::ioctl(fd_, VESK_OSD_ON);
    board::ioctl(fd_, VESK_BACKLIGHT_OFF);
    // State keeps the outcome, not the history: the later backlight command wins, the route is
    // stored as its command number, and the input and LCD type set earlier persist.
    const board::DriverState s = b_->vesk().state();
    EXPECT_FALSE(s.backlight);
    EXPECT_TRUE(s.osd);
    EXPECT_EQ(s.route, VESK_ROUTE_DUAL);
    EXPECT_EQ(s.input_select, 1);
    EXPECT_EQ(s.lcd_type, 5u);
}

TEST_F(VeskDriverTest, I2cDevicesAcknowledgeRefuseOrFailNTimes) {
    b_->vesk().set_i2c_device(0x3C, board::I2cAnswer::acknowledge);
    b_->vesk().set_i2c_device(0x30, board::I2cAnswer::refuse);
    b_->vesk().remove_i2c_device(0x5D);
    b_->vesk().set_i2c_device(0x58, board::I2cAnswer::fail_then_acknowledge, 3);
    EXPECT_EQ(i2c(0x3C), 0u);
    EXPECT_NE(i2c(0x30), 0u);
    EXPECT_NE(i2c(0x5D), 0u);  // nothing at that address
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(i2c(0x58), 0u) << i;
    }
    EXPECT_EQ(i2c(0x58), 0u);
    EXPECT_EQ(i2c(0x58), 0u);
    const auto log = b_->vesk().i2c_writes();
    // One write each to 0x3C, 0x30 and 0x5D plus five to 0x58 make 8, so refused and unanswered
    // writes are logged too.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].addr, 0x3Cu);
    EXPECT_EQ(log[0].data, 0x1234u);
    EXPECT_EQ(log[0].len, 2u);
}

TEST_F(VeskDriverTest, StatusWordFollowsKeysPowerAndCardButton) {
    uint32_t s = 0;
    board::ioctl(fd_, VESK_GET_STATUS, &s);
    EXPECT_EQ(s, STATUS_POWER_ON);
    b_->vesk().set_key_field_bits(0x03);
    b_->vesk().set_sd_button(true);
    board::ioctl(fd_, VESK_GET_STATUS, &s);
    // Key bits 0x03 combined with 0xC0 from power and the card button.
    EXPECT_EQ(s, 0xC3u);
    b_->vesk().set_power_on(false);
    b_->vesk().set_key_field_bits(0);
    b_->vesk().set_sd_button(false);
    board::ioctl(fd_, VESK_GET_STATUS, &s);
    EXPECT_EQ(s, 0u);
}

TEST_F(VeskDriverTest, FrameCounterAdvancesThirtyPerSecondOfBoardTime) {
    int first = -1;
    int later = -1;
    board::ioctl(fd_, VESK_GET_FRAME_COUNT, &first);
    clock_.advance_ms(2000);
    board::ioctl(fd_, VESK_GET_FRAME_COUNT, &later);
    // 2 s at 30 frames a second. Comparing two readings keeps the test independent of the
    // counter's starting value.
    EXPECT_EQ(later - first, 60);
}

TEST_F(VeskDriverTest, AccelerometerGivesTheSteadyReadingAndImpactsForTheirTime) {
    b_->vesk().set_accel(-8, 4, 64);
    // The last argument is the time the impact ends. After exactly 100 ms the steady reading is
    // already back, so the end itself is excluded.
    b_->vesk().set_impact(300, -300, 100, clock_.monotonic_us() + 100000);
    BMA150_DATA d{};
    board::ioctl(fd_, VESK_READ_ACCEL, &d);
    EXPECT_EQ(d.acc_x & 0x3FF, 300);
    // Axes are 10-bit two's complement: -300 reads as 1024 - 300 = 724. Masking both sides avoids
    // depending on how the field extends the sign.
    EXPECT_EQ(d.acc_y & 0x3FF, (-300) & 0x3FF);
    clock_.advance_ms(100);
    board::ioctl(fd_, VESK_READ_ACCEL, &d);
    EXPECT_EQ(d.acc_x & 0x3FF, 0x3F8);  // -8 as 10 bits
    EXPECT_EQ(d.acc_z & 0x3FF, 64);
    // The raw value counts half degrees from -30, so 25 degrees is stored as 110 or 111.
    EXPECT_EQ(d.temperature / 2 - 30, 25);
}

TEST_F(VeskDriverTest, ClockChipKeepsStatusAndTimeInItsByteCoding) {
    // Each byte is binary-coded decimal with its eight bits reversed: 59 is 0x59, 01011001, which
    // reversed is 10011010, or 0x9A. Likewise 0x02 reverses to 0x40, read as 40.
    EXPECT_EQ(board::rtc_encode(59, 7), 0x9A);
    EXPECT_EQ(board::rtc_decode(0x02, 7), 40);

    RTC_DATA st{RTC_CMD_STATUS, 1, {0xC0}};
    board::ioctl(fd_, VESK_RTC_WRITE, &st);
    // Cleared so that the 0xC0 has to come back from the chip.
    st.data[0] = 0;
    board::ioctl(fd_, VESK_RTC_READ, &st);
    EXPECT_EQ(st.data[0], 0xC0);

    // 2012-03-15 12:00:00, a Thursday.
    RTC_DATA t{RTC_CMD_DATETIME, 7, {}};
    // Year within the century, month, day, weekday, hour, minute, second; the widths below follow
    // the same order.
    const int fields[7] = {12, 3, 15, 4, 12, 0, 0};
    const int bits[7] = {8, 5, 6, 3, 6, 7, 7};
    for (int i = 0; i < 7; ++i)
        t.data[i] = board::rtc_encode(fields[i], bits[i]);
    board::ioctl(fd_, VESK_RTC_WRITE, &t);
    // The fields are taken as UTC, with no zone offset.
    EXPECT_EQ(b_->vesk().rtc_time(), 1331812800);
    clock_.advance_ms(61000);  // the chip keeps counting
    RTC_DATA r{RTC_CMD_DATETIME, 7, {}};
    board::ioctl(fd_, VESK_RTC_READ, &r);
    // 61 s after 12:00:00 is 12:01:01, so minute and second both read 1 and the day stays 15.
    EXPECT_EQ(board::rtc_decode(r.data[5], 7), 1);
    EXPECT_EQ(board::rtc_decode(r.data[6], 7), 1);
    EXPECT_EQ(board::rtc_decode(r.data[2], 6), 15);
}

}  // namespace
