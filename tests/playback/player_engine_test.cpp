/*
 * Drives a CVeskPlayer through a Rig, which records what the player sends out: window messages in
 * owner, error texts in notifier and redraw requests in redraws. Most tests open a generated
 * recording, give a command from the test thread and then poll, because playback and scanning run
 * on threads of their own. Commands and results meet in the global g_nPlayState, and PROGRESS
 * messages carry the position of each frame shown, so most expectations are lists of positions in
 * msec. A manual clock stands in for real time, which lets a test stage a stall without waiting.
 * The DrawPlanTest cases need no player and check the drawing geometry as plain arithmetic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cardformat/byte_reader.h"
#include "desktop/playback/draw_plan.h"
#include "tests/fixtures/damaged_start.h"
#include "tests/fixtures/failing_reads.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/playback/engine_harness.h"

namespace {

using enginetest::eventually;
using enginetest::Rig;
using fixtures::Damage;
using fixtures::Fixture;
using fixtures::FixturePlan;
using playback::CVeskPlayer;

// The recording is shared between tests and handed out by const reference. A test that wants to
// alter bytes makes its own with make_recording.
const Fixture &fixture(Damage damage = Damage::None) {
    return fixtures::shared_recording(damage);
}

// Video frames whose headers a player reaches (before the end zone), undamaged.
std::vector<fixtures::FixtureFrame> playable(const Fixture &f) {
    std::vector<fixtures::FixtureFrame> out;
    for (const auto &v : f.video_frames()) {
        // A frame counts only while its header starts at least kEndZone bytes before the end of
        // the file. A frame exactly kEndZone bytes from the end still counts.
        if (!v.damaged && v.offset + playback::kEndZone <= f.bytes.size()) {
            out.push_back(v);
        }
    }
    return out;
}

uint32_t position_of(const FRAMEINFO &h, uint32_t start) {
    return playback::PositionMsec(h, start);
}

// use_clock refers to clock, so clock has to stay declared first: it is then built before and
// destroyed after. A Rig made in a test body is gone before both, so the player does not outlive
// its clock.
class EngineTest : public ::testing::Test {
  protected:
    desktop::ManualClock clock{100000};
    desktop::ScopedClock use_clock{clock};
};

// ---- pacing

TEST_F(EngineTest, LateFrameIsShownWithTheNextAndEndComesWithAtMostTwoUnshown) {
    const Fixture &f = fixture();
    Rig rig;
    ASSERT_TRUE(rig.open(f));
    // Opening has already posted the first frame's progress. Clearing here makes the list start
    // with the first frame that play itself shows.
    rig.owner.clear();
    rig.player->Play();
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 3));
    clock.advance(250);  // the machine stalls for a quarter of a second
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
    EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));

    const auto shown = rig.owner.of(desktop::WM_KX_PROGRESS);
    ASSERT_GE(shown.size(), 2u);
    bool caught_up = false;
    for (size_t i = 1; i < shown.size(); ++i) {
        const uint32_t dt = shown[i].tick - shown[0].tick;
        // Ticks and positions are both taken relative to the first frame shown, so dp is recording
        // time gone by and dt is clock time gone by, both in msec.
        const auto dp = static_cast<uint32_t>(shown[i].message.wparam - shown[0].message.wparam);
        // Never shown a frame early: 10 msec of pass granularity, and up to 20 more where
        // another of the player's threads slept on the shared manual clock during the pass.
        EXPECT_LE(dp, dt + 40) << "frame " << i;
        // The recording has a frame every 100 msec, so at normal pace two frames are about 100
        // ticks apart. A pair 100 msec apart in position but only 10 ticks apart can only come
        // from catching up after the stall.
        if (shown[i].tick - shown[i - 1].tick == 10 &&
            shown[i].message.wparam - shown[i - 1].message.wparam == 100) {
            caught_up = true;
        }
    }
    EXPECT_TRUE(caught_up) << "no two frames were shown in one pass after the stall";
    // The first frame was shown at opening; at the end at most two stay unshown.
    const size_t total = playable(f).size() - 1;
    EXPECT_LE(shown.size(), total);
    // The 2 is added on the left rather than taken from total, because the sizes are unsigned and
    // a subtraction could wrap.
    EXPECT_GE(shown.size() + 2, total);
    EXPECT_EQ(rig.owner.count(desktop::WM_KX_END), 1u);
}

// The playback thread is created by the first Play and stays for the player's life, so Pause and
// the second Play act through g_nPlayState and the paused flag alone. The state checks right after
// Pause and Play read once without polling: both calls set the state before they return.
TEST_F(EngineTest, FirstPlayStartsTheThreadLaterPlaysOnlyChangeTheState) {
    Rig rig;
    ASSERT_TRUE(rig.open(fixture()));
    EXPECT_FALSE(rig.player->playback_thread_started());
    rig.player->Play();
    EXPECT_TRUE(rig.player->playback_thread_started());
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
    rig.player->Pause();
    EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
    EXPECT_TRUE(rig.player->user_paused());
    rig.player->Play();
    EXPECT_EQ(g_nPlayState.load(), PLAY_START);
    EXPECT_FALSE(rig.player->user_paused());
    EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
    // The end of the data pauses the way the pause button does.
    EXPECT_TRUE(eventually([&] { return rig.player->user_paused(); }));
}

TEST_F(EngineTest, WithTheWindowGoneNothingIsDrawnAndPlayGoesOn) {
    // Reports no client size, which is how the player learns that there is no window. It is
    // declared before the Rig because the player keeps a pointer to it and must be destroyed
    // first.
    class GoneWindow : public playback::OutputWindow {
      public:
        std::optional<playback::WindowSize> ClientSize() const override { return std::nullopt; }
    } gone;
    Rig rig;
    ASSERT_TRUE(rig.open(fixture()));
    rig.player->set_output_window(&gone);
    // Throws away the redraw that opening asked for, so that the empty list at the end speaks for
    // play alone.
    rig.redraws.take_all();
    rig.player->Play();
    ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
    // The message list was not cleared after opening, so the count includes the first frame, and
    // playable includes it too. The 3 leaves room for frames still unshown when the end is
    // reached.
    EXPECT_GE(rig.owner.count(desktop::WM_KX_PROGRESS) + 3, playable(fixture()).size());
    EXPECT_TRUE(rig.redraws.take_all().empty());
}

TEST_F(EngineTest, PlayWithoutARecordingAsksForOne) {
    Rig rig;
    rig.player->Play();
    // at() throws on an empty list, so a missing notice fails the test instead of reading past the
    // end.
    EXPECT_EQ(rig.notifier.shown().at(0).text, "Please open KX File");
    EXPECT_FALSE(rig.player->playback_thread_started());
}

TEST_F(EngineTest, NoFrameToBufferEndsTheThreadWithBufferingFail) {
    FixturePlan plan;
    plan.seconds = 1;
    plan.fps = 1;  // one key frame, shown at opening; nothing is left to play
    Rig rig;
    ASSERT_TRUE(rig.open(fixtures::make_recording(plan)));
    rig.player->Play();
    // Waits for the thread to finish before looking at the notices, so the count of one is final.
    ASSERT_TRUE(eventually([&] { return !rig.player->playback_running(); }));
    ASSERT_EQ(rig.notifier.shown().size(), 1u);
    EXPECT_EQ(rig.notifier.shown()[0].text, "Skyrondelta : Buffering Fail");
}

// Checks what may be shown, not how much: positions must not go backwards and must belong to
// intact frames. An intact frame lost next to the damage is tolerated, since resynchronising can
// cost one.
TEST_F(EngineTest, DamagedRecordingsPlayToTheEndSkippingTheDamage) {
    for (Damage damage : {Damage::GarbageBetweenFrames, Damage::BadTag, Damage::ZeroUsec,
                          Damage::OversizedSize, Damage::CutMidFrame}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const Fixture &f = fixture(damage);
        Rig rig;
        ASSERT_TRUE(rig.open(f));
        rig.player->Play();
        ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
        std::vector<uint32_t> good;
        for (const auto &v : playable(f)) {
            good.push_back(position_of(v.header, f.plan.start_time));
        }
        const auto shown = rig.progress_positions();
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        for (uint32_t p : shown) {
            EXPECT_NE(std::find(good.begin(), good.end(), p), good.end()) << p;
        }
        // Damage in the data must not be reported as a failing disk. Other notices are not ruled
        // out here.
        for (const auto &n : rig.notifier.shown()) {
            EXPECT_EQ(n.text.find("Couldn't read file"), std::string::npos);
        }
    }
}

// The picture keeps a border of one pixel on each side, so a 642 by 482 window leaves 640 by 480.
// A 16:9 picture is then 640 * 9 / 16 = 360 high, leaving 120 rows: half of them, 60, is the
// second origin, and the border makes y 61. In the tall window 400 by 700 is left, the picture is
// 300 high, and (700 - 300) / 2 = 200 gives y 201.
TEST(DrawPlanTest, GeometryAndOperationByModeWindowFullScreenAndZoom) {
    using Kind = playback::DrawRequest::Kind;
    using playback::Size;
    struct Case {
        const char *name;
        playback::DrawInputs in;
        Kind kind;
        Size destination;
        int x, y;
        // Empty where no second origin is expected, as in the full screen case. That differs from
        // 0, which is a real position.
        std::optional<int> y6;
        int layout;
    };
    auto in = [](int mode, int w, int h) {
        playback::DrawInputs d;
        d.display_mode = mode;
        d.window = {w, h};
        // Each case starts with layout 2, so the expected layout shows whether the plan passes it
        // on: the plain rows expect 0, and the dual, side by side and zoomed rows expect 2.
        d.layout = 2;
        return d;
    };
    // Takes the inputs by value, so a case changes its own copy and leaves the base settings as
    // they were.
    auto with = [](playback::DrawInputs d, auto change) {
        change(d);
        return d;
    };
    const Case cases[] = {
        {"4:3 fills the width", in(0, 642, 482), Kind::Plain, {640, 480}, 1, 1, 0, 0},
        {"redraw raises the second origin",
         with(in(0, 642, 482), [](auto &d) { d.raise_second_origin = true; }),
         Kind::Plain,
         {640, 480},
         1,
         1,
         1,
         0},
        {"16:9 is centred", in(3, 642, 482), Kind::Plain, {640, 360}, 1, 61, 60, 0},
        {"tall window", in(0, 402, 702), Kind::Plain, {400, 300}, 1, 201, 200, 0},
        {"two cameras in mode 6", in(6, 1282, 962), Kind::Dual, {1280, 960}, 1, 1, 120, 2},
        {"two cameras side by side",
         with(in(1, 642, 482), [](auto &d) { d.two_channel = true; }),
         Kind::SideBySide,
         {640, 480},
         1,
         1,
         0,
         2},
        {"zoomed",
         with(in(0, 642, 482), [](auto &d) { d.zoom_factor = 2.0f; }),
         Kind::Zoomed,
         {640, 480},
         1,
         1,
         0,
         2},
        {"the tracker never zooms",
         with(in(0, 642, 482),
              [](auto &d) {
                  d.zoom_factor = 2.0f;
                  d.tracker = true;
              }),
         Kind::Plain,
         {640, 480},
         1,
         1,
         0,
         0},
        {"full screen",
         with(in(3, 642, 482),
              [](auto &d) {
                  d.full_screen = true;
                  // The window stays 642 by 482, so the expected 1918 by 1078 proves that the size
                  // comes from the screen. The zoom of 2 is set to show that full screen still
                  // draws plainly.
                  d.full_screen_size = {1920, 1080};
                  d.zoom_factor = 2.0f;
              }),
         Kind::Plain,
         {1918, 1078},
         1,
         1,
         std::nullopt,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = playback::PlanDraw(c.in);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->request.kind, c.kind);
        EXPECT_EQ(plan->request.destination, c.destination);
        EXPECT_EQ(plan->request.origin.x, c.x);
        EXPECT_EQ(plan->request.origin.y, c.y);
        EXPECT_EQ(plan->second_origin_y, c.y6);
        EXPECT_EQ(plan->request.layout, c.layout);
    }
    // Mode 7 gives no plan at all, so whoever calls PlanDraw has to test the result before using
    // it.
    EXPECT_FALSE(playback::PlanDraw(in(7, 642, 482)));
}

// The picture origin can differ from the origin of the draw request. The zoom renderer adds one
// pixel each way, turning 1, 1 into 2, 2 and 1, 61 into 2, 62, but the side by side and mode 6
// rows do not move although they have a zoom of 2. With layout 3, mode 6 starts at the second
// origin in a window and at 1, 1 on the full screen.
TEST(DrawPlanTest, PictureOriginIsWhereTheZoomedPictureBegins) {
    struct Case {
        const char *name;
        int mode;
        bool two_channel;
        int layout;
        float zoom;
        bool full_screen;
        desktop::Point picture;
    };
    const Case cases[] = {
        {"plain 4:3", 0, false, 0, 1.0f, false, {1, 1}},
        {"plain 16:9 keeps the centring", 3, false, 0, 1.0f, false, {1, 61}},
        {"zoom renderer draws one pixel in", 0, false, 0, 2.0f, false, {2, 2}},
        {"zoomed 16:9", 4, false, 0, 2.0f, false, {2, 62}},
        {"side by side, camera 1 alone", 1, true, 3, 2.0f, false, {1, 1}},
        {"mode 6, front alone at the second origin", 6, false, 3, 2.0f, false, {1, 61}},
        {"mode 6, both cameras", 6, false, 0, 1.0f, false, {1, 1}},
        {"mode 6 full screen", 6, false, 3, 1.0f, true, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        playback::DrawInputs in;
        in.display_mode = c.mode;
        in.window = {640, 480};
        in.two_channel = c.two_channel;
        in.layout = c.layout;
        in.zoom_factor = c.zoom;
        in.full_screen = c.full_screen;
        in.full_screen_size = {1920, 1080};
        const auto plan = playback::PlanDraw(in);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->picture_origin.x, c.picture.x);
        EXPECT_EQ(plan->picture_origin.y, c.picture.y);
    }
}

TEST_F(EngineTest, DrawingPublishesWhereThePictureBegins) {
    // These values are reached through a static call and outlive the Rig, so a test that changes
    // them has to put them back.
    playback::PictureValues &values = playback::PictureValues::process();
    Rig rig;
    ASSERT_TRUE(rig.open(fixture()));
    EXPECT_EQ(values.picture_origin_x(), 1);
    EXPECT_EQ(values.picture_origin_y(), 1);
    values.set_zoom_factor(2.0f);
    rig.player->RedrawFrame();
    // The zoom is restored before the checks, so a failing check cannot leave it set for later
    // tests. The origin read next is still the one the redraw published with zoom 2.
    values.set_zoom_factor(1.0f);
    EXPECT_EQ(values.picture_origin_x(), 2);
    EXPECT_EQ(values.picture_origin_y(), 2);
}

// ---- seeking and stepping

class SeekTest : public EngineTest {
  protected:
    // Plays until a frame is shown, pauses, and seeks to target; the positions shown by it.
    std::vector<uint32_t> seek(Rig &rig, uint32_t target) {
        // A seek is served by the playback thread, which exists only after a first Play. Later
        // calls on the same Rig skip this and seek from wherever the player stands.
        if (!rig.player->playback_thread_started()) {
            rig.player->Play();
            EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
            rig.player->Pause();
            enginetest::settle(clock);
        }
        // Counted after the pause, so frames shown by the short play are not taken for frames of
        // the seek.
        const size_t before = rig.progress_positions().size();
        // The target has to be in place before the state changes, because the playback thread acts
        // on PLAY_SEEK as soon as it sees it and would otherwise go to the old target.
        rig.player->set_seek_target(target);
        g_nPlayState.store(PLAY_SEEK);
        // The state turns idle as the first step begins: the two frames shown tell the end.
        EXPECT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, before + 2));
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        const auto all = rig.progress_positions();
        // Keeps the frames that came after the command. The clamp holds the start iterator inside
        // the list whatever its length.
        return std::vector<uint32_t>(all.begin() + long(std::min(before, all.size())), all.end());
    }
};

// The fixture has a key frame every 1000 msec and a frame every 100. Target 2001 has the key frame
// at 2000 before it, so 2000 and then 2100 are shown; for target 2000 that key frame is not
// strictly before, so the seek falls back to 1000. Each case opens a new Rig, so no position
// carries over.
TEST_F(SeekTest, LandsOnTheNewestKeyFrameStrictlyBeforeTheTargetAndShowsOneMore) {
    struct Case {
        uint32_t target;
        std::vector<uint32_t> shown;
    } cases[] = {
        {1500, {1000, 1100}},
        {2000, {1000, 1100}},  // a key frame's own time lands on the one before it
        {2001, {2000, 2100}},
        {0, {0, 100}},  // before the first key frame: from the file's start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        Rig rig;
        ASSERT_TRUE(rig.open(fixture(), true));
        EXPECT_EQ(seek(rig, c.target), c.shown);
        EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
    }
}

// After the seek 2100 is on the screen. The first step back reaches 2000, the head of its group;
// the next needs 1900, which belongs to the group that starts at 1000, so the player has to fetch
// that group to go on to 1800 and 1700.
TEST_F(SeekTest, StepBackWalksTheGroupAndIntoThePreviousOne) {
    Rig rig;
    ASSERT_TRUE(rig.open(fixture(), true));
    ASSERT_EQ(seek(rig, 2001), (std::vector<uint32_t>{2000, 2100}));
    rig.owner.clear();
    for (int i = 0; i < 4; ++i) {
        rig.player->StepFrame(true);
    }
    EXPECT_EQ(rig.progress_positions(), (std::vector<uint32_t>{2000, 1900, 1800, 1700}));
    // The frame after it waits in the ring, as the dialogs' step forward asks.
    EXPECT_GT(rig.player->ring().fill_count(), 0);
    // Forward goes on after the frame on the screen.
    rig.owner.clear();
    rig.player->StepFrame(false);
    rig.player->StepFrame(false);
    EXPECT_EQ(rig.progress_positions(), (std::vector<uint32_t>{1800, 1900}));
}

// A seek given during a seek does not cut it short: both pictures of the first are shown, then
// 2500 lands on 2000 and 2100. Play goes on from the seek's second picture, so 1200 follows 1100
// with nothing repeated or skipped.
TEST_F(SeekTest, ACommandGivenWhileASeekShowsItsPicturesIsServedAfterIt) {
    enum class Command { Seek, Play };
    struct Case {
        const char *name;
        size_t after_picture;  // the command comes right after this picture of the seek (1, 2)
        Command command;
        std::vector<uint32_t> shown;  // from the seek's first picture on (play: the first ones)
    } cases[] = {
        {"seek after the first picture", 1, Command::Seek, {1000, 1100, 2000, 2100}},
        {"seek after the second picture", 2, Command::Seek, {1000, 1100, 2000, 2100}},
        {"play after the first picture", 1, Command::Play, {1000, 1100, 1200, 1300}},
        {"play after the second picture", 2, Command::Play, {1000, 1100, 1200, 1300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        enginetest::GatedRig gated(rig);
        enginetest::PictureGate &gate = gated.gate;
        ASSERT_TRUE(rig.open(fixture(), true));
        seek(rig, 500);
        rig.owner.clear();
        // The gate must be held before the seek is posted. Otherwise its pictures could pass
        // before the command under test is given.
        gate.hold();
        const size_t first = gate.count();
        // Posts the seek without waiting for it. The seek helper would wait for two pictures that
        // the gate is holding back.
        enginetest::post_seek(*rig.player, 1500);
        for (size_t i = 0; i < c.after_picture; ++i) {
            // Pictures are let through one by one, numbered from first, so the command falls at a
            // known place between them.
            gate.let_go(first + i);
            ASSERT_TRUE(gate.wait(first + i));
        }
        if (c.command == Command::Seek) {
            enginetest::post_seek(*rig.player, 2500);
        } else {
            rig.player->Play();
        }
        gate.open();
        if (c.command == Command::Play) {
            ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
        }
        ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, c.shown.size()));
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        auto shown = rig.progress_positions();
        if (c.command == Command::Play) {
            // Play runs on to the end of the recording, so only the leading positions are
            // compared. The min keeps resize from padding a short list with zeros, which would
            // look like shown positions.
            shown.resize(std::min(shown.size(), c.shown.size()));
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// Here the command follows the seek at once, with no picture awaited in between. The seek must
// still show 2000 and 2100 first: pause does not cancel it, a forward step adds 2200, and a
// backward step returns to 2000. The cases without a started thread show that a waiting seek is
// also served by the first Play or by a step.
TEST_F(SeekTest, ASeekStillWaitingForThePlaybackThreadComesBeforeWhatIsAskedAfterIt) {
    struct Case {
        const char *name;
        bool thread_started;  // played and paused before the seek
        std::function<void(CVeskPlayer &)> then;
        bool plays;                   // play goes on to the end after the seek
        std::vector<uint32_t> shown;  // from the seek's first picture on (play: the first ones)
    } cases[] = {
        {"first play", false, [](CVeskPlayer &p) { p.Play(); }, true, {2000, 2100, 2200, 2300}},
        {"play", true, [](CVeskPlayer &p) { p.Play(); }, true, {2000, 2100, 2200, 2300}},
        {"pause", true, [](CVeskPlayer &p) { p.Pause(); }, false, {2000, 2100}},
        {"forward step",
         false,
         [](CVeskPlayer &p) { p.StepFrame(false); },
         false,
         {2000, 2100, 2200}},
        {"backward step",
         false,
         [](CVeskPlayer &p) { p.StepFrame(true); },
         false,
         {2000, 2100, 2000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.open(fixture(), true));
        if (c.thread_started) {
            seek(rig, 500);
        }
        // Drops the frames from opening and from the preparing seek, so the list begins with the
        // seek under test.
        rig.owner.clear();
        enginetest::post_seek(*rig.player, 2001);
        c.then(*rig.player);
        if (c.plays) {
            ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_END));
        }
        ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, c.shown.size()));
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        auto shown = rig.progress_positions();
        if (c.plays) {
            shown.resize(std::min(shown.size(), c.shown.size()));
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// The key frame at 0 is lost, so 1000 is the earliest place to land. Target 1000 has no intact key
// frame strictly before it and lands there as well, the same frame that opening showed.
TEST_F(SeekTest, OverAnOverwrittenStartASeekLandsOnTheFirstIntactKeyFrame) {
    struct Case {
        uint32_t target;
        std::vector<uint32_t> shown;
    } cases[] = {
        {0, {1000, 1100}},  // the file's start is noise: the first key frame behind it
        {1000, {1000, 1100}},
        {1500, {1000, 1100}},
        {2001, {2000, 2100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        Rig rig;
        ASSERT_TRUE(rig.open(fixture(Damage::OverwrittenStart), true));
        EXPECT_EQ(rig.progress_positions(), (std::vector<uint32_t>{1000}));
        EXPECT_EQ(seek(rig, c.target), c.shown);
        EXPECT_TRUE(rig.notifier.shown().empty());
    }
}

TEST_F(SeekTest, ASeekThatFindsNoKeyFrameSaysSoAndKeepsThePicture) {
    // The later key frames' pictures are damaged behind intact headers: the index still names
    // them, but from the last one on nothing can be shown.
    Fixture f = fixtures::make_recording(FixturePlan{});
    for (uint32_t key : f.key_offsets()) {
        // The key frame at offset 0 stays whole, so the recording opens and there is a picture to
        // keep.
        if (key != 0) {
            // Changes the third byte of the picture and leaves the header alone. XOR with 0xFF
            // changes a byte whatever its value, so the damage is certain.
            f.bytes[key + sizeof(FRAMEINFO) + 2] ^= 0xFF;
        }
    }
    Rig rig;
    ASSERT_TRUE(rig.open(f, true));
    ASSERT_EQ(seek(rig, 500), (std::vector<uint32_t>{0, 100}));
    rig.owner.clear();
    enginetest::post_seek(*rig.player, 2500);
    // No picture will come from this seek, so the notice is the sign that it has been served.
    ASSERT_TRUE(eventually([&] { return !rig.notifier.shown().empty(); }));
    EXPECT_EQ(rig.notifier.shown()[0].text, "Invalid kx file!!");
    EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
    EXPECT_TRUE(rig.progress_positions().empty());
    // The reader stayed behind the picture on the screen: a step shows the next one.
    rig.player->StepFrame(false);
    EXPECT_EQ(rig.progress_positions(), (std::vector<uint32_t>{200}));
    EXPECT_EQ(rig.notifier.shown().size(), 1u);
}

// With no frame before the first, a step back shows position 0 again instead of doing nothing, and
// it raises no END or other state.
TEST_F(SeekTest, StepBackAtTheFirstKeyFrameShowsItAgain) {
    Rig rig;
    ASSERT_TRUE(rig.open(fixture(), true));
    rig.owner.clear();
    rig.player->StepFrame(true);
    EXPECT_EQ(rig.progress_positions(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
}

TEST_F(SeekTest, ForwardStepAtTheEndShowsNothing) {
    Rig rig;
    ASSERT_TRUE(rig.open(fixture(), true));
    // A target beyond all positions lands on the last key frame and shows one more. A group holds
    // ten frames, so at most eight are left and twelve steps are sure to run past the end.
    seek(rig, 0xFFFFFFF0u);
    for (int i = 0; i < 12; ++i) {
        rig.player->StepFrame(false);
    }
    ASSERT_GE(rig.owner.count(desktop::WM_KX_END), 1u);
    rig.owner.clear();
    rig.player->StepFrame(false);
    EXPECT_EQ(rig.owner.count(desktop::WM_KX_PROGRESS), 0u);
}

// A recording whose first I-frame heads every video frame after it: one group longer than the
// ring (the later pictures decode all the same, each being intra-coded).
std::vector<uint8_t> one_long_group() {
    FixturePlan plan;
    plan.seconds = 5;
    plan.fps = 30;
    plan.gps = false;
    const Fixture f = fixtures::make_recording(plan);
    fixtures::RecordingBuilder b(f.trailer);
    bool first = true;
    for (const auto &frame : f.frames) {
        uint16_t type = frame.header.type;
        if (type == FRAME_TYPE_I && !first) {
            type = FRAME_TYPE_P;
        }
        // Stays true up to and including the first I-frame, which keeps its type, and is false
        // from then on, so each later I-frame is added as a P-frame.
        first = first && type != FRAME_TYPE_I;
        const auto *payload = f.bytes.data() + frame.offset + sizeof(FRAMEINFO);
        b.add(type, frame.header.time_sec, frame.header.time_usec,
              std::span<const uint8_t>(payload, frame.header.size));
    }
    return b.close();
}

// To step back, the player must refill the ring from the head of the group, and from frame 110
// that head lies further back than the ring reaches. The step then shows nothing, but it still has
// to leave the state idle.
TEST_F(SeekTest, AGroupLongerThanTheRingStepsBackToNothing) {
    Rig rig(playback::kDriveReplayRules, false);
    playback::CVeskPlayer::ResetSequences();
    ASSERT_TRUE(rig.player->OpenRecording(rig.write(one_long_group()), false));
    for (int i = 0; i < 110; ++i) {
        rig.player->StepFrame(false);
    }
    // Frame 110 of the group (3 s and 20 frames of 33 msec in) is on the screen.
    ASSERT_EQ(rig.progress_positions().back(), 3667u);
    rig.owner.clear();
    rig.player->StepFrame(true);
    EXPECT_EQ(rig.owner.count(desktop::WM_KX_PROGRESS), 0u);
    EXPECT_EQ(g_nPlayState.load(), PLAY_IDLE);
}

// ---- a card pulled during play

// ---- a long damaged stretch

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Recordings behind gigabytes of damage, written once for the suite: 4 GiB of zeros (a hole of
// a sparse file) and 1 GiB of noise in front of the frames, and a terabyte hole between the
// frames and the trailer, which no walk could finish in a test's time. The trailers name no
// key frame, as a repaired recording's do: the key-frame index is empty.
class DamagedStretchTest : public SeekTest {
  protected:
    static void SetUpTestSuite() {
        dir_ = new kxtest::TempDir();
        const std::vector<uint8_t> &bytes = fixture().bytes;
        // The result is kept in ok_ and checked in SetUp, where a failed ASSERT keeps the test
        // body from running on files that are not there. The chain stops at the first file that
        // cannot be written.
        ok_ = fixtures::write_behind_damage(zeros(), fixtures::Stretch::Zeros, 4 * kGiB, bytes) &&
              fixtures::write_behind_damage(noise(), fixtures::Stretch::Noise, kGiB, bytes) &&
              fixtures::write_with_hole_before_trailer(hole(), 1024 * kGiB, bytes);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << "the damaged recordings could not be written"; }
    // The three paths read dir_, so they can be used only between the suite's set-up and
    // tear-down.
    static std::string zeros() { return *dir_ / "zeros.kx"; }
    static std::string noise() { return *dir_ / "noise.kx"; }
    static std::string hole() { return *dir_ / "hole.kx"; }

    static bool open(Rig &rig, const std::string &path) {
        CVeskPlayer::ResetSequences();
        return rig.player->OpenRecording(path, true);
    }

    static inline kxtest::TempDir *dir_ = nullptr;
    static inline bool ok_ = false;
};

// Destroys the player while its threads are inside a walk that would take far too long to finish.
// The walks must notice the request to stop, or joining the threads would hang.
TEST_F(DamagedStretchTest, ThePlayerEndsSoonWhateverItsThreadsAreWalking) {
    struct Case {
        const char *name;
        std::string path;
    } cases[] = {
        {"4 GiB of zeros in front", zeros()},
        {"1 GiB of noise in front", noise()},
        // The scan thread and, once play reaches it, the playback thread walk the hole.
        {"a terabyte hole before the trailer", hole()},
    };
    // Play reads three frames ahead: it is near the end once the fourth last frame shows.
    const auto frames = playable(fixture());
    // The position of the fourth last playable frame. By the time it shows, the three after it are
    // already read and the playback thread has gone on into the hole.
    const uint32_t near_end =
        position_of(frames[frames.size() - 4].header, fixture().plan.start_time);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(open(rig, c.path));
        rig.player->Play();
        ASSERT_TRUE(eventually([&] {
            const auto shown = rig.progress_positions();
            return !shown.empty() && shown.back() >= near_end;
        }));
        // Uses the real steady clock, since the manual clock says nothing about how long the
        // threads take to stop.
        const auto from = std::chrono::steady_clock::now();
        rig.player.reset();
        // A hang check: the threads give their walks up at once.
        EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(5));
        // A walk that was broken off is not an error and must raise no notice. front() is
        // evaluated only when the check fails, that is when the list is not empty.
        EXPECT_TRUE(rig.notifier.shown().empty()) << rig.notifier.shown().front().text;
    }
}

// Opening may walk the damage once, but the place where it found the first key frame has to be
// remembered. Target 0 comes at the start and again at the end, to show that later seeks do not
// lose that place.
TEST_F(DamagedStretchTest, SeeksReadNoneOfTheDamagedStartAgain) {
    struct Case {
        const char *name;
        std::string path;
        uint64_t damage;
    } cases[] = {
        {"4 GiB of zeros in front", zeros(), 4 * kGiB},
        {"1 GiB of noise in front", noise(), kGiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(open(rig, c.path));
        // Without index entries every seek goes to the first key frame behind the damage, the
        // one opening showed (behind zeros that end inside a header, the first frame is lost).
        ASSERT_EQ(rig.progress_positions().size(), 1u);
        const uint32_t first = rig.progress_positions().front();
        for (uint32_t target : {0u, 1500u, 2500u, 0u}) {
            SCOPED_TRACE(target);
            // The counter runs over the reader's whole life, so a seek's share is the difference.
            // The first round also includes the short play that starts the thread.
            const uint64_t before = rig.player->frame_reader().bytes_fetched();
            EXPECT_EQ(seek(rig, target), (std::vector<uint32_t>{first, first + 100}));
            const uint64_t read = rig.player->frame_reader().bytes_fetched() - before;
            // The limit is the size of the undamaged recording plus 256 KiB. The smaller damage is
            // 1 GiB, so reading even a small part of it again would break the limit.
            EXPECT_LT(read, fixture().bytes.size() + 256 * 1024);
        }
        EXPECT_TRUE(rig.notifier.shown().empty());
    }
}

// A read error ends play like a pause but is not the end of the data, so no END message may come.
// After it the player stays quiet: another Play or step must neither repeat the notice nor post
// anything.
TEST_F(EngineTest, CardPulledDuringPlayIsReportedOnceAndPlayStops) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> pull;
        const char *reason;
    } cases[] = {
        {"cut to half",
         [](const std::string &p) {
             // Halves the file while the player has it open, so reads past the new end come back
             // short. A failed ASSERT leaves only this lambda, not the test.
             ASSERT_EQ(::truncate(p.c_str(), off_t(fixture().bytes.size() / 2)), 0);
         },
         "Input/output error"},
        {"reads fail", [](const std::string &p) { ASSERT_GT(fixtures::fail_reads_of(p), 0); },
         "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(playback::kDriveReplayRules, false);
        ASSERT_TRUE(rig.open(fixture()));
        rig.player->Play();
        ASSERT_TRUE(rig.owner.wait_for(desktop::WM_KX_PROGRESS, 2));
        c.pull(rig.path);
        ASSERT_TRUE(eventually([&] { return !rig.notifier.shown().empty(); }));
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        // Taken once play has stopped, so any message after this point would come from the two
        // commands below.
        const size_t posted = rig.owner.all().size();
        rig.player->Play();
        rig.player->StepFrame(false);
        EXPECT_TRUE(eventually([] { return g_nPlayState.load() == PLAY_IDLE; }));
        ASSERT_EQ(rig.notifier.shown().size(), 1u);
        EXPECT_EQ(rig.notifier.shown()[0].text, std::string("Couldn't read file: ") + c.reason);
        EXPECT_EQ(rig.owner.count(desktop::WM_KX_END), 0u);
        EXPECT_EQ(rig.owner.all().size(), posted);
    }
}

// ---- the scan thread

// A recording with chunks GPS chunks, the first fix in chunk fix_at, and video frames of
// frames_per_second in each second.
std::vector<uint8_t> gps_recording(int chunks, int fix_at, int frames_per_second) {
    const uint32_t start = 1700000000;
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    const std::vector<uint8_t> key = {0, 0, 1, 0xB0, 1, 0, 0, 1};
    const std::vector<uint8_t> p_frame = {0, 0, 1, 0xB6, 0x40, 0, 0, 0};
    for (int s = 0; s < chunks; ++s) {
        for (int k = 0; k < frames_per_second; ++k) {
            // Adding 500 keeps the microseconds above zero, a zero being one of the damages tested
            // above. With two frames a second they are 500 and 1500, well before the GPS chunk at
            // 900000.
            b.add(k == 0 ? FRAME_TYPE_I : FRAME_TYPE_P, start + uint32_t(s),
                  uint32_t(k) * 1000 + 500, k == 0 ? key : p_frame);
        }
        GPS gps = fixtures::route_point(start + uint32_t(s), s, s >= fix_at);
        // The altitude names its chunk, so the test can tell which fix was taken: chunk 360 gives
        // 1360.
        gps.altitude = 1000 + s;
        GDATA g{};
        // The 40 samples carry the chunk number, the index within the chunk and the negated chunk
        // number, so a sample stored in the wrong place or on the wrong axis shows up.
        for (int i = 0; i < 40; ++i) {
            g.data[0][i] = s;
            g.data[1][i] = i;
            g.data[2][i] = -s;
        }
        b.add_gps(start + uint32_t(s), 900000, gps, g);
    }
    return b.close();
}

// There are 400 chunks and the first fix is in chunk 360, beyond the 350 that are kept, so the
// scan must go on reading after its store is full. Chunk 349 is the last one kept: its time is 349
// * 1000 + 900 = 349900, and its sample 5 is at index 349 * 40 + 5.
TEST_F(EngineTest, ScanKeepsTheFirst350GpsChunksAndFindsAFixAfterThem) {
    Rig rig(playback::kDriveReplayRules, false);
    const auto bytes = gps_recording(400, 360, 2);
    playback::CVeskPlayer::ResetSequences();
    ASSERT_TRUE(rig.player->OpenRecording(rig.write(bytes), true));
    // The scan thread fills the results, so they are read only after it reports that it has
    // finished.
    ASSERT_TRUE(eventually([&] { return rig.player->scan_finished(); }));
    const auto &r = playback::ScanResults::process();
    ASSERT_EQ(r.count(), 350);
    EXPECT_EQ(r.sample_count(), 350 * 40);
    EXPECT_EQ(r.gps_time(0), 900u);
    EXPECT_EQ(r.gps_time(349), 349900u);
    EXPECT_EQ(r.sample(0, 349 * 40 + 5), 349);
    EXPECT_EQ(r.sample(1, 349 * 40 + 5), 5);
    EXPECT_EQ(r.sample(2, 349 * 40 + 5), -349);
    const GPS fix = fixtures::route_point(1700000360, 360);
    EXPECT_EQ(rig.player->first_fix_latitude(), fix.latitude);
    EXPECT_EQ(rig.player->first_fix_longitude(), fix.longitude);
    EXPECT_EQ(rig.player->first_fix_altitude(), 1360);
    // Two frames a second move the estimate from 30 towards 2.
    EXPECT_LT(rig.player->frame_rate_estimate(), 5);
}

TEST_F(EngineTest, FrameRateEstimateStartsAt12ForTwoCamerasAnd30ForOne) {
    struct Case {
        FixturePlan plan;
        int estimate;
    } cases[] = {{FixturePlan{}, 30},
                 {fixtures::two_camera_plan(fixtures::Cameras::SideBySide), 12}};
    // The cases are taken by non-const reference because the plan is shortened in place before it
    // is used.
    for (Case &c : cases) {
        c.plan.seconds = 1;  // one second: the estimate averages the start value with itself
        Rig rig(playback::kDriveReplayRules, false);
        ASSERT_TRUE(rig.open(fixtures::make_recording(c.plan), true));
        ASSERT_TRUE(eventually([&] { return rig.player->scan_finished(); }));
        EXPECT_EQ(rig.player->frame_rate_estimate(), c.estimate);
    }
}

// The scan is started directly, with no recording open. It has to count as finished on failure
// too, or whoever waits for it would wait for ever.
TEST_F(EngineTest, ScanOfAMissingFileSaysSo) {
    Rig rig(playback::kDriveReplayRules, false);
    rig.player->StartScan(rig.dir / "gone.kx");
    ASSERT_TRUE(eventually([&] { return rig.player->scan_finished(); }));
    ASSERT_EQ(rig.notifier.shown().size(), 1u);
    EXPECT_EQ(rig.notifier.shown()[0].text, "Couldn't open file: No such file or directory");
}

}  // namespace
