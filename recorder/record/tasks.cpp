/*
 * Starts the record-mode threads from one table. The scheduling attributes are prepared first,
 * because the VIDEO entry points at them, and then the table is walked in order. VIDEO goes
 * through a starter that can fall back to default scheduling. The first failure ends the start-up,
 * and the caller gets no result.
 */
#include "recorder/record/tasks.h"

#include <sched.h>

#include <cerrno>

#include "platform/board/board.h"
#include "recorder/devices/gio.h"
#include "recorder/record/sdrec.h"
#include "recorder/record/video.h"

namespace {

pthread_attr_t videoAttr;

}  // namespace

Thread tasks[3] = {
    {"VIDEO", {}, &videoAttr, video_task, nullptr},
    {"SDREC", {}, nullptr, sdrec_task, nullptr},
    {"GIO", {}, nullptr, gio_task, nullptr},
};

namespace {

// VIDEO asks for first-in-first-out scheduling; a board that refuses it (as for an
// unprivileged process) still gets a VIDEO thread, with default scheduling.
int start_video(Thread &t) {
    const int rc = start_thread(t, t.attr);
    // Only a permission refusal leads to the fallback; success and other errors go straight back
    // to the retry logic.
    if (rc != EPERM) {
        return rc;
    }
    board::console_printf("%s: FIFO scheduling refused, default scheduling used.\n", t.name);
    return start_thread(t, nullptr);
}

int prepare_video_attr() {
    if (pthread_attr_init(&videoAttr) != 0) {
        board::console_printf("Failed to initialize thread attrs\n");
        return -1;
    }
    // Without this a new thread inherits its creator's scheduling, and the policy and priority set
    // below have no effect.
    if (pthread_attr_setinheritsched(&videoAttr, PTHREAD_EXPLICIT_SCHED) != 0) {
        board::console_printf("Failed to set schedule inheritance attribute\n");
        return -1;
    }
    if (pthread_attr_setschedpolicy(&videoAttr, SCHED_FIFO) != 0) {
        board::console_printf("Failed to set FIFO scheduling policy\n");
        return -1;
    }
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_attr_setschedparam(&videoAttr, &param) != 0) {
        board::console_printf("Failed to set scheduler parameters\n");
        return -1;
    }
    return 0;
}

}  // namespace

void StartTask() {
    // A failure here leaves all threads unstarted, SDREC and GIO included.
    if (prepare_video_attr() != 0) {
        return;
    }
    for (Thread &t : tasks) {
        const bool video = &t == &tasks[kTaskVideo];
        if ((video ? create_with_retry(t, start_video) : start_thread_with_retry(t)) != 0) {
            return;
        }
    }
}
