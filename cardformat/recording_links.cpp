/*
 * Keeps the write offset and back-links of one recording. After open, a frame takes its link from
 * link_for before it is written and is reported to written afterwards, which moves the state later
 * links come from; close then completes the trailer. The trailer's size field doubles as the
 * running offset.
 */
#include "cardformat/recording_links.h"

#include <cstring>

namespace cardformat {

void RecordingLinks::open(const FILEINFO &known) {
    finfo_ = known;
    std::memcpy(finfo_.magic, kTrailerMagic, sizeof finfo_.magic);
    finfo_.sys_serial = kTrailerSerial;
    finfo_.reserved_2 = 0;
    finfo_.reserved_3 = 0;
    finfo_.stime = 0;
    finfo_.etime = 0;
    finfo_.size = 0;
    finfo_.pPrevGFrame = 0;
    finfo_.pPrevVFrame = kNoFrame;
    std::memset(finfo_.pass, 0, sizeof finfo_.pass);
    finfo_.checksum = 0;
    stVFramePt_ = kNoFrame;
    stGFramePt_ = 0;
    frames_ = 0;
}

uint32_t RecordingLinks::link_for(const FRAMEINFO &frame) const {
    switch (frame.type) {
        case FRAME_TYPE_I:
            return stVFramePt_ == kNoFrame ? 0 : stVFramePt_;
        case FRAME_TYPE_P:
            return stVFramePt_;
        case FRAME_TYPE_GPS:
            return stGFramePt_;
        default:
            return 0;
    }
}

void RecordingLinks::written(const FRAMEINFO &frame, uint32_t bytes, uint32_t frame_bytes) {
    const uint32_t at = finfo_.size;
    finfo_.size += bytes;
    // If 100 of 500 bytes went out, the offset has moved by 100, yet the next frame still links to
    // the last whole one.
    if (bytes != frame_bytes || frame_bytes == 0) {
        return;
    }
    if (frames_++ == 0) {
        finfo_.stime = frame.time_sec;
    }
    finfo_.etime = frame.time_sec;
    if (frame.type == FRAME_TYPE_I) {
        stVFramePt_ = at;
    } else if (frame.type == FRAME_TYPE_GPS) {
        stGFramePt_ = at;
    }
}

const FILEINFO &RecordingLinks::close(int32_t temperature) {
    // Turns the offset into the total size, so a second close without a new open would count the
    // trailer twice.
    finfo_.size += sizeof(FILEINFO);
    finfo_.pPrevVFrame = stVFramePt_;
    finfo_.pPrevGFrame = stGFramePt_;
    finfo_.checksum = static_cast<uint32_t>(temperature);
    return finfo_;
}

}  // namespace cardformat
