// Runs of the recorder on the simulated board: the entry point in-process on a prepared root
// (with stand-in mode bodies where the mode loop is under test), and the vesk program itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cardformat/names.h"
#include "platform/board/root.h"
#include "platform/board/scenario.h"
#include "platform/board/sim_board.h"
#include "recorder/base/app.h"
#include "recorder/devices/sound.h"
#include "recorder/startup/main.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/recorder/program_spawn.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/tools/recording_check.h"

namespace {

namespace fs = std::filesystem;
using kxtest::read_file;
using recordertest::count_of;
using recordertest::valid_settings;
using recordertest::version_record;
using recordertest::wait_exit;

// Waits (host time) until `ready` holds; false after the timeout.
template <typename Ready>
bool wait_until(Ready ready, int host_ms = 10000) {
    for (int i = 0; i < host_ms; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

// Stand-in mode bodies: each run counts and does what the test asks of it.
std::atomic<int> standInRuns{0};
std::atomic<int> standInBits{0};

void *standin_write_error_bits(void *) {
    ++standInRuns;
    flagWriteError.fetch_or(standInBits.load());
    return nullptr;
}

// First run: the power input goes off while the mode runs; second run: the card is removed.
void *standin_power_off_once(void *) {
    if (++standInRuns == 1) {
        board::current()->vesk().set_power_on(false);
    } else {
        flagWriteError.fetch_or(WRITE_ERROR_CARD_REMOVE);
    }
    return nullptr;
}

// The bounded flush prints a dot every second it waits, with no line end, so on a slow host
// the line after it begins with dots.
std::vector<std::string> without_sync_dots(std::vector<std::string> lines) {
    for (auto &line : lines) {
        line.erase(0, line.find_first_not_of('.'));
    }
    return lines;
}

class VeskRun : public recordertest::PreparedRootTest {
  protected:
    void SetUp() override {
        saved_body_ = appTasks[VESKREC].func;
        standInRuns = 0;
        standInBits = 0;
    }
    void TearDown() override {
        appTasks[VESKREC].func = saved_body_;
        PreparedRootTest::TearDown();
    }

    void prepare(const std::vector<uint8_t> &record, int block, const SYSCFG *settings,
                 bool serdes = false) {
        board::RootLayout layout;
        layout.serdes = serdes;
        layout.version_record = record;
        layout.version_block = block;
        if (settings != nullptr) {
            layout.settings = {reinterpret_cast<const uint8_t *>(settings), sizeof *settings};
        }
        prepare_root(layout);
    }
    int run(double scale = 200) {
        boot(scale);
        return vesk_main(0, nullptr);
    }
    std::vector<std::string> lines() const { return without_sync_dots(b_->console().lines()); }
    void *(*saved_body_)(void *) = nullptr;
};

TEST_F(VeskRun, RefusedDevicesExitBeforeAnythingStarts) {
    const SYSCFG settings = valid_settings();
    const struct {
        const char *name;
        std::vector<uint8_t> record;
        int result;
        std::vector<std::string> last_lines;
    } cases[] = {
        {"no magic",
         {},
         -101,
         {"get_version: invalid magic number.", "This is not a valid Vesk device."}},
        {"model_id 10",
         version_record("KX-Q118E", 10),
         -100,
         {"Success MAGIC Number QWRM.", "This device does not have a valid version."}},
        {"model_id 0",
         version_record("KX-Q118E", 0),
         -100,
         {"Success MAGIC Number QWRM.", "This device does not have a valid version."}},
    };
    for (const auto &k : cases) {
        prepare(k.record, 0, &settings);
        EXPECT_EQ(run(), k.result) << k.name;
        const auto out = lines();
        ASSERT_GE(out.size(), 2u) << k.name;
        EXPECT_EQ(std::vector<std::string>(out.end() - 2, out.end()), k.last_lines) << k.name;
        EXPECT_TRUE(b_->shell().history().empty()) << k.name;
        board::teardown();
    }
}

TEST_F(VeskRun, NoSettingsFileShutsDownWithoutWaitingForTheSoundThread) {
    prepare(version_record("KX-Q118E", 5), 2, nullptr);
    boot(1);
    const int64_t start = board::clock().monotonic_us();
    EXPECT_EQ(vesk_main(0, nullptr), 0);
    const int64_t took = board::clock().monotonic_us() - start;
    const auto out = lines();
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(out.begin(), out.begin() + 4),
        (std::vector<std::string>{"Read Next Block.", "Read Next Block.",
                                  "Success MAGIC Number QWRM.", "configuration file load error."}));
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");
    EXPECT_EQ(count_of(out, "Start App[0]"), 0u);
    EXPECT_FALSE(fs::exists(card("_kx.cfg"))) << "the settings file is never created";
    // Waiting for the sound thread would take 12 polls of 100 ms.
    EXPECT_LT(took, 1200000);
}

TEST_F(VeskRun, StartUpPrintsTheBannerLogsTheStartAndCardRemovalEndsTheProgram) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5, 6, 0x01020341), 0, &settings);
    appTasks[VESKREC].func = standin_write_error_bits;
    standInBits = WRITE_ERROR_CARD_REMOVE;
    EXPECT_EQ(run(), 0);
    const auto out = lines();
    const auto banner = std::find(out.begin(), out.end(), "======================");
    ASSERT_NE(banner, out.end());
    ASSERT_GE(out.end() - banner, 6);
    EXPECT_EQ(std::vector<std::string>(banner, banner + 6),
              (std::vector<std::string>{"======================", "Model Name : [KX-Q118E]",
                                        "MODEL ID   : 0005", "HW Version : 0006",
                                        "SW Version : 1.2.3A", "======================"}));
    EXPECT_EQ(standInRuns.load(), 1);
    EXPECT_EQ(count_of(out, "Start App[0]"), 1u);
    EXPECT_EQ(count_of(out, "End of VESK main loop."), 1u);
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");

    const auto log = board::split_lines(read_file(card("system.log")));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("2012"), std::string::npos) << log[0];
    EXPECT_EQ(log[1], "system started.");
}

TEST_F(VeskRun, ThreeWriteErrorsRestartRecordModeTheFourthEndsTheProgram) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    appTasks[VESKREC].func = standin_write_error_bits;
    standInBits = WRITE_ERROR_RECORDING;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(standInRuns.load(), 4);
    size_t checks = 0;
    for (const auto &c : b_->shell().history()) {
        checks += c.line == "/usr/dosfsck -a -w /dev/mmcblk0p1" ? 1 : 0;
    }
    EXPECT_EQ(checks, 1u + 4u) << "one check at start-up, one after each write error";
    EXPECT_EQ(count_of(lines(), "End of VESK main loop."), 1u);
    EXPECT_EQ(lines().back(), "VESK shutdown process finished.");
}

TEST_F(VeskRun, PowerOffWaitsForPowerAndStartsTheSameModeAgain) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    appTasks[VESKREC].func = standin_power_off_once;
    board::Board &b = boot(200);
    b.vesk().set_power_on(false);
    auto result = std::async(std::launch::async, [] { return vesk_main(0, nullptr); });

    // At power-up nothing starts while the power input is off.
    ASSERT_TRUE(wait_until([&] { return b.console().text().find(">>>") != std::string::npos; }));
    EXPECT_EQ(b.console().text().find("Disk Checking..."), std::string::npos);
    b.vesk().set_power_on(true);

    ASSERT_TRUE(wait_until(
        [&] { return b.console().text().find("\n\tWaiting for PowerUp") != std::string::npos; }));
    EXPECT_EQ(standInRuns.load(), 1);
    b.vesk().set_power_on(true);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);

    EXPECT_EQ(standInRuns.load(), 2) << "the same mode started again";
    // The wait's message ends without a line end, so the next start shares its line (after
    // the dots of a longer wait, if the host was slow to switch the power on, and the
    // sensor's set-up message of the camera bring-up that follows the wait).
    EXPECT_TRUE(std::regex_search(
        b.console().text(),
        std::regex("\n\tWaiting for PowerUp\\.*MT9D111 Init\r\nStart App\\[0\\]\n")))
        << b.console().text();
    bool line26 = false, line96 = false;
    for (const auto &w : b.gio().writes()) {
        line26 |= w.line == 26 && w.value == 0;
        line96 |= w.line == 96 && w.value == 0;
    }
    EXPECT_TRUE(line26 && line96) << "GIO 26 and 96 driven low in the power wait";
}

TEST_F(VeskRun, WriteProtectedCardWarnsAndShutsDown) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    std::ofstream(root_.root() / "board.conf", std::ios::app) << "card_write_protected = 1\n";
    EXPECT_EQ(run(), 0);
    const auto out = lines();
    EXPECT_EQ(count_of(out, "!!!! SD card is write protected.  !!!!"), 1u);
    EXPECT_EQ(count_of(out, "Start App[0]"), 0u);
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");
    EXPECT_EQ(b_->audio().gain(), 112) << "the warning sound was asked for";
    EXPECT_FALSE(fs::exists(card("data")));
}

// The card's data folder is a link out of the card: the board refuses it, which is not
// write protection; the recorder starts, cannot open its recording and says so.
TEST_F(VeskRun, RefusedDataFolderIsAFailedOpenNotWriteProtection) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    fs::create_directories(root_.base() / "outside");
    fs::create_directory_symlink(root_.base() / "outside", card("data"));
    EXPECT_EQ(run(), 0);
    const auto out = lines();
    EXPECT_EQ(count_of(out, "!!!! SD card is write protected.  !!!!"), 0u);
    EXPECT_EQ(count_of(out, "!!!!  scandir error.  !!!!"), 8u);
    EXPECT_EQ(count_of(out, "!!!!  Record task openFile error.  !!!!"), 4u)
        << "the fourth failed record mode ends the program";
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");
    EXPECT_TRUE(fs::is_empty(root_.base() / "outside"));
}

TEST_F(VeskRun, BatteryLowIdlesFeedingTheWatchdogAndNeverRecordsAgain) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    appTasks[VESKREC].func = standin_write_error_bits;
    standInBits = WRITE_ERROR_BATTERY_LOW;
    board::Board &b = boot(10);
    auto result = std::async(std::launch::async, [] { return vesk_main(0, nullptr); });
    ASSERT_TRUE(wait_until([&] { return count_of(b.console().lines(), "End App[0]") == 1; }));
    const int64_t idle_from = board::clock().monotonic_us();
    ASSERT_TRUE(wait_until([&] { return board::clock().monotonic_us() > idle_from + 9000000; }));
    b.request_stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(standInRuns.load(), 1);

    std::vector<int64_t> idle_feeds;
    for (int64_t t : b.watchdog().feeds()) {
        if (t > idle_from + 100000 && t < idle_from + 9000000)
            idle_feeds.push_back(t);
    }
    ASSERT_GE(idle_feeds.size(), 3u);
    for (size_t i = 1; i < idle_feeds.size(); ++i) {
        // Every 2 s of board time; a loaded host can only lengthen a sleep (up to 1 s here).
        EXPECT_GE(idle_feeds[i] - idle_feeds[i - 1], 2000000 - 1000);
        EXPECT_LT(idle_feeds[i] - idle_feeds[i - 1], 3000000);
    }
}

TEST_F(VeskRun, StoppedCameraSoundsTheAlarmAndEndsAsASensorFailure) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    board::set_encoder_kind(board::EncoderKind::null);
    // 150 times real time: a host stall of 0.1 s is 15 s of board time, well inside the bound.
    board::Board &b = boot(150);
    b.camera().set_motion(board::CameraMotion::stopped);
    const int result = vesk_main(0, nullptr);
    board::set_encoder_kind(board::EncoderKind::mpeg4);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nStateApp.load(), APP_EXIT_SENSOR_FAILURE);
    EXPECT_EQ(requested_sound(), 11);
    const auto log = board::split_lines(read_file(card("system.log")));
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3], "image sensor input error.");
    EXPECT_EQ(log[5], "exit record mode.");
    // Record mode starts a few seconds after power-up; the sensor counts as failed once it
    // has been silent for more than 600 s.
    EXPECT_GE(board::clock().monotonic_us(), 601 * 1000000LL);
    EXPECT_LT(board::clock().monotonic_us(), 720 * 1000000LL);
    EXPECT_EQ(count_of(lines(), "End of VESK main loop."), 1u);
}

// ---- The vesk program -------------------------------------------------------------------

class VeskProgram : public VeskRun {
  protected:
    // The null encoder unless `extra` asks for another: these runs are about files, not
    // pictures, and run faster than real time.
    pid_t spawn(const std::vector<std::string> &extra) {
        return spawn_on_root(VESK_PROGRAM, extra);
    }
};

TEST_F(VeskProgram, ExitStatusAsAShellSeesIt) {
    const SYSCFG settings = valid_settings();
    const struct {
        std::vector<uint8_t> record;
        int status;
    } cases[] = {{{}, 155}, {version_record("KX-Q118E", 10), 156}};
    for (const auto &k : cases) {
        prepare(k.record, 0, &settings);
        EXPECT_EQ(wait_exit(spawn({})), k.status) << output();
    }
}

TEST_F(VeskProgram, SigtermShutsDownInOrderAndLeavesTheCorrectedSettings) {
    SYSCFG settings = valid_settings();
    settings.GSX = 11;        // above 10: back to 6
    settings.sndVolume = 11;  // above 10: back to 5
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    const pid_t pid = spawn({"--time-scale", "20"});
    ASSERT_TRUE(wait_until([&] { return output().find("MAIN_TASK") != std::string::npos; }))
        << output();
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0) << output();

    const auto out = without_sync_dots(board::split_lines(output()));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "VESK shutdown process finished.");
    EXPECT_EQ(count_of(out, "Main task END"), 1u);
    EXPECT_EQ(count_of(out, "End of VESK main loop."), 1u);

    const std::string saved = read_file(card("_kx.cfg"));
    ASSERT_EQ(saved.size(), sizeof(SYSCFG));
    SYSCFG c{};
    std::memcpy(&c, saved.data(), sizeof c);
    EXPECT_EQ(c.GSX, 6);
    EXPECT_EQ(c.sndVolume, 5);
    EXPECT_EQ(c.GSY, 6);

    // The stop request ends record mode without the card button's cause.
    const auto log = board::split_lines(read_file(card("system.log")));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "system started.");
    EXPECT_EQ(log[3], "exit record mode.");
}

// The recorder killed while it writes (a power loss): the recordings already on the card are
// untouched, and the new one continues their numbering and holds only whole frames.
TEST_F(VeskProgram, KilledWhileRecordingLeavesTheCardIntact) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    fixtures::RecordingBuilder builder;
    builder.add(FRAME_TYPE_I, 1331845100, 0, 4000);
    builder.add(FRAME_TYPE_AUDIO, 1331845100, 500000, cardformat::kAudioPayloadBytes);
    builder.add(FRAME_TYPE_P, 1331845101, 0, 1000);
    const std::vector<uint8_t> closed = builder.close();
    const std::map<std::string, std::vector<uint8_t>> seeded = {
        {"data/normal/00000123-20120315-205820-1.kx", closed},
        {"data/event/00000130-20120315-205900-2.kx", closed},
    };
    for (const auto &[rel, bytes] : seeded) {
        fs::create_directories(card(rel).parent_path());
        std::ofstream(card(rel), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const pid_t pid = spawn({"--time-scale", "20"});
    // The line comes just before the file is created: wait for the file itself.
    ASSERT_TRUE(wait_until([&] {
        return output().find("New file") != std::string::npos &&
               std::distance(fs::directory_iterator(card("data/normal")),
                             fs::directory_iterator{}) == 2;
    })) << output();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    for (const auto &[rel, bytes] : seeded) {
        const std::string now = read_file(card(rel));
        EXPECT_EQ(now, std::string(bytes.begin(), bytes.end())) << rel;
    }
    std::vector<fs::path> created;
    for (const auto &e : fs::directory_iterator(card("data/normal"))) {
        if (e.path().filename().string().rfind("00000123", 0) != 0)
            created.push_back(e.path());
    }
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].filename().string().substr(0, 9), "00000131-");
    const std::string cut = read_file(created[0]);
    const auto report = kxcheck::check_recording(
        {reinterpret_cast<const uint8_t *>(cut.data()), cut.size()}, false);
    EXPECT_TRUE(report.ok()) << kxcheck::summary(report);
    EXPECT_FALSE(report.has_trailer);
}

// Calls visit(header, offset) for each frame of a closed recording.
template <typename Visit>
void for_each_frame(const std::string &bytes, Visit visit) {
    const size_t end = bytes.size() - std::min(bytes.size(), sizeof(FILEINFO));
    for (size_t at = 0; at + sizeof(FRAMEINFO) <= end;) {
        FRAMEINFO f{};
        std::memcpy(&f, bytes.data() + at, sizeof f);
        visit(f, at);
        at += sizeof f + f.size;
    }
}

// The steps other than 1 between the sequence numbers of a closed recording's frames.
std::vector<uint32_t> sequence_gaps(const std::string &bytes) {
    std::vector<uint32_t> gaps;
    uint32_t previous = 0;
    for_each_frame(bytes, [&](const FRAMEINFO &f, size_t at) {
        if (at > 0 && f.sequence != previous + 1)
            gaps.push_back(f.sequence - previous);
        previous = f.sequence;
    });
    return gaps;
}

// The sequence steps other than 1 from a cut recording's first frame to the first frame of the
// next: the control frame that cut it took one number, inside it when frames came between the
// control frame and the next I-frame, else between the two. A correct cut gives {2}.
std::vector<uint32_t> gaps_across_cut(const std::string &cut, const kxcheck::Report &cut_report,
                                      const kxcheck::Report &next) {
    std::vector<uint32_t> gaps = sequence_gaps(cut);
    if (next.first_sequence - cut_report.last_sequence != 1) {
        gaps.push_back(next.first_sequence - cut_report.last_sequence);
    }
    return gaps;
}

// Five minutes of recording on the null encoder at sixty times real time: the normal
// recording is cut at 300 s, and both recordings pass the checker. (Picture and audio rates
// are checked in real time by the slow tests; here a loaded host may make VIDEO skip.)
TEST_F(VeskProgram, NormalRecordingIsCutEveryFiveMinutes) {
    SYSCFG settings = valid_settings();
    settings.sndFlag = 0x1;  // audio recorded
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    const pid_t pid = spawn({"--scenario", scenario_file("360 stop\n"), "--time-scale", "30"});
    ASSERT_EQ(wait_exit(pid), 0) << output();
    std::vector<fs::path> made;
    for (const auto &e : fs::directory_iterator(card("data/normal"))) {
        made.push_back(e.path());
    }
    std::sort(made.begin(), made.end());
    ASSERT_GE(made.size(), 2u) << output();
    std::vector<kxcheck::Report> reports;
    std::vector<std::string> contents;
    for (const auto &path : made) {
        const std::string &bytes = contents.emplace_back(read_file(path));
        reports.push_back(kxcheck::check_recording(
            {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, true));
        EXPECT_TRUE(reports.back().ok()) << kxcheck::summary(reports.back());
    }
    // Cut 300 s after record start (the writer may start its file a few board seconds late
    // on a loaded host at this time scale).
    EXPECT_GE(reports[0].etime - reports[0].stime, 290u);
    EXPECT_LE(reports[0].etime - reports[0].stime, 300u);
    EXPECT_EQ(gaps_across_cut(contents[0], reports[0], reports[1]), std::vector<uint32_t>{2});
    EXPECT_GT(reports[0].audio, 1000u);
    EXPECT_GT(reports[0].video_i + reports[0].video_p, 3000u);
}

// Twenty power losses in a row on one card: each run is killed at a random moment while it
// records. Nothing already on the card changes, the cut recording holds whole frames up to its
// last one, the settings file is untouched, and every run continues the numbering.
TEST_F(VeskProgram, TwentyPowerCutsLeaveEveryRecordingReadable) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    const std::string cfg = read_file(card("_kx.cfg"));
    std::random_device device;
    const char *given = std::getenv("KX_POWER_CUT_SEED");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::stoul(given)) : device();
    std::printf("power cuts: seed %u (KX_POWER_CUT_SEED repeats it)\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> after_ms(0, 400);

    std::map<fs::path, std::string> before;
    unsigned last_index = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
        const pid_t pid = spawn({"--time-scale", "20"});
        // Recording: this run's first file is on the card.
        ASSERT_TRUE(wait_until([&] {
            return output().find("New file") != std::string::npos &&
                   std::distance(fs::directory_iterator(card("data/normal")),
                                 fs::directory_iterator{}) > static_cast<long>(before.size());
        })) << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        std::map<fs::path, std::string> now;
        for (const auto &e : fs::directory_iterator(card("data/normal"))) {
            now[e.path()] = read_file(e.path());
        }
        for (const auto &[path, bytes] : before) {
            ASSERT_TRUE(now.count(path) == 1) << path;
            EXPECT_TRUE(now[path] == bytes) << path << " changed";
        }
        unsigned first_new = 0;
        for (const auto &[path, bytes] : now) {
            if (before.count(path) != 0)
                continue;
            const unsigned index = static_cast<unsigned>(std::stoul(path.filename().string()));
            first_new = first_new == 0 ? index : std::min(first_new, index);
            // Only the last file of the run is still open; the others were cut and closed.
            const bool open = path == now.rbegin()->first;
            const auto report = kxcheck::check_recording(
                {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, !open);
            EXPECT_TRUE(report.ok()) << path << ": " << kxcheck::summary(report);
        }
        EXPECT_EQ(first_new, last_index + 1) << "numbering continues";
        last_index = static_cast<unsigned>(std::stoul(now.rbegin()->first.filename().string()));
        EXPECT_TRUE(read_file(card("_kx.cfg")) == cfg) << "settings file unchanged";
        before = std::move(now);
    }
}

// Eleven minutes of board time on a two-camera model with the clock set: three normal
// recordings cut 300 s apart, each closed and named by its open time, the sequence running on
// across each cut.
TEST_F(VeskProgram, ElevenMinutesOnTwoCamerasCutEveryFiveMinutes) {
    SYSCFG settings = valid_settings();
    settings.reserved_1 = 3;  // both channels
    prepare(version_record("KX-Q116J", 9), 0, &settings);
    std::ofstream(root_.root() / "board.conf", std::ios::app) << "clock_start = 1331845200\n";
    const pid_t pid = spawn({"--scenario", scenario_file("660 stop\n"), "--time-scale", "50"});
    ASSERT_EQ(wait_exit(pid), 0) << output();

    std::vector<fs::path> made;
    for (const auto &e : fs::directory_iterator(card("data/normal"))) {
        made.push_back(e.path());
    }
    std::sort(made.begin(), made.end());
    ASSERT_EQ(made.size(), 3u) << output();
    std::vector<kxcheck::Report> reports;
    std::vector<uint32_t> opened;
    std::vector<std::string> contents;
    for (const auto &path : made) {
        const std::string &bytes = contents.emplace_back(read_file(path));
        reports.push_back(kxcheck::check_recording(
            {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, true));
        EXPECT_TRUE(reports.back().ok()) << path << ": " << kxcheck::summary(reports.back());
        const auto name = cardformat::parse_recording_name(path.filename().string());
        ASSERT_TRUE(name.has_value()) << path;
        EXPECT_FALSE(name->nogps) << path;
        opened.push_back(name->time);
        // Opened before its first frame (the first one waits for the first I-frame).
        EXPECT_LE(name->time, reports.back().stime) << path;
        EXPECT_LE(reports.back().stime - name->time, 10u) << path;
    }
    for (size_t i = 1; i < made.size(); ++i) {
        EXPECT_GE(opened[i] - opened[i - 1], 298u);
        EXPECT_LE(opened[i] - opened[i - 1], 302u);
        EXPECT_EQ(gaps_across_cut(contents[i - 1], reports[i - 1], reports[i]),
                  std::vector<uint32_t>{2})
            << i;
    }
    EXPECT_TRUE(sequence_gaps(contents.back()).empty());
}

// The event key at 100 s: "Main Event", and an event recording named at the trigger time that
// begins with an I-frame 10 to 12 s before it. The key is held 2 s of board time (40 ms here),
// so that a busy host cannot let the press pass between two of the recorder's key reads.
TEST_F(VeskProgram, EventKeyGivesAnEventRecordingWithTheTimeBeforeIt) {
    SYSCFG settings = valid_settings();
    settings.reserved_1 = 3;
    prepare(version_record("KX-Q116J", 9), 0, &settings);
    std::ofstream(root_.root() / "board.conf", std::ios::app) << "clock_start = 1331845200\n";
    const pid_t pid =
        spawn({"--scenario", scenario_file("100 key event 2\n150 stop\n"), "--time-scale", "50"});
    ASSERT_EQ(wait_exit(pid), 0) << output();
    EXPECT_NE(output().find("Main Event\r\n"), std::string::npos);

    std::vector<fs::path> events;
    for (const auto &e : fs::directory_iterator(card("data/event"))) {
        events.push_back(e.path());
    }
    ASSERT_EQ(events.size(), 1u) << output();
    const std::string bytes = read_file(events[0]);
    const auto report = kxcheck::check_recording(
        {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, true);
    EXPECT_TRUE(report.ok()) << kxcheck::summary(report);
    const auto name = cardformat::parse_recording_name(events[0].filename().string());
    ASSERT_TRUE(name.has_value());
    ASSERT_FALSE(name->nogps);
    EXPECT_TRUE(name->is_event());
    // The key came 100 s after power-up, a second or so after the recorder's clock start.
    EXPECT_GE(name->time, 1331845200u + 99);
    EXPECT_LE(name->time, 1331845200u + 102);
    ASSERT_GE(bytes.size(), sizeof(FRAMEINFO));
    FRAMEINFO first{};
    std::memcpy(&first, bytes.data(), sizeof first);
    EXPECT_EQ(first.type, FRAME_TYPE_I);
    EXPECT_GE(name->time - first.time_sec, 10u);
    EXPECT_LE(name->time - first.time_sec, 12u);
}

// Camera bring-up in whole runs: the sensors the scenario takes away decide which sequence
// brings the picture up, and a device without any sensor still starts.
TEST_F(VeskProgram, SensorsChosenAtStartUp) {
    const SYSCFG settings = valid_settings();
    const struct {
        const char *what;
        const char *model;
        bool serdes;
        const char *scenario;
        std::vector<std::string> in_order;  // lines expected in this order
    } cases[] = {
        {"first sensor absent",
         "ZR-ORBIT",
         false,
         "0 sensor 0x3C absent\n",
         {"No Samsung Sensor", "OmniVision OV10633", "MAIN_TASK"}},
        {"through the link",
         "KX-Q117J",
         true,
         "",
         {"Init SerDes", "OmniVision OV10633", "End SerDes", "MAIN_TASK"}},
        {"link chip absent",
         "KX-Q117J",
         true,
         "0 sensor 0x60 absent\n",
         {"Init SerDes", "No OV10633", "End SerDes", "MAIN_TASK"}},
        {"both absent",
         "PZ-Q115R",
         false,
         "0 sensor 0x30 absent\n0 sensor 0x3C absent\n",
         {"No OV10633", "No ZA10S10", "!!!!  Camera initialization failed.  !!!!", "MAIN_TASK"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(version_record(c.model, 9), 0, &settings, c.serdes);
        const pid_t pid = spawn({"--scenario", scenario_file(c.scenario), "--time-scale", "20"});
        ASSERT_TRUE(wait_until([&] { return output().find("New file") != std::string::npos; }))
            << output();
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(pid), 0) << output();
        const auto out = without_sync_dots(board::split_lines(output()));
        auto at = out.begin();
        for (const auto &line : c.in_order) {
            at = std::find(at, out.end(), line);
            ASSERT_NE(at, out.end()) << line << "\n" << output();
        }
    }
}

// ---- GPS, impacts and events end to end ---------------------------------------------------

// The GPS records of a closed recording's GPS frames, as raw bytes, in order.
std::vector<std::string> gps_records(const std::string &bytes) {
    std::vector<std::string> out;
    for_each_frame(bytes, [&](const FRAMEINFO &f, size_t at) {
        if (f.type == FRAME_TYPE_GPS && f.size >= cardformat::kGpsPayloadBytes)
            out.push_back(bytes.substr(at + sizeof f + sizeof(GDATA), sizeof(GPS)));
    });
    return out;
}

GPS as_gps(const std::string &record) {
    GPS g{};
    std::memcpy(&g, record.data(), sizeof g);
    return g;
}

// Non-overlapping occurrences of a whole sound file in what the codec played.
size_t plays_of(const board::Board &b, const std::string &sound) {
    std::string played;
    for (const auto &p : const_cast<board::Board &>(b).audio().played())
        played.append(p.samples.begin(), p.samples.end());
    size_t n = 0;
    for (size_t at = played.find(sound); at != std::string::npos && !sound.empty();
         at = played.find(sound, at + sound.size()))
        ++n;
    return n;
}

struct Made {
    fs::path path;
    std::string bytes;
    cardformat::RecordingName name;
    kxcheck::Report report;
};

class GpsRun : public VeskRun {
  protected:
    // The recorder in-process on the null encoder, the scenario applied from its own thread
    // as vesk applies it.
    int run_scenario(const std::string &text, double scale) {
        board::Scenario scenario;
        EXPECT_TRUE(scenario.parse(text)) << scenario.error();
        board::set_encoder_kind(board::EncoderKind::null);
        board::Board &b = boot(scale);
        board::ScenarioRunner runner(b, scenario.events());
        runner.apply_until(0);
        std::atomic<bool> quit{false};
        std::thread applying([&] { runner.run(quit); });
        const int result = vesk_main(0, nullptr);
        quit = true;
        applying.join();
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        return result;
    }
    std::vector<Made> recordings(const std::string &folder) const {
        std::vector<Made> out;
        if (!fs::exists(card(folder)))
            return out;
        for (const auto &e : fs::directory_iterator(card(folder))) {
            Made m{e.path(), read_file(e.path()), {}, {}};
            const auto name = cardformat::parse_recording_name(e.path().filename().string());
            EXPECT_TRUE(name.has_value()) << e.path();
            if (name)
                m.name = *name;
            m.report = kxcheck::check_recording(
                {reinterpret_cast<const uint8_t *>(m.bytes.data()), m.bytes.size()}, true);
            EXPECT_TRUE(m.report.ok()) << e.path() << ": " << kxcheck::summary(m.report);
            out.push_back(std::move(m));
        }
        std::sort(out.begin(), out.end(),
                  [](const Made &a, const Made &b) { return a.name.index < b.name.index; });
        return out;
    }
};

// A GPS receiver that cannot be opened: the message, no fix in any GPS frame, and recording
// goes on.
TEST_F(GpsRun, PortThatCannotBeOpenedLeavesTheRecordInvalid) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    std::ofstream(root_.root() / "board.conf", std::ios::app) << "gps_port = 0\n";
    EXPECT_EQ(run_scenario("0 gps drive 37.5 127 10 90 2012-03-15 12:00:00\n50 stop\n", 50), 0);
    const auto out = lines();
    EXPECT_EQ(count_of(out, "!!!!  gps_fd open ERROR.  !!!!"), 1u) << b_->console().text();
    const auto normal = recordings("data/normal");
    ASSERT_EQ(normal.size(), 1u);
    // Start-up takes about 20 s of board time, more on a loaded host.
    EXPECT_GE(normal[0].report.etime - normal[0].report.stime, 5u) << "recording went on";
    const auto records = gps_records(normal[0].bytes);
    EXPECT_GE(records.size(), 5u);
    for (const auto &r : records)
        EXPECT_EQ(as_gps(r).valid, 0);
}

// The first fix, 5 minutes ahead of the board clock, is followed 25 ms later in the same
// second by an RMC that has lost the fix and its date: the re-time still takes the fix's time.
// No recording starts before 2008 or without a date, and the fix cuts once.
TEST_F(GpsRun, LostFixRightAfterTheFirstFixLeavesTheRetimeOnTheFix) {
    const SYSCFG settings = valid_settings();
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    std::string route =
        board::nmea_sentence("GPRMC,120545.000,A,3730.0000,N,12700.0000,E,0.0,0.00,150312,,,A");
    route += board::nmea_sentence("GPRMC,120545.025,V,,,,,,,,,,N");
    for (int s = 46; s < 56; ++s) {
        route += board::nmea_sentence("GPRMC,1205" + std::to_string(s) +
                                      ".000,A,3730.0000,N,12700.0000,E,0.0,0.00,150312,,,A");
    }
    const fs::path route_file = root_.base() / "lost-fix.nmea";
    kxtest::write_file(route_file, route);
    const uint32_t start = static_cast<uint32_t>(recordertest::kStartUs / 1000000);
    // 12:05:45 UTC is 21:05:45 local, 300 s ahead of the board's clock at 45 s.
    EXPECT_EQ(run_scenario("45 gps route " + route_file.string() + "\n70 stop\n", 25), 0);

    const auto normal = recordings("data/normal");
    EXPECT_EQ(normal.size(), 2u) << "one cut, at the fix";
    ASSERT_GE(normal.size(), 2u);
    constexpr uint32_t k2008 = 1199145600;  // 2008-01-01 00:00:00
    for (const Made &m : normal) {
        EXPECT_FALSE(m.name.nogps) << m.path;
        EXPECT_GE(m.name.time, k2008) << m.path;
        EXPECT_GE(m.report.stime, k2008) << m.path;
    }
    EXPECT_GE(normal[1].name.time, start + 300 + 44);
    EXPECT_LE(normal[1].name.time, start + 300 + 49);
    const auto log = board::split_lines(read_file(card("system.log")));
    EXPECT_EQ(count_of(log, "catched GPS info."), 2u);
}

// One run through the pseudo-terminal: a drive whose first fix lies 5 minutes ahead of the
// board clock, at 95 km/h against an alarm speed of 80, and an impact at 100 s (held for a
// second: a loaded host may stretch the sampler's rounds beyond a shorter one). The car brakes
// to 55 km/h for the impact: a sound request while another plays is refused, and on a loaded
// host the board time an over-speed beep keeps the sound thread busy grows without bound, so
// the event sound is only certain with no beep due around it.
TEST_F(GpsRun, DriveWithAFirstFixAndAnImpact) {
    // The bounds below are in board time, where every delay of a loaded host counts this many
    // times over: slow enough that the sampler, the capture thread and the GPS reads keep up.
    constexpr double kDriveScale = 10;
    SYSCFG settings = valid_settings();
    settings.PostEventTime = 2;
    settings.sndFlag = 0x2;  // the event sound
    settings.alarm_speed = 80;
    settings.options |= OPT_GPS_LOG;
    prepare(version_record("KX-Q118E", 5), 0, &settings);
    const uint32_t start = static_cast<uint32_t>(recordertest::kStartUs / 1000000);
    // 12:05:45 UTC is 21:05:45 local (zone +9 h), 300 s ahead of the board's clock at 45 s,
    // well after start-up even on a loaded host.
    // The three stretches of the drive join up in time and place.
    EXPECT_EQ(run_scenario("45 gps drive 37.5 127 51.3 90 2012-03-15 12:05:45\n"
                           "92 gps drive 37.5 127.01407 30 90 2012-03-15 12:06:32\n"
                           "100 impact 500 0 0 1\n"
                           "106 gps drive 37.5 127.01652 51.3 90 2012-03-15 12:06:46\n"
                           "160 stop\n",
                           kDriveScale),
              0);
    constexpr size_t kSpeedingSeconds = (92 - 45) + (160 - 106);
    const auto out = lines();

    // The first fix re-times: the recording is cut and the next is named in GPS local time.
    const auto normal = recordings("data/normal");
    ASSERT_EQ(normal.size(), 3u);
    EXPECT_LE(normal[0].report.etime, start + 48);
    EXPECT_GE(normal[1].name.time, start + 300 + 44);
    EXPECT_LE(normal[1].name.time, start + 300 + 49);
    const auto log = board::split_lines(read_file(card("system.log")));
    EXPECT_EQ(count_of(log, "catched GPS info."), 2u);

    // The impact: an event recording named at the trigger, with the time before it.
    const auto events = recordings("data/event");
    ASSERT_EQ(events.size(), 1u);
    const Made &e = events[0];
    EXPECT_EQ(e.name.suffix, 2) << e.path;
    const uint32_t trigger = e.name.time;
    EXPECT_GE(trigger, start + 300 + 98);
    EXPECT_LE(trigger, start + 300 + 102);
    EXPECT_EQ(e.report.trailer.eventTime, trigger);
    FRAMEINFO first{};
    std::memcpy(&first, e.bytes.data(), sizeof first);
    EXPECT_EQ(first.type, FRAME_TYPE_I);
    EXPECT_GE(trigger - first.time_sec, 10u);
    EXPECT_LE(trigger - first.time_sec, 12u);
    EXPECT_GE(e.report.etime, trigger + 43);
    EXPECT_LE(e.report.etime, trigger + 48);
    EXPECT_LE(normal[1].report.etime, trigger) << "the normal recording ends at the trigger";
    EXPECT_GE(normal[1].report.etime + 1, trigger);
    EXPECT_GE(normal[2].name.time, e.report.etime - 1);
    EXPECT_EQ(plays_of(*b_, read_file(root_.flash("event.raw"))), 1u) << "the event sound";

    // One GPS frame a second; the log holds the same records in the order they were written,
    // the event's history a second time.
    std::vector<std::string> written;
    for (const Made &m : {normal[0], normal[1], e, normal[2]}) {
        const auto records = gps_records(m.bytes);
        // A loaded host may make the capture thread skip a second mark now and then.
        EXPECT_GE(records.size() * 3, (m.report.etime - m.report.stime) * 2) << m.path;
        EXPECT_LE(records.size(), m.report.etime - m.report.stime + 2) << m.path;
        written.insert(written.end(), records.begin(), records.end());
    }
    std::vector<fs::path> logs;
    for (const auto &entry : fs::directory_iterator(card("data/gps")))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename().string().size(), 12u) << "%08d.log";
    const std::string log_bytes = read_file(logs[0]);
    ASSERT_EQ(log_bytes.size() % sizeof(GPS), 0u);
    std::vector<std::string> logged;
    for (size_t at = 0; at < log_bytes.size(); at += sizeof(GPS))
        logged.push_back(log_bytes.substr(at, sizeof(GPS)));
    EXPECT_GE(logged.size(), 50u);
    size_t matched = 0;
    for (const auto &record : written) {
        if (matched < logged.size() && record == logged[matched])
            ++matched;
    }
    EXPECT_EQ(matched, logged.size()) << "each logged record was written into a recording";
    size_t steps_back = 0;
    for (size_t i = 1; i < logged.size(); ++i)
        steps_back += as_gps(logged[i]).time < as_gps(logged[i - 1]).time ? 1 : 0;
    // The history goes into the log again when the live record holds its fix at the moment
    // the writer rewinds (a loaded host may delay a sentence past a read); the writer's own
    // test shows it without that race.
    EXPECT_LE(steps_back, 1u) << "the event's history appended again, once";

    // Over-speed: the message after each read with a fix; the sound at most every 5 s (one
    // more for the second stretch); nothing below the alarm speed.
    const size_t messages = count_of(out, "current speed: 95 (alarm: 80)");
    EXPECT_GE(messages, kSpeedingSeconds) << "more than one a second";
    EXPECT_LE(messages, 2 * kSpeedingSeconds + 2);
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string &l) { return l.starts_with("current speed:"); }),
              static_cast<std::ptrdiff_t>(messages))
        << "none while braking";
    const size_t beeps = plays_of(*b_, read_file(root_.flash("beepbeep.raw")));
    EXPECT_GE(beeps, 10u);
    EXPECT_LE(beeps, kSpeedingSeconds / 5 + 2);
}

}  // namespace
