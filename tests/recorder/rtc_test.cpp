// The clock chip's coding, its reads and writes through the board's chip model, the field
// edits and the clock-setting screen worked key by key on a stepped board clock.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/board/vesk_driver.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/devices/keys.h"
#include "recorder/devices/rtc.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::RecorderTest;

constexpr int kValidBits[7] = {8, 5, 6, 3, 6, 7, 7};

// 2008-02-10 12:34:56 (a Sunday), counted as UTC fields.
constexpr int64_t kChipStart = 1202646896;

tm fields_of(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm c{};
    gmtime_r(&t, &c);
    return c;
}

TEST(RtcCoding, EveryValueOfEveryFieldRoundTripsAndMatchesTheChip) {
    const int highest[7] = {99, 12, 31, 6, 23, 59, 59};
    for (int field = 0; field < 7; ++field) {
        for (int v = 0; v <= highest[field]; ++v) {
            const uint8_t byte = rtc_encode_value(v, kValidBits[field]);
            EXPECT_EQ(rtc_decode_value(byte, kValidBits[field]), v) << field << " " << v;
            EXPECT_EQ(byte, board::rtc_encode(v, kValidBits[field])) << field << " " << v;
        }
    }
}

TEST(RtcCoding, BitReversedBcd) {
    EXPECT_EQ(rtc_decode_value(0x02, 7), 40) << "minute byte 0x02: reversed 0x40, BCD 40";
    EXPECT_EQ(rtc_encode_value(59, 7), 0x9A) << "BCD 0x59 reversed";
    EXPECT_EQ(rtc_decode_value(0xFF, 3), 7) << "only the valid bits count";
}

TEST(RtcFields, EditsWrapAtBothEndsOfEachRange) {
    struct Case {
        int field;
        int from;  // as shown: calendar year, month 1..12
        int amount;
        int to;
    };
    const Case cases[] = {
        {RTC_FIELD_YEAR, 2008, -1, 2037}, {RTC_FIELD_YEAR, 2037, 1, 2008},
        {RTC_FIELD_YEAR, 2012, 1, 2013},  {RTC_FIELD_MONTH, 1, -1, 12},
        {RTC_FIELD_MONTH, 12, 1, 1},      {RTC_FIELD_MONTH, 2, 1, 3},
        {RTC_FIELD_DAY, 1, -1, 31},       {RTC_FIELD_DAY, 31, 1, 1},
        {RTC_FIELD_HOUR, 0, -1, 23},      {RTC_FIELD_HOUR, 23, 1, 0},
        {RTC_FIELD_MINUTE, 0, -1, 59},    {RTC_FIELD_MINUTE, 59, 1, 0},
        {RTC_FIELD_SECOND, 59, 1, 0},     {RTC_FIELD_SECOND, 0, -1, 59},
    };
    for (const Case &k : cases) {
        tm t = fields_of(kChipStart);
        int *value[] = {&t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec};
        const int offset = k.field == RTC_FIELD_YEAR ? 1900 : k.field == RTC_FIELD_MONTH ? 1 : 0;
        *value[k.field - 1] = k.from - offset;
        const tm before = t;
        rtc_modify_and_check_validity(t, k.field, k.amount);
        EXPECT_EQ(*value[k.field - 1] + offset, k.to) << k.field << " from " << k.from;
        *value[k.field - 1] = k.from - offset;
        EXPECT_EQ(timegm(&t), timegm(const_cast<tm *>(&before))) << "other fields unchanged";
    }
    for (int field : {0, 7, -1}) {
        tm t = fields_of(kChipStart);
        rtc_modify_and_check_validity(t, field, 1);
        EXPECT_EQ(timegm(&t), kChipStart) << field;
    }
}

class RtcChip : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        gVeskDev = board::open("/dev/vesk", O_RDWR);
        ASSERT_GT(gVeskDev.load(), 0);
        set_model("TQ-Q112U", 5);
        b_->vesk().set_rtc_time(kChipStart);
    }
    void TearDown() override {
        board::close(gVeskDev.load());
        gVeskDev = 0;
        RecorderTest::TearDown();
    }
    bool auto_advance() const override { return false; }
};

TEST_F(RtcChip, ReadsAndWritesTheChipsTime) {
    tm t{};
    rtc_get(t);
    const tm expected = fields_of(kChipStart);
    EXPECT_EQ(t.tm_year, 108);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 10);
    EXPECT_EQ(t.tm_wday, expected.tm_wday);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 34);
    EXPECT_EQ(t.tm_sec, 56);

    const tm later = fields_of(1700000000);  // 2023-11-14 22:13:20
    rtc_set(later);
    EXPECT_EQ(b_->vesk().rtc_time(), 1700000000);
    rtc_set_system_time();
    EXPECT_EQ(board::clock().now_sec(), 1700000000u) << "no zone shift";
    EXPECT_EQ(g_system.time.load(), 1700000000u);
}

TEST_F(RtcChip, DayThirtyOneIsWrittenInFebruaryAsEdited) {
    tm t = fields_of(kChipStart);
    t.tm_mday = 31;
    rtc_set(t);
    const auto writes = b_->vesk().rtc_writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].cmd, RTC_CMD_DATETIME);
    EXPECT_EQ(writes[0].len, 7);
    const int expected[7] = {8, 2, 31, t.tm_wday, 12, 34, 56};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(writes[0].data[i], rtc_encode_value(expected[i], kValidBits[i])) << i;
    }
}

TEST_F(RtcChip, InitStartsAStoppedChipOnly) {
    EXPECT_EQ(b_->vesk().rtc_status(), 0);
    rtc_init();
    EXPECT_EQ(b_->vesk().rtc_status(), 0xC0);
    RTC_DATA running{RTC_CMD_STATUS, 1, {0x40}};
    ASSERT_EQ(board::ioctl(gVeskDev.load(), VESK_RTC_WRITE, &running), 0);
    rtc_init();
    EXPECT_EQ(b_->vesk().rtc_status(), 0x40);
}

// The screen runs on its own thread; the test moves the board clock one poll at a time, so
// each key is seen by exactly the polls it is held for.
class ClockScreen : public RtcChip {
  protected:
    void SetUp() override {
        RtcChip::SetUp();
        b_->user_gpio().make_node();
        ASSERT_EQ(b_->user_gpio().load_module(), 0);
    }
    void open_screen() {
        screen_ = std::thread([this] {
            rtc_set_app();
            done_ = true;
        });
        board::clock().wait_for_sleepers(1);
    }
    void TearDown() override {
        if (screen_.joinable()) {
            board::request_stop();
            while (!done_) {
                step(500);
            }
            screen_.join();
        }
        RtcChip::TearDown();
    }
    // Moves the clock on and waits until the screen has run its poll and sleeps again (or
    // has ended), so the next key change falls into the next poll.
    void step(int ms) {
        board::clock().advance_ms(ms);
        while (!done_ && !board::clock().wait_for_sleepers(1, 10)) {
        }
    }
    void polls(int n) {
        for (int i = 0; i < n; ++i) {
            step(40);
        }
    }
    // A board key (status key field bits) held for `held` polls.
    void board_key(uint32_t bits, int held = 3) {
        b_->vesk().set_key_field_bits(bits);
        polls(held);
        b_->vesk().set_key_field_bits(0);
        polls(1);
    }
    void module_key(int code) {
        b_->user_gpio().set_value(code);
        polls(3);
        b_->user_gpio().set_value(0);
        polls(1);
    }
    // Finishes the screen and lets its restart wait run out.
    void finish() {
        board_key(0x1);
        for (int i = 0; i < 50 && !done_; ++i) {
            step(500);
        }
        screen_.join();
    }
    // The one time the screen wrote to the chip, as the chip's bytes say it.
    tm written() const {
        const auto writes = b_->vesk().rtc_writes();
        EXPECT_EQ(writes.size(), 1u);
        tm t{};
        if (writes.empty())
            return t;
        const uint8_t *d = writes[0].data;
        t.tm_year = rtc_decode_value(d[0], 8) + 100;
        t.tm_mon = rtc_decode_value(d[1], 5) - 1;
        t.tm_mday = rtc_decode_value(d[2], 6);
        t.tm_hour = rtc_decode_value(d[4], 6);
        t.tm_min = rtc_decode_value(d[5], 7);
        t.tm_sec = rtc_decode_value(d[6], 7);
        return t;
    }

    std::thread screen_;
    std::atomic<bool> done_{false};
};

TEST_F(ClockScreen, ModuleKeysStepTheSelectedFieldAndFinishWritesTheChip) {
    g_bKeyChk = 1;  // opened from record mode: the module is loaded
    open_screen();
    module_key(KEY_AUDIO);    // year 2008 - 1: 2037
    board_key(0x10);          // next field: month
    module_key(KEY_PARKING);  // February + 1
    board_key(0x10);          // day
    board_key(0x4);           // back to month
    module_key(KEY_PARKING);  // April
    board_key(0x4);           // year
    board_key(0x4);           // wraps to second
    module_key(KEY_PARKING);  // 57
    ASSERT_FALSE(done_);
    finish();
    const tm t = written();
    EXPECT_EQ(t.tm_year + 1900, 2037);
    EXPECT_EQ(t.tm_mon + 1, 4);
    EXPECT_EQ(t.tm_mday, 10);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 34);
    EXPECT_EQ(t.tm_sec, 57) << "the time read when the screen opened, as edited";

    const auto shell = b_->shell().history();
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(shell.back().line, "cat 1 > /dev/watchdog");
}

TEST_F(ClockScreen, AtPowerUpTheHeldKeyDoesNotFinishAndModuleKeysChangeNothing) {
    // The first key is still held from power-up when the screen opens.
    b_->vesk().set_key_field_bits(0x1);
    open_screen();
    polls(5);
    EXPECT_FALSE(done_) << "the key that opened the screen is no finish";
    b_->vesk().set_key_field_bits(0);
    polls(1);
    board_key(0x10);
    module_key(KEY_PARKING);  // the module is not loaded yet: not a key
    module_key(KEY_AUDIO);
    board_key(0x10, 10);  // held for ten polls: one step
    ASSERT_FALSE(done_);
    finish();
    tm t = written();
    EXPECT_EQ(timegm(&t), kChipStart) << "the time read when the screen opened, unchanged";
}

// Hardware version 4 shows the OSD only when told: the still view first, then an update after
// every drawing, and the screen is drawn on every poll.
TEST_F(ClockScreen, HardwareFourUpdatesTheOsdOnEveryPoll) {
    g_system.hw_version = 4;
    open_screen();
    polls(10);
    finish();
    int still = 0;
    int updates = 0;
    for (const auto &c : b_->vesk().commands()) {
        still += c.number == VESK_STILL_VIEW ? 1 : 0;
        updates += c.number == VESK_OSD_UPDATE ? 1 : 0;
    }
    EXPECT_EQ(still, 1);
    EXPECT_EQ(updates, 11) << "the first drawing and one a poll";
}

}  // namespace
