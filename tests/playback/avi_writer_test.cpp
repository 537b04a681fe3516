// The export's AVI writer: its 30-per-second timeline, the file xvidcore's pictures make, and
// every failure text with the file left playable.
#include "desktop/playback/avi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/media_probe.h"
#include "tests/support/temp_dir.h"

namespace {

using playback::AviWriter;

AviWriter::Options WriterOptions(desktop::Notifier &notifier, uint64_t disk_bytes = 0,
                                 uint64_t riff_limit = desktop::AviFile::kRiffLimit) {
    AviWriter::Options o;
    o.notifier = &notifier;
    o.riff_limit = riff_limit;
    if (disk_bytes != 0) {
        o.open = [disk_bytes](const std::string &path) {
            return kxtest::LimitedFileSink(path, disk_bytes);
        };
    }
    return o;
}

void Paint(AviWriter &w, uint8_t grey) {
    auto b = w.picture_buffer();
    std::fill(b.begin(), b.end(), grey);
}

TEST(AviWriter, PicturesFollowTheThirtyPerSecondTimelineAndAudioGrowsByBlocks) {
    kxtest::TempDir dir;
    desktop::RecordingNotifier notifier;
    AviWriter w(dir / "t.avi", 30, WriterOptions(notifier));
    ASSERT_TRUE(w.CreateAviStreams(64, 48));
    struct Step {
        uint32_t msec;
        int counter;  // the next sample index after the picture
    };
    // The first picture starts the timeline and is not written; 1033 ms is still sample 1's
    // time; 1067 ms writes sample 1; a second later the timeline has reached sample 30.
    for (const Step s : {Step{1000, 1}, Step{1033, 1}, Step{1067, 2}, Step{2000, 30},
                         Step{1500, 30}, Step{2010, 30}, Step{2040, 31}}) {
        SCOPED_TRACE(s.msec);
        Paint(w, uint8_t(s.msec));
        EXPECT_TRUE(w.AppendPicture(s.msec));
        EXPECT_EQ(w.video_frame_counter(), s.counter);
    }
    const std::vector<uint8_t> block(8192, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(w.AppendAudio(block));
        EXPECT_EQ(w.audio_sample_position(), 4096 * i);
    }
    w.ReleaseAvi();
    EXPECT_TRUE(notifier.shown().empty());
    // 30 pictures after the empty chunk at index 0, which ffprobe passes over: the first
    // picture lies at 1/30 s.
    EXPECT_EQ(kxtest::ProbeStream(dir / "t.avi", 0), "video,mpeg4,XVID,64,48,30/1,30");
    EXPECT_EQ(kxtest::FirstVideoPts(dir / "t.avi"), 1);
    const kxtest::DecodeResult d = kxtest::DecodeAll(dir / "t.avi");
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(kxtest::AudioBytes(dir / "t.avi"), 3u * 8192u);
}

struct TimelineStep {
    uint32_t msec;
    int counter;        // the next sample index after the picture
    bool seek = false;  // the picture shows where a user's seek went
};
struct TimelineCase {
    const char *name;
    std::vector<TimelineStep> steps;
};

// Feeds each case's pictures to a writer of its own; every file decodes to its samples.
void ExpectTimelines(const std::vector<TimelineCase> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDir dir;
        desktop::RecordingNotifier notifier;
        AviWriter w(dir / "t.avi", 30, WriterOptions(notifier));
        ASSERT_TRUE(w.CreateAviStreams(64, 48));
        for (const TimelineStep s : c.steps) {
            SCOPED_TRACE(s.msec);
            Paint(w, uint8_t(s.msec));
            if (s.seek) {
                w.UserMoved();
            }
            EXPECT_TRUE(w.AppendPicture(s.msec));
            EXPECT_EQ(w.video_frame_counter(), s.counter);
        }
        w.ReleaseAvi();
        const kxtest::DecodeResult d = kxtest::DecodeAll(dir / "t.avi");
        EXPECT_EQ(d.errors, "");
        EXPECT_EQ(d.video_frames, c.steps.back().counter - 1);
    }
}

// A step forward longer than the filled bound takes one sample and the timeline goes on from
// the picture's time; a picture that comes back to where the timeline stood before a step
// takes the old timeline back; shorter steps are filled as always.
TEST(AviWriter, AStepForwardPastTheBoundTakesOneSample) {
    ExpectTimelines({
        {"a bound's step is filled", {{1000, 1}, {2000, 30}, {2000 + 3000, 120}}},
        {"a minute ahead, then on from there",
         {{1000, 1}, {2000, 30}, {62000, 31}, {62033, 32}, {63000, 61}}},
        {"one picture an hour ahead, then back",
         {{1000, 1}, {2000, 30}, {3602000, 31}, {2033, 31}, {2067, 32}, {3000, 60}}},
        {"a step back waits for the timeline", {{1000, 1}, {3500, 75}, {1000, 75}, {3600, 78}}},
    });
}

// A picture far behind the one before moves the timeline back with it, the first picture's
// time included, so the pictures after it are written; a lone one costs nothing. Only a
// user's seek is taken at its word: ahead it is filled with repeats, and after a seek back
// nothing is written until the timeline is passed again, a lone header far ahead meanwhile
// costing one sample.
TEST(AviWriter, PicturesFarBehindMoveTheTimelineAndOnlyAUsersSeekIsFilled) {
    ExpectTimelines({
        {"the first picture an hour ahead", {{3601000, 1}, {1100, 1}, {1200, 3}, {2100, 30}}},
        {"every picture after the first an hour behind it",
         {{3601000, 1}, {3602000, 30}, {1000, 30}, {1033, 31}, {2000, 60}}},
        {"one picture far behind", {{5000, 1}, {6000, 30}, {1000, 30}, {6033, 31}, {7000, 60}}},
        {"a seek ten seconds ahead is filled", {{1000, 1}, {2000, 30}, {12000, 330, true}}},
        {"a seek back waits for the timeline",
         {{1000, 1},
          {2000, 30},
          {12000, 330, true},
          {5000, 330, true},
          {5100, 330},
          {3605100, 331},
          {5200, 331},
          {8000, 331},
          {11000, 331},
          {12100, 333}}},
    });
}

TEST(AviWriter, PartsPastTheRiffLimitKeepEveryPicture) {
    kxtest::TempDir dir;
    desktop::RecordingNotifier notifier;
    const std::string path = dir / "o.avi";
    {
        AviWriter w(path, 30, WriterOptions(notifier, 0, 64 * 1024));
        ASSERT_TRUE(w.CreateAviStreams(160, 120));
        const std::vector<uint8_t> block(8192, 3);
        for (uint32_t t = 0; t <= 3000; t += 33) {
            Paint(w, uint8_t(t / 10));
            ASSERT_TRUE(w.AppendPicture(t));
            if (t % 99 == 0) {
                ASSERT_TRUE(w.AppendAudio(block));
            }
        }
    }
    EXPECT_NE(kxtest::read_file(path).find("AVIX"), std::string::npos);
    const std::string video = kxtest::ProbeStream(path, 0);
    EXPECT_EQ(video.substr(0, video.rfind(',')), "video,mpeg4,XVID,160,120,30/1");
    const kxtest::DecodeResult d = kxtest::DecodeAll(path);
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(std::to_string(d.video_frames), video.substr(video.rfind(',') + 1));
}

TEST(AviWriter, EachFailureShowsItsTextOnceAndLeavesAPlayableFile) {
    struct Case {
        const char *text;
        uint64_t disk_bytes;  // 0: the whole disk
        bool under_a_file;
        bool codec_refuses;
        bool starts;
    };
    const Case cases[] = {
        {playback::kAviNoFile, 0, true, false, false},
        {playback::kAviNoVideoStream, 100, false, false, false},
        {playback::kAviNoCodec, 0, false, true, false},
        {playback::kAviNoVideoFormat, 200, false, false, false},
        {playback::kAviNoAudioStream, 4400, false, false, false},
        {playback::kAviNoAudioFormat, 4430, false, false, false},
        {playback::kAviVideoWriteFailed, 60000, false, false, true},
        {playback::kAviAudioWriteFailed, 60000, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        kxtest::TempDir dir;
        desktop::RecordingNotifier notifier;
        AviWriter::Options o = WriterOptions(notifier, c.disk_bytes);
        if (c.codec_refuses) {
            o.codec_version = 0x7F0000;
        }
        const std::string path = c.under_a_file ? dir.write("file", "x") + "/e.avi" : dir / "e.avi";
        AviWriter w(path, 30, o);
        ASSERT_EQ(w.CreateAviStreams(160, 120), c.starts);
        bool failed = false;
        const std::vector<uint8_t> block(8192, 5);
        const bool audio = std::string(c.text) == playback::kAviAudioWriteFailed;
        for (uint32_t t = 0; c.starts && !failed && t < 100000; t += 33) {
            Paint(w, uint8_t(t));
            // The sound case writes a few pictures first, then sound only.
            failed = audio && t > 200 ? !w.AppendAudio(block) : !w.AppendPicture(t);
        }
        w.ReleaseAvi();
        ASSERT_EQ(notifier.shown().size(), 1u);
        EXPECT_EQ(notifier.shown()[0].text, c.text);
        if (c.starts) {
            EXPECT_EQ(kxtest::DecodeAll(path).errors, "");
        }
    }
}

}  // namespace
