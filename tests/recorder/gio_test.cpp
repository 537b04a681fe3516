// The GPS sentence parser and line assembly, the clock check, and the G-sensor sampler.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/board/scenario.h"
#include "recorder/base/app.h"
#include "recorder/board/dm355_gio_util.h"
#include "recorder/board/driver.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/gps.h"
#include "recorder/devices/live_data.h"
#include "recorder/devices/rtc.h"
#include "recorder/devices/sound.h"
#include "recorder/record/ring.h"
#include "recorder/record/video.h"
#include "recorder/startup/main.h"
#include "recorder_fixture.h"

using namespace recordertest;

namespace {

// Drives GPS parsing, clock setting, the G-sensor sampler and the GIO thread against a simulated
// board, and checks the globals and the board state they leave. Gps tests pass whole sentences to
// nmea_parse or raw bytes to gps_parse and read stGPSInfo; the first valid fix with a date also
// raises g_gpsReStart, and GPSSetTime then sets the clock. GSensor tests set accelerations on the
// board and call SetGData once per sample, so the number of calls until bEvent is set shows the
// smoothing at work. GioThread runs gio_task on a real thread and judges it by the board's log of
// line writes.
size_t count_text(const std::vector<std::string> &lines, const std::string &text) {
    size_t n = 0;
    for (const auto &l : lines) {
        if (l.find(text) != std::string::npos)
            ++n;
    }
    return n;
}

// The reference fix. 12:00:00 plus the nine-hour zone gives 1331845200. Positions keep degrees and
// minutes as written, times 10000, so 3731.1250 becomes 37311250 and not decimal degrees. 10 knots
// are 18.52 km/h, stored as 1852, and course 90.00 as 9000.
const char kRmc[] = "$GPRMC,120000.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,,A*6C\r\n";

// Tests start with an empty record, no pending restart request and a zone of 32400 s, so a
// sentence without a usable date leaves the time at exactly 32400.
class Gps : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        g_system.timeshift = 32400;
        gps_reset();
        g_gpsReStart = 0;
        stGPSInfo = GPS{};
    }
    // nmea_parse takes a writable buffer, so it gets a copy and the sentence stays intact for
    // reuse and for messages.
    void parse(const std::string &sentence) {
        std::string copy = sentence;
        nmea_parse(copy.data(), static_cast<int>(copy.size()));
    }
    // Takes any piece of the byte stream; unlike parse, the bytes need not begin or end at a
    // sentence.
    void feed(const std::string &bytes) {
        gps_parse(bytes.data(), static_cast<int>(bytes.size()), 0);
    }
};

TEST_F(Gps, RmcFields) {
    // S and W make the coordinate negative. 0.5 knots are 0.926 km/h, and the fraction beyond
    // hundredths is dropped, giving 92.
    const struct {
        const char *sentence;
        uint32_t time;
        int32_t lat, lon;
        uint32_t speed, course;
        uint8_t valid;
    } cases[] = {
        {kRmc, 1331845200, 37311250, 126585625, 1852, 9000, 1},
        {"$GPRMC,120000.000,A,3731.1250,S,12658.5625,W,10.0,90.00,150312,,,A*52", 1331845200,
         -37311250, -126585625, 1852, 9000, 1},
        {"$GPRMC,120000,A,0000.0001,N,00000.0001,E,0.5,359.99,150312,,,A*00", 1331845200, 1, 1, 92,
         35999, 1},
        // A year before 2011: the time is the zone offset alone.
        {"$GPRMC,120000.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150309,,,A*00", 32400, 37311250,
         126585625, 1852, 9000, 1},
        // Malformed time, date and numbers count as missing.
        {"$GPRMC,12h000,A,37x1.1250,N,99999.0,E,-3,abc,150312,,,A*00", 32400, 0, 0, 0, 0, 1},
        {"$GPRMC,120000,A,3731.1250,N,12658.5625,E,10.0,90.00,321312,,,A*00", 32400, 37311250,
         126585625, 1852, 9000, 1},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so a 0 expected for a malformed number cannot be hidden or faked
        // by the sentence before it.
        stGPSInfo = GPS{};
        parse(c.sentence);
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(stGPSInfo.time, c.time);
        EXPECT_EQ(stGPSInfo.latitude, c.lat);
        EXPECT_EQ(stGPSInfo.longitude, c.lon);
        EXPECT_EQ(stGPSInfo.speed, c.speed);
        EXPECT_EQ(stGPSInfo.course, c.course);
        EXPECT_EQ(stGPSInfo.valid, c.valid);
    }
}

TEST_F(Gps, WrongFieldCountAndEmptyFixLeaveThePositionAlone) {
    parse(kRmc);
    const GPS before = stGPSInfo;
    b_->console().clear();
    // One comma fewer than kRmc. The sentence is rejected as a whole, so the record must stay the
    // same byte for byte.
    parse("$GPRMC,120000.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,*52");
    EXPECT_EQ(count_text(console_lines(), "invalid GPS format"), 1u);
    EXPECT_EQ(std::memcmp(&stGPSInfo, &before, sizeof before), 0);
    parse("$GPTXT,01,01,02,ANTSTATUS=OK*3B");
    EXPECT_EQ(count_text(console_lines(), "invalid GPS format"), 1u)
        << "other sentences: no message";
    // The right number of fields, but empty: validity and time are updated, while position and
    // speed keep the last known values.
    parse("$GPRMC,,V,,,,,,,,,,N*53");
    EXPECT_EQ(stGPSInfo.valid, 0);
    EXPECT_EQ(stGPSInfo.time, 32400u);
    EXPECT_EQ(stGPSInfo.latitude, before.latitude);
    EXPECT_EQ(stGPSInfo.speed, before.speed);
}

// Altitude and geoid height are taken only while the record is valid, and only an RMC sentence
// makes it so; the same GGA therefore counts fully after kRmc. Dilution, altitude and geoid are
// stored in tenths: 0.9 as 9, 545.4 as 5454.
TEST_F(Gps, GgaWhileInvalidUpdatesOnlyQualitySatellitesAndDilution) {
    const char gga[] = "$GPGGA,120000.000,3731.1250,N,12658.5625,E,1,08,0.9,545.4,M,46.9,M,,*47";
    parse(gga);
    EXPECT_EQ(stGPSInfo.quality, 1);
    EXPECT_EQ(stGPSInfo.satellites, 8);
    EXPECT_EQ(stGPSInfo.hdop, 9u);
    EXPECT_EQ(stGPSInfo.altitude, 0);
    EXPECT_EQ(stGPSInfo.geoid, 0);
    parse(kRmc);
    parse(gga);
    EXPECT_EQ(stGPSInfo.altitude, 5454);
    EXPECT_EQ(stGPSInfo.geoid, 469);
}

TEST_F(Gps, LineAssembly) {
    const std::string rmc = kRmc;
    // Split across reads, after garbage and a line longer than the assembly holds.
    feed("noise\r\n#$" + std::string(300, 'G') + "\r\n");
    // The first 20 bytes hold no line end, so nothing is parsed until the rest arrives.
    feed(rmc.substr(0, 20));
    EXPECT_EQ(stGPSInfo.valid, 0);
    feed(rmc.substr(20));
    EXPECT_EQ(stGPSInfo.latitude, 37311250);
    EXPECT_EQ(stGPSInfo.valid, 1);
    // Cleared so that the position checked next must come from the second sentence.
    stGPSInfo = GPS{};
    feed("x" + rmc);
    EXPECT_EQ(stGPSInfo.latitude, 37311250) << "one stray byte before the $ is skipped";
}

// The first two sentences lack a fix or a usable year, so neither uses up the single check. The
// 12:05:00 fix does, and the 12:10:00 fix no longer raises the flag.
TEST_F(Gps, FirstDatedFixChecksTheClockOnce) {
    parse("$GPRMC,120000.000,V,,,,,,,150312,,,N*00");
    parse("$GPRMC,120000.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150309,,,A*00");
    EXPECT_EQ(g_gpsReStart.load(), 0) << "no fix or no date spends nothing";
    GPSSetTime();
    EXPECT_EQ(system_get_time(), kStartUs / 1000000) << "the clock keeps the board's time";

    parse("$GPRMC,120500.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,,A*00");
    EXPECT_EQ(g_gpsReStart.load(), 1);
    g_gpsReStart = 0;
    parse("$GPRMC,121000.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,,A*00");
    EXPECT_EQ(g_gpsReStart.load(), 0) << "once per program";
    GPSSetTime();
    // GPSSetTime uses the latest fix, 12:10:00, which is 600 s after kStartUs, not the one that
    // raised the flag.
    EXPECT_EQ(system_get_time(), 1331845200u + 600);
}

// The writer acts on the re-time a while after the fix asked for it; a lost fix without a
// date in between leaves the request on the fix's own time.
TEST_F(Gps, RetimeRequestKeepsTheTimeOfTheFixThatAskedForIt) {
    EXPECT_EQ(gps_take_retime(), 0u) << "no fix, no request";
    parse("$GPRMC,120500.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,,A*00");
    ASSERT_EQ(g_gpsReStart.load(), 1);
    // This sentence overwrites the live time with the bare zone offset, so the request has to
    // carry its own copy of the fix's time.
    parse("$GPRMC,120500.025,V,,,,,,,,,,N*00");
    EXPECT_EQ(stGPSInfo.time, 32400u) << "the live record has lost its date";
    board::clock().advance_us(2000000);
    // 12:05:00 is 300 s after the reference, and the board clock has moved 2 s since the fix.
    EXPECT_EQ(gps_take_retime(), 1331845200u + 300 + 2) << "the fix's time, 2 s on";
    EXPECT_EQ(gps_take_retime(), 0u) << "taken once";
}

TEST_F(Gps, ClockChipTakesTheFixOnlyWithItsOption) {
    gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
    // A time far from any fix. The check below allows up to 2000, so the chip may tick on but must
    // not have been set.
    b_->vesk().set_rtc_time(1000);
    parse("$GPRMC,120500.000,A,3731.1250,N,12658.5625,E,10.0,90.00,150312,,,A*00");
    GPSSetTime();
    EXPECT_LT(b_->vesk().rtc_time(), 2000) << "no clock chip option: the chip is left alone";
    g_system.config.options |= OPT_RTC_CLOCK;
    GPSSetTime();
    EXPECT_EQ(system_get_time(), 1331845200u + 300);
    EXPECT_EQ(b_->vesk().rtc_time(), 1331845200 + 300) << "the chip holds local time";
    board::close(gVeskDev);
}

TEST_F(Gps, StartUpTakesTheClockFromTheFirstFixAndASilentReceiverLosesIt) {
    if (!b_->gps().ready()) {
        GTEST_SKIP() << "no pseudo-terminals on this host";
    }
    // With no zone offset the clock must end at 12:00:00 itself, 1331812800, which is 32400 less
    // than in the other tests.
    g_system.timeshift = 0;
    GPSInit();
    ASSERT_GE(gps_fd, 0);
    EXPECT_EQ(b_->gio().read(GIO_GPS_POWER), 1);
    const auto port = b_->gps().line_settings();
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->baud, 9600u);
    EXPECT_TRUE(port->raw);

    board::Scenario s;
    ASSERT_TRUE(s.parse("0 gps drive 37.5 127 60 90 2012-03-15 12:00:00\n"));
    board::ScenarioRunner runner(*b_, s.events());
    runner.apply_until(500000);  // the RMC and, half a second later, the GGA
    // The terminal hands the sentences over when its side has them, not at the write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The satellite count comes from the GGA, sent after the RMC, so once it is 8 both sentences
    // have been parsed. The deadline runs on the host's clock because the terminal delivers in
    // real time.
    while (stGPSInfo.satellites != 8 && std::chrono::steady_clock::now() < deadline) {
        GPSInit2();
    }
    EXPECT_EQ(stGPSInfo.valid, 1);
    // 37.5 degrees are 37 degrees 30.0000 minutes, hence 37300000.
    EXPECT_EQ(stGPSInfo.latitude, 37300000);
    EXPECT_EQ(stGPSInfo.satellites, 8);
    EXPECT_EQ(g_gpsReStart.load(), 0) << "the start-up setting takes the time instead";
    GPSSetTime();
    EXPECT_EQ(system_get_time(), 1331812800u);

    // Nothing is waiting on the line now, and a round without data must drop the fix.
    gps_read_round();
    EXPECT_EQ(stGPSInfo.valid, 0) << "nothing read for a round";
    GPSRelease();
    EXPECT_EQ(gps_fd, -1);
    EXPECT_EQ(b_->gio().read(GIO_GPS_POWER), 0);
}

// ---- G-sensor ---------------------------------------------------------------------------

class GSensor : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        gVeskDev = board::open("/dev/vesk", O_RDWR | O_NONBLOCK);
        // The settings supply the thresholds, so tests that change GSX, GSY or GSZ do so after
        // this.
        g_system.config = valid_settings();
        gdata_clear();
        gsensor_restart();
    }
    void TearDown() override {
        board::close(gVeskDev);
        RecorderTest::TearDown();
    }
    // Samples alternating around 0 so that |sample - average| stays at `counts` x 8 on one
    // axis; the number of samples taken until bEvent is set, or 0.
    int samples_until_event(int axis, int counts, int rounds, bool stop_at_event = true) {
        for (int i = 0; i < rounds; ++i) {
            // The first sample rests at 0, then `counts` and minus half of it alternate: 82 gives
            // 0, 656, -328, 656 after the scaling by 8.
            const int v = i == 0 ? 0 : (i % 2 == 1 ? counts : -counts / 2);
            b_->vesk().set_accel(axis == 0 ? v : 0, axis == 1 ? v : 0, axis == 2 ? v : 0);
            SetGData();
            // The count includes the resting first sample, so an event on the fourth moving sample
            // returns 5.
            if (stop_at_event && g_system.bEvent.load() != 0)
                return i + 1;
        }
        return 0;
    }
};

// The low ten bits are a two's complement number, multiplied by 8: 0x3FF is -1 and gives -8, 0x200
// is -512 and gives -4096. Higher bits are ignored, so 0x7C01 counts as 1.
TEST_F(GSensor, RawAxisToSample) {
    const struct {
        int16_t raw;
        int sample;
    } cases[] = {{0x3FF, -8}, {0x200, -4096}, {0x1FF, 4088}, {0, 0}, {0x7C01, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(accel_sample(c.raw), c.sample) << c.raw;
}

// Each step goes halfway from the previous value to the new deviation in integers: (0 + 650) / 2 =
// 325, then (325 + 650) / 2 = 487, with the half dropped.
TEST_F(GSensor, DeviationSmoothing) {
    int sx = 0;
    const int expected[] = {325, 487, 568, 609};
    for (int e : expected) {
        sx = gsensor_deviation(650, 0, sx);
        EXPECT_EQ(sx, e);
    }
}

TEST_F(GSensor, ImpactOnTheFourthSampleAboveTheThreshold) {
    // 82 counts = 656: deviations 328, 492, 574, 615 against GSX 6 (600).
    EXPECT_EQ(samples_until_event(0, 82, 10), 5);
    // The first smoothed value above 600. Sampling stops at the event, so the state still shows
    // it.
    EXPECT_EQ(gsensor_state().sx, 615);
    EXPECT_EQ(g_system.last_movement_time.load(), system_get_time());
}

TEST_F(GSensor, DetectionOffStillRecordsMovement) {
    // A setting of 10 turns the axis off: 400 counts are a deviation of 3200, yet no event may
    // start.
    g_system.config.GSX = g_system.config.GSY = g_system.config.GSZ = 10;
    EXPECT_EQ(samples_until_event(0, 400, 20), 0);
    EXPECT_NE(g_system.last_movement_time.load(), 0u);
}

TEST_F(GSensor, ParkedZDeviationStartsAnEvent) {
    // 32 counts = 256: deviations 128, 192, 224.
    EXPECT_EQ(samples_until_event(2, 32, 10), 0) << "driving: below GSZ";
    // Both are cleared, so the parked run builds up from zero again instead of starting with the
    // deviation left by the first run.
    gdata_clear();
    gsensor_restart();
    g_system.nModePark = 1;
    // The resting sample and three moving ones: 192 is not yet enough when parked, 224 is.
    EXPECT_EQ(samples_until_event(2, 32, 10), 4);
}

TEST_F(GSensor, PowerKeyHoldOnlyExtendsARunningEvent) {
    // With the key held, the same movement that set off an event in the impact test must start
    // none.
    gVeskPower = 1;
    EXPECT_EQ(samples_until_event(0, 82, 10), 0);
    g_system.bEvent = 1;
    // Zeroed so that 1234, taken from g_ctime, can only come from re-arming the event.
    sTime = 0;
    g_ctime.tv_sec = 1234;
    gsensor_restart();
    // The event is already running, so stopping at it would end the loop after the first sample.
    samples_until_event(0, 82, 10, false);
    EXPECT_EQ(sTime.load(), 1234u) << "the running event was re-armed";
    // A global; put back so the held key does not reach later tests.
    gVeskPower = 0;
}

TEST_F(GSensor, RingAndTemperature) {
    b_->vesk().set_accel(1, 2, 3);
    // The ring holds 40 samples, so 40 calls bring the index back to 0 with every slot filled.
    for (int i = 0; i < 40; ++i)
        SetGData();
    EXPECT_EQ(gsensor_state().nIndex, 0);
    GDATA g;
    GetGData(&g);
    EXPECT_EQ(g.data[0][39], 8);
    EXPECT_EQ(g.data[2][0], 24);
    // `sum` holds 16, the value of one sample of 2 counts, and not the total over the 40 slots.
    EXPECT_EQ(g.sum[1], 16);
    int x, y, z, t;
    GetGDataSingle(&x, &y, &z, &t);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(t, 25);
    EXPECT_EQ(GetTempData(), 25);
}

// ---- GIO thread -------------------------------------------------------------------------

class GioThread : public GSensor {
  protected:
    // The thread must end before the base class closes the device. This also covers a test that a
    // failed assertion left early.
    void TearDown() override {
        stop();
        GSensor::TearDown();
    }
    void start() {
        // The thread announces itself by setting its flag; a stop request before that would
        // be overwritten.
        flagGio = 0;
        // Created only after flagGio is 0, so the loop below sees the thread's own 1 and not a
        // leftover.
        ASSERT_EQ(pthread_create(&thread_, nullptr, gio_task, nullptr), 0);
        running_ = true;
        while (flagGio.load() != 1)
            std::this_thread::yield();
    }
    void stop() {
        // Makes a second call harmless: run_until_writes stops the thread, and TearDown calls stop
        // again.
        if (!running_)
            return;
        // 0 asks the thread to end, and it leaves 255 behind, which is checked only after the
        // join.
        flagGio = 0;
        pthread_join(thread_, nullptr);
        running_ = false;
        EXPECT_EQ(flagGio.load(), 255u);
    }
    // Runs the thread until `count` writes of `line` are logged.
    std::vector<board::LineWrite> run_until_writes(int line, size_t count) {
        start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<board::LineWrite> writes;
        while (std::chrono::steady_clock::now() < deadline) {
            // The log is read whole on each poll, so the selection starts empty again or writes
            // would be counted twice.
            writes.clear();
            for (const auto &w : b_->gio().writes()) {
                if (w.line == line)
                    writes.push_back(w);
            }
            if (writes.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The selection was made before the stop, so writes that the thread makes while ending are
        // not in it. After the deadline it may hold fewer than `count`.
        stop();
        return writes;
    }
    // Board time between successive level changes of a line.
    static std::vector<int64_t> phases(const std::vector<board::LineWrite> &writes) {
        // Writes that repeat the level are skipped: levels 0, 0, 1, 1, 0 change at the third and
        // the fifth write, which gives one length.
        std::vector<int64_t> out;
        for (size_t i = 1; i < writes.size(); ++i) {
            if (writes[i].value != writes[i - 1].value) {
                out.push_back(writes[i].time_us);
            }
        }
        std::vector<int64_t> lengths;
        for (size_t i = 1; i < out.size(); ++i)
            lengths.push_back(out[i] - out[i - 1]);
        return lengths;
    }
    pthread_t thread_{};
    bool running_ = false;
};

TEST_F(GioThread, BlinkPhases) {
    flagMain = 0;
    for (const bool parked : {false, true}) {
        SCOPED_TRACE(parked ? "parked" : "driving");
        g_system.nModePark = parked ? 1 : 0;
        size_t before = 0;
        // The log still holds the first pass when the parked pass begins, so those writes are
        // counted here and cut off below.
        for (const auto &w : b_->gio().writes())
            before += w.line == 16 ? 1 : 0;
        auto writes = run_until_writes(16, before + 12);
        writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(before));
        const auto lengths = phases(writes);
        // The loop below leaves out the first length, so three lengths mean at least two are
        // checked.
        ASSERT_GE(lengths.size(), 3u);
        // One round is 25 ms plus the work of the round: a phase lasts its rounds' worth.
        const int64_t want = parked ? 1250000 : 250000;
        // At 25 ms a round, 250000 us are 10 rounds and 1250000 us are 50. The upper limit allows
        // one round more for the work done within the rounds.
        for (size_t i = 1; i < lengths.size(); ++i) {
            EXPECT_GE(lengths[i], want);
            EXPECT_LE(lengths[i], want + 25000);
        }
    }
}

TEST_F(GioThread, StartShowsTheStatesAndTheEndTurnsTheLedsOff) {
    flagMain = 0;
    // The event and the sound settings are in place before the thread starts, so it enters the
    // event state with them and asks for the sound.
    g_system.bEvent = 1;
    g_system.config.sndVolume = 5;
    g_system.config.sndFlag = 0x2;
    auto writes = run_until_writes(17, 1);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().value, 0) << "no fix at the start";
    // Read after run_until_writes has joined the thread, so these are the levels it left behind.
    EXPECT_EQ(b_->gio().read(30), 0) << "LEDOff at the end";
    EXPECT_EQ(b_->gio().read(16), 0);
    EXPECT_EQ(requested_sound(), 1) << "the event sound on entering the event state";
}

}  // namespace
