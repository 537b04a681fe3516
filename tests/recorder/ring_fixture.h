// A fresh frame ring for each test on a simulated board (for its console), the producer
// buffers and helpers that push stamped frames at a given capture time and take what the
// writer would get.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/base/system.h"
#include "recorder/devices/gio.h"
#include "recorder/devices/keys.h"
#include "recorder/devices/live_data.h"
#include "recorder/record/capture.h"
#include "recorder/record/ring.h"
#include "recorder/record/video.h"
#include "tests/recorder/recorder_fixture.h"

namespace ringtest {

// The payload byte at `index` of the frame with sequence `sequence`.
inline uint8_t pattern_byte(uint32_t sequence, uint32_t index) {
    return static_cast<uint8_t>(sequence * 131u + index * 7u + (index >> 8));
}

inline void fill_pattern(uint8_t *data, uint32_t sequence, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) {
        data[i] = pattern_byte(sequence, i);
    }
}

// The producer's pattern in its first `produced` bytes (all of them by default), zeros in the
// padding after them.
inline bool has_pattern(const FRAMEINFO &frame, uint32_t produced = UINT32_MAX) {
    const auto *data = reinterpret_cast<const uint8_t *>(&frame + 1);
    for (uint32_t i = 0; i < frame.size; i++) {
        if (data[i] != (i < produced ? pattern_byte(frame.sequence, i) : 0)) {
            return false;
        }
    }
    return true;
}

// A board for the console; the ring itself runs on the capture clock g_ctime.
class RingFixture : public recordertest::RecorderTest {
  public:
    void SetUp() override {
        RecorderTest::SetUp();
        video_buffer_.assign(cardformat::kMaxFrameBytes + 64, 0);
        audio_buffer_.assign(cardformat::kMaxFrameBytes + 64, 0);
        stVFramedata = FRAMEDATA{FRAMEINFO{}, video_buffer_.data()};
        stAFramedata = FRAMEDATA{FRAMEINFO{}, audio_buffer_.data()};
        _vtask_init();
        ASSERT_EQ(frameBufferAlloc(), 0);
        frameBufferReset();
    }

    void TearDown() override {
        frameBufferFree();
        RecorderTest::TearDown();
    }

    std::string console() const { return b_->console().text(); }
    void clear_console() { b_->console().clear(); }

    static void set_now(uint32_t sec, uint32_t usec = 0) {
        g_ctime.tv_sec = sec;
        g_ctime.tv_usec = usec;
    }

    // Pushes a video frame (type 0 or 1) whose payload carries its sequence's pattern.
    int push_video(uint16_t type, uint32_t size, uint32_t sec, uint32_t usec = 0) {
        set_now(sec, usec);
        stVFramedata.info.type = type;
        stVFramedata.info.size = size;
        fill_pattern(video_buffer_.data(), g_nFrameSeq + 1, std::min<uint32_t>(size + 3, kMax));
        return writeFrame();
    }

    int push_audio(uint32_t sec, uint32_t usec = 0) {
        set_now(sec, usec);
        stAFramedata.info.size = cardformat::kAudioPayloadBytes;
        fill_pattern(audio_buffer_.data(), g_nFrameSeq + 1, cardformat::kAudioPayloadBytes);
        return writeAFrame();
    }

    int push_gps(uint32_t sec, uint32_t usec = 0) {
        set_now(sec, usec);
        return writeGPS();
    }

    // The next entry the writer is handed, as a copy of header and payload.
    static std::optional<std::vector<uint8_t>> take() {
        const FRAMEINFO *frame = frameBufferGet();
        if (frame == nullptr) {
            return std::nullopt;
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(frame);
        return std::vector<uint8_t>(bytes, bytes + sizeof(FRAMEINFO) + frame->size);
    }

    static FRAMEINFO header_of(const std::vector<uint8_t> &entry) {
        FRAMEINFO info;
        std::memcpy(&info, entry.data(), sizeof info);
        return info;
    }

    // Takes everything the writer may have now; returns the sequences in order.
    static std::vector<uint32_t> take_all() {
        std::vector<uint32_t> sequences;
        while (const FRAMEINFO *frame = frameBufferGet()) {
            const bool patterned = frame->type == FRAME_TYPE_I || frame->type == FRAME_TYPE_P ||
                                   frame->type == FRAME_TYPE_AUDIO;
            EXPECT_TRUE(!patterned || has_pattern(*frame)) << "sequence " << frame->sequence;
            sequences.push_back(frame->sequence);
        }
        return sequences;
    }

    static const FRAMEINFO &oldest() { return *reinterpret_cast<FRAMEINFO *>(_fbuf + _fhead); }
    static const FRAMEINFO &at(uint32_t position) {
        return *reinterpret_cast<FRAMEINFO *>(_fbuf + position);
    }

    static constexpr uint32_t kMax = cardformat::kMaxFrameBytes;
    std::vector<uint8_t> video_buffer_;
    std::vector<uint8_t> audio_buffer_;
};

}  // namespace ringtest
