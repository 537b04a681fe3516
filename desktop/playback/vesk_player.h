// CVeskPlayer, the playback engine of DriveReplay and ZRTracker: this part holds the recording
// reader: opening a recording and reading its chunks into the chunk ring (frame reader), and
// the second reader that feeds the audio output (audio reader).
//
// Threads: OpenRecording runs on the user interface thread before any playback thread exists.
// Afterwards the frame reader, the chunk ring and the current GPS record belong to the playback
// thread (the engine's player lock serialises the user interface thread's steps), and the
// audio reader to whoever holds the audio lock. Messages go to the owner target with post(),
// which never blocks; notices go through the Notifier.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/chunk_ring.h"
#include "desktop/playback/recording_reader.h"
#include "platform/desktop/file_reader.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/notifier.h"

namespace playback {

// What differs between the two programs' readers.
struct ReaderRules {
    uint64_t min_file_size;
    bool validate_headers;  // type, time and tag tests with the tag search on failure
    bool update_settings;   // the trailer's layout goes into the program's SYSCFG
    bool track_audio_seen;
};
inline constexpr ReaderRules kDriveReplayRules{204800, true, true, true};
inline constexpr ReaderRules kTrackerRules{1024, false, false, false};

// The display object as the reader sees it (the engine supplies the real one).
class FrameDisplay {
  public:
    virtual ~FrameDisplay() = default;
    // Stores the display mode and reopens the decoder for it.
    virtual void ApplyDisplayMode(int mode) = 0;
    // Decodes and draws one frame (header and payload as stored in the ring).
    virtual void ShowFrame(std::span<const uint8_t> frame) = 0;
};

// The audio output's free buffers.
class AudioBuffers {
  public:
    virtual ~AudioBuffers() = default;
    // The next free 8,192-byte buffer, or an empty span when none is free.
    virtual std::span<uint8_t> TakeFreeBuffer() = 0;
};

// A running AVI export that wants the recording's audio.
class AudioExport {
  public:
    virtual ~AudioExport() = default;
    virtual bool WantsAudio() const = 0;
    virtual void AddAudio(std::span<const uint8_t> block) = 0;
};

// How one call of a reader ended. The programs' callers rely on the numbers of ResultCode;
// the kind tells apart what those numbers fold together.
enum class ReadKind {
    KeyFrame,       // a key frame was stored in the ring
    OtherFrame,     // another video frame was stored in the ring
    AudioBlock,     // an audio block was copied into an audio buffer
    EndOfData,      // the end zone, or a sequence restart: what follows is a later recording
    DamagedHeader,  // a header failed the tests and no tag follows, or it cannot be held
    ShortHeader,    // the file ended inside a header
    ShortPayload,   // the file ended where a payload was due
    IoError,        // the file could not be read
    NoFreeBuffer,   // the audio output has no free buffer
};

// The number a kind gives the callers: 0 key frame, 1 other video frame, the bytes copied for
// an audio block, -1 for a read that came back empty or no free audio buffer, -2 for the end
// of the data (damage that leaves nothing to read on counts as that end).
int ResultCode(ReadKind kind, size_t audio_bytes = 0);

inline constexpr char kInvalidFile[] = "Invalid kx file!!";
inline constexpr char kCouldNotOpen[] = "Couldn't open file: %s";

class CVeskPlayer {
  public:
    struct Config {
        ReaderRules rules = kDriveReplayRules;
        desktop::Notifier *notifier = nullptr;  // required
        SYSCFG *settings = nullptr;             // DriveReplay's in-memory settings record
        ChunkRing *ring = nullptr;              // default: ChunkRing::player()
        KeyFrameIndex *index = nullptr;         // default: KeyFrameIndex::player()
    };

    explicit CVeskPlayer(const Config &config);
    virtual ~CVeskPlayer() = default;
    CVeskPlayer(const CVeskPlayer &) = delete;
    CVeskPlayer &operator=(const CVeskPlayer &) = delete;

    // Set by the dialog before use.
    void set_owner(desktop::MessageTarget *owner) { owner_ = owner; }
    void set_display(FrameDisplay *display) { display_ = display; }
    void set_audio_buffers(AudioBuffers *buffers) { audio_buffers_ = buffers; }
    void set_audio_export(AudioExport *avi) { audio_export_ = avi; }
    // Starts the scan thread for a path (stopping a previous one first); the engine provides it.
    void set_scan_starter(std::function<void(const std::string &)> start) {
        scan_starter_ = std::move(start);
    }

    // Opens the recording on both readers; true on success.
    bool OpenRecording(const std::string &path, bool start_scan);
    // 0 key frame stored, 1 other video frame stored, -1 short read, -2 end of data.
    int ReadNextChunk(bool key_frame_wanted);
    // The same read, answering with its kind.
    ReadKind ReadNextChunkKind(bool key_frame_wanted);
    int BuildKeyFrameIndex();
    // 8,192 (bytes read), -1 short read or no free buffer, -2 end of data.
    int ReadAudioChunk();
    // The same read, answering with its kind; bytes gets the count copied for an audio block.
    ReadKind ReadAudioChunkKind(size_t &bytes);

    // Forgets the last sequence number of both readers, as at program start. The programs
    // never call it (the words live for the whole process); a harness that replays inputs
    // one by one does, so each input reads as it would alone.
    static void ResetSequences();

    // Fields taken from the trailer and from reading.
    uint32_t start_time() const { return start_time_; }
    uint32_t end_time() const { return end_time_; }
    uint32_t size() const { return size_; }
    uint8_t event_flag() const { return event_flag_; }
    uint32_t event_time() const { return event_time_; }
    uint8_t car_type() const { return car_type_; }
    uint8_t speed_unit() const { return speed_unit_; }
    uint16_t channel_mode() const { return channel_mode_; }
    int two_channel() const { return two_channel_; }
    int display_mode() const { return display_mode_; }
    int current_speed() const { return current_speed_; }
    bool audio_seen() const { return audio_seen_; }
    void clear_audio_seen() { audio_seen_ = false; }
    int first_fix_latitude() const { return first_fix_latitude_; }
    int first_fix_longitude() const { return first_fix_longitude_; }
    const TrailerCopy &trailer() const { return trailer_; }
    const GPS &current_gps() const { return current_gps_; }

    desktop::FileReader &frame_reader() { return frame_reader_; }
    desktop::FileReader &audio_reader() { return audio_reader_; }
    ChunkRing &ring() { return *ring_; }
    KeyFrameIndex &key_frame_index() { return *index_; }

    // Position of the chunk at the read index, msec since the start time.
    uint32_t GetPositionMsec();

  private:
    bool open_reader(desktop::FileReader &reader, const std::string &path);
    bool fail_invalid();
    void take_trailer();
    void take_gps(std::span<const uint8_t> payload);
    // Reads a payload of h.size bytes into the slot at the write index; bytes read.
    size_t read_payload(const FRAMEINFO &h);
    // What one accepted header leads to: a kind when the read ends with it, else nothing.
    std::optional<ReadKind> take_chunk(const FRAMEINFO &h, bool key_frame_wanted);
    std::optional<ReadKind> take_video(const FRAMEINFO &h, bool key_frame_wanted);
    std::optional<ReadKind> take_audio_for_export(const FRAMEINFO &h);
    ReadKind take_audio_block(size_t &bytes);
    // Continues after a damaged header at the next tagged header (nothing), or ends the read.
    std::optional<ReadKind> resync();
    bool accept_sequence(uint32_t sequence, uint32_t &last);
    void show_first_frame();

    Config config_;
    ChunkRing *ring_;
    KeyFrameIndex *index_;
    desktop::MessageTarget *owner_ = nullptr;
    FrameDisplay *display_ = nullptr;
    AudioBuffers *audio_buffers_ = nullptr;
    AudioExport *audio_export_ = nullptr;
    std::function<void(const std::string &)> scan_starter_;

    desktop::FileReader frame_reader_;
    desktop::FileReader audio_reader_;
    std::string path_;
    TrailerCopy trailer_;
    GPS current_gps_{};

    uint32_t start_time_ = 0;
    uint32_t end_time_ = 0;
    uint32_t size_ = 0;
    uint8_t event_flag_ = 0;
    uint32_t event_time_ = 0;
    uint8_t car_type_ = 0;
    uint8_t speed_unit_ = 0;
    uint16_t channel_mode_ = 0;
    int two_channel_ = 0;
    int display_mode_ = 0;
    int current_speed_ = 0;
    bool audio_seen_ = false;
    int first_fix_latitude_ = -1;
    int first_fix_longitude_ = -1;

    // The last sequence accepted by each reader, kept for the whole process.
    static uint32_t s_last_frame_sequence;
    static uint32_t s_last_audio_sequence;
};

}  // namespace playback
