// Seek latency of the playback engine through the key-frame index: 20 random targets in a
// 300-second recording, each timed from the seek request to the second picture shown (the
// key frame and the frame after it, decoded and drawn), next to decoding one key frame alone
// in the same run. The engine's fixed waits run on a stepped clock, so only the work counts.
// Prints the median and the largest seek, the key frame's decode time and their ratio. A seek
// whose pictures do not show within kLandBound ends the program with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/playback/decoder.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/play_state.h"
#include "desktop/playback/recording_reader.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/messages.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSeconds = 300;
constexpr int kSeeks = 20;
// Host time within which a seek's two pictures must show (a seek takes milliseconds).
constexpr auto kLandBound = std::chrono::seconds(10);

struct Recording {
    fixtures::Fixture fixture;
    std::string path;
};

const Recording &recording() {
    static kxtest::TempDir dir;
    static const Recording r = [] {
        fixtures::FixturePlan plan;
        plan.seconds = kSeconds;
        plan.fps = 30;
        plan.textured = true;
        plan.gps = true;
        Recording out;
        out.fixture = fixtures::make_recording(plan);
        out.path = dir / "seek.kx";
        fixtures::write_file(out.path, out.fixture.bytes);
        return out;
    }();
    return r;
}

// Counts the pictures shown, keeps the position of the last one and wakes the waiting
// benchmark.
class ShownCounter : public desktop::MessageTarget {
  public:
    void post(const desktop::Message &m) override {
        if (m.id == desktop::WM_KX_PROGRESS) {
            std::lock_guard hold(lock_);
            ++shown_;
            if (shown_ == mark_) {
                marked_position_ = static_cast<uint32_t>(m.wparam);
            }
            changed_.notify_all();
        }
    }
    intptr_t send(const desktop::Message &m) override {
        post(m);
        return 0;
    }
    int shown() {
        std::lock_guard hold(lock_);
        return shown_;
    }
    // false when the count is not reached within kLandBound.
    bool wait_until(int count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, kLandBound, [&] { return shown_ >= count; });
    }
    // The position of the picture that makes the count reach n is kept.
    void mark(int n) {
        std::lock_guard hold(lock_);
        mark_ = n;
    }
    uint32_t marked_position() {
        std::lock_guard hold(lock_);
        return marked_position_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int shown_ = 0;
    int mark_ = 0;
    uint32_t marked_position_ = 0;
};

// msec of the newest key frame strictly before the target (the first one when none is).
uint32_t key_frame_before(const fixtures::Fixture &f, uint32_t target) {
    uint32_t key = 0;
    bool found = false;
    for (const auto &v : f.video_frames()) {
        const uint32_t at = playback::PositionMsec(v.header, f.plan.start_time);
        if (v.key && (!found || at < target)) {
            key = at;
            found = true;
        }
    }
    return key;
}

class Window : public playback::OutputWindow {
  public:
    std::optional<playback::WindowSize> ClientSize() const override {
        return playback::WindowSize{642, 482};
    }
};

// A stepped clock: a sleep moves the time on and returns at once. Nothing is recorded, so an
// idle playback thread that sleeps in a loop costs no memory.
class SteppedClock final : public desktop::Clock {
  public:
    explicit SteppedClock(uint32_t start_ms) : now_(start_ms) {}
    uint32_t tick_count() override { return now_.load(); }
    void sleep_ms(uint32_t ms) override {
        now_ += ms;
        std::this_thread::yield();
    }

  private:
    std::atomic<uint32_t> now_;
};

std::string g_failure;
std::vector<double> g_seek_ms;
std::vector<double> g_decode_ms;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SeekThroughIndex(benchmark::State &state) {
    const Recording &rec = recording();
    SteppedClock clock(1000);
    desktop::ScopedClock use_clock(clock);
    desktop::StderrNotifier notifier;
    ShownCounter owner;
    Window window;
    playback::CVeskPlayer::Config config;
    config.notifier = &notifier;
    config.make_display = [] { return std::make_unique<playback::CImageDisplay>(); };
    playback::CVeskPlayer player(config);
    player.set_owner(&owner);
    player.set_output_window(&window);
    playback::CVeskPlayer::ResetSequences();
    if (!player.OpenRecording(rec.path, true)) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    while (!player.scan_finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.Play();
    if (!owner.wait_until(2)) {
        g_failure = "play showed no pictures";
        state.SkipWithError(g_failure.c_str());
        return;
    }
    player.Pause();
    std::mt19937 random(19);
    std::uniform_int_distribution<uint32_t> target(0, kSeconds * 1000 - 1);
    g_seek_ms.clear();
    for (auto _ : state) {
        const int shown = owner.shown();
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t to = target(random);
        owner.mark(shown + 1);
        player.set_seek_target(to);
        g_nPlayState.store(PLAY_SEEK);
        const bool shown_in_time = owner.wait_until(shown + 2);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        if (!shown_in_time) {
            g_failure = "the seek to " + std::to_string(to) +
                        " ms did not show its pictures within " +
                        std::to_string(kLandBound.count()) + " s";
        } else if (owner.marked_position() != key_frame_before(rec.fixture, to)) {
            g_failure = "the seek to " + std::to_string(to) + " ms showed " +
                        std::to_string(owner.marked_position()) + " ms first, not its key frame";
        }
        if (!g_failure.empty()) {
            state.SkipWithError(g_failure.c_str());
            break;
        }
        state.SetIterationTime(took.count());
        g_seek_ms.push_back(took.count() * 1000);
    }
    if (!g_failure.empty()) {
        return;
    }
    state.SetBytesProcessed(state.iterations());
    state.counters["median_ms"] = median(g_seek_ms);
    state.counters["max_ms"] = *std::max_element(g_seek_ms.begin(), g_seek_ms.end());
}

void BM_DecodeOneKeyFrame(benchmark::State &state) {
    const Recording &rec = recording();
    const auto keys = rec.fixture.key_offsets();
    const auto *bytes = rec.fixture.bytes.data();
    playback::CDecoder decoder;
    decoder.SetDecoderMode(0);
    size_t next = 0;
    g_decode_ms.clear();
    for (auto _ : state) {
        const uint32_t at = keys[next++ % keys.size()];
        FRAMEINFO h{};
        std::memcpy(&h, bytes + at, sizeof h);
        const auto t0 = std::chrono::steady_clock::now();
        decoder.DecodeFrame(std::span<const uint8_t>(bytes + at, sizeof h + h.size));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(took.count());
        g_decode_ms.push_back(took.count() * 1000);
    }
    state.SetBytesProcessed(state.iterations());
    state.counters["median_ms"] = median(g_decode_ms);
}

BENCHMARK(BM_SeekThroughIndex)->Iterations(kSeeks)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneKeyFrame)->Iterations(kSeeks)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    if (!g_failure.empty()) {
        std::fprintf(stderr, "seek_bench: %s\n", g_failure.c_str());
        return 1;
    }
    if (g_seek_ms.empty() || g_decode_ms.empty()) {
        return 0;
    }
    const double seek = median(g_seek_ms);
    const double decode = median(g_decode_ms);
    std::printf(
        "seek through the key-frame index (%d random targets in %d s): median %.2f ms, max %.2f "
        "ms; one key frame decoded alone: median %.2f ms; ratio %.1f\n",
        kSeeks, kSeconds, seek, *std::max_element(g_seek_ms.begin(), g_seek_ms.end()), decode,
        decode > 0 ? seek / decode : 0.0);
    return 0;
}
