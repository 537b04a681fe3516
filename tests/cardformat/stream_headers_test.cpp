/*
 * Checks the fixed 18-byte stream headers that are chosen by picture size. The first test walks
 * the whole table, reads each size back out of the header bits and requires the other bits to
 * match the 640x480 header. The second compares four headers with literal bytes, and the last asks
 * for sizes that have none.
 */
#include "cardformat/stream_headers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using cardformat::StreamHeader;

TEST(StreamHeaders, EachHeaderCarriesItsPictureSizeInTheSharedForm) {
    constexpr uint8_t kStartCodes[8] = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20};
    const StreamHeader &reference = cardformat::kHeader640x480;
    for (const auto &e : cardformat::kStreamHeaders) {
        SCOPED_TRACE(::testing::Message() << e.width << "x" << e.height);
        const StreamHeader &h = *e.header;
        EXPECT_TRUE(std::equal(kStartCodes, kStartCodes + 8, h.begin()));
        int width = 0;
        int height = 0;
        cardformat::stream_header_size(h, width, height);
        EXPECT_EQ(width, e.width);
        EXPECT_EQ(height, e.height);
        // Everything but the two sides is the same bits as in every other header.
        EXPECT_TRUE(std::equal(h.begin(), h.begin() + 12, reference.begin()));
        // The low three bits of byte 12 already belong to the width, so only the upper five must
        // match. Bytes 13 and 15 hold nothing but size bits and are left out.
        EXPECT_EQ(h[12] & 0xF8, reference[12] & 0xF8);
        EXPECT_EQ(h[14] & 0x20, 0x20);  // the marker bit between the sides
        EXPECT_EQ(h[16], reference[16]);
        EXPECT_EQ(h[17], reference[17]);
        // The lookup must return the very pointer in the table, not an equal copy.
        EXPECT_EQ(cardformat::stream_header_of(e.width, e.height), e.header);
    }
}

TEST(StreamHeaders, TheFourKnownHeadersKeepTheirBytes) {
    // The test above takes its reference from the library itself, so a change made to every header
    // alike would pass there. These literals catch it.
    const struct {
        const StreamHeader *header;
        StreamHeader bytes;
    } cases[] = {
        {&cardformat::kHeader1280x960,
         {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x07, 0xA9, 0x40, 0x23,
          0xC0, 0xA2, 0x1F}},
        {&cardformat::kHeader640x480,
         {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x07, 0xA8, 0xA0, 0x21,
          0xE0, 0xA2, 0x1F}},
        {&cardformat::kHeader1280x480,
         {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x07, 0xA9, 0x40, 0x21,
          0xE0, 0xA2, 0x1F}},
        {&cardformat::kHeader1280x720,
         {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x07, 0xA9, 0x40, 0x22,
          0xD0, 0xA2, 0x1F}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(*c.header, c.bytes);
    }
}

TEST(StreamHeaders, SizesWithoutAHeaderGiveNone) {
    // Both 640 and 720 occur as sides of known sizes, but not together: the lookup needs the exact
    // pair and never picks a near one.
    EXPECT_EQ(cardformat::stream_header_of(640, 720), nullptr);
    EXPECT_EQ(cardformat::stream_header_of(0, 0), nullptr);
    EXPECT_EQ(cardformat::stream_header_of(1280, 1024), nullptr);
}

}  // namespace
