// Record mode on the simulated board, in-process with a scenario: keys, power, the card
// button, parking, the view cycle and the TV output, checked on the board's models, the
// console, system.log and the recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/sim_board.h"
#include "recorder/base/app.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/tools/recording_check.h"

namespace {

namespace fs = std::filesystem;
using kxtest::read_file;
using recordertest::count_of;
using recordertest::valid_settings;

class RecordMode : public recordertest::ScenarioRunTest {
  protected:
    // Waits (host time, up to a minute) until the console shows `line`; false if it never does.
    static bool wait_for_line(board::Board &b, const std::string &line) {
        for (int i = 0; i < 60000; ++i) {
            const auto now = b.console().lines();
            if (std::find(now.begin(), now.end(), line) != now.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Holds a key for `hold_ms` of board time (a status-word key by its bits, or a key of the
    // GPIO key module by its code), then leaves a second before the next.
    static void press(board::Board &b, uint32_t bits, int module_code, int64_t hold_ms) {
        hold_key(b, bits, module_code, hold_ms);
        wait_board_ms(1000);
    }
    std::vector<fs::path> recordings(const char *folder) const {
        std::vector<fs::path> made;
        if (fs::exists(card("data") / folder)) {
            for (const auto &e : fs::directory_iterator(card("data") / folder))
                made.push_back(e.path());
        }
        std::sort(made.begin(), made.end());
        return made;
    }
    // Every recording of the card closed with a valid trailer.
    void expect_all_closed() const {
        for (const char *folder : {"normal", "event"}) {
            for (const auto &path : recordings(folder)) {
                const std::string bytes = read_file(path);
                const auto report = kxcheck::check_recording(
                    {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, true);
                EXPECT_TRUE(report.ok()) << path << ": " << kxcheck::summary(report);
            }
        }
    }
    // The raw bytes of a sound file the card holds.
    std::vector<uint8_t> sound(const std::string &rel) const {
        const std::string bytes = read_file(card(rel));
        return {bytes.begin(), bytes.end()};
    }
    std::vector<uint32_t> register_values(uint32_t reg) const {
        std::vector<uint32_t> values;
        for (const auto &w : b_->vesk().register_writes()) {
            if (w.reg == reg)
                values.push_back(w.value);
        }
        return values;
    }
};

TEST_F(RecordMode, PowerInputHeldTwoSecondsPowersDownReleasedEarlierRestoresTheScreen) {
    prepare_device("KX-Q118E", 5, valid_settings());
    // Released after 1.9 s; then held 2.5 s; power back after the power-down, then stop.
    const int result =
        run("15 power off\n16.9 power on\n25 power off\n27.5 power on\n45 stop\n", 10);
    EXPECT_EQ(result, 0);
    const auto out = lines();
    EXPECT_EQ(count_of(out, "Power DOWN!"), 1u);
    EXPECT_EQ(count_of(out, "MAIN_TASK"), 2u) << "record mode again after the power wait";
    const auto entries = system_log();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "process was stopped by powering off."),
              1);
    // The screen came back after the early release: backlight on between the two cuts.
    bool backlight_back = false;
    for (const auto &c : b_->vesk().commands()) {
        backlight_back |=
            c.number == VESK_BACKLIGHT_ON && c.time_us > 16900000 && c.time_us < 25000000;
    }
    EXPECT_TRUE(backlight_back);
    ASSERT_GE(recordings("normal").size(), 2u);
    expect_all_closed();
}

TEST_F(RecordMode, CardButtonEndsTheProgramOnlyWhenTheCardLineReadsOne) {
    const struct {
        const char *name;
        const char *scenario;
        bool shut_down;
    } cases[] = {
        {"line high", "15 card button\n30 stop\n", true},
        {"line unreadable", "14 gio 20 fail\n15 key sdcard\n25 stop\n", false},
    };
    for (const auto &k : cases) {
        prepare_device("KX-Q118E", 5, valid_settings());
        EXPECT_EQ(run(k.scenario, 10), 0) << k.name;
        const auto out = lines();
        EXPECT_GE(count_of(out, "BTNSDCARD"), 1u) << k.name;
        EXPECT_LE(count_of(out, "BTNSDCARD"), 3u) << k.name << ": one read per poll";
        EXPECT_EQ(out.back(), "VESK shutdown process finished.") << k.name;
        const auto entries = system_log();
        const bool logged =
            std::count(entries.begin(), entries.end(),
                       "recording process was stopped by SD card instabilities.") == 1;
        EXPECT_EQ(logged, k.shut_down) << k.name;
        // Without the shutdown only the stop request at the end ends the run.
        EXPECT_EQ(board::clock().monotonic_us() >= 25000000, !k.shut_down) << k.name;
        expect_all_closed();
        board::teardown();
    }
}

TEST_F(RecordMode, EventKeyStartsAnEventRecordingWithASoundFileMissing) {
    prepare_device("KX-Q118E", 5, valid_settings());
    // A missing sound file is reported and start-up goes on.
    fs::remove(card("open.raw"));
    EXPECT_EQ(run("30 key event 1\n45 stop\n", 20), 0);
    EXPECT_EQ(count_of(lines(), "!!!!  Cannot open file /mnt/mmc/open.raw  !!!!"), 1u);
    // A key is a level: a press may be read on more than one poll.
    EXPECT_GE(count_of(lines(), "Main Event"), 1u);
    ASSERT_EQ(recordings("event").size(), 1u);
    expect_all_closed();
}

// No movement for 600 s parks the recorder; in parking the play, view and audio keys only
// sound the refusal, and the parking key leaves it.
TEST_F(RecordMode, ParkingAfterStillnessRefusesKeysAndEndsByItsKey) {
    SYSCFG settings = valid_settings();
    settings.options |= OPT_PARKING_MODE | OPT_AUTO_PARKING;
    settings.sndFlag = 0x1;
    prepare_device("KX-Q118E", 5, settings);
    // The keys come once parking has begun, whenever a loaded host lets that be.
    const int result = run("", 100, [](board::Board &b) {
        if (wait_for_line(b, "Parking mode START")) {
            press(b, 0x04, 0, 500);  // play
            press(b, 0x10, 0, 500);  // view
            press(b, 0, 209, 500);   // audio
            press(b, 0, 208, 500);   // parking
        }
        b.request_stop();
    });
    EXPECT_EQ(result, 0);
    const auto out = lines();
    std::string marks;
    for (const auto &line : out) {
        if (line.find("App") != std::string::npos || line.find("MAIN") != std::string::npos ||
            line.find("Main") != std::string::npos || line.find("!!!!") != std::string::npos)
            marks += line + "\n";
    }
    EXPECT_EQ(count_of(out, "Parking mode START"), 1u) << marks;
    EXPECT_EQ(count_of(out, "Parking mode END"), 1u);
    EXPECT_EQ(count_of(out, "MAIN_TASK"), 1u) << "the play key did not leave record mode";
    EXPECT_GE(count_of(out, "BTNSND"), 1u);

    // Start sound, parking start, a refusal for each read of the three keys, parking end.
    const auto played = played_at_112();
    std::vector<uint8_t> expected;
    for (const char *file : {"soundOn.raw", "sp.raw"}) {
        const auto bytes = sound(file);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const auto refusal = sound("pm.raw");
    const auto end = sound("sn.raw");
    int refusals = 0;
    while (played.size() > expected.size() + end.size()) {
        expected.insert(expected.end(), refusal.begin(), refusal.end());
        ++refusals;
    }
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_GE(refusals, 3);
    EXPECT_TRUE(played == expected) << played.size() << " bytes played";
    SYSCFG saved{};
    const std::string cfg = read_file(card("_kx.cfg"));
    ASSERT_EQ(cfg.size(), sizeof saved);
    std::memcpy(&saved, cfg.data(), sizeof saved);
    EXPECT_EQ(saved.sndFlag & 0x1, 1) << "the refused audio key left audio on";
    expect_all_closed();
}

// KX-Q116J with two channels: each record start toggles the TV output; the view key cycles
// main, secondary, off, main, blanking and restoring the TV picture.
TEST_F(RecordMode, ViewCycleOnTwoChannelsAndTheTvOutputToggledAtEachStart) {
    SYSCFG settings = valid_settings();
    settings.reserved_1 = 3;
    prepare_device("KX-Q116J", 9, settings);
    const int result = run(
        "15 key view 0.3\n17 key view 0.3\n19 key view 0.3\n25 power off\n28 power on\n40 stop\n",
        10);
    EXPECT_EQ(result, 0);
    // Each read of a held key moves the cycle one step; "Off" blanks the TV picture, "Front"
    // shows it again.
    const char *cycle[] = {"Back", "Off", "Front"};
    std::vector<uint32_t> expected = {3};  // TV output on at the first start
    size_t steps = 0;
    for (const auto &line : lines()) {
        if (line != "Back" && line != "Off" && line != "Front")
            continue;
        EXPECT_EQ(line, cycle[steps % 3]) << "step " << steps;
        if (line != "Back")
            expected.push_back(line == "Off" ? 8 : 3);
        ++steps;
    }
    EXPECT_GE(steps, 3u);
    expected.push_back(0x2411);  // off at the second start
    EXPECT_EQ(register_values(0x01C70400), expected);
    EXPECT_EQ(register_values(0x01C70244), (std::vector<uint32_t>{14, 1}));
    expect_all_closed();
}

}  // namespace
