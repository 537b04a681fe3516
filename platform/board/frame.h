// The vesk program's frame: command line, board set-up from the root, scenario runner,
// signals, console and exit status, around the recorder's own entry point.
//
//     vesk [--root DIR] [--scenario FILE] [--time-scale K] [--realtime] [--encoder mpeg4|null]
//
// --root defaults to ./sim. The clock chip starts at the time the root keeps for it (rtc.time,
// else board.conf's rtc_time, else clock_start), and every chip write, the reset and the end
// of the run keep its time there again. The board clock starts at the root's clock_start and runs K
// times as fast as the host (default 1, K from 0.01 to 1000: slower all but freezes board
// time, faster starves the watchdog between the host's scheduling slices). --encoder chooses
// the codec engine's encoder (board::encoder_kind(), default mpeg4). Without a scenario vesk
// runs until stopped.
// SIGINT and SIGTERM raise the stop request (board.h). A watchdog that starves resets the
// board: the frame prints "board: watchdog reset" to the error output and vesk ends at once
// with kExitWatchdogReset. Otherwise the exit status is the recorder entry point's result.
// A bad command line, root, board.conf or scenario ends vesk with status 2 before the board
// starts, with a message naming the option, or the file, line and field.
//
// Call run_vesk from the program's main thread before any other thread exists.
#pragma once

namespace board {

using RecorderMain = int (*)(int argc, char **argv);

int run_vesk(int argc, char **argv, RecorderMain recorder_main);

}  // namespace board
