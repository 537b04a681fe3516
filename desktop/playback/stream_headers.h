// The stream headers the desktop decoder is primed with: the card's headers (cardformat), with
// the desktop's own choice of which sizes use their own header.
#pragma once

#include "cardformat/stream_headers.h"

namespace playback {

using cardformat::kHeader1280x480;
using cardformat::kHeader1280x720;
using cardformat::kHeader1280x960;
using cardformat::kHeader640x480;
using cardformat::StreamHeader;

// The header for a picture size; every size but 640x480, 1280x480 and 1280x960 is primed with
// the 1280 x 720 one, as the desktop player always has been.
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
