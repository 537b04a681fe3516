/*
 * Starts, waits for and stops the recorder's threads. Creation goes through start_thread into
 * run_body, which switches cancellation off before the entry's own function runs; cancel_point,
 * reached from both task sleeps, opens it for a moment. Stopping is a handshake over one flag:
 * stop_thread writes kFlagStop, the body answers kFlagEnded, and the owner joins it. A thread that
 * stays silent past the bound is cancelled, which takes effect at its next such sleep.
 */
#include "recorder/base/threads.h"

#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/app.h"
#include "recorder/board/wd.h"

namespace {

constexpr int kPollMs = 100;

void *run_body(void *arg) {
    // This is the caller's entry itself, not a copy, so it must stay valid until the new thread
    // has read func and arg.
    auto *t = static_cast<Thread *>(arg);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    return t->func(t->arg);
}

int start_plain(Thread &t) {
    return start_thread(t, t.attr);
}

void cancel_point() {
    int previous = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    pthread_testcancel();
    pthread_setcancelstate(previous, nullptr);
}

}  // namespace

int start_thread(Thread &t, const pthread_attr_t *attr) {
    const int rc = board::thread_create(&t.thread, attr, run_body, &t);
    if (rc != 0) {
        t.thread = {};  // marks the entry as not running
    }
    return rc;
}

int create_with_retry(Thread &t, int (*create)(Thread &)) {
    int rc = create(t);
    if (rc == 0) {
        return 0;
    }
    board::console_printf("pthread_create() 1st ERROR [%s] \n", std::strerror(rc));
    rc = create(t);
    if (rc == 0) {
        return 0;
    }
    board::console_printf("\r\n\r\n pthread_create() 2st ERROR [%s] \r\n\r\n", std::strerror(rc));
    return -1;
}

int start_thread_with_retry(Thread &t) {
    return create_with_retry(t, start_plain);
}

void helper_done(void *done) {
    static_cast<std::atomic<int> *>(done)->store(255);
}

int run_helper_thread(const char *name, void *(*body)(void *), int interval_ms, int max_polls,
                      const std::function<void(int poll)> &on_poll) {
    std::atomic<int> done{0};
    Thread t{name, {}, nullptr, body, &done};
    if (start_thread(t, nullptr) != 0) {
        return -1;
    }
    for (int poll = 1; poll <= max_polls && done.load() == 0; ++poll) {
        board::clock().sleep_ms(interval_ms);
        on_poll(poll);
    }
    // The helper uses done and t, which live in this frame, so the join must come before the
    // return. It has no time limit, even when max_polls has run out.
    pthread_join(t.thread, nullptr);
    return 0;
}

int stop_thread(Thread &t, std::atomic<unsigned> &flag, int bound) {
    // A thread that already ended by itself (the writer after a failed opening) keeps its
    // answer: overwriting it would wait out the whole bound and cancel a finished thread.
    unsigned seen = flag.load();
    // A failed exchange reloads seen, so a kFlagEnded that arrives between the load and the write
    // ends the loop instead of being overwritten.
    while (seen != kFlagEnded && !flag.compare_exchange_weak(seen, kFlagStop)) {
    }
    if (t.thread == pthread_t{}) {
        return 0;  // never started (StartTask gave up before it): nothing to wait for or join
    }
    int cancelled = 0;
    // The flag is tested before the count, so an answer given during the last sleep still counts.
    // With bound 32 the cancel comes after 32 sleeps of 100 ms, about 3.2 s.
    for (int polls = 0; flag.load() != kFlagEnded; ++polls) {
        if (polls >= bound) {
            pthread_cancel(t.thread);
            cancelled = 1;
            break;
        }
        board::clock().sleep_ms(kPollMs);
        WatchdogReset();
    }
    pthread_join(t.thread, nullptr);
    // A second call then takes the early return above instead of joining the same thread twice.
    t.thread = {};
    return cancelled;
}

void task_sleep_ms(int ms) {
    board::clock().sleep_ms(ms);
    cancel_point();
}

void task_sleep_ms(int ms, std::atomic<bool> &wake) {
    board::clock().sleep_us_or_woken(int64_t{ms} * 1000, wake);
    cancel_point();
}

void *task_wait_for_stop(std::atomic<unsigned> &flag) {
    while (flag.load() == kFlagRun) {
        task_sleep_ms(10);
    }
    flag = kFlagEnded;
    return nullptr;
}
