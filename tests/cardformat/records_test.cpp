/*
 * Pins down the byte layout of the card records and the small rules for packing their values.
 * Records go through read_record and record_bytes, which must be exact inverses, and single bytes
 * are checked at fixed offsets so that a shifted field shows up. The remaining tests cover the
 * bounds-checked reader, payload rounding, tag words, time shifts and the packed video resolution,
 * mostly as tables of input and expected result. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cardformat/byte_reader.h"
#include "cardformat/cardformat.h"

namespace {

using cardformat::ByteReader;
using cardformat::read_record;
using cardformat::record_bytes;

TEST(Records, SettingsRoundTripKeepsEveryByte) {
    std::vector<uint8_t> raw(sizeof(SYSCFG));
    // Neighbouring bytes differ, so swapped or shifted fields are noticed. The first two are 1 and
    // 8, which makes videoRes 0x0801.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 7 + 1);
    SYSCFG cfg{};
    ASSERT_TRUE(read_record(raw, cfg));
    // Little-endian fields at their offsets.
    EXPECT_EQ(cfg.videoRes, raw[0] | raw[1] << 8);
    EXPECT_EQ(cfg.options, uint32_t(raw[28]) | uint32_t(raw[29]) << 8 | uint32_t(raw[30]) << 16 |
                               uint32_t(raw[31]) << 24);
    EXPECT_EQ(cfg.memo[0], raw[58]);
    auto back = record_bytes(cfg);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), raw.begin()));
}

TEST(Records, TimezoneIsSigned) {
    const uint8_t raw[sizeof(SYSCFG)] = {};
    SYSCFG cfg{};
    read_record(raw, cfg);
    cfg.timezone = -1;
    auto bytes = record_bytes(cfg);
    // In two's complement -1 sets every bit, so both bytes at offset 18 become 0xFF.
    EXPECT_EQ(bytes[18], 0xFF);
    EXPECT_EQ(bytes[19], 0xFF);
}

TEST(Records, TimeshiftOfTheSettingsZone) {
    // The whole-hour entries follow (index - 12) * 3600: index 21 gives 9 * 3600 = 32400, and 33
    // gives 75600. Indexes 26, 29 and 32 are half-hour zones outside that formula. Indexes -1 and
    // 34 are out of range and act like 21. Only a summer value of exactly 1 adds 3600, so 2
    // changes nothing.
    const struct {
        int index;
        unsigned summer;
        int seconds;
    } cases[] = {
        {0, 0, -43200},  {21, 0, 32400}, {21, 1, 36000}, {25, 0, 46800},
        {26, 0, -16200}, {29, 0, 19800}, {29, 1, 23400}, {32, 0, 34200},
        {33, 0, 75600},  {-1, 0, 32400}, {34, 1, 36000}, {21, 2, 32400},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cardformat::timeshift_seconds(c.index, c.summer), c.seconds)
            << c.index << " summer " << c.summer;
    }
}

TEST(Records, ShortBufferIsReportedNotRead) {
    // One byte too few, filled with 0xAA so that even a partial copy would leave a non-zero size.
    const std::vector<uint8_t> raw(sizeof(FILEINFO) - 1, 0xAA);
    FILEINFO fi{};
    EXPECT_FALSE(read_record(raw, fi));
    EXPECT_EQ(fi.size, 0u);  // zero-filled, nothing of the short buffer taken
}

TEST(Records, GpsFrameLayout) {
    EXPECT_EQ(cardformat::kGpsPayloadBytes, 528u);
    GPS g{};
    g.latitude = -37311250;
    g.valid = 1;
    auto bytes = record_bytes(g);
    GPS back{};
    ASSERT_TRUE(read_record(bytes, back));
    EXPECT_EQ(back.latitude, -37311250);
    EXPECT_EQ(bytes[34], 1);
}

TEST(ByteReader, OverflowIsSticky) {
    const uint8_t raw[] = {1, 0, 0, 0, 2, 0};
    ByteReader r(raw);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_FALSE(r.overflow());
    // A read that does not fit returns 0 and uses up the rest, which is why remaining() is 0
    // afterwards.
    EXPECT_EQ(r.u32(), 0u);  // only two bytes left
    EXPECT_TRUE(r.overflow());
    EXPECT_EQ(r.remaining(), 0u);
    // Seeking back makes reading possible again but does not clear the overflow flag, so one check
    // after a run of reads is enough.
    EXPECT_TRUE(r.seek(4));
    EXPECT_EQ(r.u16(), 2u);
    EXPECT_TRUE(r.overflow());
    // The buffer has six bytes, so position 7 lies beyond its end.
    EXPECT_FALSE(r.seek(7));
    EXPECT_TRUE(r.view(1).empty());
}

struct PayloadCase {
    uint32_t in, stored;
    bool one_write;
};

TEST(PayloadRules, RoundAndCap) {
    // Sizes round up to a multiple of 4 and are capped at 0xA0000 (655360). One write must also
    // hold the 28-byte frame header, so the largest payload that fits is 655360 - 28 = 655332. The
    // last row guards against wrap-around: adding 3 to 0xFFFFFFFF in 32 bits would round it to 0
    // instead of the cap.
    const PayloadCase cases[] = {
        {0, 0, true},
        {1, 4, true},
        {14, 16, true},
        {16, 16, true},
        {30, 32, true},
        {655332, 655332, true},
        {655333, 655336, false},
        {0xA0000, 0xA0000, false},
        {0xA0001, 0xA0000, false},
        {0xFFFFFFFF, 0xA0000, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cardformat::stored_payload_size(c.in), c.stored) << c.in;
        EXPECT_EQ(cardformat::fits_one_write(cardformat::stored_payload_size(c.in)), c.one_write)
            << c.in;
    }
}

TEST(TagWords, KindsAndTypes) {
    EXPECT_EQ(cardformat::tag_word(FRAME_TAG_VIDEO), 0x01515957u);
    EXPECT_EQ(cardformat::tag_word(FRAME_TAG_AUDIO), 0x02515957u);
    EXPECT_EQ(cardformat::tag_word(FRAME_TAG_GPS), 0x03515957u);
    EXPECT_EQ(cardformat::tag_word(FRAME_TAG_CONTROL), 0x05515957u);
    const uint8_t wyq[] = {'W', 'Y', 'Q', 3};
    uint32_t word;
    // Copying the bytes ties the word to little-endian order: the letters fill the low three bytes
    // and the kind is the top byte.
    std::memcpy(&word, wyq, 4);
    EXPECT_TRUE(cardformat::has_tag(word));
    EXPECT_EQ(cardformat::tag_kind(word), FRAME_TAG_GPS);
    EXPECT_EQ(cardformat::tag_kind_for_type(FRAME_TYPE_P), FRAME_TAG_VIDEO);
    EXPECT_EQ(cardformat::tag_kind_for_type(3), 0);
}

TEST(VideoRes, PacksModeAndQuality) {
    // mode bit 0 in bit 0, mode bits 1..4 in bits 4..7, quality in bits 1..3
    EXPECT_EQ(cardformat::pack_video_res(1, 0), 0x01);
    EXPECT_EQ(cardformat::pack_video_res(2, 1), 0x12);
    // Mode 7 sets bit 0 and puts 3 in the upper half (0x30), and quality 2 adds 0x04, giving 0x35.
    EXPECT_EQ(cardformat::pack_video_res(7, 2), 0x35);
    for (unsigned mode = 0; mode < 8; ++mode) {
        for (unsigned q = 0; q < 4; ++q) {
            const uint8_t res = cardformat::pack_video_res(mode, q);
            EXPECT_EQ(cardformat::video_mode_of(res), mode);
            EXPECT_EQ(cardformat::video_quality_of(res), q);
        }
    }
}

}  // namespace
