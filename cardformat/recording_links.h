// The back-link and trailer bookkeeping of one recording being written.
//
// The recorder's writer, the test fixture generator and the recording checker's tests all
// keep a recording's index through this class, so the rules live in one place:
//  - an I-frame links to the previous I-frame of the file (0 for the first one);
//  - a P-frame links to the last I-frame (kNoFrame while there is none);
//  - a GPS frame links to the previous GPS frame (0 for the first);
//  - an audio frame links to 0;
//  - the trailer names the last I-frame and the last GPS frame, the first and last frame
//    times and the total size.
// Links, times and the frame offsets change only once a frame has been written whole, so a
// frame that was refused or cut short never becomes a link target.
//
// Not thread-safe: one writer owns an instance.
#pragma once

#include <cstdint>

#include "cardformat/cardformat.h"

namespace cardformat {

class RecordingLinks {
  public:
    // Starts a new file. known carries the fields that are known at opening (model, versions,
    // channels, video_res, zone, car and unit, event, eventTime, memo); the magic, serial and
    // everything the bookkeeping owns are set here.
    void open(const FILEINFO &known);

    // The back-link the frame must carry when it is written next.
    uint32_t link_for(const FRAMEINFO &frame) const;

    // Sets frame.pPrevFrame to link_for(frame).
    void stamp(FRAMEINFO &frame) const { frame.pPrevFrame = link_for(frame); }

    // Records a write at the current offset: bytes went out of frame_bytes (header and
    // payload). The offset always moves by what was written; only a whole frame moves links
    // and times.
    void written(const FRAMEINFO &frame, uint32_t bytes, uint32_t frame_bytes);

    // Completes the trailer (size includes its own 112 bytes).
    const FILEINFO &close(int32_t temperature);

    uint32_t offset() const { return finfo_.size; }
    bool has_frames() const { return frames_ != 0; }
    const FILEINFO &trailer() const { return finfo_; }
    FILEINFO &trailer() { return finfo_; }
    uint32_t last_video() const { return stVFramePt_; }
    uint32_t last_gps() const { return stGFramePt_; }

  private:
    FILEINFO finfo_{};
    uint32_t stVFramePt_ = kNoFrame;
    uint32_t stGFramePt_ = 0;
    uint32_t frames_ = 0;
};

}  // namespace cardformat
