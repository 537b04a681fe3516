#include "recorder/pending_tasks.h"

#include "recorder/app.h"
#include "recorder/main.h"

// STILL MINIMAL: no sampling; only the stop handshake of the thread.
void *gio_task(void *) {
    return task_wait_for_stop(flagGio);
}
