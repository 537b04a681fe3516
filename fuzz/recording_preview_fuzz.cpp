/*
 * Passes each fuzz input as it stands to the recording preview harness and drops the verdict.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/recording_preview_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::ExerciseRecordingPreview(std::span<const uint8_t>(data, size));
    return 0;
}
