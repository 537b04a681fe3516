#include "desktop/playback/recording_reader.h"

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

std::optional<uint64_t> ResyncToMarker(desktop::FileReader &reader) {
    const uint64_t length = reader.length();
    if (length < kSearchEndZone) {
        return std::nullopt;
    }
    const uint64_t limit = length - kSearchEndZone;
    const auto &tag = cardformat::kTagLetters;
    while (reader.position() < limit) {
        // A byte that breaks the sequence is not tried again as a first letter.
        size_t matched = 0;
        while (matched < sizeof tag) {
            const int byte = reader.read_byte();
            if (byte < 0) {
                return std::nullopt;  // the file ended early or cannot be read any more
            }
            if (byte != tag[matched]) {
                break;
            }
            ++matched;
        }
        const uint64_t after = reader.position();
        if (matched == sizeof tag && after >= cardformat::kTagLettersEnd) {
            return after - cardformat::kTagLettersEnd;
        }
    }
    return std::nullopt;
}

FILEINFO TrailerCopy::fields() const {
    FILEINFO f{};
    cardformat::read_record(bytes, f);
    return f;
}

bool ReadTrailer(desktop::FileReader &reader, TrailerCopy &out) {
    out = TrailerCopy{};
    const uint64_t length = reader.length();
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
    const int m = ((video_res >> 3) & 0x1E) | (video_res & 1);
    return m != 0 ? m + 1 : 0;
}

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
            result = count == kCapacity ? 0 : -1;
            break;
        }
        if (h.type != FRAME_TYPE_I || (h.checksum & cardformat::kTagBase) != cardformat::kTagBase) {
            result = -1;
            break;
        }
        entries_[static_cast<size_t>(count++)] = KeyFrameEntry{PositionMsec(h, start_time), offset};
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
