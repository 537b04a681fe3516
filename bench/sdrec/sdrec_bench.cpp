// Sustained card-writer throughput: frames written through writeFrame2File (back-links,
// bookkeeping, one write per frame through the board layer) into recordings on a folder of
// the local disk, beside plain write() of the same bytes into a file in the same folder.
// Both start a new file every 32 MiB and delete the old one, so the run needs little disk.
// Prints the ratio per frame size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/board/sim_board.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"
#include "recorder/record/sdrec.h"
#include "tests/support/board_root.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t T0 = 1331845200;
constexpr uint64_t kFileBytes = 32u << 20;
// GPS frame, audio block, a typical and a largest video frame.
const std::vector<int64_t> kSizes = {528, 8192, 65536, 655332};

// A board whose card is a folder under the system's temporary folder.
class Card {
  public:
    Card() {
        board::BoardConfig config;
        config.root = root_.root();
        board::setup(config, board::clock());
        system_state_reset();
        g_system.disk_size = 7800000;
        g_system.nFileIndex = 1;
        std::memcpy(g_StrFileExp, "kx", 3);
        CheckWriteProtect();
    }
    ~Card() { board::teardown(); }
    fs::path card(const char *rel) const { return root_.card(rel); }

  private:
    kxtest::BoardRoot root_{"kx-sdrec-bench"};
};

void set_throughput(benchmark::State &state, int64_t frames, int64_t size) {
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * (size + static_cast<int64_t>(sizeof(FRAMEINFO))));
}

std::vector<uint8_t> frame_bytes(uint32_t size) {
    std::vector<uint8_t> bytes(sizeof(FRAMEINFO) + size, 0x5A);
    FRAMEINFO info{};
    info.size = size;
    info.type = FRAME_TYPE_P;
    info.time_sec = T0;
    info.checksum = cardformat::tag_word(FRAME_TAG_VIDEO);
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}

void BM_Writer(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Card card;
    std::vector<uint8_t> frame = frame_bytes(size);
    auto *info = reinterpret_cast<FRAMEINFO *>(frame.data());
    openFile(0, timeval{T0, 0});
    uint64_t in_file = 0;
    for (auto _ : state) {
        info->type = (in_file / frame.size()) % 30 == 0 ? FRAME_TYPE_I : FRAME_TYPE_P;
        benchmark::DoNotOptimize(writeFrame2File(info));
        in_file += frame.size();
        if (in_file >= kFileBytes) {
            closeFile(0);
            board::unlink(curRecPath);
            openFile(0, timeval{T0, 0});
            in_file = 0;
        }
    }
    closeFile(0);
    set_throughput(state, state.iterations(), size);
}

void BM_PlainWrite(benchmark::State &state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Card card;
    const std::vector<uint8_t> frame = frame_bytes(size);
    const std::string path = card.card("data/normal/plain.kx").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    uint64_t in_file = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, frame.data(), frame.size()));
        in_file += frame.size();
        if (in_file >= kFileBytes) {
            ::close(fd);
            ::unlink(path.c_str());
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            in_file = 0;
        }
    }
    ::close(fd);
    set_throughput(state, state.iterations(), size);
}

BENCHMARK(BM_Writer)->ArgsProduct({kSizes});
BENCHMARK(BM_PlainWrite)->ArgsProduct({kSizes});

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }

    std::printf("\nwriter / plain write() of the same bytes (MB/s)\n");
    for (const int64_t size : kSizes) {
        const std::string suffix = "/" + std::to_string(size);
        const auto writer = reporter.rates.find("BM_Writer" + suffix);
        const auto plain = reporter.rates.find("BM_PlainWrite" + suffix);
        if (writer == reporter.rates.end() || plain == reporter.rates.end()) {
            continue;
        }
        std::printf("%7lld B: writer %9.1f MB/s, write() %9.1f MB/s, ratio %.2f\n",
                    static_cast<long long>(size), writer->second / 1e6, plain->second / 1e6,
                    writer->second / plain->second);
    }
    return 0;
}
