// Play mode on the simulated board, in-process with a scenario on a scaled clock: recordings
// made here (null-encoder pictures, audio blocks, GPS frames) are put on the card, record
// mode starts, the play key enters play mode, and the console, the audio codec, the shell,
// the video memory and the card tell what the player did.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/screen.h"
#include "platform/board/sim_board.h"
#include "platform/codecengine/codecengine.h"
#include "recorder/base/app.h"
#include "recorder/board/syslog.h"
#include "recorder/devices/keys.h"
#include "recorder/record/capture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::count_of;
using recordertest::valid_settings;

constexpr uint32_t kCardStart = 1331841600;  // 2012-03-15 20:00:00
constexpr int kPicturesPerSecond = 10;

// The null encoder's twelve-byte payloads: a key frame or a P-frame and the picture number.
std::vector<uint8_t> null_picture(bool key, uint32_t number) {
    std::vector<uint8_t> p(codecengine::kNullPayloadBytes, 0);
    p[2] = 1;
    if (key) {
        p[3] = 0xB0;
        p[6] = 1;
        p[7] = 0xB6;
    } else {
        p[3] = 0xB6;
        p[4] = 0x40;
    }
    std::memcpy(p.data() + 8, &number, sizeof number);
    return p;
}

struct Made {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> audio;  // the audio blocks in file order
};

// A recording of `seconds`: ten pictures a second (a key frame each second), audio blocks at
// the codec's rate (each block a different byte pattern), a GPS frame each second.
Made recording(int seconds, uint8_t video_res, uint16_t event, uint32_t speed) {
    FILEINFO known = fixtures::one_camera_trailer();
    known.model_id = 4;
    known.video_res = video_res;
    known.event = event;
    fixtures::RecordingBuilder b(known);
    Made m;
    int64_t next_audio_us = 0;
    uint32_t block = 0;
    for (int i = 0; i < seconds * kPicturesPerSecond; ++i) {
        const int64_t at_us = int64_t{i} * 1000000 / kPicturesPerSecond;
        const auto sec = static_cast<uint32_t>(kCardStart + at_us / 1000000);
        const auto usec = static_cast<uint32_t>(at_us % 1000000);
        const bool key = i % kPicturesPerSecond == 0;
        b.add(key ? FRAME_TYPE_I : FRAME_TYPE_P, sec, usec, null_picture(key, i));
        if (key) {
            GPS gps{};
            gps.valid = 1;
            gps.speed = speed;
            b.add_gps(sec, usec, gps);
        }
        while (next_audio_us <= at_us) {
            std::vector<uint8_t> samples(cardformat::kAudioPayloadBytes);
            for (size_t k = 0; k < samples.size(); ++k) {
                samples[k] = static_cast<uint8_t>(k * 7 + block * 13 + 1);
            }
            b.add(FRAME_TYPE_AUDIO, sec, usec, samples);
            m.audio.insert(m.audio.end(), samples.begin(), samples.end());
            next_audio_us += AUDIO_BLOCK_US;
            ++block;
        }
    }
    m.bytes = b.close();
    return m;
}

class PlayMode : public recordertest::ScenarioRunTest {
  protected:
    void TearDown() override {
        if (HasFailure() && b_ != nullptr) {
            // The recorder's console tells what play mode did.
            for (const auto &line : b_->console().lines())
                std::printf("  | %s\n", line.c_str());
        }
        ScenarioRunTest::TearDown();
    }

    void put(const std::string &rel, const std::vector<uint8_t> &bytes) {
        root_.write_card_file(rel, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
    }
    // Waits until `times` console lines begin with `prefix`; false when the recorder ended
    // first or when `within_ms` of board time (when given) ran out.
    static bool wait_for(board::Board &b, const std::string &prefix, size_t times = 1,
                         int64_t within_ms = 0) {
        const std::string ended = "VESK shutdown process finished.";
        const int64_t until = board::clock().monotonic_us() + within_ms * 1000;
        for (;;) {
            const auto now = b.console().lines();
            const auto begins = [&prefix](const std::string &l) { return l.rfind(prefix, 0) == 0; };
            if (static_cast<size_t>(std::count_if(now.begin(), now.end(), begins)) >= times)
                return true;
            if (count_of(now, ended) > 0 ||
                (within_ms > 0 && board::clock().monotonic_us() > until))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Presses a key for a tenth of a second (0: the play key, by its status-word bits; else a
    // key of the GPIO key module by its code) until `times` console lines begin with `prefix`:
    // a key pressed while the mode threads change hands is not seen.
    static bool press_until(board::Board &b, int module_code, const std::string &prefix,
                            size_t times) {
        constexpr uint32_t kPlayKeyBits = 0x04;
        for (int attempt = 0; attempt < 10; ++attempt) {
            hold_key(b, kPlayKeyBits, module_code, 100);
            if (wait_for(b, prefix, times, 10000))
                return true;
        }
        return false;
    }
    // Lets record mode record for `record_ms`, then enters play mode for the `times`th time.
    static bool enter_play(board::Board &b, size_t times, int64_t record_ms = 1000) {
        if (!wait_for(b, "New file ", times))
            return false;
        wait_board_ms(record_ms);
        return press_until(b, 0, "play task", times);
    }
    std::vector<std::string> starting_with(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const auto &l : lines()) {
            if (l.rfind(prefix, 0) == 0)
                found.push_back(l);
        }
        return found;
    }
    SYSCFG saved_settings() const {
        SYSCFG c{};
        const std::string bytes = kxtest::read_file(card("_kx.cfg"));
        std::memcpy(&c, bytes.data(), std::min(bytes.size(), sizeof c));
        return c;
    }
};

const char *kNewest = "/mnt/mmc/data/event/00000030_20120315_200000_2.kx";
const char *kTooSmall = "/mnt/mmc/data/event/00000020_20120315_195000_2.kx";
const char *kOldest = "/mnt/mmc/data/event/00000010_20120315_194000_2.kx";

TEST_F(PlayMode, PlaysWithItsAudioSkipsATinyFileAndReturnsToRecordAfterThreeReplays) {
    SYSCFG settings = valid_settings();
    settings.sndFlag = 1;
    settings.options |= OPT_SPEED_OVERLAY;
    prepare_device("KX-Q110A", 4, settings);
    const Made newest = recording(10, 0, 1, 12000);
    put(std::string(kNewest).substr(9), newest.bytes);
    put(std::string(kTooSmall).substr(9), std::vector<uint8_t>(100, 0));
    put(std::string(kOldest).substr(9), recording(2, 1, 1, 0).bytes);

    // Three plays of the newest file bring record mode back; then play again, one step to an
    // older file passes over the tiny one, and the play key returns to record mode.
    const auto drive = [](board::Board &b) {
        if (!enter_play(b, 1) || !enter_play(b, 2) ||
            !wait_for(b, "File info: resoultion ( 640 x 480 )", 2))
            return;
        wait_board_ms(500);
        if (!press_until(b, KEY_PARKING, "File info: resoultion ( 1280 x 960 )", 1))
            return;
        wait_board_ms(500);
        if (press_until(b, 0, "MAIN_TASK", 3))
            wait_board_ms(1000);
        board::request_stop();
    };
    // At five times real time a host stall of almost two seconds still leaves the older-file
    // key inside the 10-s recording's play.
    EXPECT_EQ(run("200 stop\n", 5, drive), 0);

    const auto out = lines();
    EXPECT_EQ(count_of(out, "Replay."), 3u);
    EXPECT_EQ(count_of(out, "play task"), 4u);
    EXPECT_EQ(count_of(out, "MAIN_TASK"), 3u);
    EXPECT_EQ(count_of(out, "Key1Val"), 1u);
    const std::vector<std::string> files = {
        std::string("filename: [") + kNewest + "]", std::string("filename: [") + kNewest + "]",
        std::string("filename: [") + kTooSmall + "]", std::string("filename: [") + kOldest + "]"};
    EXPECT_EQ(starting_with("filename: "), files);
    EXPECT_EQ(count_of(out, "!!!!  File size is too small.  !!!!"), 1u);
    EXPECT_EQ(count_of(out, "File info: resoultion ( 640 x 480 )"), 2u);
    EXPECT_EQ(count_of(out, "File info: resoultion ( 1280 x 960 )"), 1u);

    // Seven blocks of silence, then the file's audio byte for byte, at gain 112; again on
    // each replay.
    std::vector<uint8_t> expected(7 * 8192, 0);
    expected.insert(expected.end(), newest.audio.begin(), newest.audio.end());
    expected.insert(expected.end(), 7 * 8192, 0);
    const auto played = played_at_112();
    EXPECT_NE(std::search(played.begin(), played.end(), expected.begin(), expected.end()),
              played.end());

    // Audio recording as before play: the sound flag the third replay cleared is back.
    EXPECT_EQ(saved_settings().sndFlag & 0x1, 1);
    const auto entries = system_log();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), system_log_text(LOG_EXIT_PLAY)), 2);
}

TEST_F(PlayMode, OnAnEmptyCardTheStallGuardRestartsPlayEveryFiveSecondsUntilThePlayKey) {
    prepare_device("KX-Q110A", 4, valid_settings());
    const std::string listing = "ls -1Rr /mnt/mmc/data/event/*.kx > /usr/filelist.txt";
    const auto listings = [&listing](board::Board &b) {
        std::vector<int64_t> times;
        for (const auto &c : b.shell().history()) {
            if (c.line == listing)
                times.push_back(c.time_us);
        }
        return times;
    };
    // Three play runs, then the play key.
    const auto drive = [&listings](board::Board &b) {
        if (!enter_play(b, 1))
            return;
        while (listings(b).size() < 3) {
            if (!wait_for(b, "play task", listings(b).size() + 1))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        wait_board_ms(500);
        if (press_until(b, 0, "MAIN_TASK", 2))
            wait_board_ms(500);
        board::request_stop();
    };
    EXPECT_EQ(run("200 stop\n", 5, drive), 0);

    const auto out = lines();
    EXPECT_EQ(count_of(out, "MAIN_TASK"), 2u);
    // At least the three runs waited for; a host that stalls the key past the next restart
    // adds one more, 5 s after the last.
    const std::vector<int64_t> times = listings(*b_);
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
        // 101 polls of 50 ms, and what a loaded machine adds to them and to the restart.
        EXPECT_GE(times[i] - times[i - 1], 5050000);
        EXPECT_LE(times[i] - times[i - 1], 7500000);
    }
    EXPECT_EQ(starting_with("!!!!  play task malfunction: ").size(), times.size() - 1);
    EXPECT_EQ(count_of(out, "!!!!  play task malfunction: 101  !!!!"), times.size() - 1);
}

TEST_F(PlayMode, A720LinePictureLandsBelowTheBarAndTheCardButtonEndsTheProgram) {
    prepare_device("KX-Q118E", 5, valid_settings());
    const Made wide = recording(3, cardformat::pack_video_res(VIDEO_MODE_1280X720, 0), 0, 0);
    put("data/normal/00000003_20120315_200000_1.kx", wide.bytes);

    bool black_above = false;
    bool picture_below = false;
    const auto drive = [&](board::Board &b) {
        // The record mode's own recording is the newest; one step to the older one plays ours.
        if (!enter_play(b, 1, 5000) || !wait_for(b, "File info: resoultion ( 1280 x 960 )") ||
            !press_until(b, KEY_PARKING, "File info: resoultion ( 1280 x 720 )", 1))
            return;
        wait_board_ms(1000);
        const uint8_t *picture = b.video_memory().data() + kCaptureOffset;
        black_above = true;
        for (size_t i = 0; i < 307200; i += 2)
            black_above &= picture[i] == 128 && picture[i + 1] == 16;
        picture_below = true;
        for (size_t i = 307200; i < 307200 + 1280 * 720 * 2; ++i)
            picture_below &= picture[i] == 128;
        b.gio().set_input(20, 1);
        b.vesk().set_sd_button(true);
    };
    EXPECT_EQ(run("200 stop\n", 10, drive), 0);

    const auto out = lines();
    EXPECT_EQ(count_of(out, "File info: resoultion ( 1280 x 720 )"), 1u);
    EXPECT_TRUE(black_above);
    EXPECT_TRUE(picture_below);
    EXPECT_EQ(count_of(out, "BTNSDCARD"), 1u);
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");
    EXPECT_LT(board::clock().monotonic_us(), 200000000);
    EXPECT_EQ(count_of(out, "play task"), 2u);
    const auto entries = system_log();
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         "recording process was stopped by SD card instabilities."),
              1);
}

// The OSD plane's row `y` from column `from` to `to` (excluded) holds only `colour`.
bool osd_row_is(board::Board &b, int y, int from, int to, uint32_t colour) {
    const uint8_t *row = b.video_memory().data() + board::kOsdPlaneOffset + y * 320 * 4;
    for (int x = from; x < to; ++x) {
        const uint8_t *p = row + 4 * x;
        if ((uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) != colour)
            return false;
    }
    return true;
}

TEST_F(PlayMode, A720LineRecordingOnA960LineDeviceIsZoomedAndBarredAtItsOwnSize) {
    prepare_device("KX-Q118E", 5, valid_settings());  // records 1280x960
    const Made wide = recording(3, cardformat::pack_video_res(VIDEO_MODE_1280X720, 0), 0, 0);
    put("data/normal/00000003_20120315_200000_1.kx", wide.bytes);

    // The picture-input size registers and the OSD's bar above a 720-line picture while it
    // plays; the size and the unbarred OSD once record mode is back.
    constexpr uint32_t kInputRegisters[] = {0x01C70108, 0x01C7010C, 0x01C70110, 0x01C70114,
                                            0x01C70120};
    constexpr uint32_t kBar = 0x000000;
    constexpr uint32_t kClear = 0xFDFDFD;
    std::vector<uint32_t> input_while_playing;
    bool barred = false;
    bool unbarred_after = false;
    uint32_t width_after = 0;
    uint32_t height_after = 0;
    const auto drive = [&](board::Board &b) {
        // The record mode's own recording is the newest; one step to the older one plays ours.
        if (!enter_play(b, 1, 5000) || !wait_for(b, "File info: resoultion ( 1280 x 960 )") ||
            !press_until(b, KEY_PARKING, "File info: resoultion ( 1280 x 720 )", 1))
            return;
        wait_board_ms(1000);
        for (uint32_t reg : kInputRegisters)
            input_while_playing.push_back(b.vesk().register_value(reg));
        // The top bar between the speed and the file number, and the picture area below it
        // cleared (the clock's cells cover the bottom bar).
        barred = true;
        for (int y = 0; y < 30; ++y)
            barred &= osd_row_is(b, y, 60, 250, kBar);
        for (int y : {30, 100, 199})
            barred &= osd_row_is(b, y, 60, 250, kClear);
        if (!press_until(b, 0, "MAIN_TASK", 2) || !wait_for(b, "New file ", 2))
            return;
        width_after = g_system.width.load();
        height_after = g_system.height.load();
        unbarred_after = osd_row_is(b, 0, 0, 320, kClear);
        board::request_stop();
    };
    EXPECT_EQ(run("200 stop\n", 10, drive), 0);

    EXPECT_EQ(input_while_playing, (std::vector<uint32_t>{1288, 730, 1280, 720, 80}));
    EXPECT_TRUE(barred);
    EXPECT_EQ(width_after, 1280u);
    EXPECT_EQ(height_after, 960u);
    EXPECT_TRUE(unbarred_after);
}

}  // namespace
