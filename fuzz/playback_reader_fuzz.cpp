/*
 * Hands each fuzz input unchanged to the playback reader harness and ignores its verdict.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/playback_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::ExercisePlaybackReader(std::span<const uint8_t>(data, size));
    return 0;
}
