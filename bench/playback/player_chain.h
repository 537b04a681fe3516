// The player's whole chain for one frame (read a chunk, decode, post-process, filters, scale,
// convert to BGRA) on a textured recording made once per width (640 x 480 or 1280 x 960), for
// the benchmarks that measure it or compare with it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/playback/decoder.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/vesk_player.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace kxbench {

struct Recording {
    fixtures::Fixture fixture;
    std::string path;
    int display_mode = 0;
};

inline kxtest::TempDir &folder() {
    static kxtest::TempDir dir;
    return dir;
}

inline const Recording &recording(int width) {
    static std::map<int, Recording> made;
    auto it = made.find(width);
    if (it != made.end()) {
        return it->second;
    }
    fixtures::FixturePlan plan;
    plan.width = width;
    plan.height = width == 640 ? 480 : 960;
    plan.video_res = cardformat::pack_video_res(width == 640 ? 0 : 1, 2);
    plan.seconds = 3;
    plan.fps = 30;
    plan.textured = true;
    Recording r;
    r.fixture = fixtures::make_recording(plan);
    r.path = folder() / ("bench-" + std::to_string(width) + ".kx");
    r.display_mode = width == 640 ? 0 : 2;
    fixtures::write_file(r.path, r.fixture.bytes);
    return made.emplace(width, std::move(r)).first->second;
}

// One frame of the chain per iteration on the recording of that width.
inline void RunPlayerChain(benchmark::State &state, int width) {
    const Recording &rec = recording(width);
    int w = 0;
    int h = 0;
    playback::DecodedSizeFor(rec.display_mode, w, h);
    desktop::StderrNotifier notifier;
    playback::CVeskPlayer::Config config;
    config.notifier = &notifier;
    playback::CVeskPlayer player(config);
    if (!player.OpenRecording(rec.path, false)) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    // Start from the key frame that opening consumed.
    player.frame_reader().seek(0);
    player.ring().reset();
    playback::CDecoder decoder;
    decoder.SetDecoderMode(rec.display_mode);
    auto &filters = playback::PictureFilters::process();
    std::vector<uint8_t> bitmap(size_t(w) * h * 4);
    auto &ring = player.ring();
    for (auto _ : state) {
        if (player.ReadNextChunk(false) < 0) {
            player.frame_reader().seek(0);
            ring.reset();
            player.ReadNextChunk(false);
        }
        decoder.DecodeFrame(ring.frame(ring.read_index()));
        ring.consume();
        filters.ApplyImageFilters(decoder.unfiltered_luma(), decoder.luma(), w, h);
        decoder.ConvertFrame(w, h, bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace kxbench
