#include "recorder/display.h"

#include "platform/board/board.h"

namespace {

constexpr int kBlackRepeats = 21;
constexpr int kBlackPauseMs = 100;

}  // namespace

// STILL MINIMAL: loads nothing.
int load_bitmap(int) {
    return 0;
}

// STILL MINIMAL: draws nothing.
void clear_OSD(int) {}

// STILL MINIMAL: draws nothing.
void fill_black_video0_buffer() {}

// STILL MINIMAL: draws nothing.
void display_clock(const tm &, int) {}

// STILL MINIMAL: draws nothing.
void display_speed(int, int) {}

// STILL MINIMAL: draws nothing.
void display_progress_bar(int, uint32_t) {}

// STILL MINIMAL: draws nothing.
void display_file_index(int, uint32_t) {}

void fill_black_video0_buffer2() {
    for (int i = 0; i < kBlackRepeats; ++i) {
        fill_black_video0_buffer();
        board::clock().sleep_ms(kBlackPauseMs);
    }
}
