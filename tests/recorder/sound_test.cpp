// Sound slots and the sound thread on the board's audio codec.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "recorder/base/app.h"
#include "recorder/board/driver.h"
#include "recorder/devices/sound.h"
#include "recorder/startup/main.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

using recordertest::RecorderTest;

// A longer sample file is cut to this length on loading: the 3 MB case has 3145728 bytes and must
// come back as 1048576.
constexpr size_t kMostSampleBytes = 1048576;

// The tests load files into numbered slots, request a slot by number and, where a sound must play,
// run playAudio_task on a thread of their own. The test and that thread share the codec
// descriptor, the audio state and the slots, so a test loads its slots before it starts the
// thread.
class Sound : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        set_model("KX-Q118E", 5, 6);
        g_system.config.sndVolume = 10;
        gVeskAudioCodecDev = board::open("/dev/tlv320aic23b", O_RDWR);
        ASSERT_GT(gVeskAudioCodecDev.load(), 0);
    }
    void TearDown() override {
        // The thread goes first: it may still read a slot's buffer or write to the codec, so
        // neither may be released before it is joined.
        stop_sound_thread();
        for (int slot = 0; slot < 16; ++slot) {
            unload_audio_alarm(slot);
        }
        set_audio_state(0);
        board::close(gVeskAudioCodecDev.exchange(0));
        RecorderTest::TearDown();
    }
    void write_flash_file(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream(root_.flash(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // Values run from 1 to 251 and never reach 0, so the zeroed rest of a buffer differs
            // from sample data. The period does not divide a block of 8192 bytes: the second block
            // starts with 161, so a repeated or swapped block shows.
            bytes[i] = static_cast<uint8_t>(i % 251 + 1);
        }
        return bytes;
    }
    void start_sound_thread() {
        // Set before the thread exists, or a stop or ended value left by an earlier run could end
        // it at once.
        runFlag_ = kFlagRun;
        thread_ = std::thread([this] { playAudio_task(&runFlag_); });
    }
    void stop_sound_thread() {
        if (thread_.joinable()) {
            runFlag_ = kFlagStop;
            // A stepped clock moved by hand wakes the thread only when advanced.
            while (runFlag_.load() != kFlagEnded && !auto_stepping_) {
                board::clock().advance_ms(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            thread_.join();
            EXPECT_EQ(runFlag_.load(), kFlagEnded);
        }
    }
    // Waits (in board time, which a stepped clock moves on every sleep) until the sound thread
    // is idle again.
    static void wait_idle() {
        while (get_audio_state() != 0) {
            board::clock().sleep_ms(1);
        }
    }

    // Set to false by a test that switches to a clock only advance_ms moves; stop_sound_thread
    // must then step the clock itself, or the join could wait forever.
    bool auto_stepping_ = true;
    std::atomic<unsigned> runFlag_{kFlagRun};
    std::thread thread_;
};

TEST_F(Sound, SlotsLoadTheirFilesClampedInZeroedBuffers) {
    const struct {
        const char *name;
        size_t size;
        uint32_t length;
    } cases[] = {
        {"20 bytes", 20, 20},
        {"just under the small buffer", 16383, 16383},
        {"above it", 20000, 20000},
        {"3 MB", 3u << 20, kMostSampleBytes},
    };
    for (const auto &k : cases) {
        const auto bytes = pattern(k.size);
        write_flash_file("event.raw", bytes);
        // Slot 1 is loaded again without an unload, so each file has to replace the previous
        // content and length.
        ASSERT_EQ(load_audio_alarm(1), 0) << k.name;
        uint32_t length = 0;
        const uint8_t *data = audio_alarm_data(1, length);
        ASSERT_NE(data, nullptr) << k.name;
        EXPECT_EQ(length, k.length) << k.name;
        EXPECT_TRUE(std::equal(data, data + length, bytes.begin())) << k.name;
        // A short file lies in a zeroed buffer of 16,384 bytes.
        for (size_t i = length; i < 16384; ++i) {
            ASSERT_EQ(data[i], 0) << k.name << " byte " << i;
        }
    }
}

TEST_F(Sound, SlotsOutsideTheTableMissingFilesAndTheCameraBlobByHardware) {
    EXPECT_EQ(load_audio_alarm(-1), -1);
    EXPECT_EQ(load_audio_alarm(16), -1);
    EXPECT_EQ(load_audio_alarm(8), 0) << "a slot without a file loads nothing";
    EXPECT_EQ(load_audio_alarm(4), -1);
    EXPECT_EQ(console_lines().back(), "!!!!  Cannot open file /mnt/mmc/sp.raw  !!!!");
    uint32_t length = 1;
    EXPECT_EQ(audio_alarm_data(4, length), nullptr);
    EXPECT_EQ(length, 0u);

    set_model("KX-Q118E", 5, 4);
    EXPECT_EQ(load_audio_alarm(15), 0) << "no camera blob on hardware version 4";
    EXPECT_EQ(audio_alarm_data(15, length), nullptr);
}

// Slots 2 and 7 move from usr to the card between versions 4 and 6, while 11 and 12 move the other
// way. Each file is removed after its case, so a copy left in the old place cannot hide a wrong
// path.
TEST_F(Sound, PathsFollowTheHardwareVersion) {
    const auto tone = pattern(100);
    const struct {
        uint32_t hw;
        int slot;
        const char *file;  // under the root
    } cases[] = {
        {4, 2, "usr/soundOn.raw"},       {6, 2, "mnt/mmc/soundOn.raw"},
        {4, 7, "usr/sdlock.raw"},        {6, 7, "mnt/mmc/sdlock.raw"},
        {4, 11, "mnt/mmc/beepbeep.raw"}, {6, 11, "usr/beepbeep.raw"},
        {4, 12, "mnt/mmc/warning.raw"},  {6, 12, "usr/warning.raw"},
        {6, 0, "mnt/mmc/open.raw"},      {6, 1, "usr/event.raw"},
    };
    for (const auto &k : cases) {
        set_model("KX-Q118E", 5, k.hw);
        std::ofstream(root_.root() / k.file, std::ios::binary)
            .write(reinterpret_cast<const char *>(tone.data()), 100);
        EXPECT_EQ(load_audio_alarm(k.slot), 0) << k.file;
        uint32_t length = 0;
        EXPECT_NE(audio_alarm_data(k.slot, length), nullptr) << k.file;
        EXPECT_EQ(length, 100u) << k.file;
        std::filesystem::remove(root_.root() / k.file);
    }
}

// The warning for a write-protected card lies on that card (above hardware version 4): it
// must load although the card refuses every opening for writing.
TEST_F(Sound, WriteProtectWarningLoadsFromAProtectedCard) {
    write_card_file("sdlock.raw", pattern(300).data(), 300);
    b_->card().set_write_protected(true);
    InitAudioAlram();
    uint32_t length = 0;
    EXPECT_NE(audio_alarm_data(7, length), nullptr);
    EXPECT_EQ(length, 300u);
}

TEST_F(Sound, TheThreadPlaysARequestAtItsGainAndRefusesAnotherMeanwhile) {
    const auto event = pattern(20);
    write_flash_file("event.raw", event);
    // 41060 bytes: five full blocks and a last one of 100 bytes, so the sound is no whole number
    // of blocks.
    const auto long_one = pattern(5 * 8192 + 100);
    write_card_file("sp.raw", long_one.data(), long_one.size());
    ASSERT_EQ(load_audio_alarm(1), 0);
    ASSERT_EQ(load_audio_alarm(4), 0);

    start_sound_thread();
    ASSERT_EQ(StartPlayAudio(4), 1);
    EXPECT_EQ(StartPlayAudio(1), 0) << "refused while busy";
    wait_idle();
    ASSERT_EQ(StartPlayAudioWait(1), 1);

    const auto played = b_->audio().played();
    ASSERT_EQ(played.size(), 2u);
    // The volume is the same for both sounds, yet slot 4 gets 112 where slot 1 gets 116: the gain
    // depends on the slot too.
    EXPECT_EQ(played[0].gain, 112);
    EXPECT_EQ(played[0].samples, long_one);
    EXPECT_EQ(played[1].gain, 116) << "96 + 2 x sndVolume 10";
    EXPECT_EQ(played[1].samples, event) << "20 bytes, not the buffer";
    EXPECT_EQ(requested_sound(), 1);
}

// Stepped by hand: the codec takes eight blocks at once, then the sound thread waits in board
// time for room, so a stop request arrives while a sound plays.
TEST_F(Sound, StopEndsASoundAfterItsBlockAndLaterSoundsStillPlay) {
    board::clock().use_stepped(recordertest::kStartUs, false);
    auto_stepping_ = false;
    const auto long_one = pattern(40 * 8192);
    write_card_file("sp.raw", long_one.data(), long_one.size());
    write_card_file("sn.raw", pattern(500).data(), 500);
    ASSERT_EQ(load_audio_alarm(4), 0);
    ASSERT_EQ(load_audio_alarm(5), 0);
    start_sound_thread();
    // The thread must be in its idle sleep before the request; the 10 ms step then wakes it to
    // find slot 4.
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    ASSERT_EQ(StartPlayAudio(4), 1);
    board::clock().advance_ms(10);
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    EXPECT_EQ(b_->audio().played_bytes(), 8u * 8192) << "the ninth block waits for room";

    StopPlayAudio();
    // Gives the codec time to make room, so the ninth block gets in; the thread then acts on the
    // stop and leaves the other 31 of 40 blocks unplayed.
    board::clock().advance_ms(200);
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    EXPECT_EQ(b_->audio().played_bytes(), 9u * 8192) << "the block being written, no more";
    EXPECT_EQ(get_audio_state(), 0);

    // The stop must not stick to the next request: slot 5 adds its whole 500 bytes, 73728 + 500 =
    // 74228.
    ASSERT_EQ(StartPlayAudio(5), 1);
    board::clock().advance_ms(10);
    ASSERT_TRUE(board::clock().wait_for_sleepers(1));
    EXPECT_EQ(get_audio_state(), 0);
    EXPECT_EQ(b_->audio().played_bytes(), 9u * 8192 + 500);
}

TEST_F(Sound, AnEmptySlotIsAcceptedAndPlaysNothing) {
    start_sound_thread();
    // Slot 6 was never loaded. The request still returns 1, and the waiting call has to come back
    // although there is nothing to play.
    EXPECT_EQ(StartPlayAudioWait(6), 1);
    EXPECT_EQ(b_->audio().played_bytes(), 0u);
    EXPECT_EQ(get_audio_state(), 0);
}

}  // namespace
