// The vesk program and the frame around the recorder, run as separate processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/board/board.h"
#include "tests/board/board_fixture.h"

extern char **environ;

namespace {

using boardtest::read_text;
using boardtest::TempRoot;
namespace fs = std::filesystem;


struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The frame takes SIGINT and SIGTERM once it has blocked them in its main thread; a signal
// sent before that would end the process the default way.
void wait_until_signals_are_taken(pid_t pid) {
    const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    for (int tries = 0; tries < 3000; ++tries) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            unsigned long long blocked = 0;
            if (std::sscanf(line.c_str(), "SigBlk: %llx", &blocked) == 1 &&
                (blocked & wanted) == wanted) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class VeskRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const Outcome prep =
            run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--card-size", "1000000"});
        ASSERT_EQ(prep.status, 0) << prep.err;
    }
    void TearDown() override { EXPECT_TRUE(root_.outside().empty()); }

    // Runs a program to its end; signal_after_ms > 0 sends the signal after that host time.
    Outcome run(const std::string &program, std::vector<std::string> args, int signal_after_ms = 0,
                const char *probe = nullptr, int sig = SIGTERM) {
        const fs::path out = logs_.base() / "out";
        const fs::path err = logs_.base() / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> env_text;
        for (char **e = environ; *e != nullptr; ++e)
            env_text.emplace_back(*e);
        if (probe != nullptr)
            env_text.push_back(std::string("KX_PROBE=") + probe);
        std::vector<char *> envp;
        for (auto &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), program);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        Outcome r;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            return r;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (signal_after_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(signal_after_ms));
            wait_until_signals_are_taken(pid);
            kill(pid, sig);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        r.out = read_text(out);
        r.err = read_text(err);
        return r;
    }
    Outcome vesk(std::vector<std::string> args, int signal_after_ms = 0, int sig = SIGTERM) {
        args.insert(args.begin(), {"--root", root_.root().string()});
        return run(KX_VESK, args, signal_after_ms, nullptr, sig);
    }
    Outcome probe(const char *what, std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", root_.root().string()});
        return run(KX_FRAME_PROBE, args, 0, what);
    }
    std::string scenario(const std::string &text) {
        const fs::path p = logs_.base() / "scenario.txt";
        std::ofstream(p) << text;
        return p.string();
    }

    TempRoot root_;
    TempRoot logs_;
};

TEST_F(VeskRun, RootToolWritesVersionRecordSettingsAndCardSize) {
    const std::string flash = read_text(root_.root() / "dev" / "mtd3");
    ASSERT_EQ(flash.size(), 0x200000u);
    EXPECT_EQ(flash.substr(0x100000, 12), std::string("QWRMKX-Q116J"));
    EXPECT_EQ(static_cast<unsigned char>(flash[0]), 0xFF);
    EXPECT_EQ(fs::file_size(root_.card("_kx.cfg")), 92u);
    EXPECT_NE(read_text(root_.root() / "board.conf").find("card_size_kib = 1000000"),
              std::string::npos);

    ASSERT_EQ(run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--block", "2", "--model",
                                      "PZ-Q115R", "--model-id", "9"})
                  .status,
              0);
    const std::string again = read_text(root_.root() / "dev" / "mtd3");
    EXPECT_EQ(again.substr(0x140000, 12), std::string("QWRMPZ-Q115R"));
    EXPECT_EQ(static_cast<unsigned char>(again[0x100000]), 0xFF);
}

TEST_F(VeskRun, ScenarioStopEndsVeskInOrder) {
    const Outcome r =
        vesk({"--scenario", scenario("0.5 key event\n2 stop\n"), "--time-scale", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(VeskRun, SigintAndSigtermAskForTheOrderlyStop) {
    for (int sig : {SIGINT, SIGTERM}) {
        const Outcome r = vesk({"--time-scale", "20"}, 300, sig);
        EXPECT_EQ(r.status, 0) << sig << r.err;
    }
}

TEST_F(VeskRun, BadCommandLineRootOrScenarioEndsBeforeTheRecorderStarts) {
    Outcome r = vesk({"--scenario", scenario("1 key event\n\n3 key sideways\n")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("scenario.txt:3: unknown key 'sideways'"), std::string::npos) << r.err;
    r = run(KX_VESK, {"--root", (root_.base() / "missing").string()});
    EXPECT_EQ(r.status, 2);
    r = vesk({"--time-scale", "0"});
    EXPECT_EQ(r.status, 2);
    r = vesk({"--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: vesk"), std::string::npos);
    r = vesk({"--encoder", "h264"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--encoder takes mpeg4 or null"), std::string::npos) << r.err;
}

TEST_F(VeskRun, StarvedWatchdogResetsTheBoardWithItsOwnExitStatus) {
    const Outcome r = probe("watchdog", {"--time-scale", "100"});
    EXPECT_EQ(r.status, board::kExitWatchdogReset);
    // The reset comes 20 s of board time after the last feed (to the millisecond printed);
    // the frame's polling interval does not move it.
    double last_feed = 0;
    double reset = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "probe watchdog\r\nlast feed at %lf s", &last_feed), 1)
        << r.out;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "board: watchdog reset at %lf s", &reset), 1) << r.err;
    EXPECT_NEAR(reset - last_feed, 20.0, 0.0011);
}

TEST_F(VeskRun, RecorderResultIsTheExitStatusAndConsoleReachesStandardOutput) {
    const Outcome r = probe("fail", {"--scenario", scenario("1 stop\n"), "--time-scale", "10"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("probe fail\r\nstopped at ", 0), 0u) << r.out;
}

TEST_F(VeskRun, EventsAtTimeZeroAreInPlaceWhenTheRecorderStarts) {
    const Outcome r =
        probe("status", {"--scenario", scenario("0.1 stop\n0 power off\n0 key play 5\n")});
    EXPECT_EQ(r.out.rfind("probe status\r\nstatus 04\n", 0), 0u) << r.out;
}

TEST_F(VeskRun, RealtimeGrantsFifoSchedulingOnlyWhenAsked) {
    EXPECT_EQ(probe("sched", {}).out, "probe sched\r\nfifo Operation not permitted\n");
    EXPECT_EQ(probe("sched", {"--realtime"}).out, "probe sched\r\nfifo granted\n");
}

TEST_F(VeskRun, ShellCommandsWriteOnlyUnderTheRoot) {
    std::ofstream(root_.root() / "board.conf", std::ios::app) << "clock_start = 1331845200\n";
    const Outcome r = probe("log", {"--scenario", scenario("0.2 stop\n"), "--time-scale", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The board clock runs from its start while the frame starts up: the minute is exact.
    const std::string log = read_text(root_.card("system.log"));
    EXPECT_EQ(log.rfind("Thu Mar 15 21:00:", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " 2012\n") << log;
}

}  // namespace
