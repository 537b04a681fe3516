// DriveReplay's settings dialog as a user meets it, under the test's own Xvfb server: CFG opens
// it on the card's settings file, the user picks a time zone from the list, the speed unit and a
// password, and Confirm writes the file back with only those bytes changed; a refused entry's
// message box leaves the dialog in front when it closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "cardformat/byte_reader.h"
#include "desktop/player/config_layout.h"
#include "desktop/player/config_model.h"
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

// The share of pixels that differ between two pictures of the same size (1 when they differ in
// size).
double ChangedShare(const desktop::Canvas &a, const desktop::Canvas &b) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() * a.height() == 0) {
        return 1;
    }
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / (a.width() * a.height());
}

desktop::Canvas Shot(const gui_test::Geometry &g) {
    auto shot = xshot::CaptureScreen({g.x, g.y, g.width, g.height});
    return shot ? std::move(*shot) : desktop::Canvas();
}

// Two passwords that differ are refused with a message box; once the box is dismissed by its
// key, the settings dialog is in front of the main window again and takes the next click.
TEST(ConfigDialogRun, RefusedEntryLeavesTheDialogInFrontAfterTheMessageBox) {
    kxtest::TempDir card;
    kxtest::TempDir scratch;
    const std::string original = SettingsFile();
    const std::string path = card.write(player::kSettingsFileName, original);
    // Attended, so the refusal shows its box.
    Program program({KX_DRIVEREPLAY_PATH},
                    {"KX_DRIVES=" + card.path().string(), "XDG_CONFIG_HOME=" + (scratch / "config"),
                     "XDG_DATA_HOME=" + (scratch / "data"), "XDG_RUNTIME_DIR=" + (scratch / "run"),
                     "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
                    scratch / "stderr.txt");
    ASSERT_TRUE(program.started());
    const auto main_window = gui_test::WaitForWindowOfSize(kMainWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program.StandardError();
    const auto main_geometry = gui_test::WindowGeometry(*main_window);
    ASSERT_TRUE(main_geometry);
    const desktop::Rect cancel = player::ConfigControlRect(player::kConfigCancel);
    const auto dialog_shown = [] {
        const auto found = gui_test::Run(
            {"xdotool", "search", "--onlyvisible", "--name", player::kConfigDialogTitle});
        return found && !found->empty();
    };
    // CFG, and the dialog's place once it is up.
    const auto open_dialog = [&]() -> std::optional<gui_test::Geometry> {
        for (const auto &b : player::kButtons) {
            if (b.id == player::kButtonConfig) {
                ClickAt(*main_geometry, b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
            }
        }
        const desktop::Rect size = player::kConfigDialogRect;
        const auto window =
            gui_test::WaitForWindowOfSize(player::kConfigDialogTitle, size.width, size.height);
        return window ? gui_test::WindowGeometry(*window) : std::nullopt;
    };
    // Opened and left once first: a box without an owner then came up over the main window,
    // which it brought to the front when it closed.
    auto dialog = open_dialog();
    ASSERT_TRUE(dialog) << program.StandardError();
    ClickAt(*dialog, cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    ASSERT_TRUE(gui_test::Eventually([&] { return !dialog_shown(); }));
    dialog = open_dialog();
    ASSERT_TRUE(dialog) << program.StandardError();

    int typed = 0;
    for (const int edit : {player::kConfigPassword, player::kConfigPasswordAgain}) {
        const desktop::Rect r = player::ConfigControlRect(edit);
        ClickAt(*dialog, r.x + r.width / 2, r.y + r.height / 2);
        Press({"type", "--delay", "20", typed++ == 0 ? "abc123" : "abc124"});
    }
    // What the dialog shows before the refusal, the pointer resting on Confirm.
    const desktop::Rect confirm = player::ConfigControlRect(player::kConfigConfirm);
    Press({"mousemove", "--sync", std::to_string(dialog->x + confirm.x + confirm.width / 2),
           std::to_string(dialog->y + confirm.y + confirm.height / 2)});
    desktop::Canvas shown;
    ASSERT_TRUE(gui_test::Eventually([&] {
        const desktop::Canvas earlier = Shot(*dialog);
        shown = Shot(*dialog);
        return ChangedShare(earlier, shown) == 0;
    }));
    Press({"click", "1"});

    // The box: a window of the program's title that is not the main window.
    std::optional<std::string> box;
    const auto box_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!box && std::chrono::steady_clock::now() < box_deadline) {
        for (const auto &w : gui_test::WaitForWindows(kMainWindowName)) {
            box = w != *main_window ? std::optional(w) : box;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(box) << program.StandardError();
    EXPECT_NE(program.StandardError().find(
                  player::ConfigRefusalText(player::ConfigRefusal::PasswordMismatch)),
              std::string::npos)
        << program.StandardError();
    Press({"key", "Return"});
    ASSERT_TRUE(gui_test::Eventually(
        [&] { return gui_test::WaitForWindows(kMainWindowName).size() == 1; }));

    // The dialog, not the main window, shows in its place.
    double changed = 1;
    EXPECT_TRUE(gui_test::Eventually([&] {
        changed = ChangedShare(shown, Shot(*dialog));
        return changed < 0.02;
    })) << changed;
    // Cancel takes the click: the dialog ends and the file is as it was.
    ClickAt(*dialog, cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    EXPECT_TRUE(gui_test::Eventually([&] { return !dialog_shown(); }));
    EXPECT_EQ(kxtest::read_file(path), original);
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program.WaitExit(), 0) << program.StandardError();
}

TEST(ConfigDialogRun, ConfirmWritesOnlyTheChosenZoneUnitAndPassword) {
    kxtest::TempDir card;
    kxtest::TempDir scratch;
    const std::string original = SettingsFile();
    const std::string path = card.write(player::kSettingsFileName, original);
    Program program({KX_DRIVEREPLAY_PATH, "--unattended"},
                    {"KX_DRIVES=" + card.path().string(), "XDG_CONFIG_HOME=" + (scratch / "config"),
                     "XDG_DATA_HOME=" + (scratch / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
                    scratch / "stderr.txt");
    ASSERT_TRUE(program.started());
    const auto main_window = gui_test::WaitForWindowOfSize(kMainWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program.StandardError();
    const auto main_geometry = gui_test::WindowGeometry(*main_window);
    ASSERT_TRUE(main_geometry);

    for (const auto &b : player::kButtons) {
        if (b.id == player::kButtonConfig) {
            ClickAt(*main_geometry, b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
        }
    }
    const desktop::Rect size = player::kConfigDialogRect;
    const auto dialog_window =
        gui_test::WaitForWindowOfSize(player::kConfigDialogTitle, size.width, size.height);
    ASSERT_TRUE(dialog_window) << program.StandardError();
    const auto dialog = gui_test::WindowGeometry(*dialog_window);
    ASSERT_TRUE(dialog);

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
        const desktop::Rect r = player::ConfigControlRect(edit);
        ClickAt(*dialog, r.x + r.width / 2, r.y + r.height / 2);
        Press({"type", "--delay", "20", "abc123"});
    }
    const desktop::Rect confirm = player::ConfigControlRect(player::kConfigConfirm);
    ClickAt(*dialog, confirm.x + confirm.width / 2, confirm.y + confirm.height / 2);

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

}  // namespace
