// Frames per second of the player's whole chain (read a chunk, decode, post-process, filters,
// scale, convert to BGRA) next to plain libavcodec decoding of the same stream, for 640x480
// and 1280x960 recordings made at start-up. Prints both figures, the ratio and the chain's
// time per frame (a 30-frame-per-second recording leaves 33 ms a frame).
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/playback/player_chain.h"

namespace {

using kxbench::recording;
using kxbench::Recording;

void BM_PlayerChain(benchmark::State &state) {
    kxbench::RunPlayerChain(state, static_cast<int>(state.range(0)));
}

void BM_PlainLibavcodec(benchmark::State &state) {
    const Recording &rec = recording(static_cast<int>(state.range(0)));
    std::vector<std::vector<uint8_t>> packets;
    for (const auto &v : rec.fixture.video_frames()) {
        const auto *p = rec.fixture.bytes.data() + v.offset + sizeof(FRAMEINFO);
        std::vector<uint8_t> packet(p, p + v.header.size);
        packet.resize(v.header.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packets.push_back(std::move(packet));
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    size_t next = 0;
    for (auto _ : state) {
        auto &packet = packets[next];
        next = (next + 1) % packets.size();
        pkt->data = packet.data();
        pkt->size = static_cast<int>(packet.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            benchmark::DoNotOptimize(frame->data[0]);
            av_frame_unref(frame);
        }
    }
    state.SetItemsProcessed(state.iterations());
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

BENCHMARK(BM_PlayerChain)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibavcodec)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);

// Keeps each run's frames per second to print the comparison after the usual table.
class ComparingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) {
                fps_[run.benchmark_name()] = it->second;
            }
        }
    }
    void Compare() const {
        for (const char *size : {"640", "1280"}) {
            const auto chain = fps_.find(std::string("BM_PlayerChain/") + size);
            const auto plain = fps_.find(std::string("BM_PlainLibavcodec/") + size);
            if (chain == fps_.end() || plain == fps_.end()) {
                continue;
            }
            std::printf(
                "%s wide: player chain %.1f frames/s (%.2f ms a frame), plain libavcodec %.1f "
                "frames/s, "
                "ratio %.2f\n",
                size, chain->second, 1000.0 / chain->second, plain->second,
                plain->second / chain->second);
        }
    }

  private:
    std::map<std::string, double> fps_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Compare();
    benchmark::Shutdown();
    return 0;
}
