/*
 * Runs ffprobe and ffmpeg through the shell and turns what they print into values a test can
 * compare: stream fields, time stamps, frame counts, pixels and audio sizes. These helpers share
 * RunTool, which hands back the output, text or raw bytes, with the exit status. The RIFF length
 * of an AVI file is read directly instead, and a wrapper around a file sink refuses writes past a
 * limit.
 */
#include "tests/support/media_probe.h"

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace kxtest {

CommandResult RunTool(const std::string &command_line) {
    CommandResult r;
    // Standard error joins the same pipe, so the callers that read raw pixels pass "-v quiet": a
    // message among the bytes would shift every pixel after it.
    FILE *p = ::popen((command_line + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        r.output.append(buf, n);
    }
    const int status = ::pclose(p);
    // When the shell is ended by a signal there is no exit code, and the status is -1, the same as
    // when popen fails.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ProbeStream(const std::string &path, int stream) {
    const CommandResult r = RunTool(
        "ffprobe -v error -count_packets -select_streams " + std::to_string(stream) +
        " -show_entries stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,"
        "sample_rate,channels,sample_fmt:stream=nb_read_packets -of default=nw=1 '" +
        path + "'");
    // ffprobe prints the fields in its own order: put them in the order asked.
    std::string out;
    for (const char *key :
         {"codec_type", "codec_name", "codec_tag_string", "width", "height", "r_frame_rate",
          "sample_rate", "channels", "sample_fmt", "nb_read_packets"}) {
        std::smatch m;
        // The key must stand at the start of a line, so "width" does not match inside
        // "coded_width". A field ffprobe does not print is left out with no empty place for it.
        if (std::regex_search(r.output, m, std::regex(std::string("(^|\n)") + key + "=([^\n]*)"))) {
            out += (out.empty() ? "" : ",") + m[2].str();
        }
    }
    return out;
}

DecodeResult DecodeAll(const std::string &path) {
    DecodeResult d;
    const CommandResult r = RunTool("ffmpeg -nostdin -v error -stats -i '" + path + "' -f null - ");
    std::smatch m;
    std::string errors;
    size_t start = 0;
    while (start < r.output.size()) {
        // ffmpeg rewrites its progress line with carriage returns, so both characters end a line
        // here; the empty pieces between them are dropped below.
        size_t end = r.output.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = r.output.size();
        }
        const std::string line = r.output.substr(start, end - start);
        if (std::regex_search(line, m, std::regex(R"(frame=\s*(\d+))"))) {
            // Each progress line replaces the count, so the last one stands. With no such line it
            // stays -1.
            d.video_frames = std::stoi(m[1]);
        } else if (!line.empty()) {
            errors += line + "\n";
        }
        start = end + 1;
    }
    d.errors = errors;
    // A tool that fails without printing anything would otherwise look like a file without errors.
    if (r.status != 0 && d.errors.empty()) {
        d.errors = "ffmpeg failed";
    }
    return d;
}

int64_t FirstVideoPts(const std::string &path) {
    const CommandResult r = RunTool(
        "ffprobe -v error -select_streams 0 -show_entries packet=pts "
        "-of csv=p=0 -read_intervals %+#1 '" +
        path + "'");
    try {
        // stoll reads the leading number and ignores what follows it; it throws when the output is
        // empty or begins with no number, such as "N/A".
        return std::stoll(r.output);
    } catch (const std::exception &) {
        return -1;
    }
}

Rgb PixelAt(const std::string &path, double seconds, int width, int x, int y) {
    const CommandResult r = RunTool("ffmpeg -nostdin -v quiet -ss " + std::to_string(seconds) +
                                    " -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    // Rows of rgb24 follow each other without padding, three bytes a pixel. With width 320, x 2
    // and y 1 the pixel starts at (320 + 2) * 3 = 966, so at least 969 bytes must have come.
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    if (r.output.size() < at + 3) {
        return {};
    }
    return {uint8_t(r.output[at]), uint8_t(r.output[at + 1]), uint8_t(r.output[at + 2])};
}

std::vector<RgbPicture> DecodedPictures(const std::string &path, int width, int height) {
    const CommandResult r =
        RunTool("ffmpeg -nostdin -v quiet -i '" + path +
                "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    const size_t size = size_t(width) * size_t(height) * 3;
    std::vector<RgbPicture> pictures;
    // A size of 0 would never advance, so it gives no pictures. An incomplete picture at the end
    // is dropped: at 4 x 2 a picture takes 24 bytes, and 50 bytes give two.
    for (size_t at = 0; r.status == 0 && size > 0 && at + size <= r.output.size(); at += size) {
        pictures.emplace_back(r.output.begin() + long(at), r.output.begin() + long(at + size));
    }
    return pictures;
}

uint64_t AudioBytes(const std::string &path) {
    const CommandResult r =
        RunTool("ffmpeg -nostdin -v quiet -i '" + path + "' -map 0:a -f s16le - | wc -c");
    return r.status == 0 ? std::stoull(r.output) : 0;
}

bool ClosedAvi(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < 12) {
        return false;
    }
    // The length field is little-endian and counts what follows the first 8 bytes, so a file of
    // 1,000 bytes must hold 992 here.
    const uint32_t riff =
        uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    return riff == b.size() - 8;
}

namespace {

class LimitedSink final : public desktop::ByteSink {
  public:
    LimitedSink(std::unique_ptr<desktop::ByteSink> file, uint64_t limit)
        : file_(std::move(file)), limit_(limit) {}
    bool write_at(uint64_t offset, std::span<const uint8_t> data) override {
        // A write may end exactly at the limit: with limit 100, 4 bytes at offset 96 pass and 5
        // fail. A refused write puts nothing in the file, not even the part that would fit.
        if (offset + data.size() > limit_) {
            return false;
        }
        return file_->write_at(offset, data);
    }
    bool truncate(uint64_t length) override { return file_->truncate(length); }

  private:
    std::unique_ptr<desktop::ByteSink> file_;
    uint64_t limit_;
};

}  // namespace

std::unique_ptr<desktop::ByteSink> LimitedFileSink(const std::string &path, uint64_t limit) {
    auto file = desktop::CreateFileSink(path, nullptr);
    if (file == nullptr) {
        return nullptr;
    }
    return std::make_unique<LimitedSink>(std::move(file), limit);
}

}  // namespace kxtest
