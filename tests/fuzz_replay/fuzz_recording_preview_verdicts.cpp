// Named inputs of the recording preview's fuzz target and the verdict each must give, so a
// change in what the check accepts, what the repair appends or what the preview readers read
// fails here and not only under a sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "cardformat/byte_reader.h"
#include "desktop/playback/chunk_ring.h"
#include "fuzz/recording_preview_harness.h"
#include "tests/fixtures/recording_builder.h"

namespace {

using playback::ReadKind;

constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kPicture[8] = {0x00, 0x00, 0x01, 0xB6, 0x50, 0x00, 0x00, 0x00};
constexpr uint32_t kTime = 1700000000;

// The frames `add` writes, closed with a trailer or left open as after a power loss.
std::vector<uint8_t> recording(const std::function<void(fixtures::RecordingBuilder &)> &add,
                               bool closed) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    add(b);
    return closed ? b.close() : b.bytes();
}

void key_picture_audio(fixtures::RecordingBuilder &b) {
    b.add(FRAME_TYPE_I, kTime, 500, kKey);
    b.add(FRAME_TYPE_P, kTime, 100500, kPicture);
    b.add(FRAME_TYPE_AUDIO, kTime + 1, 500, cardformat::kAudioPayloadBytes);
}

// A header no slot can hold, then (when asked) a key frame behind it.
void oversized_then_key(fixtures::RecordingBuilder &b, bool key_follows = true) {
    FRAMEINFO bad{};
    bad.type = FRAME_TYPE_I;
    bad.size = playback::kSlotPayloadBytes + 4;
    b.add_raw(cardformat::record_bytes(bad));
    if (key_follows) {
        key_picture_audio(b);
    }
}

TEST(FuzzVerdicts, RecordingPreview) {
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        fuzzing::PreviewVerdict want;
    } cases[] = {
        {"empty", {}, {false, false, 0, 0, 0, ReadKind::EndOfData}},
        {"closed recording",
         recording(key_picture_audio, true),
         {true, true, 0, 2, 2, ReadKind::EndOfData}},
        {"cut off before closing",
         recording(key_picture_audio, false),
         {false, true, sizeof(FILEINFO), 2, 2, ReadKind::EndOfData}},
        {"oversized header passed by the tag search",
         recording([](auto &b) { oversized_then_key(b); }, true),
         {true, true, 0, 2, 2, ReadKind::EndOfData}},
        {"oversized header alone",
         recording([](auto &b) { oversized_then_key(b, false); }, true),
         {false, false, 0, 0, 0, ReadKind::DamagedHeader}},
        // No frame header at all: no recording cut short, so nothing is appended.
        {"noise", fixtures::noise(300 * 1024, 7), {false, false, 0, 0, 0, ReadKind::DamagedHeader}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fuzzing::PreviewVerdict v = fuzzing::ExerciseRecordingPreview(c.input);
        EXPECT_EQ(v.checked, c.want.checked);
        EXPECT_EQ(v.repaired, c.want.repaired);
        EXPECT_EQ(v.grown, c.want.grown);
        EXPECT_EQ(v.video_times, c.want.video_times);
        EXPECT_EQ(v.chunks, c.want.chunks);
        EXPECT_EQ(v.end, c.want.end);
    }
}

}  // namespace
