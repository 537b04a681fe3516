// AviWriter: the AVI file of one export. Pictures arrive as bottom-up 32-bit pictures in the
// writer's picture buffer and are compressed by xvidcore, every one a key frame; the
// recording's audio chunks go in unchanged as 16-bit mono PCM. The video timeline runs at 30
// pictures a second: a picture is repeated until the timeline has caught up with its
// position, pictures faster than the timeline are dropped, and the first picture only sets
// the timeline's start. Index 0 holds an empty chunk, so sample k lies at k / 30 s.
//
// Frame headers can be damaged, so a picture whose time lies further than
// kLongestFilledStepMsec from the picture before it is not taken at its word. Far ahead, it is
// not filled with repeats: it takes the next sample and the timeline goes on from its time. Far
// behind, the timeline moves back with it, so the pictures after it are written rather than
// waiting for a time they never reach (the first picture, which sets the timeline, included).
// A picture that then comes back in line with the pictures before the step takes the old
// timeline back: a lone header far out of line moves the export by at most a sample. So
// without a move of the user's the file holds no more samples than the pictures' own span at
// 30 a second, plus a few.
//
// A place the user chose (a seek) is told by UserMoved before its picture comes, and that
// picture follows the timeline however far it lies: a seek ahead is filled with repeats of its
// picture, and after a seek back nothing is written until the timeline is passed again. A step
// moves one frame, so its picture is in line with the one before.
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

// The longest step of the pictures' times that the timeline follows without a move of the
// user's: a longer one is taken for a damaged frame header.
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
    // The next picture shows a place the user chose: its time is taken as it is.
    void UserMoved();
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
        int64_t last = 0;  // the time of its last picture
    };

    bool fail(const char *text);
    bool encode();
    // Before a picture that no user's move placed: takes back the timeline left by a step when
    // the picture belongs to it again, and follows a picture far behind the one before.
    void follow_neighbours(int64_t t);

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
    int64_t last_ = 0;                     // the time of the last picture
    bool user_moved_ = false;              // the next picture is at a place the user chose
    std::optional<Timeline> before_step_;  // the timeline left at a step out of line
    int64_t step_at_ = 0;                  // the time of the picture out of line
    int audio_position_ = 0;
};

}  // namespace playback
