// What the main window spends on each progress message the player posts (the seek bar, the
// speed check and the hand-over of a full 350-chunk G-sensor table to the views) next to one
// frame of the player's 1280 x 960 chain, in the same run. Prints both and their ratio; the aim
// is under a tenth of a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "bench/playback/player_chain.h"
#include "bench/ratio_reporter.h"
#include "cardformat/names.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/play_state.h"
#include "desktop/player/main_controller.h"
#include "desktop/player/main_layout.h"
#include "platform/desktop/clock.h"

namespace {

// Ignores every request from the controller, so the time measured holds the controller's own work
// and no drawing or window handling.
class NullView final : public player::MainView {
  public:
    void ControlsChanged() override {}
    void RedrawVideoNow() override {}
    void ShowPlayer(playback::CVeskPlayer *) override {}
    void FillVideoBlack() override {}
    void InvalidateSpeed() override {}
    void RepaintSkin() override {}
    void SelectListRow(int) override {}
    void EnsureRowVisible(int) override {}
    void FocusDialog() override {}
    void SetBusy(bool, bool) override {}
    void ClosePreview() override {}
    void DrawPreview() override {}
    std::optional<std::string> BrowseForFolder(const std::string &) override {
        // An empty optional means no folder was chosen.
        return std::nullopt;
    }
    void ListWillRefresh() override {}
    void ListRefreshed() override {}
};

// Copies what it is handed, as a G-sensor view keeps its data.
class CopyingViews final : public player::InfoViewsHook {
  public:
    void CreateViews() override {}
    void SetTotalSeconds(uint32_t) override {}
    void ShowPosition(uint32_t, bool) override {}
    void SetData(const player::GSensorData &data) override {
        // assign reuses the memory the vectors already have, so after the first full table a
        // message costs the copying but normally no allocation.
        times.assign(data.times.begin(), data.times.end());
        for (size_t axis = 0; axis < 3; ++axis) {
            axes[axis].assign(data.axes[axis].begin(), data.axes[axis].end());
        }
    }
    std::vector<uint32_t> times;
    std::array<std::vector<int32_t>, 3> axes;
};

void BM_ProgressMessage(benchmark::State &state) {
    // The 1280 x 960 recording, listed on a card and opened by the play routine.
    const kxbench::Recording &rec = kxbench::recording(1280);
    const std::string data = kxbench::folder() / "card/data";
    // The benchmark library may call this function several times while it settles on an iteration
    // count. Existing folders are accepted here and an existing copy is overwritten below, so a
    // repeated call does not fail.
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(rec.path,
                               data + "/" + cardformat::recording_name(1, 1700000000, 0, "kx"),
                               std::filesystem::copy_options::overwrite_existing);
    // The controller is given pointers to most of these locals, and the player factory captures
    // notifier and settings by reference. They are declared before the controller so that they
    // outlive it.
    desktop::StderrNotifier notifier;
    SYSCFG settings{};
    desktop::RecordingTarget owner;
    NullView view;
    CopyingViews views;
    ui::SliderModel progress, sharpness, brightness, zoom;
    progress.SetRangeTo(player::kProgressRange);
    progress.SetSelectionTo(player::kProgressRange);
    player::RecordingList list([](const std::string &) { return true; });
    list.InitFolder(kxbench::folder() / "card");
    // The order matters: the folder is set, then its recordings are listed, then row 0 is
    // selected, and PlayListRow below plays from that selection.
    list.RefreshRecordingList();
    list.SelectRow(0);
    std::string card_root;
    player::MainController::Config config;
    // Called by the controller when it needs a player. The player gets a real CImageDisplay, while
    // the view around it stays the empty one.
    config.make_player = [&] {
        playback::CVeskPlayer::Config c;
        c.notifier = &notifier;
        c.settings = &settings;
        c.make_display = [] { return std::make_unique<playback::CImageDisplay>(); };
        return std::make_unique<playback::CVeskPlayer>(c);
    };
    config.owner = &owner;
    config.notifier = &notifier;
    config.card_root = &card_root;
    config.view = &view;
    config.sliders = {&progress, &sharpness, &brightness, &zoom};
    config.views = &views;
    player::MainController controller(config, list);
    controller.PlayListRow();
    // Without an open recording the messages would have no player to work on, so the run is
    // reported as an error instead of as a misleadingly fast time.
    if (controller.player() == nullptr || !controller.player()->frame_reader().is_open()) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    // The scan must be over before its process-wide results are replaced below; otherwise the
    // table timed might not be the one filled here.
    while (!controller.player()->scan_finished()) {
        desktop::sleep_ms(1);
    }
    // A full table, as a recording longer than the recorder's segments leaves it.
    playback::ScanResults &scan = playback::ScanResults::process();
    scan.clear();
    GDATA g{};
    // One entry for each 1000 of time, up to the table's limit. With 350 chunks the last stands at
    // 349000, just under the total of 350000 sent with each message.
    for (uint32_t i = 0; i < playback::ScanResults::kMaxGpsChunks; ++i) {
        scan.append(i * 1000, g);
    }
    const intptr_t total = 350000;
    intptr_t position = 0;
    for (auto _ : state) {
        controller.OnMessage({desktop::WM_KX_PROGRESS, position, total});
        // Moves on by 33 a message and wraps before the end: 349998 + 33 = 350031 becomes 31. The
        // position therefore never equals the total, and no message reports the end of the
        // recording.
        position = (position + 33) % total;
        benchmark::DoNotOptimize(views.axes[2].data());
    }
    // Counts one byte a message, which makes the reported byte rate a number of messages a second.
    // BM_Frame1280 does the same for frames.
    state.SetBytesProcessed(state.iterations());
}

void BM_Frame1280(benchmark::State &state) {
    kxbench::RunPlayerChain(state, 1280);
    // Set after the chain has run, so this count of one a frame is the one that stands.
    state.SetBytesProcessed(state.iterations());
}

BENCHMARK(BM_ProgressMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame1280)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto message = reporter.rates.find("BM_ProgressMessage");
    const auto frame = reporter.rates.find("BM_Frame1280");
    // Both rates are divisors below, so both must be present and above zero; if either benchmark
    // was filtered out, no comparison is printed.
    if (message != reporter.rates.end() && frame != reporter.rates.end() && message->second > 0 &&
        frame->second > 0) {
        // At 20,000 messages and 100 frames a second this prints 50.0 us, 10.00 ms and 0.005. Time
        // is the inverse of rate, so the frame rate goes on top to give the message's time as a
        // share of a frame's.
        std::printf(
            "progress message %.1f us, one 1280 x 960 frame %.2f ms: %.3f of a frame (aim: under "
            "0.1)\n",
            1e6 / message->second, 1e3 / frame->second, frame->second / message->second);
    }
    return 0;
}
