// Play, pause, seek, step and destroy in a loop while the sound device returns buffers from a
// thread of its own, on the real clock: the playback, scan, audio and device threads meet the
// user interface thread at every step. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "desktop/playback/picture_values.h"
#include "tests/playback/engine_harness.h"

namespace {

using enginetest::eventually;
using enginetest::Rig;

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 4;
#else
constexpr int kRounds = 6;
#endif

TEST(PlayerStressTest, PlayPauseSeekStepAndDestroyInALoop) {
    fixtures::FixturePlan plan;
    plan.seconds = 3;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Rig rig;
        std::atomic<bool> draining{true};
        std::thread device_thread([&] {
            while (draining.load()) {
                rig.device->complete(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ASSERT_TRUE(rig.open(f, true));
        rig.player->Play();
        EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
        rig.player->Pause();
        rig.player->set_seek_target(uint32_t(500 + round * 400));
        g_nPlayState.store(PLAY_SEEK);
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        rig.player->StepFrame(true);
        rig.player->StepFrame(false);
        rig.player->Play();
        if (round % 2 == 0) {
            rig.player->RedrawFrame();
            rig.player->audio_output()->SetVolume(0xFFFFFFFF);
        }
        // The device belongs to the player: its thread stops first. Destroyed while playing.
        draining.store(false);
        device_thread.join();
        rig.player.reset();
    }
}

// Seeks at random moments, each right after a picture shows: while the playback thread is
// held in the progress message of the seek's key frame or of the picture after it (so the pass
// that showed it still runs), or a moment after it went on. Every seek must land on its key
// frame: the newest one before the target.
TEST(PlayerStressTest, EverySeekLandsOnItsKeyFrameWhateverThePassIsDoing) {
#if defined(__SANITIZE_THREAD__)
    constexpr int kSeeks = 300;
#else
    constexpr int kSeeks = 400;
#endif
    fixtures::FixturePlan plan;
    plan.seconds = 8;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    std::vector<uint32_t> keys;  // key frame positions, in file order
    for (const auto &v : f.video_frames()) {
        if (v.key) {
            keys.push_back(playback::PositionMsec(v.header, plan.start_time));
        }
    }
    ASSERT_GE(keys.size(), 2u);
    const auto key_before = [&](uint32_t target) {
        uint32_t key = keys.front();
        for (uint32_t k : keys) {
            if (k < target) {
                key = k;
            }
        }
        return key;
    };

    // The clock stands still and each sleep takes a real millisecond: the seek's own waits
    // cost little, and an idle playback thread does not spin.
    enginetest::StillClock clock;
    desktop::ScopedClock use_clock(clock);
    Rig rig;
    enginetest::GatedRig gated(rig);
    enginetest::PictureGate &gate = gated.gate;
    ASSERT_TRUE(rig.open(f, true));  // the scan builds the key-frame index
    rig.player->Play();
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    rig.player->Pause();
    enginetest::settle(clock);
    gate.hold();

    std::mt19937 random(29);
    // Targets up to the last second, so that a picture follows every key frame.
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(plan.seconds - 1) * 1000);
    std::uniform_int_distribution<int> pause_us(0, 300);
    size_t next = gate.count();  // the next picture to look at
    uint32_t target = pick(random);
    enginetest::post_seek(*rig.player, target);
    for (int i = 0; i < kSeeks; ++i) {
        const uint32_t key = key_before(target);
        std::optional<uint32_t> shown;
        while ((shown = gate.wait(next)) && *shown != key) {
            gate.let_go(++next);
        }
        if (!shown) {
            ADD_FAILURE() << "seek " << i << " to " << target << " never showed " << key;
            break;
        }
        ++next;
        target = pick(random);
        switch (random() % 3) {
            case 0:  // while the key frame's pass runs
                enginetest::post_seek(*rig.player, target);
                gate.let_go(next);
                break;
            case 1:  // while the pass that showed the picture after the key frame runs
                gate.let_go(next);
                if (gate.wait(next)) {
                    ++next;
                }
                enginetest::post_seek(*rig.player, target);
                gate.let_go(next);
                break;
            default:  // a moment after the pass went on
                gate.let_go(next);
                std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
                enginetest::post_seek(*rig.player, target);
                break;
        }
    }
    gate.open();
    rig.player.reset();
}

}  // namespace

namespace {

// A second picture window with a queue of its own, as the full-screen window's panel.
class OtherWindow final : public playback::OutputWindow {
  public:
    std::optional<playback::WindowSize> ClientSize() const override {
        return playback::WindowSize{802, 602};
    }
    desktop::MessageTarget *redraw_target() const override { return &redraws; }
    mutable enginetest::TimedTarget redraws;
};

}  // namespace

// The user interface thread hands the player to another window and back, owner and output
// window, as full screen comes and goes, while the playback thread draws and reports.
TEST(PlayerStressTest, OwnerAndOutputWindowSwitchDuringPlay) {
#if defined(__SANITIZE_THREAD__)
    constexpr int kSwitches = 60;
#else
    constexpr int kSwitches = 200;
#endif
    fixtures::FixturePlan plan;
    plan.seconds = 8;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    Rig rig(playback::kDriveReplayRules, false);
    OtherWindow other;
    enginetest::TimedTarget other_owner;
    playback::PictureValues &values = playback::PictureValues::process();
    values.set_full_screen_size(802, 602);
    ASSERT_TRUE(rig.open(f));
    rig.player->Play();
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    for (int i = 0; i < kSwitches; ++i) {
        const bool full = i % 2 == 0;
        rig.player->set_owner(full ? static_cast<desktop::MessageTarget *>(&other_owner)
                                   : &rig.owner);
        rig.player->set_output_window(full ? static_cast<playback::OutputWindow *>(&other)
                                           : &rig.window);
        values.set_full_screen(full);
        if (i % 16 == 0) {
            rig.player->RedrawFrame();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Each window is drawn for once it has the player; the engine reports to its owner.
    rig.player->set_owner(&other_owner);
    rig.player->set_output_window(&other);
    values.set_full_screen(true);
    EXPECT_TRUE(other.redraws.wait_for(playback::WM_KX_REDRAW,
                                       other.redraws.count(playback::WM_KX_REDRAW) + 1));
    values.set_full_screen(false);
    rig.player->set_output_window(&rig.window);
    rig.player->set_owner(&rig.owner);
    const size_t before = rig.owner.count(desktop::WM_KX_PROGRESS);
    EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, before + 1));
    rig.player.reset();
}
