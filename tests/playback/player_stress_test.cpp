// Play, pause, seek, step and destroy in a loop while the sound device returns buffers from a
// thread of its own, on the real clock: the playback, scan, audio and device threads meet the
// user interface thread at every step. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
