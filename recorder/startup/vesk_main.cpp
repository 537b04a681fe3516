// The vesk program: the board frame around the recorder's entry point.
#include "platform/board/frame.h"
#include "recorder/startup/main.h"

int main(int argc, char **argv) {
    return board::run_vesk(argc, argv, vesk_main);
}
