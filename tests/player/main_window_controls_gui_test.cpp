// DriveReplay's buttons, sliders and keys as a user meets them, under the test's own Xvfb
// server: each is pressed or dragged at its place with the pointer or the keyboard, and what the
// screen then shows is checked. A recording whose pictures carry their number shows what the
// transport did; the picture's brightness and sharpness show the sliders and DEFAULT. Several
// controls share one run where their effects do not depend on each other.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/playback/avi_export.h"
#include "desktop/player/avi_layout.h"
#include "desktop/player/full_screen_model.h"
#include "desktop/player/main_controller.h"
#include "desktop/ui/dialog_units.h"
#include "tests/player/full_screen_run.h"
#include "tests/support/media_probe.h"

namespace {

using namespace full_screen_test;
using kxtest::ChangedShare;
using kxtest::ClosedAvi;

// The number a marked fixture picture shows, read from a screenshot of the picture drawn at
// any size (the marks are read where they lie at the recording's own 640 x 480).
int ShownMark(const desktop::Canvas &picture) {
    if (!picture.valid()) {
        return -1;
    }
    return fixtures::FrameMark([&](int x, int y) {
        const auto c = picture.pixel(x * picture.width() / 640, y * picture.height() / 480);
        return (c.r + c.g + c.b) / 3;
    });
}

int Luma(desktop::Colour c) {
    return (c.r + c.g + c.b) / 3;
}

// The picture once two screenshots a moment apart agree (play has stopped).
desktop::Canvas StillPicture(desktop::Rect area) {
    desktop::Canvas still;
    EXPECT_TRUE(Eventually(
        [&] {
            const desktop::Canvas before = Shot(area);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            still = Shot(area);
            return before.valid() && kxtest::SamePixels(before, still);
        },
        kPlayStartSeconds))
        << "the picture does not stand still";
    return still;
}

// Moves the pointer there (xdotool's --sync waits for a motion, so a pointer already there
// stays).
void MoveTo(int x, int y) {
    const auto at = gui_test::Run({"xdotool", "getmouselocation"});
    if (at && at->rfind("x:" + std::to_string(x) + " y:" + std::to_string(y) + " ", 0) == 0) {
        return;
    }
    Press({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

// Clicks the middle of a place given in screen pixels.
void ClickOn(desktop::Rect place) {
    MoveTo(place.x + place.width / 2, place.y + place.height / 2);
    Press({"click", "1"});
}

// Drags a slider's thumb from one position to another (ten-step sliders, 12-pixel thumb).
void DragSlider(desktop::Rect slider, int from, int to) {
    const auto thumb_x = [&](int position) {
        return slider.x + position * (slider.width - player::kSliderThumbWidth) / 10 +
               player::kSliderThumbWidth / 2;
    };
    const int y = slider.y + slider.height / 2;
    MoveTo(thumb_x(from), y);
    Press({"mousedown", "1"});
    MoveTo((thumb_x(from) + thumb_x(to)) / 2, y);
    MoveTo(thumb_x(to), y);
    Press({"mouseup", "1"});
}

class MainWindowControls : public FullScreenRun {
  protected:
    // One recording of marked pictures on the card, DriveReplay started unattended on it.
    void StartWith(const fixtures::FixturePlan &plan, std::vector<std::string> env = {}) {
        write("data/" + cardformat::recording_name(1, 1700000000, 0, "kx"),
              fixtures::make_recording(plan).bytes);
        const SYSCFG settings = player::DefaultSettings();
        const auto bytes = cardformat::record_bytes(settings);
        write(player::kSettingsFileName, bytes);
        program_ = std::make_unique<Program>(
            std::vector<std::string>{KX_DRIVEREPLAY_PATH, "--unattended"},
            [&] {
                env.insert(env.end(), {"KX_DRIVES=" + card_.path().string(),
                                       "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                                       "XDG_DATA_HOME=" + (scratch_ / "data"), "GTK_A11Y=none",
                                       "NO_AT_BRIDGE=1"});
                return env;
            }(),
            scratch_ / "stderr.txt");
        ASSERT_TRUE(program_->started());
        const auto window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
        ASSERT_TRUE(window) << program_->StandardError();
        window_ = *window;
        main_ = *gui_test::WindowGeometry(*window);
        ASSERT_TRUE(Eventually([&] { return LitShare(At(player::kRecordingListRect)) > 0.002; },
                               kPlayStartSeconds))
            << program_->StandardError();
    }
    // Double-clicks the list's first row and waits for its pictures.
    void PlayFirstRow() {
        const desktop::Rect list = At(player::kRecordingListRect);
        DoubleClick(list.x + 40, list.y + 11);
        ASSERT_TRUE(Eventually([&] { return LitShare(MainPicture()) > 0.3; }, kPlayStartSeconds))
            << program_->StandardError();
    }
    desktop::Rect Button(int id) const {
        for (const auto &b : player::kButtons) {
            if (b.id == id) {
                return At(b.rect);
            }
        }
        ADD_FAILURE() << "no button " << id;
        return {};
    }
    void Click(int id) { ClickOn(Button(id)); }

    std::string window_;
};

// A region of the picture that the marks and the black top band leave alone.
desktop::Rect PlainPart(desktop::Rect picture) {
    return {picture.x + picture.width / 8, picture.y + picture.height / 3, picture.width * 3 / 4,
            picture.height / 2};
}

// The transport buttons and arrow keys step the paused picture; the brightness and sharpness
// sliders change it and DEFAULT takes both back; the same in the full-screen window that "Max"
// opens, with its own buttons, sliders and keys; its exit button returns to the main window,
// where play goes on.
TEST_F(MainWindowControls, TransportSlidersAndFullScreenControls) {
    fixtures::FixturePlan plan;
    plan.seconds = 40;
    plan.frame_marks = true;
    ASSERT_NO_FATAL_FAILURE(StartWith(plan));
    ASSERT_NO_FATAL_FAILURE(PlayFirstRow());
    const desktop::Rect picture = MainPicture();

    // Pause, then one picture on and back, by the buttons and by the arrow keys.
    Click(player::kButtonPause);
    const int paused = ShownMark(StillPicture(picture));
    ASSERT_GT(paused, 0);
    const auto shows = [&](int mark) {
        int shown = -1;
        const bool ok = Eventually([&] {
            shown = ShownMark(Shot(picture));
            return shown == mark;
        });
        return ok ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "shows " << shown << ", not " << mark;
    };
    Click(player::kButtonStepForward);
    EXPECT_TRUE(shows(paused + 1)) << "Next Frame";
    Click(player::kButtonStepBack);
    EXPECT_TRUE(shows(paused)) << "Prev. Frame";
    // After a step back, forward steps go on from the picture shown.
    Click(player::kButtonStepForward);
    EXPECT_TRUE(shows(paused + 1)) << "Next Frame after Prev. Frame";
    Press({"key", "Left"});
    EXPECT_TRUE(shows(paused)) << "left arrow";
    Press({"key", "Right"});
    EXPECT_TRUE(shows(paused + 1)) << "right arrow";
    // Two quick clicks are two steps.
    const desktop::Rect next = Button(player::kButtonStepForward);
    MoveTo(next.x + next.width / 2, next.y + next.height / 2);
    Press({"click", "--repeat", "2", "--delay", "100", "1"});
    EXPECT_TRUE(shows(paused + 3)) << "two quick clicks on Next Frame";

    // Brightness up to its end brightens the paused picture; sharpness changes it; DEFAULT
    // gives back the picture and both thumbs as they were.
    const desktop::Canvas original = Shot(picture);
    const int original_luma = Luma(MeanColour(PlainPart(picture)));
    const desktop::Rect brightness = At(player::kBrightnessSlider.rect);
    const desktop::Rect sharpness = At(player::kSharpnessSlider.rect);
    const desktop::Canvas brightness_thumb = Shot(brightness), sharpness_thumb = Shot(sharpness);
    DragSlider(brightness, 3, 10);
    EXPECT_TRUE(Eventually([&] {
        return Luma(MeanColour(PlainPart(picture))) > original_luma + 20;
    })) << "brightness slider";
    EXPECT_FALSE(kxtest::SamePixels(brightness_thumb, Shot(brightness)));
    Click(player::kButtonDefault);
    EXPECT_TRUE(Eventually([&] {
        return kxtest::SamePixels(original, Shot(picture)) &&
               kxtest::SamePixels(brightness_thumb, Shot(brightness));
    })) << "DEFAULT after brightness";
    DragSlider(sharpness, 0, 10);
    EXPECT_TRUE(Eventually([&] { return ChangedShare(original, Shot(picture)) > 0.001; }))
        << "sharpness slider";
    EXPECT_FALSE(kxtest::SamePixels(sharpness_thumb, Shot(sharpness)));
    Click(player::kButtonDefault);
    EXPECT_TRUE(Eventually([&] {
        return kxtest::SamePixels(original, Shot(picture)) &&
               kxtest::SamePixels(sharpness_thumb, Shot(sharpness));
    })) << "DEFAULT after sharpness";

    // Play moves on; space plays first (it plays already), then pauses.
    Click(player::kButtonPlay);
    EXPECT_TRUE(Moving(picture)) << "Play";
    Press({"key", "space"});
    EXPECT_TRUE(Moving(picture)) << "first space";
    Press({"key", "space"});
    StillPicture(picture);
    Click(player::kButtonPlay);
    EXPECT_TRUE(Moving(picture));

    // "Max" opens the full-screen window, where play goes on.
    Click(player::kButtonMaximise);
    const auto full = gui_test::WaitForWindowOfSize(kNoName, 1920, 1080);
    ASSERT_TRUE(full) << program_->StandardError();
    const player::FullScreenLayout l =
        player::LayoutFullScreen({1920, 1080}, {0, 0}, {640, 40}, 0, 0);
    const desktop::Rect big{l.panel.x + 1, l.panel.y + 1, l.panel.width - 2, l.panel.height - 2};
    // The pointer stays over the window: without a window manager the focus follows it, and
    // losing the focus would end full screen.
    MoveTo(960, 500);
    EXPECT_TRUE(Moving(big)) << program_->StandardError();

    ClickOn(l.pause);
    const int full_paused = ShownMark(StillPicture(big));
    ASSERT_GT(full_paused, paused);
    int shown = -1;
    const auto full_shows = [&](int mark) {
        return Eventually([&] {
            shown = ShownMark(Shot(big));
            return shown == mark;
        });
    };
    ClickOn(l.step_forward);
    EXPECT_TRUE(full_shows(full_paused + 1)) << "full-screen step forward: " << shown;
    ClickOn(l.step_backward);
    EXPECT_TRUE(full_shows(full_paused)) << "full-screen step backward: " << shown;
    Press({"key", "Right"});
    EXPECT_TRUE(full_shows(full_paused + 1)) << "full-screen right arrow: " << shown;
    Press({"key", "Left"});
    EXPECT_TRUE(full_shows(full_paused)) << "full-screen left arrow: " << shown;
    ClickOn(l.step_forward);
    EXPECT_TRUE(full_shows(full_paused + 1)) << "full-screen step forward: " << shown;

    const desktop::Canvas full_original = Shot(big);
    const int full_luma = Luma(MeanColour(PlainPart(big)));
    const desktop::Canvas full_brightness = Shot(l.brightness), full_sharpness = Shot(l.sharpness);
    DragSlider(l.brightness, 3, 10);
    EXPECT_TRUE(Eventually([&] { return Luma(MeanColour(PlainPart(big))) > full_luma + 20; }))
        << "full-screen brightness slider";
    ClickOn(l.default_button);
    EXPECT_TRUE(Eventually([&] {
        return kxtest::SamePixels(full_original, Shot(big)) &&
               kxtest::SamePixels(full_brightness, Shot(l.brightness));
    })) << "full-screen DEFAULT after brightness";
    DragSlider(l.sharpness, 0, 10);
    EXPECT_TRUE(Eventually([&] { return ChangedShare(full_original, Shot(big)) > 0.001; }))
        << "full-screen sharpness slider";
    ClickOn(l.default_button);
    EXPECT_TRUE(Eventually([&] {
        return kxtest::SamePixels(full_original, Shot(big)) &&
               kxtest::SamePixels(full_sharpness, Shot(l.sharpness));
    })) << "full-screen DEFAULT after sharpness";

    // Play, then space: the full-screen toggle starts on "pause", so the first press pauses and
    // the second plays.
    ClickOn(l.play);
    EXPECT_TRUE(Moving(big)) << "full-screen play";
    Press({"key", "space"});
    StillPicture(big);
    Press({"key", "space"});
    EXPECT_TRUE(Moving(big)) << "full-screen second space";

    // The exit button returns to the main window, where play goes on.
    ClickOn(l.exit);
    ASSERT_TRUE(MainShown()) << program_->StandardError();
    EXPECT_TRUE(Moving(picture)) << "play after the exit button";

    CloseMain();
}

// The layouts that show one camera of a two-camera recording and the mirror buttons: MODE4
// shows the front camera with the zoom slider beside the layouts, MODE5 the rear camera, which
// FLIP turns upside down and REVERSE mirrors left to right (its black bands over the top rows
// and the left columns change sides), each undone by a second press.
TEST_F(MainWindowControls, CameraLayoutsAndMirrorButtons) {
    fixtures::FixturePlan plan = fixtures::two_camera_plan(fixtures::Cameras::SideBySide);
    plan.seconds = 10;
    ASSERT_NO_FATAL_FAILURE(StartWith(plan));
    const desktop::Rect zoom_place = At(player::kZoomLabelShown);
    const desktop::Canvas no_zoom = Shot(zoom_place);
    ASSERT_NO_FATAL_FAILURE(PlayFirstRow());
    const desktop::Rect picture = MainPicture();
    Click(player::kButtonPause);
    StillPicture(picture);

    const auto centre = [&] { return MeanColour({picture.x + 280, picture.y + 200, 80, 80}); };
    const auto near = [](desktop::Colour a, desktop::Colour b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 30;
    };
    // MODE1 puts the two cameras side by side: their colours, left and right.
    Click(player::kButtonMode1);
    desktop::Colour front{}, rear{};
    ASSERT_TRUE(Eventually([&] {
        front = MeanColour({picture.x + 120, picture.y + 220, 80, 40});
        rear = MeanColour({picture.x + 440, picture.y + 220, 80, 40});
        return !near(front, rear) && !near(front, desktop::kBlack) && !near(rear, desktop::kBlack);
    })) << "MODE1";

    Click(player::kButtonMode4);
    EXPECT_TRUE(Eventually([&] {
        return near(centre(), front) && ChangedShare(no_zoom, Shot(zoom_place)) > 0.3;
    })) << "MODE4";
    Click(player::kButtonMode5);
    EXPECT_TRUE(Eventually([&] {
        return near(centre(), rear) && kxtest::SamePixels(no_zoom, Shot(zoom_place));
    })) << "MODE5";

    // Strips of the rear picture along its edges, inside its black bands (the bottom one
    // between the texts of the overlay line).
    const desktop::Rect top{picture.x + 260, picture.y + 2, 240, 10};
    const desktop::Rect bottom{picture.x + 260, picture.bottom() - 12, 240, 10};
    const desktop::Rect left{picture.x + 4, picture.y + 100, 20, 280};
    const desktop::Rect right{picture.right() - 24, picture.y + 100, 20, 280};
    const auto dark = [](desktop::Rect r) { return LitShare(r) < 0.05; };
    const auto lit = [](desktop::Rect r) { return LitShare(r) > 0.9; };
    EXPECT_TRUE(Eventually([&] { return dark(top) && lit(bottom) && dark(left) && lit(right); }))
        << "the rear picture's bands";
    Click(player::kButtonFlip);
    EXPECT_TRUE(Eventually([&] { return lit(top) && dark(bottom) && dark(left); })) << "FLIP";
    Click(player::kButtonFlip);
    EXPECT_TRUE(Eventually([&] { return dark(top) && lit(bottom); })) << "FLIP again";
    Click(player::kButtonReverse);
    EXPECT_TRUE(Eventually([&] { return lit(left) && dark(right) && dark(top); })) << "REVERSE";
    Click(player::kButtonReverse);
    EXPECT_TRUE(Eventually([&] { return dark(left) && lit(right); })) << "REVERSE again";

    CloseMain();
}

// OPEN shows the folder browser, and the folder chosen in it is listed, its name on the folder
// label; CFG with the card gone says so and opens nothing.
TEST_F(MainWindowControls, ConfigWithoutCardAndOpenAnotherFolder) {
    fixtures::FixturePlan plan;
    plan.seconds = 2;
    const auto other = fixtures::make_recording(plan).bytes;
    for (int i = 0; i < 2; ++i) {
        write("other/" + cardformat::recording_name(5 + i, 1700001000 + 100 * i, 0, "kx"), other);
    }
    ASSERT_NO_FATAL_FAILURE(StartWith(plan));
    const desktop::Rect list = At(player::kRecordingListRect);
    const double one_row = LitShare(list);
    const desktop::Rect label = At(player::kFolderLabelRect);
    const desktop::Canvas card_folder = Shot(label);

    const std::string before = gui_test::ShownWindows();
    Click(player::kButtonOpen);
    // The largest window that was not there before (the toolkit makes small helper windows).
    const auto browser_window = gui_test::NewWindow(before, 200, kPlayStartSeconds);
    ASSERT_TRUE(browser_window) << "no folder browser";
    const std::string browser = browser_window->id;
    Press({"windowfocus", "--sync", browser});
    // The location field opened first: a "/" typed into the folder list opens it but may lose
    // the key after it.
    Press({"key", "ctrl+l"});
    Press({"type", "--delay", "20", card_ / "other"});
    Press({"key", "Return"});
    // Return shows the typed folder; the browser's Open button, in its bottom right corner,
    // chooses it.
    const auto g = gui_test::WindowGeometry(browser);
    ASSERT_TRUE(g);
    const auto browser_shown = [&] { return gui_test::Listed(gui_test::ShownWindows(), browser); };
    for (int attempt = 0; attempt < 5 && browser_shown(); ++attempt) {
        ClickOn({g->x + g->width - 80, g->y + g->height - 40, 60, 36});
        Eventually([&] { return !browser_shown(); }, 2);
    }
    ASSERT_FALSE(browser_shown()) << "the folder browser stays";
    EXPECT_TRUE(Eventually([&] { return LitShare(list) > one_row * 1.5; }))
        << program_->StandardError();
    EXPECT_FALSE(kxtest::SamePixels(card_folder, Shot(label)));

    std::filesystem::remove(card_ / player::kSettingsFileName);
    Click(player::kButtonConfig);
    EXPECT_TRUE(Eventually([&] {
        return program_->StandardError().find(player::kTextInsertSkyrondeltaCard) !=
               std::string::npos;
    })) << program_->StandardError();
    EXPECT_EQ(gui_test::WaitForWindows(kWindowName).size(), 1u) << "no settings dialog";
    CloseMain();
}

// The password dialog's entry, OK and Cancel under the pointer: OK with nothing entered and
// with a short entry says why and the dialog stays; the right password typed on after them
// opens the main window; Cancel ends the program.
class PasswordDialogControls : public ::testing::Test {
  protected:
    std::unique_ptr<Program> Start() {
        SYSCFG settings = player::DefaultSettings();
        std::memcpy(settings.pass, "abc123", 6);
        const auto bytes = cardformat::record_bytes(settings);
        card_.write(player::kSettingsFileName, std::string(bytes.begin(), bytes.end()));
        auto program = std::make_unique<Program>(
            std::vector<std::string>{KX_DRIVEREPLAY_PATH},
            std::vector<std::string>{
                "KX_DRIVES=" + card_.path().string(), "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                "XDG_DATA_HOME=" + (scratch_ / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
            scratch_ / "stderr.txt");
        EXPECT_TRUE(program->started());
        const auto dialog = gui_test::WaitForWindowOfSize(kWindowName, 320, 182);
        EXPECT_TRUE(dialog) << program->StandardError();
        if (dialog) {
            dialog_ = *dialog;
            at_ = *gui_test::WindowGeometry(*dialog);
        }
        return program;
    }
    desktop::Rect At(desktop::Rect r) const {
        return {at_.x + r.x, at_.y + r.y, r.width, r.height};
    }

    kxtest::TempDir card_;
    kxtest::TempDir scratch_;
    std::string dialog_;
    gui_test::Geometry at_;
};

TEST_F(PasswordDialogControls, OkRefusesEmptyAndShortEntriesThenOpensTheMainWindow) {
    auto program = Start();
    ASSERT_FALSE(dialog_.empty());
    // OK, the notice on standard error and in a box, which Return closes.
    const auto ok_says = [&](const char *notice) {
        ClickOn(At(ui::kPasswordOkRect));
        EXPECT_TRUE(Eventually([&] {
            return program->StandardError().find(notice) != std::string::npos;
        })) << notice;
        std::optional<std::string> box;
        ASSERT_TRUE(Eventually([&] {
            for (const auto &window : gui_test::WaitForWindows(kWindowName)) {
                if (window != dialog_) {
                    box = window;
                }
            }
            return box.has_value();
        })) << notice;
        Press({"windowfocus", "--sync", *box});
        Press({"key", "Return"});
        ASSERT_TRUE(Eventually([&] { return gui_test::WaitForWindows(kWindowName).size() == 1; }));
    };
    ok_says(player::kTextEnterPassword);
    ClickOn(At(ui::kPasswordEditRect));
    Press({"type", "--delay", "20", "abc"});
    ok_says(player::kTextPasswordTooShort);
    // The entry keeps what was typed: the rest of the password after it.
    ClickOn(At(ui::kPasswordEditRect));
    Press({"key", "End"});
    Press({"type", "--delay", "20", "123"});
    ClickOn(At(ui::kPasswordOkRect));
    const auto main_window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
    ASSERT_TRUE(main_window) << program->StandardError();
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(*main_window)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

TEST_F(PasswordDialogControls, CancelEndsTheProgram) {
    auto program = Start();
    ASSERT_FALSE(dialog_.empty());
    ClickOn(At(ui::kPasswordCancelRect));
    EXPECT_EQ(program->WaitExit(), 1);
}

// The export's five option boxes, each cleared with a click before START: the file's audio
// stream has no sound and its pictures no text line (each option alone would add one or the
// other). AVI pressed again during the export ends it.
TEST_F(MainWindowControls, ExportOptionBoxesClearedLeaveTextAndSoundOut) {
    fixtures::FixturePlan plan;
    plan.seconds = 30;
    ASSERT_NO_FATAL_FAILURE(StartWith(plan));
    ASSERT_NO_FATAL_FAILURE(PlayFirstRow());
    Click(player::kButtonPause);

    const std::string before = gui_test::ShownWindows();
    Click(player::kButtonAvi);
    // The file dialog: the largest window that was not there before.
    const auto files = gui_test::NewWindow(before, 200, kPlayStartSeconds);
    ASSERT_TRUE(files) << "no file dialog";
    Press({"windowfocus", "--sync", files->id});
    const std::string chosen = scratch_ / "plain";
    Press({"type", "--delay", "20", chosen});
    // Return saves once the dialog has taken in the typed name.
    std::optional<std::string> options;
    for (int attempt = 0; attempt < 10 && !options; ++attempt) {
        Press({"key", "Return"});
        options = gui_test::WindowNamed("^AVI Option$", 2);
    }
    ASSERT_TRUE(options) << program_->StandardError();
    const auto dialog = gui_test::WindowGeometry(*options);
    ASSERT_TRUE(dialog);
    const auto in_dialog = [&](desktop::Rect r) {
        return desktop::Rect{dialog->x + r.x, dialog->y + r.y, r.width, r.height};
    };
    for (const desktop::Rect box :
         {player::kSoundBoxRect, player::kSpeedBoxRect, player::kDateBoxRect, player::kGpsBoxRect,
          player::kMemoBoxRect}) {
        // The box itself, at the left of its caption.
        ClickOn(in_dialog({box.x, box.y, 16, box.height}));
    }
    ClickOn(in_dialog(player::kAviStartRect));

    // AVI again, while the export runs and long before the recording's end: the file is closed
    // and play stops.
    const std::string file = chosen + ".avi";
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(file); }, kPlayStartSeconds));
    const desktop::Rect picture = MainPicture();
    ASSERT_TRUE(Moving(picture)) << program_->StandardError();
    Click(player::kButtonAvi);
    ASSERT_TRUE(Eventually([&] { return ClosedAvi(file); })) << program_->StandardError();
    StillPicture(picture);
    EXPECT_EQ(kxtest::AudioBytes(file), 0u) << "sound in the file";
    const auto pictures = kxtest::DecodedPictures(file, 640, 480);
    ASSERT_GT(pictures.size(), 5u);
    // The text line's rows: pixels that stand out from the row's first one are text.
    const int line = playback::ExportLineHeight(640, playback::kStandardDpi);
    for (size_t i = 0; i < pictures.size(); ++i) {
        int standing_out = 0;
        for (int y = 480 - line - 7; y < 480 - 7; ++y) {
            const uint8_t *row = &pictures[i][size_t(y) * 640 * 3];
            for (int x = 5; x < 635; ++x) {
                const uint8_t *p = row + x * 3;
                standing_out +=
                    std::abs(p[0] - row[15]) + std::abs(p[1] - row[16]) + std::abs(p[2] - row[17]) >
                            90
                        ? 1
                        : 0;
            }
        }
        EXPECT_LT(standing_out, 20) << "text in picture " << i;
    }
    CloseMain();
}

// The loudest sample among the last played ones (16-bit samples in the file the audio
// driver writes what it plays to).
int RecentPeak(const std::string &played) {
    std::ifstream in(played, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    constexpr std::streamoff kTail = 8192;
    if (size < kTail) {
        return -1;
    }
    in.seekg((size - kTail) & ~std::streamoff{1});
    std::vector<char> bytes(kTail);
    in.read(bytes.data(), kTail);
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 static_cast<uint8_t>(bytes[i + 1]) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

// The down arrow lowers the sound of what plays and the up arrow raises it again (eight
// presses: from the full volume to about 47 % and back). "_" asks for the main window to be
// iconified (a window manager's part: here no window manager runs, so the request that goes
// to the screen's root window is what shows).
TEST_F(MainWindowControls, VolumeKeysAndMinimise) {
    const std::string played = scratch_ / "played.raw";
    fixtures::FixturePlan plan;
    plan.seconds = 30;
    ASSERT_NO_FATAL_FAILURE(
        StartWith(plan, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + played}));
    ASSERT_NO_FATAL_FAILURE(PlayFirstRow());
    int full = -1;
    ASSERT_TRUE(Eventually([&] { return (full = RecentPeak(played)) > 1000; }, kPlayStartSeconds))
        << full;
    // The keys go to the window under the pointer.
    const desktop::Rect picture = MainPicture();
    MoveTo(picture.x + 100, picture.y + 100);
    for (int i = 0; i < 8; ++i) {
        Press({"key", "Down"});
    }
    int peak = -1;
    EXPECT_TRUE(Eventually([&] {
        peak = RecentPeak(played);
        return peak > full * 0.4 && peak < full * 0.55;
    })) << full
        << " " << peak;
    for (int i = 0; i < 8; ++i) {
        Press({"key", "Up"});
    }
    EXPECT_TRUE(Eventually([&] { return (peak = RecentPeak(played)) > full * 0.95; }))
        << full << " " << peak;

    Program root_events({"/usr/bin/xev", "-root", "-event", "substructure"}, {},
                        scratch_ / "xev-stderr.txt", scratch_ / "xev.txt");
    ASSERT_TRUE(root_events.started());
    std::ostringstream id;
    id << "window 0x" << std::hex << std::stoul(window_) << ",";
    // xev's two lines of the request: "ClientMessage event, ..., window 0x...," and
    // "message_type 0x... (WM_CHANGE_STATE), ...".
    const auto asked = [&] {
        std::istringstream events(root_events.StandardOutput());
        std::string previous;
        for (std::string line; std::getline(events, line); previous = line) {
            if (line.find("(WM_CHANGE_STATE)") != std::string::npos &&
                previous.find(id.str()) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // xev listens once it has started: the press is given again until the request shows.
    for (int attempt = 0; attempt < 10 && !asked(); ++attempt) {
        Click(player::kButtonMinimise);
        Eventually(asked, 1);
    }
    EXPECT_TRUE(asked()) << root_events.StandardOutput();
    CloseMain();
}

}  // namespace
