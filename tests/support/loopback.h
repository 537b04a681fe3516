// TCP on the loopback interface: a listening socket on a port the system chooses, and a client's
// connect to a loopback port.
#pragma once

#include <cstdint>

namespace kxtest {

// A socket listening on a loopback port the system chose, shut down and closed when it goes;
// port() is 0 when no port could be had. Connections wait in its queue until its owner accepts
// them.
class LoopbackListener {
  public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    // Ends every accept waiting on the socket, and those to come.
    void Shutdown() const;

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Connects the socket to the loopback port: connect's result (0 when connected).
int ConnectLoopback(int fd, uint16_t port);

}  // namespace kxtest
