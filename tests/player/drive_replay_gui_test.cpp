// DriveReplay as a user meets it, under the test's own Xvfb server: the password gate, the main
// window's size, skin, drag and close, an unattended run that only writes its notices, and the
// recording list with its preview.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/player/avi_layout.h"
#include "desktop/player/info_views.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "desktop/player/recording_list.h"
#include "desktop/ui/controls/info_views_model.h"
#include "desktop/ui/controls/static_model.h"
#include "desktop/ui/dialog_units.h"
#include "tests/fixtures/damaged_start.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/artwork_bitmaps.h"
#include "tests/player/gui_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/media_probe.h"
#include "tests/support/same_pixels.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using gui_test::Listed;
using gui_test::NewWindow;
using gui_test::Program;
using gui_test::ShownWindows;
using kxtest::ChangedShare;
using kxtest::ClosedAvi;
using kxtest::TempDir;

constexpr char kWindowName[] = "Drive Replay";
constexpr int kPlayStartSeconds = 20;

std::string SettingsWithPassword(const char *password) {
    SYSCFG settings = player::DefaultSettings();
    std::memcpy(settings.pass, password, std::strlen(password));
    const auto bytes = cardformat::record_bytes(settings);
    return std::string(bytes.begin(), bytes.end());
}

// The list's text bands once n rows are listed (empty after the limit).
std::vector<std::pair<int, int>> ListedRows(const gui_test::Geometry &window, size_t n,
                                            int seconds = gui_test::kPaintWaitSeconds);
// Double-clicks a row of the recording list (rows: the text bands ListedRows found).
void DoubleClickRow(const gui_test::Geometry &window, const std::vector<std::pair<int, int>> &rows,
                    size_t row);

// A run of DriveReplay on a fixture card with scratch configuration folders.
class DriveReplayRun : public ::testing::Test {
  protected:
    std::unique_ptr<Program> Start(const std::string &settings_file,
                                   std::vector<std::string> extra_args = {},
                                   std::vector<std::string> extra_env = {}) {
        card_.write(player::kSettingsFileName, settings_file);
        // The map's connection test goes to a dead loopback port unless the test set one.
        if (!std::filesystem::exists(scratch_ / "config/kx/DriveReplay.ini")) {
            scratch_.write("config/kx/DriveReplay.ini",
                           "[Map]\nConnectionTestAddress=http://127.0.0.1:9/\n");
        }
        std::vector<std::string> args = {KX_DRIVEREPLAY_PATH};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<std::string> env = {"KX_DRIVES=" + card_.path().string(),
                                        "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                                        "XDG_DATA_HOME=" + (scratch_ / "data"),
                                        "XDG_CACHE_HOME=" + (scratch_ / "cache"),
                                        "GTK_A11Y=none",
                                        "NO_AT_BRIDGE=1"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return std::make_unique<Program>(args, env, scratch_ / "stderr.txt");
    }

    // Recordings on the card, oldest first (the newest is listed first), DriveReplay started
    // unattended on it: the main window and its geometry once it is up.
    struct Started {
        std::unique_ptr<Program> program;
        std::string window;
        gui_test::Geometry geometry;
        std::vector<std::pair<int, int>> rows;  // once listed
    };
    Started StartWithRecordings(const std::vector<uint8_t> &older,
                                const std::vector<uint8_t> &newer) {
        return StartWithCard({older, newer});
    }
    Started StartWithCard(const std::vector<std::vector<uint8_t>> &recordings) {
        for (size_t i = 0; i < recordings.size(); ++i) {
            card_.write(RecordingPath(i), std::string(recordings[i].begin(), recordings[i].end()));
        }
        Started s;
        s.program = Start(SettingsWithPassword(""), {"--unattended"});
        EXPECT_TRUE(s.program->started());
        const auto window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
        EXPECT_TRUE(window) << s.program->StandardError();
        const auto geometry = window ? gui_test::WindowGeometry(*window) : std::nullopt;
        EXPECT_TRUE(geometry);
        if (geometry) {
            s.window = *window;
            s.geometry = *geometry;
        }
        return s;
    }
    // Started as StartWithRecordings, with the two rows listed and one of them double-clicked.
    void StartAndPlayRow(Started &started, const std::vector<uint8_t> &older,
                         const std::vector<uint8_t> &newer, size_t row) {
        started = StartWithRecordings(older, newer);
        ASSERT_FALSE(started.window.empty());
        started.rows = ListedRows(started.geometry, 2);
        ASSERT_EQ(started.rows.size(), 2u) << started.program->StandardError();
        DoubleClickRow(started.geometry, started.rows, row);
    }
    // The card path of the i-th recording, oldest first.
    static std::string RecordingPath(size_t i) {
        const auto n = static_cast<uint32_t>(i);
        return "data/" + cardformat::recording_name(n + 1, 1700000000 + 100 * n, 0, "kx");
    }
    const std::string kOlderRecording = RecordingPath(0);
    const std::string kNewerRecording = RecordingPath(1);

    // Whether the check holds for what is on screen, waiting for the windows to paint.
    template <class Check>
    static bool Eventually(Check check, int seconds = gui_test::kPaintWaitSeconds) {
        return gui_test::Eventually(check, seconds);
    }

    static xshot::RegionStats ScreenStats(const gui_test::Geometry &window, desktop::Rect region) {
        const auto shot = Shot(window, region);
        return shot.valid() ? xshot::Stats(shot, shot.bounds()) : xshot::RegionStats{};
    }
    // Whether a row of the recording list (rows: the text bands ListedRows found) shows the
    // selection's blue band.
    static bool RowSelected(const gui_test::Geometry &window,
                            const std::vector<std::pair<int, int>> &rows, size_t row) {
        const desktop::Rect list = player::kRecordingListRect;
        const auto band = ScreenStats(window, {list.x + 4, list.y + rows[row].first, 100,
                                               rows[row].second - rows[row].first + 1});
        return band.mean.b > band.mean.r + 40;
    }
    static desktop::Canvas Shot(const gui_test::Geometry &window, desktop::Rect region) {
        auto shot = xshot::CaptureScreen(
            {window.x + region.x, window.y + region.y, region.width, region.height});
        return shot ? std::move(*shot) : desktop::Canvas();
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
    // The program's first-fix socket goes into the scratch folder.
    kxtest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_ / "runtime"};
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
    // it is; one on free client area (or on the video picture, which leaves an unzoomed press to
    // the window) moves it, so the window ends up moved by the second drag alone.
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
std::vector<std::pair<int, int>> TextBands(const desktop::Canvas &shot);

// The list's text bands once n rows are listed (empty after the limit).
std::vector<std::pair<int, int>> ListedRows(const gui_test::Geometry &window, size_t n,
                                            int seconds) {
    const desktop::Rect list = player::kRecordingListRect;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto shot =
            xshot::CaptureScreen({window.x + list.x, window.y + list.y, list.width, list.height});
        if (shot && TextBands(*shot).size() == n) {
            return TextBands(*shot);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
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
    const std::string older = kOlderRecording;
    Started started = StartWithRecordings(bytes, bytes);
    ASSERT_FALSE(started.window.empty());
    auto &program = started.program;
    const auto *main_window = &started.window;
    const auto *window = &started.geometry;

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

// Presses xdotool keys or clicks, failing the test when xdotool does.
void Press(const std::vector<std::string> &args) {
    ASSERT_TRUE(gui_test::Xdotool(args));
}

// Double-clicks a row of the recording list (rows: the text bands ListedRows found).
void DoubleClickRow(const gui_test::Geometry &window, const std::vector<std::pair<int, int>> &rows,
                    size_t row) {
    const desktop::Rect list = player::kRecordingListRect;
    const int y = window.y + list.y + (rows[row].first + rows[row].second) / 2;
    Press({"mousemove", "--sync", std::to_string(window.x + list.x + 40), std::to_string(y)});
    Press({"click", "--repeat", "2", "--delay", "120", "1"});
}

TEST_F(DriveReplayRun, PlaysADoubleClickedRowWithItsLayoutsKeysAndThePreviousRowAfterIt) {
    // Two-camera recordings: the older one short, the newer one long enough to watch.
    fixtures::FixturePlan plan = fixtures::two_camera_plan(fixtures::Cameras::SideBySide);
    plan.seconds = 2;
    const auto older = fixtures::make_recording(plan).bytes;
    plan.seconds = 8;
    const auto newer = fixtures::make_recording(plan).bytes;
    Started started = StartWithRecordings(older, newer);
    ASSERT_FALSE(started.window.empty());
    auto &program = started.program;
    const auto *window = &started.geometry;
    const auto rows = ListedRows(*window, 2);
    ASSERT_EQ(rows.size(), 2u) << program->StandardError();
    auto double_click_row = [&](size_t row) { DoubleClickRow(*window, rows, row); };
    auto click = [&](int x, int y) {
        Press(
            {"mousemove", "--sync", std::to_string(window->x + x), std::to_string(window->y + y)});
        Press({"click", "1"});
    };
    const desktop::Rect seek_bar{102, 626, 562, 18};
    const desktop::Rect speed{260, 673, 72, 33};
    const desktop::Rect picture{17 + 1, 63 + 1, 640, 480};

    // The newest row plays: the picture is lit, the seek bar and the speed move on.
    double_click_row(0);
    // Opening scans the recording first: on a busy machine that takes a while.
    EXPECT_TRUE(Eventually([&] { return ScreenStats(*window, picture).non_black_share > 0.3; },
                           kPlayStartSeconds))
        << program->StandardError();
    const desktop::Canvas bar = Shot(*window, seek_bar);
    const desktop::Canvas speed_shown = Shot(*window, speed);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_GT(ChangedShare(bar, Shot(*window, seek_bar)), 0.01);
    EXPECT_GT(ChangedShare(speed_shown, Shot(*window, speed)), 0.01);
    EXPECT_GT(ScreenStats(*window, picture).non_black_share, 0.3);

    // Space twice, with the list focused after the double click: play (it plays already),
    // then pause. The seek bar stands still.
    Press({"key", "space"});
    Press({"key", "space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const desktop::Canvas paused = Shot(*window, seek_bar);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(ChangedShare(paused, Shot(*window, seek_bar)), 0.001);

    // The layouts of a two-camera recording: MODE1 both side by side, MODE2 the front
    // camera large, MODE3 the rear one.
    auto mode = [&](int id) {
        for (const auto &b : player::kButtons) {
            if (b.id == id) {
                click(b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
            }
        }
    };
    auto colour_at = [&](int x, int y) {
        return ScreenStats(*window, {picture.x + x - 10, picture.y + y - 10, 20, 20}).mean;
    };
    auto near = [](desktop::Colour a, desktop::Colour b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 30;
    };
    mode(player::kButtonMode1);
    desktop::Colour front{}, rear{};
    EXPECT_TRUE(Eventually([&] {
        front = colour_at(160, 240);
        rear = colour_at(480, 240);
        return !near(front, rear) && !near(front, desktop::kBlack);
    }));
    mode(player::kButtonMode2);
    EXPECT_TRUE(Eventually([&] { return near(colour_at(300, 240), front); }));
    mode(player::kButtonMode3);
    EXPECT_TRUE(Eventually([&] { return near(colour_at(300, 240), rear); }));

    // Esc and Enter leave the window open.
    Press({"key", "Escape"});
    Press({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(program->WaitExit(0));
    EXPECT_EQ(gui_test::WaitForWindows(kWindowName).size(), 1u);

    // The older row ends after two seconds and the newer one, above it, is selected and plays.
    double_click_row(1);
    const desktop::Rect list = player::kRecordingListRect;
    auto selected = [&](size_t row) {
        const auto band = ScreenStats(*window, {list.x + 4, list.y + rows[row].first, 100,
                                                rows[row].second - rows[row].first + 1});
        return band.mean.b > band.mean.r + 40;
    };
    EXPECT_TRUE(Eventually([&] { return selected(1); }, kPlayStartSeconds));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!selected(0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(selected(0)) << program->StandardError();
    const desktop::Canvas later = Shot(*window, seek_bar);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_GT(ChangedShare(later, Shot(*window, seek_bar)), 0.01) << program->StandardError();

    // "X" closes the window and the program ends.
    click(877 + 13, 10 + 9);
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

// A recording whose start (its first key frame with it) was overwritten: the list shows it
// from 00:01, and a double click plays it from there.
TEST_F(DriveReplayRun, ADoubleClickPlaysARecordingWhoseStartIsOverwritten) {
    fixtures::FixturePlan plan;
    plan.seconds = 2;
    const auto older = fixtures::make_recording(plan).bytes;
    plan.seconds = 8;
    plan.damage = fixtures::Damage::OverwrittenStart;
    const auto newer = fixtures::make_recording(plan).bytes;
    Started started;
    ASSERT_NO_FATAL_FAILURE(StartAndPlayRow(started, older, newer, 0));
    const gui_test::Geometry &window = started.geometry;

    // The middle of the video picture (left of and below the preview) shows each second's
    // colour in turn: the picture changes as it plays.
    const desktop::Rect middle{17 + 1 + 300, 63 + 1 + 220, 40, 40};
    auto lit = [](desktop::Colour c) { return c.r + c.g + c.b > 60; };
    auto apart = [](desktop::Colour a, desktop::Colour b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
    };
    desktop::Colour first{}, second{};
    EXPECT_TRUE(Eventually(
        [&] {
            first = ScreenStats(window, middle).mean;
            return lit(first);
        },
        kPlayStartSeconds))
        << started.program->StandardError();
    EXPECT_TRUE(Eventually(
        [&] {
            second = ScreenStats(window, middle).mean;
            return lit(second) && apart(second, first);
        },
        10))
        << started.program->StandardError();
    EXPECT_TRUE(Eventually(
        [&] {
            const desktop::Colour third = ScreenStats(window, middle).mean;
            return lit(third) && apart(third, second);
        },
        10))
        << started.program->StandardError();
    EXPECT_EQ(started.program->StandardError().find("Invalid kx file"), std::string::npos);

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(started.window)));
    EXPECT_EQ(started.program->WaitExit(), 0) << started.program->StandardError();
}

// A card whose recordings lie behind gigabytes of damage (holes of sparse files, read as zeros):
// the user interface thread's timer beats on while the list is built, the recording behind a
// terabyte hole plays, and the program closes soon while its scan is still walking the hole.
TEST_F(DriveReplayRun, ADamagedCardIsListedWhileTheWindowLivesAndClosesSoonAfterPlaying) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    const fixtures::Fixture &intact = fixtures::shared_recording(fixtures::Damage::None);
    const fixtures::Fixture &cut = fixtures::shared_recording(fixtures::Damage::NoTrailer);
    const std::string normal = card_ / "data/normal";
    std::filesystem::create_directories(normal);
    auto name = [&](uint32_t index) {
        return normal + "/" + cardformat::recording_name(index, 1700000000 + index * 100, 0, "kx");
    };
    ASSERT_TRUE(
        fixtures::write_behind_damage(name(1), fixtures::Stretch::Zeros, 4 * kGiB, intact.bytes));
    ASSERT_TRUE(
        fixtures::write_behind_damage(name(2), fixtures::Stretch::Zeros, 4 * kGiB, cut.bytes));
    ASSERT_TRUE(fixtures::write_with_hole_before_trailer(name(3), 1024 * kGiB, intact.bytes));

    const std::string beats = scratch_ / "heartbeat.txt";
    auto program = Start(SettingsWithPassword(""), {"--unattended"}, {"KX_UI_HEARTBEAT=" + beats});
    ASSERT_TRUE(program->started());
    const auto window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
    ASSERT_TRUE(window) << program->StandardError();
    const auto geometry = gui_test::WindowGeometry(*window);
    ASSERT_TRUE(geometry);
    const auto rows = ListedRows(*geometry, 3, 120);
    ASSERT_EQ(rows.size(), 3u) << program->StandardError();
    // The cut one was repaired on the way.
    EXPECT_EQ(std::filesystem::file_size(name(2)), 4 * kGiB + cut.bytes.size() + sizeof(FILEINFO));

    // From the first beat to the list on screen the beats came without a gap of seconds.
    std::vector<long long> ticks;
    {
        std::ifstream in(beats);
        for (long long t = 0; in >> t;) {
            ticks.push_back(t);
        }
    }
    ASSERT_GE(ticks.size(), 2u);
    long long widest = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        widest = std::max(widest, ticks[i] - ticks[i - 1]);
    }
    EXPECT_LT(widest, 1500) << ticks.size() << " beats over " << ticks.back() - ticks.front()
                            << " ms";

    // The newest, behind whose frames the hole lies, is the first row: it plays.
    DoubleClickRow(*geometry, rows, 0);
    const desktop::Rect middle{17 + 1 + 300, 63 + 1 + 220, 40, 40};
    EXPECT_TRUE(Eventually(
        [&] {
            const desktop::Colour c = ScreenStats(*geometry, middle).mean;
            return c.r + c.g + c.b > 60;
        },
        kPlayStartSeconds))
        << program->StandardError();

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*window)));
    // A hang check: the scan gives the hole up at once.
    EXPECT_EQ(program->WaitExit(10), 0) << program->StandardError();
}

// Playback with a tile server that answers (a loopback listener: the connection test only
// connects) and the program's own map page: the G-sensor curves, the info view and the map
// show, and another program's first-fix question is answered. No tile request leaves the
// machine: the proxies are a dead loopback port.
TEST_F(DriveReplayRun, PlaybackShowsTheViewsAndTheMap) {
    const kxtest::LoopbackListener tiles;
    ASSERT_NE(tiles.port(), 0);
    scratch_.write("config/kx/DriveReplay.ini", "[Map]\nConnectionTestAddress=http://127.0.0.1:" +
                                                    std::to_string(tiles.port()) + "/\n");
    const std::string runtime = scratch_ / "runtime";
    std::filesystem::create_directories(runtime);
    kxtest::ScopedEnv http("http_proxy", "http://127.0.0.1:9");
    kxtest::ScopedEnv https("https_proxy", "http://127.0.0.1:9");
    kxtest::ScopedEnv bypass("no_proxy", "127.0.0.1");

    fixtures::FixturePlan plan;
    plan.seconds = 2;
    const auto older = fixtures::make_recording(plan).bytes;
    plan.seconds = 10;
    const auto newer = fixtures::make_recording(plan).bytes;
    Started started;
    ASSERT_NO_FATAL_FAILURE(StartAndPlayRow(started, older, newer, 0));
    const gui_test::Geometry &window = started.geometry;

    const desktop::Rect gsensor{108, 557, 550, 64};
    const desktop::Rect info{9, 555, 93, 94};
    const desktop::Rect map{657 + 13, 402 + 17, 240, 229};
    // The map page's grey ground (its tiles cannot load) where the skin was.
    EXPECT_TRUE(Eventually(
        [&] {
            const auto shown = ScreenStats(window, map).mean;
            return std::abs(shown.r - 0xD4) < 24 && std::abs(shown.g - 0xD4) < 24 &&
                   std::abs(shown.b - 0xD4) < 24;
        },
        kPlayStartSeconds))
        << started.program->StandardError();
    // The curves and the marker line in the G-sensor view, the values over the info view's
    // background.
    EXPECT_TRUE(Eventually([&] { return ScreenStats(window, gsensor).non_black_share > 0.02; }));
    EXPECT_GT(ScreenStats(window, info).non_black_share, 0.5);

    const std::filesystem::path shots = std::filesystem::current_path() / "shots";
    std::filesystem::create_directories(shots);
    for (const auto &[name, region] : {std::pair{"gsensor_view", gsensor},
                                       std::pair{"info_view", info}, std::pair{"map", map}}) {
        EXPECT_TRUE(Shot(window, region).write_png(shots / (std::string(name) + ".png")));
    }

    // Another program asks for the first fix: the first position when the scan had found it by
    // the time the page loaded (it runs beside the opening), else -1, -1.
    struct stat socket_file {};
    ASSERT_EQ(::stat((runtime + "/DriveReplay.firstfix").c_str(), &socket_file), 0);
    EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
    const int asker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::snprintf(to.sun_path, sizeof to.sun_path, "%s/DriveReplay.firstfix", runtime.c_str());
    ASSERT_EQ(::connect(asker, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    const int32_t request = 1124;
    ASSERT_EQ(::send(asker, &request, sizeof request, MSG_NOSIGNAL), 4);
    int32_t reply[3] = {};
    size_t got = 0;
    for (ssize_t n; got < sizeof reply && (n = ::recv(asker, reinterpret_cast<char *>(reply) + got,
                                                      sizeof reply - got, 0)) > 0;) {
        got += static_cast<size_t>(n);
    }
    ::close(asker);
    const GPS first = fixtures::route_point(0, 0);
    EXPECT_EQ(got, sizeof reply);
    EXPECT_EQ(reply[0], 1125);
    EXPECT_TRUE((reply[1] == first.longitude && reply[2] == first.latitude) ||
                (reply[1] == -1 && reply[2] == -1))
        << reply[1] << ", " << reply[2];

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(started.window)));
    EXPECT_EQ(started.program->WaitExit(), 0) << started.program->StandardError();
}

// A web server of one page on a loopback port that answers every request with the page as it
// is at that moment, dated years back and without a cache rule, as a server that knows nothing
// of caching answers.
class DatedPageServer {
  public:
    DatedPageServer() {
        if (socket_.port() != 0) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~DatedPageServer() {
        socket_.Shutdown();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    DatedPageServer(const DatedPageServer &) = delete;
    DatedPageServer &operator=(const DatedPageServer &) = delete;

    uint16_t port() const { return socket_.port(); }
    void SetPage(const std::string &page) {
        const std::lock_guard lock(mutex_);
        page_ = page;
    }

  private:
    void Serve() {
        for (int c; (c = ::accept(socket_.fd(), nullptr, nullptr)) >= 0; ::close(c)) {
            std::string request;
            char buffer[1024];
            pollfd wait{c, POLLIN, 0};
            while (request.find("\r\n\r\n") == std::string::npos && ::poll(&wait, 1, 5000) > 0) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string page;
            {
                const std::lock_guard lock(mutex_);
                page = page_;
            }
            const std::string reply =
                "HTTP/1.0 200 OK\r\nLast-Modified: Sat, 30 Nov 2013 03:57:45 GMT\r\n"
                "Content-Type: text/html\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
        }
    }

    kxtest::LoopbackListener socket_;
    std::mutex mutex_;
    std::string page_;
    std::thread thread_;
};

// The map page comes from a web server that changes it between two runs under one address and
// dates it years back: the second run shows the page as the server has it then, not the copy
// the first run saw.
TEST_F(DriveReplayRun, EveryRunShowsTheMapPageAsTheServerHasItNow) {
    const kxtest::LoopbackListener tiles;
    ASSERT_NE(tiles.port(), 0);
    DatedPageServer server;
    ASSERT_NE(server.port(), 0);
    scratch_.write("config/kx/DriveReplay.ini",
                   "[Map]\nConnectionTestAddress=http://127.0.0.1:" + std::to_string(tiles.port()) +
                       "/\nMapPageUrl=http://127.0.0.1:" + std::to_string(server.port()) +
                       "/map/google/eng/ZRQ120V/map.html\n");
    const auto page = [](const char *colour) {
        return std::string(
                   "<!DOCTYPE html><html><head><script>function traking(lat, lng) {}"
                   "</script></head><body style=\"margin: 0; background: ") +
               colour + "\"></body></html>";
    };
    fixtures::FixturePlan plan;
    plan.seconds = 4;
    const auto older = fixtures::make_recording(plan).bytes;
    plan.seconds = 10;
    const auto newer = fixtures::make_recording(plan).bytes;
    const desktop::Rect map{657 + 13, 402 + 17, 240, 229};
    for (const auto &[css, shown] : {std::pair{"#c02020", desktop::Colour{0xC0, 0x20, 0x20}},
                                     std::pair{"#20a040", desktop::Colour{0x20, 0xA0, 0x40}}}) {
        SCOPED_TRACE(css);
        server.SetPage(page(css));
        Started started;
        ASSERT_NO_FATAL_FAILURE(StartAndPlayRow(started, older, newer, 1));
        desktop::Colour mean;
        EXPECT_TRUE(Eventually(
            [&] {
                mean = ScreenStats(started.geometry, map).mean;
                return std::abs(mean.r - shown.r) < 24 && std::abs(mean.g - shown.g) < 24 &&
                       std::abs(mean.b - shown.b) < 24;
            },
            kPlayStartSeconds))
            << "the map shows " << int(mean.r) << ", " << int(mean.g) << ", " << int(mean.b) << "\n"
            << started.program->StandardError();
        // The run goes on as a user's would: the older recording plays to its end and the newer
        // one above it follows.
        EXPECT_TRUE(Eventually([&] { return RowSelected(started.geometry, started.rows, 0); },
                               kPlayStartSeconds))
            << started.program->StandardError();
        ASSERT_TRUE(xshot::CloseWindow(std::stoul(started.window)));
        EXPECT_EQ(started.program->WaitExit(), 0) << started.program->StandardError();
    }
}

// Clicks the middle of a place of a window.
void ClickAt(const gui_test::Geometry &window, desktop::Rect place) {
    Press({"mousemove", "--sync", std::to_string(window.x + place.x + place.width / 2),
           std::to_string(window.y + place.y + place.height / 2)});
    Press({"click", "1"});
}

// Clicks the middle of one of the main window's buttons.
void ClickButton(const gui_test::Geometry &window, int id) {
    for (const auto &b : player::kButtons) {
        if (b.id == id) {
            ClickAt(window, b.rect);
        }
    }
}

// The number a marked fixture picture shows, read from a screenshot of the picture.
int ShownMark(const desktop::Canvas &picture) {
    return fixtures::FrameMark([&](int x, int y) {
        const auto c = picture.pixel(x, y);
        return (c.r + c.g + c.b) / 3;
    });
}

class DriveReplayExport : public DriveReplayRun {
  protected:
    // Two recordings on the card, DriveReplay started unattended on them.
    void StartListing(const std::vector<uint8_t> &older, const std::vector<uint8_t> &newer) {
        started_ = StartWithRecordings(older, newer);
        ASSERT_FALSE(started_.window.empty());
        program_ = started_.program.get();
        window_ = started_.geometry;
    }
    // Two recordings on the card; the newer one (row 0) plays once its picture is lit.
    void StartPlaying(fixtures::FixturePlan newer) {
        fixtures::FixturePlan older;
        older.seconds = 2;
        ASSERT_NO_FATAL_FAILURE(StartAndPlayRow(started_, fixtures::make_recording(older).bytes,
                                                fixtures::make_recording(newer).bytes, 0));
        program_ = started_.program.get();
        window_ = started_.geometry;
        ASSERT_TRUE(Eventually([&] { return ScreenStats(window_, kPicture).non_black_share > 0.3; },
                               kPlayStartSeconds))
            << program_->StandardError();
    }
    // The newer recording played and paused at once.
    void StartPaused(const fixtures::FixturePlan &newer) {
        ASSERT_NO_FATAL_FAILURE(StartPlaying(newer));
        ClickButton(window_, player::kButtonPause);
    }
    void Close() {
        ASSERT_TRUE(xshot::CloseWindow(std::stoul(started_.window)));
        EXPECT_EQ(program_->WaitExit(), 0) << program_->StandardError();
    }

    // The picture once two screenshots a moment apart agree (play has stopped).
    desktop::Canvas StillPicture() {
        desktop::Canvas still;
        EXPECT_TRUE(Eventually(
            [&] {
                const desktop::Canvas before = Shot(window_, kPicture);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                still = Shot(window_, kPicture);
                return ChangedShare(before, still) == 0;
            },
            kPlayStartSeconds));
        return still;
    }
    // The light pixels where the export mark is drawn, in the middle of the text line.
    int MarkLight() {
        const desktop::Canvas band = Shot(window_, kMarkBand);
        int light = 0;
        for (int y = 0; y < band.height(); ++y) {
            for (int x = 0; x < band.width(); ++x) {
                const auto c = band.pixel(x, y);
                light += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
            }
        }
        return light;
    }
    // AVI, and the name typed into the file dialog and saved with Return; returns once the
    // file dialog has gone. listed: files of the typed folder start the typed name.
    void ChooseFile(const std::string &typed, bool listed = false) {
        const std::string before = ShownWindows();
        // Off the button first: a synchronous move to where the pointer already is waits for a
        // motion that never comes.
        Press(
            {"mousemove", "--sync", std::to_string(window_.x + 5), std::to_string(window_.y + 5)});
        ClickButton(window_, player::kButtonAvi);
        const auto files = NewWindow(before, 200, kPlayStartSeconds);
        ASSERT_TRUE(files) << "no file dialog";
        const std::string &chooser = files->id;
        // It has the title a save dialog has on the system.
        EXPECT_EQ(gui_test::Run({"xdotool", "getwindowname", chooser}).value_or(""), "Save As\n");
        Press({"windowfocus", "--sync", chooser});
        Press({"type", "--delay", "20", typed});
        if (listed) {
            // Once the dialog has read the folder it lists those files under the name, and a
            // Return would take one of them: Right closes the list and keeps the name as typed.
            std::optional<gui_test::NewWindowFound> list;
            ASSERT_TRUE(Eventually(
                [&] {
                    list = NewWindow(before + chooser + "\n", 200, 0);
                    return list && list->geometry.height > 20;
                },
                kPlayStartSeconds))
                << "no list of the files the name starts";
            Press({"key", "Right"});
            ASSERT_TRUE(Eventually([&] { return !Listed(ShownWindows(), list->id); }));
        }
        // Return saves once the dialog has taken in the typed name: a Return while it is still
        // looking the typed folder up is lost, so it is given again while the dialog is up.
        const auto chooser_shown = [&] { return Listed(ShownWindows(), chooser); };
        for (int attempt = 0; attempt < 10 && chooser_shown(); ++attempt) {
            Press({"key", "Return"});
            Eventually([&] { return !chooser_shown(); }, 4);
        }
        ASSERT_FALSE(chooser_shown()) << "the file dialog stayed";
    }
    // START in the option dialog.
    void StartOptions() {
        const auto options = gui_test::WindowNamed("^AVI Option$", kPlayStartSeconds);
        ASSERT_TRUE(options) << program_->StandardError();
        const auto dialog = gui_test::WindowGeometry(*options);
        ASSERT_TRUE(dialog);
        // Its check boxes are given the room their captions need: the toolkit has no size to
        // complain about.
        EXPECT_EQ(program_->StandardError().find("Gtk-CRITICAL"), std::string::npos)
            << program_->StandardError();
        ClickAt(*dialog, player::kAviStartRect);
    }
    // AVI, the name typed into the file dialog, and START in the option dialog.
    void StartExport(const std::string &typed) {
        ChooseFile(typed);
        StartOptions();
    }

    static constexpr desktop::Rect kPicture{17 + 1, 63 + 1, 640, 480};
    static constexpr desktop::Rect kMarkBand{17 + 1 + 300, 63 + 1 + 466, 40, 13};
    static constexpr desktop::Rect kSeekBar{102, 626, 562, 18};
    Started started_;
    Program *program_ = nullptr;
    gui_test::Geometry window_;
};

// The main window's own controls as a user works them: the seek bar, the zoom slider over its
// label, and the playing picture around a row's preview.
class DriveReplayControls : public DriveReplayExport {
  protected:
    // A recording of that many seconds whose pictures carry their number.
    static fixtures::FixturePlan Marked(int seconds) {
        fixtures::FixturePlan plan;
        plan.seconds = seconds;
        plan.frame_marks = true;
        return plan;
    }
    void StartPlayingMarked(int seconds) { StartPlaying(Marked(seconds)); }

    // The pointer at x, y of the window (client pixels).
    void MoveTo(int x, int y) const {
        Press(
            {"mousemove", "--sync", std::to_string(window_.x + x), std::to_string(window_.y + y)});
    }
    // With the pointer at x of a slider (moved there by the caller: a move to where the pointer
    // already is waits in vain for it to move): presses, moves in steps of 20 pixels to to_x and
    // releases.
    void DragOn(desktop::Rect slider, int x, int to_x) const {
        Press({"mousedown", "1"});
        MoveAlong(slider, x, to_x);
        Press({"mouseup", "1"});
    }
    // Moves the pointer along a slider from x to to_x in steps of 20 pixels.
    void MoveAlong(desktop::Rect slider, int x, int to_x) const {
        const int y = slider.y + slider.height / 2;
        for (int at = x; at != to_x;) {
            at = to_x > at ? std::min(at + 20, to_x) : std::max(at - 20, to_x);
            MoveTo(slider.x + at, y);
        }
    }

    // Drags the seek bar's thumb while play moves it, so that its left edge is let go at
    // to_left, once the screen shows it there; dropped_at gets where in the bar its centre was
    // let go. A press lands on the
    // thumb only when the thumb has not moved on from under the pointer in between (on a busy
    // machine the thumb on screen may lag behind the slider's); a press beside it jumps the
    // thumb there and drags nothing. So the thumb must follow the pointer's
    // first step; when it stays, the gesture is let go (a seek to the press), Play makes the
    // thumb move again and the drag is made anew.
    void DragMovingThumb(int to_left, int &dropped_at) {
        const desktop::Rect bar = kSeekBar;
        const int y = bar.y + bar.height / 2;
        const int width = player::kSliderThumbWidth;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The press is given once the pointer is over the thumb near its right edge, where
            // the thumb may go on for most of its width before the press comes.
            int grabbed_at = -1, pointer = -1;
            for (int tries = 0; tries < 20 && grabbed_at < 0; ++tries) {
                const int seen = ThumbLeftOn(bar);
                ASSERT_GE(seen, 0);
                const int ahead = seen + width - 2;
                if (ahead != pointer) {
                    MoveTo(bar.x + ahead, y);
                    pointer = ahead;
                }
                const int thumb = ThumbLeftOn(bar);
                if (thumb >= 0 && thumb + 1 < ahead && ahead < thumb + width - 1) {
                    grabbed_at = ahead;
                }
            }
            ASSERT_GE(grabbed_at, 0) << "the thumb ran from the pointer";
            Press({"mousedown", "1"});
            const int step = grabbed_at + 40;
            MoveTo(bar.x + step, y);
            // A thumb the press caught stands where the step put it, as far left of the pointer
            // as it was pressed; a press beside it left it at the press, and one the slider has
            // not taken yet leaves it moving on with play.
            int held = -1;
            const bool follows = Eventually(
                [&] {
                    held = ThumbLeftOn(bar);
                    if (held <= step - width || held >= step) {
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    return ThumbLeftOn(bar) == held;
                },
                10);
            if (follows) {
                // The pointer stays as far right of the thumb's left edge as it was pressed.
                MoveAlong(bar, step, to_left + (step - held));
                // Let go there: the drag ends where the button comes up, with the pointer as
                // far right of the thumb's left edge as it was pressed, even when the desktop
                // merged the last moves before the release.
                Press({"mouseup", "1"});
                dropped_at = to_left + width / 2;
                return;
            }
            // The press was a click beside the thumb, a seek: once its place shows (a key
            // frame's next picture) and stays, Play plays on from it. Play given before the
            // seek was handled would be undone by the seek, which ends idle.
            Press({"mouseup", "1"});
            const int per_second = Marked(1).fps;
            int mark = -1;
            ASSERT_TRUE(Eventually([&] {
                mark = ShownMark(StillPicture());
                return mark % per_second == 1;
            })) << mark;
            ClickButton(window_, player::kButtonPlay);
            ASSERT_TRUE(Eventually([&] { return Mark() > mark + 2; }, kPlayStartSeconds))
                << "play did not go on after the missed press";
        }
        FAIL() << "no press caught the moving thumb";
    }

    // Where the thumb's left edge is on a slider's screenshot: the first place where every
    // opaque pixel of the thumb image shows; -1 where it shows nowhere.
    static int ThumbLeft(const desktop::Canvas &slider) {
        static const desktop::Canvas strip =
            player_test::ArtworkBitmaps().load(ui::kThumbStripBitmap);
        for (int left = 0; left + player::kSliderThumbWidth <= slider.width(); ++left) {
            bool shown = true;
            for (int y = 0; y < player::kSliderThumbHeight && shown; ++y) {
                for (int x = 0; x < player::kSliderThumbWidth && shown; ++x) {
                    const desktop::Colour t = strip.pixel(x, y);
                    const desktop::Colour s = slider.pixel(left + x, y);
                    shown = t == ui::kTransparentKey || t == s;
                }
            }
            if (shown) {
                return left;
            }
        }
        return -1;
    }
    int ThumbLeftOn(desktop::Rect slider) const { return ThumbLeft(Shot(window_, slider)); }

    // The elapsed seconds the info view's time line shows for a recording of about that many
    // seconds (its total may be a second shorter or longer); -1 for none of them.
    int ShownSeconds(int seconds) const {
        const desktop::Rect view = player::kInfoViewRect;
        const desktop::Rect line{0, kTimeLineTop, view.width, kTimeLineHeight};
        const desktop::Canvas shown = Shot(window_, view);
        ui::InfoViewModel info;
        info.font_pixels = ui::FontPixels(player::kInfoViewPoints, kScreenPixelsPerInch);
        info.background = player_test::ArtworkBitmaps().load(ui::kInfoBackgroundBitmap);
        desktop::Canvas expected(view.width, view.height);
        for (int total = seconds - 1; total <= seconds + 1; ++total) {
            for (int elapsed = 0; elapsed <= total; ++elapsed) {
                info.total_seconds = total;
                info.elapsed_seconds = elapsed;
                info.Paint(expected, true);
                if (ChangedShare(Cut(expected, line), Cut(shown, line)) == 0) {
                    return elapsed;
                }
            }
        }
        return -1;
    }
    static desktop::Canvas Cut(const desktop::Canvas &from, desktop::Rect area) {
        desktop::Canvas part(area.width, area.height);
        part.blit(from, area, part.bounds());
        return part;
    }

    // The shown picture's mark (the fixture numbers its pictures from 0, 10 a second).
    int Mark() const { return ShownMark(Shot(window_, kPicture)); }

    static constexpr int kTimeLineTop = 72;
    static constexpr int kTimeLineHeight = 11;
    static constexpr int kScreenPixelsPerInch = 96;
};

// The seek bar, playing and paused. Playing, a drag of the moving thumb to the middle and a
// click beside the thumb each show the place (the newest key frame before it and the picture
// after it, a second's pictures starting with a key frame) with its time, and the picture stays
// there until Play, which plays on from it. Paused, a click at the left end shows the
// recording's start at 00:00, and a click beside the thumb moves its centre to the click while
// the button is down; on release the place shows.
TEST_F(DriveReplayControls, SeekBarShowsThePlaceAndStaysThereUntilPlay) {
    // Long enough that the thumb moves slowly and the middle lies far from where play starts.
    const fixtures::FixturePlan plan = Marked(60);
    const int pictures_per_second = plan.fps;
    ASSERT_NO_FATAL_FAILURE(StartPlaying(plan));
    const desktop::Rect bar = kSeekBar;
    const int channel = bar.width - player::kSliderThumbWidth;
    const int half_thumb = player::kSliderThumbWidth / 2;
    const int y = bar.y + bar.height / 2;
    // The bar spans the recording's time from its start to its end time.
    const int total_seconds = [&] {
        const FILEINFO trailer = fixtures::make_recording(plan).trailer;
        return static_cast<int>(trailer.etime - trailer.stime);
    }();
    // The time at x of the bar, in seconds.
    const auto time_at = [&](int x) { return double(x - half_thumb) * total_seconds / channel; };
    // The picture a seek to x of the bar ends on: the key frame of the second before the place
    // (of the second before that when the place is a whole second) and the picture after it.
    const auto seeks_to = [&](int x, int shown) {
        const int place = static_cast<int>(time_at(x) * pictures_per_second);
        return shown % pictures_per_second == 1 && shown >= place - pictures_per_second - 1 &&
               shown <= place + 1;
    };
    // After a seek to x while playing: the place and its time show and stay for a second, and
    // Play plays on from there.
    const auto shows_place_until_play = [&](int x) {
        const int at_seconds = static_cast<int>(time_at(x));
        int shown = -1, seconds = -1;
        EXPECT_TRUE(Eventually([&] {
            shown = Mark();
            seconds = ShownSeconds(plan.seconds);
            return seeks_to(x, shown) && std::abs(seconds - at_seconds) <= 1;
        })) << shown
            << " at " << seconds << " s for " << at_seconds << " s";
        const desktop::Canvas picture = Shot(window_, kPicture);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(ChangedShare(picture, Shot(window_, kPicture)), 0) << "play went on";
        ClickButton(window_, player::kButtonPlay);
        int later = -1;
        EXPECT_TRUE(Eventually([&] {
            later = Mark();
            return later > shown + 5 && later < shown + 5 * pictures_per_second;
        })) << shown
            << " then " << later;
        return shown;
    };

    // Play started a moment ago: without a seek it could not reach the middle in the time the
    // checks below wait.
    ASSERT_LT(Mark(), (plan.seconds / 2 - 6) * pictures_per_second);
    int dropped_at = -1;
    ASSERT_NO_FATAL_FAILURE(DragMovingThumb(channel / 2, dropped_at));
    shows_place_until_play(dropped_at);

    // A click well right of the thumb while playing.
    const int beside = half_thumb + channel * 3 / 4;
    ASSERT_LT(ThumbLeftOn(bar) + player::kSliderThumbWidth + 20, beside);
    MoveTo(bar.x + beside, y);
    Press({"click", "1"});
    shows_place_until_play(beside);

    ClickButton(window_, player::kButtonPause);
    StillPicture();
    // Paused: while the button is down the thumb's centre stands at the click; on release the
    // place shows with its time.
    struct Click {
        int x;           // in the bar
        int exact_mark;  // the picture that must show, -1: the one of the place
        const char *what;
    };
    for (const Click &click :
         {Click{half_thumb, 1, "left end"}, Click{300, -1, "beside the thumb"}}) {
        SCOPED_TRACE(click.what);
        MoveTo(bar.x + click.x, y);
        Press({"mousedown", "1"});
        int centre = -1;
        EXPECT_TRUE(Eventually([&] {
            centre = ThumbLeftOn(bar) + half_thumb;
            return std::abs(centre - click.x) <= 1;
        })) << centre;
        Press({"mouseup", "1"});
        const double at = time_at(click.x);
        int shown = -1, seconds = -1;
        EXPECT_TRUE(Eventually([&] {
            shown = Mark();
            return click.exact_mark >= 0 ? shown == click.exact_mark : seeks_to(click.x, shown);
        })) << shown;
        EXPECT_TRUE(Eventually([&] {
            seconds = ShownSeconds(plan.seconds);
            return click.exact_mark >= 0 ? seconds == 0
                                         : std::abs(seconds - static_cast<int>(at)) <= 1;
        })) << seconds;
    }
    Close();
}

// A single click on another row while a recording plays: its preview shows, and around it the
// recording goes on playing.
TEST_F(DriveReplayControls, PlayingPictureStaysAroundAnotherRowsPreview) {
    ASSERT_NO_FATAL_FAILURE(StartPlayingMarked(20));
    const desktop::Rect list = player::kRecordingListRect;
    MoveTo(list.x + 40, list.y + (started_.rows[1].first + started_.rows[1].second) / 2);
    Press({"click", "1"});

    // The preview shows over the picture's top right, where the playing picture's highest mark
    // block is dark (its pictures number below 512).
    const desktop::Rect preview = player::kPreviewWindowRect;
    const int high_bit = fixtures::kFrameMarkBits - 1;
    const desktop::Rect high_mark{
        kPicture.x + fixtures::kFrameMarkLeft + high_bit * fixtures::kFrameMarkPitch + 5,
        kPicture.y + fixtures::kFrameMarkTop + 5, fixtures::kFrameMarkWidth - 10,
        fixtures::kFrameMarkHeight - 10};
    ASSERT_TRUE(Eventually([&] { return ScreenStats(window_, high_mark).non_black_share > 0.9; }))
        << program_->StandardError();
    // Within a second the playing picture shows left of the preview window (with the lowest
    // mark blocks) and below it.
    const desktop::Rect left{kPicture.x, kPicture.y + fixtures::kTopBandRows + 4,
                             preview.x - kPicture.x - 2, 100};
    const desktop::Rect below{kPicture.x, preview.y + preview.height + 2, kPicture.width, 200};
    EXPECT_TRUE(Eventually(
        [&] {
            return ScreenStats(window_, left).non_black_share > 0.8 &&
                   ScreenStats(window_, below).non_black_share > 0.9;
        },
        1))
        << program_->StandardError();
    // Still playing: the lowest mark blocks, left of the preview, change.
    const desktop::Canvas shown = Shot(window_, left);
    EXPECT_TRUE(Eventually([&] { return ChangedShare(shown, Shot(window_, left)) > 0.01; }));
    Close();
}

// With one camera the zoom slider shows over its label: a click on its right half zooms the
// picture (the navigator with its red frame shows at the top left), a drag of the thumb back to
// the left end shows the picture unzoomed again.
TEST_F(DriveReplayControls, ZoomSliderTakesClicksAndDragsOverItsLabel) {
    ASSERT_NO_FATAL_FAILURE(StartPlayingMarked(10));
    // Paused in the second after the first (the first one's pictures are red, as the
    // navigator's frame is).
    ASSERT_TRUE(Eventually([&] {
        const desktop::Colour c = ScreenStats(window_, {300, 300, 40, 40}).mean;
        return c.g > c.r;
    }));
    ClickButton(window_, player::kButtonPause);
    const desktop::Canvas unzoomed = StillPicture();
    const desktop::Rect slider = player::kZoomSliderShown;
    const desktop::Rect navigator{kPicture.x, kPicture.y, 170, 130};
    const auto red = [&] {
        const desktop::Canvas shot = Shot(window_, navigator);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const desktop::Colour c = shot.pixel(x, y);
                count += c.r > 200 && c.g < 60 && c.b < 60 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_TRUE(Eventually([&] { return ThumbLeftOn(slider) == 0; })) << "the slider shows";
    EXPECT_EQ(red(), 0);

    // Right half: step 7 of 10, zoom 2.8.
    MoveTo(slider.x + 50, slider.y + slider.height / 2);
    Press({"click", "1"});
    EXPECT_TRUE(Eventually([&] {
        return red() > 100 && ChangedShare(unzoomed, Shot(window_, kPicture)) > 0.05;
    })) << program_->StandardError();
    // The ten-step channel is 58 pixels long.
    const int thumb = ThumbLeftOn(slider);
    EXPECT_EQ(thumb, 58 * 7 / 10);

    MoveTo(slider.x + thumb + player::kSliderThumbWidth / 2, slider.y + slider.height / 2);
    DragOn(slider, thumb + player::kSliderThumbWidth / 2, -10);
    EXPECT_TRUE(Eventually([&] {
        return ThumbLeftOn(slider) == 0 && red() == 0 &&
               ChangedShare(unzoomed, Shot(window_, kPicture)) == 0;
    })) << program_->StandardError();
    Close();
}

// Paused part way, exported to the end: the file starts with the pictures after the paused one
// and holds every picture shown until play met the end of the data, in order. A 30-per-second
// recording's pictures fall one to a sample of the export's 30-per-second timeline. The first
// picture shown only starts the timeline and the second falls on sample 1's time before it is
// written, so sample j (from 1) holds the picture shown (j + 1)th after the paused one: with
// the paused picture p and the last one shown while exporting L, the file holds pictures
// p + 3 .. L, that is L - p - 2 samples after the empty one at index 0, which ffprobe and
// ffmpeg pass over.
TEST_F(DriveReplayExport, ExportsFromThePausedPictureToTheEndOfTheRecording) {
    fixtures::FixturePlan plan;
    plan.seconds = 4;
    plan.fps = 30;
    plan.frame_marks = true;
    const int pictures = plan.seconds * plan.fps;
    ASSERT_NO_FATAL_FAILURE(StartPaused(plan));
    const int paused = ShownMark(StillPicture());
    ASSERT_LT(paused, pictures - 10) << "paused too near the end to export";
    const int light_before = MarkLight();

    const std::string chosen = scratch_ / "clip";
    StartExport(chosen);
    // Play goes on with the export: the seek bar moves and the mark shows.
    const desktop::Canvas bar = Shot(window_, kSeekBar);
    EXPECT_TRUE(Eventually([&] {
        return ChangedShare(bar, Shot(window_, kSeekBar)) > 0.01 && MarkLight() > light_before + 10;
    })) << program_->StandardError();
    const std::string file = chosen + ".avi";
    ASSERT_TRUE(Eventually([&] { return ClosedAvi(file); }, kPlayStartSeconds))
        << program_->StandardError() << [&] {
               std::string files;
               for (const auto &e : std::filesystem::directory_iterator(scratch_.path())) {
                   files += e.path().string() + " ";
               }
               return files;
           }();
    EXPECT_FALSE(std::filesystem::exists(chosen));

    // The end pauses play and steps on to the next picture read ahead, which is not exported.
    const int after_end = ShownMark(StillPicture());
    const int last = after_end - 1;
    EXPECT_GT(last, pictures - 6) << "the export ends with the recording";
    EXPECT_EQ(kxtest::ProbeStream(file, 0),
              "video,mpeg4,XVID,640,480,30/1," + std::to_string(last - paused - 2));
    EXPECT_EQ(kxtest::DecodeAll(file).errors, "");
    const auto decoded = kxtest::DecodedPictures(file, 640, 480);
    ASSERT_EQ(decoded.size(), size_t(last - paused - 2));
    for (size_t i = 0; i < decoded.size(); ++i) {
        const int mark = fixtures::FrameMark([&](int x, int y) {
            const uint8_t *c = &decoded[i][(size_t(y) * 640 + size_t(x)) * 3];
            return (c[0] + c[1] + c[2]) / 3;
        });
        EXPECT_EQ(mark, paused + 3 + int(i)) << "sample " << i + 1;
    }

    // A name ending in ".AVI" gets ".avi" as well. Play resumes at the end, so this export
    // closes at once.
    const std::string upper = scratch_ / "second.AVI";
    StartExport(upper);
    EXPECT_TRUE(Eventually([&] { return ClosedAvi(upper + ".avi"); }, kPlayStartSeconds))
        << program_->StandardError();
    EXPECT_FALSE(std::filesystem::exists(upper));
    Close();
}

// Three recordings; the oldest, exported to its end: the AVI closes, then the row above it (the
// middle one) is selected and plays, and the newest row stays unselected.
TEST_F(DriveReplayExport, AnExportToTheEndGoesOnWithTheRowAboveIt) {
    fixtures::FixturePlan plan;
    plan.seconds = 8;
    const auto oldest = fixtures::make_recording(plan).bytes;
    const auto middle = fixtures::make_recording(plan).bytes;
    plan.seconds = 4;
    const auto newest = fixtures::make_recording(plan).bytes;
    started_ = StartWithCard({oldest, middle, newest});
    ASSERT_FALSE(started_.window.empty());
    program_ = started_.program.get();
    window_ = started_.geometry;
    const auto rows = ListedRows(window_, 3);
    ASSERT_EQ(rows.size(), 3u) << program_->StandardError();
    DoubleClickRow(window_, rows, 2);
    ASSERT_TRUE(Eventually([&] { return ScreenStats(window_, kPicture).non_black_share > 0.3; },
                           kPlayStartSeconds))
        << program_->StandardError();
    ClickButton(window_, player::kButtonPause);
    StillPicture();
    ASSERT_TRUE(RowSelected(window_, rows, 2)) << "the oldest row ended before the export";

    const std::string file = scratch_ / "clip.avi";
    StartExport(scratch_ / "clip");
    ASSERT_TRUE(Eventually([&] { return ClosedAvi(file); }, 2 * kPlayStartSeconds))
        << program_->StandardError();
    EXPECT_TRUE(Eventually([&] { return RowSelected(window_, rows, 1); }, kPlayStartSeconds))
        << program_->StandardError();
    // It plays: the seek bar moves on. By then the end has been dealt with, and the row stays.
    const desktop::Canvas bar = Shot(window_, kSeekBar);
    EXPECT_TRUE(Eventually([&] { return ChangedShare(bar, Shot(window_, kSeekBar)) > 0.01; }))
        << program_->StandardError();
    EXPECT_TRUE(RowSelected(window_, rows, 1));
    EXPECT_FALSE(RowSelected(window_, rows, 0));
    EXPECT_EQ(kxtest::DecodeAll(file).errors, "");
    Close();
}

// The file dialog asked about the name as typed ("clip"); the name written is "clip.avi", and
// when that file exists the program asks about it: No leaves it as it was and starts nothing
// (the AVI button then opens the file dialog again), Yes exports over it.
TEST_F(DriveReplayExport, AnExistingClipIsReplacedOnlyWhenTheUserSaysYes) {
    fixtures::FixturePlan plan;
    plan.seconds = 2;
    ASSERT_NO_FATAL_FAILURE(StartPaused(plan));
    StillPicture();

    const std::string typed = scratch_ / "clip";
    const std::string existing = scratch_.write("clip.avi", "an earlier clip");
    // The file dialog completes a typed name to the one file of its folder that it starts once
    // it has read the folder, which may be after the name was typed: with a second such file it
    // keeps the name as typed, and the program adds the ending.
    scratch_.write("clip 2.avi", "another clip");
    // The question box: a second window of the program's name beside the main one.
    const auto question = [&] {
        std::optional<std::string> box;
        Eventually(
            [&] {
                for (const auto &w : gui_test::WaitForWindows(kWindowName)) {
                    if (w != started_.window) {
                        box = w;
                    }
                }
                return box.has_value();
            },
            kPlayStartSeconds);
        return box;
    };
    for (const char *answer : {"alt+n", "alt+y"}) {
        SCOPED_TRACE(answer);
        ChooseFile(typed, true);
        const auto box = question();
        ASSERT_TRUE(box) << "no question about " << existing << program_->StandardError();
        Press({"windowfocus", "--sync", *box});
        Press({"key", answer});
        ASSERT_TRUE(Eventually([&] { return !Listed(ShownWindows(), *box); }))
            << "the question stayed";
        if (std::string(answer) == "alt+n") {
            EXPECT_EQ(kxtest::read_file(existing), "an earlier clip");
        }
    }
    StartOptions();
    ASSERT_TRUE(Eventually([&] { return ClosedAvi(existing); }, kPlayStartSeconds))
        << program_->StandardError();
    EXPECT_EQ(kxtest::DecodeAll(existing).errors, "");
    EXPECT_FALSE(std::filesystem::exists(typed));
    Close();
}

// The About box from its button: the version and the notice on their labels over its picture,
// and OK closes it.
TEST_F(DriveReplayExport, AboutBoxShowsItsTextsOverItsPicture) {
    fixtures::FixturePlan plan;
    plan.seconds = 1;
    const auto bytes = fixtures::make_recording(plan).bytes;
    ASSERT_NO_FATAL_FAILURE(StartListing(bytes, bytes));

    // What the box shows: its picture with the two labels painted over it.
    desktop::Canvas expected = player_test::ArtworkBitmaps().load(player::kAboutBitmap);
    for (const auto &[place, text] : {std::pair{player::kAboutVersionRect, player::kAboutVersion},
                                      std::pair{player::kAboutNoticeRect, player::kAboutNotice}}) {
        ui::StaticModel label;
        label.background = player::kAboutLabelBackground;
        label.text_colour = player::kAboutLabelText;
        label.text = text;
        desktop::Canvas painted(place.width, place.height);
        label.Paint(painted);
        expected.blit(painted, painted.bounds(), place);
    }
    const desktop::Rect ok = player::kAboutOkRect;
    // The pixels that differ from it, the OK button's place left out.
    const auto differing = [&](const desktop::Canvas &shown) {
        int count = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const bool on_ok =
                    x >= ok.x && x < ok.x + ok.width && y >= ok.y && y < ok.y + ok.height;
                const auto p = expected.pixel(x, y), q = shown.pixel(x, y);
                count += !on_ok && (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
            }
        }
        return count;
    };

    const std::string before = ShownWindows();
    ClickButton(window_, player::kButtonAbout);
    const auto about = NewWindow(before, player::kAboutBoxRect.width, kPlayStartSeconds);
    ASSERT_TRUE(about) << program_->StandardError();
    EXPECT_EQ(about->geometry.width, player::kAboutBoxRect.width);
    EXPECT_EQ(about->geometry.height, player::kAboutBoxRect.height);
    ASSERT_EQ(expected.width(), player::kAboutBoxRect.width);
    ASSERT_EQ(expected.height(), player::kAboutBoxRect.height);
    int last = -1;
    EXPECT_TRUE(Eventually([&] {
        last = differing(Shot(about->geometry, player::kAboutBoxRect));
        return last == 0;
    })) << last
        << " pixels differ";

    ClickAt(about->geometry, ok);
    EXPECT_TRUE(Eventually([&] { return !Listed(ShownWindows(), about->id); }));
    Close();
}

}  // namespace
