#include "tests/tools/recording_check.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "cardformat/byte_reader.h"
#include "cardformat/cardformat.h"

namespace kxcheck {

namespace {

using namespace cardformat;

template <typename... Args>
void fail(Report &r, const char *format, Args... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    r.violations.emplace_back(line);
}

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

bool check_header(Report &r, const FRAMEINFO &h, uint32_t at, bool have_prev, uint32_t prev_seq) {
    const uint8_t kind = tag_kind_for_type(h.type);
    bool good = true;
    if (!has_tag(h.checksum)) {
        fail(r, "frame at %u: tag 0x%08X is not WYQ", at, h.checksum);
        return false;
    }
    if (kind == 0 || kind == FRAME_TAG_CONTROL) {
        fail(r, "frame at %u: type %u is never stored", at, h.type);
        good = false;
    } else if (tag_kind(h.checksum) != kind) {
        fail(r, "frame at %u: tag kind %u does not go with type %u", at, tag_kind(h.checksum),
             h.type);
        good = false;
    }
    if (h.size % 4 != 0) {
        fail(r, "frame at %u: size %u is not a multiple of 4", at, h.size);
        good = false;
    }
    if (!fits_one_write(h.size)) {
        fail(r, "frame at %u: size %u exceeds one write", at, h.size);
        good = false;
    }
    if (h.type == FRAME_TYPE_GPS && h.size != kGpsPayloadBytes) {
        fail(r, "frame at %u: GPS payload of %u bytes", at, h.size);
    }
    if (h.event != 0) {
        fail(r, "frame at %u: event word %u in a stored frame", at, h.event);
    }
    if (h.time_usec > 999999) {
        fail(r, "frame at %u: time_usec %u", at, h.time_usec);
    }
    if (have_prev && h.sequence <= prev_seq) {
        fail(r, "frame at %u: sequence %u after %u", at, h.sequence, prev_seq);
    }
    return good;
}

// Follows a back-link chain from start; every link must reach a frame of the wanted type at
// a lower offset; 0 ends the walk (a frame at offset 0 is never reached through a link).
uint32_t walk_chain(Report &r, const std::set<uint32_t> &starts, std::span<const uint8_t> file,
                    uint32_t start, uint16_t type, const char *name) {
    uint32_t count = 0;
    uint32_t at = start;
    uint32_t previous = UINT32_MAX;
    while (true) {
        if (!starts.contains(at)) {
            fail(r, "%s chain: offset %u is not a frame", name, at);
            return count;
        }
        if (at >= previous) {
            fail(r, "%s chain: link to %u does not go back", name, at);
            return count;
        }
        FRAMEINFO h{};
        read_record(file.subspan(at), h);
        if (h.type != type) {
            fail(r, "%s chain: frame at %u has type %u", name, at, h.type);
            return count;
        }
        ++count;
        if (h.pPrevFrame == 0) {
            return count;
        }
        previous = at;
        at = h.pPrevFrame;
    }
}

// The back-link rules, kept here on their own rather than taken from the writer's
// bookkeeping, so that a fault in that bookkeeping shows up as a violation.
struct ExpectedLinks {
    uint32_t last_i = kNoFrame;
    uint32_t last_gps = 0;
    uint32_t stime = 0, etime = 0;
    bool any = false;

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

}  // namespace

Report check_recording(std::span<const uint8_t> file, bool trailer) {
    Report r;
    size_t data_end = file.size();
    FILEINFO fi{};
    if (trailer) {
        if (file.size() < sizeof(FILEINFO)) {
            fail(r, "file of %zu bytes has no room for a trailer", file.size());
            return r;
        }
        data_end = file.size() - sizeof(FILEINFO);
        read_record(file.subspan(data_end), fi);
        r.has_trailer = std::memcmp(fi.magic, kTrailerMagic, sizeof fi.magic) == 0;
        if (!r.has_trailer) {
            fail(r, "trailer signature missing");
            return r;
        }
    }

    ExpectedLinks links;
    std::set<uint32_t> starts;
    ByteReader reader(file.first(data_end));
    bool have_prev = false;
    uint32_t prev_seq = 0;
    while (reader.remaining() > 0) {
        const uint32_t at = static_cast<uint32_t>(reader.position());
        FRAMEINFO h{};
        if (!reader.record(h)) {
            if (trailer) {
                fail(r, "frame at %u: header cut short", at);
            } else {
                r.partial_tail = static_cast<uint32_t>(data_end - at);
            }
            break;
        }
        if (!check_header(r, h, at, have_prev, prev_seq)) {
            break;
        }
        if (h.size > reader.remaining()) {
            if (trailer) {
                fail(r, "frame at %u: payload of %u bytes runs past the data", at, h.size);
            } else {
                r.partial_tail = static_cast<uint32_t>(data_end - at);
            }
            break;
        }
        reader.skip(h.size);
        const uint32_t expected = links.link_for(h.type);
        if (h.pPrevFrame != expected) {
            fail(r, "frame at %u (type %u): back-link %u, expected %u", at, h.type, h.pPrevFrame,
                 expected);
        }
        links.frame_at(at, h);
        starts.insert(at);
        if (!have_prev) {
            r.first_sequence = h.sequence;
        }
        r.last_sequence = h.sequence;
        have_prev = true;
        prev_seq = h.sequence;
        ++r.frames;
        count_type(r, h.type);
    }
    r.stime = links.stime;
    r.etime = links.etime;

    if (!trailer) {
        return r;
    }
    if (fi.size != file.size()) {
        fail(r, "trailer size %u, file length %zu", fi.size, file.size());
    }
    if (fi.stime != links.stime || fi.etime != links.etime) {
        fail(r, "trailer times %u..%u, frames %u..%u", fi.stime, fi.etime, links.stime,
             links.etime);
    }
    if (fi.pPrevVFrame != links.last_i) {
        fail(r, "trailer pPrevVFrame %u, last I-frame %u", fi.pPrevVFrame, links.last_i);
    }
    if (fi.pPrevGFrame != links.last_gps) {
        fail(r, "trailer pPrevGFrame %u, last GPS frame %u", fi.pPrevGFrame, links.last_gps);
    }
    if (fi.sys_serial != kTrailerSerial) {
        fail(r, "trailer serial %u", fi.sys_serial);
    }
    if (fi.pPrevVFrame != kNoFrame && r.video_i != 0) {
        r.i_chain = walk_chain(r, starts, file, fi.pPrevVFrame, FRAME_TYPE_I, "I-frame");
    }
    if (r.gps != 0) {
        r.gps_chain = walk_chain(r, starts, file, fi.pPrevGFrame, FRAME_TYPE_GPS, "GPS");
    }
    return r;
}

std::string summary(const Report &r) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "frames %u (I %u, P %u, GPS %u, audio %u), sequence %u..%u, time %u..%u, "
                  "trailer %s, I-chain %u, GPS chain %u, partial tail %u bytes, %zu violation(s)",
                  r.frames, r.video_i, r.video_p, r.gps, r.audio, r.first_sequence, r.last_sequence,
                  r.stime, r.etime, r.has_trailer ? "yes" : "no", r.i_chain, r.gps_chain,
                  r.partial_tail, r.violations.size());
    return text;
}

}  // namespace kxcheck
