// The 18-byte MPEG-4 stream headers: a video object start code (00 00 01 01), a video object
// layer start code (00 00 01 20) and a simple-profile layer header with a time increment
// resolution of 30, a variable frame rate and the picture's 13-bit width and height. A key
// frame that does not begin with its own video object start code gets the header of its
// picture size in front before it is decoded; a decoder is primed with one so it knows the
// picture size before the first key frame. Our own key frames begin with 00 00 01 B0 and need
// none: the headers serve other files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cardformat {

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
inline constexpr StreamHeader kHeader720x480 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                0xA8, 0xB4, 0x21, 0xE0, 0xA2, 0x1F};
inline constexpr StreamHeader kHeader1920x1080 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                  0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                  0xA9, 0xE0, 0x24, 0x38, 0xA2, 0x1F};
// No recorder ever wrote one for this size; ours, in the same form as the others.
inline constexpr StreamHeader kHeader1600x1200 = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                                  0x01, 0x20, 0x00, 0x84, 0x40, 0x07,
                                                  0xA9, 0x90, 0x24, 0xB0, 0xA2, 0x1F};

struct StreamHeaderEntry {
    int width;
    int height;
    const StreamHeader *header;
};

inline constexpr std::array<StreamHeaderEntry, 7> kStreamHeaders = {{
    {640, 480, &kHeader640x480},
    {1280, 480, &kHeader1280x480},
    {1280, 960, &kHeader1280x960},
    {1280, 720, &kHeader1280x720},
    {720, 480, &kHeader720x480},
    {1920, 1080, &kHeader1920x1080},
    {1600, 1200, &kHeader1600x1200},
}};

// The header of a picture size; null for a size without one.
constexpr const StreamHeader *stream_header_of(int width, int height) {
    for (const auto &e : kStreamHeaders) {
        if (e.width == width && e.height == height) {
            return e.header;
        }
    }
    return nullptr;
}

// The width and height a header carries (bits 101..113 and 115..127, a marker bit between).
constexpr void stream_header_size(const StreamHeader &header, int &width, int &height) {
    auto bits = [&header](size_t first, size_t count) {
        int v = 0;
        for (size_t i = first; i < first + count; ++i) {
            v = v << 1 | ((header[i / 8] >> (7 - i % 8)) & 1);
        }
        return v;
    };
    constexpr size_t kWidthBit = 101;
    constexpr size_t kSideBits = 13;
    width = bits(kWidthBit, kSideBits);
    height = bits(kWidthBit + kSideBits + 1, kSideBits);
}

}  // namespace cardformat
