/*
 * Each worker thread marks its own list entry done and signals. The accept loop's thread unlinks
 * entries under the lock and joins them after releasing it. An entry counts toward the limit until
 * it is unlinked.
 */
#include "platform/desktop/connection_workers.h"

namespace desktop {

void ConnectionWorkers::Finished(Worker &worker) {
    std::lock_guard<std::mutex> hold(lock_);
    worker.done = true;
    finished_.notify_all();
}

void ConnectionWorkers::ReapFinished() {
    std::list<Worker> ended;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto next = std::next(it);
            if (it->done) {
                // Splicing relinks the node without moving the Worker, so references to it stay
                // valid.
                ended.splice(ended.end(), workers_, it);
            }
            it = next;
        }
    }
    // Their bodies have returned: these joins are immediate.
    for (Worker &worker : ended) {
        worker.thread.join();
    }
}

bool ConnectionWorkers::WaitForRoom(const std::function<bool()> &stopping) {
    for (;;) {
        ReapFinished();
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (workers_.size() < limit_) {
                return true;
            }
            // An exchange ending between the reap and this wait signals nobody; the timeout bounds
            // that delay.
            finished_.wait_for(hold, std::chrono::milliseconds(kStopCheckMs));
        }
        if (stopping()) {
            return false;
        }
    }
}

void ConnectionWorkers::JoinAll() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Joining under the lock would deadlock: a running worker needs it in Finished.
        all.swap(workers_);
    }
    for (Worker &worker : all) {
        worker.thread.join();
    }
}

}  // namespace desktop
