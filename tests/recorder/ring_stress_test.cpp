// VIDEO and SDREC at full speed on one ring: every frame produced reaches the writer, intact
// and in order, unless the byte limit dropped it before the writer got to it or its push
// had to give up after 3,000 drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/recorder/ring_fixture.h"

namespace ringtest {
namespace {

// ThreadSanitizer runs many times slower; a quarter million frames still interleave enough.
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kFrames = 250000;
#else
constexpr uint32_t kFrames = 2000000;
#endif
constexpr uint32_t T0 = 1331845200;

// Mostly small frames, now and then a largest one, so that a stalled writer meets the limit.
uint32_t payload_size(uint32_t sequence) {
    if (sequence % 4001 == 0) {
        return cardformat::kMaxFrameBytes;
    }
    return 8 + (sequence * 2654435761u >> 22) % 512 * 4;
}

void mark_payload(uint8_t *data, uint32_t sequence, uint32_t size) {
    const uint32_t last = ~sequence;
    std::memcpy(data, &sequence, 4);
    std::memcpy(data + size - 4, &last, 4);
}

bool payload_intact(const FRAMEINFO &frame) {
    const auto *data = reinterpret_cast<const uint8_t *>(&frame + 1);
    uint32_t first, last;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + frame.size - 4, 4);
    return frame.size == payload_size(frame.sequence) && first == frame.sequence &&
           last == ~frame.sequence;
}

// About 40 frames a second of capture time, as a camera, the audio and the GPS make them.
// Returns how many pushes discarded their frame.
uint32_t produce(RingFixture &ring, std::atomic<bool> &done) {
    uint32_t discarded = 0;
    for (uint32_t i = 0; i < kFrames; i++) {
        const uint32_t sequence = g_nFrameSeq + 1;
        const uint64_t ms = uint64_t{i} * 25;
        SetCaptureTime(timeval{static_cast<time_t>(T0 + ms / 1000),
                               static_cast<suseconds_t>(ms % 1000 * 1000)});
        const uint32_t size = payload_size(sequence);
        int result;
        if (sequence % 3 == 0) {
            stAFramedata.info.size = size;
            mark_payload(ring.audio_buffer_.data(), sequence, size);
            result = writeAFrame();
        } else {
            stVFramedata.info.type = sequence % 30 == 1 ? FRAME_TYPE_I : FRAME_TYPE_P;
            stVFramedata.info.size = size;
            mark_payload(ring.video_buffer_.data(), sequence, size);
            result = writeFrame();
        }
        discarded += result != 0;
        if (i % 1000 == 999) {
            frameBuffer_PrintStatus(30);
        }
    }
    // One frame a second later hands every earlier frame out.
    SetCaptureTime(timeval{static_cast<time_t>(T0 + kFrames / 40 + 1), 0});
    stVFramedata.info.size = 4;
    discarded += writeFrame() != 0;
    done = true;
    return discarded;
}

using RingStress = RingFixture;

TEST_F(RingStress, TwoThreadsLoseOnlyWhatTheDropRulesDrop) {
    std::atomic<bool> done{false};
    uint32_t discarded = 0;
    std::thread producer([&] { discarded = produce(*this, done); });

    uint32_t received = 0, last = 0, damaged = 0, out_of_order = 0;
    while (last < kFrames) {
        const FRAMEINFO *frame = frameBufferGet();
        if (frame == nullptr) {
            if (done && frameBufferGet() == nullptr) {
                break;
            }
            // As the card writer does when the ring has nothing for it, only shorter.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        out_of_order += frame->sequence <= last;
        damaged += !payload_intact(*frame);
        last = frame->sequence;
        received++;
        // A writer busy with the card now and then lets the ring fill up.
        if (received % (kFrames / 3) == 0) {
            SetRecordStartTime();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    producer.join();

    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(received + frameBufferLostCount() + discarded, kFrames);
    const auto lines = console_lines();
    const auto errors = std::count(lines.begin(), lines.end(),
                                   std::string("!!!!  frameBufferCheckPop error.  !!!!"));
    EXPECT_EQ(errors, static_cast<int64_t>(discarded));
    EXPECT_EQ(lines.size() - static_cast<size_t>(errors), kFrames / 1000);
    std::printf("received %u, dropped before the writer took them %u, discarded at push %u\n",
                received, frameBufferLostCount(), discarded);
}

}  // namespace
}  // namespace ringtest
