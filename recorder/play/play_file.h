// The player's reading of one recording: frame by frame from the start, the trailer from the
// end, and the picture the trailer asks for on the running model. Everything read here is
// outside input (the card): sizes and types are checked before a byte lands in a buffer.
//
// Used by the view thread VESKPLAYVIEW alone (and by tests and the fuzz target).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "cardformat/cardformat.h"
#include "recorder/record/ring.h"

// Where a recording is read from: an open card file, or bytes in memory.
class PlaySource {
  public:
    virtual ~PlaySource() = default;
    virtual ssize_t read(void *buffer, size_t count) = 0;
    virtual off_t seek(off_t offset, int whence) = 0;
};

// A card file opened through the board.
class CardPlaySource final : public PlaySource {
  public:
    explicit CardPlaySource(int fd) : fd_(fd) {}
    ssize_t read(void *buffer, size_t count) override;
    off_t seek(off_t offset, int whence) override;

  private:
    int fd_;
};

class MemoryPlaySource final : public PlaySource {
  public:
    explicit MemoryPlaySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    ssize_t read(void *buffer, size_t count) override;
    off_t seek(off_t offset, int whence) override;

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// The payload buffer a frame is read into holds this many bytes.
inline constexpr uint32_t kPlayPayloadBytes = cardformat::kMaxFrameBytes;
// ReadAVFrame's result for a frame of a type above the highest asked for (its payload is
// passed over).
inline constexpr int kFrameFilteredOut = 256;
inline constexpr int kHighestFilteredType = 8;

// Reads the next frame into frame->info and frame->data (kPlayPayloadBytes): the frame's
// type; kFrameFilteredOut for a type above highest_type up to 8; -2 for a type above 8; -1
// for a short header, a bad tag, a size of 0 or above 0xA0000 and a short payload.
int ReadAVFrame(PlaySource &file, FRAMEDATA *frame, int highest_type);
int ReadAVFrame(int fd, FRAMEDATA *frame, int highest_type);

// The trailer: the last 112 bytes of the file.
inline constexpr int kTrailerOk = 0;
inline constexpr int kTrailerTooSmall = -1;
inline constexpr int kTrailerInvalid = -2;
int read_play_trailer(PlaySource &file, FILEINFO *info);

// (b - a) in msec.
int64_t diff_time_ms(int64_t a_sec, int64_t a_msec, int64_t b_sec, int64_t b_msec);

// The picture a recording plays as on the running model, and how it is routed there.
struct PlayPicture {
    int width;
    int height;
    unsigned play_video_mode;  // 0..7
    unsigned capture_command;  // 22 or 23 on model_id 1..4, else 0
    unsigned route_command;    // 55 (both), 56 (main) or 0 (unchanged)
    bool zoom;                 // model_id 5..9 re-apply the LCD zoom for the mode
};
PlayPicture play_picture(const FILEINFO &info, uint32_t model_id);

// The speed shown for a GPS speed (0.01 km/h): km/h, or mile/h for unit type 1; at most 999.
int play_speed(uint32_t gps_speed, uint16_t unit_type);
// Per mille of the recording played; 0 while the total is not positive.
int play_progress(int64_t media_ms, int64_t total_ms);
