// Frame ring throughput: push (a stalled writer, so each push at the byte limit drops the
// oldest entry) and get (the writer draining a filled ring), in frames/s and MB/s, beside a
// plain memcpy of the same bytes between the same kinds of buffers; prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "recorder/ring.h"
#include "recorder/video.h"

namespace {

constexpr uint32_t T0 = 1331845200;
// GPS frame, audio block, a typical and a largest video frame.
const std::vector<int64_t> kSizes = {528, 8192, 65536, 655360};

class Ring {
  public:
    Ring() : payload_(cardformat::kMaxFrameBytes + 64, 0x5A) {
        stVFramedata = FRAMEDATA{FRAMEINFO{}, payload_.data()};
        _vtask_init();
        frameBufferAlloc();
        frameBufferReset();
    }
    ~Ring() { frameBufferFree(); }

    // One video frame 25 ms after the previous one.
    void push(uint32_t size) {
        const uint64_t ms = uint64_t{frames_++} * 25;
        g_ctime.tv_sec = static_cast<time_t>(T0 + ms / 1000);
        g_ctime.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
        stVFramedata.info.type = FRAME_TYPE_P;
        stVFramedata.info.size = size;
        writeFrame();
    }

  private:
    std::vector<uint8_t> payload_;
    uint32_t frames_ = 0;
};

void set_throughput(benchmark::State &state, int64_t frames, int64_t size) {
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * (size + static_cast<int64_t>(sizeof(FRAMEINFO))));
}

void BM_RingPush(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Ring ring;
    for (auto _ : state) {
        ring.push(size);
    }
    set_throughput(state, state.iterations(), size);
}

// The same bytes copied into a region of the ring's size at the ring's wrap rule.
void BM_MemcpyPush(benchmark::State &state) {
    const auto length = static_cast<uint32_t>(state.range(0) + sizeof(FRAMEINFO));
    std::vector<uint8_t> source(length, 0x5A), region(kRingRegionBytes);
    uint32_t position = 0;
    for (auto _ : state) {
        std::memcpy(region.data() + position, source.data(), length);
        benchmark::DoNotOptimize(region.data());
        position = position + length > kRingWrapLimit ? 0 : position + length;
    }
    set_throughput(state, state.iterations(), state.range(0));
}

// Frames that fill the ring to just under its byte limit.
int64_t fill_count(uint32_t size) {
    return (kRingByteLimit - 1) / (size + sizeof(FRAMEINFO));
}

void BM_RingGet(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const int64_t count = fill_count(size);
    Ring ring;
    int64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i <= count; i++) {
            ring.push(size);
        }
        state.ResumeTiming();
        while (const FRAMEINFO *frame = frameBufferGet()) {
            benchmark::DoNotOptimize(frame);
            taken++;
        }
    }
    set_throughput(state, taken, size);
}

void BM_MemcpyGet(benchmark::State &state) {
    const auto length = static_cast<uint32_t>(state.range(0) + sizeof(FRAMEINFO));
    const int64_t count = fill_count(static_cast<uint32_t>(state.range(0)));
    std::vector<uint8_t> region(kRingRegionBytes, 0x5A), slot(kRingSlotBytes);
    for (auto _ : state) {
        uint32_t position = 0;
        for (int64_t i = 0; i < count; i++) {
            std::memcpy(slot.data(), region.data() + position, length);
            benchmark::DoNotOptimize(slot.data());
            position = position + length > kRingWrapLimit ? 0 : position + length;
        }
    }
    set_throughput(state, state.iterations() * count, state.range(0));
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
