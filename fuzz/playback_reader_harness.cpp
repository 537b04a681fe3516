/*
 * Writes the input to a memory file and drives one player over it for each rule set: open, read
 * chunks until a negative result, drain the audio, then build the key-frame index. The two passes
 * share no objects, and the reader's static sequences are reset before each player is made.
 */
#include "fuzz/playback_reader_harness.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "desktop/playback/vesk_player.h"
#include "fuzz/fuzz_files.h"

namespace fuzzing {

namespace {

class Buffers : public playback::AudioBuffers {
  public:
    // The same block is lent every time, so each audio read overwrites the one before.
    std::span<uint8_t> TakeFreeBuffer() override { return block_; }

  private:
    std::vector<uint8_t> block_ = std::vector<uint8_t>(cardformat::kAudioPayloadBytes);
};

class Export : public playback::AudioExport {
  public:
    bool WantsAudio() const override { return true; }
    void AddAudio(std::span<const uint8_t> block, uint64_t) override { bytes_ += block.size(); }

  private:
    size_t bytes_ = 0;
};

ReaderVerdict run(std::span<const uint8_t> file, const playback::ReaderRules &rules,
                  bool with_export) {
    ReaderVerdict verdict;
    MemoryFile memory(file);
    if (!memory.ok()) {
        // A memory file that could not be made gives the default verdict, the same as a refused
        // open.
        return verdict;
    }
    playback::CVeskPlayer::ResetSequences();
    desktop::RecordingNotifier notifier;
    desktop::RecordingTarget owner;
    SYSCFG settings{};
    playback::CVeskPlayer::Config config;
    config.rules = rules;
    config.notifier = &notifier;
    config.settings = &settings;
    playback::CVeskPlayer player(config);
    Buffers buffers;
    Export avi;
    player.set_owner(&owner);
    player.set_audio_buffers(&buffers);
    if (with_export) {
        player.set_audio_export(&avi);
    }
    if (!player.OpenRecording(memory.path(), true)) {
        return verdict;
    }
    verdict.opened = true;
    // A successful open counts as the first frame, so one further chunk makes this 2.
    verdict.frames = 1;
    auto &ring = player.ring();
    for (;;) {
        verdict.end = player.ReadNextChunkKind(false);
        if (playback::ResultCode(verdict.end) < 0) {
            break;
        }
        ++verdict.frames;
        ring.consume();
    }
    // The audio pass starts from the beginning, wherever opening and frame reading left this
    // reader.
    player.audio_reader().seek(0);
    while (player.ReadAudioChunk() > 0) {
        ++verdict.audio_blocks;
    }
    player.BuildKeyFrameIndex();
    return verdict;
}

}  // namespace

PlaybackVerdict ExercisePlaybackReader(std::span<const uint8_t> data) {
    PlaybackVerdict verdict;
    // The tracker pass gets the raw bytes, without padding or an audio export.
    verdict.tracker = run(data, playback::kTrackerRules, false);
    // The player refuses files below its size limit.
    verdict.player = run(PaddedInput(data, playback::kDriveReplayRules.min_file_size),
                         playback::kDriveReplayRules, true);
    return verdict;
}

}  // namespace fuzzing
