/*
 * Validates a recording and collects what it finds as text lines in a Report. A Checker first
 * reads the trailer, which settles where the frame data ends, then walks the frames forward from
 * offset 0. Each accepted frame updates ExpectedLinks, which predicts the back-links of later
 * frames, and marks a bit for its start. After the walk the trailer is compared with those
 * collected values, and its chains are followed back through the marked starts, so these steps
 * cannot run earlier. A header that cannot lead to the next frame ends the walk, while other
 * violations are noted and the walk goes on. Read errors go to io_error, apart from the
 * violations.
 */
#include "tests/tools/recording_check.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cardformat/byte_reader.h"

namespace kxcheck {

namespace {

using namespace cardformat;

// What the recorder can put into a trailer: a model family that passed the version check,
// one or both camera channels, the clamped settings values.
constexpr uint16_t kLowestModelId = 1;
constexpr uint16_t kHighestModelId = 9;
constexpr uint16_t kTwoCameraModelId = 9;
constexpr uint16_t kHighestOldSettingsModelId = 4;
constexpr uint8_t kHighestOldSettingsVideoRes = 5;  // a settings index 0..5, stored as is
constexpr uint16_t kMainChannel = 1;
constexpr uint16_t kSecondaryChannel = 2;
// The channels combine as bits, main 1 plus secondary 2, so the valid values 1..3 have no gap and
// a plain range test is enough.
constexpr uint16_t kBothChannels = 3;
constexpr uint8_t kTwoChannelsInOnePicture = 0x20;
constexpr uint8_t kHighestSpeedType = 1;
constexpr uint16_t kRecordedEvent = 1;  // the only event number the capture ever sends
// The accelerometer's signed 16-bit temperature reading, halved, less 30.
constexpr int32_t kLowestTemperature = INT16_MIN / 2 - 30;
// Integer division truncates 32767 / 2 to 16383, so the accepted range is -16414..16353.
constexpr int32_t kHighestTemperature = INT16_MAX / 2 - 30;

// A G-sensor sample is a 10-bit two's-complement reading times 8.
constexpr int32_t kSampleStep = 8;
constexpr int32_t kLowestSample = -512 * kSampleStep;
// The top reading is 511, not 512, so the range is lopsided: -4096..4088.
constexpr int32_t kHighestSample = 511 * kSampleStep;

// GPS positions are degrees * 1,000,000 + minutes * 10,000.
constexpr int64_t kPositionDegree = 1000000;
// The low six digits hold the minutes and must stay below 600000: 52 degrees 30.5 minutes is
// 52305000, while 52600000 would mean 60 minutes.
constexpr int64_t kPositionMinutesEnd = 60 * 10000;
constexpr int64_t kHighestLatitude = 90;
constexpr int64_t kHighestLongitude = 180;

// Arguments go to snprintf as they come, so their types must match the format, with PRIu64 for
// 64-bit values. Text beyond 255 characters is cut off.
template <typename... Args>
void fail(Report &r, const char *format, Args... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    r.violations.emplace_back(line);
}

// A type outside these four shows up only in the total r.frames, which walk_frames raises itself.
void count_type(Report &r, uint16_t type) {
    switch (type) {
        case FRAME_TYPE_I:
            ++r.video_i;
            break;
        case FRAME_TYPE_P:
            ++r.video_p;
            break;
        case FRAME_TYPE_GPS:
            ++r.gps;
            break;
        case FRAME_TYPE_AUDIO:
            ++r.audio;
            break;
        default:
            break;
    }
}

// Payload sizes the format fixes by type; 0 where any size within one write goes.
struct FixedPayload {
    uint16_t type;
    uint32_t size;
    const char *name;
};
constexpr FixedPayload kFixedPayloads[] = {
    {FRAME_TYPE_GPS, kGpsPayloadBytes, "GPS"},
    {FRAME_TYPE_AUDIO, kAudioPayloadBytes, "audio"},
};

// Null means the type has no fixed size; check_header then applies only the multiple-of-4 and
// one-write rules.
const FixedPayload *fixed_payload(uint16_t type) {
    for (const auto &p : kFixedPayloads) {
        if (p.type == type) {
            return &p;
        }
    }
    return nullptr;
}

bool position_in_range(int32_t value, int64_t highest_degrees) {
    // Widened to 64 bits first, because the magnitude of the lowest 32-bit value does not fit in
    // 32 bits. The sign is dropped, so south and west follow the same limits: 90000000 is a valid
    // latitude, 90000001 is not.
    const int64_t magnitude = std::abs(int64_t{value});
    return magnitude % kPositionDegree < kPositionMinutesEnd &&
           magnitude <= highest_degrees * kPositionDegree;
}

// The back-link rules, kept here on their own rather than taken from the writer's
// bookkeeping, so that a fault in that bookkeeping shows up as a violation.
struct ExpectedLinks {
    // Before the first I-frame this differs from offset 0, where an I-frame may really lie. GPS
    // links have no such marker: 0 stands both for no GPS frame yet and for one at offset 0.
    uint32_t last_i = kNoFrame;
    uint32_t last_gps = 0;
    uint32_t stime = 0, etime = 0;
    bool any = false;

    // With I-frames at 0, 5000 and 9000 and a P-frame at 6000, the expected links are 0 for the
    // first two I-frames, 5000 for the P-frame and 5000 for the last I-frame. A P-frame before any
    // I-frame must carry kNoFrame.
    uint32_t link_for(uint16_t type) const {
        switch (type) {
            case FRAME_TYPE_I:
                return last_i == kNoFrame ? 0 : last_i;
            case FRAME_TYPE_P:
                return last_i;
            case FRAME_TYPE_GPS:
                return last_gps;
            default:
                return 0;
        }
    }
    // Call this after link_for for the same frame; the other way round an I-frame or GPS frame
    // would be expected to link to itself. etime takes the latest frame's time, not the highest
    // one.
    void frame_at(uint32_t at, const FRAMEINFO &h) {
        if (!any) {
            stime = h.time_sec;
            any = true;
        }
        etime = h.time_sec;
        if (h.type == FRAME_TYPE_I) {
            last_i = at;
        } else if (h.type == FRAME_TYPE_GPS) {
            last_gps = at;
        }
    }
};

// One pass over a recording. The frames are walked once from offset 0, every payload whose
// content the format fixes is read, then the trailer is compared with what the walk found
// and the chains are followed back from the trailer. New checks of a frame's payload belong
// in check_payload; new trailer rules in check_trailer_fields.
class Checker {
  public:
    Checker(RecordingSource &source, bool trailer) : source_(source), trailer_(trailer) {}

    Report run() {
        r_.file_size = source_.size();
        data_end_ = r_.file_size;
        if (r_.file_size > UINT32_MAX) {
            fail(r_, "file of %" PRIu64 " bytes: offsets beyond 32 bits", r_.file_size);
        }
        // Without a valid trailer the end of the frame data is unknown, so no frame is walked.
        if (trailer_ && !read_trailer()) {
            return r_;
        }
        walk_frames();
        r_.stime = links_.stime;
        r_.etime = links_.etime;
        // After a read error the collected links cover only part of the file and the comparison
        // would report false differences. A walk ended by a damaged frame does get here, so that
        // damage can bring further violations about times, links and chains.
        if (trailer_ && r_.io_error.empty()) {
            check_trailer_fields();
            check_trailer_links();
        }
        return r_;
    }

  private:
    // Reads one record at an offset through the bounds-checked reader; false at the end of
    // the data or on an I/O error (which ends the check without a verdict).
    template <typename Record>
    bool read_at(uint64_t at, Record &out) {
        std::array<uint8_t, sizeof(Record)> raw{};
        if (!source_.read(at, raw)) {
            // A refused read without error text counts as the end of the data and leaves io_error
            // empty. The first error text is kept over later ones.
            if (!source_.error().empty() && r_.io_error.empty()) {
                r_.io_error = source_.error();
            }
            return false;
        }
        return read_record(std::span<const uint8_t>(raw), out);
    }

    bool read_trailer() {
        if (r_.file_size < sizeof(FILEINFO)) {
            fail(r_, "file of %" PRIu64 " bytes has no room for a trailer", r_.file_size);
            return false;
        }
        // Moving the end back by the trailer's size keeps walk_frames from reading the trailer as
        // a frame.
        data_end_ = r_.file_size - sizeof(FILEINFO);
        FILEINFO fi{};
        if (!read_at(data_end_, fi)) {
            return false;
        }
        if (std::memcmp(fi.magic, kTrailerMagic, sizeof fi.magic) != 0) {
            fail(r_, "trailer signature missing");
            return false;
        }
        r_.has_trailer = true;
        r_.trailer = fi;
        return true;
    }

    // A frame that does not fit in the data: damage in a closed recording, the cut-off last
    // frame of one that was never closed.
    void cut_short(uint32_t at, const char *what, uint32_t size) {
        // The text in what must take two %u values, the offset and the size, in that order.
        if (trailer_) {
            fail(r_, what, at, size);
        } else {
            // Counts from the start of the broken frame, header included: data ending at 10000
            // with the last frame at 9600 gives 400.
            r_.partial_tail = data_end_ - at;
        }
    }

    void walk_frames() {
        // Frames start at multiples of 4 below the size limit: one bit per possible start.
        starts_.reserve(std::min<uint64_t>(data_end_, kRecordingSizeLimit) / 4 + 1);
        uint64_t next = 0;
        bool have_prev = false;
        uint32_t prev_seq = 0;
        while (next < data_end_) {
            // next is 64 bits wide so that adding a header and payload cannot wrap, and it is
            // tested against the limit before being narrowed to the 32-bit offset.
            if (next > kRecordingSizeLimit) {
                fail(r_, "frame at %" PRIu64 " starts beyond the %u-byte limit of a recording",
                     next, kRecordingSizeLimit);
                return;
            }
            const auto at = static_cast<uint32_t>(next);
            FRAMEINFO h{};
            if (data_end_ - at < sizeof h) {
                cut_short(at, "frame at %u: header cut short (%u bytes)",
                          static_cast<uint32_t>(data_end_ - at));
                return;
            }
            if (!read_at(at, h) || !check_header(h, at, have_prev, prev_seq)) {
                return;
            }
            // The header is already known to fit, so this subtraction cannot go below zero,
            // whatever size the header claims.
            if (h.size > data_end_ - at - sizeof h) {
                cut_short(at, "frame at %u: payload of %u bytes runs past the data", h.size);
                return;
            }
            if (!check_payload(h, at)) {
                return;
            }
            // Taken before frame_at records this frame. A wrong link does not stop the walk, and
            // since links_ keeps real offsets, not stored ones, one bad link does not make later
            // frames fail.
            const uint32_t expected = links_.link_for(h.type);
            if (h.pPrevFrame != expected) {
                fail(r_, "frame at %u (type %u): back-link %u, expected %u", at, h.type,
                     h.pPrevFrame, expected);
            }
            links_.frame_at(at, h);
            // Only frames that passed the header and payload steps are marked, so a chain cannot
            // run through a frame at which the walk stopped.
            mark_start(at);
            if (!have_prev) {
                r_.first_sequence = h.sequence;
            }
            r_.last_sequence = h.sequence;
            have_prev = true;
            prev_seq = h.sequence;
            ++r_.frames;
            count_type(r_, h.type);
            next = uint64_t{at} + sizeof h + h.size;
        }
    }

    // False when the header cannot be trusted to find the next frame.
    bool check_header(const FRAMEINFO &h, uint32_t at, bool have_prev, uint32_t prev_seq) {
        const uint8_t kind = tag_kind_for_type(h.type);
        // Falls only for a type, tag kind or size that makes the way to the next frame doubtful.
        // The remaining checks still run, so one header can yield several violations.
        bool good = true;
        // Without the tag these bytes may not be a header at all, so the other fields are not
        // judged.
        if (!has_tag(h.checksum)) {
            fail(r_, "frame at %u: tag 0x%08X is not WYQ", at, h.checksum);
            return false;
        }
        if (kind == 0 || kind == FRAME_TAG_CONTROL) {
            fail(r_, "frame at %u: type %u is never stored", at, h.type);
            good = false;
        } else if (tag_kind(h.checksum) != kind) {
            fail(r_, "frame at %u: tag kind %u does not go with type %u", at, tag_kind(h.checksum),
                 h.type);
            good = false;
        }
        if (h.size % 4 != 0) {
            fail(r_, "frame at %u: size %u is not a multiple of 4", at, h.size);
            good = false;
        }
        if (!fits_one_write(h.size)) {
            fail(r_, "frame at %u: size %u exceeds one write", at, h.size);
            good = false;
        }
        const FixedPayload *fixed = fixed_payload(h.type);
        // A wrong fixed size leaves good as it is, since the size can still lead to the next
        // header; check_payload then skips the content.
        if (fixed && h.size != fixed->size) {
            fail(r_, "frame at %u: %s payload of %u bytes, not %u", at, fixed->name, h.size,
                 fixed->size);
        }
        if (h.event != 0) {
            fail(r_, "frame at %u: event word %u in a stored frame", at, h.event);
        }
        if (h.time_usec > 999999) {
            fail(r_, "frame at %u: time_usec %u", at, h.time_usec);
        }
        // Gaps are accepted, repeats are not: 9 after 5 passes, 5 after 5 fails. The first frame
        // may carry any number.
        if (have_prev && h.sequence <= prev_seq) {
            fail(r_, "frame at %u: sequence %u after %u", at, h.sequence, prev_seq);
        }
        return good;
    }

    // False on an I/O error.
    bool check_payload(const FRAMEINFO &h, uint32_t at) {
        // A GPS frame of another size was already reported by check_header, and its records could
        // not be told apart reliably.
        if (h.type != FRAME_TYPE_GPS || h.size != kGpsPayloadBytes) {
            return true;
        }
        std::array<uint8_t, kGpsPayloadBytes> raw{};
        if (!source_.read(uint64_t{at} + sizeof h, raw)) {
            // The text must not be empty, because run and Report::ok take an empty io_error to
            // mean that reading went well.
            r_.io_error = source_.error().empty() ? "short read" : source_.error();
            return false;
        }
        ByteReader reader(raw);
        GDATA gdata{};
        GPS gps{};
        // The reader moves on with each record, so the G-sensor block has to be taken before the
        // GPS record that follows it.
        reader.record(gdata);
        reader.record(gps);
        check_gdata(gdata, at);
        check_gps(gps, at);
        return true;
    }

    void check_gdata(const GDATA &g, uint32_t at) {
        static constexpr char kAxes[] = "XYZ";
        for (int axis = 0; axis < GDATA_AXES; ++axis) {
            for (const int32_t sample : g.data[axis]) {
                // 12 lies in range but is refused, as it is no multiple of 8. A frame gets at most
                // one G-sensor violation, since the first one returns.
                if (sample < kLowestSample || sample > kHighestSample ||
                    sample % kSampleStep != 0) {
                    fail(r_, "frame at %u: G-sensor %c sample %d is no accelerometer reading", at,
                         kAxes[axis], sample);
                    return;
                }
            }
            // Only the range is tested, because an average need not be a multiple of 8: readings
            // of 0 and 8 average 4.
            if (g.sum[axis] < kLowestSample || g.sum[axis] > kHighestSample) {
                fail(r_, "frame at %u: G-sensor %c average %d outside the readings' range", at,
                     kAxes[axis], g.sum[axis]);
                return;
            }
        }
    }

    void check_gps(const GPS &g, uint32_t at) {
        if (g.valid > 1) {
            fail(r_, "frame at %u: GPS valid flag %u (0 or 1)", at, g.valid);
        }
        if (g.system != 0) {
            fail(r_, "frame at %u: GPS system byte %u (always 0)", at, g.system);
        }
        // Positions are checked even when the valid flag is 0; a zeroed position passes.
        if (!position_in_range(g.latitude, kHighestLatitude)) {
            fail(r_, "frame at %u: GPS latitude %d out of range", at, g.latitude);
        }
        if (!position_in_range(g.longitude, kHighestLongitude)) {
            fail(r_, "frame at %u: GPS longitude %d out of range", at, g.longitude);
        }
    }

    void check_trailer_fields() {
        const FILEINFO &fi = r_.trailer;
        if (fi.sys_serial != kTrailerSerial) {
            fail(r_, "trailer sys_serial %u (always %u)", fi.sys_serial, kTrailerSerial);
        }
        if (fi.model_id < kLowestModelId || fi.model_id > kHighestModelId) {
            fail(r_, "trailer model_id %u outside %u..%u", fi.model_id, kLowestModelId,
                 kHighestModelId);
        }
        check_channels(fi);
        check_old_settings_video_res(fi);
        if (fi.time_zone > kHighestZoneIndex) {
            fail(r_, "trailer time_zone %u outside 0..%d", fi.time_zone, kHighestZoneIndex);
        }
        if (fi.sys_speedType > kHighestSpeedType) {
            fail(r_, "trailer sys_speedType %u (0 km/h or 1 mile/h)", fi.sys_speedType);
        }
        if (fi.reserved_2 != 0) {
            fail(r_, "trailer reserved_2 %u (always 0)", fi.reserved_2);
        }
        if (fi.reserved_3 != 0) {
            fail(r_, "trailer reserved_3 %u (always 0)", fi.reserved_3);
        }
        if (fi.event > kRecordedEvent) {
            fail(r_, "trailer event %u (0 normal or event %u)", fi.event, kRecordedEvent);
        }
        if (fi.event == 0 && fi.eventTime != 0) {
            fail(r_, "trailer eventTime %u in a normal recording", fi.eventTime);
        }
        if (std::any_of(std::begin(fi.pass), std::end(fi.pass), [](uint8_t b) { return b != 0; })) {
            fail(r_, "trailer pass is not all zero");
        }
        // The field carries a signed temperature, so it is converted before the range test;
        // otherwise a reading such as -10 would look like a huge number.
        const auto temperature = static_cast<int32_t>(fi.checksum);
        if (temperature < kLowestTemperature || temperature > kHighestTemperature) {
            fail(r_, "trailer checksum (temperature) %d outside %d..%d", temperature,
                 kLowestTemperature, kHighestTemperature);
        }
    }

    // Models with the older settings encoding store their settings index 0..5 as it is.
    void check_old_settings_video_res(const FILEINFO &fi) {
        // On models 1..4 the value 5 passes and 6 fails. Model 0 is left out here because the
        // model_id range check already reports it.
        if (fi.model_id >= kLowestModelId && fi.model_id <= kHighestOldSettingsModelId &&
            fi.video_res > kHighestOldSettingsVideoRes) {
            fail(r_, "trailer video_res %u above %u on model_id %u", fi.video_res,
                 kHighestOldSettingsVideoRes, fi.model_id);
        }
    }

    // The camera channels and what follows from them: only a two-camera model outside the
    // one-channel builds records the secondary camera, two channels share one picture, and
    // the channel count chooses the video mode.
    void check_channels(const FILEINFO &fi) {
        const uint16_t ch = fi.reserved_1;
        if (ch < kMainChannel || ch > kBothChannels) {
            fail(r_, "trailer reserved_1 (channels) %u outside %u..%u", ch, kMainChannel,
                 kBothChannels);
            // The rules below all derive from the channel value, so an invalid one would only
            // cause follow-on violations.
            return;
        }
        if (ch != kMainChannel && fi.model_id != kTwoCameraModelId) {
            fail(r_, "trailer reserved_1 (channels) %u on one-camera model_id %u", ch, fi.model_id);
        } else if (ch != kMainChannel &&
                   (fi.sw_version == SW_VARIANT_A || fi.sw_version == SW_VARIANT_B)) {
            fail(r_, "trailer reserved_1 (channels) %u on one-channel build 0x%08X", ch,
                 fi.sw_version);
        }
        // Only the value 3, both channels, exceeds kSecondaryChannel and calls for 0x20; either
        // camera alone calls for 0.
        const uint8_t lang = ch > kSecondaryChannel ? kTwoChannelsInOnePicture : 0;
        if (fi.sys_lang != lang) {
            fail(r_, "trailer sys_lang 0x%02X with reserved_1 (channels) %u, expected 0x%02X",
                 fi.sys_lang, ch, lang);
        }
        // The mode is tied to the channels only for both cameras or the secondary one; a main-only
        // recording may have any mode here.
        const unsigned mode = packed_video_mode(fi.video_res);
        if (ch == kBothChannels && mode != VIDEO_MODE_DUAL_1280X480 &&
            mode != VIDEO_MODE_DUAL_1280X960) {
            fail(r_, "trailer video_res 0x%02X: video mode %u with both channels", fi.video_res,
                 mode);
        }
        if (ch == kSecondaryChannel && mode != VIDEO_MODE_640X480) {
            fail(r_, "trailer video_res 0x%02X: video mode %u with the secondary channel",
                 fi.video_res, mode);
        }
    }

    void check_trailer_links() {
        const FILEINFO &fi = r_.trailer;
        // The stored size covers the whole file, trailer included, not just the frame data.
        if (fi.size != r_.file_size) {
            fail(r_, "trailer size %u, file length %" PRIu64, fi.size, r_.file_size);
        }
        if (fi.stime != links_.stime || fi.etime != links_.etime) {
            fail(r_, "trailer times %u..%u, frames %u..%u", fi.stime, fi.etime, links_.stime,
                 links_.etime);
        }
        if (fi.pPrevVFrame != links_.last_i) {
            fail(r_, "trailer pPrevVFrame %u, last I-frame %u", fi.pPrevVFrame, links_.last_i);
        }
        if (fi.pPrevGFrame != links_.last_gps) {
            fail(r_, "trailer pPrevGFrame %u, last GPS frame %u", fi.pPrevGFrame, links_.last_gps);
        }
        // kNoFrame is no offset to follow. The walk starts from the trailer's own value, even if
        // it was just reported as wrong.
        if (fi.pPrevVFrame != kNoFrame && r_.video_i != 0) {
            r_.i_chain = walk_chain(fi.pPrevVFrame, FRAME_TYPE_I, "I-frame");
        }
        // The frame count decides here, since a link of 0 could also mean a GPS frame at offset 0.
        if (r_.gps != 0) {
            r_.gps_chain = walk_chain(fi.pPrevGFrame, FRAME_TYPE_GPS, "GPS");
        }
    }

    void mark_start(uint32_t at) {
        const size_t bit = at / 4;
        // reserve in walk_frames sets only the capacity, so the vector still has to grow up to the
        // bit, such as bit 1024 for offset 4096.
        if (starts_.size() <= bit) {
            starts_.resize(bit + 1);
        }
        starts_[bit] = true;
    }
    bool is_start(uint32_t at) const {
        // Offsets come straight from the file: the multiple-of-4 test keeps 4097 from matching the
        // bit of 4096, and the size test keeps the index inside the vector.
        return at % 4 == 0 && at / 4 < starts_.size() && starts_[at / 4];
    }

    // Follows a back-link chain from start; every link must reach a frame of the wanted type
    // at a lower offset; 0 ends the walk (a frame at offset 0 is never reached through a
    // link).
    uint32_t walk_chain(uint32_t start, uint16_t type, const char *name) {
        uint32_t count = 0;
        uint32_t at = start;
        // The highest value lets the first offset pass the test below. After that each offset must
        // be lower than the one before, so a damaged chain cannot loop forever.
        uint32_t previous = UINT32_MAX;
        while (true) {
            if (!is_start(at)) {
                fail(r_, "%s chain: offset %u is not a frame", name, at);
                return count;
            }
            if (at >= previous) {
                fail(r_, "%s chain: link to %u does not go back", name, at);
                return count;
            }
            FRAMEINFO h{};
            // The header is read again from the source, because the walk keeps just one bit per
            // start.
            if (!read_at(at, h)) {
                return count;
            }
            if (h.type != type) {
                fail(r_, "%s chain: frame at %u has type %u", name, at, h.type);
                return count;
            }
            ++count;
            // The frame holding the 0 link is counted, one at offset 0 behind it is not: I-frames
            // at 0, 5000 and 9000 give a chain of 2. A count below the frame total is therefore
            // not reported.
            if (h.pPrevFrame == 0) {
                return count;
            }
            previous = at;
            at = h.pPrevFrame;
        }
    }

    RecordingSource &source_;
    const bool trailer_;
    Report r_;
    uint64_t data_end_ = 0;
    ExpectedLinks links_;
    std::vector<bool> starts_;
};

}  // namespace

Report check_recording(RecordingSource &source, bool trailer) {
    // The Checker gathers its state during run, so each recording gets a new one.
    return Checker(source, trailer).run();
}

Report check_recording(std::span<const uint8_t> file, bool trailer) {
    // The bytes must stay valid until the call returns, as they are read while the check runs.
    MemorySource source(file);
    return check_recording(source, trailer);
}

std::string summary(const Report &r) {
    char text[512];
    // Only the number of violations goes in, not their texts, so the line stays within the buffer.
    std::snprintf(text, sizeof text,
                  "frames %u (I %u, P %u, GPS %u, audio %u), sequence %u..%u, time %u..%u, "
                  "trailer %s, I-chain %u, GPS chain %u, partial tail %" PRIu64
                  " bytes, %zu violation(s)",
                  r.frames, r.video_i, r.video_p, r.gps, r.audio, r.first_sequence, r.last_sequence,
                  r.stime, r.etime, r.has_trailer ? "yes" : "no", r.i_chain, r.gps_chain,
                  r.partial_tail, r.violations.size());
    return text;
}

}  // namespace kxcheck
