// Runs the playback reader over one input as both programs would: open, read every chunk,
// build the key-frame index, read the audio. Shared by the libFuzzer target and the test that
// replays the kept corpus and crashers; the verdict lets that test pin what each named input
// must give.
#pragma once

#include <cstdint>
#include <span>

#include "desktop/playback/vesk_player.h"

namespace fuzzing {

// What one program's reader made of the input.
struct ReaderVerdict {
    bool opened = false;
    int frames = 0;  // video frames stored, the first key frame included
    playback::ReadKind end = playback::ReadKind::EndOfData;  // how frame reading ended
    int audio_blocks = 0;
};

struct PlaybackVerdict {
    ReaderVerdict tracker;
    ReaderVerdict player;
};

// Each program's run starts from the process-wide reader state of a fresh program, so an
// input gives the same verdict alone as in any replay order.
PlaybackVerdict ExercisePlaybackReader(std::span<const uint8_t> data);

}  // namespace fuzzing
