/*
 * Plays a recording through two readers on the same path: one fills ring slots with video, the
 * other fills audio buffers. OpenRecording takes the trailer, optionally builds the key-frame
 * index, then reads up to the first key frame and shows it. After that each ReadNextChunk call
 * reads headers into the ring's write slot until one yields a result; the helpers return nullopt
 * for "go on with the next header" and a ReadKind to end the call. GPS chunks met on the way are
 * posted to the owner, and audio met there goes only to an export. The last sequence numbers are
 * static, so all players share them.
 */
#include "desktop/playback/vesk_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cardformat/byte_reader.h"

namespace playback {

// These outlive a recording: OpenRecording does not clear them, so a file that begins at sequence
// 0 needs ResetSequences called first if an earlier one left another number here.
uint32_t CVeskPlayer::s_last_frame_sequence = 0;
uint32_t CVeskPlayer::s_last_audio_sequence = 0;

namespace {

constexpr size_t kMaxErrorText = 1024;
// Marks a header without size, and in accept_sequence a last number that does not count as one.
constexpr uint32_t kNoSize = 0xFFFFFFFF;

// A header with such a size has no payload, so the next header is looked for directly behind it.
bool is_unset_size(uint32_t size) {
    return size == 0 || size == kNoSize;
}

// A read that came back short: the file ended, or it could not be read.
ReadKind short_read(const desktop::FileReader &reader, ReadKind ended) {
    return reader.read_failed() ? ReadKind::IoError : ended;
}

}  // namespace

// The format must hold exactly one %s and no other conversion. Its own length plus the cut reason
// plus the terminator is then always room enough, as the two characters of %s are replaced.
std::string TextWithReason(const char *format, const std::string &reason) {
    const std::string cut = reason.substr(0, kMaxErrorText);
    std::vector<char> text(std::strlen(format) + cut.size() + 1);
    std::snprintf(text.data(), text.size(), format, cut.c_str());
    return text.data();
}

// Stopped and damaged data count as an end (-2), failed or short reads and a missing buffer as -1.
// An audio block gives its byte count, so 1 means "other frame" only for ReadNextChunk, which
// never yields an audio block.
int ResultCode(ReadKind kind, size_t audio_bytes) {
    switch (kind) {
        case ReadKind::KeyFrame:
            return 0;
        case ReadKind::OtherFrame:
            return 1;
        case ReadKind::AudioBlock:
            return static_cast<int>(audio_bytes);
        case ReadKind::EndOfData:
        case ReadKind::DamagedHeader:
        case ReadKind::Stopped:
            return -2;
        case ReadKind::ShortHeader:
        case ReadKind::ShortPayload:
        case ReadKind::IoError:
        case ReadKind::NoFreeBuffer:
            break;
    }
    return -1;
}

bool CVeskPlayer::open_reader(desktop::FileReader &reader, const std::string &path) {
    if (reader.open(path)) {
        return true;
    }
    config_.notifier->show(TextWithReason(kCouldNotOpen, reader.error_text()));
    return false;
}

bool CVeskPlayer::fail_invalid() {
    config_.notifier->show(kInvalidFile);
    frame_reader_.close();
    return false;
}

// Needs trailer_ filled by ReadTrailer. It must run before any frame is read or indexed, because
// start_time_ is the zero point of positions and the bound below which take_chunk drops frames.
void CVeskPlayer::take_trailer() {
    const FILEINFO t = trailer_.fields();
    start_time_ = t.stime;
    end_time_ = t.etime;
    size_ = t.size;
    event_flag_ = static_cast<uint8_t>(t.event);
    car_type_ = t.sys_carType;
    speed_unit_ = t.sys_speedType;
    channel_mode_ = t.reserved_1;
    if (config_.rules.update_settings && config_.settings != nullptr) {
        config_.settings->videoRes = t.video_res;
        config_.settings->reserved_1 = t.reserved_1;
    }
    bool two = false;
    display_mode_ = DisplayModeFor(t.reserved_1, t.video_res, &two);
    if (two) {
        two_channel_ = 1;
    }
    // The display learns its mode here, before OpenRecording shows the first frame.
    if (display_ != nullptr) {
        display_->ApplyDisplayMode(display_mode_);
    }
    event_time_ = t.eventTime;
}

bool CVeskPlayer::OpenRecording(const std::string &path, bool start_scan) {
    first_fix_latitude_ = -1;
    first_fix_longitude_ = -1;
    if (!open_reader(frame_reader_, path)) {
        return false;
    }
    if (frame_reader_.length() < config_.rules.min_file_size) {
        return fail_invalid();
    }
    if (!open_reader(audio_reader_, path)) {
        return false;
    }
    audio_reader_.seek(0);
    if (!ReadTrailer(frame_reader_, trailer_)) {
        return fail_invalid();
    }
    // Comes before the index is built, since the entries are counted from start_time_.
    take_trailer();
    path_ = path;
    // Cleared before the first read below, which sets it again at the first header that passes
    // validation.
    first_intact_at_.reset();
    seek_start_ = 0;
    if (start_scan) {
        if (scan_starter_) {
            scan_starter_(path_);
        }
        // The result is not looked at: a damaged I-frame chain leaves a shorter index but does not
        // keep the recording from opening.
        BuildKeyFrameIndex();
    }
    // Reading the trailer left the frame reader near the end of the file.
    frame_reader_.seek(0);
    audio_reader_.seek(0);
    ring_->reset();
    // Only a key frame gives 0, so a file in which none is found before the end zone is refused as
    // invalid.
    if (ReadNextChunk(true) != 0) {
        return fail_invalid();
    }
    // Stays 0 when headers are not validated, as first_intact_at_ is then never set.
    seek_start_ = first_intact_at_.value_or(0);
    // Audio starts directly behind the first key frame; blocks that lie before it are not played.
    audio_reader_.seek(frame_reader_.position());
    show_first_frame();
    return true;
}

void CVeskPlayer::show_first_frame() {
    if (desktop::MessageTarget *owner = owner_.load(); owner != nullptr) {
        // Widened to 64 bits so that a frame earlier than the start gives a negative number and
        // not a huge unsigned one.
        const int64_t position = int64_t{ring_->header(ring_->read_index()).time_sec} - start_time_;
        if (position >= 0) {
            owner->send({desktop::WM_KX_PROGRESS, static_cast<intptr_t>(GetPositionMsec()),
                         static_cast<intptr_t>((end_time_ - start_time_) * 1000u)});
        }
    }
    if (image_display_ != nullptr) {
        // The player's own display draws where and how the engine plans for its window.
        decode_slot(ring_->read_index());
        draw_current(false);
    } else if (display_ != nullptr) {
        display_->ShowFrame(ring_->frame(ring_->read_index()));
    }
    // Comes last because everything above still reads the slot at read_index().
    ring_->consume();
}

uint32_t CVeskPlayer::GetPositionMsec() {
    return PositionMsec(ring_->header(ring_->read_index()), start_time_);
}

// Refuses a 0 that follows another number, which callers treat as the end of the data: 5, 6, 0
// stops at the 0, while 0, 0 and 7, 3 pass. A refusal leaves last unchanged, so a further 0 is
// refused too until ResetSequences.
bool CVeskPlayer::accept_sequence(uint32_t sequence, uint32_t &last) {
    if (sequence == 0 && last != 0 && last != kNoSize) {
        return false;
    }
    last = sequence;
    return true;
}

// The caller must have checked h.size against kSlotPayloadBytes. The count returned may be smaller
// than h.size when the file ends early.
size_t CVeskPlayer::read_payload(const FRAMEINFO &h) {
    return frame_reader_.read(ring_->payload_room(ring_->write_index()).data(), h.size);
}

// Returns nullopt with the reader at the header found, ready for the next read. That header starts
// behind the rejected one, because the search begins after the header just read, so the loops that
// call this always move forward.
std::optional<ReadKind> CVeskPlayer::resync() {
    const auto at = ResyncToMarker(frame_reader_, closing_check_);
    if (!at) {
        // The search returns nothing both for a stop and for a missing tag; the flag tells them
        // apart.
        if (closing_.load(std::memory_order_acquire)) {
            return ReadKind::Stopped;
        }
        return short_read(frame_reader_, ReadKind::DamagedHeader);
    }
    frame_reader_.seek(*at);
    return std::nullopt;
}

// Returns nullopt also when nothing was passed over; the caller then simply reads the next header.
std::optional<ReadKind> CVeskPlayer::pass_zero_headers(desktop::FileReader &reader,
                                                       uint64_t before) {
    if (!SkipZeroHeaders(reader, before, closing_check_)) {
        return ReadKind::Stopped;
    }
    return std::nullopt;
}

// Overwrites the given slot with each candidate until one is a key frame, and sets key_at only
// then. Unlike the normal read it has no end-zone test and ends at a short read.
ReadKind CVeskPlayer::read_to_key_frame(int slot, uint64_t &key_at) {
    desktop::FileReader &f = frame_reader_;
    for (;;) {
        const uint64_t header_at = f.position();
        const auto header_room = ring_->header_bytes(slot);
        if (f.read(header_room.data(), header_room.size()) != header_room.size()) {
            return short_read(f, ReadKind::ShortHeader);
        }
        const FRAMEINFO h = ring_->header(slot);
        if (h.size == 0) {
            if (const auto ended = pass_zero_headers(f, f.length())) {
                return *ended;
            }
            continue;
        }
        if (config_.rules.validate_headers) {
            // Damage (a start overwritten, garbage between frames) is passed over as the frame
            // reader passes it: the seek lands on the first intact key frame behind it.
            if (is_unset_size(h.size)) {
                continue;
            }
            if (!IsValidHeader(h) || h.size > kSlotPayloadBytes) {
                if (const auto ended = resync()) {
                    return *ended;
                }
                continue;
            }
        }
        // Audio, GPS and other kinds are stepped over without reading their payload.
        if (h.type > FRAME_TYPE_P) {
            f.seek(f.position() + h.size);
            continue;
        }
        // Reached with validation off, where no tag search has filtered oversized frames; reading
        // on would overrun the slot.
        if (h.size > kSlotPayloadBytes) {
            return ReadKind::DamagedHeader;
        }
        const size_t got = f.read(ring_->payload_room(slot).data(), h.size);
        if (got < 1) {
            return short_read(f, ReadKind::ShortPayload);
        }
        if (IsKeyFrame(ring_->payload_room(slot).first(got))) {
            key_at = header_at;
            return ReadKind::KeyFrame;
        }
    }
}

void CVeskPlayer::take_gps(std::span<const uint8_t> payload) {
    // A payload too short for its GPS record leaves the current record as it was.
    if (payload.size() >= cardformat::kGpsPayloadBytes) {
        // The GPS record lies behind a GDATA block, which is passed over.
        cardformat::read_record(payload.subspan(sizeof(GDATA)), current_gps_);
    }
    desktop::MessageTarget *owner = owner_.load();
    if (current_gps_.valid != 0 && owner != nullptr) {
        current_speed_.store(static_cast<int>(current_gps_.speed), std::memory_order_relaxed);
        owner->post({desktop::WM_KX_GPS, current_gps_.longitude, current_gps_.latitude});
        return;
    }
    // -1 stands for no speed. It is also stored when there is no owner, even if the record is
    // valid.
    current_speed_.store(-1, std::memory_order_relaxed);
    if (owner != nullptr) {
        // A longitude of -1 marks the message as one without a valid position.
        owner->post({desktop::WM_KX_GPS, -1, current_gps_.latitude});
    }
}

int CVeskPlayer::ReadNextChunk(bool key_frame_wanted) {
    return ResultCode(ReadNextChunkKind(key_frame_wanted));
}

ReadKind CVeskPlayer::ReadNextChunkKind(bool key_frame_wanted) {
    desktop::FileReader &f = frame_reader_;
    // Tested before the first read and again after each chunk. With a length of 1,000, a header at
    // 860 is still read and one at 861 is not.
    if (in_end_zone(f.position(), f.length(), kEndZone)) {
        return ReadKind::EndOfData;
    }
    for (;;) {
        const auto header_room = ring_->header_bytes(ring_->write_index());
        if (f.read(header_room.data(), header_room.size()) != header_room.size()) {
            return short_read(f, ReadKind::ShortHeader);
        }
        // The write slot is not retained until a video frame is accepted, so each chunk passed
        // over is overwritten by the next header.
        if (const auto ended = take_chunk(ring_->header(ring_->write_index()), key_frame_wanted)) {
            return *ended;
        }
        if (in_end_zone(f.position(), f.length(), kEndZone)) {
            return ReadKind::EndOfData;
        }
    }
}

std::optional<ReadKind> CVeskPlayer::take_chunk(const FRAMEINFO &h, bool key_frame_wanted) {
    desktop::FileReader &f = frame_reader_;
    // Must precede the validity test: a zero header fails that test and would start a tag search
    // instead of a simple step forward.
    if (is_unset_size(h.size)) {
        // Nothing more belongs to this header; the next one may follow at once. Zero-filled
        // headers after it are passed up to the end zone, where the reader stops.
        return pass_zero_headers(f, end_zone_start(f.length(), kEndZone));
    }
    if (config_.rules.validate_headers && (!IsValidHeader(h) || h.size > kSlotPayloadBytes)) {
        return resync();
    }
    if (config_.rules.validate_headers && !first_intact_at_) {
        // The header has already been read, so its start lies one FRAMEINFO back.
        first_intact_at_ = f.position() - sizeof(FRAMEINFO);
    }
    if (h.size > kSlotPayloadBytes) {
        // The tracker has no tag search to pass over a frame that cannot be held.
        return ReadKind::DamagedHeader;
    }
    // Comes after validation, so that with it on a garbage header cannot change the last sequence
    // number.
    if (!accept_sequence(h.sequence, s_last_frame_sequence)) {
        return ReadKind::EndOfData;
    }
    if (h.time_sec < start_time_) {
        // Read only to move past it. The count is not checked, as a file that ends here shows up
        // at the next header read or end-zone test.
        read_payload(h);
        return std::nullopt;
    }
    switch (h.type) {
        case FRAME_TYPE_I:
        case FRAME_TYPE_P:
            return take_video(h, key_frame_wanted);
        case FRAME_TYPE_GPS: {
            const size_t got = read_payload(h);
            if (got < 1) {
                return short_read(f, ReadKind::ShortPayload);
            }
            take_gps(ring_->payload_room(ring_->write_index()).first(got));
            return std::nullopt;
        }
        case FRAME_TYPE_AUDIO:
            return take_audio_for_export(h);
        default:
            f.seek(f.position() + h.size);
            return std::nullopt;
    }
}

// Whether the frame is a key frame is judged by the payload, not by h.type, so a chunk marked as
// an I-frame can still come back as OtherFrame.
std::optional<ReadKind> CVeskPlayer::take_video(const FRAMEINFO &h, bool key_frame_wanted) {
    const size_t got = read_payload(h);
    if (got < 1) {
        return short_read(frame_reader_, ReadKind::ShortPayload);
    }
    const bool key = IsKeyFrame(ring_->payload_room(ring_->write_index()).first(got));
    if (!key && key_frame_wanted) {
        // Without retain() the slot is free for the next header, which drops the frame.
        return std::nullopt;
    }
    ring_->retain();
    return key ? ReadKind::KeyFrame : ReadKind::OtherFrame;
}

std::optional<ReadKind> CVeskPlayer::take_audio_for_export(const FRAMEINFO &h) {
    desktop::FileReader &f = frame_reader_;
    if (config_.rules.track_audio_seen) {
        // Set before the export is asked, so audio is noted even when nobody wants it.
        audio_seen_.store(true, std::memory_order_relaxed);
    }
    if (audio_export_ == nullptr || !audio_export_->WantsAudio()) {
        f.seek(f.position() + h.size);
        return std::nullopt;
    }
    // Taken before the payload is read, since that read moves the position.
    const uint64_t header_at = f.position() - sizeof(FRAMEINFO);
    const size_t got = read_payload(h);
    if (got < 1) {
        return short_read(f, ReadKind::ShortPayload);
    }
    // The bytes lie in the write slot, which the next header read overwrites, so the export gets
    // them only for the length of this call.
    audio_export_->AddAudio(ring_->payload_room(ring_->write_index())
                                .first(std::min<size_t>(got, cardformat::kAudioPayloadBytes)),
                            header_at);
    return std::nullopt;
}

// Needs the trailer and start_time_ in place. It moves the frame reader and leaves it at offset 0,
// so a caller in mid-playback has to seek back.
int CVeskPlayer::BuildKeyFrameIndex() {
    return index_->Build(frame_reader_, trailer_.fields().pPrevVFrame, start_time_);
}

int CVeskPlayer::ReadAudioChunk() {
    size_t bytes = 0;
    const ReadKind kind = ReadAudioChunkKind(bytes);
    return ResultCode(kind, bytes);
}

ReadKind CVeskPlayer::ReadAudioChunkKind(size_t &bytes) {
    bytes = 0;
    desktop::FileReader &f = audio_reader_;
    if (audio_buffers_ == nullptr || !audio_buffers_->HasFreeBuffer()) {
        // The chunk stays where it is for the read that finds a buffer.
        return ReadKind::NoFreeBuffer;
    }
    if (in_end_zone(f.position(), f.length(), kEndZone)) {
        return ReadKind::EndOfData;
    }
    for (;;) {
        FRAMEINFO h{};
        if (f.read(&h, sizeof h) != sizeof h) {
            return short_read(f, ReadKind::ShortHeader);
        }
        if (!is_unset_size(h.size)) {
            // This reader meets video and GPS chunks too, so their numbers count here as well; its
            // own last number keeps it independent of the frame reader's progress.
            if (!accept_sequence(h.sequence, s_last_audio_sequence)) {
                return ReadKind::EndOfData;
            }
            if (h.type == FRAME_TYPE_AUDIO) {
                return take_audio_block(bytes, f.position() - sizeof h);
            }
            f.seek(f.position() + h.size);
        } else if (const auto ended = pass_zero_headers(f, end_zone_start(f.length(), kEndZone))) {
            return *ended;
        }
        if (in_end_zone(f.position(), f.length(), kEndZone)) {
            return ReadKind::EndOfData;
        }
    }
}

// Reads into a local block first and takes a buffer only once there is data, so a failed read does
// not use one up.
ReadKind CVeskPlayer::take_audio_block(size_t &bytes, uint64_t header_at) {
    // The recorder always writes 8,192 bytes, whatever the header says.
    uint8_t block[cardformat::kAudioPayloadBytes];
    const size_t got = audio_reader_.read(block, sizeof block);
    if (got < 1) {
        return short_read(audio_reader_, ReadKind::ShortPayload);
    }
    const std::span<uint8_t> buffer =
        audio_buffers_ != nullptr ? audio_buffers_->TakeFreeBuffer() : std::span<uint8_t>{};
    if (buffer.empty()) {
        // The buffer seen free by the caller may be gone by now. Going back to the header lets the
        // next call read the same block again, and its unchanged sequence number is accepted a
        // second time.
        audio_reader_.seek(header_at);
        return ReadKind::NoFreeBuffer;
    }
    // A buffer smaller than the block gets only its first part; the rest is dropped, as the reader
    // already stands behind the block.
    bytes = std::min(got, buffer.size());
    std::memcpy(buffer.data(), block, bytes);
    return ReadKind::AudioBlock;
}

// Lets the next chunk start at sequence 0 again, for every player in the process.
void CVeskPlayer::ResetSequences() {
    s_last_frame_sequence = 0;
    s_last_audio_sequence = 0;
}

}  // namespace playback
