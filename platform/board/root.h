// The board's root folder on the host: preparing one, and reading its board settings.
//
// Layout of a root:
//     ROOT/board.conf     board settings (below)
//     ROOT/dev/mtd3       flash partition: kFlashPartitionSize bytes of erased flash (0xFF)
//                         with the version record at kVersionBlockBase + k x kVersionBlockStep
//     ROOT/usr/           flash file system; holds user_gpio.ko, the GPIO key module
//     ROOT/mnt/mmc/       the memory card; _kx.cfg is its settings file
//     ROOT/rtc.time       the clock chip's time, kept across runs as its battery keeps it:
//                         one whole number of seconds (0..4294967295), written by the board
//                         on every chip write and when the board goes off or resets; at
//                         power-up it takes the place of board.conf's rtc_time
//   and the device's raw sound files (short tones) and start-up bitmaps (bitmaps.h), each
//   on the flash or the card as the hardware version places it.
//
// board.conf holds "name = value" lines ('#' starts a comment), each value a whole decimal
// number in the range shown:
//     card_size_kib        card size in KiB (what df reports), 1..kMaxCardKib  default 7800000
//     card_free_kib        free space reported by df, 0..kMaxCardKib; unset: size - use
//     card_write_protected 0 or 1                                              default 0
//     watchdog_timeout_s   watchdog timeout in board seconds, 1..INT_MAX       default 20
//     clock_start          time of day at power-up, seconds since 1970         default 0
//     rtc_time             the clock chip's time at power-up; unset: clock_start
//     camera_width         the cameras' picture width in pixels, 1..4096             default 1280
//     camera_height        their picture height in pixels, 1..4096                   default 960
//     camera_layout        0 one camera, 1 two cameras stacked (front 1280x720 over
//                          the rear 640x480), 2 two cameras side by side            default 1
//     serdes               1: the sensor 0x30 answers only through the link chip 0x60
//                          (see VeskDriver::set_serdes), 0 on the bus itself       default 0
//     gps_port             0: the GPS port /dev/ttyS1 cannot be opened                default 1
// Times lie in 0..4294967295, what the card's 32-bit time fields hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/board/sim_board.h"

namespace board {

inline constexpr uint64_t kFlashPartitionSize = 0x200000;
inline constexpr uint64_t kVersionBlockBase = 0x100000;
inline constexpr uint64_t kVersionBlockStep = 0x20000;
inline constexpr int kVersionBlocks = 8;
// The largest card the board models: 2 TiB, the largest SD card.
inline constexpr int64_t kMaxCardKib = int64_t{2} << 30;

struct RootLayout {
    std::filesystem::path root;
    std::span<const uint8_t> version_record;  // the bytes the factory wrote to the flash
    int version_block = 0;                    // 0..7
    std::span<const uint8_t> settings;        // the card's settings file; empty: none
    uint64_t card_size_kib = 7800000;
    uint32_t hw_version = 6;  // places the sound files and bitmaps
    std::string model;        // the version record's model name: names the start-up picture
    bool serdes = false;      // the sensor sits behind the serializer link pair
    // Written as clock_start and rtc_time (the board clock and the chip start together);
    // unset: neither is written, and the board starts at 0.
    std::optional<int64_t> clock_start;
};

// Creates the root's folders and files, as a fresh device: a kept chip time is removed;
// 0, or -1 with a message in error.
int prepare_root(const RootLayout &layout, std::string &error);

struct RootSettings {
    BoardConfig board;
    int64_t clock_start = 0;
    std::optional<int64_t> rtc_time;  // the chip's time at power-up: rtc.time, else board.conf
};

// Reads ROOT/board.conf (a missing file gives the defaults) and ROOT/rtc.time; false with a
// message on a root that does not exist, a file that is not a readable regular file, or a
// line or time that is malformed (the message names the file, the line and the setting).
bool load_root_settings(const std::filesystem::path &root, RootSettings &out, std::string &error);

// Keeps the chip's time in ROOT/rtc.time (replaced whole, so a reset in the middle leaves the
// previous time); false when it cannot be written.
bool save_rtc_time(const std::filesystem::path &root, int64_t seconds);

}  // namespace board
