/*
 * Writes RIFF records through a sink at a running end position, pos_, leaving record lengths at
 * zero until the body is complete and then patching them in place. The constructor opens the file
 * and header lists; AddStream and SetFormat must alternate, one pair per stream, before the first
 * WriteChunk closes the headers and opens the movie list. WriteChunk appends data and remembers an
 * entry for it, and starts a new RIFF part when the limit would be passed. Close turns those
 * entries into indexes, then patches the headers. A failed write clears ok_, which nothing sets
 * again.
 */
#include "platform/desktop/avi_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop/regular_file.h"

namespace desktop {

namespace {

class FileSink final : public ByteSink {
  public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override { ::close(fd_); }
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // pwrite takes an explicit offset, so appends and header patches can mix without seeking.
    // Short writes continue with the rest, an interrupted call is retried, and a result of 0
    // counts as failure because looping on it might never end.
    bool write_at(uint64_t offset, std::span<const uint8_t> data) override {
        while (!data.empty()) {
            const ssize_t n = ::pwrite(fd_, data.data(), data.size(), off_t(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data = data.subspan(size_t(n));
            offset += uint64_t(n);
        }
        return true;
    }
    bool truncate(uint64_t length) override { return ::ftruncate(fd_, off_t(length)) == 0; }

  private:
    int fd_;
};

// Little-endian fields of one record, gathered before they go out in one write.
class Bytes {
  public:
    Bytes &u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    // Wider fields are built from narrower ones, low half first: u32(0x11223344) appends 44 33 22
    // 11 on any host.
    Bytes &u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes &u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes &u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    Bytes &zeros(size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    std::span<const uint8_t> span() const { return b_; }

  private:
    std::vector<uint8_t> b_;
};

constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kKeyFrameFlag = 0x10;  // idx1 entry of a key frame
constexpr uint32_t kHasIndex = 0x10;      // avih: idx1 follows the movie data
constexpr uint32_t kNotKeyBit = 0x80000000u;
// A 24-byte index header plus 16 bytes per possible part: 24 + 16 * 256 = 4120 bytes, reserved per
// stream.
constexpr size_t kSuperIndexBody = 24 + 16 * size_t(AviFile::kMaxParts);
constexpr size_t kDmlhBody = 248;

}  // namespace

std::unique_ptr<ByteSink> CreateFileSink(const std::string &path, std::string *error_text) {
    // Only a regular file is emptied and written: a pipe would hold the user interface in its
    // open, and a device is not the export's to write.
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, LastLink::Follow);
    if (fd < 0) {
        if (error_text != nullptr) {
            *error_text = OpenFailureText(errno);
        }
        return nullptr;
    }
    return std::make_unique<FileSink>(fd);
}

// The RIFF and hdrl records stay open here; end_part and end_headers finish them. A write failure
// shows only in ok().
AviFile::AviFile(std::unique_ptr<ByteSink> sink, int width, int height, uint32_t usec_per_frame,
                 uint64_t riff_limit)
    : sink_(std::move(sink)), riff_limit_(riff_limit), width_(width), height_(height) {
    riff_at_ = begin(FourCC("RIFF"), FourCC("AVI "));
    hdrl_at_ = begin(kList, FourCC("hdrl"));
    const uint64_t avih = begin(FourCC("avih"));
    // Points at the record's body, past its 8-byte header, so patch_headers can reach the frame
    // count at byte 16.
    avih_at_ = pos_;
    Bytes b;
    b.u32(usec_per_frame).u32(0).u32(0).u32(kHasIndex).u32(0).u32(0).u32(2).u32(0);
    b.u32(uint32_t(width)).u32(uint32_t(height)).zeros(16);
    put(b.span());
    end(avih);
}

// The result of this Close is lost, so a caller that needs to know whether the file is complete
// must call Close itself.
AviFile::~AviFile() {
    if (!closed_) {
        Close();
    }
}

uint64_t AviFile::begin(uint32_t id, uint32_t list_type) {
    const uint64_t at = pos_;
    Bytes b;
    b.u32(id).u32(0);
    if (list_type != 0) {
        b.u32(list_type);
    }
    put(b.span());
    return at;
}

// Records must be ended innermost first, since an outer length includes the inner padding. For a
// record at 100 with pos_ at 113, the body is 113 - 100 - 8 = 5: 5 goes to offset 104 and one pad
// byte follows, which the length leaves out.
bool AviFile::end(uint64_t at) {
    const uint64_t body = pos_ - at - 8;
    if (body > UINT32_MAX) {
        ok_ = false;
        return false;
    }
    bool good = patch32(at + 4, uint32_t(body));
    if ((body & 1) != 0) {
        const uint8_t pad = 0;
        good = put({&pad, 1}) && good;
    }
    return good;
}

// pos_ moves only after a whole write, so after a failure the next put overwrites the partial
// bytes.
bool AviFile::put(std::span<const uint8_t> data) {
    if (!sink_->write_at(pos_, data)) {
        ok_ = false;
        return false;
    }
    pos_ += data.size();
    return true;
}

bool AviFile::patch(uint64_t at, std::span<const uint8_t> data) {
    if (!sink_->write_at(at, data)) {
        ok_ = false;
        return false;
    }
    return true;
}

bool AviFile::patch32(uint64_t at, uint32_t value) {
    Bytes b;
    b.u32(value);
    return patch(at, b.span());
}

// Stream 0 as video gives "00dc", stream 1 as audio "01wb"; their index chunks are "ix00" and
// "ix01". Two decimal digits limit this to streams 0 to 99.
uint32_t AviFile::chunk_id(int stream, bool index) const {
    const char digits[2] = {char('0' + stream / 10), char('0' + stream % 10)};
    if (index) {
        return uint32_t('i') | uint32_t('x') << 8 | uint32_t(uint8_t(digits[0])) << 16 |
               uint32_t(uint8_t(digits[1])) << 24;
    }
    const bool video = streams_[size_t(stream)].header.type == FourCC("vids");
    return uint32_t(uint8_t(digits[0])) | uint32_t(uint8_t(digits[1])) << 8 |
           uint32_t(video ? 'd' : 'w') << 16 | uint32_t(video ? 'c' : 'b') << 24;
}

// Leaves the strl list open for SetFormat. On failure pos_ returns to the start of the list and no
// stream is added, so the next record replaces the partial one.
bool AviFile::AddStream(const AviStreamHeader &h) {
    if (strl_open_ || movi_open_) {
        return false;
    }
    const uint64_t start = pos_;
    const bool was_ok = ok_;
    strl_at_ = begin(kList, FourCC("strl"));
    const uint64_t strh = begin(FourCC("strh"));
    Stream s;
    s.header = h;
    s.strh_at = pos_;
    Bytes b;
    b.u32(h.type).u32(h.handler).u32(0).u16(0).u16(0).u32(0).u32(h.scale).u32(h.rate);
    b.u32(0).u32(0).u32(h.suggested_buffer).u32(uint32_t(h.quality)).u32(h.sample_size);
    b.u16(0).u16(0).u16(uint16_t(h.width)).u16(uint16_t(h.height));
    const bool good = put(b.span()) && end(strh) && was_ok;
    if (!good) {
        pos_ = start;
        return false;
    }
    streams_.push_back(s);
    strl_open_ = true;
    return true;
}

bool AviFile::SetFormat(std::span<const uint8_t> format) {
    if (!strl_open_) {
        return false;
    }
    const uint64_t strf = begin(FourCC("strf"));
    bool good = put(format) && end(strf);
    // The super index, filled at close.
    const uint64_t indx = begin(FourCC("indx"));
    // The full index space is reserved now because later records follow directly and the header
    // cannot grow at close.
    streams_.back().indx_at = pos_;
    Bytes b;
    b.zeros(kSuperIndexBody);
    good = put(b.span()) && end(indx) && good;
    good = end(strl_at_) && good;
    strl_open_ = false;
    return good && ok_;
}

void AviFile::end_headers() {
    const uint64_t odml = begin(kList, FourCC("odml"));
    const uint64_t dmlh = begin(FourCC("dmlh"));
    dmlh_at_ = pos_;
    Bytes b;
    b.zeros(kDmlhBody);
    put(b.span());
    end(dmlh);
    end(odml);
    end(hdrl_at_);
}

// The first part continues the RIFF record begun by the constructor; later ones open their own.
// Chunk entries are cleared because a standard index covers one part, while totals and super index
// entries carry on.
bool AviFile::start_movi() {
    if (parts_ == 0) {
        end_headers();
    } else {
        riff_at_ = begin(FourCC("RIFF"), FourCC("AVIX"));
    }
    movi_at_ = begin(kList, FourCC("movi"));
    movi_open_ = true;
    ++parts_;
    for (Stream &s : streams_) {
        s.part.clear();
    }
    return ok_;
}

uint64_t AviFile::part_size() const {
    return pos_ - riff_at_;
}

// The size bound keeps the top bit of a length free, which write_part_index uses to mark chunks
// that are not key frames.
bool AviFile::WriteChunk(int stream, std::span<const uint8_t> data, bool key_frame) {
    if (closed_ || stream < 0 || size_t(stream) >= streams_.size() || strl_open_ ||
        data.size() > UINT32_MAX / 2) {
        return false;
    }
    if (!movi_open_) {
        // The first part also counts 16 bytes per idx1 entry gathered so far. With a limit of
        // 1000, 900 bytes used, 80 of data and 3 entries, 900 + 80 + 8 + 48 = 1036 starts a new
        // part. A fresh part takes its first chunk without this test, however large.
        start_movi();
    } else if (part_size() + data.size() + 8 + (first_part_ ? 16 * idx1_.size() : 0) >
               riff_limit_) {
        // One more part would need a super index entry beyond the reserved space.
        if (parts_ >= kMaxParts) {
            ok_ = false;
            return false;
        }
        end_part();
        start_movi();
    }
    const uint64_t at = pos_;
    Bytes head;
    head.u32(chunk_id(stream, false)).u32(uint32_t(data.size()));
    bool good = put(head.span()) && put(data);
    if (good && (data.size() & 1) != 0) {
        const uint8_t pad = 0;
        good = put({&pad, 1});
    }
    if (!good) {
        pos_ = at;  // the file ends before the chunk that failed
        return false;
    }
    Stream &s = streams_[size_t(stream)];
    // Entries and totals change only after the whole chunk is written, so no index refers to a
    // chunk that was rolled back.
    s.part.push_back({at, uint32_t(data.size()), key_frame});
    ++s.total_chunks;
    s.total_bytes += data.size();
    if (first_part_) {
        ++s.first_part_chunks;
        // idx1 offsets count from the 'movi' type word at movi_at_ + 8; the first chunk starts 4
        // bytes later, so its offset is 4.
        idx1_.push_back({chunk_id(stream, false), key_frame ? kKeyFrameFlag : 0,
                         uint32_t(at - (movi_at_ + 8)), uint32_t(data.size())});
    }
    return true;
}

// Must run while the movi list is still open, since the index chunk lies inside it. A stream
// without chunks in this part gets neither an index nor a super index entry.
bool AviFile::write_part_index(int stream) {
    Stream &s = streams_[size_t(stream)];
    if (s.part.empty()) {
        return true;
    }
    const uint64_t base = movi_at_ + 8;
    const uint64_t at = pos_;
    Bytes b;
    b.u32(chunk_id(stream, true)).u32(uint32_t(24 + 8 * s.part.size()));
    b.u16(2).u8(0).u8(1).u32(uint32_t(s.part.size())).u32(chunk_id(stream, false));
    b.u64(base).u32(0);
    uint64_t duration = 0;
    for (const Entry &e : s.part) {
        // Unlike idx1, this offset points at the data past the chunk header, so the first chunk of
        // a part gets 12.
        b.u32(uint32_t(e.offset + 8 - base)).u32(e.size | (e.key ? 0 : kNotKeyBit));
        // Duration is in samples when sample_size is set, so 4096 bytes of 4-byte samples add
        // 1024; otherwise each chunk adds 1.
        duration += s.header.sample_size != 0 ? e.size / s.header.sample_size : 1;
    }
    if (!put(b.span())) {
        pos_ = at;
        return false;
    }
    s.super.push_back({at, uint64_t(pos_ - at), duration});
    return true;
}

bool AviFile::write_idx1() {
    const uint64_t at = pos_;
    Bytes b;
    b.u32(FourCC("idx1")).u32(uint32_t(16 * idx1_.size()));
    for (const auto &e : idx1_) {
        b.u32(e[0]).u32(e[1]).u32(e[2]).u32(e[3]);
    }
    if (!put(b.span())) {
        pos_ = at;
        return false;
    }
    return true;
}

// Later steps run even after one has failed, because the call stands before "&& good"; lengths are
// then still patched. idx1 comes after the movi list but inside the RIFF record.
bool AviFile::end_part() {
    bool good = true;
    for (size_t i = 0; i < streams_.size(); ++i) {
        good = write_part_index(int(i)) && good;
    }
    good = end(movi_at_) && good;
    movi_open_ = false;
    if (first_part_) {
        good = write_idx1() && good;
        first_part_ = false;
    }
    return end(riff_at_) && good;
}

bool AviFile::patch_headers() {
    bool good = true;
    const Stream *video = nullptr;
    for (const Stream &s : streams_) {
        if (s.header.type == FourCC("vids")) {
            video = &s;
        }
        const uint64_t length =
            s.header.sample_size != 0 ? s.total_bytes / s.header.sample_size : s.total_chunks;
        // dwLength lies 32 bytes into the stream header.
        good = patch32(s.strh_at + 32, uint32_t(length)) && good;
        Bytes b;
        b.u16(4).u8(0).u8(0).u32(uint32_t(s.super.size()));
        // These ids match chunk_id only with video as stream 0 and audio as stream 1.
        b.u32(s.header.type == FourCC("vids") ? FourCC("00dc") : FourCC("01wb")).zeros(12);
        for (const auto &e : s.super) {
            b.u64(e[0]).u32(uint32_t(e[1])).u32(uint32_t(e[2]));
        }
        good = patch(s.indx_at, b.span()) && good;
    }
    if (video != nullptr) {
        // The main header gets the frames of the first part, the OpenDML header those of all
        // parts.
        good = patch32(avih_at_ + 16, uint32_t(video->first_part_chunks)) && good;
        good = patch32(dmlh_at_, uint32_t(video->total_chunks)) && good;
    }
    return good;
}

bool AviFile::Close() {
    if (closed_) {
        return ok_;
    }
    // Set first, so a second call or the destructor writes nothing more.
    closed_ = true;
    bool good = ok_;
    if (strl_open_) {
        end(strl_at_);
        strl_open_ = false;
    }
    // Without any chunk the headers are still completed and an empty movie list is written.
    if (!movi_open_ && parts_ == 0) {
        start_movi();
    }
    if (movi_open_) {
        good = end_part() && good;
    }
    // Follows end_part, which adds the last super index entries. The cut to pos_ comes last and
    // removes bytes left past the end by a rolled-back write.
    good = patch_headers() && good;
    good = sink_->truncate(pos_) && good;
    return good;
}

int AviFile::chunks(int stream) const {
    return stream >= 0 && size_t(stream) < streams_.size()
               ? int(streams_[size_t(stream)].total_chunks)
               : 0;
}

}  // namespace desktop
