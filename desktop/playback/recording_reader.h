// The pieces of recording reading that the player, the recording preview and the scan threads
// share: the key-frame test, the tag search, the trailer and display-mode rules, and the
// process-wide key-frame index.
//
// Every function here works on the reader it is given and nothing else; the caller owns the
// reader and the thread rules that go with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "cardformat/cardformat.h"
#include "platform/desktop/file_reader.h"

namespace playback {

// No frame header is read from the last bytes of a file: 140 for the player's readers,
// 112 for the tag search and the preview and repair readers.
inline constexpr uint64_t kEndZone = 140;
inline constexpr uint64_t kSearchEndZone = 112;

// Whether a header at this position lies in the end zone (position > length - zone).
constexpr bool in_end_zone(uint64_t position, uint64_t length, uint64_t zone) {
    return position + zone > length;
}
// The first position in the end zone.
constexpr uint64_t end_zone_start(uint64_t length, uint64_t zone) {
    return length >= zone ? length - zone + 1 : 0;
}

// The key-frame test on a video payload as it lies in the file.
bool IsKeyFrame(std::span<const uint8_t> payload);

// The player's header validity test: a known type, times set, and the "WYQ" bits in the tag.
bool IsValidHeader(const FRAMEINFO &h);

// Asked now and then by a walk over a file that may be long (a damaged start can be gigabytes):
// true when whoever the walk works for has gone (a stop or a cancel), and the walk ends early.
using StopCheck = std::function<bool()>;

// Searches forward from the reader's position for the next "WYQ" tag and returns the offset
// at which that header starts; nullopt when none lies before length - 112, or when stop said
// so (asked once per buffer of the reader).
std::optional<uint64_t> ResyncToMarker(desktop::FileReader &reader, const StopCheck &stop = {});

// Moves the reader over whole headers of zero bytes (a zero-filled stretch of a card), each of
// which a reader would take as a header without size and pass: only units that start before
// `before` and end within the file. Asks stop once per call; false when stop said so.
// Afterwards the next header is read as before, so a caller's own tests meet it unchanged.
bool SkipZeroHeaders(desktop::FileReader &reader, uint64_t before, const StopCheck &stop = {});

// The trailer as the desktop keeps it: the last 112 bytes, or the 80-byte older form read over
// the start of the same buffer when the 112 bytes do not begin with the signature.
struct TrailerCopy {
    std::array<uint8_t, sizeof(FILEINFO)> bytes{};
    bool old_form = false;
    // The fields up to eventTime (the same offsets in both forms).
    FILEINFO fields() const;
    std::span<const uint8_t, sizeof FILEINFO::memo> memo() const {
        return std::span<const uint8_t, sizeof FILEINFO::memo>(
            bytes.data() + offsetof(FILEINFO, memo), sizeof FILEINFO::memo);
    }
};

// Reads the trailer of an open file; false when neither form carries the signature. The
// reader's position afterwards is unspecified.
bool ReadTrailer(desktop::FileReader &reader, TrailerCopy &out);

// Display mode 0..6 from a trailer's channel mode and video_res; sets two_channel for the
// two-camera modes. A recorder video mode above 5 gives a mode above 6, which has no size.
int DisplayModeFor(uint16_t reserved_1, uint8_t video_res, bool *two_channel = nullptr);

// Position of a frame in msec since the recording's start time.
uint32_t PositionMsec(const FRAMEINFO &h, uint32_t start_time);

// The key-frame index: newest first, at most 600 entries of (msec since start, header offset).
struct KeyFrameEntry {
    uint32_t msec = 0;
    uint32_t offset = 0;
};

class KeyFrameIndex {
  public:
    static constexpr int kCapacity = 600;

    // The player's index (one per process).
    static KeyFrameIndex &player();

    int count() const { return count_; }
    const KeyFrameEntry &entry(int i) const { return entries_[static_cast<size_t>(i)]; }

    // Walks the I-frame chain from the trailer's last I-frame. Returns 0 when the chain ended
    // at a link of 0, -1 when a seek or read failed or the chain was damaged. Only links to
    // strictly lower offsets that hold a tagged I-frame are followed, so a damaged chain can
    // neither loop nor overflow the index; the count always covers exactly the entries of
    // this walk. The reader is left at offset 0.
    int Build(desktop::FileReader &reader, uint32_t last_iframe, uint32_t start_time);

  private:
    std::array<KeyFrameEntry, kCapacity> entries_{};
    int count_ = 0;
};

}  // namespace playback
