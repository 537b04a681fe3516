// DriveReplay as a user meets it, under the test's own Xvfb server: the password gate, the main
// window's size, skin, drag and close, an unattended run that only writes its notices, and the
// recording list with its preview.
#include <gtest/gtest.h>

#include <cstring>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/player/password_gate.h"
#include "desktop/player/recording_list.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using gui_test::Program;
using kxtest::TempDir;

constexpr char kWindowName[] = "Drive Replay";

std::string SettingsWithPassword(const char *password) {
    SYSCFG settings = player::DefaultSettings();
    std::memcpy(settings.pass, password, std::strlen(password));
    const auto bytes = cardformat::record_bytes(settings);
    return std::string(bytes.begin(), bytes.end());
}

// A run of DriveReplay on a fixture card with scratch configuration folders.
class DriveReplayRun : public ::testing::Test {
  protected:
    std::unique_ptr<Program> Start(const std::string &settings_file,
                                   std::vector<std::string> extra_args = {}) {
        card_.write(player::kSettingsFileName, settings_file);
        std::vector<std::string> args = {KX_DRIVEREPLAY_PATH};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return std::make_unique<Program>(
            args,
            std::vector<std::string>{
                "KX_DRIVES=" + card_.path().string(), "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                "XDG_DATA_HOME=" + (scratch_ / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
            scratch_ / "stderr.txt");
    }

    // Whether the check holds for what is on screen, waiting for the windows to paint.
    template <class Check>
    static bool Eventually(Check check) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    static xshot::RegionStats ScreenStats(const gui_test::Geometry &window, desktop::Rect region) {
        const auto shot = xshot::CaptureScreen(
            {window.x + region.x, window.y + region.y, region.width, region.height});
        return shot ? xshot::Stats(*shot, shot->bounds()) : xshot::RegionStats{};
    }

    // The password dialog once it is up, with the keyboard focus.
    static std::optional<std::string> FocusPasswordDialog() {
        const auto password = gui_test::WaitForWindowOfSize(kWindowName, 320, 182);
        if (!password || !gui_test::Xdotool({"windowfocus", "--sync", *password})) {
            return std::nullopt;
        }
        return password;
    }

    // Presses at (x, y), moves by (60, 20) in two steps and releases.
    static void Drag(int x, int y) {
        auto move = [](int to_x, int to_y) {
            ASSERT_TRUE(gui_test::Xdotool(
                {"mousemove", "--sync", std::to_string(to_x), std::to_string(to_y)}));
        };
        move(x, y);
        ASSERT_TRUE(gui_test::Xdotool({"mousedown", "1"}));
        move(x + 30, y + 10);
        move(x + 60, y + 20);
        ASSERT_TRUE(gui_test::Xdotool({"mouseup", "1"}));
    }

    TempDir card_;
    TempDir scratch_;
};

TEST_F(DriveReplayRun, PasswordOpensTheMainWindowWhichDragsAndCloses) {
    auto program = Start(SettingsWithPassword("abc123"));
    ASSERT_TRUE(program->started());

    const auto password = gui_test::WaitForWindowOfSize(kWindowName, 320, 182);
    ASSERT_TRUE(password) << program->StandardError();
    const auto dialog = gui_test::WindowGeometry(*password);
    ASSERT_TRUE(dialog);
    // The caption label's grey band and the background bitmap are on screen.
    EXPECT_TRUE(Eventually([&] {
        const auto caption = ScreenStats(*dialog, {40, 10, 200, 15});
        return caption.mean.r > 0x70 && caption.mean.r == caption.mean.b &&
               ScreenStats(*dialog, {0, 40, 320, 100}).non_black_share > 0.9;
    }));

    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", *password}));
    ASSERT_TRUE(gui_test::Xdotool({"type", "--delay", "20", "abc123"}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));

    const auto main_window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program->StandardError();
    const auto before = gui_test::WindowGeometry(*main_window);
    ASSERT_TRUE(before);
    // The skin: the title band is blue, the video area black, the control bar lit.
    EXPECT_TRUE(Eventually([&] {
        const auto title = ScreenStats(*before, {100, 5, 400, 30});
        return title.mean.b > title.mean.r + 40 &&
               ScreenStats(*before, {100, 100, 400, 300}).non_black_share < 0.05 &&
               ScreenStats(*before, {0, 650, 250, 60}).non_black_share > 0.9;
    }));
    // The seek bar (disabled: its empty channel) and the speed unit's green "km/h".
    EXPECT_TRUE(Eventually([&] {
        return ScreenStats(*before, {102, 626, 562, 18}).non_black_share > 0.9 &&
               ScreenStats(*before, {332, 673, 55, 33}).mean.g > 40;
    }));

    // A drag that starts on a control (the brightness slider's thumb) leaves the window where
    // it is; one on free client area (the video picture is not a control yet) moves it, so the
    // window ends up moved by the second drag alone.
    Drag(before->x + 399 + 23, before->y + 693 + 9);
    Drag(before->x + 600, before->y + 400);
    std::optional<gui_test::Geometry> after;
    // The drag moves in steps: wait for where the last one leaves the window.
    for (int tries = 0; tries < 150; ++tries) {
        after = gui_test::WindowGeometry(*main_window);
        if (after && after->x == before->x + 60 && after->y == before->y + 20) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before->x + 60);
    EXPECT_EQ(after->y, before->y + 20);

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

TEST_F(DriveReplayRun, WrongPasswordShowsItsNoticeInABoxAndTheDialogStays) {
    auto program = Start(SettingsWithPassword("abc123"));
    ASSERT_TRUE(program->started());
    const auto password = FocusPasswordDialog();
    ASSERT_TRUE(password) << program->StandardError();
    ASSERT_TRUE(gui_test::Xdotool({"type", "--delay", "20", "ABC123"}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));

    // The box comes up beside the dialog, and the notice is on standard error too.
    std::optional<std::string> box;
    ASSERT_TRUE(Eventually([&] {
        for (const auto &window : gui_test::WaitForWindows(kWindowName)) {
            if (window != *password) {
                box = window;
            }
        }
        return box.has_value();
    }));
    EXPECT_NE(program->StandardError().find(player::kTextWrongPassword), std::string::npos);
    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", *box}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));
    ASSERT_TRUE(Eventually([&] { return gui_test::WaitForWindows(kWindowName).size() == 1; }));

    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", *password}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Escape"}));
    EXPECT_EQ(program->WaitExit(), 1);
}

TEST_F(DriveReplayRun, EscapeOnThePasswordDialogEndsTheProgram) {
    auto program = Start(SettingsWithPassword("abc123"));
    ASSERT_TRUE(program->started());
    const auto password = FocusPasswordDialog();
    ASSERT_TRUE(password) << program->StandardError();
    ASSERT_TRUE(gui_test::Xdotool({"key", "Escape"}));
    EXPECT_EQ(program->WaitExit(), 1);
}

TEST_F(DriveReplayRun, UnattendedWrongSizeSettingsOnlyWritesTheNotice) {
    auto program = Start(std::string(93, '\0'), {"--unattended"});
    ASSERT_TRUE(program->started());
    const auto main_window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program->StandardError();
    EXPECT_EQ(gui_test::WaitForWindows(kWindowName).size(), 1u) << "no message box";
    EXPECT_NE(program->StandardError().find(player::kTextBadSettingsVersion), std::string::npos);
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

TEST_F(DriveReplayRun, UnattendedPasswordCardEndsWithStatusOne) {
    auto program = Start(SettingsWithPassword("abc123"), {"--unattended"});
    ASSERT_TRUE(program->started());
    EXPECT_EQ(program->WaitExit(), 1);
    EXPECT_NE(program->StandardError().find("password"), std::string::npos)
        << program->StandardError();
}

// Where lines of white list text lie: runs of rows with a bright pixel, as (first, last) pairs.
std::vector<std::pair<int, int>> TextBands(const desktop::Canvas &shot) {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < shot.height(); ++y) {
        bool lit = false;
        for (int x = 0; x < shot.width() && !lit; ++x) {
            const auto c = shot.pixel(x, y);
            lit = c.r > 128 && c.g > 128 && c.b > 128;
        }
        if (lit && (bands.empty() || bands.back().second != y - 1)) {
            bands.push_back({y, y});
        } else if (lit) {
            bands.back().second = y;
        }
    }
    return bands;
}

TEST_F(DriveReplayRun, RecordingListPreviewsARowAndRefusesAFileCutAfterListing) {
    fixtures::FixturePlan plan;
    plan.seconds = 2;
    const auto bytes = fixtures::make_recording(plan).bytes;
    const std::string older = "data/" + cardformat::recording_name(1, 1700000000, 0, "kx");
    const std::string newer = "data/" + cardformat::recording_name(2, 1700000100, 0, "kx");
    card_.write(older, std::string(bytes.begin(), bytes.end()));
    card_.write(newer, std::string(bytes.begin(), bytes.end()));
    auto program = Start(SettingsWithPassword(""), {"--unattended"});
    ASSERT_TRUE(program->started());
    const auto main_window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program->StandardError();
    const auto window = gui_test::WindowGeometry(*main_window);
    ASSERT_TRUE(window);

    // Both rows listed, newest first: two lines of text in the list.
    const desktop::Rect list = player::kRecordingListRect;
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(Eventually([&] {
        const auto shot =
            xshot::CaptureScreen({window->x + list.x, window->y + list.y, list.width, list.height});
        rows = shot ? TextBands(*shot) : rows;
        return rows.size() == 2;
    })) << program->StandardError();
    auto click_row = [&](size_t row) {
        const int y = window->y + list.y + (rows[row].first + rows[row].second) / 2;
        ASSERT_TRUE(gui_test::Xdotool(
            {"mousemove", "--sync", std::to_string(window->x + list.x + 40), std::to_string(y)}));
        ASSERT_TRUE(gui_test::Xdotool({"click", "1"}));
    };

    // The newer recording's preview: a 640 x 480 one fills 240 x 180 at (417, 63).
    const desktop::Rect preview{417 + 2, 63 + 2, 240 - 4, 180 - 4};
    const desktop::Rect left_of_preview{180, 100, 200, 100};
    click_row(0);
    EXPECT_TRUE(Eventually([&] {
        return ScreenStats(*window, preview).non_black_share > 0.9 &&
               ScreenStats(*window, left_of_preview).non_black_share < 0.05;
    })) << program->StandardError();

    // The card is pulled from under the older one: its preview is refused and hidden.
    std::filesystem::resize_file(card_ / older, 1000);
    click_row(1);
    EXPECT_TRUE(Eventually([&] {
        return program->StandardError().find(player::kTextInvalidKxFile) != std::string::npos &&
               ScreenStats(*window, preview).non_black_share < 0.05;
    })) << program->StandardError();
    EXPECT_EQ(gui_test::WaitForWindows(kWindowName).size(), 1u) << "no message box unattended";

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

}  // namespace
