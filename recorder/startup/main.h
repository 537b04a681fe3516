// The recorder's entry point, its thread tables, the mode loop and the shutdown, and the
// run-flag stop handshake every thread owner uses.
//
// Threads: the main thread creates, polls and joins; every recorder thread is created through
// start_thread, which runs its body with cancellation disabled. A body lets a cancel in only
// at task_sleep_ms (after its sleep), so a cancel after a stop bound never lands in a lock, an
// allocation or a destructor. If the final join still hangs, the owner stops feeding the
// watchdog and the board resets.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>

struct Thread {
    const char *name;
    pthread_t thread;
    pthread_attr_t *attr;
    void *(*func)(void *);
    void *arg;
};

// VIDEO, SDREC, GIO: started by StartTask at the start of record mode.
inline constexpr int kTaskVideo = 0;
inline constexpr int kTaskSdrec = 1;
inline constexpr int kTaskGio = 2;
extern Thread tasks[3];
// VESKREC, VESKPLAY, VESKPREVIEW (indexed by nStateApp) and an empty fourth entry.
extern Thread appTasks[4];
// VESKPLAYAUDIO (for the whole program life) and an empty second entry.
extern Thread PlayAudioTasks[2];

// Polls of 100 ms before an owner cancels a thread that did not answer its stop request.
inline constexpr int kStopPollsSdrec = 152;
inline constexpr int kStopPollsVideo = 32;
inline constexpr int kStopPollsGio = 22;
inline constexpr int kStopPollsPlayView = 52;
inline constexpr int kStopPollsPlayAudio = 12;

// 1 while the mode thread accepts mode-changing keys.
extern std::atomic<int> nStateAppFlag;
// 1 when record mode ended to open the clock-setting screen.
extern std::atomic<uint8_t> isBtnRtcInit;
// LCD panel type from GIO 57, 58, 59.
extern uint32_t g_LCDType;

// The recorder's main: -101 no version record, -100 record refused, -1 board bring-up or a
// start-up thread failed, 0 after the orderly shutdown.
int vesk_main(int argc, char **argv);

void StartApp(int nApp);
void StartTask();
void SetStateAppFlag(int n);
int system_init(int nType);

// Creates the thread of a table entry (cancellation disabled in its body); the creation's
// result (0 or an errno value). A failed creation leaves the entry's handle zero.
int start_thread(Thread &t, const pthread_attr_t *attr);

// start_thread with the entry's own attributes and one retry, each failure printed; 0 or -1.
int start_thread_with_retry(Thread &t);

// The owner's side of the handshake: writes 0 to the run flag, polls it every 100 ms feeding
// the watchdog until the thread answers 255, cancels the thread after `bound` polls, joins it
// in every case. 1 when it had to be cancelled, else 0. An entry that never started (zero
// handle) returns 0 at once, and so does a thread that had already answered 255 (it is only
// joined).
int stop_thread(Thread &t, std::atomic<unsigned> &flag, int bound);

// A thread body's sleep; a pending cancel takes effect right after it.
void task_sleep_ms(int ms);
// The same sleep, ended early when another thread wakes it (board::Clock::wake on `wake`).
void task_sleep_ms(int ms, std::atomic<bool> &wake);

// Helper threads with a done flag (start-up checks, the bounded flush): the body gets a
// std::atomic<int> done flag as its argument and calls helper_done() when it has finished.
// run_helper_thread starts it and polls every interval_ms, at most max_polls times, calling
// on_poll(poll) after each poll's sleep until the flag is set; then joins it. -1 when the
// thread cannot be created.
void helper_done(void *done);
int run_helper_thread(const char *name, void *(*body)(void *), int interval_ms, int max_polls,
                      const std::function<void(int poll)> &on_poll);

// A thread body that does nothing but answer its stop request: waits while the flag is 1,
// then writes 255.
void *task_wait_for_stop(std::atomic<unsigned> &flag);

// True when the board asks the recorder to stop (SIGINT, SIGTERM): the mode thread then ends
// as for the SD-card button, without its cause for system.log (only bit 0x100 is set).
bool mode_stop_requested();
