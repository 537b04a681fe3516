// DriveReplay's settings dialog as a user meets it, under the test's own Xvfb server: CFG opens
// it on the card's settings file, the user picks a time zone from the list, the speed unit and a
// password, and Confirm writes the file back with only those bytes changed; on a card whose
// settings file is a link to a file elsewhere, that file is neither shown nor written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "cardformat/byte_reader.h"
#include "desktop/player/config_layout.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "tests/player/gui_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using gui_test::Program;

constexpr char kMainWindowName[] = "^Drive Replay$";

// A settings file as OK writes it (channels and video mode set, the vehicle text terminated),
// with no password yet, so the program asks for none.
std::string SettingsFile() {
    SYSCFG s = player::DefaultSettings();
    s.videoRes = 1 | (1 << 1);
    s.reserved_1 = 1;
    s.PostEventTime = 1;
    s.EventVolume = 1;
    s.sndVolume = 5;
    s.options = OPT_GPS_LOG;
    std::memset(s.memo, 0, sizeof s.memo);
    std::memcpy(s.memo, "Car 1", 5);
    const auto bytes = cardformat::record_bytes(s);
    return std::string(bytes.begin(), bytes.end());
}

// The offsets where two files differ, as `cmp -l` lists them (from 0 here).
std::vector<size_t> DifferingBytes(const std::string &a, const std::string &b) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
            offsets.push_back(i);
        }
    }
    return offsets;
}

void Press(const std::vector<std::string> &args) {
    ASSERT_TRUE(gui_test::Xdotool(args)) << args.front();
}

// Clicks at a point of a window's client area.
void ClickAt(const gui_test::Geometry &window, int x, int y) {
    Press({"mousemove", "--sync", std::to_string(window.x + x), std::to_string(window.y + y)});
    Press({"click", "1"});
}

// DriveReplay started unattended on the card; CFG clicked; the settings dialog's window and
// geometry once it is up.
struct OpenedDialog {
    std::unique_ptr<Program> program;
    std::string main_window;
    std::optional<gui_test::Geometry> dialog;
};
OpenedDialog OpenSettingsDialog(const kxtest::TempDir &card, const kxtest::TempDir &scratch) {
    OpenedDialog opened;
    opened.program = std::make_unique<Program>(
        std::vector<std::string>{KX_DRIVEREPLAY_PATH, "--unattended"},
        std::vector<std::string>{
            "KX_DRIVES=" + card.path().string(), "XDG_CONFIG_HOME=" + (scratch / "config"),
            "XDG_DATA_HOME=" + (scratch / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
        scratch / "stderr.txt");
    EXPECT_TRUE(opened.program->started());
    const auto main_window = gui_test::WaitForWindowOfSize(kMainWindowName, 919, 718);
    EXPECT_TRUE(main_window) << opened.program->StandardError();
    const auto main_geometry = main_window ? gui_test::WindowGeometry(*main_window) : std::nullopt;
    if (!main_geometry) {
        return opened;
    }
    opened.main_window = *main_window;
    for (const auto &b : player::kButtons) {
        if (b.id == player::kButtonConfig) {
            ClickAt(*main_geometry, b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
        }
    }
    const desktop::Rect size = player::kConfigDialogRect;
    const auto dialog_window =
        gui_test::WaitForWindowOfSize(player::kConfigDialogTitle, size.width, size.height);
    EXPECT_TRUE(dialog_window) << opened.program->StandardError();
    if (dialog_window) {
        opened.dialog = gui_test::WindowGeometry(*dialog_window);
    }
    return opened;
}

void ClickControl(const gui_test::Geometry &dialog, int id) {
    const desktop::Rect r = player::ConfigControlRect(id);
    ClickAt(dialog, r.x + r.width / 2, r.y + r.height / 2);
}

// Whether a radio button shows as chosen: its round mark is filled with the theme's blue.
bool Chosen(const gui_test::Geometry &dialog, int id) {
    const desktop::Rect r = player::ConfigControlRect(id);
    const auto shot = xshot::CaptureScreen({dialog.x + r.x, dialog.y + r.y, r.height, r.height});
    if (!shot) {
        return false;
    }
    int blue = 0;
    for (int y = 0; y < shot->height(); ++y) {
        for (int x = 0; x < shot->width(); ++x) {
            const auto c = shot->pixel(x, y);
            blue += c.b > 150 && c.b > c.r + 80 ? 1 : 0;
        }
    }
    return blue > 10;
}

TEST(ConfigDialogRun, ConfirmWritesOnlyTheChosenZoneUnitAndPassword) {
    kxtest::TempDir card;
    kxtest::TempDir scratch;
    const std::string original = SettingsFile();
    const std::string path = card.write(player::kSettingsFileName, original);
    OpenedDialog opened = OpenSettingsDialog(card, scratch);
    ASSERT_TRUE(opened.dialog) << opened.program->StandardError();
    const auto dialog = opened.dialog;
    Program &program = *opened.program;
    const auto main_window = std::optional(opened.main_window);

    // The zone list's button opens its rows; the first row, then 13 rows down.
    const desktop::Rect zone = player::ConfigControlRect(player::kConfigTimeZone);
    ClickAt(*dialog, zone.x + zone.width - 10, zone.y + zone.height / 2);
    // The rows are up once the one under the pointer is lit.
    const auto lit = [&] {
        const auto shot =
            xshot::CaptureScreen({dialog->x + zone.x, dialog->y + zone.y, zone.width, zone.height});
        const auto stats = shot ? xshot::Stats(*shot, shot->bounds()) : xshot::RegionStats{};
        return stats.mean.b > stats.mean.r + 40;
    };
    const auto popup_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lit() && std::chrono::steady_clock::now() < popup_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(lit()) << "the zone list's rows did not open";
    Press({"key", "Home"});
    for (int row = 0; row < 13; ++row) {
        Press({"key", "Down"});
    }
    Press({"key", "Return"});

    const desktop::Rect mph = player::ConfigControlRect(player::kConfigSpeedMph);
    ClickAt(*dialog, mph.x + 8, mph.y + mph.height / 2);
    for (const int edit : {player::kConfigPassword, player::kConfigPasswordAgain}) {
        ClickControl(*dialog, edit);
        Press({"type", "--delay", "20", "abc123"});
    }
    ClickControl(*dialog, player::kConfigConfirm);

    std::string written = original;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (written == original && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        written = kxtest::read_file(path);
    }
    // timezone 21 -> 13 (offset 18), unitType 0 -> 1 (offset 22), "abc123" at offset 38.
    EXPECT_EQ(DifferingBytes(original, written),
              (std::vector<size_t>{18, 22, 38, 39, 40, 41, 42, 43}))
        << program.StandardError();
    SYSCFG stored{};
    ASSERT_TRUE(cardformat::read_record(
        std::span(reinterpret_cast<const uint8_t *>(written.data()), written.size()), stored));
    EXPECT_EQ(stored.timezone, 13);
    EXPECT_EQ(stored.unitType, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stored.pass), 8),
              std::string("abc123\0\0", 8));

    // The dialog ended; the main window is still there and closes as usual.
    const auto still =
        gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", player::kConfigDialogTitle});
    EXPECT_FALSE(still && !still->empty());
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program.WaitExit(), 0) << program.StandardError();
}

// The card's settings name is a link to a settings file elsewhere on the computer: CFG shows the
// program's own record (Km/h and Car), not that file's (Mile/h and Truck / Bus), and Confirm is
// refused with the opening message while that file stays byte for byte as it was.
TEST(ConfigDialogRun, ALinkedSettingsFileIsNeitherShownNorWritten) {
    kxtest::TempDir card;
    kxtest::TempDir scratch;
    kxtest::TempDir elsewhere;
    SYSCFG outside_record = player::DefaultSettings();
    outside_record.unitType = 1;
    outside_record.carType = 1;
    outside_record.options = OPT_NO_PASSWORD;
    const auto outside_bytes = cardformat::record_bytes(outside_record);
    const std::string outside_file(outside_bytes.begin(), outside_bytes.end());
    const std::string outside = elsewhere.write("settings.cfg", outside_file);
    std::filesystem::create_symlink(outside, card / player::kSettingsFileName);

    OpenedDialog opened = OpenSettingsDialog(card, scratch);
    ASSERT_TRUE(opened.dialog) << opened.program->StandardError();
    const gui_test::Geometry &dialog = *opened.dialog;
    EXPECT_TRUE(gui_test::Eventually([&] {
        return Chosen(dialog, player::kConfigSpeedKmh) && Chosen(dialog, player::kConfigCar);
    })) << "the dialog does not show the program's own record";
    EXPECT_FALSE(Chosen(dialog, player::kConfigSpeedMph));
    EXPECT_FALSE(Chosen(dialog, player::kConfigTruck));

    for (const int edit : {player::kConfigPassword, player::kConfigPasswordAgain}) {
        ClickControl(dialog, edit);
        Press({"type", "--delay", "20", "abc123"});
    }
    ClickControl(dialog, player::kConfigConfirm);
    constexpr char kOpening[] = "Error on opening the config file. Please check it out again.";
    EXPECT_TRUE(gui_test::Eventually([&] {
        return opened.program->StandardError().find(kOpening) != std::string::npos;
    })) << opened.program->StandardError();
    // The dialog stays open; the file the link leads to is untouched, and the link is still one.
    const auto still =
        gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", player::kConfigDialogTitle});
    EXPECT_TRUE(still && !still->empty());
    EXPECT_EQ(kxtest::read_file(outside), outside_file);
    EXPECT_TRUE(std::filesystem::is_symlink(card / player::kSettingsFileName));

    ClickControl(dialog, player::kConfigCancel);
    EXPECT_TRUE(gui_test::Eventually([&] {
        const auto shown = gui_test::Run(
            {"xdotool", "search", "--onlyvisible", "--name", player::kConfigDialogTitle});
        return !shown || shown->empty();
    }));
    EXPECT_EQ(kxtest::read_file(outside), outside_file);
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(opened.main_window)));
    EXPECT_EQ(opened.program->WaitExit(), 0) << opened.program->StandardError();
}

}  // namespace
