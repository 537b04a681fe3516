// The export as the engine drives it: a fixture stepped through picture by picture into an AVI
// file that ffprobe and ffmpeg read back, its sound without repeats after stepping back, the
// text burnt into the pictures, frame times out of line that cost a few samples while a user's
// seek is filled, and paths that are no regular file.
#include "desktop/playback/avi_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/playback/engine_harness.h"
#include "tests/support/media_probe.h"

namespace {

using playback::AviExport;
using playback::ExportOptions;

struct ExportRig {
    ExportRig() : avi(Options(rig)) {}
    // The player goes first: its destructor closes a running export.
    ~ExportRig() { rig.player.reset(); }
    ExportRig(const ExportRig &) = delete;
    ExportRig &operator=(const ExportRig &) = delete;
    static AviExport::Options Options(enginetest::Rig &r) {
        AviExport::Options o;
        o.notifier = &r.notifier;
        return o;
    }
    // Steps forward until the end of the recording.
    int StepToEnd(int most) {
        int steps = 0;
        size_t shown = 0;
        while (steps < most) {
            rig.player->StepFrame(false);
            ++steps;
            const size_t now = rig.owner.count(desktop::WM_KX_PROGRESS);
            if (now == shown) {
                break;
            }
            shown = now;
        }
        return steps;
    }
    enginetest::Rig rig;
    AviExport avi;
};

// A pipe in the folder.
std::string Pipe(kxtest::TempDir &dir) {
    const std::string path = dir / "pipe.avi";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// The exported picture at a time has the colour of the fixture's pictures of a second (read
// mid-picture, below the black top band and above the text line).
void ExpectColourOf(const std::string &path, double at, int second) {
    SCOPED_TRACE(second);
    const fixtures::Yuv c = fixtures::picture_colour(second);
    const double y = 1.164 * (c.y - 16);
    const kxtest::Rgb want{
        int(std::lround(std::clamp(y + 1.596 * (c.v - 128), 0.0, 255.0))),
        int(std::lround(std::clamp(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128), 0.0, 255.0))),
        int(std::lround(std::clamp(y + 2.018 * (c.u - 128), 0.0, 255.0)))};
    const kxtest::Rgb got = kxtest::PixelAt(path, at, 640, 320, 200);
    EXPECT_NEAR(got.r, want.r, 12);
    EXPECT_NEAR(got.g, want.g, 12);
    EXPECT_NEAR(got.b, want.b, 12);
}

fixtures::FixturePlan TenSeconds() {
    fixtures::FixturePlan plan;
    plan.seconds = 10;
    return plan;
}

TEST(AviExport, ATenSecondRecordingExportsAsXvidAndPcmWithItsColours) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        ExportRig e;
        ASSERT_TRUE(e.rig.open(fixtures::make_recording(TenSeconds())));
        e.avi.Attach(*e.rig.player);
        const std::string path = e.rig.dir / "out.avi";
        ASSERT_EQ(e.avi.StartAviExport(path), 0);
        ExportOptions o;
        o.audio = sound;
        e.avi.SetOptions(o);
        e.StepToEnd(200);
        e.rig.player.reset();
        EXPECT_FALSE(e.avi.HasWriter());
        EXPECT_TRUE(e.rig.notifier.shown().empty());

        const std::string video = kxtest::ProbeStream(path, 0);
        EXPECT_EQ(video.substr(0, video.rfind(',')), "video,mpeg4,XVID,640,480,30/1");
        const std::string audio = kxtest::ProbeStream(path, 1);
        EXPECT_EQ(audio.substr(0, audio.rfind(',')),
                  "audio,pcm_s16le,[1][0][0][0],0/0,44100,1,s16");
        // ffprobe counts no packets as "N/A".
        const std::string packets = audio.substr(audio.rfind(',') + 1);
        EXPECT_EQ(packets == "0" || packets == "N/A", !sound) << audio;
        const kxtest::DecodeResult d = kxtest::DecodeAll(path);
        EXPECT_EQ(d.errors, "");
        EXPECT_GT(d.video_frames, 250);
        for (const int second : {2, 7}) {
            ExpectColourOf(path, second + 0.5, second);
        }
    }
}

TEST(AviExport, SteppingBackAppendsNoSoundTwice) {
    ExportRig e;
    ASSERT_TRUE(e.rig.open(fixtures::make_recording(TenSeconds())));
    e.avi.Attach(*e.rig.player);
    ASSERT_EQ(e.avi.StartAviExport(e.rig.dir / "back.avi"), 0);
    for (int i = 0; i < 30; ++i) {
        e.rig.player->StepFrame(false);
    }
    const int sound_before = e.avi.writer()->audio_sample_position();
    const int pictures_before = e.avi.writer()->video_frame_counter();
    ASSERT_GT(sound_before, 0);
    EXPECT_EQ(sound_before % 4096, 0);
    for (int i = 0; i < 10; ++i) {
        e.rig.player->StepFrame(true);
    }
    for (int i = 0; i < 10; ++i) {
        e.rig.player->StepFrame(false);
    }
    EXPECT_EQ(e.avi.writer()->audio_sample_position(), sound_before);
    EXPECT_EQ(e.avi.writer()->video_frame_counter(), pictures_before);
    for (int i = 0; i < 20; ++i) {
        e.rig.player->StepFrame(false);
    }
    EXPECT_GT(e.avi.writer()->audio_sample_position(), sound_before);
    EXPECT_GT(e.avi.writer()->video_frame_counter(), pictures_before);
}

TEST(AviExport, TheBurntInTextFollowsTheOptions) {
    struct Case {
        ExportOptions options;
        float longitude, latitude;
        int speed;
        bool miles;
        const char *text;
    };
    ExportOptions none{false, false, false, false, false};
    ExportOptions all;
    const Case cases[] = {
        {all, 127.5f, 37.25f, 6000, false,
         "2023-11-14 22:13:20 [ E127.500000 : N37.250000 ]   [  60 Km/h ]"},
        {all, -3.5f, -1.25f, 6000, true,
         "2023-11-14 22:13:20 [ W3.500000 : S1.250000 ]   [  37 mile/h ]"},
        {all, 127.5f, 0.0f, 499, false, "2023-11-14 22:13:20 [ no gps ]   [   0 Km/h ]"},
        {all, 127.5f, 37.25f, -1, false, "2023-11-14 22:13:20 [ E127.500000 : N37.250000 ]"},
        {none, 127.5f, 37.25f, 6000, false, " "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(playback::ExportOverlayText(c.options, 1700000000, c.longitude, c.latitude,
                                              c.speed, c.miles),
                  c.text);
    }
    // 96 dpi: 13 x W / 640, at most 20 (then W / 64).
    EXPECT_EQ(playback::ExportLineHeight(640, 96), 13);
    EXPECT_EQ(playback::ExportLineHeight(720, 96), 14);
    EXPECT_EQ(playback::ExportLineHeight(1280, 96), 20);
    EXPECT_EQ(playback::ExportLineHeight(1920, 96), 30);
}

// The stream keeps the size it was created with: a two-camera recording started side by side
// (1280 x 480) and switched to one camera (a 640 x 480 composition) mid-export skips those
// pictures rather than squeezing them into the wider stream; back side by side, the timeline
// catches up with the picture then shown.
TEST(AviExport, PicturesOfAnotherSizeThanTheStreamAreSkipped) {
    ExportRig e;
    fixtures::FixturePlan plan = fixtures::two_camera_plan(fixtures::Cameras::SideBySide);
    plan.seconds = 3;
    ASSERT_TRUE(e.rig.open(fixtures::make_recording(plan)));
    e.avi.Attach(*e.rig.player);
    const std::string path = e.rig.dir / "sizes.avi";
    ASSERT_EQ(e.avi.StartAviExport(path), 0);
    ASSERT_EQ(e.avi.writer()->size(), (playback::Size{1280, 480}));
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) {
            e.rig.player->StepFrame(false);
        }
        return e.avi.writer()->video_frame_counter();
    };
    const int side_by_side = step(5);
    ASSERT_GT(side_by_side, 1);
    e.rig.player->set_layout_type(3);
    EXPECT_EQ(step(10), side_by_side) << "one camera's pictures are not written";
    e.rig.player->set_layout_type(0);
    const int again = step(3);
    EXPECT_GT(again, side_by_side);
    e.rig.player.reset();
    EXPECT_TRUE(e.rig.notifier.shown().empty());

    const std::string video = kxtest::ProbeStream(path, 0);
    EXPECT_EQ(video, "video,mpeg4,XVID,1280,480,30/1," + std::to_string(again - 1));
    EXPECT_EQ(kxtest::DecodeAll(path).errors, "");
    // Every picture has the front camera on the left and the rear one on the right, below the
    // middle too (where a narrower picture would have landed, two of its rows to a line).
    const auto pictures = kxtest::DecodedPictures(path, 1280, 480);
    ASSERT_EQ(pictures.size(), size_t(again - 1));
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (const int y : {120, 360}) {
            const uint8_t *left = &pictures[i][(size_t(y) * 1280 + 320) * 3];
            const uint8_t *right = &pictures[i][(size_t(y) * 1280 + 960) * 3];
            const int apart = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) +
                              std::abs(left[2] - right[2]);
            EXPECT_GT(apart, 60) << "picture " << i << " row " << y;
        }
    }
}

// What is not a regular file is refused at once with the file text, and nothing waits: not a
// pipe nobody reads (whose open would wait for a reader), not one somebody reads, not a folder,
// not a name under a file.
TEST(AviExport, AnUnwritablePathLeavesNoWriterAndShowsItsText) {
    const struct {
        const char *name;
        std::function<std::string(kxtest::TempDir &)> make;  // the path chosen
        bool reader;                                         // a pipe's reader is there
    } cases[] = {
        {"under a file", [](kxtest::TempDir &d) { return d.write("plain", "x") + "/out.avi"; },
         false},
        {"a pipe", [](kxtest::TempDir &d) { return Pipe(d); }, false},
        {"a pipe with a reader", [](kxtest::TempDir &d) { return Pipe(d); }, true},
        {"a folder",
         [](kxtest::TempDir &d) {
             std::filesystem::create_directories(d / "folder.avi");
             return d / "folder.avi";
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExportRig e;
        ASSERT_TRUE(e.rig.open(fixtures::make_recording(fixtures::FixturePlan{})));
        e.avi.Attach(*e.rig.player);
        const std::string path = c.make(e.rig.dir);
        const int reader = c.reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto started = std::async(std::launch::async, [&] { return e.avi.StartAviExport(path); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the waiting open go before failing.
            ::close(::open(path.c_str(), O_RDWR | O_NONBLOCK));
            ADD_FAILURE() << "the start waited on the path";
        }
        EXPECT_EQ(started.get(), 1);
        EXPECT_FALSE(e.avi.HasWriter());
        EXPECT_FALSE(e.avi.ExportFlag());
        ASSERT_EQ(e.rig.notifier.shown().size(), 1u);
        EXPECT_EQ(e.rig.notifier.shown()[0].text, playback::kAviNoFile);
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes went into the pipe";
            ::close(reader);
        }
    }
}

// A recording whose frame headers from one video frame on (counted from 0) are `seconds`
// ahead; `lone`: only that frame's header is.
fixtures::Fixture WithTimeAhead(fixtures::Fixture f, size_t video_frame, uint32_t seconds,
                                bool lone) {
    const uint32_t from = f.video_frames()[video_frame].offset;
    for (const auto &frame : f.frames) {
        if (frame.offset < from || (lone && frame.offset != from)) {
            continue;
        }
        const uint32_t time = frame.header.time_sec + seconds;
        for (size_t i = 0; i < 4; ++i) {
            f.bytes[frame.offset + offsetof(FRAMEINFO, time_sec) + i] = uint8_t(time >> (8 * i));
        }
    }
    return f;
}

// A frame time far out of line with its neighbours costs the export at most a few samples,
// whichever picture it falls on (the recording's first frame is shown at opening, so its second
// is the export's first picture, which starts the timeline): without a seek of the user's the
// file holds about as many samples as the undamaged recording, never more than its seconds at
// 30 a second plus a few. A seek the user makes during the export is filled with repeats of the
// picture it shows, so the file keeps the recording's time. Every file decodes.
TEST(AviExport, OnlyAUsersSeekFillsAStepInTime) {
    struct Exported {
        int samples = -1;
        uintmax_t bytes = 0;
        uint32_t first_position = 0;  // of the first picture exported
    };
    constexpr uint32_t kSeekAhead = 10000;
    // Steps through the recording; with a seek: 3 s in, a seek kSeekAhead ahead, whose
    // pictures are filled back to where the export stood.
    const auto export_of = [](const fixtures::Fixture &f, bool seek) {
        ExportRig e;
        // A seek needs the key-frame index, which the scan at opening builds.
        EXPECT_TRUE(e.rig.open(f, seek));
        e.avi.Attach(*e.rig.player);
        const std::string path = e.rig.dir / "step.avi";
        EXPECT_EQ(e.avi.StartAviExport(path), 0);
        const size_t at_start = e.rig.progress_positions().size();
        e.rig.player->StepFrame(false);
        Exported out;
        out.first_position = e.rig.progress_positions().at(at_start);
        uint32_t before = 0;
        uint32_t sought = 0;
        if (seek) {
            for (int i = 0; i < 30; ++i) {
                e.rig.player->StepFrame(false);
            }
            const std::vector<uint32_t> shown = e.rig.progress_positions();
            before = shown.back();
            const int samples_before = e.avi.writer()->video_frame_counter();
            enginetest::post_seek(*e.rig.player, before + kSeekAhead);
            e.rig.player->StepFrame(false);
            // The seek's key frame and the pictures after it.
            sought = e.rig.progress_positions().at(shown.size());
            const uint32_t after = e.rig.progress_positions().back();
            EXPECT_GT(int64_t{sought} - before, kSeekAhead - 1000);
            EXPECT_NEAR(e.avi.writer()->video_frame_counter() - samples_before,
                        (after - before) * 30 / 1000, 2);
        }
        e.StepToEnd(300);
        e.rig.player.reset();
        EXPECT_TRUE(e.rig.notifier.shown().empty());
        const kxtest::DecodeResult d = kxtest::DecodeAll(path);
        EXPECT_EQ(d.errors, "");
        const std::string video = kxtest::ProbeStream(path, 0);
        EXPECT_EQ(video, "video,mpeg4,XVID,640,480,30/1," + std::to_string(d.video_frames));
        if (seek) {
            // Halfway through the gap the file repeats the seek's picture. The file's time
            // runs from the first picture exported.
            ExpectColourOf(path, (before + kSeekAhead / 2 - out.first_position) / 1000.0,
                           int(sought / 1000));
        }
        out.samples = d.video_frames;
        out.bytes = std::filesystem::file_size(path);
        return out;
    };
    fixtures::FixturePlan plan;
    plan.seconds = 20;
    const fixtures::Fixture recording = fixtures::make_recording(plan);
    const int seconds = int(recording.trailer.etime - recording.trailer.stime) + 1;
    const Exported plain = export_of(recording, false);
    ASSERT_GT(plain.samples, 30 * seconds - 15);
    ASSERT_LE(plain.samples, 30 * seconds);
    const size_t middle = recording.video_frames().size() / 2 + 1;
    const struct {
        const char *name;
        size_t frame;  // the video frame whose time moves
        uint32_t seconds;
        bool lone;
        bool seek;
    } cases[] = {
        {"the first picture an hour ahead", 1, 3600, true, false},
        {"the first picture ten seconds ahead", 1, 10, true, false},
        {"the second picture an hour ahead", 2, 3600, true, false},
        {"one header in the middle a minute ahead", middle, 60, true, false},
        {"one header in the middle an hour ahead", middle, 3600, true, false},
        {"every header from the middle on an hour ahead", middle, 3600, false, false},
        {"a seek ten seconds ahead", 0, 0, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Exported got = export_of(
            c.seconds == 0 ? recording : WithTimeAhead(recording, c.frame, c.seconds, c.lone),
            c.seek);
        if (c.frame == 1) {
            EXPECT_GE(got.first_position, c.seconds * 1000);
        }
        EXPECT_LE(got.samples, plain.samples + 2);
        EXPECT_GE(got.samples, plain.samples - 3);
        EXPECT_LE(got.samples, 30 * seconds + 2);
        if (!c.seek) {
            EXPECT_LT(got.bytes, plain.bytes + plain.bytes / 20);
        }
    }
}

}  // namespace
