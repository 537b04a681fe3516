/*
 * Makes sure the recording folders exist on the card and flushes the card at shutdown. The flush
 * runs in a helper thread that reports through an atomic flag, so the calling thread stays free to
 * feed the watchdog and print progress dots while the sync blocks.
 */
#include "recorder/sdrec.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/board/board.h"
#include "recorder/app.h"
#include "recorder/main.h"
#include "recorder/system.h"
#include "recorder/wd.h"

namespace {

constexpr int kSyncRounds = 300;
constexpr int kSyncDotEvery = 10;
constexpr int kSyncPollMs = 100;

void *wyq_sync_thread(void *arg) {
    board::sync();
    static_cast<std::atomic<int> *>(arg)->store(255);
    return nullptr;
}

}  // namespace

int CheckWriteProtect() {
    const char *folders[] = {"/mnt/mmc/data", "/mnt/mmc/data/event", "/mnt/mmc/data/normal",
                             "/mnt/mmc/data/gps"};
    const int count = (g_system.config.options & OPT_GPS_LOG) != 0 ? 4 : 3;
    int result = 0;
    // Parents come first in the list: mkdir makes one level, so /mnt/mmc/data must exist before
    // its subfolders.
    for (int i = 0; i < count; ++i) {
        struct stat st {};
        if (board::stat(folders[i], &st) != 0) {
            result = board::mkdir(folders[i], 0777);
        }
    }
    return result;
}

void wyq_sync() {
    board::console_printf("\n\tFileSystem Syncing\r\n");
    std::atomic<int> done{0};
    Thread t{"wyq_sync", {}, nullptr, wyq_sync_thread, &done};
    if (start_thread(t, nullptr) != 0) {
        board::console_printf("!!!!  wyq_sync_thread create error.  !!!!\n");
        return;
    }
    for (int round = 1; round <= kSyncRounds && done.load() == 0; ++round) {
        board::clock().sleep_ms(kSyncPollMs);
        WatchdogReset();
        if (round % kSyncDotEvery == 0) {
            board::console_printf(".");
        }
    }
    // The helper stores into done, a local of this frame, so the join must come before the return.
    pthread_join(t.thread, nullptr);
}

// STILL MINIMAL: writes no recordings yet; it only keeps the stop handshake.
void *sdrec_task(void *) {
    return task_wait_for_stop(flagSdrec);
}
