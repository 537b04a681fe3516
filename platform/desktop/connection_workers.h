// The exchanges of a small local server, each on a thread of its own: a client that connects
// and sends nothing holds only its own exchange until that exchange's deadline, never the accept
// loop or the clients after it. At most a fixed number run at once; beyond that the accept loop
// waits for one to end, so a flood of idle clients delays a request by one deadline per
// `limit` clients, not by one deadline per client.
//
// Threads: Start, WaitForRoom and JoinAll are called by one thread (the server's accept loop);
// each exchange runs on its worker's thread. The destructor joins every worker, so whatever the
// exchanges use must outlive the object (an exchange that waits should also watch the server's
// stop, see WaitForSocket).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace desktop {

inline constexpr size_t kMaxConnectionWorkers = 32;

class ConnectionWorkers {
  public:
    explicit ConnectionWorkers(size_t limit = kMaxConnectionWorkers) : limit_(limit) {}
    ~ConnectionWorkers() { JoinAll(); }
    ConnectionWorkers(const ConnectionWorkers &) = delete;
    ConnectionWorkers &operator=(const ConnectionWorkers &) = delete;

    // Waits until fewer than the limit run; false as soon as stopping() says so (asked at least
    // every kStopCheckMs).
    bool WaitForRoom(const std::function<bool()> &stopping);

    // Runs the exchange (a callable that may own the connection) on a new thread; false when no
    // thread could be started, and the exchange is then dropped unrun (its connection closes).
    template <class Exchange>
    bool Start(Exchange exchange) {
        ReapFinished();
        std::lock_guard<std::mutex> hold(lock_);
        Worker &worker = workers_.emplace_back();
        try {
            worker.thread = std::thread([this, &worker, exchange = std::move(exchange)]() mutable {
                exchange();
                Finished(worker);
            });
        } catch (const std::system_error &) {
            workers_.pop_back();
            return false;
        }
        return true;
    }

    // Waits for every exchange to end.
    void JoinAll();

    static constexpr int kStopCheckMs = 50;

  private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    void Finished(Worker &worker);
    void ReapFinished();

    size_t limit_;
    std::mutex lock_;
    std::condition_variable finished_;
    std::list<Worker> workers_;  // a worker's entry stays put until its thread is joined
};

}  // namespace desktop
