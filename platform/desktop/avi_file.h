// A RIFF AVI file with one video and one audio stream, written as it goes: the headers first,
// then the chunks, and at close the lengths, the idx1 index and the OpenDML indexes. Past the
// RIFF limit (1 GiB) the file continues in 'AVIX' parts, each with its own standard indexes,
// found through the 'indx' super indexes in the stream headers. Every close, also after a
// failed write, patches the sizes and writes the indexes of what was written, so the file
// plays up to its last whole chunk.
//
// Bytes go to a ByteSink: a file, or in tests one that fails after a number of bytes. One
// writer belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace desktop {

// Where a written file's bytes go; writes at any offset, the file grows as they go past its
// end.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // False when not every byte was written.
    virtual bool write_at(uint64_t offset, std::span<const uint8_t> data) = 0;
    // Cuts the file to a length (a failed write may have left a partial chunk past it).
    virtual bool truncate(uint64_t length) = 0;
};

// Creates or empties a regular file for writing; null when it cannot, or when the name holds
// something else (error_text then names why).
std::unique_ptr<ByteSink> CreateFileSink(const std::string &path, std::string *error_text);

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The fields of a stream header ('strh') that a writer chooses; lengths are filled at close.
struct AviStreamHeader {
    uint32_t type = 0;     // 'vids' or 'auds'
    uint32_t handler = 0;  // the codec's four characters, 0 for PCM
    uint32_t scale = 1;
    uint32_t rate = 1;  // rate / scale: samples per second
    uint32_t suggested_buffer = 0;
    int32_t quality = 0;
    uint32_t sample_size = 0;  // bytes per sample for audio, 0 for video
    int16_t width = 0;         // the frame rectangle (0, 0, width, height)
    int16_t height = 0;
};

class AviFile {
  public:
    static constexpr uint64_t kRiffLimit = uint64_t(1) << 30;
    static constexpr int kMaxParts = 256;  // entries reserved in each super index

    // The main header ('avih') is written at once; false when it cannot be.
    AviFile(std::unique_ptr<ByteSink> sink, int width, int height, uint32_t usec_per_frame,
            uint64_t riff_limit = kRiffLimit);
    ~AviFile();
    AviFile(const AviFile &) = delete;
    AviFile &operator=(const AviFile &) = delete;

    // Whether every write so far succeeded.
    bool ok() const { return ok_; }

    // The streams in order: video header and format, then audio header and format. Each
    // returns false when its write fails.
    bool AddStream(const AviStreamHeader &header);
    bool SetFormat(std::span<const uint8_t> format);

    // One chunk of a stream (0 video, 1 audio); false when it was not written whole (the
    // file then ends before it).
    bool WriteChunk(int stream, std::span<const uint8_t> data, bool key_frame);

    // Writes the indexes and lengths; false when any of it could not be written. Once only.
    bool Close();

    int chunks(int stream) const;

  private:
    struct Entry {
        uint64_t offset;  // of the chunk's header
        uint32_t size;
        bool key;
    };
    struct Stream {
        AviStreamHeader header;
        uint64_t strh_at = 0;
        uint64_t indx_at = 0;
        std::vector<Entry> part;                     // entries of the current RIFF part
        std::vector<std::array<uint64_t, 3>> super;  // ix offset, size, duration per part
        uint64_t total_chunks = 0;
        uint64_t total_bytes = 0;
        uint64_t first_part_chunks = 0;
    };

    // The record writer: begin leaves the length to end, which patches it and pads.
    uint64_t begin(uint32_t id, uint32_t list_type = 0);
    bool end(uint64_t at);
    bool put(std::span<const uint8_t> data);
    bool patch(uint64_t at, std::span<const uint8_t> data);
    bool patch32(uint64_t at, uint32_t value);
    uint32_t chunk_id(int stream, bool index) const;

    void end_headers();
    bool start_movi();
    bool end_part();
    bool write_part_index(int stream);
    bool write_idx1();
    bool patch_headers();
    uint64_t part_size() const;

    std::unique_ptr<ByteSink> sink_;
    uint64_t riff_limit_;
    bool ok_ = true;
    bool closed_ = false;
    uint64_t pos_ = 0;
    std::vector<uint64_t> open_;  // records begun and not yet ended
    int width_;
    int height_;
    uint64_t avih_at_ = 0;
    uint64_t dmlh_at_ = 0;
    uint64_t hdrl_at_ = 0;
    uint64_t strl_at_ = 0;
    bool strl_open_ = false;
    uint64_t riff_at_ = 0;
    uint64_t movi_at_ = 0;
    bool movi_open_ = false;
    int parts_ = 0;
    std::vector<Stream> streams_;
    // idx1 of the first part: chunk id, flags, offset from 'movi', size.
    std::vector<std::array<uint32_t, 4>> idx1_;
    bool first_part_ = true;
};

}  // namespace desktop
