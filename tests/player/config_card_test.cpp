// A settings file the settings dialog wrote, taken by the recorder: loadconfig reads it without a
// clamp, and a drive recorded on a board root prepared with it carries the dialog's zone, speed
// unit and vehicle text in its trailers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

#include "cardformat/byte_reader.h"
#include "desktop/player/config_model.h"
#include "desktop/player/password_gate.h"
#include "recorder/base/config.h"
#include "tests/recorder/program_spawn.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The settings file the dialog writes on a card that had none: opened, the user's choices
// made, OK.
std::string DialogWrittenFile() {
    kxtest::TempDir card;
    const std::string root = card.path().string() + "/";
    SYSCFG record = player::DefaultSettings();
    desktop::RecordingNotifier notifier;
    player::ConfigDialogModel model({&record, &root, &notifier, nullptr});
    EXPECT_TRUE(model.InitDialog());
    player::ConfigForm &form = model.form();
    form.time_zone = 13;
    form.speed_unit = 1;
    form.vehicle = "Test Car 7";
    form.password = form.password_again = "abc123";
    form.post_event_time = 1;
    form.event_storage = 1;
    form.shock_z = 8;
    form.trigger_volume = 4;
    form.security_led = true;
    EXPECT_TRUE(model.OnOK());
    EXPECT_TRUE(notifier.shown().empty());
    return kxtest::read_file(card / player::kSettingsFileName);
}

SYSCFG RecordOf(const std::string &bytes) {
    SYSCFG s{};
    EXPECT_TRUE(cardformat::read_record(
        std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), s));
    return s;
}

class DialogSettingsOnTheRecorder : public recordertest::RecorderTest {};

TEST_F(DialogSettingsOnTheRecorder, LoadconfigTakesTheFileWithoutAClamp) {
    const std::string file = DialogWrittenFile();
    ASSERT_EQ(file.size(), sizeof(SYSCFG));
    set_model("KX-Q118E", 5);
    write_card_file("_kx.cfg", file.data(), file.size());
    ASSERT_EQ(loadconfig(), 0);

    // Only the option bits this model forces differ.
    const uint32_t forced = OPT_CLOCK_OVERLAY | OPT_PARKING_MODE | OPT_SPEED_OVERLAY;
    SYSCFG expected = RecordOf(file);
    expected.options |= forced;
    const auto loaded = cardformat::record_bytes(g_system.config);
    const auto wanted = cardformat::record_bytes(expected);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), wanted.begin()));
    EXPECT_EQ(g_system.config.timezone, 13);
    EXPECT_EQ(g_system.timeshift.load(), 3600);
}

// Runs a program to its end with its output in `out`; the exit status, or -1.
int RunToEnd(const std::vector<std::string> &args, const fs::path &out) {
    const pid_t pid = recordertest::spawn_program(args, out);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DialogSettingsDrive, RecordingsCarryTheDialogsZoneSpeedUnitAndMemo) {
    const kxtest::TempDir dir("kx-dialog-drive");
    const fs::path root = dir.path() / "root";
    const std::string settings = dir.write("settings.cfg", DialogWrittenFile());
    ASSERT_EQ(RunToEnd({VESK_ROOT_TOOL, "--root", root.string(), "--settings", settings,
                        "--clock-start", "1700000000"},
                       dir.path() / "root.out"),
              0)
        << kxtest::read_file(dir.path() / "root.out");
    // Record mode starts about 10 s after power-up; the stop closes its recording.
    const std::string scenario = dir.write("scenario", "19 stop\n");
    ASSERT_EQ(RunToEnd({VESK_PROGRAM, "--root", root.string(), "--scenario", scenario,
                        "--time-scale", "10", "--encoder", "null"},
                       dir.path() / "vesk.out"),
              0)
        << kxtest::read_file(dir.path() / "vesk.out");

    int recordings = 0;
    for (const auto &entry : fs::recursive_directory_iterator(root / "mnt" / "mmc" / "data")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".kx") {
            continue;
        }
        ++recordings;
        const fs::path out = dir.path() / "kxcheck.out";
        EXPECT_EQ(RunToEnd({KXCHECK_PROGRAM, "--summary", entry.path().string()}, out), 0);
        const std::string summary = kxtest::read_file(out);
        for (const char *line : {"time_zone: 13 (UTC+01:00)\n", "sys_speedType: 1 (mile/h)\n",
                                 "memo: \"Test Car 7\"\n"}) {
            EXPECT_NE(summary.find(line), std::string::npos) << line << summary;
        }
    }
    EXPECT_GT(recordings, 0) << kxtest::read_file(dir.path() / "vesk.out");
}

}  // namespace
