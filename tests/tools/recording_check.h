// Checks a whole recording against the card format: every frame header (tag and kind, size
// rules, increasing sequence, where it starts), the payloads whose content the format fixes
// (audio size, the G-sensor block and GPS record of a GPS frame), the back-links of every
// frame, every trailer field whose value is fixed or bounded, and the I-frame and GPS
// back-link chains. Used by the kxcheck program and linked directly by tests.
//
// The checker reads through a RecordingSource one record at a time and keeps one bit per
// 4 bytes of frame data (the frame starts), so a recording of any size is checked in bounded
// memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "tests/tools/recording_source.h"

namespace kxcheck {

struct Report {
    std::vector<std::string> violations;
    uint64_t file_size = 0;
    uint32_t frames = 0;
    uint32_t video_i = 0, video_p = 0, gps = 0, audio = 0;
    uint32_t i_chain = 0, gps_chain = 0;  // frames reached through the trailer's chains
    uint32_t first_sequence = 0, last_sequence = 0;
    uint32_t stime = 0, etime = 0;
    bool has_trailer = false;
    FILEINFO trailer{};         // as read, when has_trailer
    uint64_t partial_tail = 0;  // bytes of a cut-off last frame (no-trailer mode)
    std::string io_error;       // the file could not be read to the end: no verdict
    bool ok() const { return violations.empty() && io_error.empty(); }
};

// trailer == false checks a recording cut off before closing: no trailer, every complete
// frame valid, possibly a partial last frame.
Report check_recording(RecordingSource &source, bool trailer);
Report check_recording(std::span<const uint8_t> file, bool trailer);

// One line: frame counts, sequence and time range, chains, the number of violations.
std::string summary(const Report &report);

// The trailer's fields, one per line, in a form a person can read: times as UTC dates (card
// times carry no zone), the zone index with its offset, the speed unit, the memo.
std::string trailer_summary(const FILEINFO &trailer);

}  // namespace kxcheck
