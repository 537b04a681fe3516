// Runs the playback reader over one input as both programs would: open, read every chunk,
// build the key-frame index, read the audio. Shared by the libFuzzer target and the test that
// replays the kept corpus and crashers.
#pragma once

#include <cstdint>
#include <span>

namespace fuzzing {

void ExercisePlaybackReader(std::span<const uint8_t> data);

}  // namespace fuzzing
