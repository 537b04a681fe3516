/*
 * Drives the recording reader over generated recordings and compares what it yields with the
 * frames the fixture knows it wrote. ReaderTest builds a CVeskPlayer wired to a notifier, owner
 * and display that only record what reaches them. OpenRecording comes first: it checks the
 * trailer, shows the first key frame and places the audio reader behind it. Then ReadNextChunk
 * fills the ring, whose slots the test consumes as the engine would, and ReadAudioChunk fills
 * buffers lent by ToneBuffers. The last tests call the key-frame test, the tag search and the
 * zero-header skip directly.
 */
#include "desktop/playback/recording_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

#include "cardformat/byte_reader.h"
#include "desktop/playback/vesk_player.h"
#include "tests/fixtures/failing_reads.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using fixtures::Damage;
using fixtures::Fixture;
using fixtures::FixturePlan;
using playback::CVeskPlayer;
using playback::ReadKind;

class FakeDisplay : public playback::FrameDisplay {
  public:
    void ApplyDisplayMode(int mode) override { modes.push_back(mode); }
    void ShowFrame(std::span<const uint8_t> frame) override {
        // The span begins with the frame's FRAMEINFO; only that header is kept, which is enough to
        // tell which frame was shown.
        FRAMEINFO h{};
        cardformat::read_record(frame, h);
        shown.push_back(h);
    }
    std::vector<int> modes;
    std::vector<FRAMEINFO> shown;
};

class ReaderTest : public ::testing::Test {
  protected:
    // The player holds pointers to the fixture's members, so it must be destroyed before them; a
    // unique_ptr local to the test body sees to that. Players made in one test share these
    // members, so messages from a second player add to those of the first unless cleared.
    std::unique_ptr<CVeskPlayer> player(
        const playback::ReaderRules &rules = playback::kDriveReplayRules) {
        CVeskPlayer::Config c;
        c.rules = rules;
        c.notifier = &notifier;
        c.settings = &settings;
        auto p = std::make_unique<CVeskPlayer>(c);
        p->set_owner(&owner);
        p->set_display(&display);
        return p;
    }
    std::string write(const std::vector<uint8_t> &bytes, const std::string &name = "rec.kx") {
        const std::string path = dir / name;
        EXPECT_TRUE(fixtures::write_file(path, bytes));
        return path;
    }
    kxtest::TempDir dir;
    desktop::RecordingNotifier notifier;
    desktop::RecordingTarget owner;
    FakeDisplay display;
    SYSCFG settings{};
};

// The recording is shared between tests, so a test that edits the bytes copies the Fixture first.
const Fixture &fixture(Damage damage = Damage::None) {
    return fixtures::shared_recording(damage);
}

// Frames of a type whose headers lie before the end zone, undamaged unless asked for.
std::vector<fixtures::FixtureFrame> before_end_zone(const Fixture &f, std::vector<uint16_t> types,
                                                    bool with_damaged = false) {
    std::vector<fixtures::FixtureFrame> out;
    for (const auto &fr : f.frames) {
        if (std::find(types.begin(), types.end(), fr.header.type) != types.end() &&
            (with_damaged || !fr.damaged) &&
            !playback::in_end_zone(fr.offset, f.bytes.size(), playback::kEndZone)) {
            out.push_back(fr);
        }
    }
    return out;
}

// Sequences of the video frames a reader can reach.
std::vector<uint32_t> reachable_video(const Fixture &f, bool with_damaged = false) {
    std::vector<uint32_t> out;
    for (const auto &v : before_end_zone(f, {FRAME_TYPE_I, FRAME_TYPE_P}, with_damaged)) {
        out.push_back(v.header.sequence);
    }
    return out;
}

// Opens the file and reads every chunk to the end, consuming each one as the engine would.
std::vector<uint32_t> read_all(CVeskPlayer &p, int &last_result) {
    // The recording must be open already and the ring empty, so that each chunk read lands at the
    // read index.
    std::vector<uint32_t> seen;
    auto &ring = p.ring();
    // The first key frame was shown (and consumed) by OpenRecording.
    seen.push_back(
        ring.header(ring.read_index() == 0 ? playback::kRingSlots - 1 : ring.read_index() - 1)
            .sequence);
    for (;;) {
        // Any negative code ends the loop and goes back through last_result, so a test can tell -2
        // from -1.
        last_result = p.ReadNextChunk(false);
        if (last_result < 0) {
            return seen;
        }
        seen.push_back(ring.header(ring.read_index()).sequence);
        // Without this the read index would still name the old frame after the next chunk, and the
        // ring would fill up.
        ring.consume();
    }
}

// Two 36-byte frames (28 header + 8 payload), zero bytes, then the trailer, together exactly total
// bytes: 1,024 leaves 1,024 - 72 - 112 = 840 zeros. total must be at least 72 plus the trailer, or
// the resize cuts into the frames.
std::vector<uint8_t> tiny_recording(size_t total, bool old_trailer = false) {
    static constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
    fixtures::RecordingBuilder b;
    b.add(FRAME_TYPE_I, 1700000000, 500, kKey);
    b.add(FRAME_TYPE_P, 1700000000, 100500, kKey);
    std::vector<uint8_t> frames = b.bytes();
    std::vector<uint8_t> trailer = b.close();
    // close() returns the frames with the trailer behind them; only its last 112 bytes are kept,
    // so that the zeros can go in between.
    trailer.erase(trailer.begin(), trailer.end() - sizeof(FILEINFO));
    if (old_trailer) {
        // The older form is made from the first 80 bytes of the newer one; the signature and the
        // start time lie in that part.
        trailer.resize(sizeof(OLDFILEINFO));
    }
    frames.resize(total - trailer.size(), 0);
    frames.insert(frames.end(), trailer.begin(), trailer.end());
    return frames;
}

TEST_F(ReaderTest, SizeThresholdsOfBothPrograms) {
    // Each limit is tried one byte below and at its value: 204,800 for kDriveReplayRules and 1,024
    // for kTrackerRules. The last row shows that the size refused under the first rules opens
    // under the second.
    struct Case {
        const char *name;
        playback::ReaderRules rules;
        size_t size;
        bool opens;
    } cases[] = {
        {"player below", playback::kDriveReplayRules, 204799, false},
        {"player at", playback::kDriveReplayRules, 204800, true},
        {"tracker below", playback::kTrackerRules, 1023, false},
        {"tracker at", playback::kTrackerRules, 1024, true},
        {"tracker opens what the player refuses", playback::kTrackerRules, 204799, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The notifier serves all rows; without this a later refusal would count the earlier
        // messages too.
        notifier.clear();
        auto p = player(c.rules);
        EXPECT_EQ(p->OpenRecording(write(tiny_recording(c.size)), false), c.opens);
        if (c.opens) {
            EXPECT_TRUE(notifier.shown().empty());
        } else {
            ASSERT_EQ(notifier.shown().size(), 1u);
            EXPECT_EQ(notifier.shown()[0].text, "Invalid kx file!!");
        }
    }
}

TEST_F(ReaderTest, OlderTrailerIsAcceptedAndNoTrailerRefused) {
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(tiny_recording(204800, true)), false));
    EXPECT_TRUE(p->trailer().old_form);
    EXPECT_EQ(p->start_time(), 1700000000u);

    auto bad = tiny_recording(204800, true);
    // The first byte of the 80-byte trailer, so its signature no longer matches.
    bad[bad.size() - 80] = 'X';
    auto q = player();
    EXPECT_FALSE(q->OpenRecording(write(bad, "bad.kx"), false));
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].text, "Invalid kx file!!");
}

TEST_F(ReaderTest, MissingFileNamesTheSystemError) {
    auto p = player();
    EXPECT_FALSE(p->OpenRecording(dir / "absent.kx", true));
    ASSERT_EQ(notifier.shown().size(), 1u);
    // The part after the colon is the system's own text for a missing file, so it follows the
    // wording of the C library.
    EXPECT_EQ(notifier.shown()[0].text, "Couldn't open file: No such file or directory");
}

TEST(DisplayMode, FromChannelModeAndVideoRes) {
    using cardformat::pack_video_res;
    // Two channels are reported for channel mode 3 only, not for 2. Video mode 0 keeps display
    // mode 0, and 1 to 5 become 2 to 6. With channel mode 3, bit 0x20 leads to display mode 6;
    // clearing it from pack_video_res(6, 3) gives 1.
    struct Case {
        uint16_t channels;
        uint8_t video_res;
        int mode;
        bool two;
    } cases[] = {
        {1, pack_video_res(0, 3), 0, false}, {3, pack_video_res(6, 3) & ~0x20, 1, true},
        {1, pack_video_res(1, 3), 2, false}, {2, pack_video_res(2, 3), 3, false},
        {1, pack_video_res(3, 3), 4, false}, {1, pack_video_res(4, 0), 5, false},
        {1, pack_video_res(5, 0), 6, false}, {3, pack_video_res(6, 0), 6, true},
        {3, pack_video_res(7, 0), 6, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "/" << int{c.video_res});
        bool two = false;
        EXPECT_EQ(playback::DisplayModeFor(c.channels, c.video_res, &two), c.mode);
        EXPECT_EQ(two, c.two);
    }
}

TEST_F(ReaderTest, OpeningTakesTheTrailerAndShowsTheFirstKeyFrame) {
    FixturePlan plan;
    plan.reserved_1 = 3;
    plan.video_res = cardformat::pack_video_res(7, 2);
    const Fixture f = fixtures::make_recording(plan);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), true));
    EXPECT_EQ(p->display_mode(), 6);
    EXPECT_EQ(p->two_channel(), 1);
    EXPECT_EQ(display.modes, std::vector<int>{6});
    EXPECT_EQ(settings.videoRes, plan.video_res);
    EXPECT_EQ(settings.reserved_1, 3);
    EXPECT_EQ(p->start_time(), plan.start_time);
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].type, FRAME_TYPE_I);
    // The key frame shown at opening was consumed as well, so reading starts with an empty ring.
    EXPECT_EQ(p->ring().fill_count(), 0);
    // Audio starts just behind the first key frame.
    EXPECT_EQ(p->audio_reader().position(), f.frames[1].offset);
    const auto sent = owner.delivered();
    ASSERT_EQ(sent.size(), 1u);
    // The message carries 0 and the recording's length in milliseconds: a trailer spanning 8
    // seconds would give 8,000.
    EXPECT_EQ(sent[0], (desktop::Message{
                           desktop::WM_KX_PROGRESS, 0,
                           static_cast<intptr_t>((f.trailer.etime - f.trailer.stime) * 1000)}));
}

TEST_F(ReaderTest, IntactFixtureIsReadWholeWithGpsPositions) {
    const Fixture &f = fixture();
    ASSERT_GE(f.bytes.size(), 204800u);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), true));
    int last = 0;
    EXPECT_EQ(read_all(*p, last), reachable_video(f));
    EXPECT_EQ(last, -2);
    EXPECT_TRUE(p->audio_seen());
    // Reading sends one GPS message for each second but the last: 8 seconds would give points 0 to
    // 6, and the speed left behind is that of the last point read. The progress message from
    // opening is not in this list, so each entry can be compared as GPS.
    const auto gps = owner.take_all();
    ASSERT_EQ(gps.size(), static_cast<size_t>(f.plan.seconds - 1));
    for (size_t i = 0; i < gps.size(); ++i) {
        const GPS g = fixtures::route_point(0, static_cast<int>(i));
        EXPECT_EQ(gps[i], (desktop::Message{desktop::WM_KX_GPS, g.longitude, g.latitude}));
    }
    EXPECT_EQ(p->current_speed(),
              static_cast<int>(fixtures::route_point(0, f.plan.seconds - 2).speed));
}

TEST_F(ReaderTest, GpsWithoutFixSetsSpeedMinusOne) {
    FixturePlan plan;
    plan.gps_fix = false;
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(fixtures::make_recording(plan).bytes), false));
    int last = 0;
    read_all(*p, last);
    EXPECT_EQ(p->current_speed(), -1);
    const auto gps = owner.take_all();
    ASSERT_FALSE(gps.empty());
    // Without a fix, -1 takes the place of the longitude, while the latitude is still the recorded
    // one.
    EXPECT_EQ(gps[0].wparam, -1);
    EXPECT_EQ(gps[0].lparam, fixtures::route_point(0, 0, false).latitude);
}

TEST_F(ReaderTest, DamagedFixturesLoseOnlyTheDamagedFrame) {
    for (Damage d : {Damage::GarbageBetweenFrames, Damage::BadTag, Damage::ZeroUsec,
                     Damage::OversizedSize, Damage::BackLinkCycle, Damage::CutMidFrame}) {
        SCOPED_TRACE(static_cast<int>(d));
        const Fixture &f = fixture(d);
        auto p = player();
        ASSERT_TRUE(p->OpenRecording(write(f.bytes), true));
        int last = 0;
        auto seen = read_all(*p, last);
        // The damaged frame is left out here, so the comparison demands the frames on both sides
        // of it.
        auto expected = reachable_video(f);
        if (d == Damage::CutMidFrame) {
            // The cut key frame is read with what is left of it; the decoder copes with that.
            ASSERT_EQ(seen.size(), expected.size() + 1);
            seen.pop_back();
        }
        EXPECT_EQ(seen, expected);
        // The exact code depends on the damage: reaching the end zone gives -2, a payload cut
        // short gives -1.
        EXPECT_LT(last, 0);
    }
}

TEST_F(ReaderTest, NoTrailerIsRefused) {
    auto p = player();
    EXPECT_FALSE(p->OpenRecording(write(fixture(Damage::NoTrailer).bytes), true));
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].text, "Invalid kx file!!");
}

TEST_F(ReaderTest, KeyFrameIndexIsNewestFirstWithoutOffsetZero) {
    const Fixture &f = fixture();
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), true));
    auto keys = f.key_offsets();
    ASSERT_EQ(keys.front(), 0u);
    const auto &index = p->key_frame_index();
    // Entry i is keys[n - 1 - i]. With 5 key frames there are 4 entries: entry 0 is keys[4] at
    // 4,000 ms and entry 3 is keys[1] at 1,000 ms.
    ASSERT_EQ(index.count(), static_cast<int>(keys.size()) - 1);
    for (int i = 0; i < index.count(); ++i) {
        EXPECT_EQ(index.entry(i).offset, keys[keys.size() - 1 - static_cast<size_t>(i)]);
        EXPECT_EQ(index.entry(i).msec, static_cast<uint32_t>((index.count() - i) * 1000));
    }
}

TEST_F(ReaderTest, KeyFrameIndexWalkEndsOnACycle) {
    const Fixture &f = fixture(Damage::BackLinkCycle);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    // -1 reports the broken chain, yet the entries gathered before the break stay in the index.
    EXPECT_EQ(p->BuildKeyFrameIndex(), -1);
    const auto &index = p->key_frame_index();
    const auto keys = f.key_offsets();
    // The newest key frames down to the one whose link goes forward.
    ASSERT_EQ(index.count(), static_cast<int>(keys.size()) - 1);
    // Strictly falling offsets show that no key frame was entered twice.
    for (int i = 1; i < index.count(); ++i) {
        EXPECT_LT(index.entry(i).offset, index.entry(i - 1).offset);
    }
    // After the failed walk the frame reader must stand at the start of the file, not somewhere
    // along the chain.
    EXPECT_EQ(p->frame_reader().position(), 0u);
}

TEST_F(ReaderTest, KeyFrameIndexRefusesLinksToNonKeyFrames) {
    auto intact = player();
    ASSERT_TRUE(intact->OpenRecording(write(fixture().bytes, "intact.kx"), true));
    ASSERT_GT(intact->key_frame_index().count(), 0);

    // A copy, because the shared recording must stay as it is for other tests.
    Fixture f = fixture();
    // The trailer names a P-frame as the last key frame.
    FILEINFO t{};
    cardformat::read_record(std::span(f.bytes).last(sizeof t), t);
    // The walk starts from this trailer field, so a wrong first link leaves the index empty.
    t.pPrevVFrame = f.video_frames()[1].offset;
    std::memcpy(f.bytes.data() + f.bytes.size() - sizeof t, &t, sizeof t);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), true));
    // No entry of the recording opened before survives in the count.
    EXPECT_EQ(p->key_frame_index().count(), 0);
}

TEST_F(ReaderTest, KeyFrameIndexStopsAtItsCapacity) {
    static constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
    fixtures::RecordingBuilder b;
    // Key frames 100 ms apart: frame i lies i * 100 ms after the start, and 700 of them are more
    // than the index holds.
    for (uint32_t i = 0; i < 700; ++i) {
        b.add(FRAME_TYPE_I, 1700000000 + i / 10, 500 + (i % 10) * 100000, kKey);
    }
    auto bytes = b.close();
    // 700 frames of 36 bytes plus the trailer make 25,312 bytes. The zeros that lift the file to
    // 204,800 go in front of the trailer, which must stay last.
    bytes.insert(bytes.end() - sizeof(FILEINFO), 204800 - bytes.size(), 0);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(bytes), true));
    const auto &index = p->key_frame_index();
    ASSERT_EQ(index.count(), playback::KeyFrameIndex::kCapacity);
    // Entry k is frame 699 - k: entry 0 is frame 699 at 69,900 ms, entry 599 is frame 100 at
    // 10,000 ms. The oldest 100 are the ones left out.
    EXPECT_EQ(index.entry(0).msec, 69900u);
    EXPECT_EQ(index.entry(599).msec, 10000u);
}

TEST_F(ReaderTest, SequenceZeroEndsTheData) {
    Fixture f = fixture();
    const auto video = f.video_frames();
    // The sixth video frame. Its sequence of 0 ends the data there, so frames 0 to 4 are read and
    // nothing behind them.
    const fixtures::FixtureFrame &cut = video[5];
    FRAMEINFO h = cut.header;
    h.sequence = 0;
    std::memcpy(f.bytes.data() + cut.offset, &h, sizeof h);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    int last = 0;
    const auto seen = read_all(*p, last);
    EXPECT_EQ(last, -2);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back(), video[4].header.sequence);
}

TEST_F(ReaderTest, FramesBeforeTheStartTimeAreDropped) {
    Fixture f = fixture();
    FILEINFO t{};
    cardformat::read_record(std::span(f.bytes).last(sizeof t), t);
    // Moves the start one second on, so the key frame at the start of the file is too old and
    // opening has to go on to the first key frame of the next second.
    t.stime += 1;
    std::memcpy(f.bytes.data() + f.bytes.size() - sizeof t, &t, sizeof t);
    auto p = player();
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].time_sec, t.stime);
    EXPECT_EQ(display.shown[0].type, FRAME_TYPE_I);
}

TEST_F(ReaderTest, TrackerReadsWithoutHeaderTests) {
    const Fixture &f = fixture(Damage::ZeroUsec);
    auto p = player(playback::kTrackerRules);
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    int last = 0;
    const auto seen = read_all(*p, last);
    // The damaged frame is expected here too: these rules pass it on, where kDriveReplayRules
    // drops it.
    const auto all = reachable_video(f, true);
    EXPECT_EQ(seen, all);
    // Under these rules audio_seen stays false and the settings do not take over the trailer's
    // layout.
    EXPECT_FALSE(p->audio_seen());
    EXPECT_EQ(settings.videoRes, 0);
}

TEST_F(ReaderTest, TrackerEndsTheDataAtAFrameTooLargeForTheRing) {
    const Fixture &f = fixture(Damage::OversizedSize);
    auto p = player(playback::kTrackerRules);
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    int last = 0;
    const auto seen = read_all(*p, last);
    // The frame's size is checked even without the other header tests, since it would not fit a
    // slot. The data ends there; the reader does not search for the next tag, so later frames are
    // lost.
    EXPECT_EQ(last, -2);
    EXPECT_LT(seen.size(), reachable_video(f).size());
}

// Lends buffers of 8,192 bytes and keeps them for comparison. When blocks grows, the inner vectors
// are moved, which leaves their storage in place, so a span handed out earlier stays valid.
class ToneBuffers : public playback::AudioBuffers {
  public:
    std::span<uint8_t> TakeFreeBuffer() override {
        if (free == 0) {
            // An empty span tells the reader that no buffer is free.
            return {};
        }
        --free;
        blocks.emplace_back(8192);
        return blocks.back();
    }
    int free = 1000;
    std::vector<std::vector<uint8_t>> blocks;
};

TEST_F(ReaderTest, AudioReaderDeliversEveryToneBlock) {
    const Fixture &f = fixture();
    auto p = player();
    ToneBuffers buffers;
    p->set_audio_buffers(&buffers);
    ASSERT_TRUE(p->OpenRecording(write(f.bytes), false));
    // Opening left the audio reader behind the first key frame; starting from 0 lets the count be
    // compared with all reachable audio frames of the file.
    p->audio_reader().seek(0);
    int r = 0;
    while ((r = p->ReadAudioChunk()) > 0) {
        EXPECT_EQ(r, 8192);
    }
    EXPECT_EQ(r, -2);
    const size_t audio = before_end_zone(f, {FRAME_TYPE_AUDIO}).size();
    ASSERT_EQ(buffers.blocks.size(), audio);
    for (size_t i = 0; i < audio; ++i) {
        // Block i must hold the tone for index i, so a lost, doubled or swapped block shows.
        EXPECT_EQ(buffers.blocks[i], fixtures::tone_block(static_cast<uint32_t>(i)));
    }

    // With no buffer the read gives -1, although audio lies ahead of the reader again.
    buffers.free = 0;
    p->audio_reader().seek(0);
    EXPECT_EQ(p->ReadAudioChunk(), -1);
}

// A video header at length - 140 is the last one read; at length - 139 it lies in the end zone.
TEST_F(ReaderTest, EndZoneStartsAfterLengthMinus140) {
    static constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
    for (size_t overlap : {0, 1}) {
        SCOPED_TRACE(overlap);
        fixtures::RecordingBuilder b;
        b.add(FRAME_TYPE_I, 1700000000, 500, kKey);
        b.add(FRAME_TYPE_P, 1700000000, 100500, kKey);
        auto file = b.close();
        // The P-frame's payload goes; its header runs straight into the trailer, and with an
        // overlap of one byte its last byte (the tag's kind) is the trailer's first.
        const size_t p_header = file.size() - sizeof(FILEINFO) - sizeof(kKey) - sizeof(FRAMEINFO);
        // Drops the 8 payload bytes and, with an overlap of 1, the header's last byte too.
        file.erase(
            file.begin() + static_cast<std::ptrdiff_t>(p_header + sizeof(FRAMEINFO) - overlap),
            file.end() - sizeof(FILEINFO));
        // The zeros go in front of the P-frame header, which pushes it and the trailer to the end
        // of a 204,800-byte file.
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(p_header), 204800 - file.size(), 0);
        // Without overlap this is 204,800 - 112 - 28 = 204,660, which is 140 bytes before the end;
        // with it, 204,661.
        const size_t at = file.size() - sizeof(FILEINFO) - sizeof(FRAMEINFO) + overlap;
        ASSERT_EQ(file.size() - at, 140 - overlap);
        auto p = player();
        ASSERT_TRUE(p->OpenRecording(write(file), false));
        EXPECT_EQ(p->ReadNextChunk(false), overlap == 0 ? 1 : -2);
    }
}

TEST_F(ReaderTest, AudioReaderTakes8192BytesWhateverTheSize) {
    static constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
    fixtures::RecordingBuilder b;
    b.add(FRAME_TYPE_I, 1700000000, 500, kKey);
    // The header names 16 payload bytes, yet a whole block of 8,192 is to be read.
    b.add(FRAME_TYPE_AUDIO, 1700000000, 500, 16, 0x42);
    auto bytes = b.close();
    // The same 0x42 fills the space behind the 16 bytes, so the content of the whole block is
    // known.
    bytes.insert(bytes.end() - sizeof(FILEINFO), 204800 - bytes.size(), 0x42);
    auto p = player();
    ToneBuffers buffers;
    p->set_audio_buffers(&buffers);
    ASSERT_TRUE(p->OpenRecording(write(bytes), false));
    EXPECT_EQ(p->ReadAudioChunk(), 8192);
    ASSERT_EQ(buffers.blocks.size(), 1u);
    EXPECT_EQ(buffers.blocks[0], std::vector<uint8_t>(8192, 0x42));
}

// A recording whose second and third headers lie beyond the reader's first buffered block,
// so a file cut or failing after opening shows at a known header.
struct SpreadRecording {
    // 36 bytes of first frame, a 28-byte header and 80,000 bytes of payload put this header at
    // 80,064, past a first buffer of 65,536 bytes. The audio header follows at 80,064 + 28 + 8 =
    // 80,100.
    static constexpr uint32_t kFarP = 36 + 28 + 80000;  // the third frame, a P-frame
    static constexpr uint32_t kAudio = kFarP + 28 + 8;  // then an audio frame
    std::vector<uint8_t> bytes;

    SpreadRecording() {
        static constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
        fixtures::RecordingBuilder b;
        b.add(FRAME_TYPE_I, 1700000000, 500, kKey);
        b.add(FRAME_TYPE_P, 1700000000, 100500, 80000);
        // add() returns the offset of the frame, so these checks hold the two constants to the
        // layout that was really built.
        EXPECT_EQ(b.add(FRAME_TYPE_P, 1700000000, 200500, 8), kFarP);
        EXPECT_EQ(b.add(FRAME_TYPE_AUDIO, 1700000000, 200500, cardformat::kAudioPayloadBytes, 7),
                  kAudio);
        bytes = b.close();
        bytes.insert(bytes.end() - sizeof(FILEINFO), 204800 - bytes.size(), 0);
    }
    // header is the frame's offset in the file and field the offset of a 4-byte member inside it;
    // the value is stored in the machine's own byte order.
    void set_header_word(uint32_t header, size_t field, uint32_t value) {
        std::memcpy(bytes.data() + header + field, &value, sizeof value);
    }
};

TEST(ReadKindTest, CallersSeeTheNumbersTheyRelyOn) {
    // Several kinds share a number: -2 covers end of data, a damaged header and a stop; -1 covers
    // short reads, an unreadable file and a missing buffer. A caller that must tell them apart
    // needs the kind itself. The code of an audio block is its byte count.
    struct Case {
        ReadKind kind;
        int code;
    } cases[] = {
        {ReadKind::KeyFrame, 0},       {ReadKind::OtherFrame, 1},    {ReadKind::EndOfData, -2},
        {ReadKind::DamagedHeader, -2}, {ReadKind::ShortHeader, -1},  {ReadKind::ShortPayload, -1},
        {ReadKind::IoError, -1},       {ReadKind::NoFreeBuffer, -1}, {ReadKind::Stopped, -2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(playback::ResultCode(c.kind), c.code) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(playback::ResultCode(ReadKind::AudioBlock, 8192), 8192);
}

// Each way a read ends is reported as its own kind: end of data, damage, a file that ends
// early and a file that cannot be read are told apart.
TEST_F(ReaderTest, ReadsEndWithTheirKind) {
    enum class Reader { Frames, Audio };
    struct Case {
        const char *name;
        Reader reader;
        // Edits the bytes before they are written; a null entry leaves the recording intact.
        std::function<void(SpreadRecording &)> damage;
        // A cut at kFarP + 10 leaves 10 of the 28 header bytes; a cut 28 bytes behind a header's
        // start leaves that header whole and none of its payload.
        size_t cut_after_open;  // 0: the file keeps its length
        bool reads_fail;
        ReadKind kind;
    } cases[] = {
        {"end zone", Reader::Frames, nullptr, 0, false, ReadKind::EndOfData},
        {"sequence restart", Reader::Frames,
         [](SpreadRecording &r) {
             r.set_header_word(SpreadRecording::kFarP, offsetof(FRAMEINFO, sequence), 0);
         },
         0, false, ReadKind::EndOfData},
        {"damaged header, no tag behind it", Reader::Frames,
         [](SpreadRecording &r) {
             r.set_header_word(SpreadRecording::kFarP, offsetof(FRAMEINFO, checksum), 0);
             // The audio header behind it loses the same word, or the tag search would find it and
             // reading would go on from there.
             r.set_header_word(SpreadRecording::kAudio, offsetof(FRAMEINFO, checksum), 0);
         },
         0, false, ReadKind::DamagedHeader},
        {"file ends inside a header", Reader::Frames, nullptr, SpreadRecording::kFarP + 10, false,
         ReadKind::ShortHeader},
        {"file ends before a payload", Reader::Frames, nullptr, SpreadRecording::kFarP + 28, false,
         ReadKind::ShortPayload},
        {"file cannot be read", Reader::Frames, nullptr, 0, true, ReadKind::IoError},
        {"audio block", Reader::Audio, nullptr, 0, false, ReadKind::AudioBlock},
        {"audio file ends before a payload", Reader::Audio, nullptr, SpreadRecording::kAudio + 28,
         false, ReadKind::ShortPayload},
        {"audio file cannot be read", Reader::Audio, nullptr, 0, true, ReadKind::IoError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called on the class, not on a player, so each row starts without what the players of
        // earlier rows left behind.
        CVeskPlayer::ResetSequences();
        SpreadRecording recording;
        if (c.damage) {
            c.damage(recording);
        }
        const std::string path = write(recording.bytes);
        auto p = player();
        ToneBuffers buffers;
        p->set_audio_buffers(&buffers);
        ASSERT_TRUE(p->OpenRecording(path, false));
        if (c.cut_after_open != 0) {
            // The cut comes after opening, because opening needs the trailer at the end of the
            // file.
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut_after_open)), 0);
        }
        if (c.reads_fail) {
            // Two, because the player has a frame reader and an audio reader on the file, and both
            // have to fail.
            ASSERT_EQ(fixtures::fail_reads_of(path), 2);
        }
        ReadKind kind;
        if (c.reader == Reader::Frames) {
            // Frames stored before the read ends are consumed as the engine would.
            while ((kind = p->ReadNextChunkKind(false)) == ReadKind::OtherFrame) {
                p->ring().consume();
            }
        } else {
            size_t bytes = 0;
            kind = p->ReadAudioChunkKind(bytes);
            // The byte count is checked on either outcome: 8,192 for a block, 0 for any failure.
            EXPECT_EQ(bytes, kind == ReadKind::AudioBlock ? cardformat::kAudioPayloadBytes : 0u);
        }
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(ReaderTest, TrackerEndsAtAFrameTooLargeAsDamage) {
    SpreadRecording recording;
    // The second frame, with its 80,000 bytes, is still read; the third then names four bytes more
    // than a slot holds. That must end as DamagedHeader and not EndOfData, which the shared number
    // -2 would hide.
    recording.set_header_word(SpreadRecording::kFarP, offsetof(FRAMEINFO, size),
                              playback::kSlotPayloadBytes + 4);
    auto p = player(playback::kTrackerRules);
    ASSERT_TRUE(p->OpenRecording(write(recording.bytes), false));
    EXPECT_EQ(p->ReadNextChunkKind(false), ReadKind::OtherFrame);
    p->ring().consume();
    EXPECT_EQ(p->ReadNextChunkKind(false), ReadKind::DamagedHeader);
}

TEST_F(ReaderTest, AudioWithoutAFreeBufferSaysSo) {
    auto p = player();
    // No set_audio_buffers call comes before this, so a player without any buffer source must
    // report the same as one whose buffers are all in use.
    ASSERT_TRUE(p->OpenRecording(write(SpreadRecording().bytes), false));
    // Starts at 1, so the 0 below shows that the call itself cleared it.
    size_t bytes = 1;
    EXPECT_EQ(p->ReadAudioChunkKind(bytes), ReadKind::NoFreeBuffer);
    EXPECT_EQ(bytes, 0u);
}

TEST(KeyFrameTest, Payloads) {
    // In these rows 0xB0 as the fourth byte is enough for a key frame. After 0xB6 the top two bits
    // of the next byte decide: 0x10 and 0x3F have 00 and count, 0x50 has 01 and does not. A
    // payload that ends right behind 0xB6 is no key frame. With 0x01 as the fourth byte the answer
    // comes from the 0xB6 further on.
    struct Case {
        std::vector<uint8_t> bytes;
        bool key;
    } cases[] = {
        {{0x00, 0x00, 0x01, 0xB0, 0x01}, true},
        {{0x00, 0x00, 0x01, 0xB6, 0x10}, true},
        {{0x00, 0x00, 0x01, 0xB6, 0x50}, false},
        {{0x00, 0x00, 0x01, 0xB6}, false},
        {{0x00, 0x00, 0x01, 0x01, 0,    0,    1, 0x20, 0, 0x84, 0x40, 7,
          0xA8, 0xA0, 0x21, 0xE0, 0xA2, 0x1F, 0, 0,    1, 0xB6, 0x3F},
         true},
        {{0x00, 0x00, 0x01, 0x01, 0,    0,    1,    0x20, 0, 0x84, 0x40,
          7,    0xA8, 0xA0, 0x21, 0xE0, 0xA2, 0x1F, 0,    0, 1,    0xB6},
         false},
        {{0x00, 0x00, 0x01, 0x01}, false},
        {{}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(playback::IsKeyFrame(c.bytes), c.key) << c.bytes.size();
    }
}

TEST(TagSearch, FindsTheHeaderStartAndStopsBeforeTheEndZone) {
    kxtest::TempDir dir;
    std::vector<uint8_t> bytes(400, 0);
    const char tag[] = "WWYQ";  // the second W is not tried as a first letter
    std::memcpy(bytes.data() + 50, tag, 4);
    std::memcpy(bytes.data() + 100, "WYQ", 3);
    std::memcpy(bytes.data() + 300, "WYQ", 3);  // inside the last 112 bytes
    ASSERT_TRUE(fixtures::write_file(dir / "t", bytes));
    desktop::FileReader r;
    ASSERT_TRUE(r.open(dir / "t"));
    r.seek(30);
    // The tag lies 24 bytes into a header, so the tag at 100 is reported as 76. The next search
    // goes on behind it, and the tag at 300 lies past 400 - 112 = 288, so nothing more is found.
    EXPECT_EQ(playback::ResyncToMarker(r), std::optional<uint64_t>(100 - 24));
    EXPECT_EQ(playback::ResyncToMarker(r), std::nullopt);
}

TEST(TagSearch, FindsATagAcrossTheReadersBufferAndEndsWhenStopped) {
    kxtest::TempDir dir;
    constexpr size_t kBuffer = 64 * 1024;
    // With a buffer of 65,536 bytes the tag just fits at - 3, is split at - 2 and - 1, and starts
    // in a later block in the last two cases.
    for (size_t at : {kBuffer - 3, kBuffer - 2, kBuffer - 1, kBuffer, 3 * kBuffer + 5}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bytes(4 * kBuffer, 0x55);
        std::memcpy(bytes.data() + at, "WYQ", 3);
        ASSERT_TRUE(fixtures::write_file(dir / "t", bytes));
        desktop::FileReader r;
        ASSERT_TRUE(r.open(dir / "t"));
        EXPECT_EQ(playback::ResyncToMarker(r), std::optional<uint64_t>(at - 24));
        r.seek(0);
        // The callback lets the search go on when first asked and stops it the second time, so one
        // block is searched. Only the tag at 65,533, which ends exactly at 65,536, is found then.
        int asked = 0;
        EXPECT_EQ(playback::ResyncToMarker(r, [&] { return ++asked > 1; }),
                  at + 3 <= kBuffer ? std::optional<uint64_t>(at - 24) : std::nullopt);
    }
}

TEST(ZeroHeaders, PassesWholeZeroHeadersUpToALimit) {
    kxtest::TempDir dir;
    constexpr size_t kUnit = sizeof(FRAMEINFO);
    // A unit is 28 bytes. The limit of 4 * 28 + 1 = 113 still lets the unit starting at 112 pass,
    // so five go and the position is 140. In the last row one call covers one buffer: 65,536 / 28
    // gives 2,340 whole units, which end at 65,520.
    struct Case {
        const char *name;
        size_t zeros;     // zero bytes from offset 0, then 0x55 bytes
        uint64_t before;  // no unit starting here or later is passed
        uint64_t lands;
    } cases[] = {
        {"whole units", 10 * kUnit, 1 << 20, 10 * kUnit},
        {"a part unit is left", 10 * kUnit + 5, 1 << 20, 10 * kUnit},
        {"the limit", 10 * kUnit, 4 * kUnit + 1, 5 * kUnit},
        {"more than a buffer", 5000 * kUnit, 1 << 20, 2340 * kUnit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.zeros + 1000, 0x55);
        std::fill(bytes.begin(), bytes.begin() + long(c.zeros), 0);
        ASSERT_TRUE(fixtures::write_file(dir / "t", bytes));
        desktop::FileReader r;
        ASSERT_TRUE(r.open(dir / "t"));
        EXPECT_TRUE(playback::SkipZeroHeaders(r, c.before));
        EXPECT_EQ(r.position(), c.lands);
        // A stop request makes the call return false and leaves the position alone, even in the
        // last row, where more zeros follow.
        EXPECT_FALSE(playback::SkipZeroHeaders(r, c.before, [] { return true; }));
        EXPECT_EQ(r.position(), c.lands);
    }
}

TEST(TagSearch, EndsWhenTheFileShrinksWhileOpen) {
    kxtest::TempDir dir;
    std::vector<uint8_t> bytes(300000, 0);
    ASSERT_TRUE(fixtures::write_file(dir / "t", bytes));
    desktop::FileReader r;
    ASSERT_TRUE(r.open(dir / "t"));
    ASSERT_EQ(::truncate((dir / "t").c_str(), 1000),
              0);  // card pulled, file cut by another program
    // Past the new end of 1,000 bytes but inside the length the file had when opened, so a read
    // here gets nothing; the search must end instead of trying again.
    r.seek(2000);
    EXPECT_EQ(playback::ResyncToMarker(r), std::nullopt);
}

}  // namespace
