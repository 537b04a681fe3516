#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "tests/recorder/ring_fixture.h"

namespace ringtest {
namespace {

constexpr uint32_t T0 = 1331845200;  // an ordinary capture time
constexpr uint32_t kEntry = sizeof(FRAMEINFO);
constexpr uint32_t kLargest = kEntry + cardformat::kMaxFrameBytes;

using RingDrop = RingFixture;

struct AgeCase {
    const char *name;
    std::vector<std::pair<uint16_t, uint32_t>> frames;  // type, seconds after T0
    uint32_t probe;                                     // seconds after T0 of the next push
    uint32_t oldest_after;                              // seconds after T0 of the oldest entry
    uint16_t oldest_type;
};

// The writer takes everything it may after each push, so the age rules alone decide.
TEST_F(RingDrop, AgeRulesKeepAnIFrameAtTheHeadOfTheHistory) {
    const std::vector<AgeCase> cases = {
        {"one entry is never dropped", {{FRAME_TYPE_P, 0}}, 1000, 0, FRAME_TYPE_P},
        {"I-frame 15 s old stays while the next is 8 s old",
         {{FRAME_TYPE_I, 0}, {FRAME_TYPE_P, 1}, {FRAME_TYPE_I, 7}, {FRAME_TYPE_P, 14}},
         15,
         0,
         FRAME_TYPE_I},
        {"next I-frame exactly 10 s old keeps it",
         {{FRAME_TYPE_I, 0}, {FRAME_TYPE_P, 1}, {FRAME_TYPE_I, 7}, {FRAME_TYPE_P, 14}},
         17,
         0,
         FRAME_TYPE_I},
        {"next I-frame over 10 s old drops it and what follows it",
         {{FRAME_TYPE_I, 0}, {FRAME_TYPE_P, 1}, {FRAME_TYPE_I, 7}, {FRAME_TYPE_P, 14}},
         18,
         7,
         FRAME_TYPE_I},
        {"head 20 s old stays", {{FRAME_TYPE_I, 0}, {FRAME_TYPE_P, 12}}, 20, 0, FRAME_TYPE_I},
        {"head over 20 s old goes", {{FRAME_TYPE_I, 0}, {FRAME_TYPE_P, 12}}, 21, 12, FRAME_TYPE_P},
        {"P-frame over 10 s old goes", {{FRAME_TYPE_P, 0}, {FRAME_TYPE_P, 5}}, 11, 5, FRAME_TYPE_P},
    };
    for (const AgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        frameBufferReset();
        for (const auto &[type, second] : c.frames) {
            ASSERT_EQ(push_video(type, 100, T0 + second), 0);
            take_all();
        }
        ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0 + c.probe), 0);
        EXPECT_EQ(oldest().time_sec, T0 + c.oldest_after);
        EXPECT_EQ(oldest().type, c.oldest_type);
        EXPECT_EQ(frameBufferLostCount(), 0u);
    }
}

TEST_F(RingDrop, AnOldEntryTheWriterHasNotTakenIsKept) {
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0 + 1), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0 + 60), 0);
    EXPECT_EQ(_fbuf_count, 3u);
    EXPECT_EQ(take_all(), (std::vector<uint32_t>{1, 2}));
}

// Pushes largest P-frames at `sec` until the next push would find the byte limit reached.
void fill_to_byte_limit(RingFixture &ring, uint32_t sec, uint32_t usec) {
    while (_fbuf_bytes < kRingByteLimit) {
        ASSERT_EQ(ring.push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, sec, usec), 0);
    }
}

// All entries share one time, so no time comparison can tell that the writer's next entry
// was the one dropped.
TEST_F(RingDrop, ByteLimitDropsTheWritersNextEntryAndMovesTheWriter) {
    fill_to_byte_limit(*this, T0, 0);
    const uint32_t first_kept = oldest().pPrevFrame;
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0, 500000), 0);
    EXPECT_EQ(_fhead, first_kept);
    EXPECT_EQ(_ffbuf, _fhead);
    EXPECT_EQ(frameBufferLostCount(), 1u);
    const auto next = take();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(header_of(*next).sequence, 2u);
}

// The writer waits at a GPS frame a second older than the entries around it: a drop of an
// entry it already took must leave it there.
TEST_F(RingDrop, ByteLimitLeavesAWriterBehindTheDroppedEntryInPlace) {
    ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0), 0);
    ASSERT_EQ(push_gps(T0, 500000), 0);  // stamped T0 - 1
    fill_to_byte_limit(*this, T0, 100000);
    ASSERT_TRUE(take().has_value());
    ASSERT_TRUE(take().has_value());
    const uint32_t gps_entry = _ffbuf;
    ASSERT_EQ(at(gps_entry).type, FRAME_TYPE_GPS);

    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0, 200000), 0);
    EXPECT_EQ(oldest().sequence, 2u);
    EXPECT_EQ(_ffbuf, gps_entry);
    EXPECT_EQ(frameBufferLostCount(), 0u);
    const auto next = take();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(header_of(*next).sequence, 3u);
    EXPECT_EQ(header_of(*next).time_sec, T0 - 1);
}

TEST_F(RingDrop, AFrameNeedingThreeThousandDropsIsDiscarded) {
    // 3,100 old P-frames a millisecond apart, all taken but the newest 30 ms.
    for (uint32_t i = 0; i < 3100; i++) {
        ASSERT_EQ(push_video(FRAME_TYPE_P, 4, T0, i * 1000), 0);
    }
    take_all();
    EXPECT_EQ(push_video(FRAME_TYPE_P, 4, T0 + 100), -1);
    EXPECT_EQ(console(), "!!!!  frameBufferCheckPop error.  !!!!\n");
    EXPECT_EQ(_fbuf_count, 100u);
    EXPECT_EQ(nSeqEnd, 3100u);
    // The next push goes on dropping and is stored.
    EXPECT_EQ(push_video(FRAME_TYPE_P, 4, T0 + 100), 0);
    EXPECT_EQ(nSeqEnd, 3102u);
}

using RingPush = RingFixture;

TEST_F(RingPush, PayloadsAreRoundedToFourAndCapped) {
    const struct {
        uint32_t size, stored;
    } cases[] = {{30, 32},
                 {14, 16},
                 {32, 32},
                 {1, 4},
                 {0xA0000 - 2, 0xA0000},
                 {0xA0000, 0xA0000},
                 {0xA0001, 0xA0000},
                 {0xFFFFFFF0, 0xA0000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        frameBufferReset();
        ASSERT_EQ(push_video(FRAME_TYPE_P, c.size, T0), 0);
        EXPECT_EQ(stVFramedata.info.size, c.stored);
        ASSERT_EQ(push_video(FRAME_TYPE_P, 4, T0, 30000), 0);
        const auto entry = take();
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(header_of(*entry).size, c.stored);
        EXPECT_EQ(entry->size(), kEntry + c.stored);
        // The producer's bytes, then zeros up to the word (never what followed in its buffer).
        EXPECT_TRUE(has_pattern(*reinterpret_cast<const FRAMEINFO *>(entry->data()),
                                std::min(c.size, c.stored)));
    }
}

TEST_F(RingPush, TheRingWrapsToItsBaseAndHandsOutEveryEntryInOrder) {
    // Largest entries a second apart: the age rules keep about 11, so the region wraps.
    std::vector<uint32_t> taken;
    bool wrapped = false;
    for (uint32_t i = 0; i < 100; i++) {
        ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0 + i), 0);
        for (uint32_t sequence : take_all()) {
            taken.push_back(sequence);
        }
        wrapped = wrapped || (_ftail == 0);
        ASSERT_LE(_ftail, kRingWrapLimit);
    }
    EXPECT_TRUE(wrapped);
    ASSERT_EQ(taken.size(), 99u);
    for (uint32_t i = 0; i < taken.size(); i++) {
        EXPECT_EQ(taken[i], i + 1);
    }
}

// Before a wrap the byte limit alone let a largest entry wrap onto the oldest entry at the
// base: the ring's head and tail met and the next entry overwrote the oldest one.
TEST_F(RingPush, AnEntryThatWouldReachTheOldestAfterAWrapDropsItFirst) {
    // 45 largest entries and one more fill the region from its base to just under the limit.
    for (uint32_t i = 0; i < 45; i++) {
        ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0, i * 1000), 0);
    }
    const uint32_t rest = kRingWrapLimit - kLargest + 28 - _ftail;
    ASSERT_EQ(push_video(FRAME_TYPE_P, rest - kEntry, T0, 45000), 0);
    ASSERT_LT(_fbuf_bytes, kRingByteLimit);
    ASSERT_EQ(_fhead, 0u);

    std::vector<uint32_t> taken = take_all();  // all but the newest
    ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0, 100000), 0);
    EXPECT_EQ(_ftail, 0u);
    EXPECT_NE(_fhead, _ftail);
    ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0, 200000), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 4, T0, 300000), 0);
    for (uint32_t sequence : take_all()) {
        taken.push_back(sequence);
    }
    ASSERT_EQ(taken.size(), 48u);
    for (uint32_t i = 0; i < taken.size(); i++) {
        EXPECT_EQ(taken[i], i + 1);
    }
    EXPECT_EQ(frameBufferLostCount(), 0u);
}

TEST_F(RingPush, TheNewest30MillisecondsAreHeldBack) {
    const struct {
        uint32_t later_usec;
        bool handed_out;
    } cases[] = {{0, false}, {10000, false}, {29999, false}, {30000, true}, {500000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.later_usec);
        frameBufferReset();
        ASSERT_EQ(push_video(FRAME_TYPE_I, 100, T0, 0), 0);
        EXPECT_FALSE(take().has_value());
        ASSERT_EQ(push_audio(T0, c.later_usec), 0);
        EXPECT_EQ(take().has_value(), c.handed_out);
    }
}

TEST_F(RingPush, NoSequenceIsHandedOutTwice) {
    ASSERT_EQ(push_video(FRAME_TYPE_I, 100, T0), 0);
    // The same descriptor pushed again without a new stamp carries the same sequence.
    set_now(T0, 100000);
    ASSERT_EQ(frameBufferPush(&stVFramedata), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0, 200000), 0);
    EXPECT_EQ(take_all(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(_ffbuf, at(_fhead).pPrevFrame);
}

TEST_F(RingPush, ATakenControlEntryReads128AfterARewind) {
    ASSERT_EQ(push_video(FRAME_TYPE_I, 100, T0), 0);
    set_now(T0, 10000);
    ASSERT_EQ(writeControlFrame(FRAME_TYPE_SEGMENT, 1), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0, 40000), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 100, T0, 80000), 0);

    std::vector<uint16_t> types;
    for (int pass = 0; pass < 2; pass++) {
        while (const auto entry = take()) {
            types.push_back(header_of(*entry).type);
        }
        ChangeBuffPtr();
    }
    EXPECT_EQ(types, (std::vector<uint16_t>{FRAME_TYPE_I, FRAME_TYPE_SEGMENT, FRAME_TYPE_P,
                                            FRAME_TYPE_I, FRAME_TYPE_CONSUMED, FRAME_TYPE_P}));
}

TEST_F(RingPush, FramesAcrossTheMillisecondWrapAreAllHandedOutInOrder) {
    // time_sec * 1000 passes 2^32 at 4,294,967.296 s.
    const uint32_t start = 4294967295u / 1000 - 2;
    std::vector<uint32_t> taken;
    const uint32_t frames = 5 * 30;
    for (uint32_t i = 0; i < frames; i++) {
        const uint64_t usec = uint64_t{i} * 1000000 / 30;
        ASSERT_EQ(push_video(i % 30 == 0 ? FRAME_TYPE_I : FRAME_TYPE_P, 64,
                             start + static_cast<uint32_t>(usec / 1000000),
                             static_cast<uint32_t>(usec % 1000000)),
                  0);
        for (uint32_t sequence : take_all()) {
            taken.push_back(sequence);
        }
        EXPECT_EQ(taken.size(), i) << "frame " << i;
    }
    for (uint32_t i = 0; i < taken.size(); i++) {
        ASSERT_EQ(taken[i], i + 1);
    }
}

using RingHistory = RingFixture;

// A steady capture: 30 video frames a second with one I-frame each second, an audio block
// every 93 ms and a GPS frame at each new second, the writer up to date. An event rewind at
// many moments must begin with an I-frame 10 to 12 s back.
TEST_F(RingHistory, ARewindBeginsWithAnIFrameElevenSecondsBeforeTheCurrentSecond) {
    uint64_t next_audio_us = 0;
    uint32_t last_second = T0;
    int rewinds = 0;
    for (uint32_t frame = 0; frame < 40 * 30; frame++) {
        const uint64_t now_us = uint64_t{frame} * 1000000 / 30;
        const uint32_t sec = T0 + static_cast<uint32_t>(now_us / 1000000);
        const uint32_t usec = static_cast<uint32_t>(now_us % 1000000);
        ASSERT_EQ(push_video(frame % 30 == 0 ? FRAME_TYPE_I : FRAME_TYPE_P, 2000, sec, usec), 0);
        if (now_us >= next_audio_us) {
            ASSERT_EQ(push_audio(sec, usec), 0);
            next_audio_us += 93000;
        }
        if (sec != last_second) {
            ASSERT_EQ(push_gps(sec, usec), 0);
            last_second = sec;
        }
        take_all();
        if (frame < 25 * 30 || frame % 7 != 0) {
            continue;
        }
        ChangeBuffPtr();
        const auto first = take();
        ASSERT_TRUE(first.has_value());
        const FRAMEINFO head = header_of(*first);
        EXPECT_EQ(head.type, FRAME_TYPE_I);
        EXPECT_EQ(sec - head.time_sec, 11u) << "frame " << frame;
        const int64_t history_us = int64_t{sec - head.time_sec} * 1000000 + usec - head.time_usec;
        EXPECT_GE(history_us, 10000000);
        EXPECT_LT(history_us, 12000000);
        take_all();
        rewinds++;
    }
    EXPECT_GT(rewinds, 50);
    EXPECT_EQ(frameBufferLostCount(), 0u);
}

using RingRetime = RingFixture;

TEST_F(RingRetime, ReCalcTimeShiftsKeptEntriesStartTimeAndSystemTimes) {
    for (const int shift : {3600, -7200}) {
        SCOPED_TRACE(shift);
        frameBufferReset();
        board::clock().use_stepped(int64_t{T0} * 1000000);
        set_now(T0);
        SetRecordStartTime();
        std::atomic<uint32_t> *fields[] = {
            &g_system.nStartEventTime,        &g_system.system_start_time,
            &g_system.rec_start_time,         &g_system.lcd_start_time,
            &g_system.last_user_input_time,   &g_system.last_movement_time,
            &g_system.parking_mode_start_time};
        for (auto *field : fields) {
            field->store(T0 - 5);
        }
        ASSERT_EQ(push_video(FRAME_TYPE_I, 64, T0, 0), 0);
        ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0, 10000), 0);
        ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0, 50000), 0);

        EXPECT_EQ(ReCalcTime(T0 + static_cast<uint32_t>(shift)), shift);
        const uint32_t shifted = T0 + static_cast<uint32_t>(shift);
        EXPECT_EQ(sTime.load(), shifted);
        for (auto *field : fields) {
            EXPECT_EQ(field->load(), shifted - 5);
        }
        std::vector<uint32_t> times;
        while (const auto entry = take()) {
            times.push_back(header_of(*entry).time_sec);
        }
        // The newest entry is still held back: the tail time moved with the entries.
        EXPECT_EQ(times, (std::vector<uint32_t>{shifted, shifted}));
    }
}

using RingLifecycle = RingFixture;

TEST_F(RingLifecycle, TheWriterTakesNothingUntilTheRingIsResetForTheNewRecordMode) {
    ASSERT_EQ(push_video(FRAME_TYPE_I, 64, T0, 0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0, 100000), 0);

    _vtask_init();  // the next record mode starts
    EXPECT_EQ(frameBufferGet(), nullptr);
    EXPECT_EQ(push_video(FRAME_TYPE_P, 64, T0, 200000), -1);
    frameBufferFree();
    EXPECT_EQ(frameBufferGet(), nullptr);
    ASSERT_EQ(frameBufferAlloc(), 0);
    EXPECT_EQ(frameBufferGet(), nullptr);
    frameBufferReset();
    EXPECT_EQ(frameBufferGet(), nullptr);

    ASSERT_EQ(push_video(FRAME_TYPE_I, 64, T0 + 1, 0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0 + 1, 100000), 0);
    // The refused push used sequence 1.
    EXPECT_EQ(take_all(), (std::vector<uint32_t>{2}));
}

TEST_F(RingLifecycle, ABrokenTagStopsTheHandOutAtThatEntry) {
    ASSERT_EQ(push_video(FRAME_TYPE_I, 64, T0, 0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0, 100000), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 64, T0, 200000), 0);
    ASSERT_TRUE(take().has_value());
    const uint32_t broken = _ffbuf;
    reinterpret_cast<FRAMEINFO *>(_fbuf + broken)->checksum = 0x01515958;
    EXPECT_EQ(frameBufferGet(), nullptr);
    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "!!!!  frameBufferGet : invalid frame. (Addr. 0x%08X)  !!!!\n", broken);
    EXPECT_EQ(console(), expected);
    EXPECT_EQ(_ffbuf, broken);
    EXPECT_EQ(push_video(FRAME_TYPE_P, 64, T0, 300000), 0);
}

using RingProducers = RingFixture;

TEST_F(RingProducers, ProducersStampTypeTimeSequenceTagAndPayload) {
    std::memset(&g_GData, 0, sizeof g_GData);
    g_GData.sum[2] = 981;
    std::memset(&stGPSInfo, 0, sizeof stGPSInfo);
    stGPSInfo.speed = 4321;

    set_now(T0, 250000);
    stVFramedata.info.type = FRAME_TYPE_I;
    stVFramedata.info.size = 40;
    ASSERT_EQ(writeFrame(), 0);
    stAFramedata.info.size = cardformat::kAudioPayloadBytes;
    ASSERT_EQ(writeAFrame(), 0);
    ASSERT_EQ(writeGPS(), 0);
    ASSERT_EQ(writeControlFrame(FRAME_TYPE_SEGMENT, 0x101), 0);
    ASSERT_EQ(writeControlFrame(FRAME_TYPE_GPSLOG_NEXT, 0), 0);
    ASSERT_EQ(push_video(FRAME_TYPE_P, 4, T0 + 1), 0);

    const struct {
        uint16_t type;
        uint32_t size;
        uint32_t time_sec;
        uint16_t event;
        uint8_t tag;
    } expected[] = {
        {FRAME_TYPE_I, 40, T0, 0, FRAME_TAG_VIDEO},
        {FRAME_TYPE_AUDIO, 8192, T0, 0, FRAME_TAG_AUDIO},
        {FRAME_TYPE_GPS, 528, T0 - 1, 0, FRAME_TAG_GPS},
        {FRAME_TYPE_SEGMENT, 4, T0, 0x101, FRAME_TAG_CONTROL},
        {FRAME_TYPE_GPSLOG_NEXT, 4, T0, 0, FRAME_TAG_CONTROL},
    };
    std::vector<std::vector<uint8_t>> entries;
    while (auto entry = take()) {
        entries.push_back(std::move(*entry));
    }
    ASSERT_EQ(entries.size(), std::size(expected));
    for (uint32_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        const FRAMEINFO info = header_of(entries[i]);
        EXPECT_EQ(info.type, expected[i].type);
        EXPECT_EQ(info.size, expected[i].size);
        EXPECT_EQ(info.time_sec, expected[i].time_sec);
        EXPECT_EQ(info.time_usec, 250000u);
        EXPECT_EQ(info.event, expected[i].event);
        EXPECT_EQ(info.sequence, i + 1);
        EXPECT_EQ(info.checksum, cardformat::tag_word(expected[i].tag));
    }
    GDATA gdata;
    GPS gps;
    std::memcpy(&gdata, entries[2].data() + kEntry, sizeof gdata);
    std::memcpy(&gps, entries[2].data() + kEntry + sizeof gdata, sizeof gps);
    EXPECT_EQ(gdata.sum[2], 981);
    EXPECT_EQ(gps.speed, 4321u);
    uint32_t value;
    std::memcpy(&value, entries[3].data() + kEntry, sizeof value);
    EXPECT_EQ(value, 0x101u);
}

using RingStatus = RingFixture;

std::string map_line(std::initializer_list<std::pair<int, char>> marks, char fill_from = 0,
                     int from = 0, int to = 0) {
    std::string line(90, '-');
    if (fill_from != 0) {
        for (int i = from; i != to; i = i >= 88 ? 0 : i + 1) {
            line[i] = fill_from;
        }
    }
    for (const auto &[at, mark] : marks) {
        line[at] = mark;
    }
    return line;
}

TEST_F(RingStatus, TheMapShowsHeadTailAndWriterAndCountsTheKeyDelayDown) {
    g_nKeyDelyTime = 2;
    frameBuffer_PrintStatus(30);
    EXPECT_EQ(console(), map_line({{0, '>'}}) + " : 30\n");
    EXPECT_EQ(g_nKeyDelyTime.load(), 1);

    // Ten largest entries end 6,401 KiB into the region (mark 18); the writer took three.
    for (uint32_t i = 0; i < 10; i++) {
        ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0, i * 40000), 0);
    }
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(take().has_value());
    }
    clear_console();
    frameBuffer_PrintStatus(29);
    EXPECT_EQ(console(), map_line({{0, '['}, {18, ']'}, {5, '>'}}, '=', 1, 18) + " : 29\n");

    // A second a frame: the age rules keep about eleven and the region wraps; the marks
    // between head and tail run on from 88 to 0 and the last column stays free.
    for (uint32_t i = 1; i <= 40; i++) {
        ASSERT_EQ(push_video(FRAME_TYPE_P, cardformat::kMaxFrameBytes, T0 + i), 0);
        take_all();
    }
    // Eleven entries kept: the oldest at 25,560,132 (mark 73), the newest, which the writer
    // waits for, at 1,310,776 (mark 3), the tail at 1,966,164 (mark 5).
    ASSERT_EQ(_fhead, 25560132u);
    ASSERT_EQ(_ftail, 1966164u);
    clear_console();
    frameBuffer_PrintStatus(1);
    const std::string line = console().substr(0, 90);
    EXPECT_EQ(line, map_line({{73, '['}, {5, ']'}, {3, '>'}}, '=', 74, 5));
    EXPECT_EQ(line[89], '-');
    EXPECT_EQ(g_nKeyDelyTime.load(), 0);
}

}  // namespace
}  // namespace ringtest
