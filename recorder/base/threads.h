// Folder recorder/base: what every subsystem of the recorder stands on. The application words
// (app.h: mode, run flags, write-error word, board descriptors), the global state record
// g_system and the system clock (system.h), the version record (version.h) and model tables
// (models.h), the settings file (config.h), and here the thread tables' record and helpers.
// None of it runs a thread of its own; the main thread fills the state at start-up, and every
// thread reads it and writes its own words.
//
// Recorder threads: the record `Thread` of the thread tables, and the stop handshake every
// thread owner uses.
//
// Every recorder thread is created through start_thread, which runs its body with
// cancellation disabled. A body lets a cancel in only at task_sleep_ms (after its sleep), so a
// cancel after a stop bound never lands in a lock, an allocation or a destructor. If the final
// join still hangs, the owner stops feeding the watchdog and the board resets.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>

struct Thread {
    const char *name;
    pthread_t thread;
    pthread_attr_t *attr;
    void *(*func)(void *);
    void *arg;
};

// Polls of 100 ms before an owner cancels a thread that did not answer its stop request.
inline constexpr int kStopPollsSdrec = 152;
inline constexpr int kStopPollsVideo = 32;
inline constexpr int kStopPollsGio = 22;
inline constexpr int kStopPollsPlayView = 52;
inline constexpr int kStopPollsPlayAudio = 12;

// Creates the thread of a table entry (cancellation disabled in its body); the creation's
// result (0 or an errno value). A failed creation leaves the entry's handle zero.
int start_thread(Thread &t, const pthread_attr_t *attr);

// Creation with one retry, each failure printed, as every table thread is created: `create`
// makes one attempt (0 or an errno value). 0 or -1.
int create_with_retry(Thread &t, int (*create)(Thread &));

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
