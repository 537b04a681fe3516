// The audio output on SDL's own drivers: the disk driver writes what it plays to a file, in
// real time, so these runs last about a second each.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/playback/engine_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::Rig;

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many of the blocks were played in order, each whole and byte for byte, with nothing but
// silence (the device plays zeros while nothing is queued) around and between them; 0 when
// anything else was played.
size_t blocks_played_in_order(const std::vector<uint8_t> &played,
                              const std::vector<std::vector<uint8_t>> &blocks) {
    auto at = played.begin();
    size_t n = 0;
    for (const auto &block : blocks) {
        const auto found = std::search(at, played.end(), block.begin(), block.end());
        if (found == played.end() || !std::all_of(at, found, [](uint8_t b) { return b == 0; })) {
            break;
        }
        at = found + long(block.size());
        ++n;
    }
    // What follows is silence, then at most the start of the next block (closing cut it off).
    const auto sound = std::find_if(at, played.end(), [](uint8_t b) { return b != 0; });
    if (sound == played.end()) {
        return n;
    }
    if (n == blocks.size()) {
        return 0;
    }
    const auto &next = blocks[n];
    const auto leading = std::find_if(next.begin(), next.end(), [](uint8_t b) { return b != 0; });
    const auto start = sound - std::min(long(leading - next.begin()), long(sound - at));
    const bool next_begins = size_t(played.end() - start) <= next.size() &&
                             std::equal(start, played.end(), next.begin());
    return next_begins ? n : 0;
}

std::vector<uint8_t> scaled(std::vector<uint8_t> bytes, uint16_t gain) {
    desktop::ApplyGain(bytes, gain);
    return bytes;
}

class SdlAudioTest : public ::testing::Test {
  protected:
    kxtest::TempDir dir;
    std::unique_ptr<Rig> rig;
    void make_rig() {
        rig = std::make_unique<Rig>(playback::kDriveReplayRules, false);
        // The Rig's recording device is replaced by SDL's.
        playback::CVeskPlayer::Config c;
        c.notifier = &rig->notifier;
        c.settings = &rig->settings;
        c.make_display = [] { return std::make_unique<playback::CImageDisplay>(); };
        c.make_audio_device = [] { return desktop::MakeSdlAudioDevice(); };
        rig->player = std::make_unique<playback::CVeskPlayer>(c);
        rig->player->set_owner(&rig->owner);
    }
};

TEST_F(SdlAudioTest, DiskDriverPlaysTheRecordingsAudioByteForByte) {
    fixtures::FixturePlan plan;
    plan.seconds = 3;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    struct Case {
        uint32_t volume;  // 0: the volume the output starts with
        uint16_t gain;
    } cases[] = {{0xFFFFFFFF, 0xFFFF}, {0, 0xFF00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        const std::string raw = dir / ("played-" + std::to_string(c.gain) + ".raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        make_rig();
        ASSERT_TRUE(rig->player->audio_output()->is_open()) << rig->notifier.shown().size();
        if (c.volume != 0) {
            ASSERT_TRUE(rig->player->audio_output()->SetVolume(c.volume));
        }
        ASSERT_TRUE(rig->open(f));
        rig->player->Play();
        ASSERT_TRUE(rig->owner.wait_for(desktop::WM_KX_PROGRESS, 8));
        rig.reset();
        std::vector<std::vector<uint8_t>> blocks;
        for (uint32_t i = 0; i < 40; ++i) {
            blocks.push_back(scaled(fixtures::tone_block(i), c.gain));
        }
        // Played from the first audio chunk behind the first key frame.
        const size_t n = blocks_played_in_order(read_all(raw), blocks);
        EXPECT_GE(n, 4u);
    }
}

TEST_F(SdlAudioTest, OpenSoundLeavesTheTerminationSignalsToTheProgram) {
    auto handler = [](int signal) {
        struct sigaction action {};
        EXPECT_EQ(::sigaction(signal, nullptr, &action), 0);
        return action.sa_handler;
    };
    const auto term = handler(SIGTERM);
    const auto interrupt = handler(SIGINT);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    make_rig();
    ASSERT_TRUE(rig->player->audio_output()->is_open());
    EXPECT_EQ(handler(SIGTERM), term);
    EXPECT_EQ(handler(SIGINT), interrupt);
}

TEST_F(SdlAudioTest, DriverNamedNowhereMeansNoAudioDriver) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    make_rig();
    ASSERT_EQ(rig->notifier.shown().size(), 1u);
    EXPECT_EQ(rig->notifier.shown()[0].text, "There is no audio driver in this system.");
    EXPECT_FALSE(rig->player->audio_output()->is_open());
}

}  // namespace
