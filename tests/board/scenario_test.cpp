/*
 * Checks that scenario text turns into timed board events and that a runner applies them at the
 * right board time. The parser tests look at the events, or at the error text and line number when
 * a script is refused. The runner tests parse a short script, hand its events to a runner and call
 * apply_until with rising times, looking at the board or at the bytes on its GPS port after a
 * step. Scripts give times in seconds, while events and apply_until use microseconds. Tests that
 * need the GPS port skip themselves when it is not ready.
 */
#include "platform/board/scenario.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "tests/board/board_fixture.h"

namespace {

using boardtest::BoardTest;

TEST(Scenario, RejectsAMalformedLineWithItsNumber) {
    const struct {
        const char *text;
        int line;
    } cases[] = {
        {"1 stop\nstop\n", 2},
        {"# fine\n\n2 key event\n3 key nosuch\n", 4},
        {"-1 stop\n", 1},
        {"1.5x stop\n", 1},
        {"1\n", 1},
        {"1 power maybe\n", 1},
        {"1 gio 104 1\n", 1},
        {"1 gio 20 2\n", 1},
        {"1 impact 1 2\n", 1},
        {"1 tilt 1 2 3 4\n", 1},
        {"1 key play long\n", 1},
        {"1 sensor 0x3C fail\n", 1},
        {"1 card fail eperm 3\n", 1},
        {"1 card fail eio -1\n", 1},
        {"1 card protect\n", 1},
        {"1 gps fix maybe\n", 1},
        {"1 gps drive 37.5 127 60 90 2012-03-15\n", 1},
        {"1 gps drive 95 127 60 90 2012-03-15 12:00:00\n", 1},
        {"1 gps drive 37.5 east 60 90 2012-03-15 12:00:00\n", 1},
        {"1 gps drive 37.5 127 60 90 2012-13-15 12:00:00\n", 1},
        {"1 gps drive 37.5 127 60 90 2012-03-15 12:00\n", 1},
        {"1 stop now\n", 1},
        {"1 stop\n2 dance\n", 2},
    };
    for (const auto &c : cases) {
        board::Scenario s;
        EXPECT_FALSE(s.parse(c.text)) << c.text;
        EXPECT_EQ(s.error_line(), c.line) << c.text;
        EXPECT_FALSE(s.error().empty());
        // A refused script leaves no events, even those read before the bad line: the last case
        // has a valid "1 stop" ahead of its unknown event.
        EXPECT_TRUE(s.events().empty());
    }
}

// Pins the exact wording: the field, the accepted range and the offending text. In that text a NUL
// byte is shown as \x00, and anything longer than 80 characters is cut to 80 with "..." after it.
TEST(Scenario, RefusesNumbersNotWhollyInRangeWithFieldAndText) {
    using namespace std::string_literals;
    // The text is a std::string because two cases hold a NUL byte. With the s suffix the literal
    // keeps its full length; as a C string the first case would end after "12".
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"12\0 34 stop\n"s, "time takes a number from 0 to 1000000000, not '12\\x00'"},
        {"1e10 stop\n", "time takes a number from 0 to 1000000000, not '1e10'"},
        {"nan stop\n", "time takes a number from 0 to 1000000000, not 'nan'"},
        {"1 key play 1e300\n", "key duration takes a number from 0 to 1000000000, not '1e300'"},
        {"1 gio 12\0 1\n"s, "gio line takes a whole number from 0 to 103, not '12\\x00'"},
        {"1 gio 36 -1\n", "gio level takes a whole number from 0 to 1, not '-1'"},
        {"1 impact 4294967296 0 0\n",
         "impact x takes a whole number from -512 to 1023, not '4294967296'"},
        {"1 tilt 0 0 " + std::string(1000000, '9') + "\n",
         "tilt z takes a whole number from -512 to 1023, not '" + std::string(80, '9') + "...'"},
        {"1 impact 1 2\n", "impact: z expected"},
        {"1 sensor 0x100 present\n",
         "sensor address takes a whole number from 0 to 255, not '0x100'"},
        {"1 sensor 0x3C fail 2147483648\n",
         "sensor failures takes a whole number from 0 to 2147483647, not '2147483648'"},
        {"1 card fail eio 18446744073709551615\n",
         "card fail count takes a whole number from 0 to 2147483647, not "
         "'18446744073709551615'"},
        {"1 card fail enospc 1.5\n",
         "card fail count takes a whole number from 0 to 2147483647, not '1.5'"},
        {"1 " + std::string(200, 'w') + "\n", "unknown event '" + std::string(80, 'w') + "...'"},
        {"1 key " + std::string(100, 'k') + "\n", "unknown key '" + std::string(80, 'k') + "...'"},
    };
    for (const auto &c : cases) {
        board::Scenario s;
        // One case carries a million digits, so a failure prints only the first 40 characters.
        EXPECT_FALSE(s.parse(c.text)) << c.text.substr(0, 40);
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(s.error_line(), 1);
    }
}

// Both ends of a range are accepted. The stop is written first but has the latest time, so it
// becomes e[5] and the remaining lines move up to e[0] to e[4] in their written order.
TEST(Scenario, NumbersAtTheEdgesOfTheirRanges) {
    board::Scenario s;
    ASSERT_TRUE(
        s.parse("1000000000 stop\n0 gio 103 1\n0 impact -512 1023 0x3FF 0\n"
                "0 sensor 0xFF fail 2147483647\n0 card fail eio 0\n0 gio 010 0\n"))
        << s.error();
    const auto &e = s.events();
    ASSERT_EQ(e.size(), 6u);
    // Hexadecimal is accepted here as well as decimal: 0x3FF arrives as 1023.
    EXPECT_EQ(e[1].values, (std::vector<int64_t>{-512, 1023, 1023, 0}));
    EXPECT_EQ(e[2].values, (std::vector<int64_t>{255, 2147483647}));
    EXPECT_EQ(e[4].values, (std::vector<int64_t>{10, 0}));  // decimal, never octal
    // The longest time, 1000000000 s, is 10^15 microseconds and needs 64 bits; the LL makes the
    // multiplication 64-bit as well.
    EXPECT_EQ(e[5].time_us, 1000000000LL * 1000000);
}

TEST(Scenario, ParsesEveryEventKindInTimeOrder) {
    board::Scenario s;
    ASSERT_TRUE(
        s.parse("5 stop            # last\n"
                "0.5 key play 2\n"
                "1 power off\n1 power on\n1 battery low\n1 gio 36 1\n1 impact 300 0 0 0.5\n"
                "1 tilt 0 -250 64\n1 gps fix on\n1 gps route trip.nmea\n1 sensor 0x3C absent\n"
                "1 sensor 0x30 fail 3\n1 card fail enospc 10\n1 card ok\n1 card protect on\n"
                "1 card remove\n1 card insert\n1 card button\n"))
        << s.error();
    const auto &e = s.events();
    // Eighteen lines give twenty events, so lines and events do not match one to one: the play key
    // alone becomes a press and a release.
    ASSERT_EQ(e.size(), 20u);
    EXPECT_EQ(e.front().kind, board::EventKind::key_press);
    EXPECT_EQ(e.front().time_us, 500000);
    EXPECT_EQ(e[1].kind, board::EventKind::power);  // same-time events keep their order
    EXPECT_FALSE(e[1].on);
    EXPECT_TRUE(e[2].on);
    EXPECT_EQ(e.back().kind, board::EventKind::stop);
    // An event keeps the number of the line it was written on, whatever place the sorting gives
    // it.
    EXPECT_EQ(e.back().line, 1);
    EXPECT_EQ(e[e.size() - 2].kind, board::EventKind::key_release);  // the play key at 2.5 s
    // The release time is the press time plus the duration: 500000 + 2000000.
    EXPECT_EQ(e[e.size() - 2].time_us, 2500000);
}

TEST_F(BoardTest, ScenarioRunnerAppliesEventsAtTheirBoardTime) {
    board::Scenario s;
    ASSERT_TRUE(
        s.parse("1 key event 0.5\n2 power off\n2 card protect on\n2 sensor 0x3C fail 1\n"
                "3 card button\n3 key audio\n4 stop\n"));
    board::ScenarioRunner runner(*b_, s.events());
    // One microsecond before the first event nothing may have changed.
    runner.apply_until(999999);
    EXPECT_EQ(b_->vesk().status(), STATUS_POWER_ON);
    // The time given to apply_until is inclusive, so the event at exactly 1 s is applied. The key
    // sets bit 0x01 and, held for 0.5 s, clears it again at 1.5 s.
    runner.apply_until(1000000);
    EXPECT_EQ(b_->vesk().status(), STATUS_POWER_ON | 0x01);
    runner.apply_until(1500000);
    EXPECT_EQ(b_->vesk().status(), STATUS_POWER_ON);
    // Several events share 2 s and one call applies them together: the power bit goes away and the
    // protected card refuses to be opened for writing.
    runner.apply_until(2000000);
    EXPECT_EQ(b_->vesk().status(), 0u);
    EXPECT_EQ(board::open("/mnt/mmc/x", O_WRONLY | O_CREAT, 0666), -1);
    runner.apply_until(3000000);
    // The power has been off since 2 s, so the card button's bit stands alone in the status.
    EXPECT_EQ(b_->vesk().status(), STATUS_SD_BUTTON);
    EXPECT_EQ(b_->gio().read(20), 1);
    EXPECT_EQ(b_->user_gpio().value(), 209);
    EXPECT_FALSE(b_->stop_requested());
    runner.apply_until(4000000);
    EXPECT_TRUE(b_->stop_requested());
    EXPECT_TRUE(runner.finished());
}

// What the receiver side of the port has sent, read through the recorder's path until it
// holds `lines` CR LF line ends.
std::string read_port(int fd, size_t lines) {
    std::string got;
    char buf[1024];
    // The limit is in real time, not board time, because the terminal delivers bytes at its own
    // pace. If the lines never come, the short text is returned and the caller's comparison fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (static_cast<size_t>(std::count(got.begin(), got.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        // A read may bring more than the awaited lines. Nothing is cut off, so a sentence too many
        // also breaks an exact comparison.
        const ssize_t n = board::read(fd, buf, sizeof buf);
        // The callers open the port non-blocking, so a read without data is no end of input; the
        // loop just tries again.
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST_F(BoardTest, GpsFeederDrivesAStraightLineOneSecondAtATime) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    // O_NONBLOCK matters to read_port: a blocking read on a silent port would never get back to
    // its deadline check.
    const int fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    board::Scenario s;
    ASSERT_TRUE(s.parse("1 gps drive 37.5 -127.25 60 90 2012-03-15 12:00:00\n3 gps fix off\n"))
        << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    runner.apply_until(1000000);
    // Positions go out as degrees and minutes: 37.5 is 37 degrees 30 minutes, so 3730.0000,N, and
    // -127.25 becomes 12715.0000,W, the sign turning into the letter.
    EXPECT_EQ(read_port(fd, 1),
              board::nmea_sentence("GPRMC,120000.000,A,3730.0000,N,12715.0000,W,60.0,90.00,"
                                   "150312,,,A"))
        << "the GGA half a second later";
    runner.apply_until(1500000);
    EXPECT_EQ(
        read_port(fd, 1),
        board::nmea_sentence("GPGGA,120000.000,3730.0000,N,12715.0000,W,1,08,0.9,50.0,M,20.0,M,,"));
    // Another second of board time brings two sentences, the RMC at 2 s and its GGA at 2.5 s.
    runner.apply_until(2500000);
    const std::string second = read_port(fd, 2);
    // The first 31 characters end with the latitude's N. A course of 90 degrees leaves the
    // latitude as it was.
    EXPECT_EQ(second.substr(0, 31), "$GPRMC,120001.000,A,3730.0000,N") << second;
    // 60 knots is 1/60 nautical mile a second. At latitude 37.5 a minute of longitude is about
    // 0.793 nautical miles, so the position moves 0.0210 minutes, and going east lowers a west
    // longitude from 15.0000 to 14.9790.
    EXPECT_EQ(second.substr(31, 12), ",12714.9790,") << "60 knots east for one second";
    runner.apply_until(3000000);
    // The loss of the fix and the third RMC both fall on 3 s, and the event counts first: the
    // sentence has status V and no position, though its time and date run on.
    EXPECT_EQ(read_port(fd, 1), board::nmea_sentence("GPRMC,120002.000,V,,,,,,,150312,,,N"));
    board::close(fd);
}

TEST_F(BoardTest, GpsRouteSendsEachRmcAsANewSecond) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    const std::filesystem::path route = b_->root() / "trip.nmea";
    // The first three lines share a second and go out a third of a second apart, at 2.000, 2.333
    // and 2.667 s; the next RMC opens the second at 3 s. The sentences are sent as written, except
    // that the line ends become CR LF.
    std::ofstream(route) << "$GPRMC,a*00\n$GPGGA,b*00\n$GPGSV,c*00\n$GPRMC,d*00\n";
    const int fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    board::Scenario s;
    ASSERT_TRUE(s.parse("2 gps route " + route.string() + "\n")) << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    runner.apply_until(2000000);
    EXPECT_EQ(read_port(fd, 1), "$GPRMC,a*00\r\n") << "a second's lines spread across it";
    runner.apply_until(2700000);
    EXPECT_EQ(read_port(fd, 2), "$GPGGA,b*00\r\n$GPGSV,c*00\r\n");
    runner.apply_until(2999999);
    runner.apply_until(3000000);
    EXPECT_EQ(read_port(fd, 1), "$GPRMC,d*00\r\n");
    board::close(fd);
}

// A receiver that loses its fix sends its second again: an RMC repeating the second's time
// stays in it, at the fraction its time field gives; the rest keep their even spread.
TEST_F(BoardTest, GpsRouteRepeatedRmcGoesOutAtItsFractionOfTheSecond) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    const std::filesystem::path route = b_->root() / "lost.nmea";
    // The second RMC repeats 12:00:00 with fraction .025, so it is due at 2.025 s instead of at
    // its even share of 2.333 s. The GGA, third of three, stays at two thirds, 2666666 after
    // dropping the remainder.
    std::ofstream(route) << "$GPRMC,120000.000,A*00\n$GPRMC,120000.025,V*00\n$GPGGA,b*00\n"
                            "$GPRMC,120001.000,V*00\n";
    const int fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    board::Scenario s;
    ASSERT_TRUE(s.parse("2 gps route " + route.string() + "\n")) << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    const struct {
        int64_t until_us;
        const char *sent;
    } steps[] = {
        {2024999, "$GPRMC,120000.000,A*00\r\n"},
        {2025000, "$GPRMC,120000.025,V*00\r\n"},
        {2666666, "$GPGGA,b*00\r\n"},  // two thirds in: three sentences in the second
        {3000000, "$GPRMC,120001.000,V*00\r\n"},
    };
    for (const auto &step : steps) {
        runner.apply_until(step.until_us);
        EXPECT_EQ(read_port(fd, 1), step.sent) << step.until_us;
    }
    board::close(fd);
}

// Nobody reads the port while a second of 10,000 sentences goes out: the feeder does not wait,
// and every byte is either on the port or counted as dropped.
TEST_F(BoardTest, GpsRouteFasterThanThePortDropsWhatDoesNotFit) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    const std::string gga = board::nmea_sentence("GPGGA,120000.000,,,,,0,00,,,M,,M,,");
    // A single RMC leads the file, so all 10,000 sentences belong to one second, one every 100
    // microseconds. nmea_sentence already ends them in CR LF, which makes flood.size() the number
    // of bytes the feeder has to account for.
    std::string flood = board::nmea_sentence("GPRMC,120000.000,V,,,,,,,,,,N");
    for (int i = 1; i < 10000; ++i)
        flood += gga;
    const std::filesystem::path route = b_->root() / "flood.nmea";
    std::ofstream(route, std::ios::binary) << flood;
    const int fd = board::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    board::Scenario s;
    ASSERT_TRUE(s.parse("1 gps route " + route.string() + "\n")) << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    // Steps of 1 ms make about ten sentences due in a call. The last one is due just before 2 s,
    // so the dropped count is final when the loop ends.
    for (int64_t t = 1000000; t <= 2000000; t += 1000)
        runner.apply_until(t);
    const int64_t dropped = runner.gps_dropped_bytes();
    EXPECT_GT(dropped, 0);
    // The terminal hands bytes over when its side has them, not at the write.
    std::string got;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Stops as soon as the bytes read and the bytes dropped add up to the file; the deadline ends
    // the wait if some are missing.
    while (static_cast<int64_t>(got.size()) + dropped < static_cast<int64_t>(flood.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = board::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(static_cast<int64_t>(got.size()) + dropped, static_cast<int64_t>(flood.size()));
    board::close(fd);
}

}  // namespace

namespace {

// A failing line refuses its reads until a level is set again.
TEST_F(BoardTest, FailingGioLineRefusesReadsUntilALevelIsSet) {
    board::Scenario s;
    ASSERT_TRUE(s.parse("1 gio 20 fail\n2 gio 20 1\n")) << s.error();
    board::ScenarioRunner runner(*b_, s.events());
    // Opens the line anew for each reading and returns either the character or the error number as
    // text, so one comparison covers both outcomes.
    const auto read_line = [] {
        const int fd = board::open("/proc/gio/gio20", O_RDONLY);
        char c = 0;
        const ssize_t n = board::read(fd, &c, 1);
        // Saved before the close, which may change errno.
        const int err = errno;
        board::close(fd);
        return n == 1 ? std::string(1, c) : "errno " + std::to_string(err);
    };
    runner.apply_until(1000000);
    EXPECT_EQ(read_line(), "errno " + std::to_string(EIO));
    runner.apply_until(2000000);
    EXPECT_EQ(read_line(), "1");
}

}  // namespace
