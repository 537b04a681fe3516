// The on-screen display: start-up bitmaps, the OSD plane and the video picture buffer.
// Called by the main thread and the mode threads.
#pragma once

#include <cstdint>
#include <ctime>

// 0 when bitmap `number` was loaded; negative on failure.
int load_bitmap(int number);
void clear_OSD(int mode);
void fill_black_video0_buffer();
// The black picture 21 times, 100 ms apart.
void fill_black_video0_buffer2();
// Date and time on one line; `field` (1 year .. 6 second) is drawn marked, 0 marks none.
void display_clock(const tm &time, int field);
// Three digits at the top left; colour mode 1 red, 255 clear, else green. At most 999.
void display_speed(int value, int colour_mode);
// The progress bar along the bottom; `per_mille` is clamped to 0..1000, 0 draws the dim bar.
void display_progress_bar(int per_mille, uint32_t colour);
// The recording's number modulo 1000, three digits at the top right.
void display_file_index(int number, uint32_t colour);
