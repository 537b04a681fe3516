/*
 * Checks recordings, rebuilds a lost trailer and draws still pictures, all on one open file whose
 * position carries each walk forward. next_header finds the next usable header and leaves it in a
 * ring slot; the two walks build on it. ScanChunkTimes only gathers times and counts for
 * RebuildTrailer, while ReadPreviewChunkKind retains video frames that ShowPreviewFrame later
 * draws and consumes. A new walk therefore begins by seeking to 0 and resetting the ring. The free
 * functions above the class code translate between trailer fields, display modes and picture
 * sizes, and read a size out of the video stream itself.
 */
#include "desktop/playback/recording_preview.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "cardformat/byte_reader.h"

namespace playback {

namespace {

// next_header treats this size like 0: the header has no payload to read or skip.
constexpr uint32_t kNoSize = 0xFFFFFFFF;

// The aspect constants the player sizes its picture with, in single precision.
constexpr float kAspect4x3 = 1.333f;
constexpr float kAspect16x9 = 1.777777f;
constexpr int kPreviewWidth = 240;
constexpr int kTwoPictureWidth = 480;
constexpr int kTwoPictureHeight = 164;

// A read that comes up short may be the file's end or a device error; the caller names the kind
// that applies when no error occurred.
ReadKind short_read(const desktop::FileReader &reader, ReadKind ended) {
    return reader.read_failed() ? ReadKind::IoError : ended;
}

// Picture sizes by recorder video mode (0..7).
constexpr std::array<Size, 8> kModeSizes = {{{640, 480},
                                             {1280, 960},
                                             {1280, 720},
                                             {720, 480},
                                             {1920, 1080},
                                             {1600, 1200},
                                             {1280, 480},
                                             {1280, 960}}};
// The single-camera modes a rebuilt trailer may take from a picture size.
constexpr unsigned kSingleCameraModes = 6;
constexpr uint8_t kTwoPictureBit = 0x20;

// MSB-first bit reader over a byte span; reading past the end sets the sticky flag.
class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Past the end it returns 0 and drops the bits gathered so far; the position stays at the end,
    // so later reads fail too. Callers can thus read a whole run of fields and test overflow()
    // once. The first 3 bits of 0xA0 are 1, 0, 1 and give 5.
    uint32_t bits(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ >= bytes_.size() * 8) {
                overflow_ = true;
                return 0;
            }
            v = (v << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        return v;
    }
    bool overflow() const { return overflow_; }

  private:
    std::span<const uint8_t> bytes_;
    size_t bit_ = 0;
    bool overflow_ = false;
};

// Bits of the fixed time increment: enough for resolution - 1, at least one.
int increment_bits(uint32_t resolution) {
    // A resolution of 30 gives 5, as 16 is too few and 32 is enough; 0 and 1 both give 1, and 16
    // is the upper bound.
    int n = 1;
    while (n < 16 && (1u << n) < resolution) {
        ++n;
    }
    return n;
}

// The body starts right after the four-byte start code. Fields are packed without gaps, so each
// optional one must be consumed exactly when its flag is set, or everything after it, width and
// height included, is read from the wrong bits.
std::optional<Size> parse_vol(std::span<const uint8_t> body) {
    enum { kRectangular = 0, kGrayscale = 3 };
    BitReader r(body);
    r.bits(1 + 8);  // random_accessible_vol, video_object_type_indication
    // Stays 1 when the stream names no version; the grayscale branch below depends on it.
    uint32_t verid = 1;
    if (r.bits(1) != 0) {
        verid = r.bits(4);
        r.bits(3);
    }
    if (r.bits(4) == 0xF) {
        r.bits(16);  // extended pixel aspect
    }
    if (r.bits(1) != 0) {
        r.bits(2 + 1);  // chroma format, low delay
        if (r.bits(1) != 0) {
            // More bits than the result can hold: the upper ones are shifted out, which does not
            // matter because the value is dropped.
            r.bits(79);  // vbv parameters with their markers
        }
    }
    const uint32_t shape = r.bits(2);
    if (shape == kGrayscale && verid != 1) {
        r.bits(4);
    }
    // This and the other single bits read without a test are marker bits; they are passed over,
    // not verified.
    r.bits(1);
    const uint32_t resolution = r.bits(16);
    r.bits(1);
    if (r.bits(1) != 0) {
        r.bits(increment_bits(resolution));
    }
    // Only the rectangular shape has width and height at this place in the header.
    if (shape != kRectangular) {
        return std::nullopt;
    }
    r.bits(1);
    const int width = static_cast<int>(r.bits(13));
    r.bits(1);
    const int height = static_cast<int>(r.bits(13));
    // The one overflow test for the whole parse: a header cut off midway has yielded zeros for its
    // missing fields, and those must not pass for a size.
    if (r.overflow() || width == 0 || height == 0) {
        return std::nullopt;
    }
    return Size{width, height};
}

}  // namespace

// ---- repair file access

bool RepairFiles::OpenForWrite(desktop::FileReader &file, const std::string &path) {
    // A link at a recording's name may lead anywhere on the computer: a repair writes only to a
    // file that lies on the card under that name.
    return file.open(path, desktop::FileReader::Mode::ReadWrite, desktop::LastLink::Refuse);
}

size_t RepairFiles::Write(desktop::FileReader &file, std::span<const uint8_t> bytes) {
    return file.write(bytes.data(), bytes.size());
}

bool RepairFiles::Truncate(const std::string &path, uint64_t length) {
    int rc = 0;
    // A signal can interrupt the call, so EINTR is tried again; any other error ends the loop and
    // is reported as false.
    do {
        rc = ::truncate(path.c_str(), static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

RepairFiles &RepairFiles::system() {
    static RepairFiles files;
    return files;
}

// ---- sizes and modes

std::optional<desktop::Rect> PreviewPlacement(int display_mode) {
    switch (display_mode) {
        case 1:
        case 6:
            return desktop::Rect{177, 63, kTwoPictureWidth, kTwoPictureHeight};
        case 0:
        case 2:
            // The height is cut to whole pixels: 240 / 1.333 is about 180.05 and becomes 180.
            return desktop::Rect{417, 63, kPreviewWidth,
                                 static_cast<int>(static_cast<float>(kPreviewWidth) / kAspect4x3)};
        case 3:
        case 4:
        case 5:
            // 240 / 1.777777 is just over 135 and becomes 135. A constant slightly above 16/9
            // could bring the cut down to 134.
            return desktop::Rect{417, 63, kPreviewWidth,
                                 static_cast<int>(static_cast<float>(kPreviewWidth) / kAspect16x9)};
        default:
            return std::nullopt;
    }
}

// The two modes with a layout of their own are those PreviewPlacement gives the wide rectangle;
// the rest share layout 0.
int PreviewLayout(int display_mode) {
    return display_mode == 1 ? 1 : display_mode == 6 ? 2 : 0;
}

std::optional<Size> RecordedPictureSize(uint16_t reserved_1, uint8_t video_res) {
    // With this channel word the mode bits are not consulted; the one bit decides between the two
    // sizes.
    if (reserved_1 == 3) {
        return (video_res & kTwoPictureBit) != 0 ? Size{1280, 960} : Size{1280, 480};
    }
    const unsigned mode = cardformat::packed_video_mode(video_res);
    if (mode < kModeSizes.size()) {
        return kModeSizes[mode];
    }
    return std::nullopt;
}

uint8_t VideoResForPicture(uint16_t reserved_1, uint8_t video_res, std::optional<Size> picture) {
    // With no picture size to go by, or one the settings already agree with, the value stays
    // untouched. An unknown mode compares unequal to a picture, so the search below still runs for
    // it.
    if (!picture || RecordedPictureSize(reserved_1, video_res) == picture) {
        return video_res;
    }
    if (reserved_1 == 3) {
        // Only the two-picture bit tells the two-camera sizes apart.
        const uint8_t flipped = video_res ^ kTwoPictureBit;
        // With video_res 0x05 and a 1280x960 picture, the clear bit stands for 1280x480; flipped
        // to 0x25 it stands for 1280x960 and is returned. A picture of neither size keeps the old
        // value.
        return RecordedPictureSize(reserved_1, flipped) == picture ? flipped : video_res;
    }
    std::optional<unsigned> found;
    // Stopping before modes 6 and 7 matters for 1280x960, which is the size of both mode 1 and
    // mode 7: here it matches mode 1 alone.
    for (unsigned mode = 0; mode < kSingleCameraModes; ++mode) {
        if (kModeSizes[mode] == *picture) {
            if (found) {
                return video_res;  // the size fits more than one mode
            }
            found = mode;
        }
    }
    if (!found) {
        return video_res;
    }
    // Only the mode is replaced; the quality held in the old value is carried over.
    return cardformat::pack_video_res(*found, cardformat::video_quality_of(video_res));
}

std::optional<Size> VolPictureSize(std::span<const uint8_t> payload) {
    // Written as i + 4 <= size because size - 4 would wrap for payloads under four bytes.
    for (size_t i = 0; i + 4 <= payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) {
            continue;
        }
        const uint8_t code = payload[i + 3];
        // A layer header may carry any of these sixteen codes. With 00 00 01 20 at offset 0,
        // parsing starts at byte 4.
        if (code >= 0x20 && code <= 0x2F) {
            return parse_vol(payload.subspan(i + 4));
        }
        if (code == 0xB6) {
            return std::nullopt;  // the picture began before any layer header
        }
    }
    return std::nullopt;
}

// ---- the preview object

RecordingPreview::RecordingPreview(const Config &config)
    : config_(config),
      files_(config.files != nullptr ? *config.files : RepairFiles::system()),
      ring_(config.ring != nullptr ? config.ring : &ChunkRing::preview()) {}

RecordingPreview::~RecordingPreview() {
    display_.reset();
    // The default ring is shared by the whole process, so frames left in it would still be there
    // for the next preview.
    ring_->reset();
    file_.close();
}

CImageDisplay &RecordingPreview::display() {
    if (!display_) {
        display_ = std::make_unique<CImageDisplay>(config_.display);
    }
    return *display_;
}

bool RecordingPreview::fail() {
    file_.close();
    return false;
}

// The trailer's channel word and video_res are written into the caller's settings. RebuildTrailer
// starts from those same settings, so a later repair inherits the layout of the last trailer read.
void RecordingPreview::take_layout(const TrailerCopy &trailer) {
    const FILEINFO t = trailer.fields();
    if (config_.settings != nullptr) {
        config_.settings->reserved_1 = t.reserved_1;
        config_.settings->videoRes = t.video_res;
    }
    bool two = false;
    DisplayModeFor(t.reserved_1, t.video_res, &two);
    if (two) {
        two_channel_ = 1;
    }
}

bool RecordingPreview::CheckRecording(const std::string &path, bool repair_allowed) {
    path_ = path;
    // Refused like the repair's reopen, so a link is never listed as a recording it cannot mend.
    if (!file_.open(path, desktop::FileReader::Mode::ReadOnly, desktop::LastLink::Refuse) ||
        file_.length() < kMinListedBytes) {
        return fail();
    }
    if (!ReadTrailer(file_, trailer_)) {
        // The same reader object is reopened for writing, and the repair then walks and extends
        // the file through it.
        if (!repair_allowed || !files_.OpenForWrite(file_, path)) {
            return fail();
        }
        // A repaired file is accepted on the repair's result alone; the key frame search below is
        // only for files that came with a trailer.
        const bool repaired = RebuildTrailer();
        file_.close();
        return repaired;
    }
    take_layout(trailer_);
    file_.seek(0);
    ring_->reset();
    for (;;) {
        // A result of 1 is an I-frame whose payload is no key frame, so the search goes on; a
        // negative one means the data ended first.
        const int r = ReadPreviewChunk(true);
        if (r == 0) {
            file_.close();
            return true;
        }
        if (r < 0) {
            return fail();
        }
    }
}

std::optional<Size> RecordingPreview::first_picture_size() {
    file_.seek(0);
    ring_->reset();
    // Only the first I-frame is asked: a file whose I-frames are all damaged is not read twice.
    if (ReadPreviewChunk(true) < 0) {
        return std::nullopt;
    }
    // retain() has moved the write index on, so the frame just read is one slot back; from index 0
    // that wraps to the last slot.
    const int slot = ring_->write_index() == 0 ? kRingSlots - 1 : ring_->write_index() - 1;
    return VolPictureSize(ring_->frame(slot).subspan(sizeof(FRAMEINFO)));
}

bool RecordingPreview::RebuildTrailer() {
    // Without settings the record is all zeros, and the trailer fields copied from it are zero as
    // well.
    const SYSCFG settings = config_.settings != nullptr ? *config_.settings : SYSCFG{};
    FILEINFO t{};
    std::memcpy(t.magic, cardformat::kTrailerMagic, sizeof t.magic);
    t.reserved_1 = settings.reserved_1;
    t.video_res = VideoResForPicture(settings.reserved_1, static_cast<uint8_t>(settings.videoRes),
                                     first_picture_size());
    t.sys_carType = static_cast<uint8_t>(settings.carType);
    t.sys_speedType = static_cast<uint8_t>(settings.unitType);
    t.time_zone = static_cast<uint16_t>(settings.timezone);
    std::memcpy(t.memo, settings.memo, sizeof t.memo);

    // Looking for the picture size has moved the file position and filled a slot, so the time walk
    // starts afresh.
    file_.seek(0);
    ring_->reset();
    last_header_time_ = 0;
    intact_headers_ = 0;
    int64_t r = ScanChunkTimes();
    // The first video frame's time becomes the start time; it stays 0 when the walk finds no such
    // frame.
    t.stime = r > 0 ? static_cast<uint32_t>(r) : 0;
    while (r > 0) {
        r = ScanChunkTimes();
    }
    // This is the time of the last header of whatever type, so GPS or audio after the last video
    // frame still extends the recording.
    t.etime = last_header_time_;
    t.event = 0;
    if (intact_headers_ == 0) {
        // Not one frame header the player would accept: no recording cut short, but some other
        // file under a recording's name. It is left exactly as it is.
        return false;
    }

    // The times describe the bytes the walk saw; bytes another writer appended since are not
    // the repair's to cover, and a trailer at the old end would overwrite them.
    const uint64_t old_length = file_.length();
    if (file_.current_length() != old_length) {
        return false;
    }
    // The walk stops short of the file's end, and the trailer has to be appended behind the last
    // byte.
    file_.seek(old_length);
    if (files_.Write(file_, cardformat::record_bytes(t)) != sizeof t) {
        // A partial trailer would read as frames to the next check.
        files_.Truncate(path_, old_length);
        return false;
    }
    return true;
}

std::optional<ReadKind> RecordingPreview::next_header(int slot, FRAMEINFO &h) {
    desktop::FileReader &f = file_;
    for (;;) {
        if (in_end_zone(f.position(), f.length(), kSearchEndZone)) {
            return ReadKind::EndOfData;
        }
        // The header is read straight into the slot, where ShowPreviewFrame later finds the
        // frame's time.
        const auto room = ring_->header_bytes(slot);
        if (f.read(room.data(), room.size()) != room.size()) {
            return short_read(f, ReadKind::ShortHeader);
        }
        h = ring_->header(slot);
        if (h.size == 0 || h.size == kNoSize) {
            // Nothing belongs to this header; the next may follow at once. Zero-filled headers
            // after it are passed up to the end zone.
            SkipZeroHeaders(f, end_zone_start(f.length(), kSearchEndZone));
            continue;
        }
        // The size limit here is what read_payload relies on, as it hands the size on to the read
        // without a check of its own.
        if (h.type <= FRAME_TYPE_AUDIO && h.size <= kSlotPayloadBytes) {
            return std::nullopt;
        }
        // Damage: no payload of a size the slot cannot hold is ever read into it.
        const auto at = ResyncToMarker(f);
        if (!at) {
            return short_read(f, ReadKind::DamagedHeader);
        }
        // The header found there goes through all the tests above again, the end zone included.
        f.seek(*at);
    }
}

// One byte is enough, so a frame cut off by the end of the file still counts as read.
bool RecordingPreview::read_payload(int slot, uint32_t size) {
    return file_.read(ring_->payload_room(slot).data(), size) >= 1;
}

int64_t RecordingPreview::ScanChunkTimes() {
    // Nothing is retained on this walk, so one slot serves as scratch space for each header and
    // payload in turn.
    constexpr int kSlot = 0;
    desktop::FileReader &f = file_;
    for (;;) {
        FRAMEINFO h{};
        if (const auto ended = next_header(kSlot, h)) {
            return ResultCode(*ended);
        }
        last_header_time_ = h.time_sec;
        // next_header looks only at type and size; this separate count of headers that pass
        // IsValidHeader decides whether RebuildTrailer writes anything.
        if (IsValidHeader(h)) {
            ++intact_headers_;
        }
        // These payloads are read, not skipped, so one with no bytes left ends the walk here.
        if (h.type == FRAME_TYPE_GPS || h.type == FRAME_TYPE_AUDIO) {
            if (!read_payload(kSlot, h.size)) {
                return ResultCode(short_read(f, ReadKind::ShortPayload));
            }
            continue;
        }
        f.seek(f.position() + h.size);
        if (h.type == FRAME_TYPE_I || h.type == FRAME_TYPE_P) {
            return h.time_sec;
        }
    }
}

int RecordingPreview::ReadPreviewChunk(bool key_frames_only) {
    return ResultCode(ReadPreviewChunkKind(key_frames_only));
}

ReadKind RecordingPreview::ReadPreviewChunkKind(bool key_frames_only) {
    desktop::FileReader &f = file_;
    for (;;) {
        const int slot = ring_->write_index();
        FRAMEINFO h{};
        if (const auto ended = next_header(slot, h)) {
            return *ended;
        }
        const bool video = h.type == FRAME_TYPE_I || h.type == FRAME_TYPE_P;
        if (!video && h.type != FRAME_TYPE_GPS && h.type != FRAME_TYPE_AUDIO) {
            f.seek(f.position() + h.size);
            continue;
        }
        if (!read_payload(slot, h.size)) {
            return short_read(f, ReadKind::ShortPayload);
        }
        // Without retain() the write index stays put, and the next chunk overwrites this slot.
        if (!video || (key_frames_only && h.type == FRAME_TYPE_P)) {
            continue;
        }
        const auto frame = ring_->frame(slot);
        ring_->retain();
        // The payload decides, not the header's type: a chunk marked as an I-frame can still come
        // back as OtherFrame.
        return IsKeyFrame(frame.subspan(sizeof(FRAMEINFO))) ? ReadKind::KeyFrame
                                                            : ReadKind::OtherFrame;
    }
}

DrawRequest RecordingPreview::preview_request() const {
    DrawRequest request;
    // With no window or no client area the request keeps its default kind None, which callers test
    // before they touch window_.
    const auto size = window_ != nullptr ? window_->ClientSize() : std::nullopt;
    if (!size) {
        return request;
    }
    request.kind = DrawRequest::Kind::Plain;
    // Leaves a border of one pixel on each side: a 240x180 client area gets a 238x178 picture at
    // (1, 1).
    request.destination = {size->width - 2, size->height - 2};
    request.origin = {1, 1};
    // Asks the pointer instead of calling display(), which would create a display; until one
    // exists the layout is 0.
    request.layout = PreviewLayout(display_ ? display_->display_mode() : 0);
    request.plain_date = true;
    return request;
}

void RecordingPreview::ShowPreviewFrame() {
    if (ring_->fill_count() == 0) {
        return;
    }
    const int slot = ring_->read_index();
    CImageDisplay &shown = display();
    // Starts from the current overlay so that only the time changes.
    OverlayValues values = shown.overlay();
    values.time = ring_->header(slot).time_sec;
    shown.SetOverlay(values);
    const DrawRequest request = preview_request();
    shown.SetDrawRequest(request);
    shown.ShowFrame(ring_->frame(slot));
    last_request_ = request;
    if (request.kind != DrawRequest::Kind::None) {
        window_->Invalidate();
    }
    // Comes last because the header and frame used above still lie in this slot.
    ring_->consume();
}

void RecordingPreview::DrawPreview() {
    const DrawRequest request = preview_request();
    if (request.kind == DrawRequest::Kind::None) {
        return;
    }
    display().Draw(request);
    last_request_ = request;
    window_->Invalidate();
}

bool RecordingPreview::OpenPreview(const std::string &path) {
    path_ = path;
    if (!file_.open(path) || file_.length() < kMinPreviewBytes || !ReadTrailer(file_, trailer_)) {
        return fail();
    }
    take_layout(trailer_);
    const FILEINFO t = trailer_.fields();
    const int mode = DisplayModeFor(t.reserved_1, t.video_res);
    // Has to precede the drawing, since preview_request takes its layout from the display's mode.
    display().ApplyDisplayMode(mode);
    if (window_ != nullptr) {
        if (const auto place = PreviewPlacement(mode)) {
            window_->MoveWindow(*place);
        }
        // Asked after the move, so the display gets the size of the window in its new place.
        if (const auto size = window_->ClientSize()) {
            display().SetWindowSize({size->width, size->height});
        }
    }
    file_.seek(0);
    ring_->reset();
    for (;;) {
        const int r = ReadPreviewChunk(true);
        if (r == 0) {
            break;
        }
        if (r < 0) {
            return fail();
        }
    }
    ShowPreviewFrame();
    // The results of this read and the last one are not checked: with an empty ring
    // ShowPreviewFrame returns at once, and the preview still counts as opened. What the last read
    // retains stays in the ring undrawn.
    ReadPreviewChunk(false);
    ShowPreviewFrame();
    ReadPreviewChunk(false);
    return true;
}

}  // namespace playback
