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
    EXPECT_EQ(console_, "!!!!  frameBufferCheckPop error.  !!!!\n");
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
        // Padding carries the bytes that followed the payload in the producer's buffer.
        EXPECT_TRUE(has_pattern(*reinterpret_cast<const FRAMEINFO *>(entry->data())));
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

}  // namespace
}  // namespace ringtest
