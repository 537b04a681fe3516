/*
 * Checks how a board root's settings are read from board.conf and from rtc.time, the kept time of
 * the clock chip. A test writes the files, load() fills settings_ or error_, and the values or the
 * exact message are compared. A kept time takes precedence over rtc_time in board.conf until
 * prepare_root removes it.
 */
#include "platform/board/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/board/board_fixture.h"

namespace {

using namespace std::string_literals;
using kxtest::BoardRoot;

class BoardConf : public ::testing::Test {
  protected:
    // Replaces the whole file. Binary mode and std::string keep CR and NUL bytes exactly as the
    // test gives them.
    void write(const std::string &text) {
        std::ofstream(tmp_.root() / "board.conf", std::ios::binary) << text;
    }
    bool load() { return board::load_root_settings(tmp_.root(), settings_, error_); }
    std::string conf() const { return (tmp_.root() / "board.conf").string(); }

    BoardRoot tmp_;
    board::RootSettings settings_;
    std::string error_;
};

TEST_F(BoardConf, ReadsEverySettingAtTheEdgesOfItsRange) {
    // Besides the range ends this covers the accepted forms: comment lines, a comment after a
    // value, blank lines, "=" with and without spaces, and a CR before the line end.
    write(
        "# edges\ncard_size_kib = 2147483648\n\ncard_free_kib=0\ncard_write_protected = 1\n"
        "watchdog_timeout_s = 2147483647  # longest\nclock_start = 4294967295\nrtc_time = 0\r\n");
    ASSERT_TRUE(load()) << error_;
    EXPECT_EQ(settings_.board.card.size_kib, 2147483648u);
    EXPECT_EQ(settings_.board.card.free_kib, 0u);
    EXPECT_TRUE(settings_.board.card.write_protected);
    EXPECT_EQ(settings_.board.watchdog_timeout_sec, 2147483647);
    EXPECT_EQ(settings_.clock_start, 4294967295);
    EXPECT_EQ(settings_.rtc_time, 0);
    // Neither setting is in the file yet, so these are the defaults; the second file then turns
    // both round.
    EXPECT_FALSE(settings_.board.serdes);
    EXPECT_TRUE(settings_.board.gps_port);
    write("serdes = 1\ngps_port = 0\n");
    ASSERT_TRUE(load()) << error_;
    EXPECT_TRUE(settings_.board.serdes);
    EXPECT_FALSE(settings_.board.gps_port);
}

TEST_F(BoardConf, MissingFileGivesTheDefaults) {
    // The fixture's root has no board.conf, which is not an error.
    ASSERT_TRUE(load()) << error_;
    EXPECT_EQ(settings_.board.card.size_kib, 7800000u);
    EXPECT_EQ(settings_.board.watchdog_timeout_sec, 20);
    EXPECT_EQ(settings_.clock_start, 0);
}

TEST_F(BoardConf, RefusesAnyNumberNotWhollyInRangeNamingFileLineAndSetting) {
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"clock_start = 10000000000000",
         "clock_start takes a whole number from 0 to 4294967295, not '10000000000000'"},
        {"watchdog_timeout_s = 2147483648",
         "watchdog_timeout_s takes a whole number from 1 to 2147483647, not '2147483648'"},
        {"watchdog_timeout_s = 0",
         "watchdog_timeout_s takes a whole number from 1 to 2147483647, not '0'"},
        {"rtc_time = " + std::string(1000000, '9'),
         "rtc_time takes a whole number from 0 to 4294967295, not '" + std::string(80, '9') +
             "...'"},
        {"card_size_kib = 18446744073709551615",
         "card_size_kib takes a whole number from 1 to 2147483648, not '18446744073709551615'"},
        {"card_size_kib = -1", "card_size_kib takes a whole number from 1 to 2147483648, not '-1'"},
        {"card_free_kib = 12\0 34"s,
         "card_free_kib takes a whole number from 0 to 2147483648, not '12\\x00 34'"},
        {"card_write_protected = 2",
         "card_write_protected takes a whole number from 0 to 1, not '2'"},
        {"serdes = 2", "serdes takes a whole number from 0 to 1, not '2'"},
        {"serdes = 1x", "serdes takes a whole number from 0 to 1, not '1x'"},
        {"clock_start = 0x10", "clock_start takes a whole number from 0 to 4294967295, not '0x10'"},
        {"clock_start =", "clock_start takes a whole number from 0 to 4294967295, not ''"},
        {"clock_start 5", "name = number expected"},
        {"clock = 5", "unknown setting 'clock'"},
    };
    for (const auto &c : cases) {
        // The bad line stands third, after a comment and a blank line, and the message must say 3:
        // skipped lines count too. The NUL row would pass as 12 if the value were handled as a C
        // string.
        write("# settings\n\n" + c.line + "\n");
        // Only the first 40 characters are printed, as one of the rows is a million digits long.
        EXPECT_FALSE(load()) << c.line.substr(0, 40);
        EXPECT_EQ(error_, conf() + ":3: " + c.message);
    }
}

TEST_F(BoardConf, AFolderOrFifoInItsPlaceIsRefused) {
    std::filesystem::create_directory(tmp_.root() / "board.conf");
    EXPECT_FALSE(load());
    EXPECT_EQ(error_, conf() + ": is a folder, not a file");
    // The folder has to go first, since mkfifo fails when the name is taken.
    std::filesystem::remove(tmp_.root() / "board.conf");
    ASSERT_EQ(::mkfifo(conf().c_str(), 0600), 0);
    EXPECT_FALSE(load());  // at once: nothing writes to the FIFO
    EXPECT_EQ(error_, conf() + ": is not a regular file");
}

// The clock chip's time kept in the root outlives board.conf's start, as a battery keeps it;
// preparing the root again is a fresh device.
TEST_F(BoardConf, KeptChipTimeComesBeforeTheConfiguredOne) {
    write("clock_start = 1331845200\nrtc_time = 1331845200\n");
    // Differs from the configured 1331845200, so the checks show which source won: clock_start
    // still comes from board.conf, rtc_time from the kept file.
    ASSERT_TRUE(board::save_rtc_time(tmp_.root(), 1360962000));
    ASSERT_TRUE(load()) << error_;
    EXPECT_EQ(settings_.clock_start, 1331845200);
    EXPECT_EQ(settings_.rtc_time, 1360962000);
    std::filesystem::remove(tmp_.root() / "board.conf");
    ASSERT_TRUE(load()) << error_;
    EXPECT_EQ(settings_.rtc_time, 1360962000) << "without board.conf too";

    const std::string kept = (tmp_.root() / "rtc.time").string();
    // Empty, negative, one past the range, two numbers and hex. A damaged kept time makes the load
    // fail; it does not fall back on another value.
    for (const std::string bad : {"", "-1\n", "4294967296\n", "12 34\n", "0x10\n"}) {
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(load()) << bad;
        // rfind from position 0 tests whether the message starts with this text; the quoted value
        // after it is left out of the comparison.
        EXPECT_EQ(error_.rfind(kept + ": rtc_time takes a whole number from 0 to 4294967295", 0),
                  0u)
            << error_;
    }

    // At this point rtc.time still holds the last bad text and board.conf is gone. The load after
    // prepare_root can only succeed because the kept file was removed, and both times now follow
    // the layout's clock_start.
    board::RootLayout layout;
    layout.root = tmp_.root();
    layout.clock_start = 1331845200;
    ASSERT_EQ(board::prepare_root(layout, error_), 0) << error_;
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_TRUE(load()) << error_;
    EXPECT_EQ(settings_.clock_start, 1331845200);
    EXPECT_EQ(settings_.rtc_time, 1331845200);
}

}  // namespace
