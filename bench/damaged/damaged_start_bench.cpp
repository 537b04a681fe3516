// Recordings behind a long damaged start: 4 GiB of zeros (a hole of a sparse file) or 1 GiB of
// noise in front of a 3-second recording whose trailer names no key frame. Measures the list's
// check of each (the walk to the first key frame), opening each in the player with its scan
// thread and destroying the player at once (the scan gives its walk up), and the tag search
// over the noise alone. Prints the rates over the damaged bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/playback/recording_preview.h"
#include "desktop/playback/recording_reader.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/file_reader.h"
#include "platform/desktop/notifier.h"
#include "tests/fixtures/damaged_start.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct Damaged {
    std::string path;
    uint64_t damage = 0;
};

const Damaged &damaged(fixtures::Stretch stretch) {
    static kxtest::TempDir dir;
    static const Damaged zeros = [] {
        Damaged d{dir / "zeros.kx", 4 * kGiB};
        fixtures::write_behind_damage(d.path, fixtures::Stretch::Zeros, d.damage,
                                      fixtures::shared_recording(fixtures::Damage::None).bytes);
        return d;
    }();
    static const Damaged noise = [] {
        Damaged d{dir / "noise.kx", kGiB};
        fixtures::write_behind_damage(d.path, fixtures::Stretch::Noise, d.damage,
                                      fixtures::shared_recording(fixtures::Damage::None).bytes);
        return d;
    }();
    return stretch == fixtures::Stretch::Zeros ? zeros : noise;
}

void BM_ListCheck(benchmark::State &state, fixtures::Stretch stretch) {
    const Damaged &d = damaged(stretch);
    SYSCFG settings{};
    for (auto _ : state) {
        playback::RecordingPreview preview({.settings = &settings});
        if (!preview.CheckRecording(d.path, false)) {
            state.SkipWithError("the check refused the recording");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.damage));
}

void BM_OpenAndClosePlayer(benchmark::State &state, fixtures::Stretch stretch) {
    const Damaged &d = damaged(stretch);
    desktop::StderrNotifier notifier;
    for (auto _ : state) {
        playback::CVeskPlayer::Config config;
        config.notifier = &notifier;
        auto player = std::make_unique<playback::CVeskPlayer>(config);
        playback::CVeskPlayer::ResetSequences();
        if (!player->OpenRecording(d.path, true)) {
            state.SkipWithError("the player refused the recording");
            return;
        }
        player.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.damage));
}

void BM_TagSearchOverNoise(benchmark::State &state) {
    const Damaged &d = damaged(fixtures::Stretch::Noise);
    for (auto _ : state) {
        desktop::FileReader reader;
        if (!reader.open(d.path) || !playback::ResyncToMarker(reader)) {
            state.SkipWithError("no tag found behind the noise");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.damage));
}

BENCHMARK_CAPTURE(BM_ListCheck, zeros_4GiB, fixtures::Stretch::Zeros)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListCheck, noise_1GiB, fixtures::Stretch::Noise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndClosePlayer, zeros_4GiB, fixtures::Stretch::Zeros)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndClosePlayer, noise_1GiB, fixtures::Stretch::Noise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagSearchOverNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
