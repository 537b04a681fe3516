// Runs the list's check and repair and the preview readers over one input: the check without
// and with repair, then the repair's time walk and the preview's chunk reads over the result.
// Shared by the libFuzzer target and the test that replays the kept corpus; the verdict lets
// that test pin what each named input must give.
#pragma once

#include <cstdint>
#include <span>

#include "desktop/playback/vesk_player.h"

namespace fuzzing {

struct PreviewVerdict {
    bool checked = false;   // the check without repair
    bool repaired = false;  // the check with repair
    uint64_t grown = 0;     // bytes the repair appended
    int video_times = 0;    // video frames the time walk met
    int chunks = 0;         // video frames the preview reader retained
    playback::ReadKind end = playback::ReadKind::EndOfData;  // how the chunk reads ended
};

// Inputs shorter than the list's minimum are stretched to it (frames first, the last 112 bytes
// last), so short inputs reach the readers.
PreviewVerdict ExerciseRecordingPreview(std::span<const uint8_t> data);

}  // namespace fuzzing
