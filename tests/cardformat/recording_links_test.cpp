/*
 * Checks how the frames of a recording are chained by file offset, and what the trailer at the end
 * says about them. Most tests build a recording in memory with RecordingBuilder, then read headers
 * back at the offsets that add() returned and the FILEINFO from the last 112 bytes. One test
 * drives RecordingLinks directly, because it needs writes that stop short. Two chains are
 * followed, one through I-frames and one through GPS frames, and the trailer holds the newest link
 * of each.
 */
#include "cardformat/recording_links.h"
#include "cardformat/byte_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/fixtures/recording_builder.h"
#include "tests/tools/recording_check.h"

namespace {

using cardformat::kNoFrame;

FILEINFO known() {
    FILEINFO fi{};
    fi.model_id = 9;
    fi.reserved_1 = 3;
    fi.sys_lang = 0x20;
    fi.video_res = cardformat::pack_video_res(VIDEO_MODE_DUAL_1280X960, 0);
    fi.event = 1;
    fi.eventTime = 1700000000;
    return fi;
}

TEST(RecordingLinks, EmptyFileIsATrailerOnly) {
    fixtures::RecordingBuilder b(known());
    auto file = b.close();
    ASSERT_EQ(file.size(), sizeof(FILEINFO));
    FILEINFO fi{};
    ASSERT_TRUE(cardformat::read_record(file, fi));
    EXPECT_EQ(std::memcmp(fi.magic, "Quorvane", 8), 0);
    EXPECT_EQ(fi.size, 112u);
    EXPECT_EQ(fi.stime, 0u);
    EXPECT_EQ(fi.etime, 0u);
    // With no frames the two links differ: the video link is kNoFrame, while the GPS link is plain
    // 0.
    EXPECT_EQ(fi.pPrevVFrame, kNoFrame);
    EXPECT_EQ(fi.pPrevGFrame, 0u);
    EXPECT_EQ(fi.sys_serial, 20825);
    EXPECT_EQ(fi.event, 1);
    EXPECT_EQ(fi.eventTime, 1700000000u);
    EXPECT_TRUE(kxcheck::check_recording(file, true).ok());
}

TEST(RecordingLinks, SequenceOfFrames) {
    // P, audio, GPS, I, P, audio, I, P, GPS
    fixtures::RecordingBuilder b(known());
    const uint32_t p0 = b.add(FRAME_TYPE_P, 100, 0, 40);
    b.add(FRAME_TYPE_AUDIO, 100, 0, 8192);
    const uint32_t g1 = b.add_gps(99, 500, GPS{});
    const uint32_t i1 = b.add(FRAME_TYPE_I, 100, 33000, 1000);
    b.add(FRAME_TYPE_P, 100, 66000, 14);
    b.add(FRAME_TYPE_AUDIO, 100, 66000, 8192);
    const uint32_t i2 = b.add(FRAME_TYPE_I, 101, 0, 900);
    b.add(FRAME_TYPE_P, 101, 33000, 50);
    const uint32_t g2 = b.add_gps(100, 500, GPS{});
    auto file = b.close(-5);

    auto header = [&](uint32_t at) {
        FRAMEINFO h{};
        cardformat::read_record(std::span<const uint8_t>(file).subspan(at), h);
        return h;
    };
    EXPECT_EQ(p0, 0u);
    // A P-frame ahead of the first I-frame has nothing to refer to and gets kNoFrame, whereas the
    // first I-frame and the first GPS frame get 0.
    EXPECT_EQ(header(p0).pPrevFrame, kNoFrame);
    EXPECT_EQ(header(i1).pPrevFrame, 0u);
    EXPECT_EQ(header(i2).pPrevFrame, i1);
    EXPECT_EQ(header(g1).pPrevFrame, 0u);
    EXPECT_EQ(header(g2).pPrevFrame, g1);
    EXPECT_EQ(header(i1 + 28 + 1000).pPrevFrame, i1);  // the P-frame after the first I-frame
    EXPECT_EQ(header(i1 + 28 + 1000).size, 16u);       // 14 bytes stored as 16

    FILEINFO fi{};
    cardformat::read_record(std::span<const uint8_t>(file).subspan(file.size() - 112), fi);
    EXPECT_EQ(fi.size, file.size());
    EXPECT_EQ(fi.pPrevVFrame, i2);
    EXPECT_EQ(fi.pPrevGFrame, g2);
    // The start time comes from the first frame written, not the smallest time: g1 carries 99, yet
    // stime stays 100.
    EXPECT_EQ(fi.stime, 100u);
    EXPECT_EQ(fi.etime, 100u);  // the last frame written is the GPS frame a second behind
    EXPECT_EQ(static_cast<int32_t>(fi.checksum), -5);

    auto report = kxcheck::check_recording(file, true);
    EXPECT_TRUE(report.ok()) << (report.violations.empty() ? "" : report.violations[0]);
    EXPECT_EQ(report.i_chain, 2u);
    EXPECT_EQ(report.gps_chain, 2u);
}

TEST(RecordingLinks, IncompleteWriteMovesOnlyTheOffset) {
    cardformat::RecordingLinks links;
    links.open(known());
    FRAMEINFO i{};
    i.type = FRAME_TYPE_I;
    i.time_sec = 50;
    // The arguments after the header are bytes written and bytes wanted. Equal counts make the
    // frame complete, so it becomes the last video frame, at offset 0, and the offset moves to
    // 128.
    links.written(i, 128, 128);
    FRAMEINFO big{};
    big.type = FRAME_TYPE_I;
    big.time_sec = 60;
    links.stamp(big);
    EXPECT_EQ(big.pPrevFrame, 0u);
    links.written(big, 0, 700000);  // refused: nothing written
    links.written(big, 64, 128);    // cut short
    // 128 + 0 + 64 = 192: the offset follows the bytes really in the file, while links and end
    // time ignore both failed frames.
    EXPECT_EQ(links.offset(), 192u);
    EXPECT_EQ(links.last_video(), 0u);
    EXPECT_EQ(links.trailer().etime, 50u);
    FRAMEINFO p{};
    p.type = FRAME_TYPE_P;
    EXPECT_EQ(links.link_for(p), 0u);  // still the first I-frame, never the refused one
}

TEST(RecordingLinks, FirstIFrameBehindOtherFrames) {
    fixtures::RecordingBuilder b(known());
    b.add(FRAME_TYPE_AUDIO, 10, 0, 8192);
    const uint32_t x = b.add(FRAME_TYPE_I, 10, 0, 100);
    // Closing a copy leaves b open, so another I-frame can be added to it below.
    auto single = fixtures::RecordingBuilder(b).close();
    FILEINFO fi{};
    cardformat::read_record(std::span<const uint8_t>(single).subspan(single.size() - 112), fi);
    // x is 8220, a 28-byte header plus 8192 bytes of audio, so the link is a true offset and not
    // the 0 of an empty chain.
    EXPECT_EQ(fi.pPrevVFrame, x);
    const uint32_t y = b.add(FRAME_TYPE_I, 11, 0, 100);
    FRAMEINFO h{};
    auto bytes = b.bytes();
    cardformat::read_record(std::span<const uint8_t>(bytes).subspan(y), h);
    EXPECT_EQ(h.pPrevFrame, x);
}

}  // namespace
