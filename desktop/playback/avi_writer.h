// AviWriter: the AVI file of one export. Pictures arrive as bottom-up 32-bit pictures in the
// writer's picture buffer and are compressed by xvidcore, every one a key frame; the
// recording's audio chunks go in unchanged as 16-bit mono PCM. The video timeline runs at 30
// pictures a second: a picture is repeated until the timeline has caught up with its
// position, pictures faster than the timeline are dropped, and the first picture only sets
// the timeline's start. Index 0 holds an empty chunk, so sample k lies at k / 30 s.
//
// A step forward longer than kLongestFilledStepMsec (a seek, or a frame header whose time is
// far ahead of the rest) is not filled with repeats: the picture takes the next sample and the
// timeline goes on from its time, so the file never holds more samples than the pictures'
// times allow at 30 a second plus one per picture. A picture that then comes back to within
// that bound of where the timeline stood before the step, before the new timeline has run that
// long, takes the old timeline back: a lone header far ahead moves the export by one sample.
//
// Failures show their text through the notifier and leave the writer to be released; what
// was written stays a playable file.
//
// Threads: created and started on the user interface thread, then fed and released under the
// player lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/playback/image_display.h"
#include "platform/desktop/avi_file.h"
#include "platform/desktop/notifier.h"

namespace playback {

inline constexpr char kAviNoCanvas[] = "Unable to Create Compatible DC";
inline constexpr char kAviNoHeap[] = "Unable to Create Heap";
inline constexpr char kAviNoHeapMemory[] = "Unable to Allocate Memory on Heap";
inline constexpr char kAviNoFile[] = "Unable to Create the Movie File";
inline constexpr char kAviNoVideoStream[] = "Unable to Create Video Stream in the Movie File";
inline constexpr char kAviNoCodec[] =
    "Unable to Create Compressed Stream: Check your CODEC options";
inline constexpr char kAviNoVideoFormat[] = "Unable to Set Video Stream Format";
inline constexpr char kAviNoAudioStream[] = "Unable to Create Audio Stream in the Movie File";
inline constexpr char kAviNoAudioFormat[] = "Unable to Set Audio Stream Format";
inline constexpr char kAviVideoWriteFailed[] =
    "Unable to Write Video Stream to the output Movie File";
inline constexpr char kAviAudioWriteFailed[] =
    "Unable to Write Audio Stream to the output Movie File";

// The longest step forward of the timeline that is filled by repeating the picture.
inline constexpr int64_t kLongestFilledStepMsec = 3000;

// The export size by display mode, two-channel flag and layout type.
Size ExportSize(int display_mode, bool two_channel, int layout);

class AviWriter {
  public:
    struct Options {
        desktop::Notifier *notifier = nullptr;  // required
        // Opens the output; default: the file itself.
        std::function<std::unique_ptr<desktop::ByteSink>(const std::string &)> open;
        uint64_t riff_limit = desktop::AviFile::kRiffLimit;
        // The xvidcore interface version asked for; a test gives one it does not know to see
        // the codec refuse.
        int codec_version = 0;
    };

    // basis: the playing recording's frame-rate estimate, for the codec's data rate.
    AviWriter(std::string file_name, int basis, Options options);
    ~AviWriter();
    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    // Creates the file and its streams for W x H; true on success, else its text was shown.
    bool CreateAviStreams(int width, int height, int bits = 32);
    // Where the next picture goes: W x H x 4 bytes, bottom-up.
    std::span<uint8_t> picture_buffer() { return picture_; }
    // Appends the picture buffer as the timeline asks for a picture at this position; false
    // when a write failed (its text was shown).
    bool AppendPicture(uint32_t position_msec);
    // One 8,192-byte audio chunk; false when the write failed (its text was shown).
    bool AppendAudio(std::span<const uint8_t> block);
    // Closes the file (sizes and indexes of what was written) and frees the codec and buffer.
    void ReleaseAvi();

    int video_frame_counter() const { return counter_; }
    int audio_sample_position() const { return audio_position_; }
    const std::string &file_name() const { return file_name_; }
    Size size() const { return size_; }

  private:
    struct Timeline {
        int64_t base = 0;
        int64_t left_at = 0;  // the time it had reached
    };

    bool fail(const char *text);
    bool encode();
    // Takes back the timeline left by a long step when the picture belongs to it.
    void follow_timeline(int64_t t);

    std::string file_name_;
    int basis_;
    Options options_;
    Size size_;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> compressed_;
    size_t compressed_size_ = 0;
    void *encoder_ = nullptr;
    std::unique_ptr<desktop::AviFile> file_;
    int counter_ = 0;
    int64_t base_ = 0;
    std::optional<Timeline> before_step_;  // the timeline a long step left
    int64_t step_at_ = 0;                  // the time of the picture that took that step
    int audio_position_ = 0;
};

}  // namespace playback
