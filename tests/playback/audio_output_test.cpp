/*
 * Plays small generated recordings through a player whose audio device records the writes it gets,
 * then checks which blocks arrive, in what order and from which thread. The device gives a buffer
 * back when a test calls complete(), so tests decide when the audio thread may refill.
 * start_playing brings a rig to four queued buffers, the state the pause, refill and order tests
 * begin from. Runs to the end of a recording use the stepped clock, the others the still one. The
 * tracker section repeats the same steps under two rule sets and compares the outcomes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/fixtures/recording_builder.h"
#include "tests/playback/engine_harness.h"

namespace {

using enginetest::eventually;
using enginetest::Rig;
using fixtures::Fixture;
using fixtures::FixturePlan;

const Fixture &tone_fixture() {
    // Built once at the first call and shared by the tests, so a test that needs other frames must
    // work on a copy.
    static const Fixture f = [] {
        FixturePlan plan;
        plan.seconds = 3;
        return fixtures::make_recording(plan);
    }();
    return f;
}

class AudioTest : public ::testing::Test {
  protected:
    // Members are built in the order they are declared, so the clock has to stand before the
    // ScopedClock that refers to it. A Rig local to a test is gone before either of them.
    enginetest::StillClock clock;
    desktop::ScopedClock use_clock{clock};
};

// Tests that play a recording to its end step their clock.
class SteppedAudioTest : public ::testing::Test {
  protected:
    desktop::ManualClock clock{5000};
    desktop::ScopedClock use_clock{clock};
};

TEST_F(SteppedAudioTest, OpeningFailuresShowTheirTextAndVideoPlaysWithoutSound) {
    struct Case {
        int result;
        const char *text;
    } cases[] = {
        {desktop::kAudioBadDeviceId, "The specified audio device is out of range."},
        {desktop::kAudioAllocated, "Audio Device is already open."},
        {desktop::kAudioNoDriver, "There is no audio driver in this system."},
        {desktop::kAudioNoMemory, "Unable to allocate sound memory."},
        {desktop::kAudioBadFormat, "This audio format is not supported."},
        {desktop::kAudioSynchronous, "The audio device is synchronous."},
        {desktop::kAudioUnknownError, "Unknown Audio device error."},
        {99, "Unknown Audio device error."},
    };
    // The last row, 99, is a result without a text of its own and must fall back to the
    // unknown-error text. Each failure gives one notice and leaves the output closed, where
    // SetVolume reports false.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        Rig rig(playback::kDriveReplayRules, true, c.result);
        ASSERT_EQ(rig.notifier.shown().size(), 1u);
        EXPECT_EQ(rig.notifier.shown()[0].text, c.text);
        EXPECT_FALSE(rig.player->audio_output()->is_open());
        EXPECT_FALSE(rig.player->audio_output()->SetVolume(0xFFFFFFFF));
    }
    // A failed device must not hold up the pictures: play still reaches its end message, and the
    // count of one shows that playing adds no second notice.
    Rig rig(playback::kDriveReplayRules, true, desktop::kAudioNoDriver);
    ASSERT_TRUE(rig.open(tone_fixture()));
    rig.player->Play();
    EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
    EXPECT_EQ(rig.notifier.shown().size(), 1u);
}

TEST_F(AudioTest, OpeningSetsTheStartVolumeAndTheVolumeKeysRecordTheLast) {
    Rig rig;
    EXPECT_EQ(rig.device->volume(), playback::kStartVolume);
    EXPECT_EQ(playback::CAudioOut::last_volume(), playback::kStartVolume);
    // The value has 0x8000 in both 16-bit halves. last_volume is read without an instance, so it
    // has to follow the key's change as well as GetVolume does.
    EXPECT_TRUE(rig.player->audio_output()->SetVolume(0x80008000));
    EXPECT_EQ(rig.player->audio_output()->GetVolume(), 0x80008000u);
    EXPECT_EQ(playback::CAudioOut::last_volume(), 0x80008000u);
}

TEST(AudioGainTest, UnityLeavesSamplesAndLowerGainScalesThem) {
    // 0xFF00 is 255/256 of full gain: 32767 x 255 / 256 = 32639.004, cut to 32639. Full gain must
    // return the sample itself; multiplying 12345 by 0xFFFF and dropping 16 bits would give 12344.
    struct Case {
        uint16_t gain;
        int16_t in, out;
    } cases[] = {{0xFFFF, -32768, -32768},
                 {0xFFFF, 12345, 12345},
                 {0xFF00, 32767, 32639},
                 {0x8000, -1000, -500},
                 {0, 777, 0}};
    for (const Case &c : cases) {
        // Samples go in low byte first; the cast to int16_t below brings the sign back when the
        // two bytes are joined.
        uint8_t bytes[2] = {uint8_t(c.in & 0xFF), uint8_t((c.in >> 8) & 0xFF)};
        desktop::ApplyGain(bytes, c.gain);
        EXPECT_EQ(int16_t(bytes[0] | (bytes[1] << 8)), c.out) << c.gain << " " << c.in;
    }
}

// Buffers that are free only when the test says so.
class GatedBuffers : public playback::AudioBuffers {
  public:
    bool HasFreeBuffer() override { return free; }
    std::span<uint8_t> TakeFreeBuffer() override {
        if (!free) {
            return {};
        }
        // The returned span points into the inner vector's own storage, which stays put when the
        // outer vector grows and moves its elements, so earlier spans remain valid.
        blocks.emplace_back(8192);
        return blocks.back();
    }
    bool free = false;
    std::vector<std::vector<uint8_t>> blocks;
};

TEST_F(AudioTest, AChunkIsReadOnlyWhenABufferIsFree) {
    Rig rig(playback::kDriveReplayRules, false);
    ASSERT_TRUE(rig.open(tone_fixture()));
    GatedBuffers buffers;
    rig.player->set_audio_buffers(&buffers);
    // Each round first asks with no buffer free, then with one. A refused read must not use up a
    // chunk: if it did, the six stored blocks would skip numbers instead of being 0 to 5.
    for (int i = 0; i < 6; ++i) {
        buffers.free = false;
        EXPECT_EQ(rig.player->ReadAudioChunk(), -1);
        buffers.free = true;
        EXPECT_EQ(rig.player->ReadAudioChunk(), 8192);
    }
    ASSERT_EQ(buffers.blocks.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(buffers.blocks[i], fixtures::tone_block(i)) << i;
    }
}

// Plays until the audio thread has primed the device.
void start_playing(Rig &rig) {
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(rig.open(tone_fixture()));
    rig.player->Play();
    ASSERT_TRUE(rig.device->wait_for_writes(4, 20000));
    ASSERT_TRUE(eventually([&] { return rig.device->queued() == 4; }));
}

TEST_F(AudioTest, BlocksGoOutInFileOrderFromTheFirstShownKeyFrame) {
    Rig rig;
    start_playing(rig);
    // Four blocks are already written, so giving one back must bring the fifth, and so on to the
    // twelfth. Block i of the device is then compared with tone block i, which catches a lost,
    // repeated or swapped block.
    for (int i = 0; i < 8; ++i) {
        rig.device->complete(1);
        ASSERT_TRUE(rig.device->wait_for_writes(size_t(5 + i), 20000));
    }
    const auto writes = rig.device->writes();
    for (uint32_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes, fixtures::tone_block(i)) << i;
    }
}

TEST_F(AudioTest, EveryReturnedBufferIsRefilledEvenWhenSeveralReturnAtOnce) {
    Rig rig;
    start_playing(rig);
    // Three buffers come back in one go, so 4 + 3 = 7 writes are due. An audio thread that
    // refilled one buffer per wake-up would stop at five.
    rig.device->complete(3);
    ASSERT_TRUE(rig.device->wait_for_writes(7, 20000));
    EXPECT_TRUE(eventually([&] { return rig.device->queued() == 4; }));
}

TEST_F(AudioTest, PauseDrainsAndResumeQueuesTwo) {
    Rig rig;
    start_playing(rig);
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 1));
    rig.player->Pause();
    const size_t written = rig.device->write_count();
    // All four buffers were still queued at the pause. The short sleep after this gives the audio
    // thread time to make a wrong refill before the count is compared.
    EXPECT_EQ(rig.device->complete(4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.device->write_count(), written);
    EXPECT_EQ(rig.device->queued(), 0u);

    // Under these rules Play queues audio on resuming only after an audio chunk has been seen, so
    // this is a precondition of the two writes expected below.
    ASSERT_TRUE(rig.player->audio_seen());
    rig.player->Play();
    size_t from_play = 0;
    // The writes are told apart by thread: Play queues two buffers on the calling thread, while
    // the priming before and the refills after come from another one.
    for (const auto &w : rig.device->writes()) {
        from_play += w.thread == std::this_thread::get_id() ? 1 : 0;
    }
    EXPECT_EQ(from_play, 2u);
    // Then every buffer that comes back is refilled.
    ASSERT_TRUE(eventually([&] { return rig.device->queued() == 4; }));
    const size_t resumed = rig.device->write_count();
    rig.device->complete(1);
    EXPECT_TRUE(rig.device->wait_for_writes(resumed + 1, 20000));
}

// The tone fixture without the audio blocks of its first second, so that no audio chunk is
// read before play reaches the second second.
Fixture without_first_second_audio() {
    const Fixture &f = tone_fixture();
    fixtures::RecordingBuilder b(f.trailer);
    Fixture out = f;
    out.frames.clear();
    for (const auto &frame : f.frames) {
        // Dropping these blocks moves the frames behind them, so each kept frame gets the offset
        // that add returns for its new place.
        if (frame.header.type == FRAME_TYPE_AUDIO && frame.second == 0) {
            continue;
        }
        const auto *payload = f.bytes.data() + frame.offset + sizeof(FRAMEINFO);
        auto copy = frame;
        copy.offset = b.add(frame.header.type, frame.header.time_sec, frame.header.time_usec,
                            std::span<const uint8_t>(payload, frame.header.size));
        out.frames.push_back(copy);
    }
    // Fills the recording up to the minimum size, with room counted for the trailer. The filler is
    // audio stamped 2.9005 s after the start and placed last, so it brings no early sound; it is
    // not listed in out.frames.
    while (b.links().offset() + sizeof(FILEINFO) < fixtures::kMinRecordingBytes) {
        b.add(FRAME_TYPE_AUDIO, f.plan.start_time + 2, 900500, fixtures::tone_block(99));
    }
    out.bytes = b.close();
    return out;
}

TEST_F(SteppedAudioTest, EventRecordingIsSilentUntilItsStartPosition) {
    Rig rig;
    ASSERT_TRUE(rig.open(without_first_second_audio()));
    rig.player->set_audio_start_position(1500);
    // The write count is stored with each message, so the checks below know how much sound had
    // gone out at that position. The limit of 1400 leaves 100 ms before the start position of
    // 1500.
    rig.owner.probe = [&] { return rig.device->write_count(); };
    rig.player->Play();
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
    const auto progress = rig.owner.of(desktop::WM_KX_PROGRESS);
    ASSERT_FALSE(progress.empty());
    for (const auto &p : progress) {
        if (p.message.wparam <= 1400) {
            EXPECT_EQ(p.probe, 0u) << "sound before " << p.message.wparam;
        }
    }
    EXPECT_GT(progress.back().probe, 0u);
}

namespace tracker {

using enginetest::settle;

// Counts the writes made on the calling thread, which separates what Play queues itself from what
// the audio thread adds.
size_t writes_from_this_thread(const desktop::RecordingAudioDevice &device) {
    size_t n = 0;
    for (const auto &w : device.writes()) {
        n += w.thread == std::this_thread::get_id() ? 1 : 0;
    }
    return n;
}

struct Variant {
    const char *name;
    playback::ReaderRules rules;
    bool tracker;
};
const Variant kVariants[] = {{"DriveReplay", playback::kDriveReplayRules, false},
                             {"ZRTracker", playback::kTrackerRules, true}};

class TrackerVariantTest : public AudioTest {};
class SteppedTrackerVariantTest : public SteppedAudioTest {};

TEST_F(TrackerVariantTest, PlayResumesTheAudioWithoutAnAudioChunkSeen) {
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        Rig rig(v.rules);
        start_playing(rig);
        rig.player->Pause();
        settle(clock);
        rig.device->complete(4);
        // Without a seen chunk, DriveReplay queues nothing from Play, while the tracker still
        // queues its two buffers. Taking the count before Play keeps earlier writes out of the
        // difference.
        rig.player->clear_audio_seen();
        const size_t before = writes_from_this_thread(*rig.device);
        rig.player->Play();
        EXPECT_EQ(writes_from_this_thread(*rig.device) - before, v.tracker ? 2u : 0u);
    }
}

TEST_F(SteppedTrackerVariantTest, StartIgnoresTheAudioStartPositionAndWaits15) {
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        Rig rig(v.rules);
        ASSERT_TRUE(rig.open(without_first_second_audio()));
        // This position lies far beyond the three-second recording, so DriveReplay stays silent to
        // the end, while the tracker ignores it and fills the device.
        rig.player->set_audio_start_position(100000);
        rig.player->Play();
        ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
        if (v.tracker) {
            EXPECT_TRUE(rig.device->wait_for_writes(4, 20000));
        } else {
            EXPECT_EQ(rig.device->write_count(), 0u);
        }
        // The clock lives through both rounds. DriveReplay comes first in kVariants, so its check
        // that no 15 ms sleep happened cannot meet one of the tracker's.
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 15u) > 0, v.tracker);
    }
}

TEST_F(TrackerVariantTest, StepFromPlayResetsTheAudioInsteadOfPausingIt) {
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        Rig rig(v.rules);
        ASSERT_TRUE(rig.open(tone_fixture()));
        // As a step button pressed while playing (without a thread that could end the play).
        g_nPlayState.store(PLAY_RUN);
        // Resets are compared with the count before the step, so those made while opening do not
        // matter. DriveReplay leaves the output paused; the tracker resets it and leaves it
        // unpaused.
        const int resets = rig.device->resets();
        rig.player->StepFrame(true);
        EXPECT_EQ(rig.device->resets() > resets, v.tracker);
        EXPECT_EQ(rig.player->audio_output()->paused(), !v.tracker);
        EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
    }
}

// Claims to be a running export with a writer, so that a player which supports exporting will
// append to it.
class CountingExport : public playback::VideoExport {
  public:
    bool ExportFlag() const override { return true; }
    bool HasWriter() const override { return true; }
    void AppendPicture() override { ++pictures; }
    void StopAviExport() override { ++stops; }
    std::atomic<int> pictures{0};
    std::atomic<int> stops{0};
};

TEST_F(TrackerVariantTest, NoRedrawAndNoExport) {
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(v.name);
        CountingExport avi;
        {
            // The inner scope destroys the player before the export it points to, so the stop made
            // on destruction reaches a live object and can be counted afterwards.
            Rig rig(v.rules, false);
            rig.player->set_video_export(&avi);
            ASSERT_TRUE(rig.open(tone_fixture()));
            // Throws away the redraws that opening caused, so that the next count holds just those
            // of RedrawFrame.
            rig.redraws.take_all();
            rig.player->RedrawFrame();
            EXPECT_EQ(rig.redraws.take_all().size(), v.tracker ? 0u : 1u);
            rig.player->StepFrame(false);
            EXPECT_EQ(avi.pictures.load(), v.tracker ? 0 : 1);
        }
        // The player always closes a running export when it goes.
        EXPECT_GE(avi.stops.load(), 1);
    }
}

}  // namespace tracker

}  // namespace
