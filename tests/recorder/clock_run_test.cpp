// Whole vesk runs about the clock and motion: the clock-setting screen from record mode and at
// power-up, its exit through the watchdog, the chip's time kept in the root for the next
// power-up, and motion while parked. Runs on the scaled clock with the null encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cardformat/names.h"
#include "platform/board/board.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

namespace fs = std::filesystem;
using kxtest::read_file;

constexpr int64_t kPowerUp = 1331845200;  // Thu 2012-03-15 21:00:00
// Time scale of the runs. The GPIO module's keys count the polls they are held for (a step
// on the clock screen 2 to 30, the clock key above 30), so a key's board time must hold enough
// polls on a loaded host and not too many on an idle one.
constexpr const char *kScale = "10";

std::string date_text(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm c{};
    gmtime_r(&t, &c);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M", &c);
    return text;
}

// One temporary root per test, prepared as a device with the given model and settings
// options, the board clock and the chip starting at kPowerUp.
class ClockRun : public recordertest::PreparedRootTest {
  protected:
    void prepare(const char *model, uint32_t options) {
        SYSCFG settings = recordertest::valid_settings();
        settings.options = options;
        prepare_device(model, 5, settings, 6, kPowerUp);
    }
    // Runs vesk with the scenario to its end; its exit status, or -1 when it did not end in
    // time (then killed).
    int run(const std::string &scenario, const char *scale = kScale) {
        return recordertest::wait_exit(
            spawn_on_root(VESK_PROGRAM,
                          {"--scenario", scenario_file(scenario), "--time-scale", scale}),
            60000);
    }
    int64_t kept_chip_time() const { return std::stoll(read_file(root_.root() / "rtc.time")); }
    std::vector<cardformat::RecordingName> recordings(std::string_view folder) const {
        std::vector<cardformat::RecordingName> names;
        for (const auto &e : fs::directory_iterator(card(std::string(folder)))) {
            const auto name = cardformat::parse_recording_name(e.path().filename().string());
            EXPECT_TRUE(name.has_value()) << e.path();
            if (name)
                names.push_back(*name);
        }
        std::sort(names.begin(), names.end(),
                  [](const auto &a, const auto &b) { return a.index < b.index; });
        return names;
    }
};

// The clock key held in record mode opens the screen; the module keys step the year up and
// the month down, the first key finishes: the chip is written, and the watchdog, no longer
// fed, restarts the board. The next power-up runs on the edited time.
TEST_F(ClockRun, ClockScreenFromRecordModeSetsTheChipForTheNextPowerUp) {
    prepare("TQ-Q112U", OPT_RTC_CLOCK);
    // Module keys count polls: the clock key needs more than 30, a step at most 30.
    const int status =
        run("7 key parking 5\n"   // the clock key
            "14 key parking 1\n"  // year + 1
            "16 key view 1\n"     // month
            "18 key audio 1\n"    // month - 1
            "20 key event 1\n"    // finish
            "90 stop\n");
    ASSERT_EQ(status, board::kExitWatchdogReset) << output();
    EXPECT_NE(output().find("board: watchdog reset"), std::string::npos);
    const int64_t kept = kept_chip_time();
    // Edited: 2013-02-15 21:00, then about 20 s of the watchdog's timeout.
    const int64_t edited = kPowerUp + (366 - 29) * 86400LL;
    EXPECT_GE(kept, edited + 20) << date_text(kept);
    EXPECT_LE(kept, edited + 40) << date_text(kept);
    const size_t first_run_lines = system_log().size();

    ASSERT_EQ(run("20 stop\n"), 0) << output();
    const auto log = system_log();
    ASSERT_GE(log.size(), first_run_lines + 2);
    EXPECT_EQ(log[first_run_lines + 1], "system started.");
    EXPECT_EQ(log[first_run_lines].rfind("Fri Feb 15 21:00:", 0), 0u) << log[first_run_lines];
    EXPECT_EQ(log[first_run_lines].substr(log[first_run_lines].size() - 5), " 2013")
        << log[first_run_lines];
    // The newest recording is the second run's (the first run's may be too short to keep).
    const auto names = recordings(cardformat::kNormalDir);
    ASSERT_FALSE(names.empty());
    EXPECT_FALSE(names.back().nogps);
    EXPECT_GE(names.back().time, kept);
    EXPECT_LE(names.back().time, kept + 10);
}

// The first key held at power-up opens the screen before record mode; the module is not
// loaded yet, so its keys change nothing and only the field selection moves. Finishing
// writes the chip's own time back.
TEST_F(ClockRun, ClockScreenAtPowerUpWritesTheTimeUnchanged) {
    prepare("TQ-Q112U", OPT_RTC_CLOCK);
    const int status =
        run("0 key event 8\n"  // held from power-up into the screen
            "9 key view 1\n"
            "11 key parking 1\n"
            "13 key audio 1\n"
            "15 key play 1\n"
            "17 key event 1\n"
            "90 stop\n");
    ASSERT_EQ(status, board::kExitWatchdogReset) << output();
    EXPECT_EQ(output().find("MAIN_TASK"), std::string::npos) << "record mode never started";
    // The time read when the screen opened, a few seconds after power-up, written back at
    // 17 s; then about 20 s of the watchdog's timeout.
    const int64_t kept = kept_chip_time();
    EXPECT_GE(kept, kPowerUp + 20) << date_text(kept);
    EXPECT_LE(kept, kPowerUp + 12 + 25) << date_text(kept);
}

// Parked with motion detection: a camera that starts moving is motion, and it starts an event
// recording; a still camera never does.
TEST_F(ClockRun, MotionWhileParkedStartsAnEventRecording) {
    const struct {
        const char *camera;  // the scenario's camera line once parked
        bool event;
    } cases[] = {{"20 camera moving\n", true}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.camera);
        prepare("KX-Q118E", OPT_MOTION_DETECT | OPT_PARKING_MODE | OPT_RTC_CLOCK);
        // Record mode starts some 10 s after power-up.
        ASSERT_EQ(run(std::string("0 camera still\n16 key parking 1\n") + c.camera + "28 stop\n"),
                  0)
            << output();
        ASSERT_NE(output().find("Parking mode START"), std::string::npos) << output();
        const fs::path events = card(std::string(cardformat::kEventDir));
        const auto names = fs::exists(events) ? recordings(cardformat::kEventDir)
                                              : std::vector<cardformat::RecordingName>{};
        if (!c.event) {
            EXPECT_TRUE(names.empty()) << output();
            continue;
        }
        ASSERT_FALSE(names.empty()) << output();
        const std::string out = output();
        EXPECT_LT(out.find("Parking mode START"), out.find("New file /mnt/mmc/data/event/"))
            << "the event began while parked";
        EXPECT_LE(names.front().time, kPowerUp + 28);
    }
}

}  // namespace
