// The on-screen display: start-up bitmaps, the OSD plane and the video picture buffer.
// Called by the main thread and the mode threads.
#pragma once

#include <ctime>

// 0 when bitmap `number` was loaded; negative on failure.
int load_bitmap(int number);
void clear_OSD(int mode);
void fill_black_video0_buffer();
// The black picture 21 times, 100 ms apart.
void fill_black_video0_buffer2();
// Date and time on one line; `field` (1 year .. 6 second) is drawn marked, 0 marks none.
void display_clock(const tm &time, int field);
