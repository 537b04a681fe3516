#include "recorder/pending_tasks.h"

#include "recorder/app.h"
#include "recorder/main.h"

// STILL MINIMAL: no capture and no sampling; only the stop handshake of each thread.
void *video_task(void *) {
    return task_wait_for_stop(flagVideo);
}
void *gio_task(void *) {
    return task_wait_for_stop(flagGio);
}
