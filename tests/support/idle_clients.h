// Clients that connect to a local server, send nothing, and connect again as soon as the server
// closes them: the idle or abandoned connections a server must stand beside its real requests.
// One thread keeps all of them with non-blocking connects, for at most a time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace kxtest {

// How long a real request may take beside the idle clients: far more than it needs, far less
// than the idle clients' deadlines one after another.
inline constexpr auto kAnsweredBesideIdleClients = std::chrono::seconds(5);

class ReconnectingIdleClients {
  public:
    // start_connect: a new socket with its connect begun (or done), or -1 when none could be
    // begun now (tried again on a later pass).
    ReconnectingIdleClients(int count, std::function<int()> start_connect,
                            std::chrono::seconds limit = std::chrono::seconds(120));
    ~ReconnectingIdleClients();
    ReconnectingIdleClients(const ReconnectingIdleClients &) = delete;
    ReconnectingIdleClients &operator=(const ReconnectingIdleClients &) = delete;

    // Connections the server closed (each followed by a new one).
    size_t closed() const { return closed_.load(); }
    // Bytes the server sent to a client that asked for nothing.
    size_t answered_bytes() const { return answered_.load(); }
    // Waits (at most timeout_ms) until the server closed at least that many.
    bool WaitForClosed(size_t at_least, int timeout_ms) const;

    // Begun connects to a loopback TCP port and to a Unix socket file.
    static int StartTcp(uint16_t port);
    static int StartUnix(const std::string &path);

  private:
    void Run(int count, std::chrono::seconds limit);

    std::function<int()> start_connect_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> closed_{0};
    std::atomic<size_t> answered_{0};
    std::thread thread_;
};

}  // namespace kxtest
