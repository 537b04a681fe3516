// Every control of ZRTracker's main window and of its popup player worked with the pointer and
// the keyboard in one run of the program: Load SD reading a card put in after the start, the
// read-only edits, OPEN with its folder browser, the period pickers and the over-speed edit typed
// into (the marker file START then writes), the About item of the window's menu, and the popup's
// transport buttons, seek slider and drag, read from the frame numbers its picture shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/notifier.h"
#include "tests/tracker/tracker_run.h"

namespace {

using namespace tracker_test;
namespace fs = std::filesystem;

// Places in the main window (client pixels) of its controls.
struct Place {
    int x, y;
};
constexpr Place kStartDate{100, 49}, kStartTime{199, 49}, kEndDate{400, 49}, kEndTime{504, 49},
    kStart{689, 42}, kVehicle{800, 49}, kOverSpeed{1060, 49}, kFolder{1250, 49}, kOpen{1412, 49},
    kLoadSd{1504, 49}, kFreeArea{645, 49};
const desktop::Rect kUnitLabel{1096, 36, 50, 26};

// The popup's places: its picture and its buttons (client pixels).
const desktop::Rect kPicture{26, 28, 480, 352};
// The seek slider: its left edge, its middle row, its thumb and channel (about the recording's
// 20 s span the channel).
constexpr int kSliderLeft = 49, kSliderY = 395, kThumbWidth = 16, kChannel = 420, kTotalMs = 20000;
constexpr Place kStepBack{207, 423}, kPause{246, 423}, kPlay{285, 423}, kStepForward{324, 423};

void Key(const std::string &key) {
    ASSERT_TRUE(gui_test::Xdotool({"key", key}));
}

void Type(const std::string &text) {
    ASSERT_TRUE(gui_test::Xdotool({"type", "--delay", "30", text}));
}

// Clicks into a text field, selects all of it and types over it.
void TypeInto(const gui_test::Geometry &window, Place at, const std::string &text) {
    ASSERT_TRUE(Click(window, at.x, at.y));
    ASSERT_NO_FATAL_FAILURE(Key("ctrl+a"));
    ASSERT_NO_FATAL_FAILURE(Type(text));
    ASSERT_NO_FATAL_FAILURE(Key("Tab"));
}

// What a text field holds, as a user sees it by selecting all of it.
std::string FieldText(const gui_test::Geometry &window, Place at) {
    Click(window, at.x, at.y);
    Key("ctrl+a");
    std::string text;
    Eventually(
        [&] {
            text = xshot::PrimarySelection().value_or("");
            return !text.empty();
        },
        5);
    return text;
}

// The number of the frame the popup's picture shows (the fixture marks each frame).
int ShownFrame(const gui_test::Geometry &popup) {
    const auto shot = xshot::CaptureScreen(
        {popup.x + kPicture.x, popup.y + kPicture.y, kPicture.width, kPicture.height});
    if (!shot) {
        return -1;
    }
    return fixtures::FrameMark([&](int x, int y) {
        const auto c = shot->pixel(x * kPicture.width / 640, y * kPicture.height / 480);
        return (c.r + c.g + c.b) / 3;
    });
}

// How many text pixels (dark on the window's grey) a screen area holds.
int Ink(const desktop::Canvas &shot) {
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const auto c = shot.pixel(x, y);
            ink += c.r + c.g + c.b < 300 ? 1 : 0;
        }
    }
    return ink;
}

int VisibleNamed(const std::string &name) {
    const auto found =
        gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", name}).value_or("");
    return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
}

class TrackerControls : public TrackerRun {};

TEST_F(TrackerControls, EachControlWorkedByPointerAndKeys) {
    // The program starts without a card: no settings, so "Km/h" and empty edits.
    fs::remove(card_.path() / "_kx.cfg");
    auto program = Start();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*program));
    const gui_test::Geometry *window = &window_;
    const auto label_before = xshot::CaptureScreen(
        {window->x + kUnitLabel.x, window->y + kUnitLabel.y, kUnitLabel.width, kUnitLabel.height});
    ASSERT_TRUE(label_before);

    // The card comes: settings in miles, a recording of 20 s with marked frames and its route.
    card_.write("_kx.cfg", Settings(95, 1, "12GA3456"));
    fixtures::FixturePlan plan;
    plan.start_time = At(10, 0);
    plan.seconds = 20;
    plan.frame_marks = true;
    const fixtures::Fixture recording = fixtures::make_recording(plan);
    card_.write("data/normal/00000001-rec.kx",
                std::string(recording.bytes.begin(), recording.bytes.end()));
    std::vector<GPS> log;
    for (uint32_t t = At(10, 0); t <= At(10, 0, 20); ++t) {
        log.push_back(Fix(t, 4000, 37330000, 126580000));
    }
    card_.write("data/gps/00000001.log", Bytes(log));

    // Load SD reads it: the vehicle text, the GPS folder, the unit label.
    ASSERT_TRUE(Click(*window, kLoadSd.x, kLoadSd.y));
    const std::string gps_folder = (card_.path() / "data/gps").string();
    EXPECT_TRUE(Eventually([&] { return FieldText(*window, kVehicle) == "12GA3456"; }, 10));
    // Read-only: typing changes nothing.
    ASSERT_NO_FATAL_FAILURE(Type("zz"));
    EXPECT_EQ(FieldText(*window, kVehicle), "12GA3456");
    EXPECT_EQ(FieldText(*window, kFolder), gps_folder);
    const auto label_after = xshot::CaptureScreen(
        {window->x + kUnitLabel.x, window->y + kUnitLabel.y, kUnitLabel.width, kUnitLabel.height});
    ASSERT_TRUE(label_after);
    EXPECT_GT(Ink(*label_after), Ink(*label_before) * 5 / 4)
        << "the unit label did not grow from Km/h to mile/h";

    // OPEN shows the folder browser; cancelled, the folder stays.
    const int browsers = VisibleNamed("^ZRTracker$");
    ASSERT_TRUE(Click(*window, kOpen.x, kOpen.y));
    EXPECT_TRUE(Eventually([&] { return VisibleNamed("^ZRTracker$") > browsers; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_TRUE(Eventually([&] { return VisibleNamed("^ZRTracker$") == browsers; }, 10));
    EXPECT_EQ(FieldText(*window, kFolder), gps_folder);

    // The About item of the window's menu, and its Confirm.
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(window->x + kFreeArea.x),
                                   std::to_string(window->y + kFreeArea.y), "click", "3"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(gui_test::Xdotool({"mousemove_relative", "--sync", "30", "12", "click", "1"}));
    EXPECT_TRUE(Eventually([&] { return VisibleNamed("ZRTracker2ch Information") == 1; }, 10));
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    EXPECT_TRUE(Eventually([&] { return VisibleNamed("ZRTracker2ch Information") == 0; }, 10));

    // The period and the over-speed value typed in; START and the notice confirmed.
    ASSERT_NO_FATAL_FAILURE(TypeInto(*window, kStartDate, "12/14/2026"));
    ASSERT_TRUE(Click(*window, kStartTime.x, kStartTime.y));
    ASSERT_NO_FATAL_FAILURE(Type("095900"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(*window, kEndDate, "12/14/2026"));
    ASSERT_TRUE(Click(*window, kEndTime.x, kEndTime.y));
    ASSERT_NO_FATAL_FAILURE(Type("100100"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(*window, kOverSpeed, "10"));
    ASSERT_NO_FATAL_FAILURE(StartAndConfirmTheNotice(*program, *window));

    const std::string expected =
        ExpectedMarkerFile(carddata::PeriodBound({2026, 12, 14, 9, 59}),
                           carddata::PeriodBound({2026, 12, 14, 10, 1}), 45, 10);
    ASSERT_FALSE(expected.empty());
    ExpectMarkerFile(*program, expected);

    // The popup from the marker on the map.
    const std::optional<std::string> popup = OpenPopupFromTheMap(*program, *window);
    ASSERT_TRUE(popup);
    auto shown = gui_test::WindowGeometry(*popup);
    ASSERT_TRUE(shown);
    const gui_test::Geometry at = *shown;
    int frame = -1;
    ASSERT_TRUE(Eventually([&] { return (frame = ShownFrame(at)) > 5; }, 20)) << frame;
    // The title: the recording's file name, light on the popup's dark ground.
    EXPECT_GT(ScreenStats(at, {10, 6, 160, 16}).non_black_share, 0.03);

    // || holds the picture, whatever key is pressed at the button meanwhile.
    ASSERT_TRUE(Click(at, kPause.x, kPause.y));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int paused = ShownFrame(at);
    ASSERT_NO_FATAL_FAILURE(Key("space"));
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(ShownFrame(at), paused);
    ASSERT_TRUE(Popup()) << "a key closed the popup";
    // >> one frame on, << one frame back.
    ASSERT_TRUE(Click(at, kStepForward.x, kStepForward.y));
    EXPECT_TRUE(Eventually([&] { return ShownFrame(at) > paused; }, 5)) << ShownFrame(at);
    const int stepped = ShownFrame(at);
    ASSERT_TRUE(Click(at, kStepBack.x, kStepBack.y));
    EXPECT_TRUE(Eventually([&] { return ShownFrame(at) < stepped; }, 5)) << ShownFrame(at);
    // The seek slider's thumb dragged to three quarters of the channel: the picture goes there.
    {
        const int frame_now = ShownFrame(at);
        const int thumb = kSliderLeft + kThumbWidth / 2 + frame_now * 100 * kChannel / kTotalMs;
        const int target = kSliderLeft + kThumbWidth / 2 + kChannel * 3 / 4;
        ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(at.x + thumb),
                                       std::to_string(at.y + kSliderY), "mousedown", "1"}));
        ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(at.x + target - 40),
                                       std::to_string(at.y + kSliderY)}));
        ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(at.x + target),
                                       std::to_string(at.y + kSliderY), "mouseup", "1"}));
        // (The thumb's range is the length the player reports, so the frame is only bounded.)
        int seeked = -1;
        EXPECT_TRUE(Eventually([&] { return (seeked = ShownFrame(at)) >= 100; }, 10))
            << seeked << " from " << frame_now;
        EXPECT_LT(seeked, 190);
    }
    // > plays on.
    const int before_play = ShownFrame(at);
    ASSERT_TRUE(Click(at, kPlay.x, kPlay.y));
    EXPECT_TRUE(Eventually([&] { return ShownFrame(at) > before_play + 5; }, 10));

    // The dragged popup moves.
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(at.x + 300),
                                   std::to_string(at.y + 14), "mousedown", "1"}));
    ASSERT_TRUE(gui_test::Xdotool(
        {"mousemove", "--sync", std::to_string(at.x + 340), std::to_string(at.y + 44)}));
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(at.x + 360),
                                   std::to_string(at.y + 64), "mouseup", "1"}));
    EXPECT_TRUE(Eventually(
        [&] {
            const auto moved = gui_test::WindowGeometry(*popup);
            return moved && moved->x == at.x + 60 && moved->y == at.y + 50;
        },
        5));
    shown = gui_test::WindowGeometry(*popup);
    ASSERT_TRUE(shown);

    // The close button.
    ASSERT_TRUE(Click(*shown, kPopupWidth - 17, 14));
    ASSERT_TRUE(Eventually([&] { return !Popup(); }));
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

}  // namespace
