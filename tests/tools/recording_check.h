// Checks a whole recording against the card format: every frame header (tag and kind, size
// rules, increasing sequence), the back-links of every frame, the trailer, and the I-frame and
// GPS back-link chains. Used by the kxcheck program and linked directly by tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kxcheck {

struct Report {
    std::vector<std::string> violations;
    uint32_t frames = 0;
    uint32_t video_i = 0, video_p = 0, gps = 0, audio = 0;
    uint32_t i_chain = 0, gps_chain = 0;  // frames reached through the trailer's chains
    uint32_t first_sequence = 0, last_sequence = 0;
    uint32_t stime = 0, etime = 0;
    bool has_trailer = false;
    uint32_t partial_tail = 0;  // bytes of a cut-off last frame (no-trailer mode)
    bool ok() const { return violations.empty(); }
};

// trailer == false checks a recording cut off before closing: no trailer, every complete
// frame valid, possibly a partial last frame.
Report check_recording(std::span<const uint8_t> file, bool trailer);

std::string summary(const Report &report);

}  // namespace kxcheck
