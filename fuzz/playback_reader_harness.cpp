#include "fuzz/playback_reader_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "desktop/playback/vesk_player.h"

namespace fuzzing {

namespace {

// The input as a file without touching the disk.
class MemoryFile {
  public:
    explicit MemoryFile(std::span<const uint8_t> bytes)
        : fd_(::memfd_create("kx-fuzz", MFD_CLOEXEC)) {
        if (fd_ >= 0 &&
            ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

class Buffers : public playback::AudioBuffers {
  public:
    std::span<uint8_t> TakeFreeBuffer() override { return block_; }

  private:
    std::vector<uint8_t> block_ = std::vector<uint8_t>(cardformat::kAudioPayloadBytes);
};

class Export : public playback::AudioExport {
  public:
    bool WantsAudio() const override { return true; }
    void AddAudio(std::span<const uint8_t> block) override { bytes_ += block.size(); }

  private:
    size_t bytes_ = 0;
};

ReaderVerdict run(std::span<const uint8_t> file, const playback::ReaderRules &rules,
                  bool with_export) {
    ReaderVerdict verdict;
    MemoryFile memory(file);
    if (!memory.ok()) {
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
    verdict.tracker = run(data, playback::kTrackerRules, false);
    // The player refuses files below its size limit: the input's frames go first, its last
    // 112 bytes last, zeros between.
    const size_t min_size = playback::kDriveReplayRules.min_file_size;
    if (data.size() >= min_size || data.size() < sizeof(FILEINFO)) {
        verdict.player = run(data, playback::kDriveReplayRules, true);
        return verdict;
    }
    std::vector<uint8_t> padded(min_size, 0);
    const size_t head = data.size() - sizeof(FILEINFO);
    std::copy_n(data.begin(), head, padded.begin());
    std::copy(data.end() - sizeof(FILEINFO), data.end(), padded.end() - sizeof(FILEINFO));
    verdict.player = run(padded, playback::kDriveReplayRules, true);
    return verdict;
}

}  // namespace fuzzing
