// Frame ring throughput: push (VIDEO storing frames) and get (SDREC taking them), in
// frames/s and MB/s, beside a plain memcpy of the same bytes between the same kinds of
// buffers; prints the ratios.
//
// Every run keeps the ring as the recorder keeps it: a reader drains what is due after each
// short batch of pushes, so the ring holds its history and nothing more, and only entries
// the writer already took leave it. An entry lost before the writer took it, or a push the
// ring refused, would time the drop path instead: the run then stops with an error and the
// program fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "recorder/record/capture.h"
#include "recorder/record/ring.h"
#include "recorder/record/video.h"

namespace {

constexpr uint32_t T0 = 1331845200;
// GPS frame, audio block, a typical and a largest video frame.
const std::vector<int64_t> kSizes = {528, 8192, 65536, 655360};
constexpr uint32_t kFrameGapMs = 25;
constexpr uint32_t kIntraInterval = 30;
// Frames VIDEO stores between two passes of the writer.
constexpr int kBatch = 8;
// Board time pushed and drained before a run measures: the history is full and old
// entries leave by age and by the byte limit, as in a long recording.
constexpr uint32_t kWarmUpFrames = 3 * buf_time * 1000 / kFrameGapMs;

bool g_dropped = false;

class Ring {
  public:
    Ring() : payload_(cardformat::kMaxFrameBytes + 64, 0x5A) {
        stVFramedata = FRAMEDATA{FRAMEINFO{}, payload_.data()};
        _vtask_init();
        frameBufferAlloc();
        frameBufferReset();
    }
    ~Ring() { frameBufferFree(); }

    // One video frame kFrameGapMs after the previous one, an I-frame every kIntraInterval.
    void push(uint32_t size) {
        const uint64_t ms = uint64_t{frames_} * kFrameGapMs;
        g_ctime.tv_sec = static_cast<time_t>(T0 + ms / 1000);
        g_ctime.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
        stVFramedata.info.type = frames_ % kIntraInterval == 0 ? FRAME_TYPE_I : FRAME_TYPE_P;
        stVFramedata.info.size = size;
        frames_++;
        refused_ += writeFrame() != 0;
    }
    // The writer's pass: takes every entry that is due.
    int64_t drain() {
        int64_t taken = 0;
        while (const FRAMEINFO *frame = frameBufferGet()) {
            benchmark::DoNotOptimize(frame);
            taken++;
        }
        return taken;
    }
    void warm_up(uint32_t size) {
        for (uint32_t i = 0; i < kWarmUpFrames; i++) {
            push(size);
            drain();
        }
    }
    // False, with the run stopped, when the ring dropped anything the writer had not taken.
    bool check(benchmark::State &state, const char *run) const {
        if (refused_ == 0 && frameBufferLostCount() == 0) {
            return true;
        }
        const std::string why = "ring dropped frames: " + std::to_string(refused_) +
                                " pushes refused, " + std::to_string(frameBufferLostCount()) +
                                " entries lost before the writer took them";
        std::fprintf(stderr, "%s/%lld: %s\n", run, static_cast<long long>(state.range(0)),
                     why.c_str());
        state.SkipWithError(why.c_str());
        g_dropped = true;
        return false;
    }

  private:
    std::vector<uint8_t> payload_;
    uint32_t frames_ = 0;
    int64_t refused_ = 0;
};

void set_throughput(benchmark::State &state, int64_t frames, int64_t size) {
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * (size + static_cast<int64_t>(sizeof(FRAMEINFO))));
}

void BM_RingPush(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Ring ring;
    ring.warm_up(size);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            ring.push(size);
        }
        state.PauseTiming();
        ring.drain();
        state.ResumeTiming();
    }
    if (ring.check(state, "BM_RingPush")) {
        set_throughput(state, state.iterations() * kBatch, size);
    }
}

// The same bytes copied into a region of the ring's size at the ring's wrap rule.
void BM_MemcpyPush(benchmark::State &state) {
    const auto length = static_cast<uint32_t>(state.range(0) + sizeof(FRAMEINFO));
    std::vector<uint8_t> source(length, 0x5A), region(kRingRegionBytes);
    uint32_t position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            std::memcpy(region.data() + position, source.data(), length);
            benchmark::DoNotOptimize(region.data());
            position = position + length > kRingWrapLimit ? 0 : position + length;
        }
    }
    set_throughput(state, state.iterations() * kBatch, state.range(0));
}

void BM_RingGet(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Ring ring;
    ring.warm_up(size);
    int64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; i++) {
            ring.push(size);
        }
        state.ResumeTiming();
        taken += ring.drain();
    }
    if (ring.check(state, "BM_RingGet")) {
        set_throughput(state, taken, size);
    }
}

// The same bytes copied out of a region of the ring's size into a slot.
void BM_MemcpyGet(benchmark::State &state) {
    const auto length = static_cast<uint32_t>(state.range(0) + sizeof(FRAMEINFO));
    std::vector<uint8_t> region(kRingRegionBytes, 0x5A), slot(kRingSlotBytes);
    uint32_t position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            std::memcpy(slot.data(), region.data() + position, length);
            benchmark::DoNotOptimize(slot.data());
            position = position + length > kRingWrapLimit ? 0 : position + length;
        }
    }
    set_throughput(state, state.iterations() * kBatch, state.range(0));
}

BENCHMARK(BM_RingPush)->ArgsProduct({kSizes});
BENCHMARK(BM_MemcpyPush)->ArgsProduct({kSizes});
BENCHMARK(BM_RingGet)->ArgsProduct({kSizes});
BENCHMARK(BM_MemcpyGet)->ArgsProduct({kSizes});

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    if (g_dropped) {
        std::fprintf(stderr, "ring_bench: FAILED: the ring dropped frames (see above)\n");
        return 1;
    }

    std::printf("\nring / memcpy of the same bytes (MB/s)\n");
    for (const char *operation : {"Push", "Get"}) {
        for (const int64_t size : kSizes) {
            const std::string suffix = "/" + std::to_string(size);
            const auto ring = reporter.rates.find(std::string("BM_Ring") + operation + suffix);
            const auto copy = reporter.rates.find(std::string("BM_Memcpy") + operation + suffix);
            if (ring == reporter.rates.end() || copy == reporter.rates.end()) {
                continue;
            }
            std::printf("%-4s %7lld B: ring %9.1f MB/s, memcpy %9.1f MB/s, ratio %.2f\n", operation,
                        static_cast<long long>(size), ring->second / 1e6, copy->second / 1e6,
                        ring->second / copy->second);
        }
    }
    return 0;
}
