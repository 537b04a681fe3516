// Reading written movie files back with the system's ffprobe and ffmpeg, and a byte sink that
// fails like a full disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/avi_file.h"

namespace kxtest {

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs ffprobe or ffmpeg with the arguments (the path quoted by the caller is a test's own
// temporary file).
CommandResult RunTool(const std::string &command_line);

// "codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,channels,
// sample_fmt,nb_read_packets" of one stream as ffprobe reads it (the fields it has).
std::string ProbeStream(const std::string &path, int stream);

// The time stamp of the first video packet, in the stream's time base; -1 when none.
int64_t FirstVideoPts(const std::string &path);

// The colour (red, green, blue) of one pixel of the video picture shown at a time, counted
// from the top-left; {-1, -1, -1} when ffmpeg gives no picture.
struct Rgb {
    int r = -1, g = -1, b = -1;
};
Rgb PixelAt(const std::string &path, double seconds, int width, int x, int y);

// Every video picture ffmpeg decodes (none repeated or made up to fill the time line), as
// rgb24 rows of width x height.
using RgbPicture = std::vector<uint8_t>;
std::vector<RgbPicture> DecodedPictures(const std::string &path, int width, int height);

// The bytes of the first audio stream as ffmpeg decodes them.
uint64_t AudioBytes(const std::string &path);

// ffmpeg decodes every stream to nothing; the lines it printed at level error (empty when
// clean) and the video frames it decoded.
struct DecodeResult {
    std::string errors;
    int video_frames = -1;
};
DecodeResult DecodeAll(const std::string &path);

// Whether the AVI file was closed: its RIFF length has been patched to the file's.
bool ClosedAvi(const std::string &path);

// A file whose writes fail once they would reach past `limit` bytes, as on a full disk;
// writes below the limit (patches) still succeed.
std::unique_ptr<desktop::ByteSink> LimitedFileSink(const std::string &path, uint64_t limit);

}  // namespace kxtest
