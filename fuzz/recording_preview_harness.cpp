/*
 * Pads the input into a memory file and takes one preview object over it in a fixed order: check,
 * check with repair, time walk, chunk reads. The later steps see the file as the repair left it,
 * since they all use the same path.
 */
#include "fuzz/recording_preview_harness.h"

#include "desktop/playback/recording_preview.h"
#include "fuzz/fuzz_files.h"

namespace fuzzing {

PreviewVerdict ExerciseRecordingPreview(std::span<const uint8_t> data) {
    PreviewVerdict verdict;
    MemoryFile memory(PaddedInput(data, playback::kMinListedBytes));
    if (!memory.ok()) {
        return verdict;
    }
    // Taken before the repair, so the later difference is what the repair appended.
    const uint64_t length = memory.length();
    SYSCFG settings{};
    playback::RecordingPreview preview({.settings = &settings});
    verdict.checked = preview.CheckRecording(memory.path(), false);
    verdict.repaired = preview.CheckRecording(memory.path(), true);
    verdict.grown = memory.length() - length;

    desktop::FileReader &file = preview.file();
    if (!file.open(memory.path())) {
        return verdict;
    }
    while (preview.ScanChunkTimes() > 0) {
        ++verdict.video_times;
    }
    // The time walk has moved the reader on, so the chunk reads need it back at the start.
    file.seek(0);
    preview.ring().reset();
    for (;;) {
        verdict.end = preview.ReadPreviewChunkKind(false);
        if (playback::ResultCode(verdict.end) < 0) {
            break;
        }
        ++verdict.chunks;
        preview.ring().consume();
    }
    return verdict;
}

}  // namespace fuzzing
