// The decoding check of kxcheck --decode on recordings made by the fixture encoder.
#include "tests/tools/decode_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures/playback_fixture.h"

namespace {

fixtures::Fixture recording() {
    fixtures::FixturePlan plan;
    plan.key_headers = fixtures::KeyHeaders::Encoder;
    return fixtures::make_recording(plan);
}

TEST(DecodeCheck, EveryVideoFrameDecodesWithItsPicture) {
    const fixtures::Fixture f = recording();
    int wrong_colour = 0;
    const auto report = kxcheck::decode_video(f.bytes, true, [&](const kxcheck::DecodedPicture &p) {
        int second = 0;
        for (const auto &frame : f.frames) {
            if (frame.offset == p.offset)
                second = frame.second;
        }
        const int centre = p.y[(p.height / 2) * p.y_stride + p.width / 2];
        wrong_colour += std::abs(centre - fixtures::picture_colour(second).y) > 8 ? 1 : 0;
    });
    EXPECT_TRUE(report.ok()) << kxcheck::decode_summary(report);
    EXPECT_EQ(report.frames, f.video_frames().size());
    EXPECT_EQ(report.decoded, report.frames);
    EXPECT_EQ(report.width, 640);
    EXPECT_EQ(report.height, 480);
    EXPECT_EQ(wrong_colour, 0);
}

TEST(DecodeCheck, DamagedPayloadIsAFailureAndLeadingInterFramesAreOnlyCounted) {
    fixtures::Fixture f = recording();
    const auto video = f.video_frames();
    ASSERT_GE(video.size(), 12u);
    ASSERT_TRUE(video[0].key);

    // The first key frame's header says inter frame: everything up to the next key frame
    // comes before a key frame.
    std::vector<uint8_t> cut = f.bytes;
    FRAMEINFO h{};
    std::memcpy(&h, cut.data() + video[0].offset, sizeof h);
    h.type = FRAME_TYPE_P;
    std::memcpy(cut.data() + video[0].offset, &h, sizeof h);
    const auto leading = kxcheck::decode_video(cut, true);
    EXPECT_TRUE(leading.ok()) << kxcheck::decode_summary(leading);
    const auto keys = f.key_offsets();
    ASSERT_GE(keys.size(), 2u);
    const auto before_second_key = static_cast<uint32_t>(std::count_if(
        video.begin(), video.end(), [&](const auto &v) { return v.offset < keys[1]; }));
    EXPECT_EQ(leading.before_key, before_second_key);
    EXPECT_EQ(leading.decoded + leading.before_key, leading.frames);

    // A key frame whose payload is noise.
    std::vector<uint8_t> damaged = f.bytes;
    std::memset(damaged.data() + video[0].offset + sizeof(FRAMEINFO), 0x5A, 64);
    const auto broken = kxcheck::decode_video(damaged, true);
    EXPECT_FALSE(broken.ok());
    EXPECT_GE(broken.failures, 1u);
    EXPECT_FALSE(broken.errors.empty());

    // Noise in the last word of an inter frame (what stale padding left there looks like):
    // the decoder patches the picture up, which is damage too.
    const auto inter =
        std::find_if(video.begin(), video.end(), [](const auto &v) { return !v.key; });
    ASSERT_NE(inter, video.end());
    std::vector<uint8_t> stale = f.bytes;
    FRAMEINFO p{};
    std::memcpy(&p, stale.data() + inter->offset, sizeof p);
    std::memset(stale.data() + inter->offset + sizeof(FRAMEINFO) + p.size - 4, 0xA5, 4);
    const auto patched = kxcheck::decode_video(stale, true);
    EXPECT_EQ(patched.failures, 1u) << kxcheck::decode_summary(patched);
}

}  // namespace
