/*
 * Runs each sensor's full start-up sequence on the test board and compares its traces: the I2C
 * log, the monotonic clock, the clock divider and the console. The I2C log grows through a test,
 * so a test with several runs notes its size first and judges only the entries added since. Later
 * tests check chosen rows byte by byte, the words that depend on global settings, and what happens
 * when a sensor refuses or fails its first writes. The write latch is shared by the sequences, and
 * a set latch makes the Samsung and Micron writers skip their work.
 */
#include <functional>

#include "recorder/base/config.h"
#include "tests/sensors/sensor_fixture.h"

namespace {

using sensortest::SensorTest;

// What one successful run must leave behind. The writes field counts bus attempts, so a single
// retry would already break it, and pauses_us is the total time the clock moves during the run.
struct Sequence {
    const char *name;
    std::function<unsigned()> run;
    uint32_t addr;
    size_t writes;
    int64_t pauses_us;
    uint32_t divider;
    const char *end;  // the last line printed
};

// Built on the first call and then shared by reference. The order matters a little: ZeeAnn10S10
// leaves the divider at 7, so OV2643 after it passes with 4 only if it sets the divider itself.
const std::vector<Sequence> &sequences() {
    static const std::vector<Sequence> all = {
        {"MT9D111", MT9D111_Init, 0x5D, 357, 7070000, 4, "MT9D111 Init"},
        {"S5K4AWFX", S5K4AWFX_init, 0x3C, 1720, 1700000, 4, "S5K4AWFx_Init"},
        {"OV10630", OV10630_init, 0x30, 576, 100000, 4, "OmniVision OV10633"},
        {"SerDesOV10630", SerDesOV10630_init, 0x30, 591, 6010000, 4, "OmniVision OV10633"},
        {"ZeeAnn10S10", ZeeAnn10S10Init, 0x3C, 449, 103000, 7, "ZeeAnn10S10"},
        {"OV2643", OV2643_init, 0x30, 156, 100000, 4, "OmniVision OV2643"},
    };
    return all;
}

class Sequences : public SensorTest {
  protected:
    // The Samsung words as the sensor reads them (the bus carries them most significant first).
    std::vector<uint32_t> samsung_words() const {
        // The log keeps the first bus byte in the lowest byte of data, so 0xFCFCD000 is logged as
        // 0x00D0FCFC and the swap restores it. The words come from the whole log, including runs
        // made earlier in the same test.
        std::vector<uint32_t> words;
        for (const auto &w : bus())
            words.push_back(__builtin_bswap32(w.data));
        return words;
    }
    // The values stored at one indirect address: the words after its 0x002A word.
    static std::vector<uint32_t> stored_at(const std::vector<uint32_t> &words, uint32_t address,
                                           size_t count) {
        // Address 0x023C is found as the word 0x002A023C. Only the low 16 bits of the following
        // words are kept, and their upper halves are not checked. An address that never occurs
        // gives an empty list, and a match near the end gives fewer than count values.
        std::vector<uint32_t> values;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] != (0x002Au << 16 | address))
                continue;
            for (size_t k = 1; k <= count && i + k < words.size(); ++k)
                values.push_back(words[i + k] & 0xFFFF);
            // Only the first match counts, so a caller must cut off the words of earlier runs.
            break;
        }
        return values;
    }
};

// All sequences run one after another on the same board, so the console is cleared and the log
// size and time are taken again for each.
TEST_F(Sequences, CountsPausesDividersAndMessages) {
    for (const Sequence &s : sequences()) {
        SCOPED_TRACE(s.name);
        b_->console().clear();
        const size_t before = bus().size();
        const int64_t start = now_us();
        EXPECT_EQ(s.run(), 1u);
        // The comparison is exact: one pause added, dropped or changed in a sequence fails here.
        EXPECT_EQ(now_us() - start, s.pauses_us);
        const auto log = bus();
        // Stops the test on a wrong count, before the rows are compared one by one.
        ASSERT_EQ(log.size() - before, s.writes);
        for (size_t i = before; i < log.size(); ++i) {
            ASSERT_EQ(log[i].addr, s.addr);
            ASSERT_EQ(log[i].result, 0u);
        }
        EXPECT_EQ(b_->vesk().asp0_rate(), s.divider);
        const auto lines = console_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.back(), s.end);
    }
}

// Pins single rows by position, so a row inserted, lost or moved before one of them shows up even
// if the total stays right. MT9D111 rows are a one-byte register and a two-byte value, while
// OV10630 rows are a two-byte register and a one-byte value.
TEST_F(Sequences, FirstAndLastRowsAsTheSensorsNeedThem) {
    EXPECT_EQ(MT9D111_Init(), 1u);
    auto log = bus();
    ASSERT_EQ(log.size(), 357u);
    EXPECT_EQ(bytes(log[0]), (std::vector<uint8_t>{0x05, 0x01, 0x22}));
    EXPECT_EQ(bytes(log[8]), (std::vector<uint8_t>{0x65, 0xA0, 0x00}));
    EXPECT_EQ(bytes(log[9]), (std::vector<uint8_t>{0x65, 0x20, 0x00}));
    EXPECT_EQ(bytes(log[10]), (std::vector<uint8_t>{0xF0, 0x00, 0x01}));
    EXPECT_EQ(bytes(log[11]), (std::vector<uint8_t>{0xC6, 0x27, 0x03}));
    EXPECT_EQ(bytes(log[12]), (std::vector<uint8_t>{0xC8, 0x05, 0x00}));
    EXPECT_EQ(bytes(log[171]), (std::vector<uint8_t>{0xF0, 0x00, 0x02}));
    EXPECT_EQ(bytes(log[219]), (std::vector<uint8_t>{0xF0, 0x00, 0x01}));
    EXPECT_EQ(bytes(log[356]), (std::vector<uint8_t>{0x36, 0x1C, 0x08}));

    b_->vesk().remove_i2c_device(0x5D);  // nothing further from the MT9D111
    const size_t before = bus().size();
    EXPECT_EQ(OV10630_init(), 1u);
    log = bus();
    // Counts rows from 1, unlike the plain log indexes above. With 357 earlier writes, ov(1) is
    // log[357] and ov(576) is log[932], the last one. The log is captured by reference, so it must
    // hold the OV10630 rows before the first call.
    const auto ov = [&](size_t n) { return bytes(log[before + n - 1]); };
    EXPECT_EQ(ov(1), (std::vector<uint8_t>{0x01, 0x03, 0x01}));
    EXPECT_EQ(ov(36), (std::vector<uint8_t>{0x30, 0x03, 0x14}));
    EXPECT_EQ(ov(51), (std::vector<uint8_t>{0x43, 0x00, 0x38}));
    EXPECT_EQ(ov(67), (std::vector<uint8_t>{0x38, 0x04, 0x05}));
    EXPECT_EQ(ov(82), (std::vector<uint8_t>{0x38, 0x0F, 0xEC}));
    EXPECT_EQ(ov(269), (std::vector<uint8_t>{0x01, 0x00, 0x01}));
    EXPECT_EQ(ov(270), (std::vector<uint8_t>{0x01, 0x00, 0x01}));
    EXPECT_EQ(ov(526), (std::vector<uint8_t>{0x30, 0x42, 0xF0}));
    EXPECT_EQ(ov(551), (std::vector<uint8_t>{0x30, 0x42, 0xF0}));
    EXPECT_EQ(ov(552), (std::vector<uint8_t>{0x30, 0x1B, 0xF0}));
    EXPECT_EQ(ov(555), (std::vector<uint8_t>{0xC4, 0xF8, 0x05}));
    EXPECT_EQ(ov(576), (std::vector<uint8_t>{0x30, 0x04, 0x32}));
}

// The timing differs only when one channel and height 960 come together. The first two cases each
// break one of these conditions and must give the same values.
TEST_F(Sequences, SamsungConfigurationZeroFollowsChannelsAndHeight) {
    struct Case {
        uint16_t channels;
        int height;
        std::vector<uint32_t> timing;  // A, B, C, D
    };
    const std::vector<Case> cases = {
        {3, 960, {2, 2, 0x014D, 0x0000}},
        {1, 720, {2, 2, 0x014D, 0x0000}},
        {1, 960, {0, 0, 0x029A, 0x01F4}},
    };
    // DEFHEIGHT is a global that other tests see too. The loop uses only EXPECT checks, which do
    // not leave the function, so the restore at the end is reached after a mismatch as well.
    const int saved_height = DEFHEIGHT;
    for (const Case &c : cases) {
        // Puts both inputs in one number: 3 channels and height 960 give 30960.
        SCOPED_TRACE(c.channels * 10000 + c.height);
        g_system.cur_Ch = c.channels;
        DEFHEIGHT = c.height;
        const size_t before = bus().size();
        EXPECT_EQ(S5K4AWFX_init(), 1u);
        auto words = samsung_words();
        // Without this, the second and third cases would find the first case's words again.
        words.erase(words.begin(), words.begin() + static_cast<long>(before));
        EXPECT_EQ(stored_at(words, 0x023C, 3), (std::vector<uint32_t>{1280, 960, 5}));
        // Collected in the order of the case table: A at 0x024C, B at 0x024A, then C and D as two
        // values from 0x024E.
        std::vector<uint32_t> timing = stored_at(words, 0x023C + 16, 1);
        for (uint32_t v : stored_at(words, 0x023C + 14, 1))
            timing.push_back(v);
        for (uint32_t v : stored_at(words, 0x023C + 18, 2))
            timing.push_back(v);
        EXPECT_EQ(timing, c.timing);
        // The block at 0x028C must stay the same in all three cases.
        EXPECT_EQ(stored_at(words, 0x028C + 18, 2), (std::vector<uint32_t>{0x029A, 0x014D}));
        EXPECT_EQ(words.back(), 0xF402001Du);
    }
    DEFHEIGHT = saved_height;
}

// A sensor that does not answer: its probe fails after four writes on the bus at most, with
// the family's message and no further write or pause.
TEST_F(Sequences, FailedProbes) {
    struct Case {
        const char *name;
        std::function<unsigned()> run;
        uint32_t addr;
        size_t bus_writes;
        int64_t pauses_us;
        const char *message;
        uint32_t latch;
    };
    // A refused write takes four attempts, so four probe writes make 16 bus entries. Samsung stops
    // at 4, because its latch keeps the other three off the bus.
    const std::vector<Case> cases = {
        // The first word sets the latch; the other three are skipped but still counted.
        {"S5K4AWFX", S5K4AWFX_init, 0x3C, 4, 200000, "No Samsung Sensor", 1},
        {"OV10630", OV10630_init, 0x30, 16, 100000, "No OV10633", 0},
        {"SerDesOV10630", SerDesOV10630_init, 0x30, 16, 140000, "No OV10633", 0},
        {"ZeeAnn10S10", ZeeAnn10S10Init, 0x3C, 16, 103000, "No ZA10S10", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        absent(c.addr);
        b_->console().clear();
        // The Samsung case leaves the latch at 1, which would spoil the expected 0 of the cases
        // after it.
        i2c_write_fail = 0;
        const size_t before = bus().size();
        const int64_t start = now_us();
        EXPECT_EQ(c.run(), 0u);
        EXPECT_EQ(now_us() - start, c.pauses_us);
        EXPECT_EQ(bus().size() - before, c.bus_writes);
        const auto lines = console_lines();
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, since the retry messages come before it.
        EXPECT_EQ(lines.back(), c.message);
        EXPECT_EQ(i2c_write_fail, c.latch);
        b_->vesk().set_i2c_device(c.addr, board::I2cAnswer::acknowledge);
    }
}

TEST_F(Sequences, OneFailedProbeWriteIsEnough) {
    // ZeeAnn: only the first probe write fails; the other three and the 3 ms pause still run.
    failing(0x3C, 4);
    const int64_t start = now_us();
    EXPECT_EQ(ZeeAnn10S10Init(), 0u);
    EXPECT_EQ(now_us() - start, 103000);
    // Four attempts for the failed write and one for each of the other three.
    EXPECT_EQ(bus().size(), 7u);
    EXPECT_EQ(console_lines().back(), "No ZA10S10");
}

TEST_F(Sequences, MicronWithoutSensorKeepsItsTimingAndReturnsOne) {
    absent(0x5D);
    const int64_t start = now_us();
    EXPECT_EQ(MT9D111_Init(), 1u);
    EXPECT_EQ(now_us() - start, 7070000);
    const auto log = bus();
    // There is no probe here: the first write uses its four attempts and sets the latch, and the
    // remaining 356 are skipped while their pauses still run.
    ASSERT_EQ(log.size(), 4u);
    for (const auto &w : log)
        EXPECT_EQ(bytes(w), (std::vector<uint8_t>{0x05, 0x01, 0x22}));
    EXPECT_EQ(i2c_write_fail, 1u);
    const auto lines = console_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "MT9D111 Init");
    // The number is still 1 on the last retry, because the attempts of one write share one count.
    EXPECT_EQ(lines[4], "RegSetNo =1\t I2C Retry");
}

}  // namespace
