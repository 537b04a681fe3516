// Named inputs of the player's reader fuzz target and what each must give: the trailer's
// verdict and the results of reading frame after frame (audio the highest type asked for).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recorder/play/play_file.h"
#include "tests/fixtures/recording_builder.h"

namespace {

constexpr uint32_t kTime = 1700000000;

// Five frames in a fixed order: key frame, audio, GPS, a frame of type 8, and a picture. Read in
// turn they give 0, 4, 2, 256 and 1. Without the closing step the same frames remain but the
// trailer is not valid.
std::vector<uint8_t> sample(bool closed) {
    fixtures::RecordingBuilder b(fixtures::one_camera_trailer());
    b.add(FRAME_TYPE_I, kTime, 0, 92);
    b.add(FRAME_TYPE_AUDIO, kTime, 0, cardformat::kAudioPayloadBytes);
    b.add_gps(kTime, 500, GPS{});
    b.add(8, kTime, 600, 16);
    b.add(FRAME_TYPE_P, kTime, 700, 40);
    return closed ? b.close() : b.bytes();
}

// Takes the bytes by value, so the caller's recording stays intact for the next case; the four
// bytes at the offset must lie inside it.
std::vector<uint8_t> with_word(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

std::vector<int> read_all(std::vector<uint8_t> bytes, int &trailer) {
    std::vector<uint8_t> payload(kPlayPayloadBytes);
    MemoryPlaySource file(bytes);
    FILEINFO info{};
    trailer = read_play_trailer(file, &info);
    // Reading the trailer moves the position, so frames must start again from the beginning.
    file.seek(0, SEEK_SET);
    FRAMEDATA frame{FRAMEINFO{}, payload.data()};
    std::vector<int> results;
    int r = 0;
    // The first negative result is kept and ends the loop; the limit of 100 stops a reader that
    // never reports an end.
    do {
        r = ReadAVFrame(file, &frame, FRAME_TYPE_AUDIO);
        results.push_back(r);
    } while (r >= 0 && results.size() < 100);
    return results;
}

TEST(FuzzVerdicts, PlayReader) {
    const std::vector<uint8_t> closed = sample(true);
    // The first frame is a 28-byte header and 92 bytes of payload, so this is offset 120. The
    // cases below overwrite the size at +0, the type at +4 and the tag at +24.
    const size_t second = 28 + 92;  // the audio frame's header
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        int trailer;
        std::vector<int> results;
    } cases[] = {
        {"empty", {}, kTrailerTooSmall, {-1}},
        {"100 bytes", std::vector<uint8_t>(100, 0), kTrailerTooSmall, {-1}},
        {"closed recording", closed, kTrailerOk, {0, 4, 2, 256, 1, -1}},
        {"cut before closing", sample(false), kTrailerInvalid, {0, 4, 2, 256, 1, -1}},
        {"bad tag on the second frame",
         with_word(closed, second + 24, 0x01585858),
         kTrailerOk,
         {0, -1}},
        {"size 0", with_word(closed, second, 0), kTrailerOk, {0, -1}},
        {"size above 0xA0000", with_word(closed, second, 0xA0004), kTrailerOk, {0, -1}},
        {"type 9", with_word(closed, second + 4, 9), kTrailerOk, {0, -2}},
        {"size past the end", with_word(closed, second, 0x9FFFC), kTrailerOk, {0, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int trailer = 0;
        EXPECT_EQ(read_all(c.input, trailer), c.results);
        EXPECT_EQ(trailer, c.trailer);
    }
}

}  // namespace
