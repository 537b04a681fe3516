// A listening socket on this machine (a loopback TCP port or a Unix socket file) with one thread
// that accepts its connections and serves all of them at once (desktop::ConnectionLoop): each
// connection is an exchange made for it, which moves on when its socket is ready, so a client
// that sends nothing holds up nobody but itself until its exchange's deadline, and costs no
// thread. When the process has no descriptor left for a new connection, accepting pauses a
// while (the open connections are still served) instead of retrying at once. Used by
// DriveReplay's map page server and its first-fix socket.
//
// Threads: the listener is made and destroyed on one thread (the user interface thread); the
// exchanges are made and run on the listener's thread. An exchange may hand its descriptor on as
// a Connection; that connection's waits end at once when the listener is destroyed.
// Destruction stops accepting and closes the connections still open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/desktop/connection_loop.h"

namespace player {

// A connection's descriptor, closed when the object goes.
class Connection {
  public:
    Connection() = default;
    // stop_fd: readable once the connection's server stops, which ends every wait (-1: none).
    explicit Connection(int fd, int stop_fd = -1) : fd_(fd), stop_fd_(stop_fd) {}
    ~Connection();
    Connection(Connection &&other) noexcept : fd_(other.release()), stop_fd_(other.stop_fd_) {}
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Reads into out until it is full, the peer closes or the deadline (msec from now) passes;
    // the number of bytes read.
    size_t ReadFor(std::span<uint8_t> out, int timeout_ms);
    // True when a byte more is waiting to be read at once.
    bool MoreWaiting();
    // Writes everything, each stalled send waiting at most timeout_ms; false when it could not.
    bool WriteAll(std::span<const uint8_t> bytes, int timeout_ms);

  private:
    int fd_ = -1;
    int stop_fd_ = -1;
};

class LocalListener {
  public:
    // Makes the exchange of a new connection; stop_fd is the listener's stop descriptor, for a
    // Connection the exchange hands its descriptor to. nullptr closes the connection.
    using ExchangeFactory = std::function<std::unique_ptr<desktop::Exchange>(int stop_fd)>;

    // Listens on 127.0.0.1 at an ephemeral port; nullptr when no socket could be made.
    static std::unique_ptr<LocalListener> Loopback(ExchangeFactory exchanges);
    // Listens on a Unix socket file of mode 0600 (an old file of that name is replaced);
    // nullptr when no socket could be made. The file is removed at the end only while it is
    // still the one this listener made (another program may have replaced it since).
    static std::unique_ptr<LocalListener> UnixSocket(const std::string &path,
                                                     ExchangeFactory exchanges);

    ~LocalListener();
    LocalListener(const LocalListener &) = delete;
    LocalListener &operator=(const LocalListener &) = delete;

    uint16_t port() const { return port_; }  // the loopback port

    // How long the accept loop pauses when no descriptor is left for a connection.
    static constexpr int kAcceptBackoffMs = 100;

  private:
    LocalListener(int fd, ExchangeFactory exchanges);
    void run();

    int fd_;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string path_;  // the socket file, removed at the end while it is still ours
    dev_t path_device_ = 0;
    ino_t path_inode_ = 0;
    ExchangeFactory exchanges_;
    std::thread thread_;
};

}  // namespace player
