// The vesk program: the board frame around the recorder's entry point.
#include "platform/board/board.h"
#include "platform/board/frame.h"

namespace {

// MINIMAL RECORDER ENTRY POINT: stands in for the recorder's main until start-up and the
// mode loop are built; it only waits for the stop request.
int recorder_entry(int, char **) {
    while (!board::stop_requested()) {
        board::clock().sleep_ms(50);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    return board::run_vesk(argc, argv, recorder_entry);
}
