// Pictures of what the board's screen shows, for scenarios (the event "screen <file>") and
// tests: the OSD plane and the video picture buffer, taken from the board's video memory
// (which the root tool cannot read: it lives in the vesk process) and written as PNG files
// inside the root.
//
//   <file>-osd.png    the OSD plane: 320 x 240 pixels of blue, green, red and an attribute
//                     byte (not shown), at kOsdPlaneOffset of the video memory, or
//                     kOsdPlaneOffsetHw4 on a board of hardware version 4
//   <file>-video.png  the picture buffer: 320 x 240 pixels of chroma and luma (4:2:2, the
//                     pixel pairs' chroma bytes Cb then Cr) at offset 0, shown as RGB
//
// <file> is a path relative to the root of plain components (no "..", "." or empty part);
// missing folders on its way are created. Everything goes through the board's root
// descriptor (root_dir.h), so nothing is written outside the root and no link is followed.
//
// The hardware version is the one the board's flash holds (its version record in
// dev/mtd3). The pictures are taken while the recorder may be drawing, as a video output
// reads the memory: a drawing in progress may show half done. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace board {

class Board;
class RootDir;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;
inline constexpr size_t kOsdPlaneOffset = 0x4C000;
inline constexpr size_t kOsdPlaneOffsetHw4 = 0x98000;

// True when `file` is a name write_screen takes.
bool valid_screen_name(std::string_view file);

// The hardware version of the first version record in the root's flash; 0 without one.
uint32_t flash_hw_version(const RootDir &root);

// Writes both pictures; 0, or -errno with the reason in error.
int write_screen(Board &board, std::string_view file, std::string &error);

}  // namespace board
