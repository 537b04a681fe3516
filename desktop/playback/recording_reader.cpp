/*
 * Classifies video payloads, finds frame headers again after damage, reads a recording's trailer
 * and collects key-frame positions. Each function that takes a reader moves its position, so a
 * caller seeks to where it wants to go on. The trailer comes first in use: its start time and last
 * I-frame offset are what the index walk needs, and its mode fields give the display mode.
 * ResyncToMarker and SkipZeroHeaders are the two ways past bytes that are no usable header, and
 * both give up when the stop check says so.
 */
#include "desktop/playback/recording_reader.h"

#include <algorithm>
#include <cstring>

#include "cardformat/byte_reader.h"

namespace playback {

namespace {

bool word_at(std::span<const uint8_t> p, size_t at, uint32_t word) {
    if (p.size() < at + 4) {
        return false;
    }
    const uint32_t be = (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) |
                        (uint32_t{p[at + 2]} << 8) | p[at + 3];
    return be == word;
}

}  // namespace

// A payload that opens with 0x00000101 has its first 18 bytes passed over before the test. After
// 0x000001B6 the top two bits of the next byte decide: 0x3F makes a key frame, 0x40 does not. A
// payload too short for a word counts as no match.
bool IsKeyFrame(std::span<const uint8_t> payload) {
    const size_t at = word_at(payload, 0, 0x00000101) ? 18 : 0;
    if (word_at(payload, at, 0x000001B0)) {
        return true;
    }
    return word_at(payload, at, 0x000001B6) && payload.size() > at + 4 &&
           (payload[at + 4] & 0xC0) == 0;
}

bool IsValidHeader(const FRAMEINFO &h) {
    return h.type <= FRAME_TYPE_AUDIO && h.time_sec != 0 && h.time_usec != 0 &&
           (h.checksum & cardformat::kTagBase) == cardformat::kTagBase;
}

std::optional<uint64_t> ResyncToMarker(desktop::FileReader &reader, const StopCheck &stop) {
    const uint64_t length = reader.length();
    if (length < kSearchEndZone) {
        return std::nullopt;
    }
    // The length test above keeps this unsigned subtraction from wrapping.
    const uint64_t limit = length - kSearchEndZone;
    const auto &tag = cardformat::kTagLetters;
    // Letters of the tag matched so far. A byte that breaks the sequence is not tried again as a
    // first letter; a new try starts only before the limit, a started one may read past it.
    size_t matched = 0;
    for (;;) {
        if ((matched == 0 && reader.position() >= limit) || (stop && stop())) {
            return std::nullopt;
        }
        const std::span<const uint8_t> bytes = reader.buffered();
        if (bytes.empty()) {
            return std::nullopt;  // the file ended early or cannot be read any more
        }
        const uint64_t at = reader.position();
        size_t i = 0;
        while (i < bytes.size()) {
            if (matched == 0) {
                if (at + i >= limit) {
                    break;
                }
                // Ends the search at the limit, so memchr cannot start a match at or past it. The
                // break above guarantees limit > at + i here.
                const size_t room =
                    static_cast<size_t>(std::min<uint64_t>(bytes.size() - i, limit - (at + i)));
                const auto *first =
                    static_cast<const uint8_t *>(std::memchr(bytes.data() + i, tag[0], room));
                if (first == nullptr) {
                    i += room;
                    continue;
                }
                i = static_cast<size_t>(first - bytes.data()) + 1;
                matched = 1;
                continue;
            }
            // matched outlives the buffer, so a tag split over two buffers is still found.
            if (bytes[i++] != static_cast<uint8_t>(tag[matched])) {
                matched = 0;
                continue;
            }
            if (++matched == sizeof tag) {
                matched = 0;
                const uint64_t after = at + i;
                // A tag this near the start of the file would put its header before offset 0; the
                // search goes on instead.
                if (after >= cardformat::kTagLettersEnd) {
                    // Leaves the reader just behind the tag, not at the returned header; the
                    // caller has to seek.
                    reader.advance(i);
                    return after - cardformat::kTagLettersEnd;
                }
            }
        }
        reader.advance(i);
    }
}

bool SkipZeroHeaders(desktop::FileReader &reader, uint64_t before, const StopCheck &stop) {
    if (stop && stop()) {
        return false;
    }
    constexpr size_t kUnit = sizeof(FRAMEINFO);
    const uint64_t length = reader.length();
    const uint64_t at = reader.position();
    const std::span<const uint8_t> bytes = reader.buffered();
    // The zero bytes the buffer holds from the position, a word at a time.
    size_t zeros = 0;
    for (uint64_t word = 0; zeros + sizeof word <= bytes.size(); zeros += sizeof word) {
        std::memcpy(&word, bytes.data() + zeros, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (zeros < bytes.size() && bytes[zeros] == 0) {
        ++zeros;
    }
    // Whole units only; one the buffer holds in part is left to the caller's own read.
    uint64_t units = zeros / kUnit;
    const uint64_t room = std::min(before, length >= kUnit ? length - kUnit + 1 : 0);
    if (room <= at) {
        return true;
    }
    // Rounds up, because room bounds where a unit starts, not where it ends: a gap of 1 byte
    // admits one unit, a gap of kUnit + 1 admits two.
    units = std::min(units, (room - at + kUnit - 1) / kUnit);
    reader.advance(static_cast<size_t>(units * kUnit));
    return true;
}

FILEINFO TrailerCopy::fields() const {
    FILEINFO f{};
    cardformat::read_record(bytes, f);
    return f;
}

bool ReadTrailer(desktop::FileReader &reader, TrailerCopy &out) {
    out = TrailerCopy{};
    const uint64_t length = reader.length();
    // The length test comes first so that length - count cannot wrap for a file smaller than the
    // trailer.
    auto read_at = [&](size_t count) {
        return length >= count && reader.seek(length - count) == length - count &&
               reader.read(out.bytes.data(), count) == count &&
               std::memcmp(out.bytes.data(), cardformat::kTrailerMagic,
                           sizeof cardformat::kTrailerMagic) == 0;
    };
    if (read_at(sizeof(FILEINFO))) {
        return true;
    }
    out.old_form = true;
    return read_at(sizeof(OLDFILEINFO));
}

int DisplayModeFor(uint16_t reserved_1, uint8_t video_res, bool *two_channel) {
    if (reserved_1 == 3) {
        if (two_channel != nullptr) {
            *two_channel = true;
        }
        return (video_res & 0x20) != 0 ? 6 : 1;
    }
    // Bits 4 to 7 move down to bits 1 to 4 and bit 0 stays: 0x11 gives 2 | 1 = 3, so mode 4. Mode
    // 1 comes only from the two-camera branch.
    const int m = ((video_res >> 3) & 0x1E) | (video_res & 1);
    return m != 0 ? m + 1 : 0;
}

// Start 100 with a header at 103 s and 250,000 usec gives 3,250. The header must not be earlier
// than start_time, or the unsigned difference wraps.
uint32_t PositionMsec(const FRAMEINFO &h, uint32_t start_time) {
    return (h.time_sec - start_time) * 1000u + (h.time_usec / 1000u) % 1000u;
}

KeyFrameIndex &KeyFrameIndex::player() {
    static KeyFrameIndex index;
    return index;
}

int KeyFrameIndex::Build(desktop::FileReader &reader, uint32_t last_iframe, uint32_t start_time) {
    uint32_t offset = last_iframe;
    int result = 0;
    int count = 0;
    while (offset != 0) {
        FRAMEINFO h{};
        if (count == kCapacity || reader.seek(offset) != offset ||
            reader.read(&h, sizeof h) != sizeof h) {
            // A full index is no error: of a longer chain the newest 600 entries are kept and the
            // result is 0.
            result = count == kCapacity ? 0 : -1;
            break;
        }
        if (h.type != FRAME_TYPE_I || (h.checksum & cardformat::kTagBase) != cardformat::kTagBase) {
            result = -1;
            break;
        }
        entries_[static_cast<size_t>(count++)] = KeyFrameEntry{PositionMsec(h, start_time), offset};
        // The entry just stored stays in the index even when its link is refused.
        if (h.pPrevFrame >= offset && h.pPrevFrame != 0) {
            result = -1;
            break;
        }
        offset = h.pPrevFrame;
    }
    count_ = count;
    reader.seek(0);
    return result;
}

}  // namespace playback
