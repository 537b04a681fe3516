// Trailer repair of a 300-second recording cut off before closing (the list's check with
// repair: the walk over every frame header and the appended trailer), next to reading the same
// file from start to end through the same file reader in the same run. Both count the file's
// bytes; prints both rates and their ratio (repair / sequential read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/playback/recording_preview.h"
#include "desktop/playback/stream_headers.h"
#include "platform/desktop/file_reader.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSeconds = 300;
constexpr int kFps = 30;
constexpr uint32_t kKeyBytes = 80000;
constexpr uint32_t kPictureBytes = 20000;
constexpr uint32_t kTime = 1700000000;
constexpr uint64_t kAudioBlocksPerSecond10 = 54;  // 44,000 samples of 2 bytes in 8,192-byte blocks

struct Recording {
    std::string path;
    uint64_t length = 0;
};

// A recording as the recorder leaves it after a power loss: frames, no trailer. Key frames
// carry the recorder's stream header; the other payloads are holes in the file, so making it
// costs little.
const Recording &recording() {
    static kxtest::TempDir dir;
    static const Recording r = [] {
        Recording out;
        out.path = (dir / "cut.kx");
        const int fd = ::open(out.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        fixtures::RecordingBuilder b(fd, fixtures::one_camera_trailer());
        std::vector<uint8_t> key(kKeyBytes, 0);
        std::copy(playback::kHeader640x480.begin(), playback::kHeader640x480.end(), key.begin());
        uint64_t audio = 0;
        for (int s = 0; s < kSeconds; ++s) {
            const uint32_t now = kTime + static_cast<uint32_t>(s);
            for (int k = 0; k < kFps; ++k) {
                const uint32_t usec = static_cast<uint32_t>(k) * (1000000 / kFps) + 500;
                if (k == 0) {
                    b.add(FRAME_TYPE_I, now, usec, key);
                } else {
                    b.add(FRAME_TYPE_P, now, usec, kPictureBytes);
                }
                if (k == 0) {
                    b.add_gps(now, usec, GPS{});
                }
                while (audio * 10 < (uint64_t{static_cast<uint32_t>(s)} * kFps + k + 1) *
                                        kAudioBlocksPerSecond10 / kFps) {
                    b.add(FRAME_TYPE_AUDIO, now, usec, cardformat::kAudioPayloadBytes);
                    ++audio;
                }
            }
        }
        out.length = static_cast<uint64_t>(::lseek(fd, 0, SEEK_END));
        ::close(fd);
        return out;
    }();
    return r;
}

void BM_RebuildTrailer(benchmark::State &state) {
    const Recording &rec = recording();
    SYSCFG settings{};
    for (auto _ : state) {
        state.PauseTiming();
        if (::truncate(rec.path.c_str(), static_cast<off_t>(rec.length)) != 0) {
            state.SkipWithError("cannot cut the recording back");
            return;
        }
        state.ResumeTiming();
        playback::RecordingPreview preview({.settings = &settings});
        if (!preview.CheckRecording(rec.path, true)) {
            state.SkipWithError("the repair failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.length));
}

void BM_SequentialRead(benchmark::State &state) {
    const Recording &rec = recording();
    std::vector<uint8_t> block(64 * 1024);
    for (auto _ : state) {
        desktop::FileReader reader;
        if (!reader.open(rec.path)) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        while (reader.read(block.data(), block.size()) == block.size()) {
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.length));
}

BENCHMARK(BM_RebuildTrailer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto repair = reporter.rates.find("BM_RebuildTrailer");
    const auto read = reporter.rates.find("BM_SequentialRead");
    if (repair == reporter.rates.end() || read == reporter.rates.end() || read->second <= 0) {
        return 0;
    }
    std::printf(
        "trailer repair of a %d s recording (%.0f MB): %.0f MB/s; sequential read of the same "
        "file: %.0f MB/s; ratio %.2f (aim: 0.8 or better)\n",
        kSeconds, static_cast<double>(recording().length) / 1e6, repair->second / 1e6,
        read->second / 1e6, repair->second / read->second);
    return 0;
}
