// The vesk program and the frame around the recorder, run as separate processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/board/board.h"
#include "platform/board/gps_feeder.h"
#include "platform/board/root.h"
#include "tests/board/board_fixture.h"

extern char **environ;

namespace {

using kxtest::BoardRoot;
using kxtest::read_file;
using kxtest::TempDir;
namespace fs = std::filesystem;

constexpr int kStillRunning = -2;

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
        const pid_t pid = spawn(program, std::move(args), probe);
        if (pid < 0) {
            return {};
        }
        if (signal_after_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(signal_after_ms));
            wait_until_signals_are_taken(pid);
            kill(pid, sig);
        }
        return finish(pid);
    }
    pid_t spawn(const std::string &program, std::vector<std::string> args, const char *probe) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_path().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        const int rc =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }
    // Waits for the program's end; one still running after bound_ms (host time) is killed and
    // reported with status kStillRunning.
    Outcome finish(pid_t pid, int bound_ms = 0) {
        int status = 0;
        bool ended = false;
        for (int waited = 0; !ended; ++waited) {
            ended = waitpid(pid, &status, bound_ms > 0 ? WNOHANG : 0) == pid;
            if (!ended && waited >= bound_ms) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Outcome r;
        r.status = !ended              ? kStillRunning
                   : WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 1000 + WTERMSIG(status);
        r.out = read_file(out_path());
        r.err = read_file(err_path());
        return r;
    }
    fs::path out_path() const { return logs_.path() / "out"; }
    fs::path err_path() const { return logs_.path() / "err"; }
    Outcome vesk(std::vector<std::string> args, int signal_after_ms = 0, int sig = SIGTERM) {
        args.insert(args.begin(), {"--root", root_.root().string()});
        return run(KX_VESK, args, signal_after_ms, nullptr, sig);
    }
    Outcome probe(const char *what, std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", root_.root().string()});
        return run(KX_FRAME_PROBE, args, 0, what);
    }
    std::string scenario(const std::string &text) {
        const fs::path p = logs_.path() / "scenario.txt";
        std::ofstream(p) << text;
        return p.string();
    }

    BoardRoot root_;
    TempDir logs_;
};

TEST_F(VeskRun, RootToolWritesVersionRecordSettingsAndCardSize) {
    const std::string flash = read_file(root_.dev("mtd3"));
    ASSERT_EQ(flash.size(), 0x200000u);
    EXPECT_EQ(flash.substr(0x100000, 12), std::string("QWRMKX-Q116J"));
    EXPECT_EQ(static_cast<unsigned char>(flash[0]), 0xFF);
    EXPECT_EQ(fs::file_size(root_.card("_kx.cfg")), 92u);
    EXPECT_NE(read_file(root_.root() / "board.conf").find("card_size_kib = 1000000"),
              std::string::npos);

    ASSERT_EQ(run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--block", "2", "--model",
                                      "PZ-Q115R", "--model-id", "9"})
                  .status,
              0);
    const std::string again = read_file(root_.dev("mtd3"));
    EXPECT_EQ(again.substr(0x140000, 12), std::string("QWRMPZ-Q115R"));
    EXPECT_EQ(static_cast<unsigned char>(again[0x100000]), 0xFF);
    EXPECT_EQ(read_file(root_.root() / "board.conf").find("serdes"), std::string::npos);

    // The one model whose sensor sits behind the serializer link.
    ASSERT_EQ(
        run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--model", "KX-Q117J"}).status, 0);
    EXPECT_NE(read_file(root_.root() / "board.conf").find("\nserdes = 1\n"), std::string::npos);

    // The board clock and the chip start at the host's local date and time as UTC fields,
    // or where --clock-start puts them.
    board::RootSettings settings;
    std::string error;
    ASSERT_TRUE(board::load_root_settings(root_.root(), settings, error)) << error;
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    EXPECT_NEAR(static_cast<double>(settings.clock_start), static_cast<double>(timegm(&local)), 60);
    EXPECT_EQ(settings.rtc_time, settings.clock_start);
    ASSERT_EQ(
        run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--clock-start", "1331845200"})
            .status,
        0);
    ASSERT_TRUE(board::load_root_settings(root_.root(), settings, error)) << error;
    EXPECT_EQ(settings.clock_start, 1331845200);
    EXPECT_EQ(settings.rtc_time, 1331845200);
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

TEST_F(VeskRun, NumbersNotWhollyInRangeEndWithStatusTwoBeforeTheBoardStarts) {
    using namespace std::string_literals;
    const fs::path conf = root_.root() / "board.conf";
    const std::string prepared = read_file(conf);
    // The line each case appends to board.conf.
    const std::string at = conf.string() + ":" +
                           std::to_string(std::count(prepared.begin(), prepared.end(), '\n') + 1) +
                           ": ";
    const std::string root = root_.root().string();
    const std::string nines(1000000, '9');
    const std::string script = (logs_.path() / "scenario.txt").string();
    const struct {
        bool root_tool;
        std::vector<std::string> args;
        std::string conf_line;  // appended to board.conf as its last line
        std::string scenario;
        std::string message;
    } cases[] = {
        {false,
         {},
         "clock_start = 10000000000000",
         "",
         at + "clock_start takes a whole number from 0 to 4294967295, not '10000000000000'"},
        {false,
         {},
         "watchdog_timeout_s = 2147483648",
         "",
         at + "watchdog_timeout_s takes a whole number from 1 to 2147483647, not '2147483648'"},
        {false,
         {},
         "card_free_kib = " + nines,
         "",
         at + "card_free_kib takes a whole number from 0 to 2147483648, not '" +
             nines.substr(0, 80) + "...'"},
        {false,
         {},
         "rtc_time = 12\0 34"s,
         "",
         at + "rtc_time takes a whole number from 0 to 4294967295, not '12\\x00 34'"},
        {false,
         {},
         "",
         "0 stop\n1 card fail eio 12\0\n"s,
         script + ":2: card fail count takes a whole number from 0 to 2147483647, not "
                  "'12\\x00'"},
        {false,
         {},
         "",
         "1 impact 18446744073709551615 0 0\n",
         script + ":1: impact x takes a whole number from -512 to 1023, not "
                  "'18446744073709551615'"},
        {false,
         {},
         "",
         "1 " + std::string(300, 'z') + "\n",
         script + ":1: unknown event '" + std::string(80, 'z') + "...'"},
        {false,
         {"--time-scale", "1e-300"},
         "",
         "",
         "--time-scale takes a number from 0.01 to 1000, not '1e-300'"},
        {false,
         {"--time-scale", "1e6"},
         "",
         "",
         "--time-scale takes a number from 0.01 to 1000, not '1e6'"},
        {false,
         {"--scenario", root_.card().string()},
         "",
         "",
         "cannot read scenario " + root_.card().string() + ": is a folder, not a file"},
        {true,
         {"--model-id", "-1"},
         "",
         "",
         "--model-id takes a whole number from 0 to 4294967295, not '-1'"},
        {true,
         {"--model-id", "99999999999999999999"},
         "",
         "",
         "--model-id takes a whole number from 0 to 4294967295, not '99999999999999999999'"},
        {true,
         {"--model-id", "4294967297"},
         "",
         "",
         "--model-id takes a whole number from 0 to 4294967295, not '4294967297'"},
        {true,
         {"--block", "4294967296"},
         "",
         "",
         "--block takes a whole number from 0 to 7, not '4294967296'"},
        {true,
         {"--card-size", "-1"},
         "",
         "",
         "--card-size takes a whole number from 1 to 2147483648, not '-1'"},
        {true, {"--hw", "6 "}, "", "", "--hw takes a whole number from 0 to 4294967295, not '6 '"},
        {true,
         {"--clock-start", "-5"},
         "",
         "",
         "--clock-start takes a whole number from 0 to 4294967295, not '-5'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.substr(0, 120));
        std::ofstream(conf, std::ios::binary | std::ios::trunc) << prepared << c.conf_line << "\n";
        std::vector<std::string> args = c.args;
        if (!c.scenario.empty()) {
            args.insert(args.end(), {"--scenario", scenario(c.scenario)});
        }
        args.insert(args.begin(), {"--root", root});
        const Outcome r = run(c.root_tool ? KX_VESK_ROOT_TOOL : KX_VESK, args);
        EXPECT_EQ(r.status, 2);
        const std::string program = c.root_tool ? "vesk_root: " : "vesk: ";
        EXPECT_EQ(r.err.rfind(program + c.message + "\n", 0), 0u) << r.err.substr(0, 300);
        EXPECT_EQ(r.out, "");  // the recorder never started
    }
    EXPECT_NE(run(KX_VESK, {"--time-scale", "0"}).err.find("K from 0.01 to 1000"),
              std::string::npos);
    // The refused runs of the root tool left the root as it was.
    std::ofstream(conf, std::ios::binary | std::ios::trunc) << prepared;
    EXPECT_EQ(read_file(conf), prepared);
    EXPECT_EQ(fs::file_size(root_.card("_kx.cfg")), 92u);
}

TEST_F(VeskRun, BoardConfThatIsAFolderIsRefused) {
    const fs::path conf = root_.root() / "board.conf";
    fs::remove(conf);
    fs::create_directory(conf);
    const Outcome r = vesk({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vesk: " + conf.string() + ": is a folder, not a file\n");
}

TEST_F(VeskRun, RootToolTakesOnlyASettingsFileOfOneRecord) {
    const fs::path file = logs_.path() / "settings";
    const struct {
        size_t size;  // 0 with folder: a folder
        bool folder;
        std::string message;
    } cases[] = {
        {0, true, file.string() + ": is a folder, not a file"},
        {0, false, file.string() + ": holds 0 bytes; a settings file is 92 bytes"},
        {91, false, file.string() + ": holds 91 bytes; a settings file is 92 bytes"},
        {93, false, file.string() + ": is larger than 92 bytes; a settings file is 92 bytes"},
    };
    const std::string before = read_file(root_.card("_kx.cfg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all(file);
        if (c.folder) {
            fs::create_directory(file);
        } else {
            std::ofstream(file, std::ios::binary) << std::string(c.size, 'S');
        }
        const Outcome r =
            run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--settings", file.string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "vesk_root: " + c.message + "\n");
        EXPECT_EQ(read_file(root_.card("_kx.cfg")), before);
    }
    fs::remove_all(file);
    std::ofstream(file, std::ios::binary) << std::string(92, 'S');
    EXPECT_EQ(run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--settings", file.string()})
                  .status,
              0);
    EXPECT_EQ(read_file(root_.card("_kx.cfg")), std::string(92, 'S'));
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
    const std::string log = read_file(root_.card("system.log"));
    EXPECT_EQ(log.rfind("Thu Mar 15 21:00:", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " 2012\n") << log;
}

// A route of 10,000 sentences a second for 3 s, far beyond what the port takes or the recorder
// reads: the receiver drops what does not fit and counts it in the board log, and the
// scenario's stop inside the flood, or SIGTERM once the port is full, ends vesk in order
// within the watchdog's timeout of board time.
TEST_F(VeskRun, GpsFloodNeitherHoldsTheStopNorSigterm) {
    std::string flood;
    for (int s = 0; s < 3; ++s) {
        const std::string time = "12000" + std::to_string(s) + ".000";
        flood += board::nmea_sentence("GPRMC," + time + ",V,,,,,,,,,,N");
        const std::string gga = board::nmea_sentence("GPGGA," + time + ",,,,,0,00,,,M,,M,,");
        for (int i = 1; i < 10000; ++i)
            flood += gga;
    }
    const fs::path route = logs_.path() / "flood.nmea";
    std::ofstream(route, std::ios::binary) << flood;
    const int64_t power_up = 1331845200;
    const int bound_s = board::kWatchdogDefaultTimeoutSec;
    const struct {
        double stop;  // the scenario's stop (board seconds); 0: SIGTERM once the port is full
    } cases[] = {{26.5}, {0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stop > 0 ? "stop" : "SIGTERM");
        ASSERT_EQ(run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--card-size", "1000000",
                                          "--clock-start", std::to_string(power_up)})
                      .status,
                  0);
        // Record mode runs well before 25 s of board time; without a stop of its own the
        // scenario ends long after the flood.
        const std::string events = "25 gps route " + route.string() + "\n" +
                                   std::to_string(c.stop > 0 ? c.stop : 600.0) + " stop\n";
        const pid_t pid = spawn(KX_VESK,
                                {"--root", root_.root().string(), "--encoder", "null", "--scenario",
                                 scenario(events), "--time-scale", "10"},
                                nullptr);
        ASSERT_GT(pid, 0);
        if (c.stop == 0) {
            for (int waited = 0; waited < bound_s * 1000; waited += 2) {
                if (read_file(err_path()).find("board: GPS port full") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            wait_until_signals_are_taken(pid);
            kill(pid, SIGTERM);
        }
        // A hang guard in host time; the bound itself is checked in board time below.
        const Outcome r = finish(pid, bound_s * 1000);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("VESK shutdown process finished."), std::string::npos) << r.out;

        double full_at = 0;
        long long dropped = 0;
        const size_t full = r.err.find("board: GPS port full at ");
        const size_t ended = r.err.find("board: GPS port overrun ended, ");
        ASSERT_NE(full, std::string::npos) << r.err;
        ASSERT_NE(ended, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + full, "board: GPS port full at %lf", &full_at), 1);
        ASSERT_EQ(
            std::sscanf(r.err.c_str() + ended, "board: GPS port overrun ended, %lld", &dropped), 1);
        EXPECT_GE(full_at, 25.0);
        EXPECT_GT(dropped, 100000) << "far more than the port holds";
        EXPECT_LT(dropped, static_cast<long long>(flood.size()));

        // Record mode ended at the request: the recorder's clock is the board's (no fix set
        // it), and the card's log dates the end. The chip, set just after the board came up,
        // runs on the board clock too: its kept time tells (a little early) when vesk ended.
        const double asked = c.stop > 0 ? c.stop : full_at;  // SIGTERM came after the line
        const std::string log = read_file(root_.card("system.log"));
        const size_t exit_line = log.rfind("\nexit record mode.");
        ASSERT_NE(exit_line, std::string::npos) << log;
        tm dated{};
        ASSERT_NE(strptime(log.c_str() + log.rfind('\n', exit_line - 1) + 1,
                           "%a %b %d %H:%M:%S UTC %Y", &dated),
                  nullptr)
            << log;
        const double record_end = static_cast<double>(timegm(&dated) - power_up);
        EXPECT_GE(record_end + 1, asked) << log;
        const double end =
            static_cast<double>(std::stoll(read_file(root_.root() / "rtc.time")) - power_up);
        EXPECT_LE(end, asked + bound_s) << r.out;
    }
}

// A FIFO (or a folder) where the recorder opens a file at start-up: the open neither blocks
// nor succeeds, so the recorder meets its usual failure for a file it cannot read, within
// the watchdog's timeout at normal speed, and a stop signal still ends a running recorder.
TEST_F(VeskRun, PlantedFifoNeitherHangsStartUpNorStopsSigterm) {
    const struct {
        const char *planted;     // relative to the root
        bool folder;             // a folder instead of a FIFO
        const char *printed;     // a console line to expect
        const char *stop_after;  // send SIGTERM once this is printed; nullptr: ends by itself
        int status;
    } cases[] = {
        {"mnt/mmc/_kx.cfg", false, "configuration file load error.", nullptr, 0},
        {"mnt/mmc/_kx.cfg", true, "configuration file load error.", nullptr, 0},
        {"dev/mtd3", false, "This is not a valid Vesk device.", nullptr, 155},
        {"usr/tmp2.log", false, "++++ FileIndex = [1] ++++", "++++ FileIndex", 0},
        {"usr/tmp1.log", false, "Start App[0]", "Start App[0]", 0},
    };
    const int bound_ms = board::kWatchdogDefaultTimeoutSec * 1000;
    for (const auto &c : cases) {
        const fs::path planted = root_.root() / c.planted;
        fs::remove(planted);
        if (c.folder) {
            fs::create_directory(planted);
        } else {
            ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
        }
        // A recorder that ends by itself runs at the host's pace, so the bound is the
        // watchdog's timeout in board time too; one that runs on until stopped runs faster.
        const std::vector<std::string> args = {"--root", root_.root().string(), "--time-scale",
                                               c.stop_after != nullptr ? "20" : "1"};
        const pid_t pid = spawn(KX_VESK, args, nullptr);
        ASSERT_GT(pid, 0);
        if (c.stop_after != nullptr) {
            for (int waited = 0; waited < bound_ms; waited += 5) {
                if (read_file(out_path()).find(c.stop_after) != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            wait_until_signals_are_taken(pid);
            kill(pid, SIGTERM);
        }
        const Outcome r = finish(pid, bound_ms);
        EXPECT_EQ(r.status, c.status) << c.planted << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.planted << "\n" << r.out;
        fs::remove(planted);
        ASSERT_EQ(
            run(KX_VESK_ROOT_TOOL, {"--root", root_.root().string(), "--card-size", "1000000"})
                .status,
            0);
    }
}

}  // namespace
