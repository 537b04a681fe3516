// CVeskPlayer, the playback engine of DriveReplay and ZRTracker. The reader half opens a
// recording and reads its chunks into the chunk ring (frame reader) and feeds the audio output
// from a second reader (audio reader). The engine half paces the chunks against the tick count
// on a playback thread, steps and seeks, drives the audio output and runs the scan thread that
// collects the recording's GPS times and G-sensor samples.
//
// Threads: construction, OpenRecording, Play, Pause, StepFrame from the step buttons,
// RedrawFrame, the seek request and destruction run on the user interface thread. Afterwards
// the frame reader, the chunk ring and the current GPS record belong to the playback thread;
// the player lock, held by the playback thread for each pass (not during its waits) and by
// StepFrame and Pause, serialises them (so no pass in flight undoes a pause). The audio reader
// belongs to whoever holds the audio lock. The steering words (g_nPlayState, the seek target, the
// flags) are single atomic words. Messages go to the owner target with post(), which never blocks;
// notices go through the Notifier.
//
// Commands are never lost to the playback thread's own state changes: a seek or a play posted
// while a pass runs stays in g_nPlayState and is served by the next pass (the command lock
// orders the posts against the thread's changes). A play or a pause given while a seek still
// waits for the thread keeps the seek: the play goes on from the seek's key frame, the pause
// leaves it idle there; a step serves the waiting seek first.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "cardformat/cardformat.h"
#include "desktop/playback/chunk_ring.h"
#include "desktop/playback/play_state.h"
#include "desktop/playback/recording_reader.h"
#include "platform/desktop/audio_device.h"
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
    // ZRTracker's engine: its own audio driving, no redraw, zoom or export, its own scan.
    bool tracker_engine;
};
inline constexpr ReaderRules kDriveReplayRules{204800, true, true, true, false};
inline constexpr ReaderRules kTrackerRules{1024, false, false, false, true};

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
    // Whether a buffer is free, asked before a chunk is read so that none is read in vain.
    virtual bool HasFreeBuffer() { return true; }
    // The next free 8,192-byte buffer, or an empty span when none is free.
    virtual std::span<uint8_t> TakeFreeBuffer() = 0;
};

// A running AVI export that wants the recording's audio.
class AudioExport {
  public:
    virtual ~AudioExport() = default;
    virtual bool WantsAudio() const = 0;
    // header_at: the chunk's file offset, which orders the chunks (an audio chunk carries the
    // preceding picture's time, so times cannot).
    virtual void AddAudio(std::span<const uint8_t> block, uint64_t header_at) = 0;
};

// The running AVI export as the engine drives it (the export module implements it).
class VideoExport {
  public:
    virtual ~VideoExport() = default;
    // The dialog's export flag: pictures are wanted.
    virtual bool ExportFlag() const = 0;
    // Whether a writer exists (started and not yet stopped).
    virtual bool HasWriter() const = 0;
    // Appends the picture just drawn; called on the playback thread under the player lock.
    virtual void AppendPicture() = 0;
    // The next picture shows the place a seek went to rather than the frame after the last
    // picture; under the player lock.
    virtual void UserMoved() {}
    // Closes the file; its contents stay complete.
    virtual void StopAviExport() = 0;
};

// The picture control the engine draws for.
struct WindowSize {
    int width = 0;
    int height = 0;
};
class OutputWindow {
  public:
    virtual ~OutputWindow() = default;
    // The client size; nullopt once the window is gone.
    virtual std::optional<WindowSize> ClientSize() const = 0;
    // Who copies this window's pictures to the screen when the display drew one (its
    // WM_KX_REDRAW); nullptr: the owner the display was made with.
    virtual desktop::MessageTarget *redraw_target() const { return nullptr; }
};

// What the scan thread collects, one set per process: the time of each GPS chunk (msec since
// the start time) and the G-sensor samples of each axis, 40 per GPS chunk. Entries are written
// before the count that covers them is published; readers use entries below the count they read.
class ScanResults {
  public:
    static constexpr int kMaxGpsChunks = 350;
    static constexpr int kMaxSamples = 56000;
    static constexpr int kSamplesPerChunk = 40;

    static ScanResults &process();

    int count() const { return count_.load(std::memory_order_acquire); }
    int sample_count() const { return count() * kSamplesPerChunk; }
    uint32_t gps_time(int i) const { return times_[size_t(i)]; }
    int32_t sample(int axis, int i) const { return samples_[size_t(axis)][size_t(i)]; }

    void clear() { count_.store(0, std::memory_order_release); }
    // Appends one chunk's time and samples and publishes it; false once the table is full.
    bool append(uint32_t msec, const GDATA &gdata);

  private:
    std::array<uint32_t, kMaxGpsChunks> times_{};
    std::array<std::array<int32_t, kMaxSamples>, 3> samples_{};
    std::atomic<int> count_{0};
};

class CImageDisplay;
class CAudioOut;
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
    Stopped,        // the player is going away: a long walk over damage was given up
};

// The number a kind gives the callers: 0 key frame, 1 other video frame, the bytes copied for
// an audio block, -1 for a read that came back empty or no free audio buffer, -2 for the end
// of the data (damage that leaves nothing to read on counts as that end).
int ResultCode(ReadKind kind, size_t audio_bytes = 0);

inline constexpr char kInvalidFile[] = "Invalid kx file!!";
inline constexpr char kCouldNotOpen[] = "Couldn't open file: %s";
inline constexpr char kCouldNotRead[] = "Couldn't read file: %s";
inline constexpr char kPleaseOpen[] = "Please open KX File";
inline constexpr char kBufferingFail[] = "Skyrondelta : Buffering Fail";

// A text with one "%s" filled with the system's words for a failure.
std::string TextWithReason(const char *format, const std::string &reason);

class CVeskPlayer {
  public:
    struct Config {
        ReaderRules rules = kDriveReplayRules;
        desktop::Notifier *notifier = nullptr;  // required
        SYSCFG *settings = nullptr;             // DriveReplay's in-memory settings record
        ChunkRing *ring = nullptr;              // default: ChunkRing::player()
        KeyFrameIndex *index = nullptr;         // default: KeyFrameIndex::player()
        // The player's own display, made at construction (replacing the previous player's);
        // none: only the display given to set_display is used.
        std::function<std::unique_ptr<CImageDisplay>()> make_display;
        // The sound device the audio output opens at construction; none: no audio output.
        std::function<std::unique_ptr<desktop::AudioDevice>()> make_audio_device;
    };

    explicit CVeskPlayer(const Config &config);
    virtual ~CVeskPlayer();
    CVeskPlayer(const CVeskPlayer &) = delete;
    CVeskPlayer &operator=(const CVeskPlayer &) = delete;

    // Set by the dialog before use.
    // The owner and the output window may change while the playback thread runs (full screen);
    // the display's redraws follow the output window.
    void set_owner(desktop::MessageTarget *owner) { owner_.store(owner); }
    void set_display(FrameDisplay *display) { display_ = display; }
    void set_audio_buffers(AudioBuffers *buffers) { audio_buffers_ = buffers; }
    void set_audio_export(AudioExport *avi) { audio_export_ = avi; }
    void set_video_export(VideoExport *avi) { video_export_ = avi; }
    void set_output_window(OutputWindow *window);
    OutputWindow *output_window() const { return output_window_.load(); }
    desktop::MessageTarget *owner() const { return owner_.load(); }
    void set_layout_type(int layout) { layout_type_.store(layout, std::memory_order_relaxed); }
    int layout_type() const { return layout_type_.load(std::memory_order_relaxed); }
    // msec since the start time before which no sound is started (0: at once).
    void set_audio_start_position(uint32_t msec) {
        audio_start_position_.store(msec, std::memory_order_relaxed);
    }
    // Written by the seek message handler before it sets PLAY_SEEK.
    void set_seek_target(uint32_t msec);
    // Starts the scan thread for a path (stopping a previous one first). DriveReplay's player
    // starts its own ScanThreadProc unless another starter is set; ZRTracker's sets its own.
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

    // The engine (user interface thread).
    void Play();
    void Pause();
    // A step backward (the step buttons) or forward.
    void StepFrame(bool backward = true);
    // Draws the last decoded picture again for the current layout and picture values.
    void RedrawFrame();
    // Starts the scan thread on a path, stopping a running one first.
    void StartScan(const std::string &path);

    CImageDisplay *image_display() { return image_display_.get(); }
    // The player lock (not recursive); an AVI export attaches its writer under it.
    std::mutex &player_lock() { return player_lock_; }
    CAudioOut *audio_output() { return audio_.get(); }
    bool playback_thread_started() const { return playback_thread_.joinable(); }
    // Whether the playback thread is still running (it ends by itself when nothing buffers).
    bool playback_running() const { return playback_running_.load(std::memory_order_acquire); }
    int frame_rate_estimate() const { return frame_rate_.load(std::memory_order_relaxed); }
    int first_fix_altitude() const { return first_fix_altitude_.load(std::memory_order_relaxed); }
    // Whether the scan thread has finished its pass (or none ran).
    bool scan_finished() const { return !scan_running_.load(std::memory_order_acquire); }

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
    // The last GPS chunk's speed in 0.01 km/h, -1 when it had no fix (written by the thread that
    // reads, read by the dialog).
    int current_speed() const { return current_speed_.load(std::memory_order_relaxed); }
    // Set by Pause, cleared by Play: the user stopped the picture (not the end of the data).
    bool user_paused() const { return user_pause_.load(std::memory_order_relaxed); }
    bool audio_seen() const { return audio_seen_.load(std::memory_order_relaxed); }
    void clear_audio_seen() { audio_seen_.store(false, std::memory_order_relaxed); }
    int first_fix_latitude() const { return first_fix_latitude_.load(std::memory_order_relaxed); }
    int first_fix_longitude() const { return first_fix_longitude_.load(std::memory_order_relaxed); }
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
    ReadKind take_audio_block(size_t &bytes, uint64_t header_at);
    // Continues after a damaged header at the next tagged header (nothing), or ends the read.
    std::optional<ReadKind> resync();
    // Passes the zero-filled headers after one without size (nothing), or ends the read.
    std::optional<ReadKind> pass_zero_headers(desktop::FileReader &reader, uint64_t before);
    // A seek's read from the frame reader's position into a slot, up to the first key frame
    // (KeyFrame, its header's offset in key_at), or how it ended without one.
    ReadKind read_to_key_frame(int slot, uint64_t &key_at);
    // Whether a read that ended this way met a card that went away rather than the end of the
    // recording.
    bool card_gone_after(ReadKind kind) const;
    bool accept_sequence(uint32_t sequence, uint32_t &last);
    void show_first_frame();

    // Engine steps; the caller holds the player lock where one is named.
    void PlaybackThread();
    void playback_pass(int state);
    void start_playback_audio();
    void pause_locked();
    // The play state as the engine moves it itself (start to run, seek or play to idle).
    // Within a pass it changes only when no command came in since the pass took the word;
    // false when it was left for the next pass.
    bool engine_set_state(int state);
    bool pass_set_state_locked(int state);
    // Takes the command in g_nPlayState for (a stage of) the pass.
    int take_command();
    void serve_seek();
    void end_seek();
    void FillBuffer();
    void end_of_data();
    void card_pulled(const desktop::FileReader &reader);
    void PlayDueFrame();
    void ShowFrame(bool already_decoded);
    void set_overlay(const FRAMEINFO &h);
    void decode_slot(int slot);
    bool draw_current(bool raise_second_origin);
    void PostProgress();
    int StepBack();
    int read_step_slot(int slot, uint32_t sequence, bool &found);
    int SeekToPosition();
    void step_frame_locked(bool backward);
    void leave_play_for_step();
    void stop_export();
    void tell_export_user_moved();
    bool audio_open() const;
    void ScanThreadProc(std::string path);
    void ScanGpsAndSensor(desktop::FileReader &reader);
    void stop_scan();
    void stop_thread(std::thread &thread, std::atomic<bool> &running);

    Config config_;
    ChunkRing *ring_;
    KeyFrameIndex *index_;
    std::atomic<desktop::MessageTarget *> owner_{nullptr};
    FrameDisplay *display_ = nullptr;
    AudioBuffers *audio_buffers_ = nullptr;
    AudioExport *audio_export_ = nullptr;
    VideoExport *video_export_ = nullptr;
    std::atomic<OutputWindow *> output_window_{nullptr};
    std::function<void(const std::string &)> scan_starter_;
    std::unique_ptr<CImageDisplay> image_display_;
    std::unique_ptr<desktop::AudioDevice> audio_device_;
    std::unique_ptr<CAudioOut> audio_;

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
    std::atomic<int> current_speed_{0};
    std::atomic<bool> audio_seen_{false};
    std::atomic<int> first_fix_latitude_{-1};
    std::atomic<int> first_fix_longitude_{-1};
    std::atomic<int> first_fix_altitude_{-1};
    // Where a seek that finds no key-frame index entry below its target starts reading: offset
    // 0 would walk a damaged start again on every such seek. Opening notes the first intact
    // header it met from offset 0; the first seek from there notes the key frame it landed on.
    // Either is where a walk from offset 0 arrives. Under the player lock once play started.
    std::optional<uint64_t> first_intact_at_;
    uint64_t seek_start_ = 0;
    // Set first by the destructor: the walks over the file of the playback thread and of a
    // step or seek give up, so the threads end in time.
    std::atomic<bool> closing_{false};
    StopCheck closing_check_;

    // Engine state.
    std::mutex player_lock_;
    std::thread playback_thread_;
    std::atomic<bool> run_{false};
    std::atomic<bool> playback_running_{false};
    std::atomic<uint32_t> current_frame_time_{0};
    uint32_t time_base_ = 0;  // playback thread only
    std::atomic<uint32_t> seek_target_{0};
    std::atomic<bool> user_pause_{false};
    // Under the command lock: the count of seeks and plays posted, and a play given while a
    // seek waits for the playback thread.
    std::mutex command_lock_;
    uint64_t commands_ = 0;
    bool play_after_seek_ = false;
    // Under the player lock, on the playback thread: whether a pass runs, the command count and
    // the state word as the pass took them (the state as the pass itself moved it since).
    bool in_pass_ = false;
    uint64_t pass_commands_ = 0;
    int pass_state_ = PLAY_IDLE;
    std::atomic<int> layout_type_{0};
    std::atomic<uint32_t> audio_start_position_{0};
    bool read_broken_ = false;  // under the player lock: the card went away during play
    int shown_slot_ = -1;       // under the player lock: the slot of the frame on the screen
    std::atomic<int> frame_rate_{30};
    std::thread scan_thread_;
    std::atomic<bool> scan_run_{false};
    std::atomic<bool> scan_running_{false};
    std::mutex thread_end_lock_;
    std::condition_variable thread_ended_;

    // The last sequence accepted by each reader, kept for the whole process.
    static uint32_t s_last_frame_sequence;
    static uint32_t s_last_audio_sequence;
};

}  // namespace playback
