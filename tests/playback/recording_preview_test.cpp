/*
 * Checks how a recording is accepted, repaired and previewed, by writing small recordings into a
 * temporary folder and comparing the result, the bytes left on disk and the settings. PreviewTest
 * hands the preview three objects of its own: settings, which a check fills from a trailer and a
 * repair reads back; ScriptedFiles, which makes the repair's file access fail on demand; and
 * FakeWindow, which records moves and redraws. Since each call of preview() makes a new object,
 * only the file and those three carry over between calls. The PreviewModes tests need no file and
 * check the size, mode and placement rules alone.
 */
#include "desktop/playback/recording_preview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "cardformat/byte_reader.h"
#include "desktop/playback/stream_headers.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using fixtures::Fixture;
using fixtures::FixturePlan;
using playback::RecordingPreview;
using playback::Size;

constexpr uint32_t kTime = 1700000000;

// Where this file's recordings go; one place, so the folder set-up can change with the suite's.
std::unique_ptr<kxtest::TempDir> scratch_folder() {
    return std::make_unique<kxtest::TempDir>();
}

// The last 112 bytes of a file as a trailer.
FILEINFO trailer_of(const std::string &path) {
    const std::vector<uint8_t> bytes = fixtures::read_file(path);
    FILEINFO t{};
    // A file shorter than a trailer leaves t zeroed instead of asking for a span that would start
    // before the data.
    if (bytes.size() >= sizeof t) {
        cardformat::read_record(std::span(bytes).last(sizeof t), t);
    }
    return t;
}

// A payload the key-frame test takes for a key frame.
std::vector<uint8_t> key_payload() {
    std::vector<uint8_t> p(64, 0x11);
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = 0xB0;
    return p;
}

// A key frame, a filler frame of type 3 and padding bytes, closed with its trailer: exactly
// total bytes (total - 232 - pad must be a multiple of 4).
std::vector<uint8_t> sized_recording(size_t total, size_t pad, const FILEINFO &known) {
    fixtures::RecordingBuilder b(known);
    b.add(FRAME_TYPE_I, kTime, 500, key_payload());
    // The fixed parts are 92 bytes of key frame (28 header + 64 payload), the filler's 28-byte
    // header and the 112-byte trailer. For 204,799 bytes with 3 of padding the filler payload is
    // 204,799 - 232 - 3 = 204,564. A total below 232 + pad would wrap around in size_t.
    b.add(3, kTime, 600, static_cast<uint32_t>(total - 92 - 28 - sizeof(FILEINFO) - pad));
    if (pad != 0) {
        b.add_raw(std::vector<uint8_t>(pad, 0));
    }
    return b.close();
}

// Builds each recording once per process and finds it again by key alone: plan is ignored when the
// key is known, so two different plans must not share a key. The map's nodes do not move, so a
// returned reference stays valid while later calls add recordings; the case tables below hold such
// references.
const Fixture &fixture(const FixturePlan &plan, const std::string &key) {
    static std::map<std::string, Fixture> made;
    auto it = made.find(key);
    if (it == made.end()) {
        it = made.emplace(key, fixtures::make_recording(plan)).first;
    }
    return it->second;
}
// One second of 1280 x 720 (video mode 2).
FixturePlan hd_plan() {
    FixturePlan plan;
    plan.width = 1280;
    plan.height = 720;
    plan.seconds = 1;
    plan.video_res = cardformat::pack_video_res(2, 1);
    return plan;
}
const Fixture &plain_fixture() {
    return fixture(FixturePlan{}, "plain");
}
const Fixture &open_fixture() {
    FixturePlan plan;
    plan.damage = fixtures::Damage::NoTrailer;
    return fixture(plan, "open");
}

// Its client size is whatever the last MoveWindow set, so the drawing code works with its own
// placement, and the counters show how often it moved the window or asked for a redraw.
class FakeWindow : public playback::PreviewWindow {
  public:
    std::optional<playback::WindowSize> ClientSize() const override {
        if (gone) {
            return std::nullopt;
        }
        return playback::WindowSize{rect.width, rect.height};
    }
    void MoveWindow(desktop::Rect r) override {
        rect = r;
        ++moves;
    }
    void Invalidate() override { ++invalidated; }
    // The height of 162 matches none of the placements tested below (180, 164 and 135), so a
    // window that was never moved fails the comparison.
    desktop::Rect rect{177, 63, 480, 162};
    int moves = 0;
    int invalidated = 0;
    // Makes ClientSize return nothing, as for a window that no longer exists.
    bool gone = false;
};

// A repair whose reopen, write or cut can be made to fail, and which can play another writer
// appending to the file while the repair walks it.
class ScriptedFiles : public playback::RepairFiles {
  public:
    bool OpenForWrite(desktop::FileReader &file, const std::string &path) override {
        // Counted before any refusal, so a count of 0 means that no open for writing was even
        // tried.
        ++opens;
        if (refuse_open || !RepairFiles::OpenForWrite(file, path)) {
            return false;
        }
        // Runs after the real open succeeded, through a second stream. That temporary stream is
        // flushed and closed at the end of the statement, so the bytes are in the file before the
        // repair goes on.
        if (!append_after_open.empty()) {
            std::ofstream(path, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char *>(append_after_open.data()),
                       static_cast<std::streamsize>(append_after_open.size()));
        }
        return true;
    }
    size_t Write(desktop::FileReader &file, std::span<const uint8_t> bytes) override {
        // Hands on no more than the first write_limit bytes: 0 writes nothing, and 50 puts 50
        // bytes into the file and makes the write come up short.
        if (write_limit) {
            return RepairFiles::Write(file, bytes.first(std::min(bytes.size(), *write_limit)));
        }
        return RepairFiles::Write(file, bytes);
    }
    bool refuse_open = false;
    std::optional<size_t> write_limit;
    std::vector<uint8_t> append_after_open;
    int opens = 0;
};

// The config and set_window take the addresses of these members, so a preview must be destroyed
// before them. dir is declared first and is therefore the last to go.
class PreviewTest : public ::testing::Test {
  protected:
    std::unique_ptr<RecordingPreview> preview() {
        RecordingPreview::Config c;
        c.settings = &settings;
        c.files = &files;
        auto p = std::make_unique<RecordingPreview>(c);
        p->set_window(&window);
        return p;
    }
    // Replaces a file of the same name, so a test that needs several recordings at once gives each
    // its own name.
    std::string write(const std::vector<uint8_t> &bytes, const std::string &name = "rec.kx") {
        const std::string path = (*dir / name);
        EXPECT_TRUE(fixtures::write_file(path, bytes));
        return path;
    }
    std::unique_ptr<kxtest::TempDir> dir = scratch_folder();
    SYSCFG settings{};
    ScriptedFiles files;
    FakeWindow window;
};

TEST_F(PreviewTest, CheckAcceptsAndRefusesByTable) {
    FILEINFO known = fixtures::one_camera_trailer();
    std::vector<uint8_t> old_form = sized_recording(204800, 0, known);
    // Only the older 80-byte trailer remains: the 112-byte one loses its signature.
    old_form[old_form.size() - sizeof(FILEINFO)] = 'X';
    // The older signature goes 112 - 80 = 32 bytes behind the start of the broken one, inside the
    // space of the 112-byte trailer, so the file keeps its 204,800 bytes.
    std::memcpy(old_form.data() + old_form.size() - sizeof(OLDFILEINFO), cardformat::kTrailerMagic,
                sizeof cardformat::kTrailerMagic);
    const size_t old_at = old_form.size() - sizeof(OLDFILEINFO);
    old_form[old_at + offsetof(OLDFILEINFO, reserved_1)] = 2;
    old_form[old_at + offsetof(OLDFILEINFO, video_res)] = 0x11;
    EXPECT_TRUE(preview()->CheckRecording(write(old_form, "old.kx"), false));
    EXPECT_EQ(settings.reserved_1, 2);
    EXPECT_EQ(settings.videoRes, 0x11);

    // Its payload alone reaches the size limit, so only the lack of a key frame can refuse it.
    fixtures::RecordingBuilder no_key(known);
    no_key.add(FRAME_TYPE_P, kTime, 500, 204800);

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"204,799 bytes", sized_recording(204799, 3, known), false},
        {"204,800 bytes", sized_recording(204800, 0, known), true},
        {"80-byte trailer", old_form, true},
        {"no key frame", no_key.close(), false},
        {"fixture recording", plain_fixture().bytes, true},
        {"damaged frames passed by the tag search",
         fixtures::make_recording({.damage = fixtures::Damage::GarbageBetweenFrames}).bytes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.bytes);
        EXPECT_EQ(preview()->CheckRecording(path, true), c.ok);
        EXPECT_EQ(fixtures::read_file(path), c.bytes)
            << "a recording with a trailer is never written";
    }
    // Even with repair allowed, no case opened its file for writing, the refused ones included.
    EXPECT_EQ(files.opens, 0);
}

TEST_F(PreviewTest, CheckCopiesTheTrailerLayoutIntoTheSettings) {
    const Fixture &two = fixture(fixtures::two_camera_plan(fixtures::Cameras::SideBySide), "two");
    // A start value that differs from the trailer's, so the comparison below fails if the check
    // leaves the field alone.
    settings.videoRes = 0x1234;
    EXPECT_TRUE(preview()->CheckRecording(write(two.bytes), false));
    EXPECT_EQ(settings.reserved_1, 3);
    EXPECT_EQ(settings.videoRes, two.trailer.video_res);
}

TEST_F(PreviewTest, OversizedHeaderIsDamageNeverReadIntoTheSlot) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    FRAMEINFO bad{};
    // Four bytes more than a slot's payload room: a copy of this size would run past the slot. The
    // tag search has to pass the header and find the key frame added next.
    bad.size = playback::kSlotPayloadBytes + 4;
    bad.type = FRAME_TYPE_I;
    b.add_raw(cardformat::record_bytes(bad));
    b.add(FRAME_TYPE_I, kTime, 500, key_payload());
    // Brings the file above the 204,800-byte minimum.
    b.add(FRAME_TYPE_AUDIO, kTime, 600, 204800);
    auto p = preview();
    EXPECT_TRUE(p->CheckRecording(write(b.close()), false));

    // Without a tag behind it the damage ends the data.
    fixtures::RecordingBuilder lone(fixtures::one_camera_trailer());
    lone.add_raw(cardformat::record_bytes(bad));
    // The 0x55 bytes hold no tag, so the search finds no further header and the check ends without
    // a key frame.
    lone.add_raw(std::vector<uint8_t>(204800, 0x55));
    EXPECT_FALSE(p->CheckRecording(write(lone.close()), false));
}

TEST_F(PreviewTest, RepairAppendsARebuiltTrailerOnce) {
    const Fixture &f = open_fixture();
    const std::string path = write(f.bytes);
    // Without leave to repair, a missing trailer is a plain refusal and the file keeps its bytes.
    EXPECT_FALSE(preview()->CheckRecording(path, false));
    EXPECT_EQ(fixtures::read_file(path), f.bytes);

    // The trailer is rebuilt from settings and frames together: these values come from the
    // settings, the two times from the frames. carType is wider than its trailer field, so 0x0102
    // must arrive as its low byte, 0x02.
    settings.reserved_1 = 1;
    settings.videoRes = f.plan.video_res;
    settings.carType = 0x0102;
    settings.unitType = 1;
    settings.timezone = -5;
    std::memcpy(settings.memo, "MY CAR", 6);
    EXPECT_TRUE(preview()->CheckRecording(path, true));
    const std::vector<uint8_t> repaired = fixtures::read_file(path);
    ASSERT_EQ(repaired.size(), f.bytes.size() + sizeof(FILEINFO));
    EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), repaired.begin()));
    FILEINFO t{};
    cardformat::read_record(std::span(repaired).last(sizeof t), t);
    EXPECT_EQ(std::memcmp(t.magic, "Quorvane", 8), 0);
    EXPECT_EQ(t.stime, f.video_frames().front().header.time_sec);
    EXPECT_EQ(t.etime, f.frames.back().header.time_sec);
    EXPECT_EQ(t.reserved_1, 1);
    EXPECT_EQ(t.video_res, f.plan.video_res);
    EXPECT_EQ(t.sys_carType, 0x02);
    EXPECT_EQ(t.sys_speedType, 1);
    EXPECT_EQ(static_cast<int16_t>(t.time_zone), -5);
    EXPECT_EQ(std::memcmp(t.memo, settings.memo, sizeof t.memo), 0);
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(t.pPrevGFrame, 0u);
    EXPECT_EQ(t.pPrevVFrame, 0u);
    EXPECT_EQ(t.event, 0);
    EXPECT_EQ(t.eventTime, 0u);
    EXPECT_EQ(t.checksum, 0u);

    // The first repair left a valid trailer, so the second check accepts the file through it and
    // appends nothing.
    EXPECT_TRUE(preview()->CheckRecording(path, true));
    EXPECT_EQ(fixtures::read_file(path), repaired);
}

TEST_F(PreviewTest, OnlyARegularFileAtTheNameIsCheckedOrRepaired) {
    const Fixture &f = open_fixture();
    const std::string outside = write(f.bytes, "outside.kx");
    // Each row puts something other than a regular file at the name. A blocking open of a pipe for
    // reading waits for a writer, so a check that opened first and asked for the file type later
    // could hang here.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"a link to a cut recording elsewhere",
         [&](const std::string &at) { std::filesystem::create_symlink(outside, at); }},
        {"a pipe", [](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a folder", [](const std::string &at) { std::filesystem::create_directory(at); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = *dir / (std::string(c.name) + ".kx");
        c.make(at);
        EXPECT_FALSE(preview()->CheckRecording(at, true));
    }
    // The link's target is itself a repairable recording, so its unchanged bytes show that the
    // repair did not go through the link.
    EXPECT_EQ(fixtures::read_file(outside), f.bytes);
    EXPECT_EQ(files.opens, 0);

    // The same recording as a regular file is repaired, once.
    const std::string regular = write(f.bytes, "regular.kx");
    EXPECT_TRUE(preview()->CheckRecording(regular, true));
    EXPECT_TRUE(preview()->CheckRecording(regular, true));
    EXPECT_EQ(fixtures::read_file(regular).size(), f.bytes.size() + sizeof(FILEINFO));
}

TEST_F(PreviewTest, RepairTimesStopAtTheEndZone) {
    const Fixture &f = open_fixture();
    // Cut inside the last frames: the last header read lies at least 112 bytes before the end.
    const size_t cut = f.bytes.size() - 3001;
    const std::string path = write({f.bytes.begin(), f.bytes.begin() + cut});
    uint32_t expected = 0;
    // The expected end time is that of the last frame whose offset plus the end zone still fits in
    // the cut length. Frames that start behind the cut fail the same test, so they need no case of
    // their own.
    for (const auto &frame : f.frames) {
        if (frame.offset + playback::kSearchEndZone <= cut) {
            expected = frame.header.time_sec;
        }
    }
    ASSERT_TRUE(preview()->CheckRecording(path, true));
    const FILEINFO t = trailer_of(path);
    EXPECT_EQ(t.stime, f.plan.start_time);
    EXPECT_EQ(t.etime, expected);
}

TEST_F(PreviewTest, RepairWithoutVideoWritesStartTimeZero) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    // bytes() gives the frames without a trailer, where close() would add one. With no video frame
    // the start time has no source and stays 0, while the end time comes from this audio frame.
    b.add(FRAME_TYPE_AUDIO, kTime + 7, 500, 204800);
    const std::string path = write(b.bytes());
    ASSERT_TRUE(preview()->CheckRecording(path, true));
    const FILEINFO t = trailer_of(path);
    EXPECT_EQ(t.stime, 0u);
    EXPECT_EQ(t.etime, kTime + 7);
}

TEST_F(PreviewTest, ZeroFilledTailKeepsTheLastFrameTime) {
    // A card often leaves the rest of the last cluster zero after a power loss: those bytes
    // read as headers without size, whose time of 0 is no frame's.
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, kTime, 500, key_payload());
    b.add(FRAME_TYPE_AUDIO, kTime + 3, 500, 204800);
    // 146 whole 28-byte headers fit in these 4,096 bytes; taking the time of any of them would set
    // etime to 0.
    b.add_raw(std::vector<uint8_t>(4096, 0));
    const std::string path = write(b.bytes());
    ASSERT_TRUE(preview()->CheckRecording(path, true));
    const FILEINFO t = trailer_of(path);
    EXPECT_EQ(t.stime, kTime);
    EXPECT_EQ(t.etime, kTime + 3);
}

TEST_F(PreviewTest, FailedRepairLeavesTheFileAsItWas) {
    const Fixture &f = open_fixture();
    // The recorder's next frame, appended by another writer after the repair reopened the file.
    const std::vector<uint8_t> appended = [&] {
        fixtures::RecordingBuilder next(fixtures::one_camera_trailer());
        next.add(FRAME_TYPE_I, f.frames.back().header.time_sec + 1, 500, key_payload());
        return next.bytes();
    }();
    struct Case {
        const char *name;
        bool refuse_open;
        std::optional<size_t> write_limit;
        mode_t mode;
        bool append;
    } cases[] = {
        {"reopen refused (write-protected card)", true, std::nullopt, 0644, false},
        {"write failed", false, 0, 0644, false},
        {"short write", false, 50, 0644, false},
        // Whoever runs the program, the superuser too (as the tests here do).
        {"no write permission bit", false, std::nullopt, 0444, false},
        {"appended during the walk", false, std::nullopt, 0644, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // files lives through the whole loop, so each round sets all three switches, which also
        // turns off what the round before turned on.
        files.refuse_open = c.refuse_open;
        files.write_limit = c.write_limit;
        files.append_after_open = c.append ? appended : std::vector<uint8_t>{};
        // The file is written before chmod can take its write bit, and each row has its own name,
        // so a read-only file is not written over.
        const std::string path = write(f.bytes, std::string(c.name) + ".kx");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_FALSE(preview()->CheckRecording(path, true));
        // The original plus whatever the other writer added: after the short write the 50 bytes
        // must be gone again, and in the last row the appended frame survives with no trailer
        // behind it.
        std::vector<uint8_t> expected = f.bytes;
        expected.insert(expected.end(), files.append_after_open.begin(),
                        files.append_after_open.end());
        EXPECT_EQ(fixtures::read_file(path), expected);
    }
}

TEST_F(PreviewTest, RebuiltVideoModeFollowsTheRecordingsPictureSize) {
    FixturePlan plan = hd_plan();
    plan.damage = fixtures::Damage::NoTrailer;
    const Fixture &f = fixture(plan, "720 open");
    // The recording viewed last was a 640 x 480 one.
    settings.reserved_1 = 1;
    // Differs from the recording only in the mode, 0 against 2; the second packed value, 1, must
    // come through the repair unchanged.
    settings.videoRes = cardformat::pack_video_res(0, 1);
    const std::string path = write(f.bytes);
    ASSERT_TRUE(preview()->CheckRecording(path, true));
    const FILEINFO t = trailer_of(path);
    EXPECT_EQ(t.video_res, cardformat::pack_video_res(2, 1));
}

TEST(PreviewModes, VideoResForPictureSize) {
    using cardformat::pack_video_res;
    const uint8_t dual = pack_video_res(7, 0);  // carries the two-picture bit
    // reserved_1 selects the rule. With 1 or 2 a known picture size replaces the video mode and
    // keeps the second packed value, as 1920 x 1080 turns (0, 2) into (4, 2); an unknown size, or
    // none, leaves the byte alone. With 3 only bit 0x20 changes: 1280 x 960 sets it, 1280 x 480
    // clears it, and 640 x 480 leaves 0x00 as it is.
    struct Case {
        uint16_t reserved_1;
        uint8_t video_res;
        std::optional<Size> picture;
        uint8_t expected;
    } cases[] = {
        {1, pack_video_res(0, 2), std::nullopt, pack_video_res(0, 2)},
        {1, pack_video_res(0, 2), Size{640, 480}, pack_video_res(0, 2)},
        {1, pack_video_res(0, 2), Size{1920, 1080}, pack_video_res(4, 2)},
        {1, pack_video_res(1, 1), Size{1600, 1200}, pack_video_res(5, 1)},
        {2, pack_video_res(4, 0), Size{720, 480}, pack_video_res(3, 0)},
        {1, pack_video_res(0, 2), Size{1280, 480}, pack_video_res(0, 2)},  // no one-camera mode
        {1, pack_video_res(0, 2), Size{333, 222}, pack_video_res(0, 2)},
        {3, dual, Size{1280, 960}, dual},
        {3, dual, Size{1280, 480}, static_cast<uint8_t>(dual & ~0x20)},
        {3, 0x00, Size{1280, 960}, 0x20},
        {3, 0x00, Size{640, 480}, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.reserved_1 << " " << int(c.video_res));
        EXPECT_EQ(playback::VideoResForPicture(c.reserved_1, c.video_res, c.picture), c.expected);
    }
}

TEST(PreviewModes, VolPictureSizeOfTheRecordersStreamHeaders) {
    struct Case {
        const playback::StreamHeader &header;
        Size size;
    } cases[] = {
        {playback::kHeader640x480, {640, 480}},
        {playback::kHeader1280x480, {1280, 480}},
        {playback::kHeader1280x960, {1280, 960}},
        {playback::kHeader1280x720, {1280, 720}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(playback::VolPictureSize(c.header), c.size);
    }
    // Neither a stream that begins with a picture nor, below, a stream header cut to 12 bytes
    // yields a size: the result is empty rather than a wrong guess.
    const std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x10, 0, 0, 1, 0x20, 0};
    EXPECT_EQ(playback::VolPictureSize(vop), std::nullopt);
    EXPECT_EQ(playback::VolPictureSize(std::span(playback::kHeader640x480).first(12)),
              std::nullopt);
}

TEST(PreviewModes, PlacementAndLayoutByDisplayMode) {
    // Modes 0 and 2 get the 4:3 rectangle 240 x 180, modes 3 to 5 the 16:9 one of 240 x 135, and
    // modes 1 and 6 share the wide one, told apart by layouts 1 and 2. A mode without a placement,
    // here 9, gives no rectangle and layout 0.
    struct Case {
        int mode;
        std::optional<desktop::Rect> rect;
        int layout;
    } cases[] = {
        {0, desktop::Rect{417, 63, 240, 180}, 0}, {1, desktop::Rect{177, 63, 480, 164}, 1},
        {2, desktop::Rect{417, 63, 240, 180}, 0}, {3, desktop::Rect{417, 63, 240, 135}, 0},
        {4, desktop::Rect{417, 63, 240, 135}, 0}, {5, desktop::Rect{417, 63, 240, 135}, 0},
        {6, desktop::Rect{177, 63, 480, 164}, 2}, {9, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const auto rect = playback::PreviewPlacement(c.mode);
        // Stops the test before the fields are read when only one side has a rectangle.
        ASSERT_EQ(rect.has_value(), c.rect.has_value());
        if (rect) {
            EXPECT_EQ(rect->x, c.rect->x);
            EXPECT_EQ(rect->y, c.rect->y);
            EXPECT_EQ(rect->width, c.rect->width);
            EXPECT_EQ(rect->height, c.rect->height);
        }
        EXPECT_EQ(playback::PreviewLayout(c.mode), c.layout);
    }
}

TEST_F(PreviewTest, OpenPreviewPlacesTheWindowAndDrawsThePicture) {
    struct Case {
        const char *name;
        const Fixture &fx;
        desktop::Rect rect;
        int layout;
    } cases[] = {
        {"640 x 480", plain_fixture(), {417, 63, 240, 180}, 0},
        {"two cameras",
         fixture(fixtures::two_camera_plan(fixtures::Cameras::SideBySide), "two"),
         {177, 63, 480, 164},
         1},
        {"1280 x 720", fixture(hd_plan(), "720"), {417, 63, 240, 135}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset in place, because the preview is given the address of this same object; the redraw
        // count must start from 0 in each case.
        window = FakeWindow{};
        auto p = preview();
        ASSERT_TRUE(p->OpenPreview(write(c.fx.bytes)));
        EXPECT_EQ(window.rect.x, c.rect.x);
        EXPECT_EQ(window.rect.y, c.rect.y);
        EXPECT_EQ(window.rect.width, c.rect.width);
        EXPECT_EQ(window.rect.height, c.rect.height);
        // Opening asks for two redraws, and the DrawPreview call below adds the third.
        EXPECT_EQ(window.invalidated, 2);
        const auto &r = p->last_request();
        EXPECT_EQ(r.kind, playback::DrawRequest::Kind::Plain);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_TRUE(r.plain_date);
        // One pixel stays free on each side: a 240 x 180 window gets a 238 x 178 picture starting
        // at (1, 1).
        EXPECT_EQ(r.origin, (desktop::Point{1, 1}));
        EXPECT_EQ(r.destination, (Size{c.rect.width - 2, c.rect.height - 2}));
        // Stays false if PaintWindow never calls back, so a missing picture fails in the same way
        // as a black one.
        bool lit = false;
        p->display().PaintWindow([&](const desktop::Canvas &canvas) {
            const auto colour = canvas.pixel(c.rect.width / 2, c.rect.height / 2);
            lit = colour.r + colour.g + colour.b > 0;
        });
        EXPECT_TRUE(lit) << "the picture's middle is black";
        p->DrawPreview();
        EXPECT_EQ(window.invalidated, 3);
        EXPECT_TRUE(p->file().is_open());
    }
}

TEST_F(PreviewTest, OpenPreviewRefusesWhatItCannotShow) {
    // The last 1,023 bytes of a good recording still hold its trailer, so this refusal does not
    // come from a missing trailer.
    std::vector<uint8_t> small(plain_fixture().bytes.end() - 1023, plain_fixture().bytes.end());
    struct Case {
        const char *name;
        std::string path;
    } cases[] = {
        {"1,023 bytes", write(small, "small.kx")},
        {"no trailer", write(open_fixture().bytes, "open.kx")},
        {"missing file", (*dir / "gone.kx")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = preview();
        EXPECT_FALSE(p->OpenPreview(c.path));
        // A refused file must not stay open, and the window must not be told to redraw.
        EXPECT_FALSE(p->file().is_open());
        EXPECT_EQ(window.invalidated, 0);
    }
}

TEST_F(PreviewTest, WindowGoneDecodesWithoutDrawing) {
    // The recording is still opened and accepted, but with no client size there is neither a draw
    // request nor a redraw.
    window.gone = true;
    auto p = preview();
    EXPECT_TRUE(p->OpenPreview(write(plain_fixture().bytes)));
    EXPECT_EQ(window.invalidated, 0);
    EXPECT_EQ(p->last_request().kind, playback::DrawRequest::Kind::None);
}

}  // namespace
