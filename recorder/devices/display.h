// The on-screen display: start-up bitmaps, the OSD plane and the video picture buffer.
//
// Everything is drawn by software straight into the shared video memory (pOrgMMData,
// capture.h): the picture buffer of 320 x 240 two-byte pixels (chroma, luma) at offset 0 and
// the OSD plane of 320 x 240 four-byte pixels (blue, green, red, attribute) at kOsdOffset, or
// kOsdOffsetHw4 on hardware version 4. Nothing is double-buffered. With no video memory
// mapped every drawing does nothing.
//
// Threads: load_bitmap runs on the main thread at start-up, before any mode thread draws.
// In record mode only the capture thread draws the clock and the record-mode thread only
// clears; in play mode only the view thread draws; the clock screen runs with no recording
// thread. Each display_* drawing and each clear_OSD holds the OSD lock for the whole
// operation, so a clear and a clock drawing never interleave. draw_pixel, draw_box and
// draw_digit lock nothing: they draw into any buffer their caller owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

// 1 while the TV output is on (record mode switches it); the OSD is drawn for the TV then.
extern std::atomic<int> nFlagTVOUT;

inline constexpr int kOsdWidth = 320;
inline constexpr int kOsdHeight = 240;
inline constexpr uint32_t kOsdOffset = 0x4C000;
inline constexpr uint32_t kOsdOffsetHw4 = 0x98000;

// Colours as 0xAARRGGBB words, stored low byte first.
inline constexpr uint32_t OSD_COLOUR_RED = 0x00FF0000;    // the selected clock field
inline constexpr uint32_t OSD_COLOUR_GREEN = 0x0000FF00;  // normal text
inline constexpr uint32_t OSD_COLOUR_BLUE = 0x000000FF;   // a normal recording's number
inline constexpr uint32_t OSD_COLOUR_WHITE = 0x00FFFFFF;  // the progress bar
inline constexpr uint32_t OSD_COLOUR_CLEAR = 0x00FDFDFD;  // what clear_OSD(0) writes

// Glyphs of the digit strip beyond the digits 0..9.
inline constexpr int GLYPH_TIME_SEPARATOR = 14;
inline constexpr int GLYPH_DATE_SEPARATOR = 15;
inline constexpr int GLYPH_ERASE = 255;  // a digit position in the clear colour

// The digit strip's pixel data (300 x 34 pixels of 3 bytes, rows as stored in its file);
// null until load_bitmap(255) succeeded, then valid for the program's life.
extern const uint8_t *pDigit;

// Bitmap 1 (the start-up picture, copied into the OSD) or 255 (the digit strip, kept).
// 0; -3 for another number, -1 the file cannot be opened, -4 no memory, -5 a short file,
// -2 the file does not begin with "BM".
int load_bitmap(int number);
// Forgets the digit strip (tests, between cases).
void display_state_reset();

// Mode 0 the clear colour, 1 blank (zero bytes), 255 white, any other blue. On a 720-line
// recording the top and bottom 30 rows are blanked instead. On hardware version 4 the plane
// is blanked whatever the mode and shown (command 82).
void clear_OSD(int mode);
void fill_black_video0_buffer();
// The black picture 21 times, 100 ms apart.
void fill_black_video0_buffer2();

// Drawing primitives on a width x height buffer of four-byte pixels; pixels whose offset
// x + width * y lies outside the buffer are skipped.
void draw_pixel(uint8_t *buffer, int width, int height, int x, int y, uint32_t colour);
// A filled rectangle, corners included; nothing when x1 < x0 or y1 < y0.
void draw_box(uint8_t *buffer, int width, int height, int x0, int y0, int x1, int y1,
              uint32_t colour);
// Glyph rows 4..31 at rows y + 4 .. y + 31 from column x: the strip's black pixels in
// `colour`, the others in the clear colour (left as they are on hardware version 4).
// Nothing without the strip or for a glyph the strip does not hold.
void draw_digit(uint8_t *buffer, int width, int height, int x, int y, uint32_t colour, int glyph);

// Date and time on one line at row 200; `field` (1 year .. 6 second) is drawn red, 0 marks
// none. A narrower layout while the TV output is on.
void display_clock(const tm &time, int field);
// Three digits at the top left; colour mode 1 red, 255 clear, else green. At most 999.
void display_speed(int value, int colour_mode);
// The progress bar along the bottom; `per_mille` is clamped to 0..1000, 0 draws the dim bar.
void display_progress_bar(int per_mille, uint32_t colour);
// The recording's number modulo 1000, three digits at the top right.
void display_file_index(int number, uint32_t colour);
