// Decodes every video frame of a recording through libavcodec's MPEG-4 decoder, in file
// order from the first key frame, and reports how many decoded, their picture size and the
// failures. Inter frames before the first key frame (a recording cut from a running stream
// may begin with some) cannot be decoded by any player and are only counted. Used by kxcheck
// --decode and linked directly by tests, which may look at each decoded picture.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/tools/recording_source.h"

namespace kxcheck {

// A decoded picture in planar 4:2:0: luma and the two chroma planes at half size.
struct DecodedPicture {
    uint32_t offset;  // of the frame in the file
    uint16_t type;    // FRAME_TYPE_I or FRAME_TYPE_P
    int width, height;
    const uint8_t *y, *u, *v;
    int y_stride, u_stride, v_stride;
};

struct DecodeReport {
    uint32_t frames = 0;      // video frames in the file
    uint32_t decoded = 0;     // of them, decoded into a picture
    uint32_t before_key = 0;  // inter frames before the first key frame
    uint32_t failures = 0;    // refused by the decoder or gave no picture
    int width = 0, height = 0;
    bool one_size = true;  // every picture had the first picture's size
    std::vector<std::string> errors;
    bool ok() const { return decoded > 0 && failures == 0 && one_size; }
};

// trailer: the file ends with a trailer (not read as frames). A damaged header or a failed
// read ends the walk as an error. The source is read frame by frame.
DecodeReport decode_video(RecordingSource &source, bool trailer,
                          const std::function<void(const DecodedPicture &)> &on_picture = {});
DecodeReport decode_video(std::span<const uint8_t> file, bool trailer,
                          const std::function<void(const DecodedPicture &)> &on_picture = {});

std::string decode_summary(const DecodeReport &report);

// Leaves libavcodec's own messages out of a program's output (the report tells the failures).
void quiet_decoder_log();

}  // namespace kxcheck
