/*
 * Calls the recorder's small board helpers and then checks what reached the simulated board: the
 * log on the card, shell commands, registers, line levels and console errors. Register access goes
 * through the descriptor in the global gVeskDev, so a test opens it before touching a register.
 * The watchdog and that descriptor are closed before the base fixture is torn down.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include "platform/board/board.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/board/syslog.h"
#include "recorder/board/wd.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::RecorderTest;

class BoardAccess : public RecorderTest {
  protected:
    void open_vesk() { gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK); }
    void TearDown() override {
        WatchdogClose();
        // Zero or below is taken as not open.
        if (gVeskDev > 0)
            board::close(gVeskDev);
        RecorderTest::TearDown();
    }
};

TEST_F(BoardAccess, SystemLogAppendsTheDateAndTheText) {
    system_log(LOG_STARTED);
    system_log(3);
    system_log(LOG_WRITE_ERROR);
    const std::string log = read_card_file("system.log");
    const auto lines = board::split_lines(log);
    // Each call appends two lines, the date and then the text, so three calls give six lines with
    // the texts at 1, 3 and 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("2012"), std::string::npos);  // the date as `date` prints it
    EXPECT_EQ(lines[1], "system started.");
    EXPECT_EQ(lines[3], "stopped by unknown problems.");
    EXPECT_EQ(lines[5], "write error.");
    const auto history = b_->shell().history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0].line, "date >> /mnt/mmc/system.log");
    EXPECT_EQ(history[1].line, "echo 'system started.' >> /mnt/mmc/system.log");
}

TEST_F(BoardAccess, CauseTexts) {
    const struct {
        int code;
        const char *text;
    } cases[] = {{0, "exit record mode."},
                 {1, "process was stopped by powering off."},
                 {2, "process was stopped by battery low."},
                 {4, "recording process was stopped by SD card instabilities."},
                 {5, "reboot caused by the transition of rear camera status."},
                 {251, "image sensor input error."},
                 {252, "exit play mode."},
                 {253, "catched GPS info."},
                 {6, "stopped by unknown problems."}};
    // Code 6 has no text of its own and gets the fallback, as code 3 does in the log test.
    for (const auto &k : cases) {
        EXPECT_STREQ(system_log_text(k.code), k.text) << k.code;
    }
}

TEST_F(BoardAccess, WatchdogResetPassesItsArgumentWhenClosed) {
    // Until WatchdogInit has succeeded nothing is fed, and the argument comes straight back,
    // negative or not.
    EXPECT_EQ(WatchdogReset(-7), -7);
    EXPECT_EQ(WatchdogReset(42), 42);
    ASSERT_EQ(WatchdogInit(), 0);
    EXPECT_EQ(WatchdogReset(42), 0);  // the feed's own result
}

TEST_F(BoardAccess, RegistersGoThroughTheExchangeRecord) {
    open_vesk();
    ASSERT_GT(gVeskDev.load(), 0);
    // The value comes first and the register's address second.
    DM355_reg_set(0x12345678, 0x01C40008);
    EXPECT_EQ(DM355_reg_get(0x01C40008), 0x12345678u);
    EXPECT_EQ(b_->vesk().register_value(0x01C40008), 0x12345678u);
    driver_set(VESK_BACKLIGHT_ON);
    const auto commands = b_->vesk().commands();
    ASSERT_FALSE(commands.empty());
}

TEST_F(BoardAccess, GeneralPurposeLines) {
    b_->gio().set_input(36, 1);
    EXPECT_EQ(dm355_gio_read(36), 1);
    b_->gio().set_input(36, 0);
    EXPECT_EQ(dm355_gio_read(36), 0);
    EXPECT_EQ(dm355_gio_write(26, 1), 0);
    EXPECT_EQ(b_->gio().read(26), 1);
    // A level other than 0 or 1 still returns 0, but the line keeps the 1 written before.
    EXPECT_EQ(dm355_gio_write(26, 5), 0);  // writes nothing
    EXPECT_EQ(b_->gio().read(26), 1);
    EXPECT_EQ(dm355_gio_read(104), -1);
    EXPECT_EQ(dm355_gio_write(-1, 1), -1);
    const auto errors = b_->console().error_lines();
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Gio: Error");
    EXPECT_EQ(errors[1], "gio id = 104 over range!!");
}

}  // namespace
