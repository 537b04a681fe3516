// The card writer on a simulated board: a fresh frame ring, the card folders, and SDREC
// running on its own thread while the test pushes frames through the capture thread's
// producers. The board clock is stepped by hand, so the writer's idle sleeps end only when
// the test lets board time pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cardformat/names.h"
#include "recorder/base/config.h"
#include "recorder/devices/live_data.h"
#include "recorder/record/sdrec.h"
#include "recorder/startup/main.h"
#include "tests/recorder/ring_fixture.h"
#include "tests/tools/recording_check.h"

namespace writertest {

namespace fs = std::filesystem;

// A frame as it lies in a recording.
struct StoredFrame {
    uint32_t offset;
    FRAMEINFO info;
};

struct Recording {
    std::string name;
    std::vector<uint8_t> bytes;
    FILEINFO trailer{};
    std::vector<StoredFrame> frames;
    kxcheck::Report check;
};

inline Recording read_recording(const fs::path &path, bool with_trailer = true) {
    Recording r;
    r.name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    r.check = kxcheck::check_recording(r.bytes, with_trailer);
    size_t end = r.bytes.size();
    if (with_trailer && end >= sizeof(FILEINFO)) {
        end -= sizeof(FILEINFO);
        std::memcpy(&r.trailer, r.bytes.data() + end, sizeof r.trailer);
    }
    for (size_t at = 0; at + sizeof(FRAMEINFO) <= end;) {
        StoredFrame f{static_cast<uint32_t>(at), {}};
        std::memcpy(&f.info, r.bytes.data() + at, sizeof f.info);
        if (at + sizeof(FRAMEINFO) + f.info.size > end) {
            break;
        }
        r.frames.push_back(f);
        at += sizeof(FRAMEINFO) + f.info.size;
    }
    return r;
}

class WriterTest : public ringtest::RingFixture {
  protected:
    bool auto_advance() const override { return false; }

    void SetUp() override {
        RingFixture::SetUp();
        g_system.nFileIndex = 1;
        g_system.model_id = 5;  // a one-camera device that passed the version check
        g_system.disk_size = 7800000;
        g_system.config.EventVolume = 1;
        g_system.cur_Ch = 1;
        std::memcpy(g_StrFileExp, "kx", 3);
        g_nRecordingSizeLimit = kRecordingSizeLimit;
        gFP = -1;
        gGPSTrackLog = -1;
        nWriteFailCount = 0;
        stGPSInfo = GPS{};
        ASSERT_EQ(CheckWriteProtect(), 0);
        now_ms_ = static_cast<uint64_t>(board::clock().now_sec()) * 1000;
    }

    void TearDown() override {
        if (running_) {
            stop_writer();
        }
        RingFixture::TearDown();
    }

    void start_writer() {
        flagSdrec = kFlagRun;
        writer_ = Thread{"SDREC", {}, nullptr, sdrec_task, nullptr};
        ASSERT_EQ(start_thread(writer_, nullptr), 0);
        running_ = true;
        // The first recording is open once the writer is idle (or has ended).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (flagSdrec.load() != kFlagEnded && !board::clock().wait_for_sleepers(1, 1)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never got idle";
        }
    }

    // Lets board time pass until the writer ends by itself or after a stop request.
    void stop_writer(bool request = true) {
        if (request) {
            flagSdrec = kFlagStop;
        }
        while (flagSdrec.load() != kFlagEnded) {
            board::clock().advance_ms(kIdleSleepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pthread_join(writer_.thread, nullptr);
        running_ = false;
    }

    // Power loss: the writer is cancelled in its idle sleep, before any close.
    void cut_writer() {
        settle();
        pthread_cancel(writer_.thread);
        board::clock().advance_ms(kIdleSleepMs);
        pthread_join(writer_.thread, nullptr);
        running_ = false;
    }

    // Waits until the writer has handled every entry but the newest (held back) and sleeps.
    // The newest must be a video or audio frame: a GPS frame is stamped a second earlier and
    // would hold back the frames before it.
    void settle() {
        pthread_mutex_lock(&ring_lock);
        const uint32_t target = nSeqEnd - 1;
        pthread_mutex_unlock(&ring_lock);
        // Board time moves only while the writer sleeps, so a slow host never shows it a
        // later clock than the frames it is handling.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (flagSdrec.load() != kFlagEnded) {
            pthread_mutex_lock(&ring_lock);
            const bool done = nSeqGet == target;
            pthread_mutex_unlock(&ring_lock);
            if (done) {
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the writer did not take entry " << target;
            if (board::clock().wait_for_sleepers(1, 1)) {
                board::clock().advance_ms(kIdleSleepMs);
            }
        }
        if (flagSdrec.load() != kFlagEnded) {
            ASSERT_TRUE(board::clock().wait_for_sleepers(1, 30000));
        }
    }

    // The oldest entry the ring keeps: where an event recording's history begins.
    static FRAMEINFO oldest_kept() {
        pthread_mutex_lock(&ring_lock);
        const FRAMEINFO head = *reinterpret_cast<FRAMEINFO *>(_fbuf + _fhead);
        pthread_mutex_unlock(&ring_lock);
        return head;
    }

    // The capture clock of the next frame; frames are kStepMs apart.
    timeval next_time() {
        now_ms_ += kStepMs;
        return timeval{static_cast<time_t>(now_ms_ / 1000),
                       static_cast<suseconds_t>((now_ms_ % 1000) * 1000)};
    }
    void capture_at(const timeval &tv) {
        SetCaptureTime(tv);
        if (board::clock().now_sec() < static_cast<uint32_t>(tv.tv_sec)) {
            board::clock().set_us(static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec);
        }
    }

    // Pushes a stream: I, P, A (audio), G (GPS), E (event request), S (segment request), R
    // (re-time request), L (next GPS log); sizes of video frames from video_size.
    void push(std::string_view kinds) {
        for (const char kind : kinds) {
            const timeval tv = next_time();
            capture_at(tv);
            switch (kind) {
                case 'I':
                case 'P':
                    stVFramedata.info.type = kind == 'I' ? FRAME_TYPE_I : FRAME_TYPE_P;
                    stVFramedata.info.size = video_size;
                    ringtest::fill_pattern(video_buffer_.data(), g_nFrameSeq + 1, video_size + 3);
                    ASSERT_EQ(writeFrame(), 0);
                    break;
                case 'A':
                    stAFramedata.info.size = cardformat::kAudioPayloadBytes;
                    ASSERT_EQ(writeAFrame(), 0);
                    break;
                case 'G':
                    ASSERT_EQ(writeGPS(), 0);
                    break;
                case 'E':
                    g_system.nStartEventTime = static_cast<uint32_t>(tv.tv_sec);
                    ASSERT_EQ(writeControlFrame(FRAME_TYPE_SEGMENT, 1), 0);
                    break;
                case 'S':
                    ASSERT_EQ(writeControlFrame(FRAME_TYPE_SEGMENT, 0), 0);
                    break;
                case 'R':
                    ASSERT_EQ(writeControlFrame(FRAME_TYPE_SEGMENT, 0x100), 0);
                    break;
                case 'L':
                    ASSERT_EQ(writeControlFrame(FRAME_TYPE_GPSLOG_NEXT, 0), 0);
                    break;
                default:
                    FAIL() << "unknown frame kind " << kind;
            }
        }
    }

    // Pushes and lets the writer take everything but the last frame pushed.
    void feed(std::string_view kinds) {
        push(kinds);
        settle();
    }

    // The recordings of a folder in name order.
    std::vector<Recording> recordings(std::string_view folder, bool with_trailer = true) const {
        std::vector<fs::path> paths;
        if (fs::exists(card(std::string(folder)))) {
            for (const auto &e : fs::directory_iterator(card(std::string(folder)))) {
                paths.push_back(e.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        std::vector<Recording> out;
        for (const auto &p : paths) {
            out.push_back(read_recording(p, with_trailer));
        }
        return out;
    }
    std::vector<Recording> normal(bool with_trailer = true) const {
        return recordings(cardformat::kNormalDir, with_trailer);
    }
    std::vector<Recording> events(bool with_trailer = true) const {
        return recordings(cardformat::kEventDir, with_trailer);
    }

    static constexpr uint32_t kStepMs = 200;
    uint32_t video_size = 1000;
    uint64_t now_ms_ = 0;
    Thread writer_{};
    bool running_ = false;
};

}  // namespace writertest
