// The device's start-up bitmaps as the factory leaves them: the disk-check picture shown
// while the card is repaired and the digit strip the recorder draws its numbers from. Our
// own artwork, drawn in code as 24-bit uncompressed bitmap files (54-byte header).
//
//   disk-check picture  320 x 240, rows stored bottom-up as usual
//   digit strip         300 x 34, rows stored top-down (negative height in the header), so
//                       the rows as stored are the rows as drawn; black ink on white:
//                       18-pixel cells "1".."9", "0", "-", "+", "." from column 0, then
//                       12-pixel separators ":" (244), "/" (256) and a blank (268)
//
// Where each lies: on hardware version 4 and below both on the card (mnt/mmc/diskcheck.bmp,
// mnt/mmc/digit.bmp); above 4 on the flash, the digit strip as usr/digit.bmp and the picture
// by model: usr/diskcheckTarel.bmp on QWR-6350, usr/diskcheckCorvane.bmp on TQ-Q112U and
// ZR-ORBIT, else usr/diskcheck.bmp. Plain functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

inline constexpr int kDiskCheckWidth = 320;
inline constexpr int kDiskCheckHeight = 240;
inline constexpr int kDigitStripWidth = 300;
inline constexpr int kDigitStripHeight = 34;
inline constexpr int kBitmapHeaderBytes = 54;

struct BitmapFile {
    std::string path;  // relative to the root
    std::vector<uint8_t> bytes;
};

// The two files of a device of this model (the version record's name, at most 8 characters)
// and hardware version.
std::vector<BitmapFile> start_up_bitmaps(std::string_view model, uint32_t hw_version);

// A 24-bit bitmap file of width x height pixels given as blue, green, red bytes, top row
// first; stored top-down when asked, else bottom-up. Widths whose rows are not whole words
// are padded as the format asks.
std::vector<uint8_t> bitmap_file(int width, int height, const std::vector<uint8_t> &pixels,
                                 bool top_down);

}  // namespace board
