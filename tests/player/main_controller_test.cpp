// The main window's behaviour without a display: a real player on fixture recordings, steered
// through the controller as the window's buttons, keys and messages steer it.
#include "desktop/player/main_controller.h"

#include "desktop/player/full_screen_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "cardformat/names.h"
#include "desktop/playback/audio_output.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/recording_preview.h"
#include "desktop/player/avi_flow.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/map_window.h"
#include "desktop/ui/controls/slider_model.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/playback/engine_harness.h"
#include "tests/player/map_fakes.h"

namespace {

using enginetest::eventually;
using enginetest::TimedTarget;
using player::ButtonState;
using player::ControlStates;
using player::Key;
using player::MainController;

// What the window was asked to do, in order.
class FakeView final : public player::MainView {
  public:
    void ControlsChanged() override { calls.push_back("controls"); }
    void RedrawVideoNow() override { calls.push_back("redraw"); }
    void ShowPlayer(playback::CVeskPlayer *) override {}
    void FillVideoBlack() override { calls.push_back("black"); }
    void InvalidateSpeed() override { calls.push_back("speed"); }
    void RepaintSkin() override { calls.push_back("skin"); }
    void SelectListRow(int row) override { calls.push_back("select " + std::to_string(row)); }
    void EnsureRowVisible(int) override {}
    void FocusDialog() override {}
    void SetBusy(bool, bool) override {}
    void ClosePreview() override { calls.push_back("close preview"); }
    void DrawPreview() override { calls.push_back("draw preview"); }
    std::optional<std::string> BrowseForFolder(const std::string &) override { return chosen; }
    void ListWillRefresh() override {}
    void ListRefreshed() override { calls.push_back("list"); }

    bool called(const std::string &call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<std::string> calls;
    std::optional<std::string> chosen;
};

class FakeViews final : public player::InfoViewsHook {
  public:
    void CreateViews() override {}
    void SetTotalSeconds(uint32_t) override {}
    void ShowPosition(uint32_t, bool) override {}
    void SetData(const player::GSensorData &data) override {
        chunks = data.times.size();
        samples = data.axes[0].size();
        end = data.end;
    }
    size_t chunks = 0, samples = 0;
    uint32_t end = 0;
};

fixtures::Fixture Recording(uint16_t channel, uint32_t event_offset = 0) {
    fixtures::FixturePlan plan = channel == 3
                                     ? fixtures::two_camera_plan(fixtures::Cameras::SideBySide)
                                     : fixtures::FixturePlan{};
    plan.seconds = 2;
    plan.reserved_1 = channel;
    fixtures::Fixture f = fixtures::make_recording(plan);
    if (event_offset != 0) {
        const uint32_t event = plan.start_time + event_offset;
        std::memcpy(
            f.bytes.data() + f.bytes.size() - sizeof(FILEINFO) + offsetof(FILEINFO, eventTime),
            &event, sizeof event);
    }
    return f;
}

// A card with recordings, the list over it and the controller with a real player.
class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        MainController::Config c;
        c.make_player = [this] {
            playback::CVeskPlayer::Config pc;
            pc.notifier = &notifier;
            pc.settings = &settings;
            pc.make_display = [this] {
                playback::CImageDisplay::Options o;
                o.owner = &redraws;
                o.values = &values;
                return std::make_unique<playback::CImageDisplay>(o);
            };
            pc.make_audio_device = [this] {
                return std::make_unique<desktop::RecordingAudioDevice>(audio_open_result);
            };
            playback::CVeskPlayer::ResetSequences();
            ++players_made;
            return std::make_unique<playback::CVeskPlayer>(pc);
        };
        c.owner = &owner;
        c.output_window = &window;
        c.notifier = &notifier;
        c.card_root = &card_root;
        c.view = &view;
        c.sliders = {&progress, &sharpness, &brightness, &zoom};
        c.views = &views;
        c.values = &values;
        config = c;
        Fresh();
    }
    ~MainWindowTest() override {
        controller.reset();
        g_nPlayState.store(PLAY_IDLE);
    }

    // A new controller over an empty list, with the values and sliders as at start.
    void Fresh() {
        controller.reset();
        g_nPlayState.store(PLAY_IDLE);
        values.set_zoom_factor(1.0f);
        values.set_zoom_centre(0, 0);
        values.set_flip(false);
        values.set_reverse(false);
        for (ui::SliderModel *s : {&zoom, &brightness, &sharpness}) {
            s->EnableSlider(true);
            s->SetRangeTo(player::kStepRange);
            s->SetSelectionTo(player::kStepRange);
            s->SetPosTo(0);
        }
        progress.SetRangeTo(player::kProgressRange);
        progress.SetSelectionTo(player::kProgressRange);
        progress.ClearMarker();
        list = player::RecordingList([](const std::string &) { return true; });
        view.calls.clear();
        controller = std::make_unique<MainController>(config, list);
    }

    // Lists the recordings in a new folder of the card (newest, the last one, first) and makes
    // row the current one.
    void List(const std::vector<fixtures::Fixture> &recordings, int row) {
        const std::string folder = card / ("card" + std::to_string(++cards));
        std::filesystem::create_directories(folder + "/data");
        for (size_t i = 0; i < recordings.size(); ++i) {
            const std::string name = cardformat::recording_name(
                static_cast<uint32_t>(i + 1), 1700000000 + 100 * static_cast<uint32_t>(i), 0, "kx");
            ASSERT_TRUE(fixtures::write_file(folder + "/data/" + name, recordings[i].bytes));
        }
        list.InitFolder(folder);
        list.RefreshRecordingList();
        list.Sort();
        list.SelectRow(row);
    }
    // Plays the current row as a double click does: the play routine, then the play action.
    void PlayRow() {
        controller->PlayListRow();
        controller->PlayAction();
    }
    bool playing() const {
        return g_nPlayState.load() != PLAY_IDLE && !controller->player()->user_paused();
    }
    intptr_t send(uint32_t id, intptr_t wparam = 0, intptr_t lparam = 0) {
        return controller->OnMessage({id, wparam, lparam});
    }
    // The end notice the current player posts, as it reaches the window it goes to (through).
    desktop::Message EndNotice(const TimedTarget &through) {
        controller->player()->owner()->post({desktop::WM_KX_END, 0, 0});
        return through.of(desktop::WM_KX_END).back().message;
    }

    kxtest::TempDir card;
    int cards = 0;
    int players_made = 0;
    std::string card_root;
    desktop::RecordingNotifier notifier;
    SYSCFG settings{};
    TimedTarget owner;
    desktop::RecordingTarget redraws;
    enginetest::FixedWindow window;
    playback::PictureValues values;
    int audio_open_result = desktop::kAudioOpened;
    ui::SliderModel progress, sharpness, brightness, zoom;
    FakeView view;
    FakeViews views;
    player::RecordingList list{[](const std::string &) { return true; }};
    MainController::Config config;
    std::unique_ptr<MainController> controller;
};

// On a still clock a recording plays for as long as a test needs.
class MainWindowPlaying : public MainWindowTest {
  protected:
    // The player's threads sleep on this clock until the player goes: it goes first.
    ~MainWindowPlaying() override { controller.reset(); }

    enginetest::StillClock clock;
    desktop::ScopedClock use_clock{clock};
};

// On a stepped clock the fixed waits pass at once.
class MainWindowStepped : public MainWindowTest {
  protected:
    // The player's threads sleep on this clock until the player goes: it goes first.
    ~MainWindowStepped() override { controller.reset(); }

    desktop::ManualClock clock{100000};
    desktop::ScopedClock use_clock{clock};
};

// ---- pure rules

TEST(MainWindowZoom, RectanglesAndCentreByModeFactorAndCentre) {
    struct Case {
        int mode;
        int slider;
        float cx, cy;
        playback::ZoomRect navigator, source;
        float out_cx, out_cy;
    } cases[] = {
        // The centre (0, 0) means the middle of the 160 x 120 navigator.
        {0, 3, 0, 0, {40, 30, 119, 89}, {160, 119, 476, 355}, 80, 60},
        // Near the left edge the rectangle moves right and keeps truncate(160 / Z) columns.
        {0, 3, 10, 60, {0, 30, 79, 89}, {0, 119, 316, 355}, 40, 60},
        {0, 2, 5, 60, {0, 25, 91, 93}, {0, 99, 364, 371}, 92.376f / 2, 60},
        // Near the right and bottom edges it moves left and up.
        {0, 3, 155, 118, {80, 60, 159, 119}, {320, 239, 636, 475}, 120, 90},
        // A wide mode's navigator is 90 high.
        {3, 3, 0, 0, {40, 22, 119, 66}, {320, 175, 952, 527}, 80, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.slider << " " << c.cx);
        const player::ZoomWindow z =
            player::ComputeZoomWindow(c.mode, player::ZoomFactorFor(c.slider), c.cx, c.cy);
        EXPECT_EQ(z.navigator, c.navigator);
        EXPECT_EQ(z.source, c.source);
        EXPECT_NEAR(z.centre_x, c.out_cx, 0.01);
        EXPECT_FLOAT_EQ(z.centre_y, c.out_cy);
        EXPECT_EQ(z.navigator.right - z.navigator.left + 1,
                  static_cast<int>(160 / player::ZoomFactorFor(c.slider)));
    }
    EXPECT_EQ(player::ZoomFactorFor(3), 2.0f);
    EXPECT_EQ(player::ZoomFactorFor(0), 1.0f);
}

TEST(MainWindowSpeed, KilometresMilesSlowAndNoValue) {
    struct Case {
        int speed, unit, shown;
        player::SpeedDigits digits;
    } cases[] = {
        {499, 0, 0, {-1, -1, 0}},        {500, 0, 5, {-1, -1, 5}},
        {12345, 0, 123, {1, 2, 3}},      {12000, 1, 74, {-1, 7, 4}},
        {499, 1, 0, {-1, -1, 0}},        {-1, 0, -1, {10, 10, 10}},  // no fix
        {100000, 0, 1000, {10, 10, 10}},                             // 1,000 km/h
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        const int shown = player::SpeedToShow(c.speed, c.unit);
        EXPECT_EQ(shown, c.shown);
        const player::SpeedDigits d = player::SpeedDigitsFor(shown);
        EXPECT_EQ(d.hundreds, c.digits.hundreds);
        EXPECT_EQ(d.tens, c.digits.tens);
        EXPECT_EQ(d.units, c.digits.units);
    }
}

TEST(MainWindowVolume, StepsSaturateAtBothEnds) {
    struct Case {
        uint32_t from, up, down;
    } cases[] = {
        {0xFF00FF00, 0xFFFFFFFF, 0xEDEFEDEF},
        {0x10000000, 0x21111111, 0},
        {0, 0x11111111, 0},
        {0xEEEEEEEE, 0xFFFFFFFF, 0xDDDDDDDD},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(player::VolumeUp(c.from), c.up) << std::hex << c.from;
        EXPECT_EQ(player::VolumeDown(c.from), c.down) << std::hex << c.from;
    }
}

// ---- the play routine

TEST_F(MainWindowStepped, ButtonsAndZoomByChannelWordAndLayout) {
    const ButtonState off{false, false}, on{true, false}, latched{true, true};
    struct Case {
        uint16_t channel;
        int layout;  // the layout button pressed on a two-camera recording first; -1 none
        bool zoomed;
        std::array<ButtonState, 5> modes;
        ButtonState mirror;
        bool zoom_shown, avi, zoom_one_after;
    } cases[] = {
        {1, -1, false, {off, off, off, latched, off}, off, true, true, true},
        {1, -1, true, {off, off, off, latched, off}, off, true, false, false},
        {2, -1, true, {off, off, off, off, latched}, on, false, true, true},
        {3, 0, true, {latched, on, on, on, on}, on, false, true, true},
        {3, 1, true, {on, latched, on, on, on}, on, false, true, true},
        {3, 2, true, {on, on, latched, on, on}, on, false, true, true},
        {3, 3, true, {on, on, on, latched, on}, off, true, false, false},
        {3, 3, false, {on, on, on, latched, on}, off, true, true, true},
        {3, 4, true, {on, on, on, on, latched}, on, false, true, true},
        // An unknown channel word releases the buttons and changes nothing else.
        {4, 3, true, {on, on, on, on, on}, off, true, false, false},
    };
    const fixtures::Fixture two = Recording(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channel << " layout " << c.layout << (c.zoomed ? " zoomed" : ""));
        Fresh();
        List({two, Recording(c.channel)}, 0);
        if (c.layout >= 0) {
            list.SelectRow(1);
            controller->PlayListRow();
            controller->Command(player::kModeButtons[size_t(c.layout)]);
            list.SelectRow(0);
        }
        if (c.zoomed) {
            zoom.SetPosTo(3);
            send(desktop::WM_KX_ZOOM, 3);
        }
        values.set_flip(true);
        controller->PlayListRow();
        const ControlStates &s = controller->controls();
        EXPECT_EQ(s.modes, c.modes);
        EXPECT_EQ(s.flip, c.mirror);
        EXPECT_EQ(s.reverse, c.mirror);
        EXPECT_EQ(s.zoom_shown, c.zoom_shown);
        EXPECT_EQ(s.avi_enabled, c.avi);
        EXPECT_EQ(values.zoom_factor() == 1.0f, c.zoom_one_after);
        EXPECT_EQ(zoom.position == 0, c.zoom_one_after);
        EXPECT_EQ(values.flip(), c.channel != 1) << "one camera clears the mirror flags";
    }
}

TEST_F(MainWindowStepped, EventMarkerAndSoundStartAtTheEventTime) {
    struct Case {
        uint32_t event_offset;
        int marker;
    } cases[] = {{1, 1500}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event_offset);
        Fresh();
        List({Recording(1, c.event_offset)}, 0);
        controller->PlayListRow();
        EXPECT_TRUE(progress.enabled);
        EXPECT_EQ(progress.marker_pixel != 0, c.marker != 0);
        if (c.marker != 0) {
            EXPECT_EQ(progress.marker_value, c.marker);
        }
    }
}

TEST_F(MainWindowStepped, ARecordingThatFailsToOpenKeepsTheButtonsAndTheNewPlayer) {
    fixtures::Fixture cut = Recording(1);
    List({Recording(2), cut}, 1);
    controller->PlayListRow();
    const ControlStates before = controller->controls();
    // The newest row is cut to its first half: the trailer is gone.
    std::filesystem::resize_file(list.rows()[0].path(), cut.bytes.size() / 2);
    list.SelectRow(0);
    const int made = players_made;
    controller->PlayListRow();
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].text, playback::kInvalidFile);
    EXPECT_EQ(controller->controls().modes, before.modes);
    EXPECT_EQ(controller->controls().flip, before.flip);
    ASSERT_NE(controller->player(), nullptr);
    EXPECT_EQ(players_made, made + 1);
    // A missing file cannot be opened at all.
    std::filesystem::remove(list.rows()[0].path());
    controller->PlayListRow();
    ASSERT_EQ(notifier.shown().size(), 2u);
    EXPECT_EQ(notifier.shown()[1].text.rfind("Couldn't open file: ", 0), 0u);
}

TEST_F(MainWindowStepped, WithoutAPlayerTheCommandsDoNothingAndMirrorsOnlyToggle) {
    for (int id : {player::kButtonPlay, player::kButtonPause, player::kButtonStepBack,
                   player::kButtonStepForward, player::kButtonMode1, player::kButtonMode4,
                   player::kButtonMode5, player::kButtonFull, player::kButtonMaximise}) {
        EXPECT_TRUE(controller->Command(id));
    }
    EXPECT_TRUE(controller->KeyDown(Key::Space));
    controller->KeyDown(Key::Up);
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_EQ(controller->controls().modes, ControlStates().modes);
    EXPECT_TRUE(notifier.shown().empty());

    controller->Command(player::kButtonFlip);
    controller->Command(player::kButtonReverse);
    EXPECT_TRUE(values.flip());
    EXPECT_TRUE(values.reverse());
    EXPECT_FALSE(view.called("draw preview"));
    list.set_preview_flag(true);
    controller->Command(player::kButtonFlip);
    EXPECT_FALSE(values.flip());
    EXPECT_TRUE(view.called("draw preview"));
    EXPECT_TRUE(redraws.take_all().empty());
}

TEST_F(MainWindowStepped, SettingsWithoutACardSaysSoAndOpenOfAnEmptyFolderListsNothing) {
    ::setenv("KX_DRIVES", (card / "none").c_str(), 1);
    controller->Command(player::kButtonConfig);
    ::unsetenv("KX_DRIVES");
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].text, player::kTextInsertSkyrondeltaCard);

    List({Recording(1)}, 0);
    ASSERT_EQ(list.rows().size(), 1u);
    std::filesystem::create_directories(card / "empty");
    view.chosen = card / "empty";
    controller->Command(player::kButtonOpen);
    EXPECT_EQ(list.folder(), card / "empty");
    EXPECT_TRUE(list.rows().empty());
    EXPECT_TRUE(view.called("list"));
}

TEST_F(MainWindowStepped, PictureMessagesRedrawOnlyWhenIdle) {
    List({Recording(1)}, 0);
    controller->PlayListRow();
    struct Case {
        uint32_t message;
        int state;
        bool redrawn;
    } cases[] = {
        {desktop::WM_KX_BRIGHTNESS, PLAY_IDLE, true}, {desktop::WM_KX_BRIGHTNESS, PLAY_RUN, false},
        {desktop::WM_KX_SHARPNESS, PLAY_IDLE, true},  {desktop::WM_KX_SHARPNESS, PLAY_RUN, false},
        {desktop::WM_KX_ZOOM, PLAY_IDLE, true},       {desktop::WM_KX_ZOOM, PLAY_START, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " state " << c.state);
        g_nPlayState.store(c.state);
        redraws.take_all();
        send(c.message, 2);
        EXPECT_EQ(!redraws.take_all().empty(), c.redrawn);
    }
    g_nPlayState.store(PLAY_IDLE);
    EXPECT_EQ(playback::PictureFilters::process().brightness_level(), 2);
    EXPECT_EQ(playback::PictureFilters::process().sharpness(), 2);
    EXPECT_TRUE(playback::PictureFilters::process().sharpness_set());
    EXPECT_FLOAT_EQ(values.zoom_factor(), std::sqrt(3.0f));
    EXPECT_FALSE(controller->controls().avi_enabled);
    send(desktop::WM_KX_ZOOM, 0);
    EXPECT_TRUE(controller->controls().avi_enabled);
    controller->Command(player::kButtonDefault);
    EXPECT_EQ(playback::PictureFilters::process().brightness_level(), player::kInitialBrightness);
    EXPECT_EQ(brightness.position, player::kInitialBrightness);
    EXPECT_FALSE(playback::PictureFilters::process().sharpness_set());
}

TEST_F(MainWindowStepped, GSensorHandOverCarriesTheScannedChunks) {
    List({Recording(1)}, 0);
    controller->PlayListRow();
    ASSERT_TRUE(eventually([&] { return controller->player()->scan_finished(); }));
    send(desktop::WM_KX_PROGRESS, 100, 2000);
    const size_t scanned = static_cast<size_t>(playback::ScanResults::process().count());
    EXPECT_GE(scanned, 1u);
    EXPECT_EQ(views.chunks, scanned);
    EXPECT_EQ(views.samples, scanned * 40);
    EXPECT_EQ(views.end, 2000u);
    EXPECT_EQ(progress.range_max, 2000);
    EXPECT_EQ(progress.position, 100);
    EXPECT_EQ(controller->last_shown_speed(), controller->player()->current_speed());
}

// The map step over a real player: the connection from a watch over a fake test, the GPS
// frames the player posts handed back as the window's queue would.
TEST_F(MainWindowStepped, TheMapFollowsTheGpsFramesAndLoadsItsPageOnce) {
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        player_test::ThreadNotingTest test(online);
        desktop::ScopedConnectionTest use_test(test);
        player::ConnectionWatch watch("https://tiles.test/", 60000);
        ASSERT_TRUE(watch.wait_answers(1, 20000));
        player_test::RecordingMap map_window;
        player::MapController map({
            .window = &map_window,
            .page_url = "http://127.0.0.1:1/map/google/eng/ZRQ120V/map.html",
            .connected = [&] { return watch.connected(); },
            .player_first_fix =
                [&] {
                    const playback::CVeskPlayer *p = controller->player();
                    return player::FixPair{p->first_fix_longitude(), p->first_fix_latitude()};
                },
            .show_no_speed = [] {},
            .reply = {},
        });
        config.map = &map;
        Fresh();
        fixtures::FixturePlan plan;
        plan.seconds = 4;
        const fixtures::Fixture recording = fixtures::make_recording(plan);
        List({recording, recording}, 1);
        std::vector<std::vector<double>> expected;
        for (const int row : {1, 0}) {
            list.SelectRow(row);
            owner.clear();
            PlayRow();
            ASSERT_TRUE(owner.wait_for(desktop::WM_KX_END));
            // The player plays the fixture's GPS frames in order from its first second.
            const auto posted = owner.of(desktop::WM_KX_GPS);
            ASSERT_GE(posted.size(), 2u);
            for (size_t s = 0; s < posted.size(); ++s) {
                const GPS fix = fixtures::route_point(0, static_cast<int>(s));
                ASSERT_EQ(posted[s].message.wparam, fix.longitude);
                send(desktop::WM_KX_GPS, posted[s].message.wparam, posted[s].message.lparam);
                expected.push_back(
                    {player::MapDegrees(fix.latitude), player::MapDegrees(fix.longitude)});
            }
        }
        if (online) {
            EXPECT_EQ(map_window.positions, expected);
            EXPECT_EQ(map_window.count("navigate"), 1u);
        } else {
            EXPECT_EQ(map_window.count("navigate"), 0u);
            EXPECT_EQ(map_window.count("traking"), 0u);
            EXPECT_EQ(map_window.count("show"), 0u);
        }
        EXPECT_FALSE(test.ran_on(std::this_thread::get_id()));
        controller.reset();
        config.map = nullptr;
    }
}

TEST_F(MainWindowStepped, VolumeKeysStepTheSoundAndAFailedWriteKeepsTheLastVolume) {
    List({Recording(1)}, 0);
    controller->PlayListRow();
    controller->KeyDown(Key::Up);
    EXPECT_EQ(controller->player()->audio_output()->GetVolume(), 0xFFFFFFFFu);
    EXPECT_EQ(controller->last_volume(), 0xFFFFFFFFu);
    controller->KeyDown(Key::Down);
    EXPECT_EQ(controller->last_volume(), 0xEEEEEEEEu);

    // An output that did not open reads as 0 and cannot be written.
    audio_open_result = desktop::kAudioNoDriver;
    controller->PlayListRow();
    controller->KeyDown(Key::Up);
    EXPECT_EQ(controller->last_volume(), 0xEEEEEEEEu);
}

// ---- playing

TEST_F(MainWindowPlaying, SpaceAlternatesPlayAndPauseWhateverTheButtonsDid) {
    struct Step {
        int button;  // 0: the space key
        bool playing;
    };
    const std::vector<std::vector<Step>> cases = {
        {{0, true}, {0, false}, {0, true}},
        {{0, true}, {player::kButtonPause, false}, {0, false}, {0, true}},
    };
    for (const auto &steps : cases) {
        SCOPED_TRACE(steps.size());
        Fresh();
        List({Recording(1)}, 0);
        controller->PlayListRow();
        for (const Step &step : steps) {
            if (step.button == 0) {
                controller->KeyDown(Key::Space);
            } else {
                controller->Command(step.button);
            }
            // The first play starts the playback thread, which sets the state when it runs.
            if (step.playing) {
                EXPECT_TRUE(eventually([&] { return playing(); }));
            } else {
                EXPECT_FALSE(playing());
            }
        }
    }
}

TEST_F(MainWindowPlaying, SeekMessageSetsTheTargetAndTheSeekState) {
    List({Recording(1)}, 0);
    PlayRow();
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    controller->PauseAction();
    enginetest::settle(clock);
    owner.clear();
    send(desktop::WM_KX_SEEK, 1500);
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
    const auto shown = owner.of(desktop::WM_KX_PROGRESS);
    EXPECT_EQ(shown.at(0).message.wparam, 1000);
    EXPECT_EQ(shown.at(1).message.wparam, 1100);
}

// A seek that comes while the recording plays shows the new place and stays there; Play then
// plays on from it.
TEST_F(MainWindowPlaying, SeekWhilePlayingShowsTheNewPlaceAndWaitsForPlay) {
    List({Recording(1)}, 0);
    PlayRow();
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    ASSERT_TRUE(eventually([&] { return playing(); }));
    owner.clear();
    send(desktop::WM_KX_SEEK, 1500);
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
    // Idle passes go by and nothing more is shown.
    enginetest::settle(clock);
    enginetest::settle(clock);
    EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
    const auto shown = owner.of(desktop::WM_KX_PROGRESS);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.at(0).message.wparam, 1000);
    EXPECT_EQ(shown.at(1).message.wparam, 1100);

    controller->PlayAction();
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 3));
    EXPECT_EQ(owner.of(desktop::WM_KX_PROGRESS).at(2).message.wparam, 1200);
    EXPECT_TRUE(eventually([&] { return playing(); }));
}

TEST_F(MainWindowPlaying, TheEndOfARowPlaysTheOneAboveUntilTheFirst) {
    List({Recording(1), Recording(1)}, 1);
    PlayRow();
    controller->OnMessage(EndNotice(owner));
    EXPECT_EQ(list.current_row(), 0);
    EXPECT_EQ(list.last_played_row(), 0);
    EXPECT_TRUE(view.called("select 0"));
    EXPECT_TRUE(view.called("black"));
    EXPECT_EQ(players_made, 2);
    EXPECT_TRUE(eventually([&] { return playing(); }));

    // Row 0 ended: nothing more opens.
    view.calls.clear();
    controller->OnMessage(EndNotice(owner));
    EXPECT_EQ(players_made, 2);
    EXPECT_EQ(list.current_row(), 0);
    EXPECT_TRUE(view.calls.empty());
}

// Only the current player's end moves on: a notice that a player which has gone left queued
// (or one from no player) moves no row.
TEST_F(MainWindowPlaying, AnEndNoticeMovesOnOnlyForTheCurrentPlayer) {
    List({Recording(1), Recording(1), Recording(1)}, 2);
    PlayRow();
    const desktop::Message first = EndNotice(owner);
    controller->OnMessage(first);
    ASSERT_EQ(list.current_row(), 1);
    ASSERT_EQ(players_made, 2);
    for (const desktop::Message &stale :
         {first, desktop::Message{desktop::WM_KX_END, 0, 0}, first}) {
        controller->OnMessage(stale);
        EXPECT_EQ(list.current_row(), 1);
        EXPECT_EQ(players_made, 2);
    }
    EXPECT_TRUE(eventually([&] { return playing(); }));
    controller->OnMessage(EndNotice(owner));
    EXPECT_EQ(list.current_row(), 0);
    EXPECT_EQ(players_made, 3);
}

TEST_F(MainWindowStepped, APanelPressWhileZoomedLandsWhereTheEngineDrew) {
    List({Recording(1)}, 0);
    controller->PlayListRow();
    zoom.SetPosTo(3);
    send(desktop::WM_KX_ZOOM, 3);
    controller->player()->RedrawFrame();
    const int ox = values.picture_origin_x();
    const int oy = values.picture_origin_y();
    EXPECT_EQ(values.zoom_navigator(), (playback::ZoomRect{40, 30, 119, 89}));

    std::atomic<int> state{PLAY_IDLE};
    ui::PanelModel panel(values, state);
    panel.owner = controller.get();
    // A press in the navigator outside the zoom rectangle moves the centre there.
    panel.press(ox + 70, oy + 100, 642, 482);
    EXPECT_EQ(values.zoom_centre_x(), 70.0f);
    EXPECT_EQ(values.zoom_centre_y(), 90.0f);  // moved up off the bottom edge
    EXPECT_EQ(values.zoom_navigator(), (playback::ZoomRect{30, 60, 109, 119}));
    EXPECT_EQ(panel.click_flag, 1);
    redraws.take_all();
    EXPECT_TRUE(controller->PanelReported(panel.click_flag));
    EXPECT_EQ(panel.click_flag, 0);
    EXPECT_FALSE(redraws.take_all().empty());
    EXPECT_FALSE(controller->PanelReported(panel.click_flag));
}

TEST_F(MainWindowStepped, ACardPulledDuringPlayIsReportedOnceAndTheWindowStaysUsable) {
    const fixtures::Fixture f = Recording(1);
    List({f, f}, 1);
    controller->PlayListRow();
    // The card goes while the recording is open: play reads into the missing half.
    std::filesystem::resize_file(list.rows()[1].path(), f.bytes.size() / 2);
    controller->PlayAction();
    ASSERT_TRUE(eventually([&] { return !notifier.shown().empty(); }));
    for (int id : {player::kButtonPlay, player::kButtonStepForward, player::kButtonPause,
                   player::kButtonMode4, player::kButtonPlay}) {
        controller->Command(id);
    }
    EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].text.rfind("Couldn't read file: ", 0), 0u);
    list.SelectRow(0);
    PlayRow();
    EXPECT_TRUE(controller->player()->playback_thread_started());
    EXPECT_TRUE(owner.wait_for(desktop::WM_KX_END));
    EXPECT_EQ(notifier.shown().size(), 1u);
}

// The card's list as the dialog builds it (each file checked, a missing trailer rebuilt), and
// the middle of the picture sampled at every message the player posts while it plays.
class MainWindowDamagedCard : public MainWindowStepped {
  protected:
    MainWindowDamagedCard() {
        list = player::RecordingList([this](const std::string &path) {
            playback::RecordingPreview preview({.settings = &settings});
            return preview.CheckRecording(path, true);
        });
        owner.probe = [this] { return sample(); };
    }
    // The player posts into the probe: it goes before the probe's display pointer does.
    ~MainWindowDamagedCard() override { controller.reset(); }

    // The picture's middle as r, g, b in the low three bytes, and 1 above them; 0 for none.
    size_t sample() {
        playback::CImageDisplay *display = sampled.load();
        if (display == nullptr) {
            return 0;
        }
        size_t colour = 0;
        display->PaintWindow([&](const desktop::Canvas &c) {
            const desktop::Colour p = c.pixel(321, 241);
            colour = size_t{1} << 24 | size_t{p.r} << 16 | size_t{p.g} << 8 | p.b;
        });
        return colour;
    }
    static int distance(size_t a, size_t b) {
        int d = 0;
        for (int shift : {0, 8, 16}) {
            d += std::abs(static_cast<int>((a >> shift) & 0xFF) -
                          static_cast<int>((b >> shift) & 0xFF));
        }
        return d;
    }
    // Selects a row and double-clicks it as the list does: the preview opens on the selection;
    // the double click plays the row from position 0.
    void DoubleClick(int row) {
        sampled.store(nullptr);
        list.SelectRow(row);
        playback::RecordingPreview preview({.settings = &settings});
        list.set_preview_flag(preview.OpenPreview(list.rows()[size_t(row)].path()));
        ASSERT_EQ(list.DoubleClickRow(g_nPlayState.load() == PLAY_IDLE),
                  player::RecordingList::DoubleClick::Play);
        controller->PlayListRow();
        sampled.store(controller->player()->image_display());
        opening = sample();
        owner.clear();
        send(desktop::WM_KX_SEEK, 0);
        controller->PlayAction();
    }

    std::atomic<playback::CImageDisplay *> sampled{nullptr};
    size_t opening = 0;  // the picture the play routine showed
};

TEST_F(MainWindowDamagedCard, DamagedRecordingsAreListedRepairedAndPlayedByTable) {
    const fixtures::Fixture &overwritten =
        fixtures::shared_recording(fixtures::Damage::OverwrittenStart);
    const fixtures::Fixture &cut = fixtures::shared_recording(fixtures::Damage::NoTrailer);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int event;
        bool listed;
        size_t grows_by;           // what the list's check appends, once
        uint32_t plays_from;       // msec: the first picture a double click shows
        bool behind_link = false;  // the name is a link to the file outside the card
    } cases[] = {
        {"first key frame overwritten", overwritten.bytes, 0, true, 0, 1000},
        {"random bytes", fixtures::noise(300 * 1024, 7), 1, false, 0, 0},
        {"cut before its trailer", cut.bytes, 0, true, sizeof(FILEINFO), 0},
        {"cut, behind a link to a file outside the card", cut.bytes, 0, false, 0, 0, true},
    };
    const std::string data = card / "card/data/normal";
    const std::string outside = card / "outside";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(outside);
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = cardformat::recording_name(
            static_cast<uint32_t>(i + 1), 1700000000 + 100 * static_cast<uint32_t>(i),
            cases[i].event, "kx");
        paths.push_back(data + "/" + name);
        const std::string file = cases[i].behind_link ? outside + "/" + name : paths.back();
        ASSERT_TRUE(fixtures::write_file(file, cases[i].bytes));
        if (cases[i].behind_link) {
            std::filesystem::create_symlink(file, paths.back());
        }
    }
    list.InitFolder(card / "card");
    for (int refresh = 0; refresh < 2; ++refresh) {
        list.RefreshRecordingList();
        list.Sort();
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << cases[i].name << ", refresh " << refresh);
            const auto &rows = list.rows();
            const bool listed = std::any_of(rows.begin(), rows.end(),
                                            [&](const auto &r) { return r.path() == paths[i]; });
            EXPECT_EQ(listed, cases[i].listed);
            const std::vector<uint8_t> now = fixtures::read_file(paths[i]);
            ASSERT_EQ(now.size(), cases[i].bytes.size() + cases[i].grows_by);
            EXPECT_TRUE(std::equal(cases[i].bytes.begin(), cases[i].bytes.end(), now.begin()));
        }
    }

    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].listed) {
            continue;
        }
        SCOPED_TRACE(cases[i].name);
        const auto &rows = list.rows();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto &r) { return r.path() == paths[i]; });
        DoubleClick(static_cast<int>(row - rows.begin()));
        ASSERT_TRUE(owner.wait_for(desktop::WM_KX_END));
        const auto shown = owner.of(desktop::WM_KX_PROGRESS);
        ASSERT_FALSE(shown.empty());
        const uint32_t from = cases[i].plays_from;
        EXPECT_EQ(shown.front().message.wparam, from);
        EXPECT_LE(distance(shown.front().probe, opening), 30) << "the picture at opening";
        // One second of play later the picture has changed.
        const auto later = std::find_if(shown.begin(), shown.end(), [&](const auto &p) {
            return p.message.wparam >= intptr_t{from} + 1000;
        });
        ASSERT_NE(later, shown.end());
        EXPECT_GT(distance(later->probe, shown.front().probe), 60);
        EXPECT_TRUE(notifier.shown().empty()) << notifier.shown().front().text;
    }
}

}  // namespace

namespace {

// The full-screen window's panel as the player sees it: the fitted picture's size, its
// redraws going to the full-screen window.
class FullScreenPanel final : public playback::OutputWindow {
  public:
    std::optional<playback::WindowSize> ClientSize() const override {
        return playback::WindowSize{1333, 1000};
    }
    desktop::MessageTarget *redraw_target() const override { return &redraws; }
    mutable desktop::RecordingTarget redraws;
};

// Runs one scripted full-screen session per full-screen command, as the window does.
class ScriptedFullScreen final : public player::FullScreenHook {
  public:
    void RunModal(playback::CVeskPlayer &, int display_mode, int layout) override {
        full->Enter(display_mode, layout);
        full->set_picture_size(1333, 1000);
        full->Start();
        session(*full);
        full->Exit();
    }
    std::unique_ptr<player::FullScreenController> full;
    std::function<void(player::FullScreenController &)> session;
};

class FullScreenWindow : public MainWindowPlaying {
  protected:
    FullScreenWindow() {
        config.full_screen = &hook;
        Fresh();
        player::FullScreenController::Config f;
        f.main = controller.get();
        f.main_picture = &window;
        f.picture = &panel;
        f.owner = &full_owner;
        f.space_toggle = &space_toggle;
        f.values = &values;
        hook.full = std::make_unique<player::FullScreenController>(f);
    }
    static size_t drawn(desktop::RecordingTarget &target) {
        target.dispatch();
        const auto delivered = target.delivered();
        return static_cast<size_t>(std::count_if(
            delivered.begin(), delivered.end(),
            [](const desktop::Message &m) { return m.id == playback::WM_KX_REDRAW; }));
    }

    FullScreenPanel panel;
    TimedTarget full_owner;
    int space_toggle = 1;
    ScriptedFullScreen hook;
};

TEST_F(FullScreenWindow, TakesThePlayerFollowsTheNextRowAndGivesItBack) {
    List({Recording(1), Recording(1)}, 1);
    PlayRow();
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    int sessions = 0;
    size_t main_redraws_before_exit = 0;
    hook.session = [&](player::FullScreenController &full) {
        playback::CVeskPlayer *first = controller->player();
        EXPECT_TRUE(values.full_screen());
        EXPECT_EQ(first->output_window(), &panel);
        EXPECT_EQ(controller->player_owner(), &full_owner);
        // The engine draws at (1, 1) with the picture size less 2, and the panel's window
        // copies it.
        EXPECT_TRUE(eventually([&] { return drawn(panel.redraws) >= 2; }));
        first->image_display()->PaintWindow([](const desktop::Canvas &canvas) {
            EXPECT_EQ(canvas.width(), 1 + 1331);
            EXPECT_EQ(canvas.height(), 1 + 998);
        });
        // The toggle starts at 1: the first space pauses, and the next entry does not reset it.
        full.KeyDown(Key::Space);
        EXPECT_EQ(space_toggle, sessions == 0 ? 0 : 1);
        if (sessions == 0) {
            EXPECT_FALSE(playing());
            // Paused, the speed stands still: shown once, and again after a re-layout.
            full.SpeedChanged();
            EXPECT_FALSE(full.SpeedChanged());
            full.ForgetShownSpeed();
            EXPECT_TRUE(full.SpeedChanged());
            // Esc and Enter are left to the focused control and end nothing.
            EXPECT_FALSE(full.KeyDown(Key::Escape));
            EXPECT_FALSE(full.KeyDown(Key::Enter));
            EXPECT_TRUE(values.full_screen());
            // The end of the row opens the one above and keeps it in full screen.
            full.OnMessage(EndNotice(full_owner));
            EXPECT_EQ(players_made, 2);
            EXPECT_EQ(controller->player()->output_window(), &panel);
            EXPECT_EQ(controller->player_owner(), &full_owner);
        } else {
            EXPECT_TRUE(eventually([&] { return playing(); }));
            // The first row's end opens nothing: the player stays, paused in full screen.
            full.OnMessage(EndNotice(full_owner));
            EXPECT_EQ(players_made, 2);
            EXPECT_TRUE(values.full_screen());
        }
        // What the main window has had before it gets the player back: the resumed play's
        // first picture may reach it before the session has returned.
        main_redraws_before_exit = drawn(redraws);
        ASSERT_TRUE(full.ExitAndResume());
        EXPECT_FALSE(full.ExitAndResume());
        EXPECT_FALSE(values.full_screen());
        EXPECT_EQ(controller->player()->output_window(), &window);
        ++sessions;
    };
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        controller->Command(player::kButtonFull);
        EXPECT_EQ(sessions, entry + 1);
        EXPECT_EQ(controller->player_owner(), &owner);
        // Playback goes on in the main window, whose panel repaints again.
        EXPECT_TRUE(
            eventually([&] { return playing() && drawn(redraws) > main_redraws_before_exit; }));
    }
}

}  // namespace

// ---- the Convert AVI button

// The export with scripted dialogs, attached to every player the controller makes.
template <class Clocked>
class WithExport : public Clocked {
  protected:
    WithExport() {
        auto make = this->config.make_player;
        this->config.make_player = [this, make] {
            auto p = make();
            flow.Attach(*p);
            return p;
        };
        this->config.avi = &flow;
        this->Fresh();
    }
    ~WithExport() override { this->controller.reset(); }

    std::optional<std::string> chosen;
    int files_asked = 0;
    playback::ExportOptions options_chosen{false, true, false, true, false};
    player::AviFlow flow{
        playback::AviExport::Options{&this->notifier, playback::kStandardDpi, {}},
        player::AviFlow::Dialogs{[this] {
                                     ++files_asked;
                                     return chosen;
                                 },
                                 [this] { return options_chosen; },
                                 {},
                                 [this](const std::string &typed, const std::string &path) {
                                     questions.emplace_back(typed, path);
                                     return replace;
                                 }}};
    // The names the flow asked about (typed, with the ending), and the answer it gets.
    std::vector<std::pair<std::string, std::string>> questions;
    bool replace = true;
};

// On a still clock the recording cannot run out (and pause itself) before the test looks.
class MainWindowExport : public WithExport<MainWindowPlaying> {};
// On a stepped clock an export plays its recording to the end at once.
class MainWindowExportToTheEnd : public WithExport<MainWindowStepped> {};

TEST_F(MainWindowExport, TheChosenNameGetsItsEndingAndTheExportPlaysOrStaysPaused) {
    struct Case {
        std::optional<std::string> name;  // inside the card folder; nullopt: cancelled
        const char *file;                 // the file made, or nullptr
        const char *text;                 // the notice shown, or nullptr
    };
    const Case cases[] = {
        {"clip", "clip.avi", nullptr},
        {"clip.AVI", "clip.AVI.avi", nullptr},
        {"clip.avi", "clip.avi", nullptr},
        {std::nullopt, nullptr, nullptr},
        {"plain/clip", nullptr, playback::kAviNoFile},
    };
    List({fixtures::make_recording(fixtures::FixturePlan{})}, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.value_or("cancelled"));
        PlayRow();
        notifier.clear();
        const std::string folder = card / ("out" + std::to_string(files_asked));
        std::filesystem::create_directories(folder);
        kxtest::write_file(folder + "/plain", "x");
        chosen = c.name ? std::optional(folder + "/" + *c.name) : std::nullopt;
        controller->Command(player::kButtonAvi);
        EXPECT_EQ(controller->exporting(), c.file != nullptr);
        EXPECT_EQ(flow.avi_export().HasWriter(), c.file != nullptr);
        if (c.file != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + c.file));
            EXPECT_EQ(flow.avi_export().options(), options_chosen);
            EXPECT_FALSE(controller->player()->user_paused());
            // The button again ends the export without asking for a file.
            const int asked = files_asked;
            controller->Command(player::kButtonAvi);
            EXPECT_FALSE(controller->exporting());
            EXPECT_FALSE(flow.avi_export().ExportFlag());
            EXPECT_EQ(files_asked, asked);
        } else {
            EXPECT_TRUE(controller->player()->user_paused());
        }
        const auto shown = notifier.shown();
        EXPECT_EQ(shown.size(), c.text != nullptr ? 1u : 0u);
        if (c.text != nullptr && !shown.empty()) {
            EXPECT_EQ(shown[0].text, c.text);
        }
    }
}

// The save dialog asked about the name as typed; the flow asks about the name with its ending,
// and a "no" leaves the file and exports nothing.
TEST_F(MainWindowExport, TheNameWithItsEndingIsAskedAboutBeforeItIsWritten) {
    List({fixtures::make_recording(fixtures::FixturePlan{})}, 0);
    const std::string existing = card / "clip.avi";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        PlayRow();
        kxtest::write_file(existing, "an earlier clip");
        questions.clear();
        replace = yes;
        chosen = existing.substr(0, existing.size() - 4);
        controller->Command(player::kButtonAvi);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], std::pair(*chosen, existing));
        EXPECT_EQ(controller->exporting(), yes);
        EXPECT_EQ(kxtest::read_file(existing) == "an earlier clip", !yes);
        if (yes) {
            controller->Command(player::kButtonAvi);
        }
    }
}

TEST_F(MainWindowExport, WithoutARecordingTheButtonAsksForNothing) {
    controller->Command(player::kButtonAvi);
    EXPECT_EQ(files_asked, 0);
    EXPECT_FALSE(controller->exporting());
}

// The end of an exported recording ends the export and plays the row above. The export's last
// step reads past the end once more and its player leaves a second end notice behind: that one
// moves no further row.
TEST_F(MainWindowExportToTheEnd, AnExportedRecordingsEndMovesOneRowUp) {
    List({Recording(1), Recording(1), Recording(1)}, 2);
    PlayRow();
    chosen = card / "clip";
    controller->Command(player::kButtonAvi);
    ASSERT_TRUE(controller->exporting());
    ASSERT_TRUE(owner.wait_for(desktop::WM_KX_END));
    controller->OnMessage(owner.of(desktop::WM_KX_END).at(0).message);
    EXPECT_FALSE(controller->exporting());
    EXPECT_FALSE(flow.avi_export().HasWriter());
    EXPECT_EQ(list.current_row(), 1);
    EXPECT_EQ(players_made, 2);
    const auto ends = owner.of(desktop::WM_KX_END);
    ASSERT_GE(ends.size(), 2u) << "the export's last step met no end";
    controller->OnMessage(ends.at(1).message);
    EXPECT_EQ(list.current_row(), 1);
    EXPECT_EQ(list.last_played_row(), 1);
    EXPECT_EQ(players_made, 2);
}
