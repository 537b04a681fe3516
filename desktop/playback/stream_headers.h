// The 18-byte MPEG-4 stream headers (video object and video object layer, simple profile,
// time increment resolution 30) that the recorder puts in front of its key frames, and that
// the decoder is primed with so it knows the picture size before the first key frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace playback {

using StreamHeader = std::array<uint8_t, 18>;

inline constexpr StreamHeader kHeader640x480 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                0xA8, 0xA0, 0x21, 0xE0, 0xA2, 0x1F};
inline constexpr StreamHeader kHeader1280x480 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                 0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                 0xA9, 0x40, 0x21, 0xE0, 0xA2, 0x1F};
inline constexpr StreamHeader kHeader1280x960 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                 0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                 0xA9, 0x40, 0x23, 0xC0, 0xA2, 0x1F};
inline constexpr StreamHeader kHeader1280x720 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                 0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                 0xA9, 0x40, 0x22, 0xD0, 0xA2, 0x1F};

// The header for a picture size; every size without its own header gets the 1280 x 720 one.
constexpr const StreamHeader &stream_header_for(int width, int height) {
    if (width == 640 && height == 480) {
        return kHeader640x480;
    }
    if (width == 1280 && height == 480) {
        return kHeader1280x480;
    }
    if (width == 1280 && height == 960) {
        return kHeader1280x960;
    }
    return kHeader1280x720;
}

// Whether a size has a header of its own (the others are primed with the 1280 x 720 one).
constexpr bool has_own_stream_header(int width, int height) {
    return &stream_header_for(width, height) != &kHeader1280x720 ||
           (width == 1280 && height == 720);
}

}  // namespace playback
