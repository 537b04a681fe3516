/*
 * Runs a recorder entry point on a simulated board and handles start and end around it. run_vesk
 * checks the options, root settings and scenario, then configures the clock, sets up the board and
 * starts helper threads for scenario events, watchdog and signals. The recorder runs on the
 * calling thread; when it returns, the shared `quit` flag ends the helpers, which are joined
 * before the board is torn down. A watchdog reset bypasses that path and ends the process from its
 * handler.
 */
#include "platform/board/frame.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "platform/board/parsing.h"
#include "platform/board/root.h"
#include "platform/board/scenario.h"
#include "platform/board/sim_board.h"

namespace board {

namespace {

constexpr int kExitUsage = 2;
constexpr double kSlowestScale = 0.01;
constexpr double kFastestScale = 1000;
constexpr const char *kUsage =
    "usage: vesk [--root DIR] [--scenario FILE] [--time-scale K] [--realtime]\n"
    "            [--encoder mpeg4|null]\n"
    "  --time-scale K  board time runs K times as fast as the host, K from 0.01 to 1000\n";

std::atomic<EncoderKind> g_encoder_kind{EncoderKind::mpeg4};

struct Options {
    std::string root = "./sim";
    std::optional<std::string> scenario;
    double time_scale = 1.0;
    bool realtime = false;
    EncoderKind encoder = EncoderKind::mpeg4;
};

bool parse_options(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch and ends in the "unknown
        // or incomplete" error. Otherwise the next argument is taken as the value whatever it
        // looks like: "--root --realtime" names a directory.
        const bool has_value = i + 1 < argc;
        if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--root" && has_value) {
            o.root = argv[++i];
        } else if (a == "--scenario" && has_value) {
            o.scenario = argv[++i];
        } else if (a == "--encoder" && has_value) {
            const std::string kind = argv[++i];
            if (kind != "mpeg4" && kind != "null") {
                error = "--encoder takes mpeg4 or null";
                return false;
            }
            o.encoder = kind == "null" ? EncoderKind::null : EncoderKind::mpeg4;
        } else if (a == "--time-scale" && has_value) {
            if (!read_number("--time-scale", argv[++i], kSlowestScale, kFastestScale, o.time_scale,
                             error)) {
                return false;
            }
        } else {
            error = "unknown or incomplete option '" + a + "'";
            return false;
        }
    }
    return true;
}

void forward_to_host(bool error, std::string_view text) {
    FILE *to = error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), to);
    // Flushed piece by piece, so output shows at once even when stdout is a pipe or file.
    std::fflush(to);
}

// Sleeps in steps short enough that a quit request is seen within about 50 ms host time.
void board_pause(Clock &clock) {
    // Scaling the board time keeps the host time steady: at scale 1000 the sleep is 50 s of board
    // time, again 50 ms on the host. Below scale 0.02 the floor of 1000 us takes over, so at 0.01
    // a pause lasts 100 ms.
    clock.sleep_us(std::max<int64_t>(1000, static_cast<int64_t>(50000 * clock.scale())));
}

// A reset ends the program at once, as the real reset ends everything on the board; the
// clock chip runs on its battery, so its time is kept first.
[[noreturn]] void reset_board(Board &b, int64_t at_us) {
    save_rtc_time(b.root(), b.vesk().rtc_time());
    std::fprintf(stderr, "board: watchdog reset at %.3f s of board time\n",
                 static_cast<double>(at_us) / 1e6);
    // _Exit flushes no streams and runs no destructors or exit handlers, so buffered output has to
    // be written out here.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kExitWatchdogReset);
}

void watch_board(Board &b, const std::atomic<bool> &quit) {
    while (!quit.load()) {
        b.check_watchdog();
        board_pause(b.clock());
    }
}

void watch_signals(Board &b, const sigset_t &set, const std::atomic<bool> &quit) {
    const timespec step{0, 50 * 1000 * 1000};
    while (!quit.load()) {
        // Taking signals this way needs them blocked in all threads, which run_vesk does before it
        // starts any. The 50 ms timeout is host time, so `quit` is noticed at the same pace at any
        // clock scale.
        if (sigtimedwait(&set, nullptr, &step) > 0) {
            b.request_stop();
        }
    }
}

}  // namespace

void set_encoder_kind(EncoderKind kind) {
    g_encoder_kind.store(kind);
}

EncoderKind encoder_kind() {
    return g_encoder_kind.load();
}

int run_vesk(int argc, char **argv, RecorderMain recorder_main) {
    Options options;
    std::string error;
    RootSettings settings;
    Scenario scenario;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "vesk: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (!load_root_settings(options.root, settings, error)) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.scenario && !scenario.load(*options.scenario)) {
        if (scenario.error_line() == 0) {
            std::fprintf(stderr, "vesk: %s\n", scenario.error().c_str());
        } else {
            std::fprintf(stderr, "vesk: %s:%d: %s\n", options.scenario->c_str(),
                         scenario.error_line(), scenario.error().c_str());
        }
        return kExitUsage;
    }

    // Signals are taken by one thread of the frame; every later thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The clock must be configured before the board and the helper threads use it. clock_start is
    // in seconds and the clock takes microseconds.
    clock().use_scaled(options.time_scale, settings.clock_start * 1000000);
    settings.board.realtime = options.realtime;
    set_encoder_kind(options.encoder);
    Board &b = setup(settings.board);
    if (settings.rtc_time) {
        b.vesk().set_rtc_time(*settings.rtc_time);
    }
    const std::filesystem::path root = b.root();
    // The callback owns a copy of the path, so it does not depend on this function's local
    // variable.
    b.vesk().on_rtc_write([root](int64_t seconds) { save_rtc_time(root, seconds); });
    b.console().set_forward(forward_to_host);
    b.on_watchdog_reset([&b](int64_t at_us) { reset_board(b, at_us); });

    std::atomic<bool> quit{false};
    ScenarioRunner runner(b, scenario.events());
    runner.apply_until(0);  // events at time 0 are the board's state at power-up
    std::thread scenario_thread([&] { runner.run(quit); });
    std::thread watchdog_thread([&] { watch_board(b, quit); });
    std::thread signal_thread([&] { watch_signals(b, signals, quit); });

    // The recorder sees just the program name; the frame's own options are not passed on.
    char *recorder_argv[] = {argv[0], nullptr};
    const int result = recorder_main(1, recorder_argv);

    // Has to come before the joins, because the helper loops run until they see it. The joins in
    // turn come before teardown, as the threads hold references to the board and to locals here.
    quit.store(true);
    scenario_thread.join();
    watchdog_thread.join();
    signal_thread.join();
    // Reads the chip's time from the board, so it must run before teardown.
    save_rtc_time(b.root(), b.vesk().rtc_time());
    std::fflush(stdout);
    teardown();
    return result;
}

}  // namespace board
