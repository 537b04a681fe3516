// The board's screen pictures (PNG files the screen dump writes) read back for checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kxtest {

// A PNG's pixels as 0x00RRGGBB words, row by row, with its size in width and height; empty
// when it cannot be read.
std::vector<uint32_t> read_png(const std::filesystem::path &path, int &width, int &height);

// A picture of the 320 x 240 screen; empty when it cannot be read or has another size.
std::vector<uint32_t> read_screen_png(const std::filesystem::path &path);

}  // namespace kxtest
