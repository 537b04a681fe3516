// Named inputs of the recording checker's fuzz target and the verdict each must give, in both
// of its modes (closed recording, and recording cut off before closing), so a change in what
// the checker accepts fails here and not only under a sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/fixtures/recording_builder.h"
#include "tests/tools/recording_check.h"

namespace {

constexpr uint32_t kTime = 1700000000;

struct Made {
    std::vector<uint8_t> open;    // the frames alone, as a recording cut off before closing
    std::vector<uint8_t> closed;  // the same frames with their trailer
};

// Key frame, audio block, GPS frame, picture: 120 + 8220 + 556 + 68 bytes.
Made sample() {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, kTime, 500, 92);
    b.add(FRAME_TYPE_AUDIO, kTime, 500, cardformat::kAudioPayloadBytes);
    b.add_gps(kTime, 500, GPS{});
    b.add(FRAME_TYPE_P, kTime, 100500, 40);
    Made m;
    m.open = b.bytes();
    m.closed = b.close();
    return m;
}
constexpr size_t kAudioAt = 120;
constexpr size_t kPictureAt = 120 + 8220 + 556;

std::vector<uint8_t> with_word(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

struct Expected {
    bool ok;
    uint32_t frames;
    uint32_t partial_tail;
};

TEST(FuzzVerdicts, RecordingCheck) {
    const Made m = sample();
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        Expected closed;  // checked as a closed recording
        Expected open;    // checked as a recording cut off before closing
    } cases[] = {
        {"empty", {}, {false, 0, 0}, {true, 0, 0}},
        {"closed recording", m.closed, {true, 4, 0}, {false, 4, 0}},
        {"recording cut off before closing", m.open, {false, 0, 0}, {true, 4, 0}},
        {"cut inside the last frame",
         std::vector<uint8_t>(m.open.begin(), m.open.end() - 20),
         {false, 0, 0},
         {true, 3, 48}},
        {"bad tag on the audio frame",
         with_word(m.closed, kAudioAt + offsetof(FRAMEINFO, checksum), 0x00585858),
         {false, 1, 0},
         {false, 1, 0}},
        {"sequence going back",
         with_word(m.closed, kPictureAt + offsetof(FRAMEINFO, sequence), 1),
         {false, 4, 0},
         {false, 4, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool closed : {true, false}) {
            SCOPED_TRACE(closed ? "closed" : "open");
            const kxcheck::Report r = kxcheck::check_recording(c.input, closed);
            const Expected &want = closed ? c.closed : c.open;
            EXPECT_EQ(r.ok(), want.ok) << kxcheck::summary(r);
            EXPECT_EQ(r.frames, want.frames);
            EXPECT_EQ(r.partial_tail, want.partial_tail);
        }
    }
}

}  // namespace
