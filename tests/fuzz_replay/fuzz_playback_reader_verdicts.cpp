// Named inputs of the playback reader's fuzz target and the verdict each must give in both
// programs, so a change in what the reader accepts, refuses or reads fails here and not only
// under a sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "fuzz/playback_reader_harness.h"
#include "tests/fixtures/recording_builder.h"

namespace {

using playback::ReadKind;

constexpr uint8_t kKey[8] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kPicture[8] = {0x00, 0x00, 0x01, 0xB6, 0x50, 0x00, 0x00, 0x00};
constexpr uint32_t kTime = 1700000000;
// The tracker's smallest recording; the harness pads it to the player's.
constexpr size_t kInputBytes = 1024;

// A closed recording of the frames `add` writes, with zeros in front of its trailer up to
// kInputBytes.
std::vector<uint8_t> recording(const std::function<void(fixtures::RecordingBuilder &)> &add) {
    fixtures::RecordingBuilder b;
    add(b);
    std::vector<uint8_t> bytes = b.close();
    if (bytes.size() < kInputBytes) {
        bytes.insert(bytes.end() - sizeof(FILEINFO), kInputBytes - bytes.size(), 0);
    }
    return bytes;
}

// Key frame, then pictures; frame i starts at 36 * i.
void key_and_pictures(fixtures::RecordingBuilder &b, int pictures) {
    b.add(FRAME_TYPE_I, kTime, 500, kKey);
    for (int i = 1; i <= pictures; ++i) {
        b.add(FRAME_TYPE_P, kTime, 500 + static_cast<uint32_t>(i) * 100000, kPicture);
    }
}

void put_header_word(std::vector<uint8_t> &bytes, int frame, size_t field, uint32_t value) {
    std::memcpy(bytes.data() + 36 * frame + field, &value, sizeof value);
}

std::vector<uint8_t> with_header_word(int frame, size_t field, uint32_t value) {
    auto bytes = recording([](auto &b) { key_and_pictures(b, 3); });
    put_header_word(bytes, frame, field, value);
    return bytes;
}

struct Expected {
    bool opened;
    int frames;
    ReadKind end;
    int audio_blocks;
};
constexpr Expected kRefused{false, 0, ReadKind::EndOfData, 0};

void expect_verdict(const fuzzing::ReaderVerdict &got, const Expected &want) {
    EXPECT_EQ(got.opened, want.opened);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.audio_blocks, want.audio_blocks);
}

TEST(FuzzVerdicts, PlaybackReader) {
    struct Case {
        const char *name;
        std::vector<uint8_t> input;
        Expected tracker;
        Expected player;
    } cases[] = {
        {"empty", {}, kRefused, kRefused},
        {"key frame and three pictures",
         recording([](auto &b) { key_and_pictures(b, 3); }),
         {true, 4, ReadKind::EndOfData, 0},
         {true, 4, ReadKind::EndOfData, 0}},
        {"no trailer",
         [] {
             auto bytes = recording([](auto &b) { key_and_pictures(b, 3); });
             bytes[bytes.size() - sizeof(FILEINFO)] = 'q';
             return bytes;
         }(),
         kRefused, kRefused},
        {"pictures without a key frame", recording([](auto &b) {
             b.add(FRAME_TYPE_P, kTime, 500, kPicture);
             b.add(FRAME_TYPE_P, kTime, 100500, kPicture);
         }),
         kRefused, kRefused},
        {"audio block",
         recording([](auto &b) {
             key_and_pictures(b, 1);
             b.add(FRAME_TYPE_AUDIO, kTime, 100500, cardformat::kAudioPayloadBytes, 3);
         }),
         {true, 2, ReadKind::EndOfData, 1},
         {true, 2, ReadKind::EndOfData, 1}},
        // The tracker reads what the player passes over as damaged.
        {"picture with time_usec 0",
         with_header_word(2, offsetof(FRAMEINFO, time_usec), 0),
         {true, 4, ReadKind::EndOfData, 0},
         {true, 3, ReadKind::EndOfData, 0}},
        {"picture too large for the ring",
         with_header_word(2, offsetof(FRAMEINFO, size), ~3u),
         {true, 2, ReadKind::DamagedHeader, 0},
         {true, 3, ReadKind::EndOfData, 0}},
        {"later recording behind the data",
         with_header_word(2, offsetof(FRAMEINFO, sequence), 0),
         {true, 2, ReadKind::EndOfData, 0},
         {true, 2, ReadKind::EndOfData, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fuzzing::PlaybackVerdict verdict = fuzzing::ExercisePlaybackReader(c.input);
        {
            SCOPED_TRACE("tracker");
            expect_verdict(verdict.tracker, c.tracker);
        }
        {
            SCOPED_TRACE("player");
            expect_verdict(verdict.player, c.player);
        }
    }
}

// The sequence words live for the whole process: a recording whose first sequence is 0 opens
// alone, and must open the same after inputs that left a later sequence behind.
TEST(FuzzVerdicts, PlaybackReaderInputsDoNotShareReaderState) {
    const auto later = with_header_word(2, offsetof(FRAMEINFO, sequence), 0);
    fixtures::RecordingBuilder from_zero(FILEINFO{}, 0);
    key_and_pictures(from_zero, 2);
    auto zero_first = from_zero.close();
    zero_first.insert(zero_first.end() - sizeof(FILEINFO), kInputBytes - zero_first.size(), 0);

    const auto alone = fuzzing::ExercisePlaybackReader(zero_first);
    fuzzing::ExercisePlaybackReader(later);
    const auto after = fuzzing::ExercisePlaybackReader(zero_first);
    EXPECT_EQ(after.player.frames, alone.player.frames);
    EXPECT_EQ(after.tracker.frames, alone.tracker.frames);
    EXPECT_TRUE(after.player.opened);
}

}  // namespace
