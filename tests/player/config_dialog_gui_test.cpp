// DriveReplay's settings dialog as a user meets it, under the test's own Xvfb server: CFG opens
// it on the card's settings file, the user picks a time zone from the list, the speed unit and a
// password, and Confirm writes the file back with only those bytes changed; on a card whose
// settings file is a link to a file elsewhere, that file is neither shown nor written; a refused
// entry's message box leaves the dialog in front when it closes. Then every control of the
// dialog, set with the pointer and the keys in a few dialog runs of one program run, shows its
// new state and changes exactly its own field of the file; Cancel changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "cardformat/byte_reader.h"
#include "desktop/player/config_layout.h"
#include "desktop/player/config_model.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "tests/player/gui_harness.h"
#include "tests/support/same_pixels.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using gui_test::Program;
using kxtest::ChangedShare;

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
    Press({"mousemove", "--sync", std::to_string(window.x + x), std::to_string(window.y + y),
           "click", "1"});
}

// Clicks the main window's CFG button.
void ClickConfig(const gui_test::Geometry &main_window) {
    for (const auto &b : player::kButtons) {
        if (b.id == player::kButtonConfig) {
            ClickAt(main_window, b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
        }
    }
}

// DriveReplay started on the card (attended: the refusals show their boxes), its main window
// and geometry once it is up.
struct Started {
    std::unique_ptr<Program> program;
    std::string main_window;
    std::optional<gui_test::Geometry> main_geometry;
};
enum class Attended { No, Yes };
Started StartDriveReplay(const kxtest::TempDir &card, const kxtest::TempDir &scratch,
                         Attended attended = Attended::No) {
    Started started;
    std::vector<std::string> args = {KX_DRIVEREPLAY_PATH};
    std::vector<std::string> env = {
        "KX_DRIVES=" + card.path().string(), "XDG_CONFIG_HOME=" + (scratch / "config"),
        "XDG_DATA_HOME=" + (scratch / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"};
    if (attended == Attended::Yes) {
        env.push_back("XDG_RUNTIME_DIR=" + (scratch / "run"));
    } else {
        args.push_back("--unattended");
    }
    started.program = std::make_unique<Program>(args, env, scratch / "stderr.txt");
    EXPECT_TRUE(started.program->started());
    const auto main_window = gui_test::WaitForWindowOfSize(kMainWindowName, 919, 718);
    EXPECT_TRUE(main_window) << started.program->StandardError();
    started.main_geometry = main_window ? gui_test::WindowGeometry(*main_window) : std::nullopt;
    EXPECT_TRUE(started.main_geometry);
    if (started.main_geometry) {
        started.main_window = *main_window;
    }
    return started;
}

// CFG clicked; the settings dialog's geometry once it is up.
std::optional<gui_test::Geometry> OpenDialog(const gui_test::Geometry &main_window) {
    ClickConfig(main_window);
    const desktop::Rect size = player::kConfigDialogRect;
    const auto dialog_window =
        gui_test::WaitForWindowOfSize(player::kConfigDialogTitle, size.width, size.height);
    return dialog_window ? gui_test::WindowGeometry(*dialog_window) : std::nullopt;
}

// Whether the settings dialog shows.
bool DialogShown() {
    const auto windows =
        gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", player::kConfigDialogTitle});
    return windows && !windows->empty();
}

// DriveReplay started unattended on the card; CFG clicked; the settings dialog's geometry once
// it is up.
struct OpenedDialog : Started {
    std::optional<gui_test::Geometry> dialog;
};
OpenedDialog OpenSettingsDialog(const kxtest::TempDir &card, const kxtest::TempDir &scratch) {
    OpenedDialog opened;
    static_cast<Started &>(opened) = StartDriveReplay(card, scratch);
    if (!opened.main_geometry) {
        return opened;
    }
    opened.dialog = OpenDialog(*opened.main_geometry);
    EXPECT_TRUE(opened.dialog) << opened.program->StandardError();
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
    const Started started = StartDriveReplay(card, scratch, Attended::Yes);
    ASSERT_TRUE(started.main_geometry) << started.program->StandardError();
    Program &program = *started.program;
    const auto main_window = std::optional(started.main_window);
    const desktop::Rect cancel = player::ConfigControlRect(player::kConfigCancel);
    // Opened and left once first: a box without an owner then came up over the main window,
    // which it brought to the front when it closed.
    auto dialog = OpenDialog(*started.main_geometry);
    ASSERT_TRUE(dialog) << program.StandardError();
    ClickAt(*dialog, cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    ASSERT_TRUE(gui_test::Eventually([&] { return !DialogShown(); }));
    dialog = OpenDialog(*started.main_geometry);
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
    EXPECT_TRUE(gui_test::Eventually([&] { return !DialogShown(); }));
    EXPECT_EQ(kxtest::read_file(path), original);
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program.WaitExit(), 0) << program.StandardError();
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
    EXPECT_FALSE(DialogShown());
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
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(kxtest::read_file(outside), outside_file);
    EXPECT_TRUE(std::filesystem::is_symlink(card / player::kSettingsFileName));

    ClickControl(dialog, player::kConfigCancel);
    EXPECT_TRUE(gui_test::Eventually([] { return !DialogShown(); }));
    EXPECT_EQ(kxtest::read_file(outside), outside_file);
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(opened.main_window)));
    EXPECT_EQ(opened.program->WaitExit(), 0) << opened.program->StandardError();
}

// ---- every control of the dialog, each with the field it changes

// A SYSCFG's fields one per line, so that a failed comparison names the field.
std::string Fields(const SYSCFG &s) {
    std::ostringstream text;
    text << "videoRes " << s.videoRes << "\nPostEventTime " << s.PostEventTime << "\nGSX " << s.GSX
         << "\nGSY " << s.GSY << "\nGSZ " << s.GSZ << "\nalarm_speed " << s.alarm_speed
         << "\nsndFlag " << s.sndFlag << "\nsndVolume " << s.sndVolume << "\nEventVolume "
         << s.EventVolume << "\ntimezone " << s.timezone << "\nsummerTime " << s.summerTime
         << "\nunitType " << s.unitType << "\ncarType " << s.carType << "\ndefault_lcd_on "
         << s.default_lcd_on << "\noptions 0x" << std::hex << s.options << std::dec
         << "\nreserved_1 " << s.reserved_1 << "\nreserved_2 " << s.reserved_2 << "\nreserved_3 "
         << s.reserved_3 << "\npass";
    for (const uint8_t b : s.pass) {
        text << ' ' << int{b};
    }
    text << "\nmemo";
    for (const uint8_t b : s.memo) {
        text << ' ' << int{b};
    }
    text << "\nreserved_4 " << s.reserved_4 << '\n';
    return text.str();
}

SYSCFG RecordOf(const std::string &bytes) {
    SYSCFG s{};
    EXPECT_TRUE(cardformat::read_record(
        std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), s));
    return s;
}

void SetMemo(SYSCFG &s, std::string_view text) {
    std::memcpy(s.memo, text.data(), text.size());
    s.memo[text.size()] = 0;
}

void SetQuality(SYSCFG &s, int quality) {
    s.videoRes = static_cast<uint16_t>((s.videoRes & ~0x0E) | (quality << 1));
}

void SetResolution(SYSCFG &s, uint16_t mode) {
    s.videoRes = static_cast<uint16_t>((s.videoRes & 0x0E) | mode);
}

enum class Input {
    Click,  // a click at the control: a check, a radio button or a button
    Slide,  // a click on the slider, then Home and Right up to `value`
    Drag,   // the slider's knob dragged with the pointer to where `value` stands
    Pick,   // the list's button opens its rows; Home, Down to row `value`, Return
    Type,   // a click into the text, Ctrl+A, then `text` typed
};

// What a check or radio button shows after the step (before it, the other state, but for a
// button that stays checked); or that the control refuses the entry and looks as before.
enum class Shown { Nothing, Checked, Unchecked, StaysChecked, Refused };

struct Step {
    int control;
    Input input;
    int value;
    const char *text;
    Shown shown;
    void (*change)(SYSCFG &);  // what the step changes in the file, applied in order
};

struct Session {
    const char *name;
    int button;  // Confirm or Cancel
    std::vector<Step> steps;
    const char *key = "";  // pressed instead of the button's click: Return confirms, Escape cancels
};

// The file the sessions begin with: the fixture's, with its low battery level at 12.2/24.5 V.
std::string FirstFile() {
    SYSCFG s = RecordOf(SettingsFile());
    s.reserved_2 = 3;
    const auto bytes = cardformat::record_bytes(s);
    return std::string(bytes.begin(), bytes.end());
}

// Every session starts from what the one before wrote; each control is set to a value the file
// does not hold yet, so its own field must change. Within a session the steps touch different
// fields (or compose on one, as resolution and quality on videoRes).
std::vector<Session> Sessions() {
    using namespace player;
    constexpr auto C = Input::Click;
    constexpr Shown on = Shown::Checked, off = Shown::Unchecked, none = Shown::Nothing;
    return {
        {"turn on",
         kConfigConfirm,
         {
             {kConfigChannelRear, C, 0, "", on, [](SYSCFG &s) { s.reserved_1 = 2; }},
             {kConfigResolution720, C, 0, "", on, [](SYSCFG &s) { SetResolution(s, 16); }},
             {kConfigQualityNormal, C, 0, "", on, [](SYSCFG &s) { SetQuality(s, 2); }},
             {kConfigShockZ, Input::Slide, 8, "", none, [](SYSCFG &s) { s.GSZ = 8; }},
             {kConfigShockY, Input::Slide, 3, "", none, [](SYSCFG &s) { s.GSY = 3; }},
             {kConfigShockX, Input::Slide, 10, "", none, [](SYSCFG &s) { s.GSX = 10; }},
             {kConfigTriggerVolume, Input::Slide, 2, "", none, [](SYSCFG &s) { s.sndVolume = 2; }},
             {kConfigPostEventTime, Input::Pick, 3, "", none,
              [](SYSCFG &s) { s.PostEventTime = 3; }},
             {kConfigEventStorage, Input::Pick, 2, "", none, [](SYSCFG &s) { s.EventVolume = 2; }},
             {kConfigAudioOff, C, 0, "", on, [](SYSCFG &s) { s.sndFlag &= ~1; }},
             {kConfigEventSound, C, 0, "", on, [](SYSCFG &s) { s.sndFlag |= 2; }},
             {kConfigStartupSound, C, 0, "", on, [](SYSCFG &s) { s.sndFlag |= 4; }},
             {kConfigParkingSound, C, 0, "", on, [](SYSCFG &s) { s.sndFlag |= 8; }},
             {kConfigVehicle, Input::Type, 0, "Truck 42", none,
              [](SYSCFG &s) { SetMemo(s, "Truck 42"); }},
             {kConfigSecurityLed, C, 0, "", on, [](SYSCFG &s) { s.options |= OPT_SECURITY_LED; }},
             {kConfigAutoScreenOff, C, 0, "", on, [](SYSCFG &s) { s.options |= OPT_LCD_AUTO_OFF; }},
             // Unchecked, the alarm stores 0 whatever the edit holds.
             {kConfigAlarmSpeed, Input::Type, 0, "95", none, [](SYSCFG &) {}},
             {kConfigSpeedAlarm, C, 0, "", off, [](SYSCFG &s) { s.alarm_speed = 0; }},
             {kConfigBattery118, C, 0, "", on, [](SYSCFG &s) { s.reserved_2 = 1; }},
             {kConfigTimeZone, Input::Pick, 13, "", none, [](SYSCFG &s) { s.timezone = 13; }},
             {kConfigDaylightSaving, C, 0, "", on, [](SYSCFG &s) { s.summerTime = 1; }},
             {kConfigSpeedMph, C, 0, "", on, [](SYSCFG &s) { s.unitType = 1; }},
             {kConfigTruck, C, 0, "", on, [](SYSCFG &s) { s.carType = 1; }},
             // Password checking off: the edits no longer take keys and the stored bytes stay.
             {kConfigPasswordChecking, C, 0, "", off,
              [](SYSCFG &s) { s.options |= OPT_NO_PASSWORD; }},
             {kConfigPassword, Input::Type, 0, "qwerty", Shown::Refused, [](SYSCFG &) {}},
             {kConfigAutoParking, C, 0, "", on, [](SYSCFG &s) { s.options |= OPT_AUTO_PARKING; }},
             {kConfigMotionDetection, C, 0, "", on,
              [](SYSCFG &s) { s.options |= OPT_MOTION_DETECT; }},
         }},
        {"turn off",
         kConfigConfirm,
         {
             {kConfigChannelBoth, C, 0, "", on, [](SYSCFG &s) { s.reserved_1 = 3; }},
             {kConfigResolution960, C, 0, "", on, [](SYSCFG &s) { SetResolution(s, 1); }},
             {kConfigQualitySuperHigh, C, 0, "", on, [](SYSCFG &s) { SetQuality(s, 0); }},
             {kConfigShockZ, Input::Slide, 1, "", none, [](SYSCFG &s) { s.GSZ = 1; }},
             {kConfigShockX, Input::Slide, 5, "", none, [](SYSCFG &s) { s.GSX = 5; }},
             {kConfigTriggerVolume, Input::Slide, 10, "", none,
              [](SYSCFG &s) { s.sndVolume = 10; }},
             {kConfigPostEventTime, Input::Pick, 0, "", none,
              [](SYSCFG &s) { s.PostEventTime = 0; }},
             {kConfigEventStorage, Input::Pick, 3, "", none, [](SYSCFG &s) { s.EventVolume = 3; }},
             {kConfigAudioOn, C, 0, "", on, [](SYSCFG &s) { s.sndFlag |= 1; }},
             {kConfigEventSound, C, 0, "", off, [](SYSCFG &s) { s.sndFlag &= ~2; }},
             {kConfigStartupSound, C, 0, "", off, [](SYSCFG &s) { s.sndFlag &= ~4; }},
             {kConfigParkingSound, C, 0, "", off, [](SYSCFG &s) { s.sndFlag &= ~8; }},
             // Twenty characters are the most the field takes.
             {kConfigVehicle, Input::Type, 0, "ABCDEFGHIJ0123456789", none,
              [](SYSCFG &s) { SetMemo(s, "ABCDEFGHIJ0123456789"); }},
             {kConfigSecurityLed, C, 0, "", off, [](SYSCFG &s) { s.options &= ~OPT_SECURITY_LED; }},
             {kConfigAutoScreenOff, C, 0, "", off,
              [](SYSCFG &s) { s.options &= ~OPT_LCD_AUTO_OFF; }},
             {kConfigSpeedAlarm, C, 0, "", on, [](SYSCFG &) {}},
             // The edit takes digits only: the letter typed between them is refused.
             {kConfigAlarmSpeed, Input::Type, 0, "1a20", none,
              [](SYSCFG &s) { s.alarm_speed = 120; }},
             {kConfigBattery120, C, 0, "", on, [](SYSCFG &s) { s.reserved_2 = 2; }},
             {kConfigTimeZone, Input::Pick, 0, "", none, [](SYSCFG &s) { s.timezone = 0; }},
             {kConfigDaylightSaving, C, 0, "", off, [](SYSCFG &s) { s.summerTime = 0; }},
             {kConfigSpeedKmh, C, 0, "", on, [](SYSCFG &s) { s.unitType = 0; }},
             {kConfigCar, C, 0, "", on, [](SYSCFG &s) { s.carType = 0; }},
             {kConfigPasswordChecking, C, 0, "", on,
              [](SYSCFG &s) { s.options &= ~OPT_NO_PASSWORD; }},
             {kConfigPassword, Input::Type, 0, "Zq9xw1", none,
              [](SYSCFG &s) { std::memcpy(s.pass, "Zq9xw1\0\0", 8); }},
             {kConfigPasswordAgain, Input::Type, 0, "Zq9xw1", none, [](SYSCFG &) {}},
             {kConfigAutoParking, C, 0, "", off, [](SYSCFG &s) { s.options &= ~OPT_AUTO_PARKING; }},
             {kConfigMotionDetection, C, 0, "", off,
              [](SYSCFG &s) { s.options &= ~OPT_MOTION_DETECT; }},
         }},
        {"cancel",
         kConfigCancel,
         {
             {kConfigChannelFront, C, 0, "", on, [](SYSCFG &) {}},
             {kConfigQualityHigh, C, 0, "", on, [](SYSCFG &) {}},
             {kConfigBattery122, C, 0, "", on, [](SYSCFG &) {}},
             {kConfigShockY, Input::Slide, 9, "", none, [](SYSCFG &) {}},
             {kConfigEventStorage, Input::Pick, 1, "", none, [](SYSCFG &) {}},
             {kConfigVehicle, Input::Type, 0, "Bus 3", none, [](SYSCFG &) {}},
             {kConfigSecurityLed, C, 0, "", on, [](SYSCFG &) {}},
         }},
        {"the rest",
         kConfigConfirm,
         {
             {kConfigChannelFront, C, 0, "", on, [](SYSCFG &s) { s.reserved_1 = 1; }},
             {kConfigQualityHigh, C, 0, "", on, [](SYSCFG &s) { SetQuality(s, 1); }},
             {kConfigBattery122, C, 0, "", on, [](SYSCFG &s) { s.reserved_2 = 3; }},
             {kConfigTriggerVolume, Input::Drag, 7, "", none, [](SYSCFG &s) { s.sndVolume = 7; }},
             // The two-channel mode's button is always chosen and stands for no field.
             {kConfigTwoChannelMode, C, 0, "", Shown::StaysChecked, [](SYSCFG &) {}},
             // A zone typed that matches no row.
             {kConfigTimeZone, Input::Type, 0, "Mars", none, [](SYSCFG &s) { s.timezone = -1; }},
         }},
        {"battery off, Return",
         kConfigConfirm,
         {
             {kConfigBatteryOff, C, 0, "", on, [](SYSCFG &s) { s.reserved_2 = 0; }},
         },
         "Return"},
        {"Escape",
         kConfigCancel,
         {
             {kConfigTruck, C, 0, "", on, [](SYSCFG &) {}},
         },
         "Escape"},
    };
}

// The dialog's picture of an area of its client pixels.
std::optional<desktop::Canvas> Capture(const gui_test::Geometry &dialog, desktop::Rect area) {
    return xshot::CaptureScreen({dialog.x + area.x, dialog.y + area.y, area.width, area.height});
}

xshot::RegionStats StatsOf(const gui_test::Geometry &dialog, desktop::Rect area) {
    const auto shot = Capture(dialog, area);
    return shot ? xshot::Stats(*shot, shot->bounds()) : xshot::RegionStats{};
}

bool SameColour(const xshot::RegionStats &a, const xshot::RegionStats &b) {
    return std::abs(a.mean.r - b.mean.r) <= 2 && std::abs(a.mean.g - b.mean.g) <= 2 &&
           std::abs(a.mean.b - b.mean.b) <= 2;
}

// The area's picture once it stands still: the theme fades a control between its states.
xshot::RegionStats SteadyStats(const gui_test::Geometry &dialog, desktop::Rect area) {
    xshot::RegionStats last = StatsOf(dialog, area);
    gui_test::Eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const xshot::RegionStats now = StatsOf(dialog, area);
        const bool steady = now.mean == last.mean;
        last = now;
        return steady;
    });
    return last;
}

// How a check or radio button shows itself: chosen, its box at the left is filled with the
// theme's accent (blue); not chosen, the box is white. The theme fades between the two.
enum class Look { Chosen, NotChosen, Changing };
Look LookOf(const gui_test::Geometry &dialog, int control) {
    const desktop::Rect r = player::ConfigControlRect(control);
    const auto stats = StatsOf(dialog, {r.x, r.y, 20, r.height});
    const int blue = stats.mean.b - stats.mean.r;
    return blue > 45 ? Look::Chosen : blue < 10 ? Look::NotChosen : Look::Changing;
}

// A slider's knob is a disc 19 pixels across whose centre runs from 12 pixels inside one end of
// the slider to 12 pixels inside the other; the theme fills the trough with the accent colour
// from the left end up to the knob.
constexpr double kKnobEnd = 12.5;
constexpr double kKnobRadius = 9.5;

double KnobStep(const desktop::Rect &slider) {
    return (slider.width - 2 * kKnobEnd) / (player::kSliderHighest - player::kSliderLowest);
}

// Where the knob's centre stands for a value, in the dialog.
int KnobX(const desktop::Rect &slider, int value) {
    return slider.x + static_cast<int>(std::lround(kKnobEnd + (value - player::kSliderLowest) *
                                                                  KnobStep(slider)));
}

// The value a slider's knob stands at.
int ShownValue(const gui_test::Geometry &dialog, int control) {
    const desktop::Rect r = player::ConfigControlRect(control);
    const auto shot = Capture(dialog, r);
    if (!shot) {
        return 0;
    }
    int filled = 0;
    for (int x = 0; x < r.width; ++x) {
        const desktop::Colour c = shot->pixel(x, r.height / 2);
        filled += c.b > c.r + 100 ? 1 : 0;
    }
    const double centre = filled == 0 ? kKnobEnd : kKnobEnd + filled + kKnobRadius;
    return player::kSliderLowest + static_cast<int>(std::lround((centre - kKnobEnd) / KnobStep(r)));
}

// Opens a list's rows with its button, walks to the row with the keys and takes it; waits for
// the rows to show before the keys and to go before the next step.
void PickRow(const gui_test::Geometry &dialog, int control, int row) {
    const desktop::Rect r = player::ConfigControlRect(control);
    // The rows open over the dialog below the list (or around it): the strip below changes.
    const desktop::Rect below{r.x, r.bottom() + 4, r.width, 40};
    const auto before = SteadyStats(dialog, below);
    ClickAt(dialog, r.right() - 10, r.y + r.height / 2);
    ASSERT_TRUE(gui_test::Eventually([&] { return !SameColour(StatsOf(dialog, below), before); }))
        << "the rows of list " << control << " did not open";
    std::vector<std::string> keys = {"key", "Home"};
    for (int i = 0; i < row; ++i) {
        keys.push_back("Down");
    }
    keys.push_back("Return");
    Press(keys);
    ASSERT_TRUE(gui_test::Eventually([&] { return SameColour(StatsOf(dialog, below), before); }))
        << "the rows of list " << control << " did not close";
}

bool IsButton(int control) {
    return control == player::kConfigConfirm || control == player::kConfigCancel;
}

// Sets the step's control; for a refused entry, the control's picture before it.
std::optional<xshot::RegionStats> Apply(const gui_test::Geometry &dialog, const Step &step) {
    const desktop::Rect r = player::ConfigControlRect(step.control);
    std::optional<xshot::RegionStats> picture_before;
    if (step.shown == Shown::Refused) {
        picture_before = SteadyStats(dialog, r);
    }
    const Look after = step.shown == Shown::Unchecked ? Look::NotChosen : Look::Chosen;
    if (step.shown != Shown::Nothing && step.shown != Shown::Refused) {
        const Look before = step.shown == Shown::Checked ? Look::NotChosen : Look::Chosen;
        EXPECT_TRUE(gui_test::Eventually([&] { return LookOf(dialog, step.control) == before; }))
            << "control " << step.control << " before the click";
    }
    switch (step.input) {
        case Input::Click:
            // A check or radio button at its box, a button in its middle.
            ClickAt(dialog, IsButton(step.control) ? r.x + r.width / 2 : r.x + 8,
                    r.y + r.height / 2);
            break;
        case Input::Slide:
        case Input::Drag: {
            if (step.input == Input::Slide) {
                ClickAt(dialog, r.x + r.width / 2, r.y + r.height / 2);
                std::vector<std::string> keys = {"key", "Home"};
                for (int i = 1; i < step.value; ++i) {
                    keys.push_back("Right");
                }
                Press(keys);
            } else {
                const std::string y = std::to_string(dialog.y + r.y + r.height / 2);
                Press({"mousemove", "--sync",
                       std::to_string(dialog.x + KnobX(r, ShownValue(dialog, step.control))), y,
                       "mousedown", "1"});
                Press({"mousemove", "--sync", std::to_string(dialog.x + KnobX(r, step.value)), y,
                       "mouseup", "1"});
            }
            EXPECT_TRUE(gui_test::Eventually([&] {
                return ShownValue(dialog, step.control) == step.value;
            })) << "slider "
                << step.control << " shows " << ShownValue(dialog, step.control);
            break;
        }
        case Input::Pick:
            PickRow(dialog, step.control, step.value);
            break;
        case Input::Type:
            ClickAt(dialog, r.x + r.width / 3, r.y + r.height / 2);
            Press({"key", "ctrl+a"});
            Press({"type", "--delay", "20", step.text});
            break;
    }
    if (step.shown != Shown::Nothing && step.shown != Shown::Refused) {
        EXPECT_TRUE(gui_test::Eventually([&] { return LookOf(dialog, step.control) == after; }))
            << "control " << step.control << " does not show itself "
            << (after == Look::Chosen ? "checked" : "unchecked");
    }
    return picture_before;
}

// One program run: CFG opens the dialog for each session, the steps set their controls with
// the pointer and the keys, Confirm or Cancel (or Return or Escape) ends it, and the card's file
// then holds exactly the session's changes (Cancel: none).
TEST(ConfigDialogRun, EveryControlChangesItsOwnFieldUnderRealInput) {
    kxtest::TempDir card;
    kxtest::TempDir scratch;
    const std::string path = card.write(player::kSettingsFileName, FirstFile());
    const Started started = StartDriveReplay(card, scratch);
    ASSERT_TRUE(started.main_geometry) << started.program->StandardError();
    Program &program = *started.program;

    for (const Session &session : Sessions()) {
        SCOPED_TRACE(session.name);
        const std::string before = kxtest::read_file(path);
        const auto dialog = OpenDialog(*started.main_geometry);
        ASSERT_TRUE(dialog) << program.StandardError();

        SYSCFG expected = RecordOf(before);
        std::vector<std::pair<int, xshot::RegionStats>> refused;
        for (const Step &step : session.steps) {
            SCOPED_TRACE("control " + std::to_string(step.control));
            if (const auto picture = Apply(*dialog, step)) {
                refused.emplace_back(step.control, *picture);
            }
            step.change(expected);
        }
        // The steps after a refused entry waited for their own pictures, so its keys are long
        // handled: had the control taken them, its picture would show them.
        for (const auto &[control, picture] : refused) {
            EXPECT_TRUE(SameColour(StatsOf(*dialog, player::ConfigControlRect(control)), picture))
                << "control " << control << " took the entry";
        }
        if (*session.key != '\0') {
            Press({"key", session.key});
        } else {
            Apply(*dialog, {session.button, Input::Click, 0, "", Shown::Nothing, [](SYSCFG &) {}});
        }
        ASSERT_TRUE(gui_test::Eventually([] { return !DialogShown(); }))
            << "the dialog stayed open\n"
            << program.StandardError();
        const std::string written = kxtest::read_file(path);
        ASSERT_EQ(written.size(), sizeof(SYSCFG));
        EXPECT_EQ(Fields(RecordOf(written)), Fields(expected));
    }
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(started.main_window)));
    EXPECT_EQ(program.WaitExit(), 0) << program.StandardError();
}

}  // namespace
