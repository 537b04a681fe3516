// The export chain for a 1280 x 720 recording, one picture at a time as the engine drives it:
// decode, compose the export picture, draw its text, read it back, encode and write. Next to
// it, in the same run, ffmpeg encodes the same stream with its own xvid encoder, one thread,
// every picture a key frame. Prints both in pictures a second and their ratio; the aim is at
// least real time (30 pictures a second) on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/playback/avi_writer.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/overlay_text.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

struct Stream {
    std::vector<std::vector<uint8_t>> frames;  // header and payload, as the ring holds them
    std::string m4v;                           // the payloads alone: an MPEG-4 stream
};

const Stream &stream() {
    static const Stream s = [] {
        fixtures::FixturePlan plan;
        plan.width = 1280;
        plan.height = 720;
        plan.video_res = cardformat::pack_video_res(2, 2);
        plan.seconds = 2;
        plan.fps = 30;
        plan.textured = true;
        plan.audio = false;
        plan.key_headers = fixtures::KeyHeaders::Encoder;
        const fixtures::Fixture f = fixtures::make_recording(plan);
        Stream out;
        for (const auto &v : f.video_frames()) {
            const auto begin = f.bytes.begin() + v.offset;
            out.frames.emplace_back(begin, begin + sizeof(FRAMEINFO) + v.header.size);
            out.m4v.append(begin + sizeof(FRAMEINFO), begin + sizeof(FRAMEINFO) + v.header.size);
        }
        return out;
    }();
    return s;
}

constexpr int kPictureBytes = 1280 * 720 * 4;

void BM_ExportChain(benchmark::State &state) {
    const Stream &s = stream();
    kxtest::TempDir dir("kx_avi_bench");
    desktop::StderrNotifier notifier;
    playback::AviWriter::Options o;
    o.notifier = &notifier;
    playback::AviWriter writer(dir / "bench.avi", 30, o);
    if (!writer.CreateAviStreams(1280, 720)) {
        state.SkipWithError("no writer");
        return;
    }
    playback::CImageDisplay display;
    display.ApplyDisplayMode(3);
    size_t next = 0;
    uint32_t msec = 0;
    for (auto _ : state) {
        display.ShowFrame(s.frames[next]);
        next = (next + 1) % s.frames.size();
        display.RenderExportPicture({1280, 720});
        display.WithExportCanvas([](desktop::Canvas &c, playback::Size size) {
            playback::DrawOutlinedText(c, "2023-11-14 22:13:20 [ E127.500000 : N37.250000 ]",
                                       {5, size.height - 27, size.width - 15, 20}, 20,
                                       desktop::HAlign::Left);
        });
        display.ReadExportPicture(writer.picture_buffer());
        msec += 34;  // one timeline sample a picture
        writer.AppendPicture(msec);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureBytes);
}

void BM_FfmpegXvid(benchmark::State &state) {
    const Stream &s = stream();
    kxtest::TempDir dir("kx_avi_bench");
    const std::string path = dir.write("stream.m4v", s.m4v);
    const std::string command = "ffmpeg -v quiet -nostdin -threads 1 -f m4v -i '" + path +
                                "' -c:v libxvid -g 1 -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.frames.size()) * kPictureBytes);
}

// Wall time for both: ffmpeg works in a child process.
BENCHMARK(BM_ExportChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegXvid)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const double chain = reporter.rates["BM_ExportChain/real_time"] / kPictureBytes;
    const double ffmpeg = reporter.rates["BM_FfmpegXvid/real_time"] / kPictureBytes;
    if (chain > 0 && ffmpeg > 0) {
        std::printf(
            "export chain %.1f pictures/s, ffmpeg xvid %.1f pictures/s, ratio %.2f "
            "(real time: 30 pictures/s)\n",
            chain, ffmpeg, chain / ffmpeg);
    }
    return 0;
}
